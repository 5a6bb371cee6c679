#include "platform/window/calls.hpp"
#include "platform/window/web_extension/messages.hpp"

#include "logging.hpp"
#include "models/json.hpp"
#include "platform/gobj.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/shown_page.hpp"
#include "shell/direct_channel.hpp"
#include "shell/page_calls.hpp"
#include "shell/sealed_file.hpp"

#include <webkit2/webkit2.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <expected>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";
constexpr const char* kChannel = "orvanta";
// Hands the page one end of its direct channel (see shell/direct_channel.hpp).
constexpr const char* kDirectMessage = extension_messages::kDirect;
// A call of the page as a user message of its web extension (parameters ay: the
// call's text), and the reply (parameters (bay); see web_extension/page_messages.hpp).
constexpr const char* kCallMessage = extension_messages::kCall;
constexpr const char* kAnswerMessage = extension_messages::kAnswer;
// A call with bytes beside its text (parameters (ayh)); its reply is kAnswerMessage.
constexpr const char* kCallBytesMessage = extension_messages::kCallBytes;

using models::json::dump;

// The bytes of a call: the memory file at `index` of the message's descriptor list
// (see shell::read_call_bytes); else why it is refused.
shell::CallBytes call_bytes(WebKitUserMessage* message, int index) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds))
        return std::unexpected("the call's bytes are missing");
    const int fd = g_unix_fd_list_get(fds, index, nullptr);  // a duplicate
    if (fd < 0) return std::unexpected("the call's bytes are missing");
    auto bytes = shell::read_call_bytes(fd);
    close(fd);
    return bytes;
}
}  // namespace

// One call waiting for its answer: the page's reply object of its script message,
// or its user message. The last owner releases them on the main thread.
struct PendingCall {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    WebKitUserMessage* message = nullptr;
    std::int64_t id = 0;
    std::uint64_t document = 0;  // the page load it came from
    bool answered = false;

    ~PendingCall() {
        auto* r = reply;
        auto* c = context;
        auto* m = message;
        auto release = [r, c, m] {
            if (r) webkit_script_message_reply_unref(r);
            if (c) g_object_unref(c);
            if (m) g_object_unref(m);
        };
        if (main_loop::is_main_thread()) release();
        else main_loop::post(release);
    }

    // Main thread, once: `ok`, the answer's text for the bridge; else the reason the
    // call was refused unread, which the bridge answers by the id it read itself.
    void answer(bool ok, const std::string& text) {
        answered = true;
        if (message) {
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(kAnswerMessage, g_variant_new("(b@ay)", ok, bytes)));
        } else if (!ok) {
            webkit_script_message_reply_return_error_message(reply, text.c_str());
        } else {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        }
    }
};

void PageCalls::bind(std::weak_ptr<PageCalls> me, std::weak_ptr<ShownPage> shown) {
    self = std::move(me);
    way = std::make_shared<LongAnswer::Window>(LongAnswer::Window{std::move(shown), page.extension_ready});
}

void PageCalls::listen(WebKitUserContentManager* content) {
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, kWorld);
}

void PageCalls::set_handlers(WebWindow::Handlers given) {
    handlers = std::move(given);
    handlers_set = true;
    while (!held.empty()) {
        auto h = std::move(held.front());
        held.pop_front();
        route(std::move(h.message), std::move(h.call));
    }
    open_direct();
}

PageReply PageCalls::make_reply(std::shared_ptr<PendingCall> call, std::shared_ptr<LongAnswer> answer) {
    std::weak_ptr<PageCalls> weak = self;
    return [weak, call, answer](bool ok, std::string json) {
        // A long answer goes into sealed memory files here, off the window's thread.
        std::string text = answer->finish(ok, std::move(json));
        main_loop::post([weak, call, answer, text = std::move(text)]() mutable {
            auto self = weak.lock();
            if (!self || !self->page.view || call->answered) return;
            call->answered = true;
            // The parts were handed over before this ran: a refused one fails the call.
            call->answer(true, answer->settled(std::move(text)));
        });
    };
}

void PageCalls::route(shell::PageMessage message, std::shared_ptr<PendingCall> call) {
    auto answer = std::make_shared<LongAnswer>(way, call->id, call->document);
    PageReply reply = make_reply(call, answer);
    route(std::move(message), std::move(reply), std::move(answer));
}

