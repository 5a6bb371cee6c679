/*
 * Checks what a period report gathers, by inserting rows stamped inside, outside or right at the
 * edge of a period and reading back lists and counts. A test opens its own Db, inserts through the
 * seed helpers, then calls collect_report_data for the whole report or a single query for one
 * part. Bounds are inclusive local days while stored stamps are UTC, so the zone in force decides
 * which rows count. Period lists come newest first; active blockers and waiting items come oldest
 * first.
 */
#include "db/periods.hpp"
#include "db/reports.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

using db::reports::collect_report_data;
using seed::Db;

namespace {

const std::string kDay = "2024-03-10";

TEST(ReportData, EmptyDatabaseGivesEmptyListsAndZeroCounts) {
    Db d;
    auto ctx = collect_report_data(d.conn, "weekly", "2024-03-04", kDay);
    ASSERT_TRUE(ctx) << ctx.error().to_string();
    EXPECT_EQ(ctx->report_type, "weekly");
    EXPECT_EQ(ctx->start_date, "2024-03-04");
    EXPECT_EQ(ctx->end_date, kDay);
    EXPECT_TRUE(ctx->completed_actions.empty() && ctx->created_actions.empty() && ctx->progress_items.empty() &&
                ctx->new_blockers.empty() && ctx->resolved_blockers.empty() && ctx->active_blockers.empty() &&
                ctx->waiting_items.empty());
    const auto& s = ctx->status_summary;
    EXPECT_EQ(s.completed_count + s.created_count + s.inbox_count + s.ready_count + s.doing_count + s.blocked_count +
                  s.waiting_count,
              0);
}

// The stored stamps are UTC and count on the local day they fall in: 07:00
// on the 10th in a zone eight hours east is 23:00 UTC on the 9th, and it
// counts on the 10th.
TEST(ReportData, OneDayPeriodHoldsTheLocalDay) {
    // POSIX zone strings count westward, so CST-8 means UTC plus eight hours. Without it the test
    // would run in the UTC default.
    testing_support::ScopedTz tz("CST-8");
    Db d;
    auto p = d.project("Alpha");
    d.action({.title = "early local morning", .status = "done", .project_id = p, .created_at = "2024-03-09 23:00:00",
              .completed_at = "2024-03-09 23:00:00"});
    // Created at 08:00 local time on the 10th, but completed at 16:00 UTC, which is 00:00 on the
    // 11th. It adds to the created count of the 10th and not to the completed one, hence 2 and 1
    // below.
    d.action({.title = "next local day", .status = "done", .created_at = "2024-03-10 00:00:00",
              .completed_at = "2024-03-10 16:00:00"});
    auto ctx = collect_report_data(d.conn, "daily", kDay, kDay);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->completed_actions.size(), 1u);
    EXPECT_EQ(ctx->completed_actions[0].title, "early local morning");
    EXPECT_EQ(ctx->completed_actions[0].project_name, "Alpha");
    EXPECT_EQ(ctx->completed_actions[0].completed_at, "2024-03-09 23:00:00");  // the stored stamp, unchanged
    EXPECT_EQ(ctx->status_summary.completed_count, 1);
    EXPECT_EQ(ctx->status_summary.created_count, 2);

    // The completion at local midnight belongs to the 11th, so a stamp right on the boundary
    // counts in one day and not in both.
    auto after = collect_report_data(d.conn, "daily", "2024-03-11", "2024-03-11");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->completed_actions.size(), 1u);
    EXPECT_EQ(after->completed_actions[0].title, "next local day");
}

