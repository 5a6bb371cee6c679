/*
 * Carries the bridge script's calls and notes out of the web process as user messages, and the
 * window's events back in. document_cleared raises the page's load number and puts fresh functions
 * on the bridge's object, each holding a Binding with that number. A call passes through post or
 * post_bytes into a Call that waits for on_reply, which runs the bridge's function only while its
 * Binding is current. Events go the other way, from on_message through deliver to the script
 * context kept on the page. init must come first, because the page test it stores is called
 * without a null check.
 */
#include "page_messages.hpp"
#include "platform/window/web_extension/messages.hpp"
#include "shell/sealed_file.hpp"

#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

namespace page_messages {

namespace {

using platform::extension_messages::kCall;
using platform::extension_messages::kCallBytes;
using platform::extension_messages::kEvent;
using platform::extension_messages::kNote;
// The number is stored in the pointer value itself, so nothing is allocated for it. A page without
// the key reads as 0, and its first document becomes 1.
constexpr const char* kLoadKey = "orvanta-message-load";
// The bridge's script context of the main frame's current document, on the program's
// own page: where events go.
constexpr const char* kBridgeKey = "orvanta-bridge-context";
constexpr const char* kDeliver = "__orvantaDeliver";

bool (*g_own_page)(WebKitWebPage*) = nullptr;

// Counts the page's documents: an answer goes only to the load that made the call.
guint load_of(WebKitWebPage* page) { return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(page), kLoadKey)); }

// What the bridge's functions of one page load hold.
struct Binding {
    WebKitWebPage* page;  // weak
    guint load;

    // GObject writes null to the address of b->page when the page goes, so a Binding must stay
    // where it was allocated and cannot be copied or moved.
    static Binding* of(WebKitWebPage* page) {
        auto* b = new Binding{page, load_of(page)};
        g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&b->page));
        return b;
    }
    // The destroy notify of the script functions, also called by ~Call. The weak pointer is
    // removed before the delete, or the page's end would write into freed memory.
    static void forget(gpointer data) {
        auto* b = static_cast<Binding*>(data);
        if (b->page) g_object_remove_weak_pointer(G_OBJECT(b->page), reinterpret_cast<gpointer*>(&b->page));
        delete b;
    }
    // The null test must come first, as load_of needs a live page. A Binding made at load 3 stops
    // being current once document_cleared stores 4.
    bool current() const { return page && load_of(page) == load && g_own_page(page); }
};

// One call on its way: the load that made it and the bridge's function for its answer.
struct Call {
    // Owned by this call alone: the script engine may free the function's own Binding while the
    // reply is still on its way.
    Binding* binding;
    JSCValue* done;
    ~Call() {
        Binding::forget(binding);
        g_object_unref(done);
    }
};

// Copies the bytes and returns a floating variant, which the message or the enclosing tuple takes
// over, so callers don't release it.
GVariant* bytes_variant(const char* text, gsize size) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, size, 1);
}

// `text` as a script string of `context` (UTF-8 bytes, not nul-terminated).
JSCValue* script_string(JSCContext* context, GVariant* bytes) {
    GBytes* data = g_variant_get_data_as_bytes(bytes);
    JSCValue* value = jsc_value_new_string_from_bytes(context, data);
    g_bytes_unref(data);
    return value;
}

// An exception left on the context would be found by a later check there and blamed on the wrong
// call.
void report(JSCContext* context, const char* what) {
    if (JSCException* e = jsc_context_get_exception(context)) {
        g_warning("orvanta: %s: %s", what, jsc_exception_get_message(e));
        jsc_context_clear_exception(context);
    }
}

