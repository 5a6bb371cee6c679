/*
 * Tests reminders from the repeat rule up to the running loop. The rule tests call next_occurrence
 * and is_due with fixed times. The pass tests put rows into a real database in a temporary folder,
 * run check_and_trigger and compare what the fake platform received with what was stored; the pass
 * memory lives in the fixture and carries over from one pass to the next. The loop tests start the
 * scheduler on a runtime with short periods and clocks of their own. Several tests change the data
 * or refuse writes between the notification and its recording.
 */
#include "db/database.hpp"
#include "logging.hpp"
#include "reminder_scheduler/reminder_scheduler.hpp"
#include "support/fake_platform.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace reminder_scheduler;
using models::json::Json;
using testing_support::FakePlatform;
using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {
// A mistyped time fails the test but still gives a value, so the tables can be built without
// reading an empty result.
LocalDateTime at(const char* text) {
    auto t = parse_local(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(LocalDateTime{});
}
// Turns "no next occurrence" into the word "none", so one text column holds both outcomes.
std::string next_text(const char* rule, const char* last) {
    auto n = next_occurrence(rule, at(last));
    return n ? format_local(*n) : "none";
}
}  // namespace

TEST(RepeatRule, NextOccurrenceTable) {
    // 2024-03-08 is a Friday, 2024-03-09 a Saturday, 2024-03-06 a Wednesday.
    struct Case {
        // An interval whose "days" is missing, fractional, text, zero or negative counts as one
        // day. So does 18446744073709551615, which does not fit a signed 64-bit number;
        // 9223372036854775807 does fit, but leads past any usable date and gives none. "weekly"
        // ignores its "days" and adds seven: 2024-02-26 becomes 2024-03-04.
        const char* rule;
        const char* last;
        // custom_weekly looks for the next listed day after the last firing, never the same day.
        // From Wednesday 2024-03-06, [1,3] gives Monday the 11th and [3] gives Wednesday the 13th.
        // Entries that are not whole numbers from 0 to 6 are skipped: [0,"mon",9,-1,6] gives
        // Saturday the 9th, and a list with nothing usable gives none.
        const char* next;
    } cases[] = {
        {R"({"type":"daily"})", "2024-03-08 09:00:30", "2024-03-09 09:00:30"},
        {R"({"type":"daily"})", "2024-03-09 02:30:00", "2024-03-10 02:30:00"},  // a DST night elsewhere: wall time kept
        {R"({"type":"weekly","days":3})", "2024-02-26 18:00:00", "2024-03-04 18:00:00"},
        {R"({"type":"weekdays"})", "2024-03-08 18:00:00", "2024-03-11 18:00:00"},
        {R"({"type":"weekdays"})", "2024-03-09 18:00:00", "2024-03-11 18:00:00"},
        {R"({"type":"weekdays"})", "2024-03-06 18:00:00", "2024-03-07 18:00:00"},
        {R"({"type":"interval","days":3})", "2024-02-28 08:00:00", "2024-03-02 08:00:00"},
        {R"({"type":"interval"})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":2.5})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":"3"})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":0})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":-5})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":18446744073709551615})", "2024-02-28 08:00:00", "2024-02-29 08:00:00"},
        {R"({"type":"interval","days":9223372036854775807})", "2024-02-28 08:00:00", "none"},
        {R"({"type":"custom_weekly","days":[1,3]})", "2024-03-06 07:00:00", "2024-03-11 07:00:00"},
        {R"({"type":"custom_weekly","days":[3]})", "2024-03-06 07:00:00", "2024-03-13 07:00:00"},
        {R"({"type":"custom_weekly","days":[0,"mon",9,-1,6]})", "2024-03-06 07:00:00", "2024-03-09 07:00:00"},
        {R"({"type":"custom_weekly","days":[]})", "2024-03-06 07:00:00", "none"},
        {R"({"type":"custom_weekly","days":["mon",7]})", "2024-03-06 07:00:00", "none"},
        {R"({"type":"custom_weekly"})", "2024-03-06 07:00:00", "none"},
        {R"({"type":"monthly"})", "2024-03-06 07:00:00", "none"},
        {R"({"type":"Daily"})", "2024-03-06 07:00:00", "none"},
        {R"({"days":1})", "2024-03-06 07:00:00", "none"},
        {"not json", "2024-03-06 07:00:00", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_text(c.rule, c.last), c.next) << c.rule << " after " << c.last;
}

