#include "commands/command_thread.hpp"

#include "logging.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace commands {

namespace {
constexpr std::string_view kTarget = "orvanta::commands";

// How long the thread keeps looking at its descriptors after it did something,
// before it sleeps in the kernel: the page sends its next call within tens of
// microseconds of reading an answer, and a thread that slept must first be woken
// (tens of microseconds more, on both sides of the call). At most this much CPU
// time per wake-up; an idle thread sleeps and uses none.
constexpr auto kListenAfterWork = std::chrono::microseconds(kListenAfterWorkMicros);

// Waits for the descriptors: looking without sleeping while `listen_until` has not
// passed, then sleeping until one is ready (`slept` says it did).
int wait_for(std::vector<pollfd>& fds, std::chrono::steady_clock::time_point listen_until, bool& slept) {
    slept = false;
    while (std::chrono::steady_clock::now() < listen_until) {
        const int n = poll(fds.data(), fds.size(), 0);
        if (n != 0) return n;
    }
    slept = true;
    return poll(fds.data(), fds.size(), -1);
}

template <class F>
void guarded(const char* what, F&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logging::error(kTarget, std::string(what) + " failed: " + logging::quoted(e.what()));
    } catch (...) {
        logging::error(kTarget, std::string(what) + " failed");
    }
}
}  // namespace

CommandThread::CommandThread() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error(std::string("cannot make the command thread's eventfd: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
}

CommandThread::~CommandThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    close(wake_fd_);
}

void CommandThread::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread.
    while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CommandThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The thread itself reads the queue before it waits again.
    if (!on_this_thread()) wake();
}

void CommandThread::watch(std::shared_ptr<Watch> watch) {
    {
        std::lock_guard lock(mutex_);
        watches_.push_back(std::move(watch));
    }
    if (!on_this_thread()) wake();
}

void CommandThread::unwatch(const Watch* watch) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(watches_, [watch](const auto& w) { return w.get() == watch; });
    }
    if (!on_this_thread()) wake();
}

void CommandThread::rewatch() {
    if (!on_this_thread()) wake();
}

void CommandThread::run() {
    pthread_setname_np(pthread_self(), "orvanta-calls");
    std::vector<std::shared_ptr<Watch>> watching;
    std::vector<pollfd> fds;
    auto listen_until = std::chrono::steady_clock::time_point{};
    // Calls came on a watched descriptor since the thread last slept: only then does it
    // listen for the next one (tasks posted from other threads wake it anyway).
    bool calls_came = false;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (stopping_) {
                return;  // stopping, and nothing left
            } else {
                watching = watches_;  // kept alive until they were told
            }
        }
        if (task) {
            guarded("a command task", task);
            if (calls_came) listen_until = std::chrono::steady_clock::now() + kListenAfterWork;
            continue;
        }
        fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
        for (const auto& w : watching) fds.push_back(pollfd{w->fd(), w->events(), 0});
        bool slept = false;
        const int waited = wait_for(fds, listen_until, slept);
        if (slept) calls_came = false;
        if (waited < 0) {
            if (errno != EINTR) logging::error(kTarget, std::string("poll failed: ") + std::strerror(errno));
            watching.clear();
            continue;
        }
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = read(wake_fd_, &count, sizeof count);
        }
        {
            // A task posted before a call arrived runs before that call is read: the
            // descriptors stay ready and are asked again once the queue is empty.
            std::lock_guard lock(mutex_);
            if (!tasks_.empty() || stopping_) {
                watching.clear();
                continue;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) {
                calls_came = true;
                guarded("a watch", [&] { watching[i - 1]->ready(fds[i].revents); });
            }
        watching.clear();
        if (calls_came) listen_until = std::chrono::steady_clock::now() + kListenAfterWork;
    }
}

}  // namespace commands
