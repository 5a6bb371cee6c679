/*
 * These tests cover the path of a model's answer from raw stream to typed records. The stream
 * decoder turns bytes into events, the text cleaners remove fences, labels and quotes, the repair
 * step closes JSON that was cut off, and the readers turn JSON into records or an error text. Most
 * tests are tables of input and expected output, each row standing alone. Error texts are compared
 * as well, some of them in full, so rewording one breaks a test.
 */
#include "ai/json_repair.hpp"
#include "ai/models.hpp"
#include "ai/service.hpp"
#include "ai/sse.hpp"

#include <gtest/gtest.h>

#include <fstream>

using ai::models::Json;
using ai::models::ParsedAction;

namespace {

// An id may arrive as a number or as a string of digits with an optional sign; null and the empty
// string both mean no id. A string is not trimmed, and fractions or exponents are refused in
// either form, even when the value is whole, as in 12.0. Both ends of the 64-bit range matter: the
// lowest value is read, and one step beyond either end is an error rather than a wrapped number.
TEST(LenientId, Cases) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
        // A null pointer means the read must succeed. This keeps a successful read without an id
        // apart from a failed one, since both have nullopt as their value.
        const char* error;
    } cases[] = {
        {R"("12")", 12, nullptr},
        {R"("+7")", 7, nullptr},
        {R"("-7")", -7, nullptr},
        {R"("007")", 7, nullptr},
        {R"("")", std::nullopt, nullptr},
        {"null", std::nullopt, nullptr},
        {"12", 12, nullptr},
        {"-3", -3, nullptr},
        {R"("-9223372036854775808")", INT64_MIN, nullptr},
        {R"("12.0")", std::nullopt, "invalid digit found in string"},
        {R"(" 12")", std::nullopt, "invalid digit found in string"},
        {R"("-")", std::nullopt, "invalid digit found in string"},
        {"12.0", std::nullopt, "invalid number"},
        {"1e3", std::nullopt, "invalid number"},
        {"true", std::nullopt, "expected number or string"},
        {"[1]", std::nullopt, "expected number or string"},
        {R"("9223372036854775808")", std::nullopt, "number too large to fit in target type"},
        {R"("-9223372036854775809")", std::nullopt, "number too small to fit in target type"},
        {"9223372036854775808", std::nullopt, "invalid number"},
    };
    for (const auto& c : cases) {
        auto r = ai::models::deserialize_optional_i64_lenient(Json::parse(c.json));
        if (c.error) {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            // An assertion, not an expectation, because the next line dereferences the result.
            ASSERT_TRUE(r) << c.json << ": " << r.error();
            EXPECT_EQ(*r, c.value) << c.json;
        }
    }
}

TEST(ParsedActions, TitleOnlyReadsAndWritesEightKeys) {
    // The unknown key "priority" is ignored, and an empty title is accepted because the key only
    // has to be present.
    auto items = ai::models::parse_actions(R"([{"title":"A","priority":"high"},{"title":"","projectId":"3","status":"doing"}])");
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    // The comparison is made on the dumped text, so it fixes the order of the keys as well as the
    // nulls written for absent values.
    EXPECT_EQ((*items)[0].to_json().dump(),
              R"({"title":"A","projectId":null,"status":null,"energy":null,"dueDate":null,"plannedDate":null,)"
              R"("waitingForPersonId":null,"notes":null})");
    EXPECT_EQ((*items)[1].project_id, 3);
    // The status is kept as given; reading does not compare it with a list of allowed words.
    EXPECT_EQ((*items)[1].status, "doing");
}

TEST(ParsedActions, OneBadElementFailsTheWholeArray) {
    // One fault per text: no title, a number as status, a repeated key, an object instead of an
    // array, empty text, an unclosed array and a leading code fence. The last two show that
    // parsing neither repairs nor strips, so both must happen beforehand.
    for (const char* text : {R"([{"title":"A"},{"notes":"x"}])", R"([{"title":"A","status":3}])",
                             R"([{"title":"A","title":"B"}])", R"({"title":"A"})", "", "[", "```json\n[]"}) {
        EXPECT_FALSE(ai::models::parse_actions(text)) << text;
    }
    auto missing = ai::models::parse_actions(R"([{"notes":"x"}])");
    EXPECT_NE(missing.error().find("missing field `title`"), std::string::npos);
    // A Json object holds one value per key, so a repeated key can only be noticed while the text
    // itself is being read.
    auto dup = ai::models::parse_actions(R"([{"title":"A","title":"B"}])");
    EXPECT_NE(dup.error().find("duplicate field `title`"), std::string::npos);
}

