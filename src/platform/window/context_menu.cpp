/*
 * Filters a context menu in place. One walk over the items decides what goes, keeping stock
 * editing actions and the separators between them, and a second loop removes the rest.
 */
#include "platform/window/context_menu.hpp"

#include <webkit2/webkit2.h>

#include <vector>

namespace platform {

namespace {
bool is_editing(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            return true;
        default:
            return false;
    }
}
}  // namespace

bool keep_editing_entries(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> drop;
    bool after_entry = false;                   // an entry is kept before this point
    WebKitContextMenuItem* separator = nullptr;  // kept only when an entry follows
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // For separator, Cut, separator, separator, Paste, separator: the first has no entry
            // before it, the third follows one still pending, and the last is dropped after the
            // loop. Cut, separator, Paste remain.
            if (!after_entry || separator) drop.push_back(item);
            else separator = item;
            continue;
        }
        // An item with a submenu goes whatever its action, since the entries inside it are not
        // checked.
        if (webkit_context_menu_item_get_submenu(item) ||
            !is_editing(webkit_context_menu_item_get_stock_action(item))) {
            drop.push_back(item);
            continue;
        }
        after_entry = true;
        separator = nullptr;
    }
    if (separator) drop.push_back(separator);
    // Removal waits until the walk is over, because it changes the list being walked.
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace platform
