#include "direct_calls.hpp"
#include "platform/window/web_extension/messages.hpp"

#include "shell/call_frames.hpp"

#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace direct_calls {

namespace {

namespace frames = shell::frames;

constexpr const char* kMessage = platform::extension_messages::kDirect;
constexpr const char* kLinkKey = "orvanta-direct-link";
constexpr const char* kGlobal = "__orvantaNative";
constexpr std::size_t kPacketsPerTurn = 64;

enum SendResult { kSent = 0, kNoChannel = 1, kRefused = 2 };

bool (*g_own_page)(WebKitWebPage*) = nullptr;
WebKitScriptWorld* (*g_world)() = nullptr;

// The id of an answer as the window writes it: {"id":N,...}; its bytes come apart
// when it is {"id":N,"ok":true,"bytes":true}.
bool answer_id(const std::string& text, std::int64_t* id, bool* bytes) {
    constexpr std::string_view head = "{\"id\":";
    if (text.compare(0, head.size(), head) != 0) return false;
    char* end = nullptr;
    *id = std::strtoll(text.c_str() + head.size(), &end, 10);
    if (end == text.c_str() + head.size()) return false;
    *bytes = std::strcmp(end, ",\"ok\":true,\"bytes\":true}") == 0;
    return true;
}

struct Link;

struct FdSource {
    GSource base;
    Link* link;
    gpointer tag;
};

// The channel of one page: its socket, and the bridge of the page's current document.
struct Link {
    WebKitWebPage* page = nullptr;  // the owner: the link lives as the page's data
    int fd = -1;
    bool dead = true;
    GSource* source = nullptr;
    frames::Joiner joiner{frames::kMaxAnswer};
    frames::Outbox outbox{frames::kMaxQueued};
    std::vector<std::string> names;
    std::uint32_t generation = 0;  // the page load; every call carries it as its tag
    JSCContext* context = nullptr; // the private world's context of that load
    JSCValue* receiver = nullptr;  // the bridge's, for that load
    // Calls sent on the channel whose answer (or whose bytes, for a long answer) has
    // not come: of this load, and of the loads before it. Long answers' bytes come
    // apart, as a user message: they are dropped for the loads before.
    std::unordered_set<std::int64_t> waiting;
    std::unordered_set<std::int64_t> waiting_before;

    ~Link() {
        drop_socket();
        drop_bridge();
    }

    void drop_bridge() {
        if (receiver) g_object_unref(receiver);
        if (context) g_object_unref(context);
        receiver = nullptr;
        context = nullptr;
    }

    void drop_socket() {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
            source = nullptr;
        }
        if (fd >= 0) close(fd);
        fd = -1;
        dead = true;
    }

    bool usable() const { return !dead && fd >= 0 && g_own_page(page); }

    // Tells the bridge of the current load; (kind, names) for 'open', (kind, text, id)
    // for 'reply', where the id is NaN when the answer's text does not start with one.
    void tell(const char* kind, const std::string* text = nullptr, double id = 0) {
        if (!receiver || !context) return;
        JSCValue* result = nullptr;
        if (std::strcmp(kind, "open") == 0) {
            std::vector<const char*> list;
            for (const auto& n : names) list.push_back(n.c_str());
            list.push_back(nullptr);
            JSCValue* array = jsc_value_new_array_from_strv(context, list.data());
            result = jsc_value_function_call(receiver, G_TYPE_STRING, kind, JSC_TYPE_VALUE, array, G_TYPE_NONE);
            g_object_unref(array);
        } else if (std::strcmp(kind, "reply") == 0) {
            result = jsc_value_function_call(receiver, G_TYPE_STRING, kind, G_TYPE_STRING, text->c_str(), G_TYPE_DOUBLE,
                                             id, G_TYPE_NONE);
        } else {
            result = jsc_value_function_call(receiver, G_TYPE_STRING, kind, G_TYPE_STRING, text ? text->c_str() : nullptr,
                                             G_TYPE_NONE);
        }
        if (result) g_object_unref(result);
        if (JSCException* e = jsc_context_get_exception(context)) {
            g_warning("orvanta: the bridge failed on '%s': %s", kind, jsc_exception_get_message(e));
            jsc_context_clear_exception(context);
        }
    }