// Owns `data`: a stale answer skips the script call but still reaches the delete at the end.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (call->binding->current()) {
        JSCContext* context = jsc_value_get_context(call->done);
        GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
        gboolean ok = FALSE;
        JSCValue* text = nullptr;
        // A missing reply or one of another shape becomes done(false, reason), so the bridge hears
        // of a failed send too.
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bay)"))) {
            GVariant* bytes = nullptr;
            g_variant_get(params, "(b@ay)", &ok, &bytes);
            text = script_string(context, bytes);
            g_variant_unref(bytes);
        } else {
            text = jsc_value_new_string(context, error && error->message ? error->message : "no answer");
            ok = FALSE;
        }
        JSCValue* taken = jsc_value_new_boolean(context, ok);
        JSCValue* r = jsc_value_function_call(call->done, JSC_TYPE_VALUE, taken, JSC_TYPE_VALUE, text, G_TYPE_NONE);
        report(context, "a call's answer could not be handed to the bridge");
        for (JSCValue* v : {r, taken, text})
            if (v) g_object_unref(v);
    }
    if (reply) g_object_unref(reply);
    g_clear_error(&error);
    delete call;
}

void post(const char* text, JSCValue* done, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    // These cases return without calling `done`; a function left over from an earlier document
    // ends here.
    if (!text || !done || !jsc_value_is_function(done) || !binding->current()) return;
    auto* call = new Call{Binding::of(binding->page), JSC_VALUE(g_object_ref(done))};
    WebKitUserMessage* message = webkit_user_message_new(kCall, bytes_variant(text, std::strlen(text)));
    // From here on_reply owns `call`, and the send takes over the floating message.
    webkit_web_page_send_message_to_view(binding->page, message, nullptr, on_reply, call);
}

