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

void Runtime::spawn(std::function<void()> task) { asio::post(io_, std::move(task)); }

void Runtime::shutdown() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

}  // namespace runtime
