#pragma once
// The asynchronous runtime: a pool of worker threads with timers (standalone Asio).
// Asynchronous commands and background tasks run here.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace runtime {

class Runtime {
public:
    // threads == 0 picks max(16, 2 x hardware threads).
    explicit Runtime(unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on a worker thread; its handle is not kept.
    void spawn(std::function<void()> task);

    asio::io_context& context() { return io_; }
    asio::io_context::executor_type executor() { return io_.get_executor(); }

    // The program's end: waits until every task spawned so far (and every one
    // they spawn) has run, or until `deadline`; then the tasks that have not
    // started are dropped without running (what they own is released, so a
    // call among them is answered with an error). True when every task ran.
    bool drain(std::chrono::steady_clock::time_point deadline);
    // Spawned tasks running now.
    int running() const { return running_.load(); }

    // Stops the workers and joins them (also done by the destructor).
    void shutdown();

private:
    void finished_one();

    std::atomic<int> queued_{0}, running_{0};
    std::atomic<bool> dropping_{false};
    std::mutex idle_mutex_;
    std::condition_variable idle_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace runtime
