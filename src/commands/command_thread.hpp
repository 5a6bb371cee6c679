#pragma once
// The thread the synchronous commands run on: one thread of its own, tasks taken in
// the order they were posted, so that two calls sent one after the other also run
// one after the other, and the window's thread never waits for the database.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace commands {

class CommandThread {
public:
    CommandThread();
    // Runs what is still queued, then joins.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Queues a task. A task that throws is logged and the thread goes on.
    void post(std::function<void()> task);
    // True on the command thread itself.
    bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace commands
