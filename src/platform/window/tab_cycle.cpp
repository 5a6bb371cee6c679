/*
 * Routes a Tab or Shift+Tab that reaches the window while the view holds the focus to a callback,
 * in place of GTK's own focus move.
 */
#include "platform/window/tab_cycle.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

namespace {
struct TabCycle {
    WebKitWebView* view;
    std::function<void(bool)> wrap;
};

// Runs before the window's own focus move.
gboolean on_window_focus(GtkWidget* window, GtkDirectionType direction, gpointer data) {
    auto* cycle = static_cast<TabCycle*>(data);
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    // With the focus on another widget, FALSE lets GTK move it as usual.
    if (gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(cycle->view)) return FALSE;
    cycle->wrap(direction == GTK_DIR_TAB_FORWARD);
    // TRUE stops the signal before the window's default handler, which would move the focus.
    return TRUE;
}
}  // namespace

void keep_tab_cycle_in_page(GtkWidget* window, WebKitWebView* view, std::function<void(bool forward)> wrap) {
    auto* cycle = new TabCycle{view, std::move(wrap)};
    // The window's data owns the record; the handler only borrows it.
    g_object_set_data_full(G_OBJECT(window), "orvanta-tab-cycle", cycle,
                           [](gpointer p) { delete static_cast<TabCycle*>(p); });
    g_signal_connect(window, "focus", G_CALLBACK(on_window_focus), cycle);
}

}  // namespace platform
