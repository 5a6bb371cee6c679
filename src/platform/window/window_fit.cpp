/*
 * Shrinks a window's requested default and minimum sizes until they fit the monitor's work area,
 * then hands them to GTK. The fitting is plain arithmetic on numbers; the GTK half finds the area
 * and whether a frame takes room from it. The decorated flag is read here, so it must be set on
 * the window beforehand.
 */
#include "platform/window/window_fit.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string_view>

namespace platform {

WindowSizes fit_work_area(WindowSizes wanted, int area_width, int area_height, bool framed) {
    WindowSizes out = wanted;
    if (area_width > 0) {
        // At least 1, even where the frame is wider than the area.
        const int room = std::max(1, area_width - (framed ? kFrameWidth : 0));
        out.width = std::min(out.width, room);
        // The minimum is capped too, or it would force the window past the area: unframed in 1280,
        // width 1400 and minimum 1300 both become 1280.
        out.min_width = std::min(out.min_width, room);
    }
    if (area_height > 0) {
        const int room = std::max(1, area_height - (framed ? kFrameHeight : 0));
        out.height = std::min(out.height, room);
        out.min_height = std::min(out.min_height, room);
    }
    return out;
}

void apply_window_sizes(GtkWindow* window, WindowSizes wanted) {
    // Zero means unknown and leaves that dimension as wanted.
    int area_width = 0, area_height = 0;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        area_width = area.width;
        area_height = area.height;
    }
    // On X without a window manager (a bare display) nothing frames the window.
    bool framed = gtk_window_get_decorated(window);
    if (framed && display && GDK_IS_X11_DISPLAY(display)) {
        // GDK reports "unknown" when no window manager answers.
        const char* manager = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
        framed = manager && std::string_view(manager) != "unknown";
    }
    const WindowSizes fit = fit_work_area(wanted, area_width, area_height, framed);
    gtk_window_set_default_size(window, fit.width, fit.height);
    GdkGeometry hints{};
    hints.min_width = fit.min_width;
    hints.min_height = fit.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace platform
