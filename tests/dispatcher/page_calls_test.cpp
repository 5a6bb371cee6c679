// The page's two paths refuse the same calls with the same texts: one table of
// malformed calls through the script messages' reading (and the bridge's answer for
// a call whose id the program cannot read) and through a real direct channel on the
// command thread, which answers every call by the id it carried.

#include "commands/command_thread.hpp"
#include "shell/call_frames.hpp"
#include "shell/direct_channel.hpp"
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace frames = shell::frames;
using shell::PageMessage;

namespace {

constexpr const char* kRouted = "routed";

struct Case {
    const char* what;
    std::string text;
    std::int64_t bridge_id;  // the id the bridge read from the text (JSON.parse)
    bool own_page;
    std::string answer;  // what the page gets, or kRouted
};

// The script messages: read in the window; one without a readable id is rejected
// with the text, which the bridge answers by the id it read.
std::string by_script_message(const Case& c) {
    PageMessage m = shell::take_page_call(c.own_page, c.own_page ? c.text : "");
    if (m.kind != PageMessage::Kind::Malformed) return kRouted;
    return shell::refusal(m.id.value_or(c.bridge_id), m.error);
}

// The direct channel: the call with its id on a real socket pair, read on the command thread.
std::string by_direct_channel(const Case& c) {
    commands::CommandThread thread;
    std::optional<std::string> routed;
    auto pair = shell::DirectChannel::open(thread, [&](shell::DirectChannel& channel, std::uint32_t tag, std::int64_t id,
                                                       std::string_view text) {
        shell::take_direct_call(channel, tag, id, text, c.own_page, [&](PageMessage) {
            routed = kRouted;
            channel.answer(tag, kRouted);
        });
    });
    if (!pair) return "no channel: " + pair.error();
    frames::Outbox out(1u << 30);
    out.add(7, frames::call_message(c.bridge_id, c.text));
    while (out.flush(pair->peer) == frames::Outbox::Flush::Blocked) {
        pollfd p{pair->peer, POLLOUT, 0};
        poll(&p, 1, 20000);
    }
    frames::Joiner joiner(1u << 30);
    std::optional<std::string> answer;
    while (!answer) {
        pollfd p{pair->peer, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        const auto state = frames::read_waiting(pair->peer, joiner, 100, [&](std::uint32_t tag, std::string text) {
            EXPECT_EQ(tag, 7u);
            answer = std::move(text);
            return false;
        });
        if (state != frames::ReadState::Open) break;
    }
    pair->channel->close();
    close(pair->peer);
    return answer.value_or("no answer");
}

}  // namespace

TEST(PageCalls, BothPathsRefuseTheSameCallsWithTheSameTexts) {
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const Case cases[] = {
        {"a well-formed call", R"({"id":1,"kind":"invoke","cmd":"get_action","args":{"id":1}})", 1, true, kRouted},
        {"a plug-in call", R"({"id":2,"kind":"plugin","name":"app","method":"getVersion"})", 2, true, kRouted},
        {"a number JSON cannot hold", R"({"id":3,"kind":"invoke","cmd":"get_action","args":{"id":1e400}})", 3, true,
         R"({"id":3,"ok":false,"error":"malformed call: a number out of range"})"},
        {"an id the program does not read as an integer", R"({"id":1e3,"kind":"invoke","cmd":"get_action"})", 1000,
         true, R"({"id":1000,"ok":false,"error":"malformed call: the message has no integer `id`"})"},
        {"no id at all", R"({"kind":"invoke","cmd":"get_action"})", 4, true,
         R"({"id":4,"ok":false,"error":"malformed call: the message has no integer `id`"})"},
        {"not JSON", R"({"id":5,"kind":)", 5, true, R"({"id":5,"ok":false,"error":"malformed call: the message is not JSON"})"},
        {"kind unknown", R"({"id":6,"kind":"eval","cmd":"get_action"})", 6, true,
         R"({"id":6,"ok":false,"error":"malformed call: `kind` must be \"invoke\" or \"plugin\""})"},
        {"cmd not a text", R"({"id":7,"kind":"invoke","cmd":5})", 7, true,
         R"({"id":7,"ok":false,"error":"malformed call: `cmd` must be a text"})"},
        {"a plug-in call without its method", R"({"id":8,"kind":"plugin","name":"app"})", 8, true,
         R"({"id":8,"ok":false,"error":"malformed call: `name` and `method` must be texts"})"},
        {"nested too deep", R"({"id":9,"kind":"invoke","cmd":"get_action","args":)" + deep + "}", 9, true,
         R"({"id":9,"ok":false,"error":"malformed call: the message nests deeper than 64 levels"})"},
        {"a lone surrogate", R"({"id":10,"kind":"invoke","cmd":"create_action","args":{"input":{"title":"a\ud800"}}})",
         10, true,
         R"({"id":10,"ok":false,"error":"invalid args `input` for command `create_action`: the text holds a lone UTF-16 surrogate"})"},
        {"from a page that is not the program's", R"({"id":11,"kind":"invoke","cmd":"get_action","args":{"id":1}})", 11,
         false, R"({"id":11,"ok":false,"error":"not allowed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = by_script_message(c);
        EXPECT_EQ(script, c.answer);
        EXPECT_EQ(by_direct_channel(c), script);
    }
}

TEST(PageCalls, ACallWithoutItsIdEndsTheChannel) {
    commands::CommandThread thread;
    bool called = false;
    auto pair = shell::DirectChannel::open(thread, [&](shell::DirectChannel&, std::uint32_t, std::int64_t,
                                                       std::string_view) { called = true; });
    ASSERT_TRUE(pair);
    frames::Outbox out(1u << 20);
    out.add(1, "{\"id\"");  // shorter than an id
    ASSERT_EQ(out.flush(pair->peer), frames::Outbox::Flush::Done);
    frames::Joiner joiner(1u << 20);
    pollfd p{pair->peer, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0);
    EXPECT_EQ(frames::read_waiting(pair->peer, joiner, 10, [](std::uint32_t, std::string) { return true; }),
              frames::ReadState::Closed);
    EXPECT_TRUE(pair->channel->closed());
    EXPECT_FALSE(called);
    close(pair->peer);
}
