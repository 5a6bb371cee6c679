#pragma once
// The names the window and its web extension speak by: the program's private
// script world and the user messages between the two processes. Their parameters
// are described where each is sent. One list, so that the two sides cannot drift
// apart.

namespace platform::extension_messages {

// The script world of the bridge, where the native channel lives.
inline constexpr const char* kWorld = "orvanta";
// Extension -> window: a page's extension has loaded.
inline constexpr const char* kReady = "orvanta.ready";
// Window -> page: one end of the page's direct channel.
inline constexpr const char* kDirect = "orvanta.direct";
// Window -> page: one part of a long answer, as a sealed memory file.
inline constexpr const char* kReply = "orvanta.reply";
// Page -> window: a call of the page; the window's reply is kAnswer.
inline constexpr const char* kCall = "orvanta.call";
inline constexpr const char* kAnswer = "orvanta.answer";
// Page -> window: a call with bytes beside its text, in a sealed memory file of the
// message's descriptor list (parameters (ayh): the call's text, the file's index);
// the window's reply is kAnswer.
inline constexpr const char* kCallBytes = "orvanta.call-bytes";
// Page -> window: whether a field holds an edit not yet committed.
inline constexpr const char* kNote = "orvanta.note";
// Window -> page: an event for the page's listeners.
inline constexpr const char* kEvent = "orvanta.event";
// Window -> page: run the program's scripts in the new document.
inline constexpr const char* kStart = "orvanta.start";

}  // namespace platform::extension_messages