TEST(ReportData, ListsAndCountsFollowStatusParentsAndOrder) {
    Db d;
    auto p = d.project("Alpha");
    auto parent = d.action({.title = "parent", .status = "inbox", .project_id = p, .created_at = "2024-03-05 09:00:00"});
    d.action({.title = "sub done", .status = "done", .project_id = p, .parent_id = parent,
              .created_at = "2024-03-06 09:00:00", .completed_at = "2024-03-08 10:00:00"});
    d.action({.title = "sub inbox", .status = "inbox", .parent_id = parent, .created_at = "2023-12-01 00:00:00"});
    // Completed in the period and reopened since.
    d.action({.title = "reopened", .status = "ready", .created_at = "2023-12-01 00:00:00",
              .completed_at = "2024-03-07 10:00:00"});
    d.action({.title = "done later", .status = "done", .created_at = "2024-03-09 08:00:00",
              .completed_at = "2024-03-09 12:00:00"});
    // Takes the default creation stamp of 2024-01-01, before the period, and is counted as doing
    // all the same: counts by status describe the present state, not the period.
    d.action({.title = "doing", .status = "doing"});

    auto ctx = collect_report_data(d.conn, "weekly", "2024-03-04", kDay);
    ASSERT_TRUE(ctx);
    // Three rows have a completion stamp in the period, but the reopened one is no longer done, so
    // two remain. The completion of the 9th comes before that of the 8th.
    ASSERT_EQ(ctx->completed_actions.size(), 2u);
    EXPECT_EQ(ctx->completed_actions[0].title, "done later");
    EXPECT_EQ(ctx->completed_actions[1].title, "sub done");
    ASSERT_EQ(ctx->created_actions.size(), 3u);
    EXPECT_EQ(ctx->created_actions[0].title, "done later");
    EXPECT_EQ(ctx->created_actions[2].created_at, "2024-03-05 09:00:00");
    const auto& s = ctx->status_summary;
    EXPECT_EQ(s.completed_count, 2);
    EXPECT_EQ(s.created_count, 3);
    EXPECT_EQ(s.inbox_count, 1);  // the subtask in the inbox is left out
    EXPECT_EQ(s.ready_count, 1);
    EXPECT_EQ(s.doing_count, 1);

    // A start after the end empties the period parts only.
    auto reversed = collect_report_data(d.conn, "weekly", kDay, "2024-03-04");
    ASSERT_TRUE(reversed);
    EXPECT_TRUE(reversed->completed_actions.empty() && reversed->created_actions.empty());
    EXPECT_EQ(reversed->status_summary.completed_count, 0);
    EXPECT_EQ(reversed->status_summary.inbox_count, 1);
}

TEST(ReportData, BlockersRaisedResolvedAndActive) {
    Db d;
    auto p = d.project("Alpha");
    auto blocked = d.action({.title = "blocked one", .status = "blocked", .project_id = p});
    auto writer = d.action({.title = "写方案", .status = "doing"});
    auto open_not_blocked = d.action({.title = "not blocked", .status = "ready"});
    // Raised and resolved inside the period.
    d.blocker(blocked, "both", "2024-03-05 10:00:00", std::string("2024-03-07 10:00:00"));
    // Active, 6 days 16 hours before the end date's midnight.
    d.blocker(blocked, "waits for spec", "2024-03-03 08:00:00", std::nullopt, "action", writer, std::string("2024-03-20"));
    // Active, raised after the end date.
    d.blocker(blocked, "later", "2024-03-12 00:00:00");
    // Unresolved, but its action is ready rather than blocked. It counts as raised in the period
    // and stays out of the active list, which needs a blocked action as well as an open blocker.
    d.blocker(open_not_blocked, "ignored", "2024-03-05 00:00:00");

    auto ctx = collect_report_data(d.conn, "weekly", "2024-03-04", kDay);
    ASSERT_TRUE(ctx) << ctx.error().to_string();
    // Raised on the 5th at 10:00 and at 00:00, so newest first puts the resolved one ahead. The
    // blockers of the 3rd and the 12th fall outside the bounds.
    ASSERT_EQ(ctx->new_blockers.size(), 2u);
    EXPECT_EQ(ctx->new_blockers[0].description, "both");
    EXPECT_EQ(ctx->new_blockers[0].resolved_at, "2024-03-07 10:00:00");
    EXPECT_EQ(ctx->new_blockers[1].description, "ignored");
    ASSERT_EQ(ctx->resolved_blockers.size(), 1u);
    EXPECT_EQ(ctx->resolved_blockers[0].description, "both");

    ASSERT_EQ(ctx->active_blockers.size(), 2u);
    const auto& first = ctx->active_blockers[0];
    EXPECT_EQ(first.description, "waits for spec");
    // Whole days: the 16 hours left over are dropped, not rounded up to 7.
    EXPECT_EQ(first.blocked_days, 6);
    EXPECT_EQ(first.blocking_action_title, "写方案");
    EXPECT_EQ(first.expected_resolve_date, "2024-03-20");
    EXPECT_EQ(first.project_name, "Alpha");
    // From 03-12 00:00 back to 03-10 00:00: a blocker raised after the end date gives a negative
    // number, not zero.
    EXPECT_EQ(ctx->active_blockers[1].blocked_days, -2);
    EXPECT_EQ(ctx->active_blockers[1].blocking_action_title, std::nullopt);
}

