/*
 * Checks the insights computed for a given day: risks, project health, efficiency and recent
 * progress, plus the date arithmetic they rest on. A test that needs data opens its own database
 * and seeds rows just inside and just outside a window or threshold. It then calls
 * compute_insights on the same connection, so the seeding has to come first. Since today is passed
 * in as text, the expected day counts stay the same whenever the suite runs. The result is tested
 * with ASSERT before it is read, because it holds either the data or an error.
 */
#include "db/insights.hpp"
#include "db/periods.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

using db::insights::compute_insights;
using db::insights::format_date_offset;
using seed::Db;

namespace {

// A Sunday, ten days after a leap day. Changing it shifts every window, so the seeded dates and
// expected counts would have to move with it.
const std::string kToday = "2024-03-10";

// With no rows the lists are empty and the averages are 0.0, not null. The four weeks are blocks
// of seven days ending today, and 02-26 to 03-03 is seven days only because 29 February is
// counted.
TEST(Insights, EmptyDatabaseAndWeekLabelsAcrossTheLeapDay) {
    Db d;
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data) << data.error().to_string();
    auto j = data->to_json();
    // Comparing the whole dump also pins the key names and their order, so a renamed or moved
    // field fails here.
    EXPECT_EQ(j.dump(),
              R"({"risks":{"longBlockedActions":[],"inboxCount":0,"staleProjects":[],"overdueActions":[],)"
              R"("longWaitingActions":[]},"projectHealth":[],"efficiency":{"weekdayDistribution":[0,0,0,0,0,0,0],)"
              R"("weeklyThroughput":[{"weekLabel":"02-12-02-18","count":0},{"weekLabel":"02-19-02-25","count":0},)"
              R"({"weekLabel":"02-26-03-03","count":0},{"weekLabel":"03-04-03-10","count":0}],)"
              R"("avgLifecycleDays":0.0,"avgBlockerResolveDays":0.0,"doneCount":0,"droppedCount":0},"recentProgress":[]})");
}

// Up to 2024-03-10 00:00 the blockers have lasted 6.5 and 7.5 days. The limit is applied before
// the fraction is cut: 6.5 stays out, where rounding would have made it 7, and 7.5 is listed but
// reported as 7.
TEST(Insights, LongBlockedThresholdUsesTheUncutDifference) {
    Db d;
    auto a = d.action({.title = "stuck", .status = "blocked"});
    d.blocker(a, "6.5 days", "2024-03-03 12:00:00");
    d.blocker(a, "7.5 days", "2024-03-02 12:00:00", std::nullopt, "decision");
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->risks.long_blocked_actions.size(), 1u);
    const auto& r = data->risks.long_blocked_actions[0];
    EXPECT_EQ(r.blocker_description, "7.5 days");
    EXPECT_EQ(r.blocked_days, 7);
    EXPECT_EQ(r.blocker_type, "decision");
    EXPECT_EQ(r.action_id, a);
}

TEST(Insights, OverdueWaitingAndInbox) {
    Db d;
    auto ann = d.person("Ann");
    auto parent = d.action({.title = "late", .status = "ready", .due_date = "2024-03-01"});
    // As overdue as its parent, but actions with a parent are left out of the overdue list, so one
    // entry is expected below.
    d.action({.title = "late sub", .status = "ready", .parent_id = parent, .due_date = "2024-03-01"});
    d.action({.title = "late but done", .status = "done", .due_date = "2024-03-01"});
    // Due today is not yet overdue; the due date has to lie before today.
    d.action({.title = "due today", .status = "ready", .due_date = kToday});
    // An empty due date must not compare as earlier than every real date. This row is also the one
    // that makes inbox_count 1.
    d.action({.title = "empty due", .status = "inbox", .due_date = ""});
    d.action({.title = "long wait", .status = "waiting", .waiting_for = ann, .waiting_since = "2024-03-01 00:00:00"});
    // Five days of waiting is under the limit; the nine days since 03-01 are over it.
    d.action({.title = "short wait", .status = "waiting", .waiting_since = "2024-03-05 00:00:00"});
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->risks.overdue_actions.size(), 1u);
    EXPECT_EQ(data->risks.overdue_actions[0].title, "late");
    EXPECT_EQ(data->risks.overdue_actions[0].overdue_days, 9);
    ASSERT_EQ(data->risks.long_waiting_actions.size(), 1u);
    EXPECT_EQ(data->risks.long_waiting_actions[0].person_name, "Ann");
    EXPECT_EQ(data->risks.long_waiting_actions[0].waiting_days, 9);
    EXPECT_EQ(data->risks.inbox_count, 1);
}

