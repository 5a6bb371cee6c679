#pragma once
// The one way onto the GTK main loop. Any thread may post; the callable runs on
// the main thread and is freed there (or when the loop drops it).

#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace platform::main_loop {

// Records the calling thread as the main thread. Called once at start.
void mark_main_thread();
bool is_main_thread();

// Runs `fn` on the main loop soon. Never runs it inline.
void post(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result. On the main thread it
// runs inline.
template <class F>
auto call(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
}

}  // namespace platform::main_loop
