/*
 * Serves one end of a Unix socket pair on a polling command thread. Incoming packets are joined
 * into calls there and passed to the callback. Outgoing answers enter the outbox under mutex_ and
 * are written either by the answering thread or, once some are waiting, by ready(). Every way down
 * goes through end(), which sets closed_, shuts the socket and stops the watch.
 */
#include "shell/direct_channel.hpp"

#include "logging.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

namespace {
constexpr std::string_view kTarget = "orvanta::calls";
// Packets read in one turn before the thread looks at its tasks again.
constexpr std::size_t kPacketsPerTurn = 64;
}  // namespace

std::expected<DirectChannel::Pair, std::string> DirectChannel::open(commands::CommandThread& thread, OnCall on_call) {
    int fds[2];
    // SOCK_SEQPACKET keeps packet boundaries, so one read never mixes two packets. The flags apply
    // to both ends, so the peer's descriptor is non-blocking and close-on-exec too.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return std::unexpected(std::string("cannot make the page's channel: ") + std::strerror(errno));
    auto channel = std::make_shared<DirectChannel>(thread, fds[0], std::move(on_call));
    // Done here rather than in the constructor, because the watcher is given the shared_ptr, which
    // exists only once make_shared has returned.
    thread.watch(channel);
    return Pair{std::move(channel), fds[1]};
}

DirectChannel::DirectChannel(commands::CommandThread& thread, int fd, OnCall on_call)
    : thread_(thread), fd_(fd), on_call_(std::move(on_call)) {}

DirectChannel::~DirectChannel() {
    // end() only shuts the socket down. Closing waits for destruction, so the descriptor number
    // cannot be reused for another file while a thread still polls or writes it.
    if (fd_ >= 0) ::close(fd_);
}

void DirectChannel::answer(std::uint32_t tag, std::string_view text) {
    std::unique_lock lock(mutex_);
    if (closed_.load()) return;
    // Must be read before add(), since it decides who writes. The first answer finds the outbox
    // empty and is flushed here; a second one, added while the first is still blocked, just joins
    // the queue.
    const bool was_empty = outbox_.empty();
    if (!outbox_.add(tag, text)) {
        // end() locks mutex_ itself and std::mutex is not recursive, so keeping the lock here
        // would deadlock.
        lock.unlock();
        end("the page does not read its answers");
        return;
    }
    if (!was_empty) return;  // the command thread writes it out behind the others
    switch (outbox_.flush(fd_)) {
        case frames::Outbox::Flush::Done: return;
        case frames::Outbox::Flush::Blocked:
            lock.unlock();
            thread_.rewatch();  // it now waits for the socket to drain
            return;
        case frames::Outbox::Flush::Failed:
            lock.unlock();
            end("the page's end is gone");
            return;
    }
}

short DirectChannel::events() {
    std::lock_guard lock(mutex_);
    // POLLOUT is asked for only while something waits. A socket with room is writable at once, so
    // asking for it with an empty outbox would keep waking the thread for nothing.
    return static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT));
}

void DirectChannel::ready(short revents) {
    if (closed_.load()) return;
    if (revents & POLLOUT) {
        std::unique_lock lock(mutex_);
        if (outbox_.flush(fd_) == frames::Outbox::Flush::Failed) {
            lock.unlock();
            end("the page's end is gone");
            return;
        }
    }
    // A hang-up also goes through the read, so that packets the peer sent before closing can still
    // be taken.
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        std::string why;
        const auto state = frames::read_waiting(fd_, joiner_, kPacketsPerTurn,
                                                [this](std::uint32_t tag, std::string text) {
                                                    // A call may end the channel (and so may any
                                                    // thread): what is still queued is never run.
                                                    if (closed_.load()) return false;
                                                    frames::Call call;
                                                    if (!frames::read_call(text, &call)) {
                                                        end("refused the page's channel: a call without its id");
                                                        return false;
                                                    }
                                                    on_call_(*this, tag, call.id, call.text);
                                                    return !closed_.load();
                                                },
                                                &why);
        if (closed_.load()) return;
        // The read's own verdict comes first because it has the more exact reason. Bare error
        // flags must end the channel as well, or poll would report them again on each turn.
        if (state == frames::ReadState::Broken) end("refused the page's channel: " + why);
        else if (state == frames::ReadState::Closed) end("");
        else if (revents & (POLLERR | POLLNVAL)) end("the page's channel failed");
    }
}

void DirectChannel::end(const std::string& why) {
    // The exchange lets one caller through, whichever thread it is on, so a single reason is
    // logged and the watch is removed once.
    if (closed_.exchange(true)) return;
    if (!why.empty()) logging::error(kTarget, why);
    {
        std::lock_guard lock(mutex_);
        shutdown(fd_, SHUT_RDWR);
    }
    thread_.unwatch(this);
}

void DirectChannel::close() { end(""); }

}  // namespace shell
