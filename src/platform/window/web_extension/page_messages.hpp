#pragma once
// The page's calls, notes and events as user messages between the web process and
// the window, so that the window's process never runs a script engine for them. The
// bridge script of the program's private world "orvanta", in the main frame of the
// program's own page, finds on `__orvantaNative` (see direct_calls.hpp):
//   post(text, done)  sends the call's text to the window in the user message
//                     "orvanta.call" (parameters ay: the text's UTF-8 bytes); its reply
//                     (parameters (bay): whether the call was taken, and the answer's
//                     text, or the reason it was refused unread) comes back as
//                     done(ok, text), only to the page load that made the call.
//   postBytes(text, bytes, done)
//                     the same for a call whose argument named by its `bytes` is a
//                     Uint8Array or ArrayBuffer (at most shell::kMaxCallBytes): the
//                     bytes go to the window in a memory file sealed against any
//                     change, in the user message "orvanta.call-bytes" (parameters
//                     (ayh): the text, the file's index in its descriptor list). A call
//                     whose bytes cannot go is answered done(false, why) at once.
//   note(on)          the user message "orvanta.note" (parameters b): whether a field
//                     holds an edit not yet committed. No reply.
// The window's events come as the user message "orvanta.event" (parameters ay: one
// JSON text {event, payload, held?}) and go to the bridge's `__orvantaDeliver` of the
// main frame's current document, on the program's own page only.

#include <webkit2/webkit-web-extension.h>

namespace page_messages {

// At start, before any page: `own_page` tells the program's own pages.
void init(bool (*own_page)(WebKitWebPage*));
// A new document in the page's main frame; `native`: the bridge's object of it, on
// the program's own page (else null).
void document_cleared(WebKitWebPage* page, JSCValue* native);
// True when `message` was an event for the page (taken here).
bool on_message(WebKitWebPage* page, WebKitUserMessage* message);

}  // namespace page_messages
