#pragma once
// The web process's end of the page's direct channel (see shell/direct_channel.hpp
// for the window's): the window hands over one end of a private socket pair in the
// user message "orvanta.direct" (parameters (h^as): the descriptor's index and the
// commands the page may send on it), and the extension offers it to the bridge script
// of the program's private world "orvanta" in the main frame of the program's own
// page, as the property `__orvantaNative` = {attach(receiver), send(text)}:
//   attach(receiver)  receiver(kind, value) is called with ('open', [command names])
//                     when the channel is (or becomes) usable, ('reply', text) for
//                     every answer to a call of this page load, and ('closed', null)
//                     when the channel has ended.
//   send(text, id)    0: sent; 1: no channel (use the script messages);
//                     2: refused (too long, too much waiting, or no safe integer id).
// Answers to calls of an earlier page load are dropped, and so are the bytes of their
// long answers (see answer_of_earlier_load).

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace direct_calls {

// At start, before any page: `own_page` tells the program's own pages, `world` gives
// the bridge's script world.
void init(bool (*own_page)(WebKitWebPage*), WebKitScriptWorld* (*world)());
void page_created(WebKitWebPage* page);
// A new document in the page's main frame (the default world's window-object-cleared).
// The bridge's object `__orvantaNative` made for it (a new reference), or null when the
// page is not the program's own.
JSCValue* document_cleared(WebKitWebPage* page, WebKitFrame* frame);
// True when a part of the long answer for call `id` belongs to a call an earlier page
// load sent on the channel: its bytes are for no one now. Asked for every part;
// `last`: the answer's last part.
bool answer_of_earlier_load(WebKitWebPage* page, std::int64_t id, bool last);
// True when `message` was the channel's hand-over (taken here).
bool on_message(WebKitWebPage* page, WebKitUserMessage* message);

}  // namespace direct_calls