TEST(RepeatRule, DueDecisionWithAnInjectedNow) {
    // Each case has the same remind_at, 2024-03-01 09:00:00, so only the rule, the last firing and
    // the current time decide.
    auto reminder = [](std::optional<std::string> rule, std::optional<std::string> last) {
        models::reminder::Reminder r;
        r.remind_at = "2024-03-01 09:00:00";
        r.repeat_rule = std::move(rule);
        r.last_triggered_at = std::move(last);
        return r;
    };
    // One millisecond before 09:00:30, the next daily occurrence: the fraction of a second counts,
    // and the reminder is not due yet.
    LocalDateTime just_before = at("2024-03-09 09:00:29");
    just_before.time_of_day += 999ms;
    struct Case {
        models::reminder::Reminder r;
        LocalDateTime now;
        // With no last firing, or one that can't be parsed, remind_at alone decides, and the exact
        // second already counts as due, even with a broken rule. With a valid last firing the next
        // occurrence decides, so an unknown rule such as "monthly" is not due even years later.
        bool due;
    } cases[] = {
        {reminder(std::nullopt, std::nullopt), at("2024-03-01 09:00:00"), true},
        {reminder(R"({"type":"custom_weekly","days":[]})", std::nullopt), at("2024-03-01 09:00:00"), true},
        {reminder("garbage", std::nullopt), at("2024-03-01 09:00:00"), true},
        {reminder(R"({"type":"daily"})", "yesterday morning"), at("2024-03-01 09:00:00"), true},
        {reminder(R"({"type":"daily"})", "2024-03-08 09:00:30"), just_before, false},
        {reminder(R"({"type":"daily"})", "2024-03-08 09:00:30"), at("2024-03-09 09:00:30"), true},
        {reminder(R"({"type":"monthly"})", "2024-03-08 09:00:30"), at("2030-01-01 00:00:00"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_due(c.r, c.now), c.due) << c.r.repeat_rule.value_or("-") << " / " << c.r.last_triggered_at.value_or("-");
}

namespace {
// One database, fake platform and pass memory per test. Calling pass() repeatedly keeps the same
// memory, as successive passes of one run would; a new fixture starts without any.
struct PassFixture {
    TempDir t;
    FakePlatform platform;
    std::shared_ptr<state::AppState> state;
    PassMemory memory;
    PassFixture() {
        logging::set_enabled(false);
        auto conn = db::init_db(t / "orvanta.db");
        EXPECT_TRUE(conn) << conn.error().to_string();
        state = std::make_shared<state::AppState>(std::move(*conn));
        // The reminders in these tests belong to this action, so "Write report" is the text shown
        // when a reminder has no title of its own.
        sql("INSERT INTO actions (id, title, project_id) VALUES (10, 'Write report', 1)");
    }
    template <class... A>
    void sql(const char* text, const A&... args) {
        // The lock is held for this one statement and released on return, so a pass can follow
        // directly. A failing ASSERT leaves only this helper, not the calling test.
        auto g = state->lock();
        auto r = g->conn().execute(text, args...);
        ASSERT_TRUE(r) << r.error().to_string();
    }
    template <class T>
    T scalar(const char* text) {
        auto g = state->lock();
        auto r = db::sqlite::query_scalar<T>(g->conn(), text);
        EXPECT_TRUE(r) << r.error().to_string();
        // A failed query has already been reported, and T{} lets the test go on; a 0 or an empty
        // text may therefore follow from an earlier failure.
        return r.value_or(T{});
    }
    // The default time is taken anew at each call. Tests that depend on the distance between
    // passes give their own.
    std::expected<void, std::string> pass(const LocalDateTime& now = local_now()) {
        return check_and_trigger(*state, platform, now, memory);
    }
};
}  // namespace

// Of the three rows only the first may fire: the second lies in 2999 and the third is switched
// off.
TEST(ReminderPass, DueOneShotFiresOnceAndTurnsInactive) {
    PassFixture f;
    f.sql("INSERT INTO reminders (id, action_id, remind_at, custom_title) VALUES (1, 10, '2000-01-01 09:00:00', 'Call Bob')");
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (2, 10, '2999-01-01 09:00:00')");
    f.sql("INSERT INTO reminders (id, action_id, remind_at, is_active) VALUES (3, 10, '2000-01-01 09:00:00', 0)");
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.platform.notifications(), (std::vector<std::pair<std::string, std::string>>{{"提醒", "Call Bob"}}));
    auto events = f.platform.events_named("reminder-triggered");
    ASSERT_EQ(events.size(), 1u);
    // Compares the serialized text, so the order of the keys is tested along with their values.
    EXPECT_EQ(events[0].payload.dump(),
              R"({"reminder_id":1,"action_id":10,"action_title":"Write report","custom_title":"Call Bob"})");
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 0);
    EXPECT_EQ(f.scalar<int>("SELECT last_triggered_at IS NOT NULL FROM reminders WHERE id = 1"), 1);
    EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), 1);
    // In SQL, joining with NULL gives NULL, so a single column left unset would spoil the whole
    // text.
    EXPECT_EQ(f.scalar<std::string>("SELECT reminder_id || '/' || action_id || '/' || action_title || '/' || custom_title || "
                                    "'/' || project_id FROM reminder_logs"),
              "1/10/Write report/Call Bob/1");
    // Not selected again.
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.platform.notifications().size(), 1u);
    EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), 1);
}