void PageCalls::route(shell::PageMessage message, PageReply reply, std::shared_ptr<LongAnswer> answer) {
    try {
        using Kind = shell::PageMessage::Kind;
        if (message.kind == Kind::Invoke && handlers.invoke) {
            handlers.invoke(message.cmd, std::move(message.args), reply, answer);
        } else if (message.kind == Kind::Plugin && handlers.plugin) {
            handlers.plugin(message.cmd, message.method, std::move(message.args), reply);
        } else {
            // Malformed calls were logged where they were read.
            reply(false, dump(Json(message.kind == Kind::Malformed ? message.error : "malformed call")));
        }
    } catch (const std::exception& e) {
        logging::error(kTarget, "a page call failed: " + logging::quoted(e.what()));
        reply(false, dump(Json(std::string("malformed call: ") + e.what())));
    } catch (...) {
        logging::error(kTarget, "a page call failed");
        reply(false, dump(Json("malformed call")));
    }
}

// --- the direct channel: the page's calls reach the command thread and its answers
// go back without the main loop or the script message's round trip.

// A new pair for the page now shown, replacing the one before: once serving has
// started (calls made earlier wait in `held`) and the page's extension reported in.
void PageCalls::open_direct() {
    if (!handlers_set || !handlers.call_thread || !page.extension_ready->load() || !page.view) return;
    close_direct();
    const char* uri = webkit_web_view_get_uri(page.view);
    if (!uri || !is_own_page(uri)) return;
    std::weak_ptr<PageCalls> weak = self;
    auto pair = shell::DirectChannel::open(*handlers.call_thread,
                                           [weak](shell::DirectChannel& channel, std::uint32_t tag, std::int64_t id,
                                                  std::string_view text) {
                                               if (auto self = weak.lock()) self->on_direct_call(channel, tag, id, text);
                                           });
    if (!pair) {
        logging::error(kTarget, pair.error());
        return;
    }
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* error = nullptr;
    const int index = g_unix_fd_list_append(fds, pair->peer, &error);  // a duplicate
    close(pair->peer);
    if (index < 0) {
        logging::error(kTarget, "cannot hand the page its channel: " + error_text(error));
        g_clear_error(&error);
        g_object_unref(fds);
        pair->channel->close();
        return;
    }
    std::vector<const char*> names;
    for (const auto& n : handlers.thread_commands) names.push_back(n.c_str());
    names.push_back(nullptr);
    GVariant* params = g_variant_new("(h^as)", index, names.data());
    webkit_web_view_send_message_to_page(page.view, webkit_user_message_new_with_fd_list(kDirectMessage, params, fds),
                                         nullptr, nullptr, nullptr);
    g_object_unref(fds);
    direct = std::move(pair->channel);
}

void PageCalls::close_direct() {
    if (direct) direct->close();
    direct.reset();
}

// On the command thread: one call from the channel, read and routed as a script
// message is. Plug-ins are served on the main loop, as their calls are.
void PageCalls::on_direct_call(shell::DirectChannel& channel, std::uint32_t tag, std::int64_t id,
                               std::string_view text) {
    shell::take_direct_call(channel, tag, id, text, page.own_page_shown.load(), [&](shell::PageMessage message) {
        auto answer = std::make_shared<LongAnswer>(way, *message.id, page.document.load());
        PageReply reply = make_direct_reply(channel.shared_from_this(), tag, answer);
        if (message.kind == shell::PageMessage::Kind::Plugin) {
            main_loop::post([weak = self, message = std::move(message), reply, answer]() mutable {
                if (auto self = weak.lock()) self->route(std::move(message), std::move(reply), std::move(answer));
            });
            return;
        }
        route(std::move(message), std::move(reply), std::move(answer));
    });
}

// Answers a direct call from the thread that finished it, straight into the
// channel. When its text went as parts, the answer follows them from the main
// loop, where it can tell whether they were all handed over.
PageReply PageCalls::make_direct_reply(std::shared_ptr<shell::DirectChannel> channel, std::uint32_t tag,
                                       std::shared_ptr<LongAnswer> answer) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [channel, tag, answer, answered](bool ok, std::string json) {
        if (answered->exchange(true)) return;
        std::string text = answer->finish(ok, std::move(json));
        if (!answer->went_as_bytes()) {
            channel->answer(tag, text);
            return;
        }
        main_loop::post([channel, tag, answer, text = std::move(text)] {
            channel->answer(tag, answer->settled(text));
        });
    };
}

