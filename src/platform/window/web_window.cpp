#include "platform/window/web_window.hpp"

#include "logging.hpp"
#include "models/json_writer.hpp"
#include "platform/window/assets.hpp"
#include "platform/window/context_menu.hpp"
#include "platform/gobj.hpp"
#include "platform/process/main_loop.hpp"
#include "platform/window/web_recovery.hpp"
#include "shell/direct_channel.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_message.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";
constexpr const char* kWorld = "orvanta";
constexpr const char* kChannel = "orvanta";
// The page's notes that need no answer: whether a field holds an edit not yet
// committed ("unsaved-edit" / "saved"), which a reload after the web process went
// away tells the page it lost.
constexpr const char* kNoteChannel = "orvantaNote";
// Answers of models::json::kLongAnswer bytes and more reach the page as bytes, in
// parts: each part written to a sealed memory file whose descriptor goes to the web
// process in a user message of its own, where the program's web extension hands the
// bytes to the host object (no UTF-16 text on the way), which parses each part as it
// comes. A list's parts leave while the command writes the rest of it. Shorter
// answers, and every answer while the extension has not reported in, travel inside
// the message's reply text. Measured here: the reply text is as fast for 0.45 MB,
// the bytes faster from 1.1 MB on (1.9x at 2.2 MB).
constexpr const char* kBytesMessage = "orvanta.reply";
constexpr const char* kReadyMessage = "orvanta.ready";
// Hands the page one end of its direct channel (see shell/direct_channel.hpp).
constexpr const char* kDirectMessage = "orvanta.direct";
constexpr const char* kWebExtensionFile = "liborvanta-web-extension.so";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void finish(WebKitURISchemeRequest* request, int status, std::string body, const std::string& mime,
            const std::vector<std::pair<const char*, std::string>>& headers) {
    const auto size = static_cast<gint64>(body.size());
    // The stream reads the text where it is: no copy of a long answer.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", mime.c_str());
    for (auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A part of a long answer in a sealed memory file (its size and bytes can no longer change).
struct AnswerFile {
    int fd = -1;
    bool ascii = false;  // every byte below 0x80
    AnswerFile() = default;
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;
    ~AnswerFile() {
        if (fd >= 0) close(fd);
    }

    // `piece`: the text is a run of a list's elements with the byte before and after
    // them (see models::json::PartSink); the file holds them as a list of their own,
    // those two bytes turned into brackets. Null when the file cannot be made.
    static std::shared_ptr<AnswerFile> make(std::string_view json, bool piece) {
        auto file = std::make_shared<AnswerFile>();
        file->ascii = all_ascii(json);
        file->fd = memfd_create("orvanta-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (file->fd < 0) return fail("cannot make a memory file");
        if (piece && json.size() >= 2) {
            if (!write_all(file->fd, "[") || !write_all(file->fd, json.substr(1, json.size() - 2)) ||
                !write_all(file->fd, "]"))
                return fail("cannot write a memory file");
        } else if (!write_all(file->fd, json)) {
            return fail("cannot write a memory file");
        }
        if (fcntl(file->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            return fail("cannot seal a memory file");
        return file;
    }

private:
    static bool all_ascii(std::string_view text) {
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            high |= word;
        }
        for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
        return (high & 0x8080808080808080ULL) == 0;
    }

    static bool write_all(int fd, std::string_view text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::shared_ptr<AnswerFile> fail(const char* what) {
        logging::error(kTarget, std::string(what) + " for a long answer: " + std::strerror(errno));
        return nullptr;
    }
};

// The folder of the web extension: beside the program in the build folder, or in the
// program's library folder when installed.
std::optional<std::filesystem::path> web_extension_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const auto bin = exe.parent_path();
    for (const auto& dir : {bin / "web-extension", bin.parent_path() / "lib" / "orvanta" / "web-extension"})
        if (std::filesystem::exists(dir / kWebExtensionFile, ec)) return dir;
    return std::nullopt;
}

// True for the address of the error page shown when the web process keeps dying.
bool is_error_page(std::string_view uri) {
    if (!is_own_page(uri)) return false;
    auto path = uri.substr(WebWindow::kOrigin.size());
    return path.substr(0, path.find_first_of("?#")) == kErrorPagePath;
}

// The page's note that it was loaded again after its web process went away (read
// through the host object's `reloaded`).
std::string reload_note_script(bool unsaved_edit) {
    return std::string("Object.defineProperty(window, '__orvantaReloaded', { value: Object.freeze({ unsavedEdit: ") +
           (unsaved_edit ? "true" : "false") + " }), enumerable: false });";
}

bool from_own_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_own_page(uri);
}
}  // namespace

bool is_own_page(std::string_view uri) {
    if (!starts_with(uri, WebWindow::kOrigin)) return false;
    auto rest = uri.substr(WebWindow::kOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_external_link(std::string_view uri) {
    return starts_with(uri, "https://") || starts_with(uri, "http://") || starts_with(uri, "mailto:");
}

// One call waiting for its answer. Holds the page's reply object; the last owner
// releases it on the main thread.
struct PendingCall {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    std::int64_t id = 0;
    std::uint64_t document = 0;  // the page load it came from
    bool answered = false;

    ~PendingCall() {
        auto* r = reply;
        auto* c = context;
        auto release = [r, c] {
            if (r) webkit_script_message_reply_unref(r);
            if (c) g_object_unref(c);
        };
        if (main_loop::is_main_thread()) release();
        else main_loop::post(release);
    }
};

struct WebWindow::Impl : std::enable_shared_from_this<WebWindow::Impl> {
    AppConfig config;
    AssetScope assets;
    bool automation = false;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    Handlers handlers;
    bool handlers_set = false;
    struct Held {
        shell::PageMessage message;
        std::shared_ptr<PendingCall> call;
    };
    std::deque<Held> held;
    std::function<void()> closed;
    // The web extension of the page now shown has reported in: long answers can
    // travel as bytes. Set on the main thread, read by the threads that answer calls.
    std::shared_ptr<std::atomic<bool>> extension_ready = std::make_shared<std::atomic<bool>>(false);
    // Counts page loads: bytes go only to the load that made the call. Changed on the
    // main thread, read where direct calls arrive.
    std::atomic<std::uint64_t> document = 0;
    // The view shows the program's own page: direct calls are refused as script
    // messages are while it does not. Set on the main thread.
    std::atomic<bool> own_page_shown = false;
    // The page's direct channel, once the extension reported in and serving started.
    // Main thread only.
    std::shared_ptr<shell::DirectChannel> direct;
    // The script-message calls that may still wait for their answers. Main thread only.
    std::vector<std::weak_ptr<PendingCall>> waiting;
    std::size_t prune_at = 256;
    // Reloads after the web process went away, or the error page. Main thread only.
    WebRecovery recovery;
    // The note for the page load after such a reload, until it is committed.
    WebKitUserScript* reload_note = nullptr;
    // The page now shown holds an edit it has not committed.
    bool unsaved_edit = false;

    Impl(AppConfig c, AssetScope a) : config(std::move(c)), assets(std::move(a)) {}

    std::string start_uri() const { return std::string(kOrigin) + "/"; }

    // The long-answer way of this window, made once the window is owned.
    std::shared_ptr<LongAnswer::Window> way;

    PageReply make_reply(std::shared_ptr<PendingCall> call, std::shared_ptr<LongAnswer> answer) {
        std::weak_ptr<Impl> weak = weak_from_this();
        return [weak, call, answer](bool ok, std::string json) {
            // A long answer goes into sealed memory files here, off the window's thread.
            std::string text = answer->finish(ok, std::move(json));
            main_loop::post([weak, call, answer, text = std::move(text)]() mutable {
                auto self = weak.lock();
                if (!self || !self->view || call->answered) return;
                call->answered = true;
                // The parts were handed over before this ran: a refused one fails the call.
                text = answer->settled(std::move(text));
                JSCValue* value = jsc_value_new_string(call->context, text.c_str());
                webkit_script_message_reply_return_value(call->reply, value);
                g_object_unref(value);
            });
        };
    }

    // Hands part `index` of call `id`'s long answer to the web extension of the page,
    // which gives its bytes to the host object. Only while the view shows the
    // program's own page load `document` and its extension has reported in.
    bool send_part(std::int64_t id, std::uint64_t doc, std::uint32_t index, bool last, const AnswerFile& file) {
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        if (doc != document || !extension_ready->load() || !uri || !is_own_page(uri) || id < 0) return false;
        GUnixFDList* fds = g_unix_fd_list_new();
        GError* error = nullptr;
        const int fd_index = g_unix_fd_list_append(fds, file.fd, &error);  // a duplicate
        if (fd_index < 0) {
            logging::error(kTarget, "cannot hand an answer to the page: " + error_text(error));
            g_clear_error(&error);
            g_object_unref(fds);
            return false;
        }
        GVariant* params = g_variant_new("(tuhbb)", static_cast<guint64>(id), index, fd_index, last ? TRUE : FALSE,
                                         file.ascii ? TRUE : FALSE);
        webkit_web_view_send_message_to_page(view, webkit_user_message_new_with_fd_list(kBytesMessage, params, fds),
                                             nullptr, nullptr, nullptr);
        g_object_unref(fds);
        return true;
    }

    void route(shell::PageMessage message, std::shared_ptr<PendingCall> call) {
        auto answer = std::make_shared<LongAnswer>(way, call->id, call->document);
        PageReply reply = make_reply(call, answer);
        route(std::move(message), std::move(reply), std::move(answer));
    }

    void route(shell::PageMessage message, PageReply reply, std::shared_ptr<LongAnswer> answer) {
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
    void open_direct() {
        if (!handlers_set || !handlers.call_thread || !extension_ready->load() || !view) return;
        close_direct();
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !is_own_page(uri)) return;
        std::weak_ptr<Impl> weak = weak_from_this();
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
        webkit_web_view_send_message_to_page(view, webkit_user_message_new_with_fd_list(kDirectMessage, params, fds),
                                             nullptr, nullptr, nullptr);
        g_object_unref(fds);
        direct = std::move(pair->channel);
    }

    void close_direct() {
        if (direct) direct->close();
        direct.reset();
    }

    // On the command thread: one call from the channel, read and routed as a script
    // message is. Plug-ins are served on the main loop, as their calls are.
    void on_direct_call(shell::DirectChannel& channel, std::uint32_t tag, std::int64_t id, std::string_view text) {
        shell::take_direct_call(channel, tag, id, text, own_page_shown.load(), [&](shell::PageMessage message) {
            auto answer = std::make_shared<LongAnswer>(way, *message.id, document.load());
            PageReply reply = make_direct_reply(channel.shared_from_this(), tag, answer);
            if (message.kind == shell::PageMessage::Kind::Plugin) {
                main_loop::post([weak = weak_from_this(), message = std::move(message), reply, answer]() mutable {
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
    PageReply make_direct_reply(std::shared_ptr<shell::DirectChannel> channel, std::uint32_t tag,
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
    static void refuse(PendingCall& call, std::string_view why) {
        if (call.answered) return;
        call.answered = true;
        JSCValue* value = jsc_value_new_string(call.context, shell::refusal(call.id, why).c_str());
        webkit_script_message_reply_return_value(call.reply, value);
        g_object_unref(value);
    }

    void refuse_waiting() {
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

    void remember(const std::shared_ptr<PendingCall>& call) {
        if (waiting.size() >= prune_at) {
            std::erase_if(waiting, [](const std::weak_ptr<PendingCall>& w) {
                auto c = w.lock();
                return !c || c->answered;
            });
            prune_at = std::max<std::size_t>(256, 2 * waiting.size());
        }
        waiting.push_back(call);
    }

    // `on`: the next page load learns that it is a reload, and whether an edit was lost.
    void set_reload_note(bool on, bool lost_edit = false) {
        if (reload_note) {
            webkit_user_content_manager_remove_script(content, reload_note);
            webkit_user_script_unref(reload_note);
            reload_note = nullptr;
        }
        if (!on) return;
        reload_note = webkit_user_script_new(reload_note_script(lost_edit).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, reload_note);
    }

    // Loads the program's page again (the address it showed, else the start page), or
    // the error page once the process keeps dying.
    void recover() {
        const char* shown = webkit_web_view_get_uri(view);
        const std::string uri = shown && is_own_page(shown) && !is_error_page(shown) ? shown : start_uri();
        switch (recovery.process_gone()) {
            case WebRecovery::Step::Reload:
                logging::info(kTarget, "loading the page again");
                set_reload_note(true, unsaved_edit);
                webkit_web_view_load_uri(view, uri.c_str());
                break;
            case WebRecovery::Step::ErrorPage:
                logging::error(kTarget, "the web process keeps ending: showing the error page");
                set_reload_note(false);
                webkit_web_view_load_uri(view, (std::string(kOrigin) + std::string(kErrorPagePath)).c_str());
                break;
            case WebRecovery::Step::Leave:
                logging::error(kTarget, "the error page's web process keeps ending as well: loading nothing more");
                break;
        }
    }

    // --- signal handlers

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = webkit_web_view_get_uri(self->view);
        const bool own = uri && is_own_page(uri) && jsc_value_is_string(value);
        GCharPtr text(own ? jsc_value_to_string(value) : nullptr);
        shell::PageMessage message = shell::take_page_call(own, text.get() ? text.get() : "");
        if (!message.id) {
            // Nothing to answer it by: the bridge answers it with this text by the id it read.
            webkit_script_message_reply_return_error_message(reply, message.error.c_str());
            return TRUE;
        }
        auto call = std::make_shared<PendingCall>();
        call->reply = webkit_script_message_reply_ref(reply);
        call->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        call->id = *message.id;
        call->document = self->document;
        self->remember(call);
        if (!self->handlers_set && message.kind != shell::PageMessage::Kind::Malformed) {
            self->held.push_back({std::move(message), std::move(call)});
            return TRUE;
        }
        self->route(std::move(message), std::move(call));
        return TRUE;
    }

    static gboolean on_note(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
        if (uri && is_own_page(uri) && jsc_value_is_string(value)) {
            GCharPtr text(jsc_value_to_string(value));
            self->unsaved_edit = g_strcmp0(text.get(), "unsaved-edit") == 0;
        }
        JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return TRUE;
    }

    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        if (!is_own_page(uri)) {
            finish(request, 404, "Not found", "text/plain", {});
            return;
        }
        std::string path = webkit_uri_scheme_request_get_path(request);
        if (path == kErrorPagePath) {
            finish(request, 200, error_page_html(self->config.product_name), "text/html",
                   {{"Content-Security-Policy", self->config.csp_for(path)}, {"X-Content-Type-Options", "nosniff"}});
            return;
        }
        if (path.empty() || path == "/") path = "/index.html";
        auto asset = assets::find(path);
        if (!asset) {
            // Routes of the single-page front end fall back to the entry page.
            auto last = path.substr(path.find_last_of('/') + 1);
            if (last.find('.') == std::string::npos) {
                path = "/index.html";
                asset = assets::find(path);
            }
        }
        if (!asset) {
            finish(request, 404, "Not found", "text/plain", {{"X-Content-Type-Options", "nosniff"}});
            return;
        }
        finish(request, 200, std::move(asset->bytes), asset->mime,
               {{"Content-Security-Policy", self->config.csp_for(path)}, {"X-Content-Type-Options", "nosniff"}});
    }

    // An image of the scope: located here, opened and read on a worker thread, and
    // answered back on the main thread. Served as an image only: an SVG opened as a
    // document of its own runs nothing (the page shows it through <img>).
    static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        if (!starts_with(uri, std::string(kAssetOrigin) + "/") || !from_own_page(request)) {
            finish(request, 403, "Forbidden", "text/plain", asset_headers());
            return;
        }
        // The path as sent, still percent-encoded: take it from the address itself.
        std::string raw = uri.substr(kAssetOrigin.size());
        if (auto q = raw.find_first_of("?#"); q != std::string::npos) raw.resize(q);
        struct Job {
            AssetScope scope;
            std::string raw;
            std::expected<std::string, std::string> bytes = std::unexpected("not read");
            std::string mime;
            bool located = false;
        };
        auto* job = new Job{self->assets, std::move(raw), std::unexpected("not read"), "", false};
        GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer req) {
            auto* r = static_cast<WebKitURISchemeRequest*>(req);
            auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            if (!j->located) finish(r, 403, "Forbidden", "text/plain", asset_headers());
            else if (!j->bytes) finish(r, 404, "Not found", "text/plain", asset_headers());
            else finish(r, 200, std::move(*j->bytes), j->mime, asset_headers());
            g_object_unref(r);
        }, g_object_ref(request));
        g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<Job*>(j); });
        g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer d, GCancellable*) {
            auto* j = static_cast<Job*>(d);
            auto target = j->scope.locate(j->raw);
            if (target) {
                j->located = true;
                j->mime = target->mime;
                j->bytes = j->scope.read(*target);
            }
            g_task_return_boolean(t, TRUE);
        });
        g_object_unref(task);
    }

    // Every answer of the asset scheme: its type is never sniffed, and a document
    // made from it (an SVG opened by itself) runs no script and loads nothing.
    static std::vector<std::pair<const char*, std::string>> asset_headers() {
        return {{"X-Content-Type-Options", "nosniff"},
                {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"}};
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        std::string uri = req ? webkit_uri_request_get_uri(req) : "";
        // Only the program's own pages, in any frame. The view does not say which
        // frame a navigation is for, so about:blank and about:srcdoc, which would blank
        // the program when asked for the main frame, are refused for frames too: the
        // program's page has none.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                             webkit_navigation_action_is_user_gesture(action);
        if (clicked && is_external_link(uri) && self->handlers.open_external) self->handlers.open_external(uri);
        else logging::info(kTarget, "refused navigation to " + logging::quoted(uri, 200));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // A new page load: answers for calls of the page that is going are not sent.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED) ++self->document;
        if (event != WEBKIT_LOAD_COMMITTED) return;
        // The reloaded page has its note; later loads do not.
        self->set_reload_note(false);
        self->unsaved_edit = false;
        // The error page's button asked for the program again.
        const char* uri = webkit_web_view_get_uri(view);
        if (self->recovery.stopped() && uri && is_own_page(uri) && !is_error_page(uri)) self->recovery.resume();
    }

    // The address the view shows, as script messages are checked against it when they come.
    static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
        const char* uri = webkit_web_view_get_uri(view);
        static_cast<Impl*>(data)->own_page_shown.store(uri && is_own_page(uri));
    }

    // The web extension reports in once for every page it is loaded into.
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        if (g_strcmp0(webkit_user_message_get_name(message), kReadyMessage) != 0) return FALSE;
        auto* self = static_cast<Impl*>(data);
        self->extension_ready->store(true);
        self->open_direct();  // a new page: a new channel
        return TRUE;
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
        logging::error(kTarget, "cannot load " + logging::quoted(uri ? uri : "", 200) + ": " + error_text(error));
        return FALSE;
    }

    // The page is gone with its process: its calls are refused, its channel ends, and
    // the program's page loads again in a new process, with a new channel when its
    // extension reports in, and call ids of its own.
    static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->extension_ready->store(false);
        self->close_direct();
        logging::error(kTarget, reason == WEBKIT_WEB_PROCESS_CRASHED                ? "the web process crashed"
                                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process ran out of memory"
                                                                                     : "the web process was stopped");
        self->refuse_waiting();
        if (self->view && self->window) self->recover();
    }

    // The view asks to be closed (a close request of the automation session): as
    // when the user closes the window.
    static void on_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->window) gtk_widget_destroy(self->window);
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // The view's own menu offers the entries of text editing only; none is shown
    // when none is left.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
        return keep_editing_entries(menu) ? TRUE : FALSE;
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = webkit_web_view_get_uri(self->view);
        if (!uri || !is_own_page(uri)) webkit_web_view_load_uri(self->view, self->start_uri().c_str());
        return self->view;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->config.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->view = nullptr;
        self->window = nullptr;
        if (self->closed) self->closed();
    }
};

