/*
 * Runs the report commands directly, without the dispatcher, against a seeded database and a fake
 * desktop. Saved reports are keyed by type, start and end: saving the same key again updates the
 * row, and any other key adds one. The tests also cover how the inputs are read from JSON, what a
 * poisoned state lock answers, and the shape of the insights on an empty database.
 */
#include "commands/ai.hpp"
#include "db/reports.hpp"
#include "seed.hpp"
#include "support/fake_platform.hpp"

#include <gtest/gtest.h>

#include <regex>

using models::json::Json;
using models::report::ListReportsInput;
using models::report::SaveReportInput;

namespace {

struct Fixture {
    std::shared_ptr<state::AppState> state;
    testing_support::FakePlatform platform;
    commands::Context ctx;
    // Kept for the fixture's life because it owns the temporary folder that holds the database
    // file. Its connection is moved into the state by the constructor, so insert through the
    // state's lock, not through the seed helpers.
    std::unique_ptr<seed::Db> seeded = std::make_unique<seed::Db>();

    Fixture() {
        state = std::make_shared<state::AppState>(std::move(seeded->conn));
        ctx.state = state;
        ctx.platform = &platform;
    }

    // A failed command marks the test as failed and yields a null Json, so the error result is not
    // dereferenced.
    Json save(const std::string& type, const std::string& start, const std::string& end, const std::string& content) {
        auto r = commands::ai::save_ai_report(ctx, SaveReportInput{type, start, end, content});
        EXPECT_TRUE(r) << r.error().to_string();
        return r ? *r : Json();
    }
    Json list(const std::string& type, std::optional<std::int32_t> limit) {
        auto r = commands::ai::list_ai_reports(ctx, ListReportsInput{type, limit});
        EXPECT_TRUE(r);
        return r ? *r : Json();
    }
};

TEST(SavedReports, ReSaveKeepsTheFirstIdAndReplacesContentAndTime) {
    Fixture f;
    Json first = f.save("daily", "2024-03-10", "2024-03-10", "v1");
    EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(first["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
    // The order of the keys matters as well as their names. It holds because Json keeps insertion
    // order; sorted keys would put content first.
    std::vector<std::string> keys;
    for (auto& [k, v] : first.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "reportType", "startDate", "endDate", "content", "createdAt"}));

    Json second = f.save("daily", "2024-03-10", "2024-03-10", "");
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["content"], "");
    // The guard lives to the end of the test, so calls that need the state's lock belong above it.
    auto guard = f.state->lock();
    EXPECT_EQ(*db::sqlite::query_scalar<int>(guard->conn(), "SELECT COUNT(*) FROM ai_reports"), 1);
}

TEST(SavedReports, GetMatchesExactlyAndListOrdersAndLimits) {
    Fixture f;
    f.save("weekly", "2024-03-04", "2024-03-10", "a");
    f.save("weekly", "2024-03-04", "2024-03-09", "b");  // same start, another end: a second row
    // Twelve rows, two more than the default limit. Starting at day 10 keeps two digits without
    // padding, so text order equals date order. The end date x shows that saving does not check
    // dates.
    for (int day = 10; day < 22; ++day) f.save("daily", "2024-02-" + std::to_string(day), "x", "c");

    auto got = commands::ai::get_ai_report(f.ctx, {"weekly", "2024-03-04", "2024-03-10"});
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["content"], "a");
    // Keys are compared as plain text: neither letter case nor a missing zero is evened out. No
    // match is a success holding null, not an error.
    for (auto key : {models::report::GetReportInput{"Weekly", "2024-03-04", "2024-03-10"},
                     models::report::GetReportInput{"weekly", "2024-3-4", "2024-03-10"}}) {
        auto none = commands::ai::get_ai_report(f.ctx, key);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->is_null());
    }

    EXPECT_EQ(f.list("weekly", std::nullopt).size(), 2u);
    Json daily = f.list("daily", std::nullopt);
    ASSERT_EQ(daily.size(), 10u);
    EXPECT_EQ(daily[0]["startDate"], "2024-02-21");
    // Saved with content c, yet the list leaves the content blank; get_ai_report returns the full
    // text.
    EXPECT_EQ(daily[0]["content"], "");
    EXPECT_EQ(f.list("daily", 0).size(), 0u);
    // A negative limit means no limit, so all twelve rows come back, while 0 gives none.
    EXPECT_EQ(f.list("daily", -1).size(), 12u);
    EXPECT_EQ(f.list("insight", 5).size(), 0u);
}

TEST(SavedReports, LimitReaderRefusesFractionsAndOutOfRange) {
    using models::json::read;
    // Refused for its written form although 10.0 is a whole number; the next value exceeds the
    // 32-bit maximum of 2147483647.
    EXPECT_FALSE((read<ListReportsInput>(Json::parse(R"({"reportType":"daily","limit":10.0})"))));
    EXPECT_FALSE((read<ListReportsInput>(Json::parse(R"({"reportType":"daily","limit":3000000000})"))));
    auto ok = read<ListReportsInput>(Json::parse(R"({"reportType":"daily","limit":null})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->limit, std::nullopt);
    auto missing = read<SaveReportInput>(Json::parse(R"({"reportType":"daily","startDate":"a","endDate":"b"})"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `content`"), std::string::npos);
    auto not_object = read<SaveReportInput>(Json(nullptr));
    ASSERT_FALSE(not_object);
    EXPECT_NE(not_object.error().find("struct SaveReportInput"), std::string::npos);
}

TEST(SavedReports, PoisonedLockIsReportedWithItsReason) {
    Fixture f;
    f.state->poison();
    for (auto r : {commands::ai::list_ai_reports(f.ctx, {"daily", std::nullopt}), commands::ai::compute_insights(f.ctx)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "Lock error: 获取数据库锁失败: poisoned lock: another task failed inside");
    }
}

TEST(SavedReports, ComputeInsightsCommandAnswersTheRecord) {
    Fixture f;
    auto r = commands::ai::compute_insights(f.ctx);
    ASSERT_TRUE(r) << r.error().to_string();
    // Four weekly entries are present even with no actions at all.
    EXPECT_EQ((*r)["efficiency"]["weeklyThroughput"].size(), 4u);
    EXPECT_TRUE((*r)["projectHealth"].is_array());
}

}  // namespace
