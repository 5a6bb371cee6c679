// The one-pass writer against nlohmann's text of the same records: every byte equal.

#include "models/json_fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace mj = models::json;
using namespace models;

// Gives the expected text by the long way: the value is first turned into a whole nlohmann tree
// and that tree is dumped, while mj::write is given the value itself. The tests compare the two
// texts byte for byte, so spacing, key order and escapes all count.
template <class T>
std::string reference_text(const T& v) {
    return mj::dump(mj::to_json_value(v));
}

// Texts that stress escaping and UTF-8 handling.
std::vector<std::string> tricky_texts() {
    // The nul text passes its length, 3 + 1 + 6 = 10, because a string built from the bare literal
    // would end at the nul.
    std::vector<std::string> t = {
        "",
        "plain",
        "周报：完成了 3 项任务",
        "emoji 🎯🚀 and 👨‍👩‍👧 family",
        "quote \" and backslash \\ and slash /",
        "tab\tnew\nline\rreturn\bback\fform",
        std::string("nul\0inside", 10),
        "\x7f delete and \xc2\x80 first two-byte",
        "\xef\xbf\xbf and \xf4\x8f\xbf\xbf highest",
        // Invalid UTF-8: lone continuation, cut sequence, overlong, surrogate, beyond U+10FFFF.
        "bad \x80 byte",
        "cut \xe4\xbd",
        "cut at end \xf0\x9f\x98",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
        "beyond \xf4\x90\x80\x80",
        "f5 \xf5\x80\x80\x80",
        "mixed \xe4\xbd\xa0\xff\xe5\xa5\xbd",
    };
    std::string controls;
    // Starts at 0, so the nul byte is in this text too; push_back does not treat it as an end.
    for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    t.push_back(controls);
    std::string all_bytes;
    // In rising order no lead byte is followed by a continuation byte, so everything from 0x80 up
    // is broken UTF-8, next to the ASCII half that is well formed.
    for (int c = 1; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
    t.push_back(all_bytes);
    std::string long_notes;
    while (long_notes.size() < 200'000) long_notes += "长长的笔记 with \"quotes\", \\ and\nlines. ";
    t.push_back(long_notes);
    return t;
}

TEST(JsonWriter, StringsMatchNlohmann) {
    for (const auto& s : tricky_texts()) {
        std::string out;
        mj::write_string(out, s);
        // The message shows the dumped form, since the raw text may hold control bytes or broken
        // UTF-8.
        EXPECT_EQ(out, mj::dump(mj::Json(s))) << "text: " << mj::dump(mj::Json(s));
    }
}

TEST(JsonWriter, RandomBytesMatchNlohmann) {
    // The seed is fixed and the standard prescribes the output of mt19937, so every run tries the
    // same texts. Plain remainders are used below because the library distributions may differ
    // between implementations.
    std::mt19937 rng(20261216);
    // Bytes drawn mostly from the UTF-8 lead and continuation ranges, so that
    // well-formed and broken sequences both come up often.
    const std::string alphabet = "a\"\\\n\x01\x1f\x7f\x80\xbf\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\xa0\x9f\x90\x8f";
    for (int n = 0; n < 5000; ++n) {
        std::string s;
        // Lengths run from 0 to 11: the empty text comes up, and so do multi-byte sequences cut
        // off by the end of the text.
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
        std::string out;
        mj::write_string(out, s);
        // Stops at the first difference; with the fixed seed, the case number is enough to find
        // that text again.
        ASSERT_EQ(out, mj::dump(mj::Json(s))) << "case " << n;
    }
}

// Sets just the id, the title and the two timestamps; every other field keeps the default of
// action::Action.
action::Action bare_action() {
    action::Action a;
    a.id = 1;
    a.title = "t";
    a.created_at = "2026-01-01 00:00:00";
    a.updated_at = "2026-01-01 00:00:00";
    return a;
}

// Fills the fields that bare_action leaves alone. The text goes into five of them, so the longest
// tricky text makes a single record of more than a million bytes.
action::Action full_action(const std::string& text, std::int64_t big, std::int32_t small) {
    action::Action a;
    a.id = big;
    a.title = text;
    a.notes = text;
    a.project_id = big;
    // The other extreme for the smallest value, whose negation does not exist.
    a.parent_id = big == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -big;
    a.status = action::ActionStatus::Waiting;
    a.energy_level = action::EnergyLevel::Low;
    a.time_estimate = small;
    a.due_date = "2026-12-31";
    a.scheduled_date = text;
    a.completed_at = "2026-12-16 12:00:00";
    // Zero here and the empty updated_at below are set values, which differ from a field left
    // unset.
    a.waiting_for_person_id = 0;
    a.waiting_since = text;
    a.focus_slot = action::FocusSlot::Mit3;
    a.focus_date = "2026-12-16";
    a.sort_order = small;
    a.created_at = text;
    a.updated_at = "";
    return a;
}

TEST(JsonWriter, ActionsMatchNlohmann) {
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
    constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
    std::vector<action::Action> list;
    list.push_back(bare_action());
    for (const auto& s : tricky_texts()) {
        // The extremes are paired crosswise, largest 64-bit with smallest 32-bit and then the
        // reverse, so both ends of both widths are written. parent_id adds the opposite sign: the
        // largest id gives its negative, the smallest gives the largest.
        list.push_back(full_action(s, i64max, i32min));
        list.push_back(full_action(s, i64min, i32max));
        list.push_back(full_action(s, 0, 0));
    }
    // Each record is compared alone first so that a failure names its id; the list of 1 + 20 * 3 =
    // 61 records then checks the brackets and commas around them.
    for (const auto& a : list) EXPECT_EQ(mj::write(a), reference_text(a)) << "action " << a.id;
    EXPECT_EQ(mj::write(list), reference_text(list));
    EXPECT_EQ(mj::write(std::vector<action::Action>{}), "[]");
    EXPECT_EQ(mj::write(std::optional<action::Action>{}), "null");
    EXPECT_EQ(mj::write(std::optional<action::Action>{bare_action()}), reference_text(bare_action()));
}

// One list per stored record kind, each with a record whose optionals are all empty
// and one with every field set to awkward values.
TEST(JsonWriter, EveryRecordKindMatchesNlohmann) {
    const std::string s = "名字 \"q\" \\ \n 🎉 \x01";
    constexpr auto big = std::numeric_limits<std::int64_t>::max();

    std::vector<action::ActionNotesImage> images{{1, 2, "a.png", std::nullopt, "c"}, {big, -1, s, s, s}};
    std::vector<project::Project> projects(2);
    // Filled by position, as are the records below: the values must follow the order in which the
    // model declares its members, so reordering a model means reordering them here.
    projects[1] = {big, s, project::ProjectType::Someday, project::ProjectStatus::Completed, s, s,
                   std::numeric_limits<std::int32_t>::min(), true, s, s, s, -big, s, s};
    std::vector<collection::ProjectCollection> collections{{}, {big, s, s, s, -7, s, s}};
    std::vector<person::Person> persons{{}, {big, s, s, s, s, true, s, s}};
    std::vector<blocker::Blocker> blockers{{}, {big, 3, blocker::BlockerType::Resource, s, 4, s, s, s, s}};
    std::vector<reference::ActionReference> references{{}, {big, 3, reference::ReferenceType::Url, s, s, s}};
    // A record that holds a list of records. It is used again as a list element and as a member of
    // a subtask item, which takes the nesting one level deeper.
    progress::ActionProgress p{big, 2, s, {{1, big, s, std::nullopt, s}, {2, 3, "", s, ""}}, s, s};
    std::vector<progress::ActionProgress> progress_list{{}, p};
    std::vector<progress::SubtaskProgressItem> subtask_progress{{}, {p, -big, s}};
    std::vector<reminder::Reminder> reminders{{}, {big, 2, s, s, false, s, s, s}};
    std::vector<reminder_log::ReminderLog> logs{{}, {big, big, 2, s, s, -big, s}};
    reminder_log::PaginatedReminderLogs paged{logs, 9, 0, 50, true};
    std::vector<report::AiReport> reports{{}, {s, "weekly", s, s, s, s}};

    EXPECT_EQ(mj::write(images), reference_text(images));
    EXPECT_EQ(mj::write(projects), reference_text(projects));
    EXPECT_EQ(mj::write(collections), reference_text(collections));
    EXPECT_EQ(mj::write(persons), reference_text(persons));
    EXPECT_EQ(mj::write(blockers), reference_text(blockers));
    EXPECT_EQ(mj::write(references), reference_text(references));
    EXPECT_EQ(mj::write(progress_list), reference_text(progress_list));
    EXPECT_EQ(mj::write(subtask_progress), reference_text(subtask_progress));
    EXPECT_EQ(mj::write(reminders), reference_text(reminders));
    EXPECT_EQ(mj::write(logs), reference_text(logs));
    EXPECT_EQ(mj::write(paged), reference_text(paged));
    EXPECT_EQ(mj::write(reports), reference_text(reports));
}

// Values without a field table still come out as nlohmann writes them.
TEST(JsonWriter, OtherValuesMatchNlohmann) {
    // JSON has no infinity, and nlohmann writes null for it. 3.0 and -0.0 check that a whole
    // number keeps its fraction and zero its sign.
    const std::vector<double> doubles{0.0, -0.0, 1.5, 1e300, 3.0, 0.1, 1e-7,
                                      std::numeric_limits<double>::infinity()};
    EXPECT_EQ(mj::write(doubles), reference_text(doubles));
    EXPECT_EQ(mj::write(true), "true");
    EXPECT_EQ(mj::write(std::vector<std::string>{"a", "\x80"}), reference_text(std::vector<std::string>{"a", "\x80"}));
    EXPECT_EQ(mj::write(std::vector<std::uint8_t>{0, 255}), reference_text(std::vector<std::uint8_t>{0, 255}));
    collection::CollectionStats stats{3, {1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ(mj::write(stats), reference_text(stats));
    // Each inner pair starts with a string, so nlohmann reads the braces as an object. The keys
    // are given out of alphabetical order, which puts the order of the output to the test as well.
    mj::Json tree = {{"z", 1}, {"a", {1, nullptr, "x"}}};
    EXPECT_EQ(mj::write(tree), reference_text(tree));
}

// Cutting a list's text into pieces: the pieces' elements, parsed one piece at a
// time as the page does, are the whole list's, in order.
TEST(JsonWriter, ArraySplitsGiveTheSameElements) {
    std::vector<action::Action> actions{bare_action()};
    for (const auto& s : tricky_texts()) actions.push_back(full_action(s, 7, -7));
    // The hand-written texts put brackets, commas and quotes inside strings. A quote after three
    // backslashes is still part of its string, while one after two backslashes ends it, so looking
    // at just the preceding character is not enough.
    const std::vector<std::string> texts = {
        mj::write(actions),
        "[]",
        "[1]",
        "[[],{},\"\",null]",
        R"(["x\\\",y",["\\\\"],"\\",",",{"k\\":"]"}])",
        R"([{"a":"x,y]}","b":[1,[2,3]]},"\\",",\"[",{"c":{"d":"}"}},-1.5e3,true])",
    };
    for (const auto& text : texts) {
        const mj::Json whole = mj::Json::parse(text);
        for (std::size_t every : {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{4096}, text.size()}) {
            const auto cuts = mj::array_splits(text, every);
            // Has to hold before front() and back() are called, which need a non-empty vector.
            // Even "[]" has two cuts, its brackets at 0 and 1.
            ASSERT_GE(cuts.size(), 2u) << text;
            EXPECT_EQ(cuts.front(), 0u);
            EXPECT_EQ(cuts.back(), text.size() - 1);
            mj::Json joined = mj::Json::array();
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                // Strictly rising cuts also keep the unsigned length below from wrapping around.
                ASSERT_LT(cuts[i], cuts[i + 1]);
                // A cut is the position of a bracket or a comma between elements, and the piece is
                // what lies between two cuts. For "[1]" the cuts are 0 and 2, so the piece is one
                // character from position 1.
                const std::string piece = text.substr(cuts[i] + 1, cuts[i + 1] - cuts[i] - 1);
                for (auto& e : mj::Json::parse("[" + piece + "]")) joined.push_back(e);
            }
            EXPECT_EQ(joined, whole) << "every " << every << ": " << text.substr(0, 80);
            if (every == 0) {
                // With 0 every comma between elements is a cut: four elements give three commas
                // and two brackets, 4 + 1 = 5. An empty list still has both brackets, hence the
                // extra 1.
                EXPECT_EQ(cuts.size(), whole.size() + 1 + (whole.empty() ? 1 : 0));
            }
        }
    }
    // At least four cuts, so three pieces or more: without this the loop above could pass on a
    // long list that was not divided at all.
    EXPECT_GT(mj::array_splits(mj::write(actions), 4096).size(), 3u);
    // Not one array: no cuts, the page parses the text whole.
    for (std::string_view other : {"", "{}", "\"[1,2]\"", "1", " [1]", "[1] ", "[1,\"2]", "[1,{]", "[1]]"})
        EXPECT_TRUE(mj::array_splits(other, 0).empty()) << other;
}

}  // namespace