    // Ends the channel (the window sees it close); the bridge hears of it on the next
    // turn. `refused`: this end gave up on what the window sent (the window may still
    // read calls sent before), else the window's end has gone (it reads nothing more).
    void end(const char* why, bool refused) {
        if (dead) return;
        if (why) g_warning("orvanta: the direct channel ended: %s", why);
        dead = true;
        shutdown(fd, SHUT_RDWR);
        // The descriptor stays open (it may be in use up the stack) until the link
        // drops it; nothing watches it any more.
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
            source = nullptr;
        }
        struct Later {
            WebKitWebPage* page;
            std::uint32_t generation;
            bool refused;
        };
        auto* later = new Later{page, generation, refused};
        g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&later->page));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* l = static_cast<Later*>(data);
                auto* link = l->page ? static_cast<Link*>(g_object_get_data(G_OBJECT(l->page), kLinkKey)) : nullptr;
                if (link && link->dead && link->generation == l->generation) {
                    const std::string how = l->refused ? "refused" : "gone";
                    link->tell("closed", &how);
                }
                return G_SOURCE_REMOVE;
            },
            later,
            [](gpointer data) {
                auto* l = static_cast<Later*>(data);
                if (l->page) g_object_remove_weak_pointer(G_OBJECT(l->page), reinterpret_cast<gpointer*>(&l->page));
                delete l;
            });
    }

    void want_writable(bool on) {
        if (source) {
            const auto base = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
            g_source_modify_unix_fd(source, reinterpret_cast<FdSource*>(source)->tag,
                                    on ? static_cast<GIOCondition>(base | G_IO_OUT) : base);
        }
    }

    int send(const char* text, std::int64_t id) {
        if (!usable()) return kNoChannel;
        const std::size_t size = std::strlen(text);
        if (size > frames::kMaxCall) return kRefused;
        const bool was_empty = outbox.empty();
        // With its id: the window answers by it a call whose text it cannot read.
        if (!outbox.add(generation, frames::call_message(id, std::string_view(text, size)))) return kRefused;
        waiting.insert(id);
        if (!was_empty) return kSent;
        switch (outbox.flush(fd)) {
            case frames::Outbox::Flush::Done: return kSent;
            case frames::Outbox::Flush::Blocked: want_writable(true); return kSent;
            case frames::Outbox::Flush::Failed: end("the window's end is gone", false); return kSent;
        }
        return kSent;
    }

    // A call's answer came: it waits no more, but for its bytes. Its id, NaN when
    // the text carries none.
    double answered(bool current, const std::string& text) {
        std::int64_t id = 0;
        bool bytes = false;
        if (!answer_id(text, &id, &bytes)) return std::nan("");
        if (!bytes) (current ? waiting : waiting_before).erase(id);
        return static_cast<double>(id);
    }

    void ready(GIOCondition condition) {
        if (dead) return;
        if (condition & G_IO_OUT) {
            const auto r = outbox.flush(fd);
            if (r == frames::Outbox::Flush::Failed) {
                end("the window's end is gone", false);
                return;
            }
            if (r == frames::Outbox::Flush::Done) want_writable(false);
        }
        if (!(condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))) return;
        std::string why;
        const auto state = frames::read_waiting(
            fd, joiner, kPacketsPerTurn,
            [this](std::uint32_t tag, std::string text) {
                // Only to the page load that made the call, on the program's own page.
                const bool current = tag == generation;
                const double id = answered(current, text);
                if (current && g_own_page(page)) tell("reply", &text, id);
                return !dead;
            },
            &why);
        if (state == frames::ReadState::Broken) end(why.c_str(), true);
        else if (state == frames::ReadState::Closed) end(nullptr, false);
    }
};

Link* link_of(WebKitWebPage* page) {
    return page ? static_cast<Link*>(g_object_get_data(G_OBJECT(page), kLinkKey)) : nullptr;
}

