// Reports and insights count a stored UTC stamp on the user's local day. Each
// case is a moment of the local calendar, stored as the UTC stamp it is in
// Shanghai (UTC+8) and in Los Angeles (UTC-8, UTC-7 from 10 March 2024), so
// the same expectations hold in both zones.

#include "db/insights.hpp"
#include "db/periods.hpp"
#include "db/reports.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

using seed::Db;
using namespace std::chrono;

// The column ties a zone to its entry in Moment::utc, so the two must be kept in the same order.
struct Zone {
    const char* tz;
    int column;  // which stored form of a moment applies
};
// One zone lies east of UTC and one west, so code that took the UTC date for the local one would
// go wrong in opposite directions.
constexpr Zone kZones[] = {{"Asia/Shanghai", 0}, {"America/Los_Angeles", 1}};

// One local moment, stored as UTC in each zone.
struct Moment {
    // Serves as the title of seeded rows and in failure messages. It has to start with MM-DD,
    // because the waiting check compares its first five characters.
    const char* local;
    const char* utc[2];
};

// ---------------------------------------------------------------------------
// The helpers on a fixed clock.

TEST(LocalDays, TodayIsTheLocalDateOfTheClock) {
    // The cases come mostly in pairs, the last second of a local day and the first of the next.
    // Shanghai's midnight is 16:00 UTC, for example. The sign in Etc names is inverted: Etc/GMT+12
    // is twelve hours behind UTC and Etc/GMT-14 fourteen ahead, so their days begin at 12:00 and
    // 10:00 UTC.
    struct Case {
        const char* tz;
        const char* utc;  // the clock
        const char* today;
    } cases[] = {
        {"Asia/Shanghai", "2024-03-12 15:59:59", "2024-03-12"},
        {"Asia/Shanghai", "2024-03-12 16:00:00", "2024-03-13"},
        {"America/Los_Angeles", "2024-03-13 06:59:59", "2024-03-12"},
        {"America/Los_Angeles", "2024-03-13 07:00:00", "2024-03-13"},
        {"America/Los_Angeles", "2024-03-01 07:59:59", "2024-02-29"},  // still standard time
        {"Etc/GMT+12", "2024-03-13 11:59:59", "2024-03-12"},
        {"Etc/GMT+12", "2024-03-13 12:00:00", "2024-03-13"},
        {"Etc/GMT-14", "2024-03-12 09:59:59", "2024-03-12"},
        {"Etc/GMT-14", "2024-03-12 10:00:00", "2024-03-13"},
    };
    for (const auto& c : cases) {
        // Declared before any conversion in the loop body, since the calls below read the zone in
        // force when they run.
        testing_support::ScopedTz tz(c.tz);
        std::string utc = c.utc;
        auto day = db::periods::parse_date(utc.substr(0, 10));
        ASSERT_TRUE(day);
        // The clock is built from the text by position, as a UTC instant, so the zone under test
        // has no part in it.
        const auto clock = sys_days{*day} + hours(std::stoi(utc.substr(11, 2))) + minutes(std::stoi(utc.substr(14, 2))) +
                           seconds(std::stoi(utc.substr(17, 2)));
        EXPECT_EQ(db::insights::local_today(clock), c.today) << c.tz << " " << c.utc;
        // A fraction of a second must be cut, not rounded: 15:59:59.999 in Shanghai's case is
        // still 12 March.
        EXPECT_EQ(db::periods::local_date(clock + milliseconds(999)), c.today) << c.tz << " " << c.utc;
    }
}

