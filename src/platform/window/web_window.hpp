#pragma once
// The main window: a GTK window holding the web view that shows the embedded
// front end from the program's own secure scheme, the asset scheme for stored
// images, the navigation rules, and the page's bridge to the native side. Its
// pieces live beside it: schemes.hpp, navigation.hpp, calls.hpp (the page's
// calls), long_answer.hpp and reload.hpp (when the web process goes away).

#include "platform/process/app_config.hpp"
#include "platform/window/asset_scope.hpp"
#include "platform/window/long_answer.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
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
typedef struct _GtkApplication GtkApplication;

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
        // A program command (never permission-checked). The arguments are handed over, not
        // copied. A long list's text may go to the page through `parts` while it is written.
        std::function<void(const std::string& cmd, Json args, PageReply reply, std::shared_ptr<LongAnswer> parts)>
            invoke;
        // A plug-in call (checked by the handler against the permissions).
        std::function<void(const std::string& plugin, const std::string& method, Json args, PageReply reply)> plugin;
        // A web address the user clicked that belongs to the system opener.
        std::function<void(const std::string& uri)> open_external;
        // The page's direct channel to the web extension: read on `call_thread` (the
        // synchronous commands' thread, which must outlive the window), and taken by
        // the page for the commands `thread_commands` names. Null: every call travels
        // as a message.
        commands::CommandThread* call_thread = nullptr;
        std::vector<std::string> thread_commands;
    };

    // Creates the window and starts loading the start page. `automation`: the web
    // view may be driven by WebKitWebDriver. `application`: the window belongs to it
    // (its application id) before it is shown.
    WebWindow(const AppConfig& config, AssetScope assets, bool automation, std::string data_dir,
              std::string cache_dir, GtkApplication* application = nullptr);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Calls that arrive before this are held and handed over here, in order.
    void set_handlers(Handlers handlers);

    // Main thread only. A held event that finds no listener in the page waits there
    // for the first one (the page may not have subscribed yet); others are dropped.
    void emit(std::string_view event, const Json& payload, bool held = false);
    void show();
    void focus();
    bool alive() const;
    GtkWidget* widget() const;
    WebKitWebView* view() const;

    // Called when the user closes the window.
    void on_closed(std::function<void()> fn);

    // Main thread: the page load now shown (counted up at every load).
    std::uint64_t document() const;
    // Any thread: the way of the long answer of call `id` of page load `document`.
    std::shared_ptr<LongAnswer> long_answer(std::int64_t id, std::uint64_t document) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
