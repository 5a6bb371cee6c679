/*
 * Decides whether a page's call may go on, and builds the answer when it may not. Text from a
 * foreign page is refused without parsing; other text is parsed and then joined with its bytes.
 * The direct channel's path adds the id carried beside the text and either answers the refusal
 * itself or passes the message to the route.
 */
#include "shell/page_calls.hpp"

#include "logging.hpp"

namespace shell {

namespace {
constexpr std::string_view kTarget = "orvanta::calls";
}

PageMessage take_page_call(bool own_page, std::string_view text, std::optional<std::int64_t> carried_id,
                           const std::function<CallBytes()>& bytes) {
    PageMessage m;
    if (!own_page) {
        logging::error(kTarget, "refused a message from a page outside the program");
        m.error = std::string(kNotAllowed);
    } else {
        m = parse_page_message(text);
        if (m.kind != PageMessage::Kind::Malformed) attach_bytes(m, bytes ? bytes() : std::nullopt);
        // Tested a second time because attach_bytes may itself have turned a well-formed call into
        // a refused one.
        if (m.kind == PageMessage::Kind::Malformed)
            logging::error(kTarget, "refused a page message: " + logging::quoted(m.error));
    }
    // The text's own id wins. A call that parsed well has one, so this fills in refused calls
    // only: text without an id, carried with 9, is answered as 9.
    if (!m.id) m.id = carried_id;
    return m;
}

std::string refusal(std::int64_t id, std::string_view why) {
    // The replace handler swaps invalid UTF-8 in the reason for U+FFFD, where the default one
    // would throw.
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" +
           Json(std::string(why)).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

void take_direct_call(DirectChannel& channel, std::uint32_t tag, std::int64_t id, std::string_view text,
                      bool own_page, const std::function<void(PageMessage)>& route) {
    PageMessage m = take_page_call(own_page, text, id);
    if (m.kind == PageMessage::Kind::Malformed) {
        // m.id holds a value here, since take_page_call was given the carried id to fall back on.
        channel.answer(tag, refusal(*m.id, m.error));
        return;
    }
    route(std::move(m));
}

}  // namespace shell
