/*
 * Queues callables from other threads as one-shot GLib sources on the default main context, and
 * remembers which thread is the main one.
 */
#include "platform/process/main_loop.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace platform::main_loop {

namespace {
// Until mark_main_thread runs this matches no thread, so main_loop::call would post and wait even
// on the main thread.
std::atomic<std::thread::id> g_main_thread{};

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Removing the source makes GLib call free_callable, so the callable runs once and is then
    // deleted.
    return G_SOURCE_REMOVE;
}
void free_callable(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), free_callable);
}

}  // namespace platform::main_loop
