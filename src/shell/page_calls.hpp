#pragma once
// One call of the page, taken the same way on all of its paths (user messages or
// script messages, and the direct channel): refused unread when the page shown is
// not the program's own, else read by parse_page_message. A refused call is
// answered whenever it has an id: the messages reject one without a readable id,
// and the bridge answers it by the id it read itself; the direct channel answers it
// by the id the call carried beside its text. Either way the page gets
// refusal(id, why).

#include "shell/direct_channel.hpp"
#include "shell/page_message.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

constexpr std::string_view kNotAllowed = "not allowed";

// The call read, or (kind Malformed) refused with the text of its answer.
// `carried_id`: the id that came beside the text; it answers a call whose text has none.
// `bytes`: reads what came beside the text (see attach_bytes), asked only once the
// text was read and found well formed; only the messages carry bytes.
PageMessage take_page_call(bool own_page, std::string_view text, std::optional<std::int64_t> carried_id = std::nullopt,
                           const std::function<CallBytes()>& bytes = nullptr);

// The answer of a refused call, as the page receives it: {"id":N,"ok":false,"error":"..."}.
std::string refusal(std::int64_t id, std::string_view why);

// On the command thread: a call that came on `channel`. Refused calls are answered on
// the channel; the others go to `route`.
void take_direct_call(DirectChannel& channel, std::uint32_t tag, std::int64_t id, std::string_view text,
                      bool own_page, const std::function<void(PageMessage)>& route);

}  // namespace shell