// --- the long-answer way

struct LongAnswer::Window {
    std::weak_ptr<WebWindow::Impl> impl;
    std::shared_ptr<std::atomic<bool>> ready;
};

LongAnswer::LongAnswer(std::shared_ptr<Window> window, std::int64_t id, std::uint64_t document)
    : window_(std::move(window)), id_(id), document_(document) {}

bool LongAnswer::open() { return window_ && window_->ready->load() && id_ >= 0 && !refused_->load(); }

bool LongAnswer::part(std::string_view text, bool last) {
    if (refused_->load()) return false;
    // One part alone is the whole text; more are pieces of a list.
    auto file = AnswerFile::make(text, parts_ > 0 || !last);
    if (!file) {
        refused_->store(true);
        return false;
    }
    const std::uint32_t index = parts_++;
    main_loop::post([impl = window_->impl, refused = refused_, id = id_, doc = document_, index, last,
                     file = std::move(file)] {
        auto self = impl.lock();
        if (refused->load() || !self || !self->send_part(id, doc, index, last, *file)) refused->store(true);
    });
    return true;
}

std::string LongAnswer::refused_text() const {
    return "{\"id\":" + std::to_string(id_) + ",\"ok\":false,\"error\":\"the page changed before the answer arrived\"}";
}

std::string LongAnswer::finish(bool ok, std::string json) {
    std::string head = "{\"id\":" + std::to_string(id_);
    auto bytes = [&] {
        bytes_ = true;
        return head + ",\"ok\":true,\"bytes\":true}";
    };
    if (parts_ > 0) {
        if (!ok) return head + ",\"ok\":false,\"error\":" + json + "}";
        return refused_->load() ? refused_text() : bytes();
    }
    if (ok && json.size() >= models::json::kLongAnswer && open()) {
        // Not written in parts: cut between the elements of a list, else one part.
        const auto cuts = models::json::array_splits(json, models::json::kPartSize);
        bool sent = true;
        if (cuts.size() > 2) {
            for (std::size_t i = 0; sent && i + 1 < cuts.size(); ++i)
                sent = part(std::string_view(json).substr(cuts[i], cuts[i + 1] - cuts[i] + 1), i + 2 == cuts.size());
        } else {
            sent = part(json, true);
        }
        if (sent) return bytes();
        if (parts_ > 0) return refused_text();
        // Nothing went: the text goes inside the reply.
    }
    return head + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":") + (json.empty() ? std::string("null") : json) +
           "}";
}