namespace {

// Takes the parts of a long list as they come; refuses part `refuse_at` when set.
struct RecordingSink : mj::PartSink {
    bool opens = true;
    // The default is a count that the parts cannot reach, so nothing is refused.
    std::size_t refuse_at = SIZE_MAX;
    std::vector<std::string> parts;
    std::vector<bool> lasts;
    bool open() override { return opens; }
    bool part(std::string_view text, bool last) override {
        // Compares the number of parts accepted so far, so 1 takes the first part and refuses the
        // second. A refused part is not recorded, and any later one is refused too.
        if (parts.size() == refuse_at) return false;
        // Keeps a copy, because the view is not known to outlive the call.
        parts.emplace_back(text);
        lasts.push_back(last);
        return true;
    }
};

// A list of the tricky records long enough for several parts.
std::vector<action::Action> long_list() {
    std::vector<action::Action> actions{bare_action()};
    const auto texts = tricky_texts();
    // Measures the real text again before each round. A round adds one record per tricky text,
    // numbered by the round.
    for (std::int64_t i = 0; mj::write(actions).size() < 3 * mj::kPartSize + mj::kLongAnswer; ++i)
        for (const auto& s : texts) actions.push_back(full_action(s, i, static_cast<std::int32_t>(i)));
    return actions;
}

// Drives the writer as a caller does: add until it says no, then finish. What comes back is the
// whole text if nothing went to the sink, and empty if parts did.
template <class T>
std::string write_through(const std::vector<T>& v, mj::PartSink* sink) {
    mj::ListWriter out(sink);
    for (const auto& e : v) {
        if (!out.add(e)) break;
    }
    return out.finish();
}

}  // namespace

