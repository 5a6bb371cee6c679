// Loaded by the web process. Receives long command answers from the window in parts,
// each a sealed memory file (one user message carrying its descriptor), and hands
// them to the page's host object as bytes: a Uint8Array of the UTF-8 JSON text (no
// UTF-16 text on the way), which it parses part by part as they come.
//
// Message "orvanta.reply", parameters (tuhbb): the call's id, the part's index (0, 1,
// ...), the file's index in the message's descriptor list, whether it is the
// answer's last part, and whether all its bytes are ASCII. The window sends a list's parts while the command still writes
// the rest. An answer of one part is the whole text; else every part is a list of its
// own, a run of the answer's elements. The bytes reach the page's own script world as
// document events "orvanta:bytes" with detail {id, part, bytes: Uint8Array, last, ascii}
// (the bytes are valid only during the event: the next part reuses their memory), one
// per message, in the order the messages came, each when the page's main loop
// has nothing more urgent (its frames first). Only pages of the program's own origin
// (given by the window as the initialisation data) receive anything, only in the main
// frame's document the part came for.

#include "direct_calls.hpp"
#include "platform/window/web_extension/messages.hpp"
#include "page_messages.hpp"
#include "page_scripts.hpp"
#include "shell/call_frames.hpp"
#include "shell/sealed_file.hpp"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

constexpr const char* kMessage = platform::extension_messages::kReply;
using platform::extension_messages::kReady;
// The page's script context of its main frame, where the host object lives: kept on
// the page, replaced with every new document.
constexpr const char* kContextKey = "orvanta-page-context";
// The world of the bridge script, by the name the window gives it.
using platform::extension_messages::kWorld;
std::string g_origin;

bool own_page(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    if (!uri || g_origin.empty() || std::strncmp(uri, g_origin.c_str(), g_origin.size()) != 0) return false;
    const char next = uri[g_origin.size()];
    return next == '\0' || next == '/' || next == '?' || next == '#';
}

// The bridge's world, made when it is first needed: making it starts the web
// process's script engine, which the page's first frame must not wait for.
WebKitScriptWorld* bridge_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name(kWorld);
    return world;
}

JSCContext* page_context(WebKitWebPage* page) {
    return static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
}

// Maps a part's file, only a sealed memory file no longer than the channel takes
// (its bytes cannot change under the mapping). Null and size 0 for an empty file;
// false when it is refused or cannot be read.
bool map_sealed(int fd, const guint8** map, gsize* size) {
    const auto sealed = shell::sealed_size(fd, shell::frames::kMaxAnswer);
    if (!sealed) {
        g_warning("orvanta: refused an answer's file: %s", sealed.error().c_str());
        return false;
    }
    *size = static_cast<gsize>(*sealed);
    *map = nullptr;
    if (*size == 0) return true;
    void* m = mmap(nullptr, *size, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return false;
    *map = static_cast<const guint8*>(m);
    return true;
}

// The memory parts are copied into: one array buffer of the page's own heap per
// document (the script engine refuses array buffers over outside memory in the web
// process), reused from part to part instead of allocating a fresh one for each.
// A view of its first `size` bytes, or null.
constexpr const char* kBufferKey = "orvanta-part-buffer";
constexpr gsize kUsualBuffer = 2u << 20;

JSCValue* part_view(JSCContext* context, gsize size) {
    auto* buffer = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kBufferKey));
    gsize capacity = 0;
    if (buffer) jsc_value_array_buffer_get_data(buffer, &capacity);
    if (!buffer || capacity < size) {
        // Room for the usual part and a little more, grown for a longer one.
        JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, std::max<gsize>(size, kUsualBuffer));
        buffer = array ? jsc_value_typed_array_get_buffer(array) : nullptr;
        if (array) g_object_unref(array);
        if (!buffer) return nullptr;
        g_object_set_data_full(G_OBJECT(context), kBufferKey, buffer, g_object_unref);
    }
    return jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, 0, static_cast<gssize>(size));
}

// After an answer's last part: a buffer grown for a long part is let go, so that
// one huge answer does not hold its size for the rest of the page load.
void release_grown_buffer(JSCContext* context) {
    auto* buffer = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kBufferKey));
    gsize capacity = 0;
    if (buffer) jsc_value_array_buffer_get_data(buffer, &capacity);
    if (capacity > kUsualBuffer) g_object_set_data(G_OBJECT(context), kBufferKey, nullptr);
}

