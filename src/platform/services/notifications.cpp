/*
 * Shows desktop notifications and reports a click through one shared callback. The id travels
 * inside the user-data pointer of both signal handlers, so there is nothing to allocate or free
 * for it. `init` has to run before `show`, which otherwise returns an error.
 */
#include "platform/services/notifications.hpp"

#include "platform/gobj.hpp"

#include <libnotify/notify.h>

#include <map>

namespace platform::notifications {

namespace {
std::function<void(long)> g_on_click;
long g_next_id = 1;
// Shown notifications stay referenced until closed, so their actions keep working.
std::map<long, NotifyNotification*> g_live;

void on_action(NotifyNotification*, char*, gpointer data) {
    long id = static_cast<long>(reinterpret_cast<intptr_t>(data));
    if (g_on_click) g_on_click(id);
}

// Gives back the reference that `show` left in `g_live`. The entry is erased first, so the map
// never holds a released pointer.
void on_closed(NotifyNotification* n, gpointer data) {
    long id = static_cast<long>(reinterpret_cast<intptr_t>(data));
    auto it = g_live.find(id);
    if (it != g_live.end() && it->second == n) {
        g_live.erase(it);
        g_object_unref(n);
    }
}
}  // namespace

void init(const std::string& app_name, std::function<void(long)> on_click) {
    g_on_click = std::move(on_click);
    if (!notify_is_initted()) notify_init(app_name.c_str());
}

std::expected<long, std::string> show(const std::string& title, const std::string& body) {
    if (!notify_is_initted()) return std::unexpected("notifications are not available");
    // The id is used up even when showing fails, so ids are not reused.
    long id = g_next_id++;
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    gpointer tag = reinterpret_cast<gpointer>(static_cast<intptr_t>(id));
    notify_notification_add_action(n, "default", "Open", on_action, tag, nullptr);
    g_signal_connect(n, "closed", G_CALLBACK(on_closed), tag);
    GError* e = nullptr;
    if (!notify_notification_show(n, &e)) {
        std::string why = "cannot show the notification: " + error_text(e);
        if (e) g_error_free(e);
        // A failed notification never reached `g_live`, so its reference is released here.
        g_object_unref(n);
        return std::unexpected(why);
    }
    g_live[id] = n;
    return id;
}

}  // namespace platform::notifications