TEST(ContextRecords, StrictReaders) {
    using models::json::read;
    // A list is required even when there is nothing to put in it: leaving out history is an error,
    // while an empty array two checks later is accepted.
    auto progress = read<ai::models::ProgressOptimizeContext>(Json::parse(R"({"content":"c","actionTitle":"t"})"));
    ASSERT_FALSE(progress);
    EXPECT_NE(progress.error().find("missing field `history`"), std::string::npos);
    EXPECT_TRUE(read<ai::models::ProgressOptimizeContext>(Json::parse(R"({"content":"c","actionTitle":"t","history":[]})")));
    auto opt = read<ai::models::OptimizeContext>(Json::parse(R"({"title":"t","notes":""})"));
    ASSERT_TRUE(opt);
    // Empty notes stay an empty string and are not turned into an absent value.
    EXPECT_EQ(opt->notes, "");
    EXPECT_FALSE(read<ai::models::OptimizeContext>(Json::parse(R"({"title":null})")));
    // Ids are strict here, unlike the lenient reader above: 3.0 is refused because it is not
    // written as an integer.
    EXPECT_FALSE(read<ai::models::DumpProjectInfo>(Json::parse(R"({"id":3.0,"name":"n"})")));
    EXPECT_TRUE(read<ai::models::DumpProjectInfo>(Json::parse(R"({"id":3,"name":"n","description":null})")));
    auto config = read<ai::models::AiConfig>(Json::parse(R"({"apiUrl":"u","modelName":"m"})"));
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find("missing field `apiKey`"), std::string::npos);
    auto null_config = read<ai::models::AiConfig>(Json(nullptr));
    ASSERT_FALSE(null_config);
    EXPECT_NE(null_config.error().find("expected struct AiConfig"), std::string::npos);
    // A record can also be given as an array of its values in field order, so "u" lands in
    // api_url. The length must match, and a fourth value is an error.
    auto as_array = read<ai::models::AiConfig>(Json::parse(R"(["u","",""])"));
    ASSERT_TRUE(as_array);
    EXPECT_EQ(as_array->api_url, "u");
    auto too_long = read<ai::models::AiConfig>(Json::parse(R"(["u","","","x"])"));
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("struct AiConfig with 3 elements"), std::string::npos);
}