// One part on its way into the page: mapped when its message came, handed over
// when the page's main loop has nothing more urgent (its frames first).
struct Part {
    WebKitWebPage* page = nullptr;  // weak
    JSCContext* context = nullptr;  // the document it came for
    guint64 id = 0;
    guint32 index = 0;
    bool last = false;
    bool ascii = false;
    const guint8* map = nullptr;
    gsize size = 0;

    Part(WebKitWebPage* p, JSCContext* c) : page(p), context(JSC_CONTEXT(g_object_ref(c))) {
        g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&page));
    }
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part() {
        if (map) munmap(const_cast<guint8*>(map), size);
        if (page) g_object_remove_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&page));
        g_object_unref(context);
    }

    // The page still shows the same document of the program's own origin.
    bool current() const { return page && page_context(page) == context && own_page(page); }

    void hand_over() const {
        // A view of the document's part buffer, valid until the next part: the host
        // object decodes it inside the event. (A script string made here from the
        // UTF-8 bytes measured slower: its making and its parse.)
        JSCValue* bytes = part_view(context, size);
        if (!bytes) return;
        gsize length = 0;
        if (size) std::memcpy(jsc_value_typed_array_get_data(bytes, &length), map, size);
        JSCValue* detail = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* key = jsc_value_new_number(context, static_cast<double>(id));
        JSCValue* number = jsc_value_new_number(context, static_cast<double>(index));
        JSCValue* done = jsc_value_new_boolean(context, last);
        JSCValue* narrow = jsc_value_new_boolean(context, ascii);
        jsc_value_object_set_property(detail, "id", key);
        jsc_value_object_set_property(detail, "part", number);
        jsc_value_object_set_property(detail, "bytes", bytes);
        jsc_value_object_set_property(detail, "last", done);
        jsc_value_object_set_property(detail, "ascii", narrow);
        JSCValue* send = jsc_context_evaluate(
            context, "(d) => document.dispatchEvent(new CustomEvent('orvanta:bytes', { detail: d }))", -1);
        JSCValue* result = jsc_value_function_call(send, JSC_TYPE_VALUE, detail, G_TYPE_NONE);
        if (JSCException* e = jsc_context_get_exception(context)) {
            g_warning("orvanta: an answer could not be handed to the page: %s", jsc_exception_get_message(e));
            jsc_context_clear_exception(context);
        }
        for (JSCValue* v : {result, send, narrow, done, number, key, detail, bytes})
            if (v) g_object_unref(v);
    }
};

// Parts in the order their messages came, handed over one per main-loop turn.
std::deque<std::unique_ptr<Part>> g_parts;
guint g_hand_over = 0;

gboolean hand_over_step(gpointer) {
    if (!g_parts.empty()) {
        auto part = std::move(g_parts.front());
        g_parts.pop_front();
        if (part->current()) {
            part->hand_over();
            if (part->last) release_grown_buffer(part->context);
        }
    }
    if (!g_parts.empty()) return G_SOURCE_CONTINUE;
    g_hand_over = 0;
    return G_SOURCE_REMOVE;
}

void deliver(WebKitWebPage* page, WebKitUserMessage* message, GVariant* params) {
    JSCContext* context = page_context(page);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!context || !fds) return;
    auto part = std::make_unique<Part>(page, context);
    gint32 index = -1;
    gboolean last = FALSE, ascii = FALSE;
    g_variant_get(params, "(tuhbb)", &part->id, &part->index, &index, &last, &ascii);
    part->last = last;
    part->ascii = ascii;
    if (direct_calls::answer_of_earlier_load(page, static_cast<std::int64_t>(part->id), last)) return;
    const int fd = g_unix_fd_list_get(fds, index, nullptr);
    const bool usable = map_sealed(fd, &part->map, &part->size);
    if (fd >= 0) close(fd);
    if (!usable) {
        g_warning("orvanta: an answer's file could not be read");
        return;
    }
    g_parts.push_back(std::move(part));
    if (!g_hand_over) g_hand_over = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, hand_over_step, nullptr, nullptr);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (direct_calls::on_message(page, message) || page_messages::on_message(page, message) ||
        page_scripts::on_message(page, message))
        return TRUE;
    if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && own_page(page) && g_variant_is_of_type(params, G_VARIANT_TYPE("(tuhbb)")))
        deliver(page, message, params);
    return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), kContextKey, webkit_frame_get_js_context(frame), g_object_unref);
    JSCValue* native = direct_calls::document_cleared(page, frame);
    page_messages::document_cleared(page, native);
    if (native) g_object_unref(native);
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
    direct_calls::init(own_page, bridge_world);
    page_messages::init(own_page);
    page_scripts::init(own_page, bridge_world);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