// The span is half open: from is the start of the first local day, and until is the start of the
// day after the last. Testing a stamp with >= from and < until therefore needs no 23:59:59 and
// loses no fractions. Over Santiago's two days it runs from 04:00 to 03:00 UTC, 47 hours instead
// of 48.
TEST(LocalDays, ADayIsTheSpanOfUtcInstantsItCovers) {
    struct Case {
        const char* tz;
        const char* first;
        const char* last;
        const char* from;
        const char* until;
    } cases[] = {
        {"Asia/Shanghai", "2024-03-13", "2024-03-13", "2024-03-12 16:00:00", "2024-03-13 16:00:00"},
        {"Asia/Shanghai", "2024-03-01", "2024-03-31", "2024-02-29 16:00:00", "2024-03-31 16:00:00"},
        // The day the clocks go forward has 23 hours, the day they go back 25.
        {"America/Los_Angeles", "2024-03-10", "2024-03-10", "2024-03-10 08:00:00", "2024-03-11 07:00:00"},
        {"America/Los_Angeles", "2024-11-03", "2024-11-03", "2024-11-03 07:00:00", "2024-11-04 08:00:00"},
        {"America/Los_Angeles", "2024-12-31", "2024-12-31", "2024-12-31 08:00:00", "2025-01-01 08:00:00"},
        {"Etc/GMT+12", "2024-03-13", "2024-03-13", "2024-03-13 12:00:00", "2024-03-14 12:00:00"},
        // Santiago skips from 00:00 to 01:00 on 8 September 2024: that day starts at 01:00.
        {"America/Santiago", "2024-09-07", "2024-09-08", "2024-09-07 04:00:00", "2024-09-09 03:00:00"},
        // A start after the end is an empty span.
        {"UTC", "2024-03-13", "2024-03-12", "2024-03-13 00:00:00", "2024-03-13 00:00:00"},
    };
    for (const auto& c : cases) {
        testing_support::ScopedTz tz(c.tz);
        auto span = db::periods::local_days(c.first, c.last);
        ASSERT_TRUE(span) << c.tz;
        EXPECT_EQ(span->from, c.from) << c.tz << " " << c.first;
        EXPECT_EQ(span->until, c.until) << c.tz << " " << c.last;
    }
    // Dates must be exactly YYYY-MM-DD in ASCII digits and exist in the calendar. Near misses,
    // such as a one-digit month or a trailing space, give no span instead of being repaired.
    for (const char* bad : {"", "2024-3-13", "2024-02-30", "2024-03-13 ", "２０２４-03-13", "20240313xx"})
        EXPECT_FALSE(db::periods::local_days(bad, "2024-03-13")) << bad;
}

// A space or a 'T', an optional 'Z' and an optional fraction are all read as the same UTC second,
// and the fraction is dropped from the result.
TEST(LocalDays, StoredStampsReadAsLocalTime) {
    testing_support::ScopedTz tz("Asia/Shanghai");
    for (const char* stored : {"2024-03-12 16:00:30", "2024-03-12T16:00:30", "2024-03-12T16:00:30Z",
                               "2024-03-12 16:00:30.999", "2024-03-12T16:00:30.5Z"})
        EXPECT_EQ(db::periods::local_stamp(stored), "2024-03-13 00:00:30") << stored;
    // Text in any of these forms yields no value. That includes a stamp with an offset, a date
    // alone, and a dot with no digits after it.
    for (const char* other : {"", "2024-03-12", "2024-03-12 24:00:00", "2024-03-12 16:00", "2024-03-12 16:00:30+08:00",
                              "2024-03-12 16:00:30.", "2024-03-12 16:00:30 ", "yesterday"})
        EXPECT_FALSE(db::periods::local_stamp(other)) << other;
    // Takes over from the Shanghai zone, which is still in scope, for the two checks below.
    testing_support::ScopedTz west("America/Los_Angeles");
    EXPECT_EQ(db::periods::local_stamp("2024-03-10 09:59:59"), "2024-03-10 01:59:59");
    // One second after 01:59:59 the local clock reads 03:00:00, because the hour from 02:00 is
    // skipped on that day.
    EXPECT_EQ(db::periods::local_stamp("2024-03-10 10:00:00"), "2024-03-10 03:00:00");
}

// ---------------------------------------------------------------------------
// Reports: a day, a week and a month around Wednesday 13 March 2024.

struct ReportMoment {
    Moment at;
    // Whether the moment belongs to 13 March, to the week of 11 to 17 March, and to March.
    bool day, week, month;
};

