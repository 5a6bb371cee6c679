#pragma once
// The Tab cycle stays inside the page.
//
// When Tab leaves the page's last element (Shift+Tab its first), WebKit hands the focus
// to the window, which clears its focus (a stop on the window itself, which a screen
// reader presents as a greyed object) and then gives it back to the view. Instead the
// window keeps the focus on the view and calls `wrap`: the page moves its focus on to
// its first element (forward) or its last one.

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// Main thread; lasts as long as `window`.
void keep_tab_cycle_in_page(GtkWidget* window, WebKitWebView* view, std::function<void(bool forward)> wrap);

}  // namespace platform
