/*
 * Checks the backup settings file, the scheduler that works from it and the clock conversions both
 * use. The settings tests put literal text in a temporary folder and compare the whole loaded
 * BackupConfig, while the table tests pass fixed instants to the parsers and to is_due. The
 * scheduler tests first store settings with update_config, since a new scheduler over an empty
 * folder answers Off, and then run a check directly or through the loop. Results are read from
 * three places that have to agree: the scheduler's memory, the file on disk and the events kept by
 * the fake platform.
 */
#include "backup/config.hpp"
#include "backup/scheduler.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace backup_test;
using backup::BackupConfig;
using testing_support::FakePlatform;
using testing_support::TempDir;
using namespace std::chrono_literals;

TEST(BackupConfigFile, DefaultsAreWrittenAsSevenLinesWithoutFinalBreak) {
    TempDir t;
    // A missing file is no error: it reads as the same defaults that the unreadable texts in the
    // next test give.
    EXPECT_EQ(backup::config::load_config(t.path()), BackupConfig{});
    EXPECT_FALSE(fs::exists(t / "backup_config.json"));  // loading never writes
    // Neither folder exists yet, so save_config has to create both levels before it can write.
    ASSERT_TRUE(backup::config::save_config(t / "new" / "dir", BackupConfig{}));
    // Compared byte for byte, so key order, the two-space indent, null for both unset values and
    // the absent final newline all matter.
    EXPECT_EQ(read_file(t / "new" / "dir" / "backup_config.json"),
              "{\n  \"enabled\": false,\n  \"backupDir\": null,\n  \"intervalHours\": 24,\n  \"maxBackups\": 7,\n"
              "  \"lastBackupAt\": null\n}");
}

