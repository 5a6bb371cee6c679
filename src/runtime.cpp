#include "runtime.hpp"

#include "logging.hpp"

#include <algorithm>
#include <exception>

namespace runtime {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
    // Workers block on the network (chat streams, page titles), on dialogs and on
    // backup file work, so keep enough of them that a few long streams cannot
    // hold up the timers and the other asynchronous commands.
    if (threads == 0) threads = std::max(16u, 2 * std::thread::hardware_concurrency());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    logging::error("orvanta::runtime", "task failed: " + logging::quoted(e.what()));
                } catch (...) {
                    logging::error("orvanta::runtime", "task failed");
                }
            }
        });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
    ++queued_;
    asio::post(io_, [this, task = std::move(task)]() mutable {
        struct Count {
            Runtime* rt;
            ~Count() { rt->finished_one(); }
        } count{this};
        if (dropping_.load()) {
            --queued_;
            task = nullptr;
            return;
        }
        ++running_;
        --queued_;
        struct Running {
            Runtime* rt;
            ~Running() { --rt->running_; }
        } running{this};
        task();
    });
}

void Runtime::finished_one() {
    std::lock_guard<std::mutex> l(idle_mutex_);
    idle_.notify_all();
}

bool Runtime::drain(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> l(idle_mutex_);
    const auto idle = [this] { return queued_.load() == 0 && running_.load() == 0; };
    if (idle_.wait_until(l, deadline, idle)) return true;
    dropping_.store(true);
    // What has not started goes quickly now, on the workers that are free.
    idle_.wait_for(l, std::chrono::milliseconds(200), [this] { return queued_.load() == 0; });
    if (queued_.load() > 0)
        logging::error("orvanta::runtime", std::to_string(queued_.load()) + " tasks never started before the end");
    return false;
}

void Runtime::shutdown() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace runtime
