#include "platform/window/reload.hpp"
#include "platform/window/web_extension/messages.hpp"

#include "logging.hpp"
#include "platform/gobj.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/shown_page.hpp"
#include "platform/window/web_window.hpp"

#include <webkit2/webkit2.h>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";
// The page's notes that need no answer: whether a field holds an edit not yet
// committed ("unsaved-edit" / "saved"), which a reload after the web process went
// away tells the page it lost.
constexpr const char* kNoteChannel = "orvantaNote";
// The same note as a user message of the page's web extension (parameters b: an edit
// not yet committed).
constexpr const char* kNoteMessage = extension_messages::kNote;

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
}  // namespace

void PageReload::listen(WebKitUserContentManager* manager) {
    content = manager;
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kNoteChannel).c_str(),
                     G_CALLBACK(on_note), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kNoteChannel, kWorld);
}

void PageReload::committed() {
    // The reloaded page has its note; later loads do not.
    set_reload_note(false);
    unsaved_edit = false;
    // The error page's button asked for the program again.
    const char* uri = webkit_web_view_get_uri(page.view);
    if (recovery.stopped() && uri && is_own_page(uri) && !is_error_page(uri)) recovery.resume();
}

// `on`: the next page load learns that it is a reload, and whether an edit was lost.
void PageReload::set_reload_note(bool on, bool lost_edit) {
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

// Loads the program's page again (the address it showed, else `start_uri`), or
// the error page once the process keeps dying.
void PageReload::recover(const std::string& start_uri) {
    const char* shown = webkit_web_view_get_uri(page.view);
    const std::string uri = shown && is_own_page(shown) && !is_error_page(shown) ? shown : start_uri;
    switch (recovery.process_gone()) {
        case WebRecovery::Step::Reload:
            logging::info(kTarget, "loading the page again");
            set_reload_note(true, unsaved_edit);
            webkit_web_view_load_uri(page.view, uri.c_str());
            break;
        case WebRecovery::Step::ErrorPage:
            logging::error(kTarget, "the web process keeps ending: showing the error page");
            set_reload_note(false);
            webkit_web_view_load_uri(page.view,
                                     (std::string(WebWindow::kOrigin) + std::string(kErrorPagePath)).c_str());
            break;
        case WebRecovery::Step::Leave:
            logging::error(kTarget, "the error page's web process keeps ending as well: loading nothing more");
            break;
    }
}

bool PageReload::on_note_message(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), kNoteMessage) != 0) return false;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (shows_own_page(page.view) && params && g_variant_is_of_type(params, G_VARIANT_TYPE_BOOLEAN))
        unsaved_edit = g_variant_get_boolean(params);
    return true;
}

gboolean PageReload::on_note(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<PageReload*>(data);
    if (shows_own_page(self->page.view) && jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        self->unsaved_edit = g_strcmp0(text.get(), "unsaved-edit") == 0;
    }
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

}  // namespace platform
