#pragma once
// The window's size on a small screen. The configured size and minimum are for a
// screen with room to spare; on a smaller one the window and its minimum are cut
// to the monitor's work area (the screen less the panels), less room for the frame
// the window manager draws around it, so that the whole window stays on screen.

#include <gtk/gtk.h>

namespace platform {

struct WindowSizes {
    int width = 0, height = 0, min_width = 0, min_height = 0;
};

// Room left around the page for the window manager's title bar and borders.
inline constexpr int kFrameWidth = 16;
inline constexpr int kFrameHeight = 48;

// The sizes to use on a work area of `area_width` × `area_height` (0: unknown),
// with room for a frame when the window gets one.
WindowSizes fit_work_area(WindowSizes wanted, int area_width, int area_height, bool framed = true);

// Sets the default size and the minimum of `window` from `wanted`, fitted to the
// work area of the monitor it will show on.
void apply_window_sizes(GtkWindow* window, WindowSizes wanted);

}  // namespace platform