WebWindow::WebWindow(const AppConfig& config, AssetScope assets, bool automation, std::string data_dir,
                     std::string cache_dir, GtkApplication* application)
    : impl_(std::make_shared<Impl>(config, std::move(assets))) {
    Impl* d = impl_.get();
    d->way = std::make_shared<LongAnswer::Window>(LongAnswer::Window{impl_, d->extension_ready});
    d->automation = automation;

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    d->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (automation) {
        webkit_web_context_set_automation_allowed(d->context, TRUE);
        g_signal_connect(d->context, "automation-started", G_CALLBACK(Impl::on_automation_started), d);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(d->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvanta");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvanta");
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
    webkit_web_context_register_uri_scheme(d->context, "orvanta", Impl::on_app_scheme, d, nullptr);
    webkit_web_context_register_uri_scheme(d->context, "asset", Impl::on_asset_scheme, d, nullptr);
    // The web extension that hands long answers to the page as bytes; without it
    // they travel as reply text.
    if (auto dir = web_extension_dir()) {
        webkit_web_context_set_web_extensions_directory(d->context, dir->c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(d->context,
                                                                       g_variant_new_string(std::string(kOrigin).c_str()));
    } else {
        logging::info(kTarget, "no web extension found: long answers travel as reply text");
    }

    d->content = webkit_user_content_manager_new();
    auto add_script = [&](std::string_view blob, const char* world) {
        std::string source(blob);
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(d->content, script);
        webkit_user_script_unref(script);
    };
    add_script(assets::blob("bridge_script"), kWorld);
    add_script(assets::blob("host_script"), nullptr);
    g_signal_connect(d->content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                     G_CALLBACK(Impl::on_message), d);
    webkit_user_content_manager_register_script_message_handler_with_reply(d->content, kChannel, kWorld);
    g_signal_connect(d->content, (std::string("script-message-with-reply-received::") + kNoteChannel).c_str(),
                     G_CALLBACK(Impl::on_note), d);
    webkit_user_content_manager_register_script_message_handler_with_reply(d->content, kNoteChannel, kWorld);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    d->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d->context, "user-content-manager",
                                           d->content, "settings", settings, "is-controlled-by-automation",
                                           automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(d->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), d);
    g_signal_connect(d->view, "create", G_CALLBACK(Impl::on_create), d);
    g_signal_connect(d->view, "context-menu", G_CALLBACK(Impl::on_context_menu), d);
    g_signal_connect(d->view, "close", G_CALLBACK(Impl::on_close), d);
    g_signal_connect(d->view, "load-failed", G_CALLBACK(Impl::on_load_failed), d);
    g_signal_connect(d->view, "user-message-received", G_CALLBACK(Impl::on_user_message), d);
    g_signal_connect(d->view, "load-changed", G_CALLBACK(Impl::on_load_changed), d);
    g_signal_connect(d->view, "notify::uri", G_CALLBACK(Impl::on_uri_changed), d);
    g_signal_connect(d->view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_gone), d);

    const WindowConfig& w = config.window;
    d->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (application) gtk_window_set_application(GTK_WINDOW(d->window), application);
    gtk_window_set_title(GTK_WINDOW(d->window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(d->window), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(d->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(d->window), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(d->window), w.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(d->window), w.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(d->window), w.skip_taskbar);
    if (w.center) gtk_window_set_position(GTK_WINDOW(d->window), GTK_WIN_POS_CENTER);
    auto icon = assets::blob("window_icon");
    if (!icon.empty()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.data()), icon.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                gtk_window_set_icon(GTK_WINDOW(d->window), pixbuf);
        }
        g_object_unref(loader);
    }
    gtk_container_add(GTK_CONTAINER(d->window), GTK_WIDGET(d->view));
    g_signal_connect(d->window, "destroy", G_CALLBACK(Impl::on_destroy), d);

    webkit_web_view_load_uri(d->view, d->start_uri().c_str());
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(d->window));
    if (w.fullscreen) gtk_window_fullscreen(GTK_WINDOW(d->window));
    if (w.visible) gtk_widget_show_all(d->window);
    if (w.focus) gtk_window_present(GTK_WINDOW(d->window));
}