// The repair drops whatever cannot be finished and then closes open strings, objects and arrays. A
// half escape goes, and so does the first half of a surrogate pair without its second. A key
// without a value is removed with its comma. The number 1. becomes 1, a lone minus removes its
// member, and nu is completed to null. Text after a closed top-level value is left as it is.
TEST(JsonRepair, ClosesWhatIsOpenAndLeavesCompleteTextAlone) {
    using ai::json_repair::fix_json;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"[]", "[]"},
        {R"([{"title":"A"}] trailing)", R"([{"title":"A"}] trailing)"},
        {"[", "[]"},
        {"\n[", "\n[]"},
        {R"([{"title":"A"},)", R"([{"title":"A"}])"},
        {R"([{"title":"A"}, )", R"([{"title":"A"}])"},
        {R"([{"title":"A)", R"([{"title":"A"}])"},
        {R"([{"title":"a]{b)", R"([{"title":"a]{b"}])"},
        {R"([{"title":"a\)", R"([{"title":"a"}])"},
        {R"([{"title":"a\u4e)", R"([{"title":"a"}])"},
        {R"([{"title":"a\ud83d)", R"([{"title":"a"}])"},
        {R"([{"title":"a\ud83d\)", R"([{"title":"a"}])"},
        {R"([{"title":"a\ud83d\u)", R"([{"title":"a"}])"},
        {R"([{"title":"a\ud83d\ude)", R"([{"title":"a"}])"},
        {R"([{"title":"a\ud83d\ude00)", R"([{"title":"a\ud83d\ude00"}])"},
        {R"([{"title":"a\u00e9\u00)", R"([{"title":"a\u00e9"}])"},
        {R"([{"title":"a\"b)", R"([{"title":"a\"b"}])"},
        {R"([{"title":"A","no)", R"([{"title":"A"}])"},
        {R"([{"title":"A","notes")", R"([{"title":"A"}])"},
        {R"([{"title":"A","notes":)", R"([{"title":"A"}])"},
        {R"([{"title":"A","projectId":12)", R"([{"title":"A","projectId":12}])"},
        {R"([{"title":"A","projectId":-)", R"([{"title":"A"}])"},
        {R"([{"title":"A","projectId":1.)", R"([{"title":"A","projectId":1}])"},
        {R"([{"title":"A","notes":nu)", R"([{"title":"A","notes":null}])"},
        {R"([{"title":"A","x":[1,[2,)", R"([{"title":"A","x":[1,[2]]}])"},
        {R"([{)", R"([{}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(fix_json(c.in), c.out) << c.in;
    // Every cut of a real answer reads as JSON.
    std::string whole = R"([{"title":"写方案 \"v2\"","projectId":"3","notes":"a\nb [x] {y}"},{"title":"B","energy":"low"}])";
    // Starts at 1 because empty input stays empty, which is not valid JSON. The cuts are made by
    // byte, so some fall inside a Chinese character, and the repair must leave no broken UTF-8
    // behind.
    for (size_t i = 1; i <= whole.size(); ++i) {
        std::string fixed = fix_json(whole.substr(0, i));
        EXPECT_TRUE(Json::accept(fixed)) << whole.substr(0, i) << " -> " << fixed;
    }
}

TEST(JsonRepair, SaysWhichItemAndMemberTheCutFellInto) {
    using ai::json_repair::Cut;
    using ai::json_repair::fix_json;
    const std::optional<std::string> none;
    struct Case {
        const char* in;
        // The byte offset of the brace that opens the unfinished array element. In
        // [{"title":"A"},{ the second brace is at 15. It is empty when the cut falls between
        // elements or when the top level is not an array.
        std::optional<std::size_t> open_item;
        // The key whose string value was cut, spelled as in the input with its escapes. It is
        // empty if the value was already closed, if the key itself was cut, or if the cut lies in
        // a nested array.
        std::optional<std::string> cut_member;
    } cases[] = {
        {R"([{"title":"A"}])", std::nullopt, none},
        {R"([{"title":"A"},)", std::nullopt, none},
        {R"([{"title":"A"},{"title":"B)", 15, "title"},
        {R"([{"title":"A"},{"title":"B","notes":"cu)", 15, "notes"},
        {R"([{"title":"A"},{"title":"B")", 15, none},
        {R"([{"title":"A"},{"tit)", 15, none},
        {R"([{"ti\"tle":"x)", 1, R"(ti\"tle)"},
        {R"([{"title":"A","tags":["x)", 1, none},
        {R"({"title":"A)", std::nullopt, none},
    };
    for (const auto& c : cases) {
        Cut cut;
        const std::string fixed = fix_json(c.in, &cut);
        // Asking for the cut position must not change the repaired text.
        EXPECT_EQ(fixed, fix_json(c.in)) << c.in;
        EXPECT_EQ(cut.open_item, c.open_item) << c.in;
        EXPECT_EQ(cut.cut_member, c.cut_member) << c.in;
    }
}

