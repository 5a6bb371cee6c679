// The page's messages read without trusting them: every shape that is not a
// well-formed call becomes a malformed message with its answer's text, deep
// nesting is refused before anything walks it, and a lone surrogate is named
// with the command and the key that held it.

#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using shell::PageMessage;
using shell::parse_page_message;
using Kind = shell::PageMessage::Kind;

namespace {

// Depth 3 gives "[[[]]]" and depth 0 gives an empty text, which is not JSON. Only the arrays are
// counted here; an object wrapped around them adds a level of its own.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One text and what reading it must give. An absent `id` means that no integer id could be read
// from the text, so the refusal has no call to go back to.
struct Case {
    const char* what;
    std::string text;
    std::optional<std::int64_t> id;
    Kind kind;
    std::string error;  // part of the answer's text ("" for a call)
};

TEST(PageMessage, ReadsEveryShapeWithoutThrowing) {
    // A reader that used one stack frame per level would be likely to run out of stack at this
    // depth, so finishing at all is part of what is tested.
    const std::string deep = nested_arrays(200000);
    // The bound counts the call's own object: 63 arrays in `args` make 64 levels and pass, 64 make
    // 65 and are refused. A text that is deep but otherwise whole keeps its id; one whose brackets
    // never close has none. The large id is 2^64 - 1, more than a signed 64-bit number holds. A
    // surrogate further down is reported by the top key of `args`, so one in `input.title` names
    // `input`.
    const Case cases[] = {
        {"a command", R"({"id":1,"kind":"invoke","cmd":"list_actions","args":{"filter":null}})", 1, Kind::Invoke, ""},
        {"a plug-in call", R"({"id":2,"kind":"plugin","name":"app","method":"getVersion"})", 2, Kind::Plugin, ""},
        {"kind is a number", R"({"id":1,"kind":5})", 1, Kind::Malformed, "`kind` must be"},
        {"kind is an object", R"({"id":3,"kind":{"a":1},"cmd":"x"})", 3, Kind::Malformed, "`kind` must be"},
        {"kind is unknown", R"({"id":3,"kind":"eval","cmd":"x"})", 3, Kind::Malformed, "`kind` must be"},
        {"cmd is a number", R"({"id":4,"kind":"invoke","cmd":7})", 4, Kind::Malformed, "`cmd` must be a text"},
        {"method is missing", R"({"id":5,"kind":"plugin","name":"app"})", 5, Kind::Malformed, "`name` and `method`"},
        {"id is a text", R"({"id":"1","kind":"invoke","cmd":"x"})", std::nullopt, Kind::Malformed, "integer `id`"},
        {"id too large", R"({"id":18446744073709551615,"kind":"invoke","cmd":"x"})", std::nullopt, Kind::Malformed,
         "integer `id`"},
        {"not an object", "[1,2]", std::nullopt, Kind::Malformed, "integer `id`"},
        {"not JSON", "{\"id\":1,", std::nullopt, Kind::Malformed, "not JSON"},
        {"empty", "", std::nullopt, Kind::Malformed, "not JSON"},
        {"args nested 200,000 deep", R"({"id":9,"kind":"invoke","cmd":"get_action","args":{"id":)" + deep + "}}", 9,
         Kind::Malformed, "nests deeper than 64 levels"},
        {"plug-in args nested deep", R"({"id":10,"kind":"plugin","name":"analytics","method":"track","args":)" + deep +
                                         "}",
         10, Kind::Malformed, "nests deeper than 64 levels"},
        {"deep and broken: no answer", "{\"id\":11,\"args\":" + std::string(100000, '['), std::nullopt,
         Kind::Malformed, "nests deeper than 64 levels"},
        {"brackets inside texts do not count",
         R"({"id":12,"kind":"invoke","cmd":"x","args":{"t":")" + std::string(500, '[') + R"("}})", 12, Kind::Invoke, ""},
        {"just within the bound", R"({"id":13,"kind":"invoke","cmd":"x","args":)" + nested_arrays(63) + "}", 13,
         Kind::Invoke, ""},
        {"one level past the bound", R"({"id":14,"kind":"invoke","cmd":"x","args":)" + nested_arrays(64) + "}", 14,
         Kind::Malformed, "deeper than 64"},
        {"lone high surrogate in an argument",
         R"({"id":20,"kind":"invoke","cmd":"create_action","args":{"input":{"title":"a\ud800b"}}})", 20, Kind::Malformed,
         "invalid args `input` for command `create_action`: the text holds a lone UTF-16 surrogate"},
        {"lone low surrogate in a key",
         R"({"id":21,"kind":"invoke","cmd":"set_setting","args":{"key":"k","value":{"\udc00":1}}})", 21,
         Kind::Malformed, "invalid args `value` for command `set_setting`"},
        {"lone surrogate outside the arguments",
         R"({"id":22,"kind":"invoke","cmd":"list_actions","args":{},"x":"\ud83d"})", 22, Kind::Malformed,
         "invalid args for command `list_actions`: the text holds a lone UTF-16 surrogate"},
        {"lone surrogate in a plug-in call",
         R"({"id":23,"kind":"plugin","name":"notification","method":"send","args":{"title":"\udbff"}})", 23,
         Kind::Malformed, "invalid args `title` for plug-in call `notification.send`"},
        {"lone surrogate in the command name", R"({"id":24,"kind":"invoke","cmd":"x\ud800"})", 24, Kind::Malformed,
         "malformed call: the text holds a lone UTF-16 surrogate"},
        {"a proper pair is text", R"({"id":25,"kind":"invoke","cmd":"x","args":{"t":"\ud83d\ude00"}})", 25,
         Kind::Invoke, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageMessage m = parse_page_message(c.text);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.kind, c.kind);
        // The empty string is found in every string, so a call that should be accepted needs this
        // separate check that no error was set.
        if (c.error.empty()) EXPECT_TRUE(m.error.empty()) << m.error;
        else EXPECT_NE(m.error.find(c.error), std::string::npos) << m.error;
    }
}

// Bytes that came beside a call's text become the argument its `bytes` names; every
// call whose bytes and name do not go together is refused by its id.
TEST(PageMessage, BytesBesideTheTextBecomeTheArgumentTheyName) {
    // The zero and the values above 127 would be cut off or changed if the bytes passed through a
    // C string or through UTF-8 text on their way.
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0, 255};
    // The object is left open after a comma; each case adds its own `args` and `bytes` and closes
    // it.
    const std::string upload = R"({"id":30,"kind":"invoke","cmd":"upload_action_notes_image",)";
    struct BytesCase {
        const char* what;
        std::string text;
        bool with_bytes;
        std::string error;  // "" for a call
    } cases[] = {
        {"named bytes", upload + R"("args":{"actionId":1},"bytes":"imageData"})", true, ""},
        {"no bytes, no name", upload + R"("args":{"actionId":1,"imageData":[1,2]}})", false, ""},
        {"bytes no argument names", upload + R"("args":{"actionId":1}})", true, "carries bytes that no argument names"},
        {"a name without bytes", upload + R"("args":{"actionId":1},"bytes":"imageData"})", false,
         "names bytes it does not carry"},
        {"a name the arguments hold", upload + R"("args":{"imageData":[1]},"bytes":"imageData"})", true,
         "is both in the text and in the bytes"},
        {"arguments that are no object", upload + R"("args":[1],"bytes":"imageData"})", true, "arguments are no object"},
        {"a name that is no text", upload + R"("args":{},"bytes":7})", true, "`bytes` must name an argument"},
        {"an empty name", upload + R"("args":{},"bytes":""})", true, "`bytes` must name an argument"},
        {"bytes for a plug-in", R"({"id":30,"kind":"plugin","name":"app","method":"getVersion"})", true,
         "no argument names"},
    };
    // Parsing comes first and attaching second: `attach_bytes` works on the parsed message in
    // place and can still turn an accepted call into a malformed one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageMessage m = parse_page_message(c.text);
        // `std::nullopt` stands for a call that came with no bytes, which is not the same as one
        // that came with an empty vector.
        shell::attach_bytes(m, c.with_bytes ? std::optional(bytes) : std::nullopt);
        // The id has to outlive a refusal, or the page could not match the answer to its call.
        EXPECT_EQ(m.id, 30);
        if (!c.error.empty()) {
            EXPECT_EQ(m.kind, Kind::Malformed);
            EXPECT_NE(m.error.find(c.error), std::string::npos) << m.error;
            continue;
        }
        EXPECT_EQ(m.kind, Kind::Invoke) << m.error;
        if (c.with_bytes) {
            // Indexing adds a null when the key is missing, so a lost argument fails here. The
            // test must stop at that point, because `get_binary` throws on a value of another
            // type.
            ASSERT_TRUE(m.args["imageData"].is_binary());
            // The JSON library's binary type is a vector that also carries a subtype; the copy
            // into a plain vector leaves just the bytes to compare.
            EXPECT_EQ(std::vector<std::uint8_t>(m.args["imageData"].get_binary()), bytes);
            // What the text held in `args` stays beside the argument that was added from the
            // bytes.
            EXPECT_EQ(m.args["actionId"], 1);
        }
    }
}

