#pragma once
// The thread the synchronous commands run on: one thread of its own, tasks taken in
// the order they were posted, so that two calls sent one after the other also run
// one after the other, and the window's thread never waits for the database.
//
// Between tasks it also waits on descriptors (the page's direct channel): a watch is
// told on this thread when its descriptor is ready, so a call read there is queued
// behind the tasks already posted, without another thread on the way. While calls
// come on its descriptors, it keeps looking at them for kListenAfterWorkMicros after
// each call or task without sleeping, so that a call coming right after the one
// answered finds it awake; then it sleeps until one is ready (an idle program uses
// no CPU, and tasks posted from other threads alone never make it listen).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace commands {

inline constexpr int kListenAfterWorkMicros = 500;

class CommandThread {
public:
    // A descriptor the thread waits on while it has no task.
    class Watch {
    public:
        virtual ~Watch() = default;
        virtual int fd() const = 0;
        // The poll events to wait for (POLLIN, POLLOUT); asked before every wait.
        virtual short events() = 0;
        // On the thread, when poll reported `revents` (hang-ups and errors included).
        virtual void ready(short revents) = 0;
    };

    CommandThread();
    // Runs what is still queued, then joins. Watches are dropped.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Queues a task. A task that throws is logged and the thread goes on.
    void post(std::function<void()> task);
    // True on the command thread itself.
    bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Any thread. The thread keeps the watch until unwatch(); it never closes the
    // descriptor. A watch that throws is logged and kept.
    void watch(std::shared_ptr<Watch> watch);
    void unwatch(const Watch* watch);
    // Any thread: the thread asks its watches for their events again.
    void rewatch();

private:
    void run();
    void wake();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::shared_ptr<Watch>> watches_;
    bool stopping_ = false;
    int wake_fd_ = -1;  // an eventfd
    std::thread thread_;
};

}  // namespace commands