TEST(ReminderPass, EmptyCustomTitleShowsTheActionTitleAndRepeatingStaysActive) {
    PassFixture f;
    f.sql("INSERT INTO reminders (id, action_id, remind_at, repeat_rule, custom_title) "
          "VALUES (1, 10, '2000-01-01 09:00:00', '{\"type\":\"daily\"}', '')");
    ASSERT_TRUE(f.pass());
    // The notification falls back to the action's title, while the event passes the empty custom
    // title on as it is stored.
    EXPECT_EQ(f.platform.notifications().at(0).second, "Write report");
    EXPECT_EQ(f.platform.events_named("reminder-triggered").at(0).payload["custom_title"], "");
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 1);
    // Its next occurrence is a day after the firing.
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.platform.notifications().size(), 1u);
}

TEST(ReminderPass, UnrecordedFiringIsLoggedOnceAndNotRenotifiedWithinAMinute) {
    PassFixture f;
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    // Makes each update of a reminder fail while inserts into the log still work, so the firing
    // can be shown and logged but not marked on the reminder.
    f.sql("CREATE TRIGGER refuse BEFORE UPDATE ON reminders BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Chosen just before midnight, so that a comparison of the time of day alone would go wrong in
    // the next pass.
    LocalDateTime now = at("2024-05-05 23:59:30");
    ASSERT_TRUE(f.pass(now));
    EXPECT_EQ(f.platform.notifications().size(), 1u);
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 1);

    LocalDateTime soon = at("2024-05-06 00:00:10");  // 40 s later, across midnight
    ASSERT_TRUE(f.pass(soon));
    EXPECT_EQ(f.platform.notifications().size(), 1u);

    // This is 61 seconds after the first firing; the one 40 seconds after it was held back.
    ASSERT_TRUE(f.pass(at("2024-05-06 00:00:31")));  // a minute on it fires again
    EXPECT_EQ(f.platform.notifications().size(), 2u);
    // Two notifications have gone out, but the firing that could not be marked has only one log
    // row.
    EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), 1);

    f.sql("DROP TRIGGER refuse");
    // 89 seconds after the second firing, so it is no longer held back. The update works now,
    // which switches the reminder off and clears its entry in the memory.
    ASSERT_TRUE(f.pass(at("2024-05-06 00:02:00")));
    EXPECT_EQ(f.platform.notifications().size(), 3u);
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 0);
    EXPECT_TRUE(f.memory.unmarked.empty());
}