// The bytes of a typed array or an array buffer of the bridge's world, in a new
// memory file sealed against any change; -1 with `why` when they cannot go.
int sealed_copy(JSCValue* value, std::string* why) {
    const void* data = nullptr;
    gsize size = 0;
    if (jsc_value_is_typed_array(value)) {
        data = jsc_value_typed_array_get_data(value, &size);
        // The call above gives the length in elements, while the copy needs bytes: a Uint16Array
        // of 10 elements gives 10 there and 20 here.
        size = jsc_value_typed_array_get_size(value);
    } else if (jsc_value_is_array_buffer(value)) {
        data = jsc_value_array_buffer_get_data(value, &size);
    } else {
        *why = "the call's bytes are no byte array";
        return -1;
    }
    // Checked before the file is made, so an overlong argument costs no copy.
    if (size > shell::kMaxCallBytes) {
        *why = shell::kCallBytesTooLong;
        return -1;
    }
    // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
    const int fd = memfd_create("orvanta-call", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A new file is already empty, so size 0 skips both this and the loop and still yields a
    // sealed file.
    bool ok = fd >= 0 && (size == 0 || ftruncate(fd, static_cast<off_t>(size)) == 0);
    // A short write continues where it stopped: of 10 bytes with 6 written, the next turn writes 4
    // at offset 6.
    for (gsize done = 0; ok && done < size;) {
        const ssize_t n = pwrite(fd, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could turn forever without progress.
        if (n <= 0) ok = false;
        else done += static_cast<gsize>(n);
    }
    // Sealing comes last, since F_SEAL_WRITE would refuse the writes above; F_SEAL_SEAL then fixes
    // the set of seals.
    ok = ok && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    // The reason is taken from errno before close, which may change it.
    if (!ok) {
        *why = std::string("the call's bytes cannot be handed over: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Answers a call that never left: done(false, why), as a refused one.
void refuse(JSCValue* done, const std::string& why) {
    // `done` runs before postBytes returns, so the bridge gets this answer while still inside its
    // own call.
    JSCContext* context = jsc_value_get_context(done);
    JSCValue* taken = jsc_value_new_boolean(context, FALSE);
    JSCValue* text = jsc_value_new_string(context, why.c_str());
    JSCValue* r = jsc_value_function_call(done, JSC_TYPE_VALUE, taken, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    report(context, "a refused call could not be answered");
    for (JSCValue* v : {r, taken, text})
        if (v) g_object_unref(v);
}

// A call with bytes beside its text: they go to the window in a sealed memory file,
// the text in the message, and the reply comes as post's does.
void post_bytes(const char* text, JSCValue* bytes, JSCValue* done, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    if (!text || !bytes || !done || !jsc_value_is_function(done) || !binding->current()) return;
    std::string why;
    const int fd = sealed_copy(bytes, &why);
    if (fd < 0) {
        refuse(done, why);
        return;
    }
    GUnixFDList* fds = g_unix_fd_list_new();
    const int index = g_unix_fd_list_append(fds, fd, nullptr);  // a duplicate
    // The list has its own duplicate, so this one is closed whether or not the append worked.
    close(fd);
    if (index < 0) {
        g_object_unref(fds);
        refuse(done, "the call's bytes cannot be handed over");
        return;
    }
    auto* call = new Call{Binding::of(binding->page), JSC_VALUE(g_object_ref(done))};
    // `h` carries the position in the descriptor list, here 0 for the only file, not a descriptor
    // number.
    GVariant* params = g_variant_new("(@ayh)", bytes_variant(text, std::strlen(text)), index);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallBytes, params, fds);
    g_object_unref(fds);
    webkit_web_page_send_message_to_view(binding->page, message, nullptr, on_reply, call);
}

void note(gboolean on, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    if (!binding->current()) return;
    webkit_web_page_send_message_to_view(binding->page, webkit_user_message_new(kNote, g_variant_new_boolean(on)),
                                         nullptr, nullptr, nullptr);
}

void deliver(WebKitWebPage* page, GVariant* bytes) {
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kBridgeKey));
    if (!context) return;
    // Looked up anew for each event; until the bridge has defined the function, events are
    // dropped, not queued.
    JSCValue* fn = jsc_context_get_value(context, kDeliver);
    if (fn && jsc_value_is_function(fn)) {
        JSCValue* text = script_string(context, bytes);
        JSCValue* r = jsc_value_function_call(fn, JSC_TYPE_VALUE, text, G_TYPE_NONE);
        report(context, "an event could not be handed to the bridge");
        for (JSCValue* v : {r, text})
            if (v) g_object_unref(v);
    }
    if (fn) g_object_unref(fn);
}

}  // namespace

void init(bool (*own_page)(WebKitWebPage*)) { g_own_page = own_page; }

void document_cleared(WebKitWebPage* page, JSCValue* native) {
    // Must precede Binding::of below, which reads the new number. It also runs when `native` is
    // null, so leaving the program's page makes the old functions stale.
    g_object_set_data(G_OBJECT(page), kLoadKey, GUINT_TO_POINTER(load_of(page) + 1));
    JSCContext* context = native ? jsc_value_get_context(native) : nullptr;
    // Replacing the value releases the previous document's context; a null one clears the key, and
    // deliver then drops events.
    g_object_set_data_full(G_OBJECT(page), kBridgeKey, context ? g_object_ref(context) : nullptr, g_object_unref);
    if (!native) return;
    // Each function gets a Binding of its own, because each frees its own through forget.
    JSCValue* post_fn = jsc_value_new_function(context, "post", G_CALLBACK(post), Binding::of(page), Binding::forget,
                                               G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* note_fn = jsc_value_new_function(context, "note", G_CALLBACK(note), Binding::of(page), Binding::forget,
                                               G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    JSCValue* post_bytes_fn = jsc_value_new_function(context, "postBytes", G_CALLBACK(post_bytes), Binding::of(page),
                                                     Binding::forget, G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE,
                                                     JSC_TYPE_VALUE);
    const auto fixed = static_cast<JSCValuePropertyFlags>(0);  // not writable, enumerable or configurable
    jsc_value_object_define_property_data(native, "post", fixed, post_fn);
    jsc_value_object_define_property_data(native, "postBytes", fixed, post_bytes_fn);
    g_object_unref(post_bytes_fn);
    jsc_value_object_define_property_data(native, "note", fixed, note_fn);
    g_object_unref(note_fn);
    g_object_unref(post_fn);
}

bool on_message(WebKitWebPage* page, WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), kEvent) != 0) return false;
    GVariant* params = webkit_user_message_get_parameters(message);
    // A malformed event, or one for a foreign page, is dropped but still reported as taken, so no
    // other handler sees it.
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING) && g_own_page(page)) deliver(page, params);
    return true;
}

}  // namespace page_messages