// Most entries sit within seconds of a day, week or month boundary, on one side or the other. Each
// label must be unique: the checks gather labels in a set and compare its size with the reported
// counts, so a repeated one would make them disagree.
const ReportMoment kReportMoments[] = {
    {{"03-13 00:00:30", {"2024-03-12 16:00:30", "2024-03-13 07:00:30"}}, true, true, true},
    {{"03-13 23:59:59", {"2024-03-13 15:59:59", "2024-03-14 06:59:59"}}, true, true, true},
    {{"03-12 23:59:59", {"2024-03-12 15:59:59", "2024-03-13 06:59:59"}}, false, true, true},
    {{"03-14 00:00:00", {"2024-03-13 16:00:00", "2024-03-14 07:00:00"}}, false, true, true},
    {{"03-11 00:00:00", {"2024-03-10 16:00:00", "2024-03-11 07:00:00"}}, false, true, true},
    {{"03-10 23:59:59", {"2024-03-10 15:59:59", "2024-03-11 06:59:59"}}, false, false, true},
    {{"03-17 23:59:59", {"2024-03-17 15:59:59", "2024-03-18 06:59:59"}}, false, true, true},
    {{"03-18 00:00:00", {"2024-03-17 16:00:00", "2024-03-18 07:00:00"}}, false, false, true},
    {{"03-01 00:00:05", {"2024-02-29 16:00:05", "2024-03-01 08:00:05"}}, false, false, true},
    {{"02-29 23:59:59", {"2024-02-29 15:59:59", "2024-03-01 07:59:59"}}, false, false, false},
    {{"03-31 23:59:59", {"2024-03-31 15:59:59", "2024-04-01 06:59:59"}}, false, false, true},
    {{"04-01 00:00:00", {"2024-03-31 16:00:00", "2024-04-01 07:00:00"}}, false, false, false},
    // Other forms of the same instants: a 'T' and a 'Z', a fraction, an offset.
    {{"03-13 00:00:00 (T, Z)", {"2024-03-12T16:00:00Z", "2024-03-13T07:00:00Z"}}, true, true, true},
    {{"03-12 23:59:59.999", {"2024-03-12 15:59:59.999", "2024-03-13 06:59:59.999"}}, false, true, true},
    {{"03-14 00:00:00 (offset)", {"2024-03-14T00:00:00+08:00", "2024-03-14T00:00:00-07:00"}}, false, true, true},
};