TEST(ReportData, APeriodBoundThatIsNotADateIsRefused) {
    Db d;
    auto blocked = d.action({.title = "blocked", .status = "blocked"});
    d.blocker(blocked, "b", "2024-03-01 00:00:00");
    // Among the cases are a bad start, a bad end, a well-formed day that does not exist (February
    // 2024 has 29 days) and a month without its leading zero. kDay goes in through c_str() because
    // the list needs one pair type throughout.
    for (auto [start, end] : {std::pair{"x", kDay.c_str()}, std::pair{kDay.c_str(), "not a date"},
                              std::pair{"2024-02-30", kDay.c_str()}, std::pair{"2024-3-01", kDay.c_str()},
                              std::pair{"", ""}}) {
        auto ctx = collect_report_data(d.conn, "daily", start, end);
        ASSERT_FALSE(ctx) << start << " " << end;
        EXPECT_EQ(ctx.error().kind(), error::AppError::Kind::InvalidInput);
        EXPECT_EQ(ctx.error().to_string(), "Invalid input: " + std::string(db::periods::kBadDate));
        // The single query refuses the same bounds by itself, so a caller that skips
        // collect_report_data gets the check too.
        EXPECT_FALSE(db::reports::query_status_summary(d.conn, start, end));
    }
    EXPECT_FALSE(db::reports::query_waiting_items(d.conn, "2024-13-01"));
}

TEST(ReportData, WaitingItemsWithoutStartComeFirstAndLaterStartsAreLeftOut) {
    Db d;
    auto ann = d.person("Ann");
    d.action({.title = "since feb", .status = "waiting", .waiting_for = ann, .waiting_since = "2024-02-01 10:00:00"});
    d.action({.title = "no start", .status = "waiting"});
    // Starts at the first second after the end day, while the 23:00 row below is still within it:
    // the whole end day counts.
    d.action({.title = "after end", .status = "waiting", .waiting_since = "2024-03-11 00:00:00"});
    d.action({.title = "since march", .status = "waiting", .waiting_since = "2024-03-10 23:00:00"});
    auto items = db::reports::query_waiting_items(d.conn, kDay);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    // Inserted second and still first, so the order comes from the start stamp, with a missing one
    // leading.
    EXPECT_EQ((*items)[0].title, "no start");
    EXPECT_EQ((*items)[0].person_name, std::nullopt);
    EXPECT_EQ((*items)[1].title, "since feb");
    EXPECT_EQ((*items)[1].person_name, "Ann");
    EXPECT_EQ((*items)[2].title, "since march");
}

TEST(ReportData, ProgressUsesTheEntryDateNotItsCreation) {
    Db d;
    auto p = d.project("Alpha");
    auto a = d.action({.title = "task", .project_id = p});
    // The creation dates mislead on purpose: 2024-03-20 here and the default 2024-01-01 below both
    // lie outside the period. Selecting by creation would return nothing, and ordering by it would
    // put this note first.
    d.progress(a, "late note", "2024-03-08", "2024-03-20 10:00:00");
    d.progress(a, "outside", "2024-03-01");
    d.progress(a, "newest", kDay);
    auto ctx = collect_report_data(d.conn, "weekly", "2024-03-04", kDay);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->progress_items.size(), 2u);
    EXPECT_EQ(ctx->progress_items[0].content, "newest");
    EXPECT_EQ(ctx->progress_items[1].content, "late note");
    EXPECT_EQ(ctx->progress_items[1].project_name, "Alpha");
    EXPECT_EQ(ctx->progress_items[1].action_title, "task");
}

TEST(ReportData, AnActionWhoseProjectWasDeletedHasNoProjectName) {
    Db d;
    auto p = d.project("Gone");
    d.action({.title = "orphan", .status = "done", .project_id = p, .created_at = "2024-03-10 01:00:00",
              .completed_at = "2024-03-10 02:00:00"});
    // Deleted after the insert, so the action once pointed at a real project. The action outlives
    // it and must stay in the report.
    d.exec("DELETE FROM projects WHERE id = ?1", p);
    auto ctx = collect_report_data(d.conn, "daily", kDay, kDay);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->completed_actions.size(), 1u);
    EXPECT_EQ(ctx->completed_actions[0].project_name, std::nullopt);
}

}  // namespace
