#pragma once
// The main window: a GTK window holding the web view that shows the embedded
// front end from the program's own secure scheme, the asset scheme for stored
// images, the navigation rules, and the page's bridge to the native side.

#include "platform/app_config.hpp"
#include "platform/asset_scope.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace commands {
class CommandThread;
}

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

using Json = nlohmann::ordered_json;

// Answers one page call. ok: `json` is the result's JSON text; otherwise a JSON
// string with the error text. Any thread; the answer is delivered on the main
// loop, and does nothing once the page is gone. Only the first call counts.
using PageReply = std::function<void(bool ok, std::string json)>;

class WebWindow {
public:
    // The origin of the program's own pages.
    static constexpr std::string_view kOrigin = "orvanta://localhost";
    static constexpr std::string_view kAssetOrigin = "asset://localhost";

    struct Handlers {
        // A program command (never permission-checked). The arguments are handed over, not copied.
        std::function<void(const std::string& cmd, Json args, PageReply reply)> invoke;
        // A plug-in call (checked by the handler against the permissions).
        std::function<void(const std::string& plugin, const std::string& method, Json args, PageReply reply)> plugin;
        // A web address the user clicked that belongs to the system opener.
        std::function<void(const std::string& uri)> open_external;
        // The page's direct channel to the web extension: read on `call_thread` (the
        // synchronous commands' thread, which must outlive the window), and taken by
        // the page for the commands `thread_commands` names. Null: every call travels
        // as a script message.
        commands::CommandThread* call_thread = nullptr;
        std::vector<std::string> thread_commands;
    };

    // Creates the window and starts loading the start page. `automation`: the web
    // view may be driven by WebKitWebDriver.
    WebWindow(const AppConfig& config, AssetScope assets, bool automation, std::string data_dir,
              std::string cache_dir);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Calls that arrive before this are held and handed over here, in order.
    void set_handlers(Handlers handlers);

    // Main thread only.
    void emit(std::string_view event, const Json& payload);
    void show();
    void focus();
    bool alive() const;
    GtkWidget* widget() const;
    WebKitWebView* view() const;

    // Called when the user closes the window.
    void on_closed(std::function<void()> fn);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// True when `uri` is a page of the program's own origin.
bool is_own_page(std::string_view uri);
// True for an address that the system opener takes (http, https, mailto).
bool is_external_link(std::string_view uri);

}  // namespace platform