TEST(ReminderPass, SeveralInOrderAndAPoisonedLockEndsThePass) {
    PassFixture f;
    // The row with the lower id has the later time, so the expected order "a", "b" shows that
    // reminders fire by time and not by id.
    f.sql("INSERT INTO reminders (id, action_id, remind_at, custom_title) VALUES (1, 10, '2000-01-02 09:00:00', 'b')");
    f.sql("INSERT INTO reminders (id, action_id, remind_at, custom_title) VALUES (2, 10, '2000-01-01 09:00:00', 'a')");
    ASSERT_TRUE(f.pass());
    auto n = f.platform.notifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].second, "a");
    EXPECT_EQ(n[1].second, "b");
    f.state->poison();
    auto r = f.pass();
    // A lock that can't be taken comes back as the pass's error; it is neither thrown nor taken
    // for "nothing due".
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST(ReminderLoop, FirstPassAtOnceAndCatchUpAfterTheWallClockJumps) {
    PassFixture f;
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    // Atomic because the test writes it while the scheduler reads it through o.wall on a runtime
    // thread. It is declared outside the inner scope, so it outlives the runtime.
    std::atomic<long long> offset_s{0};
    {
        runtime::Runtime rt(2);
        LoopOptions o;
        // The loop wakes after each slice to look at the wall clock, so a jump is noticed within
        // milliseconds instead of after a full period.
        o.slice = 5ms;
        o.wall = [&] { return std::chrono::system_clock::now() + std::chrono::seconds(offset_s.load()); };
        start(f.state, f.platform, rt, o);
        ASSERT_TRUE(f.platform.wait_for_event("reminder-triggered", 1));
        // Added only after the first event, so the second one must come from a later pass.
        f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (2, 10, '2000-01-01 09:00:00')");
        // A minute "passes" while the machine sleeps: the next pass comes within a slice.
        offset_s = 61;
        // The 2 is the total number of events, the first one included. Five seconds are far less
        // than the minute the clock claims has gone by, so waiting it out in real time would fail.
        ASSERT_TRUE(f.platform.wait_for_event("reminder-triggered", 2, 5s));
    }
    EXPECT_EQ(f.platform.events_named("reminder-triggered").size(), 2u);
}

namespace {
// A desktop whose notification runs `during` (the user's edit while the pass fires).
struct EditingPlatform : FakePlatform {
    std::function<void()> during;
    // Records the notification first and runs the hook afterwards, so the hook acts when the
    // reminder has been shown but its firing is not stored yet.
    ports::PortResult<void> notify(const std::string& title, const std::string& body) override {
        auto r = FakePlatform::notify(title, body);
        // Calling an empty std::function throws, so a platform without a hook has to skip this.
        if (during) during();
        return r;
    }
};
}  // namespace

// A firing is recorded only if the reminder is still there, active and on the schedule the pass
// had read. Otherwise the user's change wins and neither a log row nor a trigger time is written.
// A new title leaves the schedule alone, so that firing is recorded as usual.
TEST(ReminderPass, AReminderChangedWhileItFiresStaysAsTheUserLeftIt) {
    struct Case {
        const char* what;
        const char* rule;  // of the stored reminder; nullptr: one-shot
        const char* edit;  // what the user does during the notification
        bool recorded;     // the firing is written (log row, trigger time)
    };
    const Case cases[] = {
        {"a one-shot given a new time", nullptr, "UPDATE reminders SET remind_at = '2999-01-01 08:00:00', is_active = 1, "
                                                 "last_triggered_at = NULL WHERE id = 1", false},
        {"a repeating one given a new rule", "{\"type\":\"daily\"}",
         "UPDATE reminders SET repeat_rule = '{\"type\":\"weekly\"}', is_active = 1, last_triggered_at = NULL WHERE id = 1",
         false},
        {"a one-shot switched off", nullptr, "UPDATE reminders SET is_active = 0 WHERE id = 1", false},
        {"a reminder deleted", nullptr, "DELETE FROM reminders WHERE id = 1", false},
        {"only the title changed", nullptr, "UPDATE reminders SET custom_title = 'renamed' WHERE id = 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PassFixture f;
        EditingPlatform platform;
        if (c.rule) f.sql("INSERT INTO reminders (id, action_id, remind_at, repeat_rule) VALUES (1, 10, '2000-01-01 09:00:00', ?1)", std::string(c.rule));
        else f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
        std::string edited;
        // Makes the user's edit and at once notes the row as text, so that whatever differs after
        // the pass was written by the pass.
        platform.during = [&] {
            f.sql(c.edit);
            // The outer COALESCE gives "gone" for a deleted row; the inner ones keep a NULL column
            // from turning the whole text into NULL.
            edited = f.scalar<std::string>("SELECT COALESCE((SELECT remind_at || '|' || COALESCE(repeat_rule, '-') || '|' || "
                                           "is_active || '|' || COALESCE(last_triggered_at, '-') FROM reminders WHERE id = 1), 'gone')");
        };
        // Calls the function directly because f.pass() would use the fixture's own platform, which
        // has no hook.
        ASSERT_TRUE(check_and_trigger(*f.state, platform, local_now(), f.memory));
        EXPECT_EQ(platform.notifications().size(), 1u);
        EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), c.recorded ? 1 : 0);
        const auto after = f.scalar<std::string>("SELECT COALESCE((SELECT remind_at || '|' || COALESCE(repeat_rule, '-') || '|' || "
                                                 "is_active || '|' || COALESCE(last_triggered_at, '-') FROM reminders WHERE id = 1), 'gone')");
        if (c.recorded) {
            // Recording turns "2000-01-01 09:00:00|-|1|-" into the same text with a 0 for the
            // active flag and a trigger time at the end.
            EXPECT_NE(after, edited);
            EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 0);
        } else {
            EXPECT_EQ(after, edited);
        }
        // Giving way to an edit is not a failed write, so nothing may stay behind that would hold
        // back a later firing.
        EXPECT_TRUE(f.memory.unmarked.empty());
    }
}

