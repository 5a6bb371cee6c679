#pragma once
// The program's scripts for a new document of its own page, run when the window says
// so (once the first frame is on screen): the user message "orvanta.start"
// (parameters (sss): the host object's script, the bridge's and the starter's). The
// host object runs first in the page's world; that first script of the document is
// where the extension learns of it and gives the private world its native calls
// (window-object-cleared), which the bridge, run next in the private world, looks for.
// The starter runs last, in the page's world. Taken only on the program's own page,
// in the main frame.

#include <webkit2/webkit-web-extension.h>

namespace page_scripts {

// At start, before any page: `own_page` tells the program's own pages, `world`
// gives the bridge's.
void init(bool (*own_page)(WebKitWebPage*), WebKitScriptWorld* (*world)());
// True when `message` was the start of the page's scripts (taken here).
bool on_message(WebKitWebPage* page, WebKitUserMessage* message);

}  // namespace page_scripts