TEST(Insights, StaleProjectsCountFromTheLatestActivity) {
    Db d;
    // Days are counted between dates: 02-19 to 03-10 is 20, although only about 19.6 days have
    // passed from 10:00 to the start of today.
    d.project("idle 20", 0, "2024-02-19 10:00:00");
    d.project("idle 13", 1, "2024-02-26 10:00:00");
    auto busy = d.project("old but progressing", 2, "2023-01-01 00:00:00");
    auto a = d.action({.title = "sub", .status = "inbox", .project_id = busy});
    // Progress on an action counts as activity of its project, so this one is 9 days idle despite
    // its creation in 2023.
    d.progress(a, "recent", "2024-03-01");
    // Just as old, but a project on hold is not reported as stale.
    d.project("paused", 3, "2023-01-01 00:00:00", "on_hold");
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->risks.stale_projects.size(), 1u);
    EXPECT_EQ(data->risks.stale_projects[0].project_name, "idle 20");
    EXPECT_EQ(data->risks.stale_projects[0].days_since_activity, 20);
}

// Completions from d14 on are compared with those from d28 up to the day before d14. The projects
// are created in the reverse of the expected order, so the worst-first result cannot come from
// insertion order.
TEST(Insights, ProjectHealthStatusTrendAndOrder) {
    Db d;
    // d14 = 2024-02-25, d28 = 2024-02-11.
    auto active = d.project("active", 1, "2024-01-01 00:00:00", "active", std::string("#ff0000"));
    auto stale = d.project("stale", 2);
    auto slowing = d.project("slowing", 3);
    // Creation is fixed well before both windows, which is why created_count is 0 for the active
    // project.
    auto done = [&](std::int64_t p, const std::string& at) {
        d.action({.title = "done", .status = "done", .project_id = p, .created_at = "2024-01-01 00:00:00", .completed_at = at});
    };
    done(active, "2024-02-25 08:00:00");  // d14: this window
    done(active, "2024-03-10 08:00:00");
    done(active, "2024-02-11 08:00:00");  // d28: the previous window
    done(active, "2024-02-24 08:00:00");
    auto s1 = d.action({.title = "s", .project_id = slowing});
    // A single progress entry on the first day of the window is enough to make the project slowing
    // instead of stale.
    d.progress(s1, "on d14", "2024-02-25");
    auto s2 = d.action({.title = "s2", .project_id = stale});
    // One day earlier falls outside the window, so this project has no recent progress and ends up
    // stale.
    d.progress(s2, "on d15", "2024-02-24");
    done(stale, "2024-02-20 00:00:00");
    d.action({.title = "blocked", .status = "blocked", .project_id = stale});

    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->project_health.size(), 3u);
    const auto& h = data->project_health;
    EXPECT_EQ(h[0].project_name, "stale");
    EXPECT_EQ(h[0].health_status, "stale");
    EXPECT_EQ(h[0].trend, "down");  // 0 against 1
    EXPECT_EQ(h[0].blocked_count, 1);
    EXPECT_EQ(h[1].project_name, "slowing");
    EXPECT_EQ(h[1].health_status, "slowing");
    EXPECT_EQ(h[1].progress_count, 1);
    EXPECT_EQ(h[2].project_name, "active");
    EXPECT_EQ(h[2].completed_count, 2);
    EXPECT_EQ(h[2].prev_completed_count, 2);
    EXPECT_EQ(h[2].trend, "stable");
    EXPECT_EQ(h[2].project_color, "#ff0000");
    EXPECT_EQ(h[2].created_count, 0);
}

