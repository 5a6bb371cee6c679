#pragma once
// System notifications through libnotify. A click on a notification (its default
// action) is reported with the notification's id. Main thread only.

#include <expected>
#include <functional>
#include <string>

namespace platform::notifications {

// Starts libnotify under the program's name; `on_click` receives the id of a clicked notification.
void init(const std::string& app_name, std::function<void(long id)> on_click);

// Shows one notification; its id, or the reason it could not be shown.
std::expected<long, std::string> show(const std::string& title, const std::string& body);

}  // namespace platform::notifications