// Outer white space is trimmed, including the wide space U+3000, then one leading label is
// removed, then one matching pair of double quotes. The label must stand at the start and goes
// only once, so a doubled one leaves its second copy. A pair that mixes curly and straight quotes
// stays, as does a lone quote mark, which cannot be both ends of a pair.
TEST(CleanAiOutput, Cases) {
    using ai::service::clean_ai_output;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"优化后的标题：修复登录问题", "修复登录问题"},
        {"  优化标题:  \u201C修复登录\u201D  ", "修复登录"},
        {"优化后：优化后：X", "优化后：X"},
        {"\"修复登录\"", "修复登录"},
        {"\u201C修复登录\"", "\u201C修复登录\""},
        {"\"\"", ""},
        {"\"", "\""},
        {" \u3000\n\t ", ""},
        {"修复 优化后的标题：X", "修复 优化后的标题：X"},
        {"\u3000优化后的任务标题: 实现导出\u3000", "实现导出"},
        {"'单引号'", "'单引号'"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_ai_output(c.in), c.out) << c.in;
}

TEST(CodeFence, Cases) {
    using ai::service::strip_code_fence;
    EXPECT_EQ(strip_code_fence("```json\n[]\n```"), "[]");
    EXPECT_EQ(strip_code_fence("  ```\n[1]\n```  "), "[1]");
    EXPECT_EQ(strip_code_fence("[2]"), "[2]");
    // Only the lower-case tag json is removed with the fence; any other spelling stays as part of
    // the content.
    EXPECT_EQ(strip_code_fence("```JSON\n[]\n```"), "JSON\n[]");
}

// Collects the events of a body fed in pieces of every size.
std::vector<ai::sse::Event> decode(const std::string& body, size_t piece) {
    ai::sse::Decoder d;
    std::vector<ai::sse::Event> out;
    auto sink = [&](ai::sse::Event e) { out.push_back(std::move(e)); };
    // The piece size must be above zero, or the loop would not advance. substr shortens the last
    // piece by itself.
    for (size_t i = 0; i < body.size(); i += piece) d.feed(std::string_view(body).substr(i, piece), sink);
    d.finish(sink);
    return out;
}

// The body mixes CRLF, LF and lone CR line ends. With pieces of one byte, a CR and its LF arrive
// in separate calls and must still count as one line end, and the emoji is split across four. The
// comment block makes no event, several data lines are joined by a newline, and the final "data:
// cut" has no blank line after it and is dropped.
TEST(SseDecoder, FramingSurvivesEverySplit) {
    const std::string body =
        ": keep-alive\r\n\r\ndata: {\"a\":\"汉字😊\"}\r\n\r\ndata:{\"b\":1}\n\nevent: error\ndata: x\ndata: y\n\n"
        "id: 3\nretry: 10\ndata: last\rdata: more\r\rdata: cut";
    for (size_t piece = 1; piece <= body.size(); ++piece) {
        auto events = decode(body, piece);
        ASSERT_EQ(events.size(), 4u) << piece;
        EXPECT_EQ(events[0].data, "{\"a\":\"汉字😊\"}");
        EXPECT_EQ(events[1].data, "{\"b\":1}");
        EXPECT_EQ(events[2].type, "error");
        EXPECT_EQ(events[2].data, "x\ny");
        // The type is empty again here, so "error" from the event before must not carry over.
        EXPECT_EQ(events[3].type, "");
        EXPECT_EQ(events[3].data, "last\nmore");
    }
}

TEST(SseDecoder, GeminiFixtureFramedWithCrlf) {
    std::string body;
    {
        std::ifstream in(std::string(ORVANTA_TEST_SHARED_DIR) +
                             "/fixtures/chat-responses/13_gemini-native_stream_CRLF_no-DONE_framing-only.sse",
                         std::ios::binary);
        // Binary mode keeps the CRLF pairs of the file intact on every platform.
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A stream that failed to open reads as empty without throwing, so a missing fixture is
    // reported here.
    ASSERT_FALSE(body.empty());
    for (size_t piece : {1u, 5u, 64u, 4096u}) {
        std::string text;
        for (const auto& e : decode(body, piece)) {
            // Every event of this stream must be JSON, so an end marker such as [DONE] would make
            // the parse throw.
            auto j = Json::parse(e.data);
            for (const auto& part : j["candidates"][0]["content"]["parts"]) text += part["text"].get<std::string>();
        }
        EXPECT_EQ(text, "The capital of France is Paris.\n");
    }
}

}  // namespace