TEST(ReminderPass, TheTriggeredLineQuotesTheTitle) {
    PassFixture f;
    // A title that would otherwise end the line and forge one of its own, with a terminal escape.
    f.sql("UPDATE actions SET title = ?1 WHERE id = 10",
          std::string("Pay 'rent'\n[2026-01-01 00:00:00.000] [info] [orvanta] forged\x1b[2J"));
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    std::vector<std::string> lines;
    {
        testing_support::LogCapture log;
        ASSERT_TRUE(f.pass());
        // The lines are copied while the capture is still alive, since they are examined after it
        // has ended.
        lines = log.lines();
    }
    std::vector<std::string> triggered;
    for (const auto& line : lines) {
        // The forged text would have to stand at the start of a line to pass for an entry, so this
        // is checked for each line.
        EXPECT_FALSE(line.starts_with("[2026-01-01")) << "a log line was forged: " << line;
        if (line.find("Reminder triggered") != std::string::npos) triggered.push_back(line);
    }
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_TRUE(triggered[0].ends_with(
        "Reminder triggered: id=1, action=\"Pay 'rent'\\n[2026-01-01 00:00:00.000] [info] [orvanta] forged\\u{1b}[2J\", "
        "deactivate=true"))
        << triggered[0];
}

namespace {
// The reminder's row and the count of log rows, read by a connection of its own.
std::string stored_firing(const std::filesystem::path& file) {
    // A second connection sees only what has been committed, so this shows what a restarted
    // program would find.
    auto conn = db::sqlite::Connection::open(file);
    EXPECT_TRUE(conn);
    if (!conn) return "";
    // Gives active flag, last firing and number of log rows: "1|-|0" is a reminder that has not
    // fired.
    auto row = db::sqlite::query_scalar<std::string>(
        *conn, "SELECT is_active || '|' || COALESCE(last_triggered_at, '-') || '|' || "
               "(SELECT COUNT(*) FROM reminder_logs) FROM reminders WHERE id = 1");
    EXPECT_TRUE(row) << row.error().to_string();
    return row.value_or("");
}
}  // namespace