TEST(JsonWriter, LongListsLeaveInPartsOfWholeElements) {
    const auto actions = long_list();
    const std::string whole = mj::write(actions);
    RecordingSink sink;
    EXPECT_EQ(write_through(actions, &sink), "");
    ASSERT_GE(sink.parts.size(), 3u);
    std::string joined;
    mj::Json elements = mj::Json::array();
    for (std::size_t i = 0; i < sink.parts.size(); ++i) {
        std::string p = sink.parts[i];
        EXPECT_EQ(sink.lasts[i], i + 1 == sink.parts.size());
        EXPECT_EQ(p.front(), i == 0 ? '[' : ',') << i;
        EXPECT_EQ(p.back(), i + 1 == sink.parts.size() ? ']' : ',') << i;
        // The last part is exempt, as it holds whatever is left over. The first has its own,
        // separate minimum.
        if (i + 1 < sink.parts.size()) {
            EXPECT_GE(p.size(), i == 0 ? mj::kLongAnswer : mj::kPartSize) << i;
        }
        // The parts share the comma between them.
        joined += i == 0 ? p : p.substr(1);
        // Turns a part such as ",c,d," into "[c,d]" so that it parses alone, which fails if an
        // element was cut in two. This has to come after the joining above, which needs the
        // original ends.
        p.front() = '[';
        p.back() = ']';
        const auto piece = mj::Json::parse(p);
        ASSERT_TRUE(piece.is_array());
        ASSERT_FALSE(piece.empty()) << i;
        for (const auto& e : piece) elements.push_back(e);
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(elements, mj::Json::parse(whole));
}

TEST(JsonWriter, ListsStayWholeWhenShortOrWithoutParts) {
    const auto actions = long_list();
    // The bare record and the first 14 tricky texts; the very long text comes last in a round and
    // stays out.
    std::vector<action::Action> few(actions.begin(), actions.begin() + 15);
    ASSERT_LT(mj::write(few).size(), mj::kLongAnswer);
    const std::vector<std::int64_t> none;
    struct Case {
        const char* name;
        bool opens;
        bool with_sink;
    };
    for (const Case c : {Case{"no sink", true, false}, Case{"sink that does not open", false, true},
                         Case{"short list", true, true}}) {
        RecordingSink sink;
        sink.opens = c.opens;
        mj::PartSink* s = c.with_sink ? &sink : nullptr;
        // The other two cases use the long list, which would leave in parts if the sink were there
        // and open. The names are compared as string_view because == on two char pointers compares
        // addresses.
        const auto& list = std::string_view(c.name) == "short list" ? few : actions;
        EXPECT_EQ(write_through(list, s), mj::write(list)) << c.name;
        EXPECT_TRUE(sink.parts.empty()) << c.name;
        EXPECT_EQ(write_through(none, s), "[]") << c.name;
    }
}

TEST(JsonWriter, AListStopsWhenItsPartIsRefused) {
    const auto actions = long_list();
    RecordingSink sink;
    // Lets the first part out and refuses the second, so the list breaks off with part of it
    // already gone.
    sink.refuse_at = 1;
    mj::ListWriter out(&sink);
    std::size_t taken = 0;
    for (const auto& a : actions) {
        if (!out.add(a)) break;
        ++taken;
    }
    EXPECT_LT(taken, actions.size());
    EXPECT_TRUE(out.stopped());
    // Stopped and sent hold together here: the refusal does not take back the part that left, and
    // finish has no text to give.
    EXPECT_TRUE(out.sent());
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(sink.parts.size(), 1u);
    // The one part that left was not marked as last, so its receiver can tell that the list is
    // incomplete.
    EXPECT_FALSE(sink.lasts[0]);
}
