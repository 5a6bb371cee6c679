// Loaded by the web process. Receives long command answers from the window as a
// sealed memory file (one user message carrying its descriptor) and hands them to
// the page's host object as bytes: a Uint8Array of the UTF-8 JSON text (no UTF-16
// text on the way), with the points where the page may cut it into pieces it parses
// one after the other.
//
// Message "orvanta.reply", parameters (th@au): the call's id, the file's index in
// the message's descriptor list, and the cut points (offsets of the list's opening
// bracket, of some commas between its elements, and of its closing bracket). The
// bytes reach the page's own script world as document events "orvanta:bytes" with
// detail {id, bytes: Uint8Array, splits: Uint32Array, last: boolean}, one per part
// of about kPartSize bytes, one part per main-loop turn, so that the page keeps
// drawing meanwhile. A part runs from one cut to a later one, both included; its
// splits are the cuts in between, counted from its start. An answer without cuts
// comes as one part without splits. Only pages of the program's own origin (given
// by the window as the initialisation data) receive anything.

#include "direct_calls.hpp"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kMessage = "orvanta.reply";
constexpr const char* kReady = "orvanta.ready";
// The page's script context of its main frame, where the host object lives: kept on
// the page, replaced with every new document.
constexpr const char* kContextKey = "orvanta-page-context";
constexpr gsize kPartSize = 4 * 1024 * 1024;
std::string g_origin;

bool own_page(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    if (!uri || g_origin.empty() || std::strncmp(uri, g_origin.c_str(), g_origin.size()) != 0) return false;
    const char next = uri[g_origin.size()];
    return next == '\0' || next == '/' || next == '?' || next == '#';
}

JSCContext* page_context(WebKitWebPage* page) {
    return static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
}

// One answer on its way into the page.
struct Delivery {
    WebKitWebPage* page = nullptr;  // weak
    JSCContext* context = nullptr;
    guint64 id = 0;
    const guint8* map = nullptr;
    gsize size = 0;
    GVariant* points = nullptr;
    const guint32* cut = nullptr;
    gsize cuts = 0;
    gsize next = 0;  // the cut the next part starts at

    ~Delivery() {
        if (map) munmap(const_cast<guint8*>(map), size);
        if (page) g_object_remove_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&page));
        if (points) g_variant_unref(points);
        if (context) g_object_unref(context);
    }

    // The page is still showing the same document of the program's own origin.
    bool current() const { return page && page_context(page) == context && own_page(page); }

    // Hands over the next part; true when it was the last.
    bool hand_over_part() {
        gsize from = 0, to = size;  // bytes [from, to)
        gsize first = 0, end = 0;   // cuts [first, end) go with the part
        if (cuts >= 2) {
            first = next;
            end = next + 1;
            while (end + 1 < cuts && cut[end + 1] - cut[first] < kPartSize) ++end;
            ++end;
            from = cut[first];
            to = cut[end - 1] + 1;
            next = end - 1;
        }
        const bool last = cuts < 2 || next + 1 >= cuts;
        // Memory of the page's own heap: the script engine refuses array buffers over
        // outside memory in the web process.
        JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, to - from);
        gsize length = 0;
        if (to > from) std::memcpy(jsc_value_typed_array_get_data(bytes, &length), map + from, to - from);
        JSCValue* splits = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT32, end - first);
        auto* rel = static_cast<guint32*>(jsc_value_typed_array_get_data(splits, &length));
        for (gsize i = first; i < end; ++i) rel[i - first] = cut[i] - static_cast<guint32>(from);

        JSCValue* detail = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* key = jsc_value_new_number(context, static_cast<double>(id));
        JSCValue* done = jsc_value_new_boolean(context, last);
        jsc_value_object_set_property(detail, "id", key);
        jsc_value_object_set_property(detail, "bytes", bytes);
        jsc_value_object_set_property(detail, "splits", splits);
        jsc_value_object_set_property(detail, "last", done);
        JSCValue* send = jsc_context_evaluate(
            context, "(d) => document.dispatchEvent(new CustomEvent('orvanta:bytes', { detail: d }))", -1);
        JSCValue* result = jsc_value_function_call(send, JSC_TYPE_VALUE, detail, G_TYPE_NONE);
        if (JSCException* e = jsc_context_get_exception(context)) {
            g_warning("orvanta: an answer could not be handed to the page: %s", jsc_exception_get_message(e));
            jsc_context_clear_exception(context);
        }
        for (JSCValue* v : {result, send, done, key, detail, splits, bytes})
            if (v) g_object_unref(v);
        return last;
    }
};

gboolean hand_over_step(gpointer data) {
    auto* d = static_cast<Delivery*>(data);
    if (!d->current() || d->hand_over_part()) return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
}

void deliver(WebKitWebPage* page, WebKitUserMessage* message, GVariant* params) {
    JSCContext* context = page_context(page);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!context || !fds) return;
    guint64 id = 0;
    gint32 index = -1;
    GVariant* points = nullptr;
    g_variant_get(params, "(th@au)", &id, &index, &points);
    if (direct_calls::answer_of_earlier_load(page, static_cast<std::int64_t>(id))) {
        g_variant_unref(points);
        return;
    }
    gsize count = 0;
    const auto* cut = static_cast<const guint32*>(g_variant_get_fixed_array(points, &count, sizeof(guint32)));

    const int fd = g_unix_fd_list_get(fds, index, nullptr);
    struct stat st {};
    // Only a file whose size is sealed: it cannot shrink under the mapping.
    const bool usable = fd >= 0 && fstat(fd, &st) == 0 && (fcntl(fd, F_GET_SEALS) & F_SEAL_SHRINK) != 0;
    void* map = usable && st.st_size > 0 ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0)
                                         : MAP_FAILED;
    if (fd >= 0) close(fd);
    if (!usable || (st.st_size > 0 && map == MAP_FAILED)) {
        g_warning("orvanta: an answer's file could not be read");
        g_variant_unref(points);
        return;
    }

    auto* d = new Delivery;
    d->page = page;
    g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&d->page));
    d->context = JSC_CONTEXT(g_object_ref(context));
    d->id = id;
    d->size = static_cast<gsize>(st.st_size);
    d->map = d->size ? static_cast<const guint8*>(map) : nullptr;
    d->points = points;
    d->cut = cut;
    d->cuts = count;
    // Cuts must rise and stay inside the file, else the answer goes as one part.
    for (gsize i = 0; i < count; ++i)
        if (cut[i] >= d->size || (i && cut[i] <= cut[i - 1])) d->cuts = 0;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, hand_over_step, d, [](gpointer p) { delete static_cast<Delivery*>(p); });
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (direct_calls::on_message(page, message)) return TRUE;
    if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && own_page(page) && g_variant_is_of_type(params, G_VARIANT_TYPE("(thau)")))
        deliver(page, message, params);
    return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), kContextKey, webkit_frame_get_js_context(frame), g_object_unref);
    direct_calls::document_cleared(page, frame);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    direct_calls::page_created(page);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
    // Tells the window that long answers can travel as bytes to this page.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kReady, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        g_origin = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    direct_calls::init(own_page);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
