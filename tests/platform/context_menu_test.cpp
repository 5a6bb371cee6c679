// The web view's context menu keeps the entries of text editing only, as WebKit
// builds them for a link, an image, the page, selected text and an editable field.

#include "platform/window/context_menu.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace {

using Actions = std::vector<WebKitContextMenuAction>;
// Builds WebKit menus from lists of actions, runs them through keep_editing_entries and compares
// what is left, read back as the same kind of list. The filter edits the menu in place and returns
// true when nothing remains. menu_of and actions_of mirror each other, with separators written as
// the action value that stands for no action, so a case needs just two lists. The menu belongs to
// the test, which releases it after reading it back.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu of these entries (kSeparator: a separator); a spelling guess gets a word,
// a custom entry an action of its own.
WebKitContextMenu* menu_of(const Actions& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto a : actions) {
        WebKitContextMenuItem* item = nullptr;
        if (a == kSeparator) {
            item = webkit_context_menu_item_new_separator();
        } else if (a == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
            item = webkit_context_menu_item_new_from_stock_action_with_label(a, "word");
        } else if (a == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
            GSimpleAction* action = g_simple_action_new("own", nullptr);
            item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Own entry", nullptr);
            // The menu item keeps its own reference to the action, so the local one is dropped
            // here.
            g_object_unref(action);
        } else {
            item = webkit_context_menu_item_new_from_stock_action(a);
        }
        // A new item has a floating reference that the menu takes over, so the item is not
        // released here.
        webkit_context_menu_append(menu, item);
    }
    return menu;
}

Actions actions_of(WebKitContextMenu* menu) {
    Actions out;
    // The list and its items stay the property of the menu, so nothing is freed, and the menu must
    // outlive the loop.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        // An item not made from a stock action reads back as the custom action, so an own entry or
        // submenu that survived the filter would show up as an extra element.
        out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                  : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

// An empty kept list also stands for an expected return value of true.
struct Case {
    const char* what;
    Actions offered;
    Actions kept;
};

TEST(ContextMenu, KeepsTheEntriesOfTextEditingOnly) {
    // The misspelt-word case shows the separator rules. Of its 17 entries, dropping the two
    // spelling commands leaves two separators side by side, which become one; dropping the last
    // three entries leaves a separator at the end, which goes as well. Nine entries remain, in
    // their old order.
    const std::vector<Case> cases{
        {"a link around an image",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
         {}},
        {"the page itself",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"a video",
         {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD},
         {}},
        {"selected text in a link",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"an editable field with a misspelt word",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
          WEBKIT_CONTEXT_MENU_ACTION_UNICODE, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"no spelling guesses, separators doubled and at the ends",
         {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator},
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
        {"an entry of the application's own", {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM}, {}},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = menu_of(c.offered);
        // This must run before the menu is read back, because it changes the menu itself. In
        // WebKit's context-menu signal a true result keeps the menu from being shown, which suits
        // an empty one.
        EXPECT_EQ(platform::keep_editing_entries(menu), c.kept.empty()) << c.what;
        EXPECT_EQ(actions_of(menu), c.kept) << c.what;
        g_object_unref(menu);
    }
}

TEST(ContextMenu, ASubmenuGoesWithWhatItHolds) {
    // Copy is kept when it stands at the top level, so its absence from the result shows that the
    // submenu goes whole and its entries are not moved up.
    WebKitContextMenu* sub = menu_of({WEBKIT_CONTEXT_MENU_ACTION_COPY});
    WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("More", sub));
    // False, because Paste is still there.
    EXPECT_FALSE(platform::keep_editing_entries(menu));
    EXPECT_EQ(actions_of(menu), Actions{WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    g_object_unref(menu);
}

}  // namespace
