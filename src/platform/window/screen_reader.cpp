#include "platform/window/screen_reader.hpp"

#include "logging.hpp"
#include "platform/gobj.hpp"

#include <atk/atk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

namespace {

// A message of the window: a notification whose name is the message. It is showing
// from the start; a screen reader presents it when told that it showed.
struct OrvantaMessage {
    AtkObject parent;
};
struct OrvantaMessageClass {
    AtkObjectClass parent_class;
};

G_DEFINE_TYPE(OrvantaMessage, orvanta_message, ATK_TYPE_OBJECT)

AtkStateSet* orvanta_message_ref_state_set(AtkObject* object) {
    AtkStateSet* set = ATK_OBJECT_CLASS(orvanta_message_parent_class)->ref_state_set(object);
    for (AtkStateType s : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE})
        atk_state_set_add_state(set, s);
    return set;
}

void orvanta_message_class_init(OrvantaMessageClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = orvanta_message_ref_state_set;
}

void orvanta_message_init(OrvantaMessage*) {}

constexpr std::string_view kTarget = "orvanta::platform::screen_reader";
// Messages kept alive after they were said: the screen reader reads a message's name
// and role back after the event, so the newest few stay.
constexpr std::size_t kKeptMessages = 4;
// The longest message said; a longer one is cut (a message is a sentence or two).
constexpr std::size_t kLongestMessage = 2000;

}  // namespace

namespace platform {

struct ScreenReader::Impl {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::function<void(bool)> changed;
    bool running = false;
    GObjectPtr<GCancellable> cancel{g_cancellable_new()};
    GObjectPtr<GDBusProxy> status;
    std::deque<GObjectPtr<AtkObject>> said;

    void read() {
        bool on = false;
        if (GVariant* v = g_dbus_proxy_get_cached_property(status.get(), "ScreenReaderEnabled")) {
            on = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
            g_variant_unref(v);
        }
        if (on == running) return;
        running = on;
        logging::info(kTarget, on ? "a screen reader runs" : "no screen reader runs");
        // The reading caret is the screen reader's: it moves with the arrow keys.
        if (view) webkit_settings_set_enable_caret_browsing(webkit_web_view_get_settings(view), on);
        if (changed) changed(on);
    }

    static void on_properties(GDBusProxy*, GVariant*, GStrv, gpointer data) { static_cast<Impl*>(data)->read(); }

    static void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw);
        GErrorPtr error(raw);
        if (!proxy) {
            // Cancelled: the window (and `data`) is gone.
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                logging::info(kTarget, "no accessibility bus: " + error_text(error.get()));
            return;
        }
        auto* d = static_cast<Impl*>(data);
        d->status.reset(proxy);
        g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(on_properties), d);
        d->read();
    }
};

ScreenReader::ScreenReader(GtkWidget* window, WebKitWebView* view, std::function<void(bool running)> changed)
    : impl_(std::make_unique<Impl>()) {
    impl_->window = window;
    impl_->view = view;
    impl_->changed = std::move(changed);
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr,
                             "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", impl_->cancel.get(), Impl::on_proxy,
                             impl_.get());
}

ScreenReader::~ScreenReader() {
    g_cancellable_cancel(impl_->cancel.get());
    if (impl_->status) g_signal_handlers_disconnect_by_data(impl_->status.get(), impl_.get());
}

bool ScreenReader::running() const { return impl_->running; }

void ScreenReader::announce(const std::string& message) {
    Impl* d = impl_.get();
    if (!d->running || message.empty() || !d->window) return;
    std::string text = message.substr(0, kLongestMessage);
    // A cut in the middle of a character would not be valid text.
    if (text.size() < message.size()) {
        const gchar* end = nullptr;
        if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), &end))
            text.resize(static_cast<std::size_t>(end - text.c_str()));
    }
    GObjectPtr<AtkObject> object(ATK_OBJECT(g_object_new(orvanta_message_get_type(), nullptr)));
    atk_object_set_role(object.get(), ATK_ROLE_NOTIFICATION);
    atk_object_set_name(object.get(), text.c_str());
    atk_object_set_parent(object.get(), gtk_widget_get_accessible(d->window));
    atk_object_notify_state_change(object.get(), ATK_STATE_SHOWING, TRUE);
    d->said.push_back(std::move(object));
    if (d->said.size() > kKeptMessages) d->said.pop_front();
}

}  // namespace platform
