#pragma once
// The window's end of the page's direct channel: a private socket pair (never a
// path on disk) whose other end the web process's extension holds. The page's calls
// arrive on it and are read on the command thread, between its tasks; answers are
// written to it from any thread, whole messages in the order they were given, never
// blocking: while the page does not read, they wait in a bounded queue that the
// command thread writes out as the socket drains. A malformed or oversize message
// (or one without a call's id), a queue over its limit or the peer's end closing
// ends the channel.

#include "commands/command_thread.hpp"
#include "shell/call_frames.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace shell {

class DirectChannel : public commands::CommandThread::Watch, public std::enable_shared_from_this<DirectChannel> {
public:
    static constexpr std::size_t kMaxCall = frames::kMaxCall;
    static constexpr std::size_t kMaxQueued = frames::kMaxQueued;

    // One call as it came (a JSON text, not yet read) with its tag and the id the page
    // gave it; on the command thread.
    using OnCall = std::function<void(DirectChannel& channel, std::uint32_t tag, std::int64_t id, std::string_view text)>;

    struct Pair {
        std::shared_ptr<DirectChannel> channel;
        int peer = -1;  // the other end: the caller hands it over and closes it
    };
    // Makes the pair and starts watching this end on `thread`, which must outlive the channel.
    static std::expected<Pair, std::string> open(commands::CommandThread& thread, OnCall on_call);

    DirectChannel(commands::CommandThread& thread, int fd, OnCall on_call);
    ~DirectChannel() override;
    DirectChannel(const DirectChannel&) = delete;
    DirectChannel& operator=(const DirectChannel&) = delete;

    // Any thread. Queues the answer to the call of `tag`; nothing once closed.
    void answer(std::uint32_t tag, std::string_view text);
    // Any thread. Stops reading and writing; the peer sees the end.
    void close();
    bool closed() const { return closed_.load(); }

    int fd() const override { return fd_; }
    short events() override;
    void ready(short revents) override;

private:
    void end(const std::string& why);

    commands::CommandThread& thread_;
    const int fd_;
    OnCall on_call_;
    frames::Joiner joiner_{kMaxCall + frames::kCallHead};  // command thread only
    std::mutex mutex_;         // guards outbox_ and writes to the socket
    frames::Outbox outbox_{kMaxQueued};
    std::atomic<bool> closed_{false};
};

}  // namespace shell
