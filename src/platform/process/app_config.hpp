#pragma once
// The application configuration compiled into the program: identity, the main
// window, the content security policy, updater and analytics settings, and the
// plug-in commands the program's pages may call.

#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace platform {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool center = true, resizable = true, decorations = true, visible = true, focus = true;
    bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig window;
    // "default-src 'self'; script-src 'self'; ..." (without the index page's script hashes).
    std::string csp;
    std::string updater_endpoint;
    std::string updater_pubkey;
    // Granted plug-in commands, "plugin:command".
    std::set<std::string> permissions;

    bool allows(std::string_view plugin, std::string_view command) const;
    // The policy sent with `path`: index.html's adds the recorded script hashes.
    std::string csp_for(std::string_view path) const;
};

// Builds the configuration from the embedded texts (on the context-building thread).
std::expected<AppConfig, std::string> build_app_config();
// The same from given texts (tests).
std::expected<AppConfig, std::string> parse_app_config(std::string_view config, std::string_view capability,
                                                       std::string_view permission_sets);

}  // namespace platform
