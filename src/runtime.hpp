#pragma once
// The asynchronous runtime: a pool of worker threads with timers (standalone Asio).
// Asynchronous commands and background tasks run here.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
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

    // Stops the workers and joins them (also done by the destructor).
    void shutdown();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace runtime