TEST(ReminderLoop, WhileWritesAreRefusedItPausesQuietlyAndTheDueReminderFiresAfterTheRestart) {
    PassFixture f;
    const auto file = f.t / "orvanta.db";
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    // Set before the loop starts, so even the first pass meets a database that takes no writes.
    f.state->refuse_writes("restarting");
    std::atomic<int> passes{0};
    LoopOptions o;
    o.period = 20ms;
    o.slice = 5ms;
    // Counts the times the loop asks for the current time, which lets the test wait for several
    // passes instead of a fixed delay.
    o.now = [&] {
        ++passes;
        return local_now();
    };
    std::vector<std::string> lines;
    {
        testing_support::LogCapture log;
        {
            runtime::Runtime rt(2);
            start(f.state, f.platform, rt, o);
            // Waits for six passes, but no longer than ten seconds, so a loop that hangs fails the
            // test instead of blocking it.
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (passes < 6 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        }
        lines = log.lines();
    }
    ASSERT_GE(passes.load(), 6);
    EXPECT_TRUE(f.platform.notifications().empty());
    EXPECT_TRUE(f.platform.events_named("reminder-triggered").empty());
    // One line says so; nothing is logged as failed, pass after pass.
    std::vector<std::string> said;
    for (const auto& line : lines)
        if (line.find("Reminder scheduler started") == std::string::npos) said.push_back(line);
    // At least six passes ran, yet apart from the start message there is one line: the pause is
    // announced once and not at each pass.
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_TRUE(said[0].ends_with("Reminders paused while the database takes no writes: \"restarting\"")) << said[0];
    // The reminder is untouched on disk, and this is what lets it fire after the restart.
    EXPECT_EQ(stored_firing(file), "1|-|0");

    // The restart: the database closed, opened again, the scheduler started anew.
    ASSERT_TRUE(f.state->close());
    auto conn = db::init_db(file);
    ASSERT_TRUE(conn) << conn.error().to_string();
    auto restarted = std::make_shared<state::AppState>(std::move(*conn));
    {
        runtime::Runtime rt(2);
        // Uses the same platform, so the notification counted below must come from this second
        // run, as the first one showed none.
        start(restarted, f.platform, rt, o);
        ASSERT_TRUE(f.platform.wait_for_event("reminder-triggered", 1));
    }
    ASSERT_TRUE(restarted->close());
    EXPECT_EQ(f.platform.notifications().size(), 1u);
    const auto after = stored_firing(file);
    // The row must be inactive with one log row. The last condition rules out "0|-|1", a reminder
    // switched off without its trigger time.
    EXPECT_TRUE(after.starts_with("0|") && after.ends_with("|1") && after != "0|-|1") << after;
}

TEST(ReminderPass, WritesRefusedAndTakenAgainWithinOneRun) {
    PassFixture f;
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    std::vector<std::string> lines;
    {
        testing_support::LogCapture log;
        f.state->refuse_writes("restarting");
        ASSERT_TRUE(f.pass());
        ASSERT_TRUE(f.pass());
        EXPECT_TRUE(f.platform.notifications().empty());
        // The restore could not be asked for after all: the reminder fires at the next pass.
        f.state->allow_writes();
        ASSERT_TRUE(f.pass());
        lines = log.lines();
    }
    EXPECT_EQ(f.platform.notifications().size(), 1u);
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 0);
    EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), 1);
    // Two refused passes add one line between them, so there are three in all: paused, resumed and
    // triggered, in that order.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("Reminders paused"), std::string::npos);
    EXPECT_NE(lines[1].find("Reminders resumed"), std::string::npos);
    EXPECT_NE(lines[2].find("Reminder triggered: id=1"), std::string::npos);
}

TEST(ReminderPass, WritesRefusedWhileItFiresLeaveItToFireAgainWithoutAFailure) {
    PassFixture f;
    EditingPlatform platform;
    f.sql("INSERT INTO reminders (id, action_id, remind_at) VALUES (1, 10, '2000-01-01 09:00:00')");
    // Refuses writes from inside the notification: the reminder has been shown by then, but its
    // firing can no longer be stored.
    platform.during = [&] { f.state->refuse_writes("restarting"); };
    std::string text;
    {
        testing_support::LogCapture log;
        ASSERT_TRUE(check_and_trigger(*f.state, platform, local_now(), f.memory));
        text = log.text();
    }
    EXPECT_EQ(platform.notifications().size(), 1u);
    // Refused writes are an announced pause, so the log must not call this firing failed.
    EXPECT_EQ(text.find("Failed"), std::string::npos) << text;
    EXPECT_NE(text.find("Reminders paused"), std::string::npos) << text;
    // With an entry here the next pass would hold the reminder back for a minute. Because there is
    // none, the pass below fires at once, unlike after an update that failed.
    EXPECT_TRUE(f.memory.unmarked.empty());
    // Nothing of the firing is stored, so it fires again once writes are taken.
    platform.during = nullptr;
    f.state->allow_writes();
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 1);
    ASSERT_TRUE(check_and_trigger(*f.state, platform, local_now(), f.memory));
    // The user sees the reminder twice: a repeated notification is accepted here rather than a
    // firing of which nothing is stored.
    EXPECT_EQ(platform.notifications().size(), 2u);
    EXPECT_EQ(f.scalar<int>("SELECT is_active FROM reminders WHERE id = 1"), 0);
    // Only the second firing left a log row.
    EXPECT_EQ(f.scalar<int>("SELECT COUNT(*) FROM reminder_logs"), 1);
}
