#pragma once
// The plug-in calls of the page (notifications, dialogs, application, updater,
// process, window, operating system, analytics, screen reader), routed apart from the program's
// commands and checked against the permissions of the configuration first.

#include "platform/process/app_config.hpp"
#include "platform/services/updater.hpp"
#include "platform/window/web_window.hpp"

#include <functional>
#include <string>

namespace runtime {
class Runtime;
}

namespace platform {

class Analytics;
class GtkPlatform;
class ScreenReader;

class Plugins {
public:
    struct Deps {
        const AppConfig* config = nullptr;
        WebWindow* window = nullptr;
        ScreenReader* screen_reader = nullptr;
        GtkPlatform* platform = nullptr;
        Analytics* analytics = nullptr;
        runtime::Runtime* runtime = nullptr;
        updater::Options updater;
        std::function<void(int code)> exit;
        // Starts the restart (the clean end, then the program again): empty; or
        // why it cannot, and nothing happens.
        std::function<std::string()> relaunch;
    };

    explicit Plugins(Deps deps) : d_(std::move(deps)) {}

    // Main thread. Answers through `reply` (now or later). Arguments nested deeper
    // than models::json::kMaxDepth are refused.
    void call(const std::string& plugin, const std::string& method, Json args, PageReply reply);

    // The permission a call needs: "notification:is_permission_granted", "app:version", ...
    static std::string permission_for(const std::string& plugin, const std::string& method);

private:
    Deps d_;
};

}  // namespace platform