WebWindow::~WebWindow() {
    Impl* d = impl_.get();
    if (d->window) {
        g_signal_handlers_disconnect_by_data(d->window, d);
        gtk_widget_destroy(d->window);
    }
    d->close_direct();
    d->view = nullptr;
    d->window = nullptr;
    d->held.clear();
    d->waiting.clear();
    if (d->content) {
        d->set_reload_note(false);
        g_object_unref(d->content);
    }
    // The context stays: WebKit keeps using it while its processes wind down.
}

void WebWindow::set_handlers(Handlers handlers) {
    Impl* d = impl_.get();
    d->handlers = std::move(handlers);
    d->handlers_set = true;
    while (!d->held.empty()) {
        auto h = std::move(d->held.front());
        d->held.pop_front();
        d->route(std::move(h.message), std::move(h.call));
    }
    d->open_direct();
}

void WebWindow::emit(std::string_view event, const Json& payload, bool held) {
    Impl* d = impl_.get();
    if (!d->view) return;
    Json message = Json::object();
    message["event"] = std::string(event);
    message["payload"] = payload;
    if (held) message["held"] = true;
    // The message travels as a JSON string literal: its content is never run as script.
    std::string script = "window.__orvantaDeliver(" + dump(Json(dump(message))) + ")";
    webkit_web_view_evaluate_javascript(d->view, script.c_str(), static_cast<gssize>(script.size()), kWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebWindow::show() {
    if (impl_->window) gtk_widget_show_all(impl_->window);
}

void WebWindow::focus() {
    if (impl_->window) gtk_window_present(GTK_WINDOW(impl_->window));
}

bool WebWindow::alive() const { return impl_->window != nullptr; }
GtkWidget* WebWindow::widget() const { return impl_->window; }
WebKitWebView* WebWindow::view() const { return impl_->view; }
void WebWindow::on_closed(std::function<void()> fn) { impl_->closed = std::move(fn); }
std::uint64_t WebWindow::document() const { return impl_->document; }
std::shared_ptr<LongAnswer> WebWindow::long_answer(std::int64_t id, std::uint64_t document) const {
    return std::make_shared<LongAnswer>(impl_->way, id, document);
}

}  // namespace platform