// Every moment is stored in the form of the zone under test, and the same labels are expected in
// both. By the flags, the day holds 3 of them, the week 9 and the month 13.
TEST(LocalDays, ReportsCountEachStampOnItsLocalDayWeekAndMonth) {
    for (const auto& zone : kZones) {
        testing_support::ScopedTz tz(zone.tz);
        Db d;
        auto ann = d.person("Ann");
        for (const auto& m : kReportMoments) {
            const std::string stamp = m.at.utc[zone.column];
            // The one stamp is used for creation and completion, and below for the blocker's start
            // and end, so four different lists can be compared with the same expected set.
            auto id = d.action({.title = m.at.local, .status = "done", .created_at = stamp, .completed_at = stamp});
            d.blocker(id, m.at.local, stamp, stamp);
            // The prefix keeps these titles apart from those of the completed actions.
            d.action({.title = std::string("waits from ") + m.at.local, .status = "waiting", .waiting_for = ann,
                      .waiting_since = stamp});
        }
        struct Period {
            const char* name;
            const char* start;
            const char* end;
            // A pointer to the flag that tells which moments this period should contain, so one
            // loop serves all three.
            bool ReportMoment::*in;
        } periods[] = {{"day", "2024-03-13", "2024-03-13", &ReportMoment::day},
                       {"week", "2024-03-11", "2024-03-17", &ReportMoment::week},
                       {"month", "2024-03-01", "2024-03-31", &ReportMoment::month}};
        for (const auto& p : periods) {
            SCOPED_TRACE(std::string(zone.tz) + " " + p.name);
            std::set<std::string> expected;
            for (const auto& m : kReportMoments)
                if (m.*(p.in)) expected.insert(m.at.local);
            auto ctx = db::reports::collect_report_data(d.conn, p.name, p.start, p.end);
            ASSERT_TRUE(ctx) << ctx.error().to_string();
            // Takes a pointer to the member to collect, as actions are known by title and blockers
            // by description. Order and repeats are lost in the set.
            auto titles = [](const auto& items, auto field) {
                std::set<std::string> out;
                for (const auto& i : items) out.insert(i.*field);
                return out;
            };
            EXPECT_EQ(titles(ctx->completed_actions, &models::report::CompletedActionItem::title), expected);
            EXPECT_EQ(titles(ctx->created_actions, &models::report::CreatedActionItem::title), expected);
            EXPECT_EQ(titles(ctx->new_blockers, &models::report::BlockerItem::description), expected);
            EXPECT_EQ(titles(ctx->resolved_blockers, &models::report::BlockerItem::description), expected);
            // The counts catch what the sets cannot, such as an action counted twice.
            EXPECT_EQ(ctx->status_summary.completed_count, static_cast<int>(expected.size()));
            EXPECT_EQ(ctx->status_summary.created_count, static_cast<int>(expected.size()));
        }

        // A daily report lists the waits that began before its local day ended.
        auto waiting = db::reports::query_waiting_items(d.conn, "2024-03-13");
        // The list has no lower bound, so a wait from 29 February is expected in it. The text
        // comparison used for the expected set works because the labels are zero-padded and fall
        // in one year.
        ASSERT_TRUE(waiting);
        std::set<std::string> waits, expected_waits;
        for (const auto& w : *waiting) waits.insert(w.title);
        for (const auto& m : kReportMoments)
            if (std::string(m.at.local).substr(0, 5) <= "03-13") expected_waits.insert(std::string("waits from ") + m.at.local);
        EXPECT_EQ(waits, expected_waits) << zone.tz;

        // Nothing stored was rewritten.
        auto stored = db::sqlite::query_all(
            d.conn, "SELECT completed_at FROM actions WHERE status = 'done' ORDER BY id",
            [](const db::sqlite::Row& r) { return r.get<std::string>(0); });
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), std::size(kReportMoments));
        // Rows come back by id, in the order they were inserted, so row i belongs to moment i. The
        // raw text is compared, so even a 'T', a 'Z' or an offset must have survived.
        for (size_t i = 0; i < stored->size(); ++i) EXPECT_EQ((*stored)[i], kReportMoments[i].at.utc[zone.column]);
    }
}

// Blocked days run on the local wall clock to the start of the end date.
TEST(LocalDays, ActiveBlockersCountDaysToTheLocalStartOfTheEndDate) {
    // From this moment to local 03-13 00:00 is seven days on the wall clock. In Los Angeles the
    // clocks go forward in between, so only 167 hours pass, 6.96 days. Subtracting the UTC
    // instants and cutting the fraction would give 6 there, and 7 in Shanghai.
    const Moment kWeekAgo{"03-06 00:00:00", {"2024-03-05 16:00:00", "2024-03-06 08:00:00"}};
    // One second later leaves 6 days, 23:59:59, which is cut to 6.
    const Moment kJustAfter{"03-06 00:00:01", {"2024-03-05 16:00:01", "2024-03-06 08:00:01"}};
    for (const auto& zone : kZones) {
        testing_support::ScopedTz tz(zone.tz);
        Db d;
        auto a = d.action({.title = "stuck", .status = "blocked"});
        d.blocker(a, "a week", kWeekAgo.utc[zone.column]);
        d.blocker(a, "a second less", kJustAfter.utc[zone.column]);
        auto ctx = db::reports::collect_report_data(d.conn, "daily", "2024-03-13", "2024-03-13");
        ASSERT_TRUE(ctx);
        // Both blockers are listed, whatever their age; the seven-day limit belongs to the
        // insights, not to the report.
        ASSERT_EQ(ctx->active_blockers.size(), 2u) << zone.tz;
        EXPECT_EQ(ctx->active_blockers[0].description, "a week") << zone.tz;
        EXPECT_EQ(ctx->active_blockers[0].blocked_days, 7) << zone.tz;
        EXPECT_EQ(ctx->active_blockers[1].blocked_days, 6) << zone.tz;
    }
}