TEST(Insights, EfficiencyWeekdaysWeeksAveragesAndDropped) {
    Db d;
    // Sunday 2024-03-03 and Monday 2024-03-04 by their UTC stamps.
    d.action({.title = "sun", .status = "done", .created_at = "2024-03-01 00:00:00", .completed_at = "2024-03-03 23:30:00"});
    d.action({.title = "mon", .status = "done", .created_at = "2024-03-02 00:00:00", .completed_at = "2024-03-04 12:00:00"});
    // Completed 31 days before today, one day outside the 30-day window. If counted, its 38.5 days
    // would pull the average lifecycle far up.
    d.action({.title = "too old", .status = "done", .created_at = "2024-01-01 00:00:00", .completed_at = "2024-02-08 12:00:00"});
    // A dropped action is dated by updated_at, as it has no completion stamp.
    d.action({.title = "dropped", .status = "dropped", .updated_at = "2024-03-05 00:00:00"});
    auto a = d.action({.title = "x", .status = "ready"});
    d.blocker(a, "solved", "2024-03-01 00:00:00", std::string("2024-03-02 12:00:00"));
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    const auto& e = data->efficiency;
    // Index 0 is Monday and index 6 is Sunday.
    EXPECT_EQ(e.weekday_distribution, (std::array<std::int32_t, 7>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(e.weekly_throughput[2].count, 1);  // 02-26 .. 03-03
    EXPECT_EQ(e.weekly_throughput[3].count, 1);  // 03-04 .. 03-10
    EXPECT_EQ(e.done_count, 2);
    EXPECT_EQ(e.dropped_count, 1);
    // From 03-01 00:00 to 03-03 23:30 is 2.979166 days, and from 03-02 00:00 to 03-04 12:00 is
    // 2.5. The tolerance covers the rounded constant.
    EXPECT_NEAR(e.avg_lifecycle_days, (2.979166 + 2.5) / 2, 1e-4);
    EXPECT_NEAR(e.avg_blocker_resolve_days, 1.5, 1e-9);
}

TEST(Insights, SixtyProgressEntriesGiveTheFiftyLatest) {
    Db d;
    auto p = d.project("Alpha");
    auto a = d.action({.title = "t", .project_id = p});
    // 60 entries over the 15 dates d14 .. today (4 per day).
    for (int i = 0; i < 60; ++i) d.progress(a, "n" + std::to_string(i), format_date_offset(kToday, -(i / 4)));
    // Day 15 lies before the window, so it would be left out even without the cap of 50.
    d.progress(a, "outside", format_date_offset(kToday, -15));
    auto data = compute_insights(d.conn, kToday);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->recent_progress.size(), 50u);
    EXPECT_EQ(data->recent_progress.front().occurred_at, kToday);
    // Today and the 11 days before it give 48 entries, so the last two of the 50 come from 12 days
    // back.
    EXPECT_EQ(data->recent_progress.back().occurred_at, format_date_offset(kToday, -12));
    EXPECT_EQ(data->recent_progress.back().project_name, "Alpha");
}

TEST(Insights, ATodayThatIsNotADateIsRefused) {
    Db d;
    auto a = d.action({.title = "stuck", .status = "blocked"});
    d.blocker(a, "ancient", "-9999999-01-01 00:00:00");  // julianday gives NULL: not listed, no failure
    d.action({.title = "far", .status = "ready", .due_date = "0001-01-01"});
    // The latest four-digit date still works, even with a due date almost ten thousand years
    // earlier.
    ASSERT_TRUE(compute_insights(d.conn, "9999-12-31"));
    // The empty string is refused too, not read as the current day, and 2024-02-30 has the right
    // shape but does not exist.
    for (const char* bad : {"5000000-01-01", "", "2024-02-30", "today"}) {
        auto data = compute_insights(d.conn, bad);
        ASSERT_FALSE(data) << bad;
        EXPECT_EQ(data.error().to_string(), "Invalid input: " + std::string(db::periods::kBadDate));
    }
}

TEST(Insights, FormatDateOffset) {
    EXPECT_EQ(format_date_offset("2024-03-10", -14), "2024-02-25");
    EXPECT_EQ(format_date_offset("2024-03-01", -1), "2024-02-29");
    EXPECT_EQ(format_date_offset("2023-12-31", 1), "2024-01-01");
    // Unlike compute_insights, this helper does not fail on a bad date: it starts from the local
    // today and still applies the offset.
    EXPECT_EQ(format_date_offset("not a date", -14), format_date_offset(db::insights::local_today(), -14));
    EXPECT_EQ(format_date_offset("2024-02-30", 0), db::insights::local_today());
}

}  // namespace
