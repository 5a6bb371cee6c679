#pragma once
// The main window: a GTK window holding the web view that shows the embedded
// front end from the program's own secure scheme, the asset scheme for stored
// images, the navigation rules, and the page's bridge to the native side.

#include "platform/process/app_config.hpp"
#include "platform/window/asset_scope.hpp"
#include "models/json_writer.hpp"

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

// The way of one call's long answer to the page: its text goes to the page's host
// object as bytes, in parts (sealed memory files handed to the program's web
// extension), while the command is still writing the rest. Any thread; the parts
// leave from the main loop in the order given, and only to the page load that made
// the call.
class LongAnswer final : public models::json::PartSink, public std::enable_shared_from_this<LongAnswer> {
public:
    struct Window;  // the window's side (web_window.cpp)
    LongAnswer(std::shared_ptr<Window> window, std::int64_t id, std::uint64_t document);

    // True when parts may go now (the page's extension has reported in).
    bool open() override;
    // One part of a list's text (see models::json::PartSink); false when the page has
    // gone or changed or the part cannot be made: the writer stops.
    bool part(std::string_view text, bool last) override;

    // Once the command answered (`ok`, `json` as a PageReply gets them): the reply
    // message text for the page. {"id":N,"ok":true,"value":...} for a short answer;
    // {"id":N,"ok":true,"bytes":true} when its text went as parts, or goes now (a
    // long text that was not written in parts); {"id":N,"ok":false,"error":...} for
    // an error, also after parts went: the page then rejects the call and drops them.
    std::string finish(bool ok, std::string json);
    // True when the text went (or goes) as parts: the reply must then follow them
    // from the main loop.
    bool went_as_bytes() const { return bytes_; }
    // Main thread, after the parts were posted: `text` as `finish` gave it, or the
    // refusal when one of its parts could not be handed over.
    std::string settled(std::string text) const { return bytes_ && refused_->load() ? refused_text() : text; }

private:
    std::string refused_text() const;

    std::shared_ptr<Window> window_;
    std::int64_t id_;
    std::uint64_t document_;
    std::uint32_t parts_ = 0;  // handed to the main loop
    bool bytes_ = false;
    std::shared_ptr<std::atomic<bool>> refused_ = std::make_shared<std::atomic<bool>>(false);
};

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
        // as a script message.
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

// True when `uri` is a page of the program's own origin.
bool is_own_page(std::string_view uri);
// True for an address that the system opener takes (http, https, mailto).
bool is_external_link(std::string_view uri);

}  // namespace platform