// ---------------------------------------------------------------------------
// Insights with today Wednesday 13 March 2024: d14 = 02-28, d28 = 02-14,
// d30 = 02-12; the weeks end on 02-21, 02-28, 03-06 and 03-13.

struct DoneMoment {
    Moment at;
    // Set for the completions given to the project "busy", which are the ones its health figures
    // count.
    bool in_project;
};

// The first four entries straddle the ends of the 30-day window: 03-13 and 02-12 are in, while
// 03-14 and 02-11 are out. Entries 0 and 3 are also used by index further down, so the order
// matters.
const DoneMoment kDone[] = {
    {{"03-13 23:59:59 Wed", {"2024-03-13 15:59:59", "2024-03-14 06:59:59"}}, false},
    {{"03-14 00:00:00 Thu", {"2024-03-13 16:00:00", "2024-03-14 07:00:00"}}, false},
    {{"02-12 00:00:00 Mon", {"2024-02-11 16:00:00", "2024-02-12 08:00:00"}}, false},
    {{"02-11 23:59:59 Sun", {"2024-02-11 15:59:59", "2024-02-12 07:59:59"}}, false},
    {{"03-13 00:00:30 Wed", {"2024-03-12 16:00:30", "2024-03-13 07:00:30"}}, true},
    {{"03-07 00:00:00 Thu", {"2024-03-06 16:00:00", "2024-03-07 08:00:00"}}, false},
    {{"03-06 23:59:59 Wed", {"2024-03-06 15:59:59", "2024-03-07 07:59:59"}}, false},
    {{"02-28 00:00:10 Wed", {"2024-02-27 16:00:10", "2024-02-28 08:00:10"}}, true},
    {{"02-27 23:59:50 Tue", {"2024-02-27 15:59:50", "2024-02-28 07:59:50"}}, true},
};