// --- when the web process goes away

// Rejects a call that waits for its answer. The page that made it is gone, so
// nothing reads the text; the call's own answer, when its command finishes, is
// dropped. A held call never runs.
void PageCalls::refuse(PendingCall& call, std::string_view why) {
    if (!call.answered) call.answer(true, shell::refusal(call.id, why));
}

void PageCalls::refuse_waiting() {
    constexpr std::string_view why = "the page's process ended before the answer came";
    std::size_t refused = 0;
    auto take = [&](PendingCall& call) {
        if (call.answered) return;
        refuse(call, why);
        ++refused;
    };
    for (auto& weak : waiting)
        if (auto call = weak.lock()) take(*call);
    waiting.clear();
    prune_at = 256;
    for (auto& h : held) take(*h.call);
    held.clear();
    if (refused > 0) logging::info(kTarget, "refused " + std::to_string(refused) + " calls that were waiting");
}

void PageCalls::remember(const std::shared_ptr<PendingCall>& call) {
    if (waiting.size() >= prune_at) {
        std::erase_if(waiting, [](const std::weak_ptr<PendingCall>& w) {
            auto c = w.lock();
            return !c || c->answered;
        });
        prune_at = std::max<std::size_t>(256, 2 * waiting.size());
    }
    waiting.push_back(call);
}

// A call of the page, by either kind of message: `own`, it came from the program's
// own page with a text; `call` holds what answers it.
void PageCalls::take(bool own, std::string_view text, std::shared_ptr<PendingCall> call,
                     const std::function<shell::CallBytes()>& bytes) {
    shell::PageMessage message = shell::take_page_call(own, text, std::nullopt, bytes);
    if (!message.id) {
        // Nothing to answer it by: the bridge answers it with this text by the id it read.
        call->answer(false, message.error);
        return;
    }
    call->id = *message.id;
    call->document = page.document;
    remember(call);
    if (!handlers_set && message.kind != shell::PageMessage::Kind::Malformed) {
        held.push_back({std::move(message), std::move(call)});
        return;
    }
    route(std::move(message), std::move(call));
}

gboolean PageCalls::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* self = static_cast<PageCalls*>(data);
    const bool own = shows_own_page(self->page.view) && jsc_value_is_string(value);
    GCharPtr text(own ? jsc_value_to_string(value) : nullptr);
    auto call = std::make_shared<PendingCall>();
    call->reply = webkit_script_message_reply_ref(reply);
    call->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    self->take(own, text.get() ? text.get() : "", std::move(call));
    return TRUE;
}

bool PageCalls::on_user_message(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), kCallBytesMessage) == 0) {
        on_bytes_message(message);
        return true;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return false;
    GVariant* params = webkit_user_message_get_parameters(message);
    const bool own = shows_own_page(page.view) && params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING);
    std::string_view text;
    if (own) {
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(params, &size, 1);
        if (size > 0) text = std::string_view(static_cast<const char*>(bytes), size);
    }
    auto call = std::make_shared<PendingCall>();
    call->message = WEBKIT_USER_MESSAGE(g_object_ref(message));
    take(own, text, std::move(call));
    return true;
}

// A call whose bytes came beside its text: the bytes are read only from the
// program's own page, after its text's message was found well formed.
void PageCalls::on_bytes_message(WebKitUserMessage* message) {
    GVariant* params = webkit_user_message_get_parameters(message);
    const bool own = shows_own_page(page.view) && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ayh)"));
    std::string_view text;
    gint32 index = -1;
    GVariant* array = nullptr;
    if (own) {
        g_variant_get(params, "(@ayh)", &array, &index);
        gsize size = 0;
        const void* data = g_variant_get_fixed_array(array, &size, 1);
        if (size > 0) text = std::string_view(static_cast<const char*>(data), size);
    }
    auto call = std::make_shared<PendingCall>();
    call->message = WEBKIT_USER_MESSAGE(g_object_ref(message));
    take(own, text, std::move(call), [&]() -> shell::CallBytes { return call_bytes(message, index); });
    if (array) g_variant_unref(array);
}

}  // namespace platform
