#pragma once
// The page's calls, on the window's side: the bridge's messages (user messages of
// the web extension, else script messages) and the calls of the direct channel,
// routed to the handlers; the calls that wait for their answers, held until the
// handlers are set and refused when the page's process ends; and the wiring of the
// direct channel to the page's web extension.

#include "platform/window/long_answer.hpp"
#include "platform/window/web_window.hpp"
#include "shell/page_message.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef int gint;
typedef gint gboolean;
typedef void* gpointer;

namespace shell {
class DirectChannel;
}

namespace platform {

struct ShownPage;
struct PendingCall;

struct PageCalls {
    // `page`: the window's page, which outlives this.
    explicit PageCalls(ShownPage& page) : page(page) {}
    PageCalls(const PageCalls&) = delete;
    PageCalls& operator=(const PageCalls&) = delete;

    // Once the window is owned: `self` is this, sharing the window's ownership (an
    // answer that finds it keeps the whole window while it answers), and `shown` the
    // window's page, which the long answers hold weakly.
    void bind(std::weak_ptr<PageCalls> self, std::weak_ptr<ShownPage> shown);
    // Takes the bridge's script messages from `content`.
    void listen(WebKitUserContentManager* content);
    // Hands the held calls to `given`, in order, and opens the direct channel.
    void set_handlers(WebWindow::Handlers given);

    PageReply make_reply(std::shared_ptr<PendingCall> call, std::shared_ptr<LongAnswer> answer);
    void route(shell::PageMessage message, std::shared_ptr<PendingCall> call);
    void route(shell::PageMessage message, PageReply reply, std::shared_ptr<LongAnswer> answer);

    void open_direct();
    void close_direct();
    void on_direct_call(shell::DirectChannel& channel, std::uint32_t tag, std::int64_t id, std::string_view text);
    PageReply make_direct_reply(std::shared_ptr<shell::DirectChannel> channel, std::uint32_t tag,
                                std::shared_ptr<LongAnswer> answer);

    static void refuse(PendingCall& call, std::string_view why);
    void refuse_waiting();
    void remember(const std::shared_ptr<PendingCall>& call);

    // `bytes`: reads what came beside the text (the bytes, or why they were refused),
    // once the text was found well formed.
    void take(bool own, std::string_view text, std::shared_ptr<PendingCall> call,
              const std::function<shell::CallBytes()>& bytes = nullptr);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
    // A call that came as a user message of the page's web extension; false when
    // `message` is no call.
    bool on_user_message(WebKitUserMessage* message);
    void on_bytes_message(WebKitUserMessage* message);

    ShownPage& page;
    std::weak_ptr<PageCalls> self;
    WebWindow::Handlers handlers;
    bool handlers_set = false;
    struct Held {
        shell::PageMessage message;
        std::shared_ptr<PendingCall> call;
    };
    std::deque<Held> held;
    // The page's direct channel, once the extension reported in and serving started.
    // Main thread only.
    std::shared_ptr<shell::DirectChannel> direct;
    // The script-message calls that may still wait for their answers. Main thread only.
    std::vector<std::weak_ptr<PendingCall>> waiting;
    std::size_t prune_at = 256;
    // The long-answer way of this window, made once the window is owned.
    std::shared_ptr<LongAnswer::Window> way;
};

}  // namespace platform