gboolean dispatch_fd(GSource* source, GSourceFunc, gpointer) {
    auto* s = reinterpret_cast<FdSource*>(source);
    s->link->ready(g_source_query_unix_fd(source, s->tag));
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_fd_funcs = {nullptr, nullptr, dispatch_fd, nullptr, nullptr, nullptr};

// What the bridge's functions of one page load hold.
struct Binding {
    WebKitWebPage* page;  // weak
    std::uint32_t generation;
};

Link* current(Binding* b) {
    Link* link = link_of(b->page);
    return link && link->generation == b->generation ? link : nullptr;
}

void forget(gpointer data) {
    auto* b = static_cast<Binding*>(data);
    if (b->page) g_object_remove_weak_pointer(G_OBJECT(b->page), reinterpret_cast<gpointer*>(&b->page));
    delete b;
}

Binding* bind(Link* link) {
    auto* b = new Binding{link->page, link->generation};
    g_object_add_weak_pointer(G_OBJECT(link->page), reinterpret_cast<gpointer*>(&b->page));
    return b;
}

void attach(JSCValue* receiver, gpointer data) {
    Link* link = current(static_cast<Binding*>(data));
    if (!link || !receiver || !jsc_value_is_function(receiver) || link->receiver) return;
    link->receiver = JSC_VALUE(g_object_ref(receiver));
    if (link->usable()) link->tell("open");
}

int send_call(const char* text, double id, gpointer data) {
    Link* link = current(static_cast<Binding*>(data));
    if (!link || !text) return kNoChannel;
    // The bridge sends only calls with a safe integer id.
    if (!std::isfinite(id) || std::trunc(id) != id || std::fabs(id) > 9007199254740991.0) return kRefused;
    return link->send(text, static_cast<std::int64_t>(id));
}

}  // namespace

void init(bool (*own_page)(WebKitWebPage*), WebKitScriptWorld* (*world)()) {
    g_own_page = own_page;
    g_world = world;
}

void page_created(WebKitWebPage* page) {
    auto* link = new Link;
    link->page = page;
    g_object_set_data_full(G_OBJECT(page), kLinkKey, link, [](gpointer p) { delete static_cast<Link*>(p); });
}

JSCValue* document_cleared(WebKitWebPage* page, WebKitFrame* frame) {
    Link* link = link_of(page);
    if (!link || !g_world) return nullptr;
    ++link->generation;
    link->drop_bridge();
    link->waiting_before.merge(link->waiting);
    link->waiting.clear();
    if (!g_own_page(page)) return nullptr;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, g_world());
    if (!context) return nullptr;
    link->context = context;
    JSCValue* native = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* attach_fn = jsc_value_new_function(context, "attach", G_CALLBACK(attach), bind(link), forget, G_TYPE_NONE,
                                                 1, JSC_TYPE_VALUE);
    JSCValue* send_fn = jsc_value_new_function(context, "send", G_CALLBACK(send_call), bind(link), forget, G_TYPE_INT, 2,
                                               G_TYPE_STRING, G_TYPE_DOUBLE);
    const auto fixed = static_cast<JSCValuePropertyFlags>(0);  // not writable, enumerable or configurable
    jsc_value_object_define_property_data(native, "attach", fixed, attach_fn);
    jsc_value_object_define_property_data(native, "send", fixed, send_fn);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, kGlobal, fixed, native);
    for (JSCValue* v : {global, send_fn, attach_fn}) g_object_unref(v);
    return native;
}

bool answer_of_earlier_load(WebKitWebPage* page, std::int64_t id, bool last) {
    Link* link = link_of(page);
    if (!link) return false;
    if (last) link->waiting.erase(id);
    const bool earlier = link->waiting_before.contains(id);
    if (earlier && last) link->waiting_before.erase(id);
    return earlier;
}

bool on_message(WebKitWebPage* page, WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return false;
    Link* link = link_of(page);
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    // From the window itself (it may come before the page's first document): what the
    // page may do with it is checked where the page reaches it.
    if (!link || !fds || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(has)"))) return true;
    gint32 index = -1;
    GVariant* names = nullptr;
    g_variant_get(params, "(h@as)", &index, &names);
    const int fd = g_unix_fd_list_get(fds, index, nullptr);
    int type = 0;
    socklen_t length = sizeof type;
    // Only a socket of the kind the window makes.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        if (fd >= 0) close(fd);
        g_variant_unref(names);
        g_warning("orvanta: refused a direct channel that is not a packet socket");
        return true;
    }
    link->drop_socket();
    link->joiner = frames::Joiner(frames::kMaxAnswer);
    link->outbox = frames::Outbox(frames::kMaxQueued);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    link->fd = fd;
    link->dead = false;
    link->names.clear();
    gsize count = 0;
    const gchar** list = g_variant_get_strv(names, &count);
    for (gsize i = 0; i < count; ++i) link->names.emplace_back(list[i]);
    g_free(list);
    g_variant_unref(names);

    GSource* source = g_source_new(&g_fd_funcs, sizeof(FdSource));
    auto* s = reinterpret_cast<FdSource*>(source);
    s->link = link;
    s->tag = g_source_add_unix_fd(source, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, nullptr);
    link->source = source;
    link->tell("open");
    return true;
}

}  // namespace direct_calls
