/*
 * Runs the three scripts that the window sends in one message, in a fixed order across two script
 * worlds. on_message checks the message and the page, then run evaluates each script in turn; a
 * script that throws is logged and does not stop the next. Until init has stored the page test and
 * the world getter, a start message is taken but ignored.
 */
#include "platform/window/web_extension/page_scripts.hpp"

#include "platform/window/web_extension/messages.hpp"

#include <cstring>
#include <initializer_list>

namespace page_scripts {

namespace {
constexpr const char* kStart = platform::extension_messages::kStart;
bool (*g_own_page)(WebKitWebPage*) = nullptr;
WebKitScriptWorld* (*g_world)() = nullptr;

void run(JSCContext* context, const char* source, const char* what) {
    if (!context || !source) return;
    JSCValue* result = jsc_context_evaluate(context, source, -1);
    if (JSCException* e = jsc_context_get_exception(context)) {
        g_warning("orvanta: the page's %s script failed: %s", what, jsc_exception_get_message(e));
        jsc_context_clear_exception(context);
    }
    if (result) g_object_unref(result);
}
}  // namespace

void init(bool (*own_page)(WebKitWebPage*), WebKitScriptWorld* (*world)()) {
    g_own_page = own_page;
    g_world = world;
}

bool on_message(WebKitWebPage* page, WebKitUserMessage* message) {
    if (std::strcmp(webkit_user_message_get_name(message), kStart) != 0) return false;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)")) || !g_own_page || !g_own_page(page) ||
        !g_world)
        return true;
    const char *host = nullptr, *bridge = nullptr, *start = nullptr;
    // `&s` lends pointers into the message's parameters: they are not freed here and must not
    // outlive the message.
    g_variant_get(params, "(&s&s&s)", &host, &bridge, &start);
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    if (!frame) return true;
    JSCContext* main = webkit_frame_get_js_context(frame);
    run(main, host, "host object");
    // The world is asked for here and not in init, so that a getter which makes it on first use
    // does so no earlier than needed.
    JSCContext* own = webkit_frame_get_js_context_for_script_world(frame, g_world());
    run(own, bridge, "bridge");
    run(main, start, "start");
    for (JSCContext* c : {main, own})
        if (c) g_object_unref(c);
    return true;
}

}  // namespace page_scripts