// Seeds moments around each boundary and expects the same figures in both zones. Taken by its UTC
// date, 02-27 23:59:50 in Los Angeles would be 02-28 and would move to the wrong weekday and the
// wrong 14-day window.
TEST(LocalDays, InsightsWindowsWeekdaysAndDayCountsFollowTheLocalCalendar) {
    for (const auto& zone : kZones) {
        SCOPED_TRACE(zone.tz);
        testing_support::ScopedTz tz(zone.tz);
        Db d;
        // Its completions keep this old project out of the stale list.
        auto busy = d.project("busy", 9, "2024-01-01 00:00:00");
        // Created at local 02-28 00:00 and 23:59, and 02-29 00:00: idle for 14, 14 and 13 days.
        const char* idle_since[][2] = {{"2024-02-27 16:00:00", "2024-02-28 08:00:00"},
                                       {"2024-02-28 15:59:00", "2024-02-29 07:59:00"},
                                       {"2024-02-28 16:00:00", "2024-02-29 08:00:00"}};
        // Idle time is counted by dates, so creation at 00:00 and at 23:59 on 02-28 both give 14
        // days, the smallest number listed. The project from 02-29 has 13 and is left out.
        for (int i = 0; i < 3; ++i) d.project("idle " + std::to_string(i), i, idle_since[i][zone.column]);
        for (const auto& m : kDone) {
            const std::string stamp = m.at.utc[zone.column];
            // Creation lies outside the windows, so only the completion stamp is being tested.
            d.action({.title = m.at.local, .status = "done",
                      .project_id = m.in_project ? std::optional(busy) : std::nullopt,
                      .created_at = "2024-01-01 00:00:00", .completed_at = stamp});
        }
        d.action({.title = "dropped today", .status = "dropped", .updated_at = kDone[0].at.utc[zone.column]});
        // Dropped at 02-11 23:59:59 local time, one second before the window opens, so
        // dropped_count stays 1.
        d.action({.title = "dropped before", .status = "dropped", .updated_at = kDone[3].at.utc[zone.column]});
        auto stuck = d.action({.title = "stuck", .status = "blocked"});
        // Exactly seven days on the wall clock reaches the limit, and one second less does not.
        // The two waiting actions below use the same instants to check the same rule.
        d.blocker(stuck, "a week", zone.column == 0 ? "2024-03-05 16:00:00" : "2024-03-06 08:00:00");
        d.blocker(stuck, "a second less", zone.column == 0 ? "2024-03-05 16:00:01" : "2024-03-06 08:00:01");
        d.action({.title = "waits a week", .status = "waiting",
                  .waiting_since = zone.column == 0 ? "2024-03-05 16:00:00" : "2024-03-06 08:00:00"});
        d.action({.title = "waits a second less", .status = "waiting",
                  .waiting_since = zone.column == 0 ? "2024-03-05 16:00:01" : "2024-03-06 08:00:01"});

        // Today is given as a local date, so the zone affects only how the stored stamps are read.
        auto data = db::insights::compute_insights(d.conn, "2024-03-13");
        ASSERT_TRUE(data) << data.error().to_string();
        const auto& e = data->efficiency;
        // In the window: 03-13 twice, 02-12, 03-07, 03-06, 02-28, 02-27.
        EXPECT_EQ(e.done_count, 7);
        EXPECT_EQ(e.dropped_count, 1);
        // Mon 02-12; Tue 02-27; Wed 03-13 twice, 03-06, 02-28; Thu 03-07.
        EXPECT_EQ(e.weekday_distribution, (std::array<std::int32_t, 7>{1, 1, 4, 1, 0, 0, 0}));
        // The weeks cover 28 days, from 02-15 to 03-13, but the other figures cover 30. The
        // completion of 02-12 is therefore in done_count and in no week, and the four counts add
        // up to 6, not 7.
        ASSERT_EQ(e.weekly_throughput.size(), 4u);
        EXPECT_EQ(e.weekly_throughput[0].week_label, "02-15-02-21");
        EXPECT_EQ(e.weekly_throughput[0].count, 0);
        EXPECT_EQ(e.weekly_throughput[1].count, 2);  // 02-28, 02-27
        EXPECT_EQ(e.weekly_throughput[2].count, 1);  // 03-06
        // The completion at 03-07 00:00:00 belongs here, while the one a second earlier falls in
        // the week before.
        EXPECT_EQ(e.weekly_throughput[3].count, 3);  // 03-13 twice, 03-07

        auto health = std::find_if(data->project_health.begin(), data->project_health.end(),
                                   [](const auto& p) { return p.project_name == "busy"; });
        // Stops the test before the iterator is dereferenced if the project is not found.
        ASSERT_NE(health, data->project_health.end());
        // The current window opens at 02-28 00:00 local time. The completion ten seconds after
        // that counts here, and the one ten seconds before it counts in the previous window.
        EXPECT_EQ(health->completed_count, 2);       // 03-13, 02-28
        EXPECT_EQ(health->prev_completed_count, 1);  // 02-27
        EXPECT_EQ(health->trend, "up");

        const auto& r = data->risks;
        // Pairs in a set check each name with its day count and leave the order of the list open.
        std::set<std::pair<std::string, std::int32_t>> stale;
        for (const auto& p : r.stale_projects) stale.insert({p.project_name, p.days_since_activity});
        EXPECT_EQ(stale, (std::set<std::pair<std::string, std::int32_t>>{{"idle 0", 14}, {"idle 1", 14}}));
        ASSERT_EQ(r.long_blocked_actions.size(), 1u);
        EXPECT_EQ(r.long_blocked_actions[0].blocker_description, "a week");
        EXPECT_EQ(r.long_blocked_actions[0].blocked_days, 7);
        ASSERT_EQ(r.long_waiting_actions.size(), 1u);
        EXPECT_EQ(r.long_waiting_actions[0].title, "waits a week");
        EXPECT_EQ(r.long_waiting_actions[0].waiting_days, 7);

        // Nothing stored was rewritten.
        auto stamp = db::sqlite::query_scalar<std::string>(
            d.conn, "SELECT completed_at FROM actions WHERE title = ?1", std::string(kDone[0].at.local));
        // The title picks a single row, so one stamp stands for the rest here; it must still be
        // the UTC text that was inserted.
        ASSERT_TRUE(stamp);
        EXPECT_EQ(*stamp, kDone[0].at.utc[zone.column]);
    }
}

}  // namespace
