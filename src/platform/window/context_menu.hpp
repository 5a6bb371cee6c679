#pragma once
// The web view's own context menu keeps only the entries of text editing: cut, copy,
// paste, select all, and the spelling suggestions in editable fields. Everything
// else it offers (open or download a link, save or open an image, reload, back,
// input methods, ...) reaches past the program's navigation rules and content policy
// or means nothing here. The page's own menus, which prevent the view's, are not
// affected.

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace platform {

// Removes every other entry, with the separators left at either end or doubled.
// True when nothing is left: the menu is then not shown at all.
bool keep_editing_entries(WebKitContextMenu* menu);

}  // namespace platform