// A plug-in call puts its `name` into `cmd`, the field that holds the command of an invoke call,
// so `kind` decides how `cmd` is to be read.
TEST(PageMessage, HandsOverTheCallsParts) {
    auto m = parse_page_message(R"({"id":7,"kind":"plugin","name":"dialog","method":"open","args":{"multiple":true}})");
    EXPECT_EQ(m.cmd, "dialog");
    EXPECT_EQ(m.method, "open");
    // The outer parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(m.args, (shell::Json{{"multiple", true}}));
    // A command's non-object arguments reach the dispatcher, which names them.
    auto n = parse_page_message(R"({"id":8,"kind":"invoke","cmd":"get_action","args":5})");
    EXPECT_EQ(n.args, shell::Json(5));
    auto o = parse_page_message(R"({"id":9,"kind":"invoke","cmd":"get_action"})");
    // Leaving `args` out gives an empty object and not null, so a command without arguments is
    // read like one that sent `{}`.
    EXPECT_EQ(o.args, shell::Json::object());
}

// Two counters are held to the same rule: `nesting_depth` takes a parsed value,
// `text_nesting_depth` raw text that need not have been parsed yet.
TEST(NestingDepth, CountsWithoutRecursion) {
    using models::json::nesting_depth;
    using models::json::text_nesting_depth;
    EXPECT_EQ(nesting_depth(shell::Json(1)), 0u);
    // The outer object is 1, the array 2, the object in it 3 and the empty array 4: an empty
    // container counts as a level too.
    EXPECT_EQ(nesting_depth(shell::Json::parse(R"({"a":[1,{"b":[]}]})")), 4u);
    // The brackets inside the string are skipped, which leaves the object and two arrays.
    EXPECT_EQ(text_nesting_depth(R"({"a":"]]]{{{","b":[[]]})"), 3u);
    // The escaped quote does not end the string, so the brackets after it are still text and only
    // the object counts.
    EXPECT_EQ(text_nesting_depth(R"({"a":"\"[[[["})"), 1u);
    shell::Json deep = shell::Json::array();
    for (int i = 0; i < 200000; ++i) {
        shell::Json outer = shell::Json::array();
        // Moving keeps each round cheap; a copy would duplicate the whole nest built so far every
        // time.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    // With the default limit the count stops one past the bound, which is enough to refuse the
    // value without walking the rest.
    EXPECT_EQ(nesting_depth(deep), models::json::kMaxDepth + 1);
    // Given a larger limit the count is exact: the first empty array plus 200,000 wrappers.
    EXPECT_EQ(nesting_depth(deep, 1000000), 200001u);
}

}  // namespace
