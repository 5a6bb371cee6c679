/*
 * Pins the JSON form of the blocker, reference, progress and reminder types without opening a
 * database. Records are built in memory and their dumped text is compared whole, while inputs are
 * read from JSON text and compared as values or by their error message. Two further tests cover
 * how stored enum texts fall back to a default and how the log page works out whether more rows
 * follow. Much of the data is given as positional aggregates, so the member order of the types
 * matters here as well.
 */
#include "models/blocker.hpp"
#include "models/progress.hpp"
#include "models/reference.hpp"
#include "models/reminder.hpp"
#include "models/reminder_log.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using models::json::Json;
using models::json::read;

// Reads an input from JSON text.
template <class T>
models::json::ReadResult<T> parse(const char* text) {
    // The texts in these tests are all well-formed JSON, so a failure comes from read, which
    // checks keys and value types.
    return read<T>(Json::parse(text));
}

// The error of a failed reading, or a marker when it did not fail.
template <class T>
std::string failure(const char* text) {
    // Comparing with the marker by EXPECT_NE means "refused, whatever the message", which keeps
    // such checks free of exact wording.
    auto r = parse<T>(text);
    return r ? std::string("<read>") : r.error();
}

// Comparing the dumped text fixes key names, key order and the null for an unset value at once.
// Leaving out an unset key would break these checks.
TEST(RecordJson, EveryKeyInOrderWithNullForEmpty) {
    using models::blocker::Blocker;
    using models::blocker::BlockerType;
    // The values are positional: the three empty ones fill the optional members between
    // description and the timestamps.
    Blocker b{1, 2, BlockerType::Decision, "boss", std::nullopt, std::nullopt, std::nullopt, "c", "u"};
    EXPECT_EQ(b.to_json().dump(),
              R"({"id":1,"action_id":2,"blocker_type":"decision","description":"boss","blocking_action_id":null,)"
              R"("expected_resolve_date":null,"resolved_at":null,"created_at":"c","updated_at":"u"})");

    models::reference::ActionReference ref{3, 2, models::reference::ReferenceType::Url, "https://x", std::nullopt, "c"};
    EXPECT_EQ(ref.to_json().dump(),
              R"({"id":3,"action_id":2,"ref_type":"url","path":"https://x","title":null,"created_at":"c"})");

    // Without images the list is written as an empty array, not as null, so a consumer can loop
    // over it without a special case.
    models::progress::ActionProgress entry{4, 2, "did it", {}, "2024-05-01", "c"};
    EXPECT_EQ(entry.to_json().dump(),
              R"({"id":4,"action_id":2,"content":"did it","images":[],"occurred_at":"2024-05-01","created_at":"c"})");
    // The same entry is used again with an image added, so the nested form is checked one level
    // deeper, inside the subtask item.
    entry.images.push_back({5, 4, "f.png", std::nullopt, "c"});
    models::progress::SubtaskProgressItem item{entry, 9, "sub"};
    EXPECT_EQ(item.to_json().dump(),
              R"({"progress":{"id":4,"action_id":2,"content":"did it","images":[{"id":5,"progress_id":4,)"
              R"("file_name":"f.png","original_name":null,"created_at":"c"}],"occurred_at":"2024-05-01",)"
              R"("created_at":"c"},"source_action_id":9,"source_action_title":"sub"})");

    // custom_title is written last, after created_at, so its place in the JSON differs from the
    // log record, where it follows action_title.
    models::reminder::Reminder rem{6, 2, "2025-03-01 09:00:00", std::nullopt, false, std::nullopt, "c", std::nullopt};
    EXPECT_EQ(rem.to_json().dump(),
              R"({"id":6,"action_id":2,"remind_at":"2025-03-01 09:00:00","repeat_rule":null,"is_active":false,)"
              R"("last_triggered_at":null,"created_at":"c","custom_title":null})");

    models::reminder::ReminderTriggeredPayload payload{6, 2, "Write", "Custom"};
    EXPECT_EQ(payload.to_json().dump(),
              R"({"reminder_id":6,"action_id":2,"action_title":"Write","custom_title":"Custom"})");

    // A log entry may have no reminder id. Its dump is pasted into the expected page below, so the
    // page check covers the wrapper around the entries.
    models::reminder_log::ReminderLog log{7, std::nullopt, 2, "Write", std::nullopt, 8, "t"};
    EXPECT_EQ(log.to_json().dump(),
              R"({"id":7,"reminder_id":null,"action_id":2,"action_title":"Write","custom_title":null,)"
              R"("project_id":8,"triggered_at":"t"})");
    models::reminder_log::PaginatedReminderLogs page{{log}, 1, 0, 20, false};
    EXPECT_EQ(page.to_json().dump(),
              R"({"logs":[)" + log.to_json().dump() + R"(],"total":1,"page":0,"page_size":20,"has_more":false})");
}

TEST(InputJson, BlockerInputs) {
    using models::blocker::BlockerType;
    using models::blocker::CreateBlockerInput;
    using models::blocker::UpdateBlockerInput;
    // Three leniencies in one input: the unknown key extra is ignored, a null date counts as
    // unset, and an empty description is enough for the required field.
    auto ok = parse<CreateBlockerInput>(
        R"({"action_id":1,"blocker_type":"time","description":"","expected_resolve_date":null,"extra":5})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(*ok, (CreateBlockerInput{1, BlockerType::Time, "", std::nullopt, std::nullopt}));
    // The array form reads the fields in declaration order.
    auto arr = parse<CreateBlockerInput>(R"([1, "action", "needs", 4])");
    ASSERT_TRUE(arr.has_value()) << arr.error();
    // Four of the five fields are given. The fourth value, 4, lands in blocking_action_id, and the
    // date left off at the end is no error.
    EXPECT_EQ(arr->blocking_action_id, std::optional<std::int64_t>(4));

    EXPECT_EQ(failure<CreateBlockerInput>(R"({"action_id":1,"blocker_type":"time"})"), "missing field `description`");
    // Null for a required text is reported as a missing field, with the same message as when the
    // key is absent.
    EXPECT_EQ(failure<CreateBlockerInput>(R"({"action_id":1,"blocker_type":"time","description":null})"),
              "missing field `description`");
    // Enum texts are case-sensitive. The check searches for a part of the message, so the rest of
    // the wording may change.
    EXPECT_NE(failure<CreateBlockerInput>(R"({"action_id":1,"blocker_type":"Time","description":""})")
                  .find("unknown variant `Time`"),
              std::string::npos);
    // A number in quotes is not converted to an id.
    EXPECT_NE(failure<CreateBlockerInput>(R"({"action_id":"1","blocker_type":"time","description":""})"),
              "<read>");

    auto none = parse<UpdateBlockerInput>(R"({"blocking_action_id":null})");
    ASSERT_TRUE(none.has_value());
    // Null equals absent in this input, so sending null cannot clear the blocking action.
    EXPECT_EQ(*none, UpdateBlockerInput{});
    auto some = parse<UpdateBlockerInput>(R"({"blocker_type":"resource","expected_resolve_date":""})");
    ASSERT_TRUE(some.has_value());
    // The empty date is kept as a present, empty text and not folded into "unset", so later code
    // can still tell the two apart.
    EXPECT_EQ(*some, (UpdateBlockerInput{BlockerType::Resource, std::nullopt, std::nullopt, ""}));
    // A fraction is refused and not cut down to 1.
    EXPECT_NE(failure<UpdateBlockerInput>(R"({"blocking_action_id":1.5})"), "<read>");
}

TEST(InputJson, ReferenceRecordAndInputs) {
    using models::reference::ActionReference;
    using models::reference::CreateReferenceInput;
    using models::reference::ReferenceType;
    using models::reference::UpdateReferenceInput;
    // The title key is missing and reads as unset, while created_at is required, as the failure
    // further down shows.
    auto whole = parse<ActionReference>(R"({"id":1,"action_id":2,"ref_type":"folder","path":"/p","created_at":"x"})");
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(*whole, (ActionReference{1, 2, ReferenceType::Folder, "/p", std::nullopt, "x"}));
    // Written and read back, a record is the same record.
    ActionReference titled{1, 2, ReferenceType::Url, "https://x", "X", "c"};
    auto round = read<ActionReference>(titled.to_json());
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ(*round, titled);
    EXPECT_EQ(failure<ActionReference>(R"({"id":1,"action_id":2,"ref_type":"file","path":"/p"})"),
              "missing field `created_at`");

    auto create = parse<CreateReferenceInput>(R"({"ref_type":"url","path":"https://x"})");
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ(*create, (CreateReferenceInput{ReferenceType::Url, "https://x", std::nullopt}));
    EXPECT_EQ(failure<CreateReferenceInput>(R"({"ref_type":"url"})"), "missing field `path`");
    EXPECT_NE(failure<CreateReferenceInput>(R"({"ref_type":"link","path":"x"})"), "<read>");

    // Null leaves the title unset, which equals an empty input; an empty string is a value of its
    // own.
    EXPECT_EQ(parse<UpdateReferenceInput>(R"({"title":null})").value(), UpdateReferenceInput{});
    EXPECT_EQ(parse<UpdateReferenceInput>(R"({"title":""})").value(), UpdateReferenceInput{""});
}

TEST(InputJson, ProgressAndReminderInputs) {
    using models::progress::CreateProgressInput;
    using models::progress::UpdateProgressInput;
    using models::reminder::CreateReminderInput;
    using models::reminder::UpdateReminderInput;
    EXPECT_EQ(parse<CreateProgressInput>(R"({"content":"x"})").value(), (CreateProgressInput{"x", std::nullopt}));
    EXPECT_EQ(failure<CreateProgressInput>(R"({"occurred_at":"2024-05-01"})"), "missing field `content`");
    EXPECT_EQ(parse<UpdateProgressInput>(R"({"occurred_at":""})").value(), (UpdateProgressInput{std::nullopt, ""}));

    // The rule is a string that happens to contain JSON. The input is refused for the missing time
    // and not for the rule.
    EXPECT_EQ(failure<CreateReminderInput>(R"({"repeat_rule":"{}"})"), "missing field `remind_at`");
    EXPECT_EQ(parse<CreateReminderInput>(R"({"remind_at":"2025-03-01 09:00:00","custom_title":""})").value(),
              (CreateReminderInput{"2025-03-01 09:00:00", std::nullopt, ""}));
    // The null rule is read as "no change", but the empty title survives. update_reminder relies
    // on that difference: it clears the title for an empty text and keeps it when unset.
    EXPECT_EQ(parse<UpdateReminderInput>(R"({"repeat_rule":null,"custom_title":""})").value(),
              (UpdateReminderInput{std::nullopt, std::nullopt, ""}));
    EXPECT_NE(failure<UpdateReminderInput>(R"({"remind_at":5})"), "<read>");
}

TEST(StoredEnumTexts, UnknownTextsTakeTheFallback) {
    using models::blocker::BlockerType;
    using models::reference::ReferenceType;
    // Texts from the database never fail to read: an unknown, empty or wrongly capitalised one
    // becomes External. Even "Decision" does, although "decision" is known.
    const std::pair<const char*, BlockerType> blockers[] = {
        {"action", BlockerType::Action},     {"external", BlockerType::External}, {"time", BlockerType::Time},
        {"resource", BlockerType::Resource}, {"decision", BlockerType::Decision}, {"Decision", BlockerType::External},
        {"", BlockerType::External},         {"people", BlockerType::External},
    };
    for (auto [text, type] : blockers) EXPECT_EQ(models::blocker::blocker_type_from_stored(text), type) << text;
    // The strict lookup gives no value for an unknown text, so its caller can refuse the input
    // where the stored form falls back.
    EXPECT_EQ(models::blocker::blocker_type_from_str("people"), std::nullopt);

    // The same rule for references, with File as the fallback.
    const std::pair<const char*, ReferenceType> refs[] = {
        {"file", ReferenceType::File}, {"folder", ReferenceType::Folder}, {"url", ReferenceType::Url},
        {"URL", ReferenceType::File},  {"link", ReferenceType::File},     {"", ReferenceType::File},
    };
    for (auto [text, type] : refs) EXPECT_EQ(models::reference::reference_type_from_stored(text), type) << text;
}

TEST(ReminderLogPage, HasMoreAndOverflow) {
    using models::reminder_log::PaginatedReminderLogs;
    struct Case {
        std::int64_t total, page, size;
        bool has_more;
    };
    // More rows follow when (page + 1) * size is below the total, with pages counted from 0. For
    // page 1 of size 20 that product is 40: totals of 41 and 45 have more, a total of exactly 40
    // does not.
    const Case cases[] = {
        {45, 1, 20, true}, {45, 2, 20, false}, {40, 1, 20, false}, {20, 0, 20, false}, {21, 0, 20, true},
        {41, 1, 20, true},
    };
    for (const auto& c : cases) {
        auto p = PaginatedReminderLogs::make({}, c.total, c.page, c.size);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->has_more, c.has_more) << c.total << " " << c.page << " " << c.size;
        EXPECT_EQ(p->page, c.page);
        EXPECT_EQ(p->page_size, c.size);
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The first three pairs overflow 64 bits. For kMax / 2 and 2 the start of the page still fits,
    // but its end, (page + 1) * 2, is one above the maximum. The other three break the ranges: the
    // size must be at least 1 and the page at least 0.
    for (auto [page, size] : {std::pair<std::int64_t, std::int64_t>{kMax, 1}, {kMax / 2, 2}, {3, kMax}, {0, 0}, {0, -1}, {-1, 20}}) {
        auto p = PaginatedReminderLogs::make({}, 10, page, size);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error().kind(), error::AppError::Kind::InvalidInput);
    }
}

}  // namespace
