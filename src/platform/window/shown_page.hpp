#pragma once
// The page the window's view shows, as the window's pieces see it (the page's calls,
// the long answers, the reload after the web process went away): the view that
// reaches it, which page load it is, whether it is the program's own and whether its
// web extension has reported in. The window keeps it up to date.

#include "platform/window/web_extension/messages.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// The script world of the page's bridge: its messages come from there, and events
// are delivered there.
inline constexpr const char* kWorld = extension_messages::kWorld;

struct ShownPage {
    // Main thread only; null once the window is gone.
    WebKitWebView* view = nullptr;
    // The web extension of the page now shown has reported in: long answers can
    // travel as bytes. Set on the main thread, read by the threads that answer calls.
    std::shared_ptr<std::atomic<bool>> extension_ready = std::make_shared<std::atomic<bool>>(false);
    // Counts page loads: bytes go only to the load that made the call. Changed on the
    // main thread, read where direct calls arrive.
    std::atomic<std::uint64_t> document = 0;
    // The view shows the program's own page: direct calls are refused as script
    // messages are while it does not. Set on the main thread.
    std::atomic<bool> own_page_shown = false;
};

}  // namespace platform
