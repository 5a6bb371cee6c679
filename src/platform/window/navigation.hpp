#pragma once
// The view's navigation rules: it shows the program's own pages only. A web address
// the user clicked goes to the system opener, every other navigation is refused, and
// no page opens a window of its own.

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// True when `uri` is a page of the program's own origin.
bool is_own_page(std::string_view uri);
// True when `view` (null: none) shows a page of the program's own origin now.
bool shows_own_page(WebKitWebView* view);
// True for an address that the system opener takes (http, https, mailto).
bool is_external_link(std::string_view uri);

// Holds `view` to the rules. `open_external` takes the clicked addresses of the system
// opener; it is read at every decision (empty: they are refused as well) and outlives
// the view.
void keep_to_own_pages(WebKitWebView* view, const std::function<void(const std::string& uri)>& open_external);

}  // namespace platform
