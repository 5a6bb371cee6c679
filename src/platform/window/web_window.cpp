#include "platform/window/web_window.hpp"
#include "platform/window/web_extension/messages.hpp"

#include "logging.hpp"
#include "models/json.hpp"
#include "platform/gobj.hpp"
#include "platform/window/assets.hpp"
#include "platform/window/calls.hpp"
#include "platform/window/context_menu.hpp"
#include "platform/window/file_drop.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/page_start.hpp"
#include "platform/window/reload.hpp"
#include "platform/window/schemes.hpp"
#include "platform/window/shown_page.hpp"
#include "platform/window/window_fit.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";
constexpr const char* kReadyMessage = extension_messages::kReady;
// An event for the page, to its web extension (parameters ay: the JSON text).
constexpr const char* kEventMessage = extension_messages::kEvent;
constexpr const char* kWebExtensionFile = "liborvanta-web-extension.so";
// Events kept for a page whose scripts have not started yet, at most.
constexpr std::size_t kMostEarlyEvents = 256;

using models::json::dump;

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
}  // namespace

// The window owns its pieces, and the page they see is its own (ShownPage): a piece
// that holds the window weakly keeps the whole of it while it works.
struct WebWindow::Impl : ShownPage, std::enable_shared_from_this<WebWindow::Impl> {
    AppConfig config;
    bool automation = false;
    GtkWidget* window = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::function<void()> closed;
    PageSchemes schemes;
    PageCalls calls;
    PageReload reload;
    PageStart start;
    // Events sent before the page's scripts started, delivered once they have.
    std::vector<std::string> early_events;

    Impl(AppConfig c, AssetScope a)
        : config(std::move(c)),
          schemes(config, std::move(a)),
          calls(*this),
          reload(*this),
          start(*this, [this] { deliver_early_events(); }) {}

    // One event (its JSON text) to the page's bridge.
    void deliver(const std::string& text) {
        if (extension_ready->load()) {
            // The extension hands it to the bridge of the page's current document.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
            webkit_web_view_send_message_to_page(view, webkit_user_message_new(kEventMessage, bytes), nullptr, nullptr,
                                                 nullptr);
            return;
        }
        // The message travels as a JSON string literal: its content is never run as script.
        std::string script = "window.__orvantaDeliver(" + dump(Json(text)) + ")";
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kWorld, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void deliver_early_events() {
        auto events = std::move(early_events);
        early_events.clear();
        for (const auto& text : events)
            if (view) deliver(text);
    }

    std::string start_uri() const { return std::string(kOrigin) + "/"; }

    // --- signal handlers

    // A new page load: answers for calls of the page that is going are not sent.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            ++self->document;
            self->start.load_started();
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->reload.committed();
            self->start.load_committed(self->own_page_shown.load());
        }
        if (event == WEBKIT_LOAD_FINISHED) {
            self->start.load_finished(self->own_page_shown.load());
            // No script starts in another page: its early events have nowhere to go.
            if (!self->start.started() && !self->own_page_shown.load()) self->early_events.clear();
        }
    }

    // The address the view shows, as script messages are checked against it when they come.
    static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
        const char* uri = webkit_web_view_get_uri(view);
        static_cast<Impl*>(data)->own_page_shown.store(uri && is_own_page(uri));
    }

    // The web extension reports in once for every page it is loaded into, and brings
    // the page's calls and notes.
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->calls.on_user_message(message) || self->reload.on_note_message(message)) return TRUE;
        if (g_strcmp0(webkit_user_message_get_name(message), kReadyMessage) != 0) return FALSE;
        self->extension_ready->store(true);
        self->calls.open_direct();  // a new page: a new channel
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
        self->calls.close_direct();
        self->start.process_gone();
        logging::error(kTarget, reason == WEBKIT_WEB_PROCESS_CRASHED                ? "the web process crashed"
                                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process ran out of memory"
                                                                                     : "the web process was stopped");
        self->calls.refuse_waiting();
        if (self->view && self->window) self->reload.recover(self->start_uri());
    }

    // The view asks to be closed (a close request of the automation session): as
    // when the user closes the window.
    static void on_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->window) gtk_widget_destroy(self->window);
    }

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

WebWindow::WebWindow(const AppConfig& config, AssetScope assets, bool automation, std::string data_dir,
                     std::string cache_dir, GtkApplication* application)
    : impl_(std::make_shared<Impl>(config, std::move(assets))) {
    Impl* d = impl_.get();
    d->calls.bind(std::shared_ptr<PageCalls>(impl_, &d->calls), impl_);
    d->automation = automation;

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    d->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (automation) {
        webkit_web_context_set_automation_allowed(d->context, TRUE);
        g_signal_connect(d->context, "automation-started", G_CALLBACK(Impl::on_automation_started), d);
    }
    d->schemes.serve(d->context);
    // The web extension that hands long answers to the page as bytes; without it
    // they travel as reply text.
    if (auto dir = web_extension_dir()) {
        webkit_web_context_set_web_extensions_directory(d->context, dir->c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(d->context,
                                                                       g_variant_new_string(std::string(kOrigin).c_str()));
    } else {
        logging::info(kTarget, "no web extension found: long answers travel as reply text");
    }

    // The bridge and the host object are run by PageStart once the first frame is
    // on screen, not injected at document start.
    d->content = webkit_user_content_manager_new();
    d->calls.listen(d->content);
    d->reload.listen(d->content);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    d->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d->context, "user-content-manager",
                                           d->content, "settings", settings, "is-controlled-by-automation",
                                           automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    keep_to_own_pages(d->view, d->calls.handlers.open_external);
    take_file_drops(d->view, [d](const Json& files) {
        if (d->view) d->deliver(dump(Json{{"event", "window-files-dropped"}, {"payload", files}}));
    });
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
    gtk_window_set_resizable(GTK_WINDOW(d->window), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(d->window), w.decorations);
    apply_window_sizes(GTK_WINDOW(d->window), {w.width, w.height, w.min_width, w.min_height});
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
    d->calls.close_direct();
    d->view = nullptr;
    d->window = nullptr;
    d->calls.held.clear();
    d->start.stop();
    d->early_events.clear();
    d->calls.waiting.clear();
    if (d->content) {
        d->reload.set_reload_note(false);
        g_object_unref(d->content);
    }
    // The context stays: WebKit keeps using it while its processes wind down.
}

void WebWindow::set_handlers(Handlers handlers) { impl_->calls.set_handlers(std::move(handlers)); }

void WebWindow::emit(std::string_view event, const Json& payload, bool held) {
    Impl* d = impl_.get();
    if (!d->view) return;
    Json message = Json::object();
    message["event"] = std::string(event);
    message["payload"] = payload;
    if (held) message["held"] = true;
    std::string text = dump(message);
    if (!d->start.started()) {
        // The bridge of the coming document is not there yet.
        if (d->early_events.size() == kMostEarlyEvents) d->early_events.erase(d->early_events.begin());
        d->early_events.push_back(std::move(text));
        return;
    }
    d->deliver(text);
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
    return std::make_shared<LongAnswer>(impl_->calls.way, id, document);
}

}  // namespace platform