// Optional keys may be missing and unknown ones are ignored, but a missing required key, a wrong
// type, a repeated key or text after the value rejects everything. Nothing is salvaged: the text
// without maxBackups says enabled true, yet loads as disabled. Numbers must be written as
// integers, so 24.0 fails, and must fit 32 unsigned bits, so 4294967296 is one too large.
TEST(BackupConfigFile, ReadingRules) {
    // The values follow the member order, which is also the order the array form of the file is
    // read in.
    BackupConfig custom{true, "/b", 12, 3, "2024-01-01T00:00:00+00:00"};
    struct Case {
        std::string text;
        BackupConfig expected;
    } cases[] = {
        {R"({"enabled":true,"backupDir":"/b","intervalHours":12,"maxBackups":3,"lastBackupAt":"2024-01-01T00:00:00+00:00"})", custom},
        {R"([true,"/b",12,3,"2024-01-01T00:00:00+00:00"])", custom},
        {R"({"enabled":true,"intervalHours":12,"maxBackups":3,"extra":[1]})", {true, std::nullopt, 12, 3, std::nullopt}},
        {" \n{\"enabled\":true,\"intervalHours\":1,\"maxBackups\":1}\n\t ", {true, std::nullopt, 1, 1, std::nullopt}},
        // Each of these reads as the defaults as a whole.
        {R"({"enabled":true,"backupDir":"/b","intervalHours":12})", {}},
        {R"({"enabled":true,"intervalHours":24.0,"maxBackups":3})", {}},
        {R"({"enabled":true,"intervalHours":-1,"maxBackups":3})", {}},
        {R"({"enabled":true,"intervalHours":4294967296,"maxBackups":3})", {}},
        {R"({"enabled":"yes","intervalHours":1,"maxBackups":3})", {}},
        {R"({"enabled":null,"intervalHours":1,"maxBackups":3})", {}},
        {R"({"enabled":true,"intervalHours":1,"maxBackups":3,"backupDir":5})", {}},
        {R"({"enabled":true,"intervalHours":1,"maxBackups":3} x)", {}},
        {R"({"enabled":true,"enabled":false,"intervalHours":1,"maxBackups":3})", {}},
        {R"([true,"/b",12,3])", {}},
        {R"([true,"/b",12,3,null,6])", {}},
        {"{\"enabled\":true,\"backupDir\":\"\xff\",\"intervalHours\":1,\"maxBackups\":3}", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the file of one case from being read by the next.
        TempDir t;
        write_file(t / "backup_config.json", c.text);
        EXPECT_EQ(backup::config::load_config(t.path()), c.expected) << c.text;
    }
}

TEST(BackupConfigFile, MissingRequiredKeyIsNamed) {
    // from_json reports the reason, while load_config turns the same kind of failure into
    // defaults, so the message can only be checked here.
    auto r = BackupConfig::from_json(Json::parse(R"({"enabled":true,"maxBackups":1})"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("intervalHours"), std::string::npos) << r.error();
}

TEST(BackupScheduler, UpdateKeepsMemoryWhenTheFileCannotBeWritten) {
    TempDir t;
    backup::scheduler::BackupScheduler s(t.path());
    BackupConfig first{true, "/x", 1, 2, std::nullopt};
    ASSERT_TRUE(s.update_config(first));
    EXPECT_EQ(backup::config::load_config(t.path()), first);
    // The first save left a regular file, which has to go before a folder can take its name.
    fs::remove(t / "backup_config.json");
    fs::create_directory(t / "backup_config.json");  // a folder where the file goes
    auto r = s.update_config(BackupConfig{});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("Failed to write backup config: ")) << r.error().to_string();
    // The file is written before memory changes hands: after the failed save the scheduler still
    // answers with first, not with the defaults it was given.
    EXPECT_EQ(s.get_config(), first);
}

// A backup is due when the whole hours since the last one reach the interval, or when the last
// time is missing or unreadable. 23:59:59 counts as 23 hours and is not due at 24, and neither is
// half a second short of the full day.
TEST(BackupSchedule, DueTable) {
    using backup::clock::parse_rfc3339;
    auto now = *parse_rfc3339("2024-06-02T00:00:00Z");
    auto cfg = [](std::uint32_t hours, std::optional<std::string> last) {
        return BackupConfig{true, "/b", hours, 7, std::move(last)};
    };
    struct Case {
        BackupConfig config;
        bool due;
    } cases[] = {
        {cfg(24, std::nullopt), true},
        {cfg(24, "yesterday"), true},
        {cfg(24, "2024-06-01T00:00:01+00:00"), false},  // 23:59:59 ago
        {cfg(24, "2024-06-01T00:00:00+00:00"), true},
        {cfg(24, "2024-06-01T08:00:00+08:00"), true},  // the same instant with an offset
        {cfg(24, "2024-06-01T00:00:00.5Z"), false},
        {cfg(24, "2024-06-02T00:30:00+00:00"), false},  // 30 minutes in the future
        {cfg(0, "2024-06-02T00:30:00+00:00"), true},    // -30 min truncates to 0 hours
        {cfg(0, "2024-06-02T01:00:00+00:00"), false},   // -1 hour
        {cfg(1, "2024-06-01T23:00:00-00:00"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backup::scheduler::is_due(c.config, now), c.due) << c.config.last_backup_at.value_or("null");
}

TEST(BackupClock, Rfc3339WritesAsManyFractionDigitsAsNeeded) {
    using namespace std::chrono;
    // Built from calendar parts, so it is a UTC instant with no fraction; each line below adds one
    // unit to see how many digits appear.
    auto base = sys_days{2024y / 3 / 4} + 5h + 6min + 7s;
    EXPECT_EQ(backup::clock::rfc3339(base), "2024-03-04T05:06:07+00:00");
    // Digits come in groups of three: 120 ms is written .120 and not .12, 5 us takes six digits
    // and 7 ns nine.
    EXPECT_EQ(backup::clock::rfc3339(base + 120ms), "2024-03-04T05:06:07.120+00:00");
    EXPECT_EQ(backup::clock::rfc3339(base + 5us), "2024-03-04T05:06:07.000005+00:00");
    EXPECT_EQ(backup::clock::rfc3339(base + 7ns), "2024-03-04T05:06:07.000000007+00:00");
    auto dos = backup::clock::dos_time(base);
    // The DOS format stores seconds in steps of two, so 7 seconds become 3 and read back as 6.
    EXPECT_EQ(dos.time, (5 << 11) | (6 << 5) | 3);
    // DOS years count from 1980, which makes 2024 year 44.
    EXPECT_EQ(dos.date, (44 << 9) | (3 << 5) | 4);
    // A date before 1980 has no DOS form and is clamped to 1980-01-01 00:00:00, year 0 in the
    // packed value.
    auto early = backup::clock::dos_time(sys_days{1975y / 1 / 1});
    EXPECT_EQ(early.time, 0);
    EXPECT_EQ(early.date, (1 << 5) | 1);
    // In turn: a day that does not exist, a missing offset, hour 24, and an offset without its
    // colon.
    for (auto bad : {"2024-02-30T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00+0100"})
        EXPECT_FALSE(backup::clock::parse_rfc3339(bad)) << bad;
}

// The clock counts nanoseconds in 64 signed bits, which reaches from 1677 to 2262. The limit
// applies after the offset is taken off: 2262-04-12T01:47:16+02:00 is 23:47:16Z the day before and
// still fits, while one second past that does not.
TEST(BackupClock, TimesTheClockCannotHoldReadAsUnparsable) {
    using backup::clock::parse_rfc3339;
    using backup::clock::parse_stamp;
    struct Case {
        const char* text;
        bool readable;
    } rfc[] = {
        {"9999-12-31T00:00:00Z", false},        {"9999-12-31T23:59:59.999999999+14:00", false},
        {"2262-04-11T23:47:16Z", true},         {"2262-04-11T23:47:17Z", false},
        {"2262-04-12T01:47:16+02:00", true},    {"1677-09-21T00:12:44Z", true},
        {"1677-09-21T00:12:43Z", false},        {"0000-01-01T00:00:00Z", false},
    };
    for (const auto& c : rfc) EXPECT_EQ(parse_rfc3339(c.text).has_value(), c.readable) << c.text;
    EXPECT_FALSE(parse_stamp("99991231_000000"));
    EXPECT_FALSE(parse_stamp("16000101_000000"));
    // Midnight of the last day lies inside the range, although the end of that day does not.
    EXPECT_TRUE(parse_stamp("22620411_000000"));
    EXPECT_EQ(backup::clock::rfc3339(*parse_rfc3339("2262-04-11T23:47:16Z")), "2262-04-11T23:47:16+00:00");
    // The schedule: an unreadable last time is due; the far ends of the clock compare without overflow.
    auto now = *parse_rfc3339("2026-06-02T00:00:00Z");
    auto cfg = [](std::optional<std::string> last) { return BackupConfig{true, "/b", 24, 7, std::move(last)}; };
    EXPECT_TRUE(backup::scheduler::is_due(cfg("9999-12-31T00:00:00Z"), now));
    // The gap here is about 349 years, more than the roughly 292 that a signed 64-bit count of
    // nanoseconds can hold, so a plain subtraction would overflow.
    EXPECT_TRUE(backup::scheduler::is_due(cfg("1677-09-21T00:12:44.5Z"), now));
    EXPECT_FALSE(backup::scheduler::is_due(cfg("2262-04-11T23:47:16Z"), now));
    // The widest case, from one end of the clock to the other: some 584 years.
    EXPECT_TRUE(backup::scheduler::is_due(cfg("1677-09-21T00:12:44Z"), *parse_rfc3339("2262-04-11T23:47:16.5Z")));
}

namespace {
// Members are initialised in this order, and platform and sources take their paths from t, so t
// has to stay first. The image and logo folders are named but not created, so a backup has to cope
// without them.
struct SchedulerFixture {
    TempDir t;
    FakePlatform platform{t.path()};
    backup::scheduler::BackupSources sources{t / "orvanta.db", t / "images", t / "logos"};
    std::shared_ptr<backup::scheduler::BackupScheduler> scheduler;
    SchedulerFixture() {
        logging::set_enabled(false);
        make_db(sources.db_path, "x");
        scheduler = std::make_shared<backup::scheduler::BackupScheduler>(t.path());
    }
};
}  // namespace

TEST(BackupScheduler, CheckOffWithoutFolderAndBacksUpWhenDue) {
    SchedulerFixture f;
    backup::scheduler::NowFn now = [] { return std::chrono::system_clock::now(); };
    // Nothing is stored yet, so the default settings apply and the check is off.
    EXPECT_EQ(f.scheduler->check(f.platform, f.sources, now), backup::scheduler::CheckOutcome::Off);
    ASSERT_TRUE(f.scheduler->update_config({true, std::nullopt, 24, 7, std::nullopt}));
    // Enabled without a target folder is still off, and silently so: no event is sent.
    EXPECT_EQ(f.scheduler->check(f.platform, f.sources, now), backup::scheduler::CheckOutcome::Off);
    EXPECT_TRUE(f.platform.events().empty());

    // The unreadable last time makes the backup due at once.
    ASSERT_TRUE(f.scheduler->update_config({true, (f.t / "out").string(), 24, 7, "not a time"}));
    EXPECT_EQ(f.scheduler->check(f.platform, f.sources, now), backup::scheduler::CheckOutcome::BackedUp);
    auto done = f.platform.events_named("backup-completed");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload["success"], true);
    EXPECT_TRUE(fs::exists(std::string(done[0].payload["backupPath"])));
    auto last = f.scheduler->get_config().last_backup_at;
    ASSERT_TRUE(last);
    EXPECT_TRUE(backup::clock::parse_rfc3339(*last));
    EXPECT_TRUE(last->ends_with("+00:00"));
    // The new time has to reach the file as well as memory, or a restart would find the backup due
    // again.
    EXPECT_EQ(backup::config::load_config(f.t.path()).last_backup_at, last);
    // Not due again for 24 hours.
    EXPECT_EQ(f.scheduler->check(f.platform, f.sources, now), backup::scheduler::CheckOutcome::NotDue);
}

TEST(BackupScheduler, SettingsStoredDuringABackupSurviveItsRecord) {
    SchedulerFixture f;
    const std::string first_dir = (f.t / "first").string(), second_dir = (f.t / "second").string();
    ASSERT_TRUE(f.scheduler->update_config({true, first_dir, 24, 7, std::nullopt}));
    int calls = 0;
    // The second reading of the clock comes after the archive is written and
    // before the time is recorded: a command stores new settings right then.
    backup::scheduler::NowFn now = [&] {
        if (++calls == 2) {
            // This runs inside check on the same thread, so the test would hang if check held a
            // plain mutex that update_config also needs.
            EXPECT_TRUE(f.scheduler->update_config({true, second_dir, 6, 2, std::nullopt}));
        }
        return std::chrono::system_clock::now();
    };
    EXPECT_EQ(f.scheduler->check(f.platform, f.sources, now), backup::scheduler::CheckOutcome::BackedUp);
    auto mem = f.scheduler->get_config();
    // Recording the time changes only last_backup_at in the settings now stored. Writing back the
    // copy the check began with would bring back first_dir, 24 and 7.
    EXPECT_EQ(mem.backup_dir, second_dir);
    EXPECT_EQ(mem.interval_hours, 6u);
    EXPECT_EQ(mem.max_backups, 2u);
    EXPECT_TRUE(mem.last_backup_at);
    EXPECT_EQ(backup::config::load_config(f.t.path()), mem);
    // The running backup finishes in the folder it started with and leaves just the archive there.
    EXPECT_EQ(std::distance(fs::directory_iterator(first_dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(second_dir));
}

TEST(BackupScheduler, LoopSendsFailedAtEveryCheck) {
    SchedulerFixture f;
    // A plain file where a parent folder is needed makes creating the backup folder fail.
    write_file(f.t / "plain", "x");
    ASSERT_TRUE(f.scheduler->update_config({true, (f.t / "plain" / "sub").string(), 24, 7, std::nullopt}));
    {
        // The runtime lives only in this block and is destroyed before the list of events is
        // examined.
        runtime::Runtime rt(2);
        backup::scheduler::BackupScheduler::start(f.scheduler, f.platform, rt, f.sources, {10ms, [] {
                                                      return std::chrono::system_clock::now();
                                                  }});
        ASSERT_TRUE(f.platform.wait_for_event("backup-failed", 3));
    }
    for (auto& e : f.platform.events_named("backup-failed")) {
        // A failure carries the error text alone, without the success field of a completed backup.
        ASSERT_EQ(e.payload.size(), 1u);
        EXPECT_TRUE(std::string(e.payload["error"]).starts_with("Failed to create backup directory: ")) << e.payload;
    }
    EXPECT_TRUE(f.platform.events_named("backup-completed").empty());
    // No time is recorded for a failed backup, so it stays due and the next check tries again.
    EXPECT_FALSE(f.scheduler->get_config().last_backup_at);
}
