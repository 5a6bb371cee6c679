// Hostile arguments through the dispatcher: each is refused with a clear error
// before anything is written, what is stored stays as it was, and the next
// backup still succeeds.

#include "backup/scheduler.hpp"
#include "fixture.hpp"
#include "logging.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

namespace {

// Sends a table of bad arguments through the dispatcher and takes a snapshot around each row of
// it: the connection's change count, the names of the stored files and the configured backup
// folder must be the same afterwards, and a real backup must then work. That needs a scheduler, so
// the fixture builds the dispatcher a second time with one. The other two tests look at the
// opposite side: values at the edge of what is accepted, and a bad date already in the database
// that a report has to pass over.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class HostileInputTest : public CommandsTest {
protected:
    // The base must run first: it creates the data folder and the state used here. Its dispatcher
    // has no scheduler, so it is replaced by one that shares the same state, platform and runtime.
    void SetUp() override {
        logging::set_enabled(false);
        CommandsTest::SetUp();
        scheduler_ = std::make_shared<backup::scheduler::BackupScheduler>(data_dir());
        commands::Context ctx;
        ctx.state = state_;
        ctx.platform = platform();
        ctx.runtime = &rt_;
        ctx.scheduler = scheduler_;
        dispatcher_ = std::make_unique<commands::Dispatcher>(ctx);
    }
    // The switch is not part of the fixture, so it is turned back on for tests that run later in
    // the same process.
    void TearDown() override { logging::set_enabled(true); }

    // Rows written, updated or deleted on the shared connection so far.
    int total_changes() {
        // SQLite counts from the opening of the connection, so only the difference between two
        // readings means anything. Writes made through another connection are not counted.
        auto g = state_->lock();
        return sqlite3_total_changes(g->conn().raw());
    }
    // The stored files under images/ and logos/.
    std::set<std::string> stored_files() {
        std::set<std::string> out;
        for (const char* dir : {"images", "logos"}) {
            std::error_code ec;
            // With an error code a missing folder ends the loop instead of throwing, and counts as
            // empty. The folder's name is put in front, so an image and a logo of the same name
            // stay apart.
            for (fs::directory_iterator it(data_dir() / dir, ec), end; !ec && it != end; it.increment(ec))
                out.insert(std::string(dir) + "/" + it->path().filename().string());
        }
        return out;
    }
    // Two things can go wrong: the command may fail, or it may answer and report `success` as
    // false. The field is read only from an answer that came back.
    void expect_backup_succeeds(const std::string& what) {
        auto r = call("create_backup_now");
        EXPECT_TRUE(r.ok) << what << ": " << r.value.dump();
        if (r.ok) {
            EXPECT_EQ(r.value["success"], true) << what;
        }
    }

    std::shared_ptr<backup::scheduler::BackupScheduler> scheduler_;
};

// Ten characters of a valid date, a NUL and an `x` make 12. A check that stopped at the NUL would
// see a good date.
std::string nul_text() { return std::string("2024-01-01\0x", 12); }

// Creates one valid row of each kind first, so that a call in the table fails for its bad value
// and not for an unknown id.
TEST_F(HostileInputTest, RefusedArgumentsWriteNothingAndBackupsGoOn) {
    const std::int64_t action = ok("create_action", {{"input", {{"title", "a"}}}})["id"];
    const std::int64_t progress = ok("create_progress", {{"actionId", action}, {"input", {{"content", "c"}}}})["id"];
    const std::int64_t reminder =
        ok("create_reminder", {{"actionId", action}, {"input", {{"remind_at", "2030-01-01 09:00:00"}}}})["id"];
    const std::int64_t project = ok("create_project", {{"input", {{"name", "p"}}}})["id"];
    const std::int64_t blocker =
        ok("create_blocker", {{"input", {{"action_id", action}, {"blocker_type", "external"}, {"description", "d"}}}})["id"];
    const Json note_a = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}, {"originalName", "a.png"}});
    const Json note_b = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}, {"originalName", "b.png"}});
    // Opening a named pipe for reading normally waits for a writer, and none comes here. The
    // commands must find out what kind of file it is without waiting, or the test would hang.
    const fs::path fifo = tmp_ / "pipe.zip";
    const fs::path fifo_png = tmp_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifo_png.c_str(), 0600), 0);
    // Serves twice: as a logo that is no image, and as a backup folder that is no folder.
    const fs::path plain_file = tmp_ / "notes";
    std::ofstream(plain_file) << "just text";
    const fs::path folder = tmp_ / "backups-here";
    fs::create_directories(folder);
    // This stored setting is what the refused changes are measured against: after each row the
    // folder must still be this one.
    ASSERT_TRUE(ok("set_backup_config", {{"config", {{"enabled", false}, {"backupDir", folder.string()},
                                                     {"intervalHours", 24}, {"maxBackups", 50}}}})
                    .is_null());

    // One MiB of digits. With the limit on the length of the answers below, it shows that a
    // refused value is not repeated in full.
    const std::string big(1 << 20, '7');
    // Month 13, a zero date, plain text, a hidden NUL, great length, 29 February in a year that is
    // no leap year, a one-digit month and a leading space.
    const std::vector<std::string> bad_dates = {"2024-13-45", "0000-00-00", "x", nul_text(), big, "2023-02-29",
                                                "2024-1-05",  " 2024-01-05"};
    // Takes the arguments by value, so each call gets its own copy. Indexing with a JSON pointer
    // creates the member if it is missing, as with `/today` on an empty object.
    auto with = [](Json args, const Json::json_pointer& at, const std::string& v) {
        args[at] = v;
        return args;
    };
    // Turns one command into eight calls, one for each bad date, with the same expected prefix.
    auto date_calls = [&](const char* cmd, Json args, const char* at, const std::string& prefix) {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& d : bad_dates) out.emplace_back(prefix, with(args, Json::json_pointer(at), d));
        return std::make_pair(std::string(cmd), out);
    };

    // A prefix is enough, because the rest of a message may describe the accepted form.
    struct Row {
        const char* what;
        std::string cmd;
        std::vector<std::pair<std::string, Json>> calls;  // error prefix, arguments
    };
    std::vector<Row> rows;
    // `at` is where the value goes and `key` is the name the error must show. They differ in a
    // batch: the value goes to `/inputs/1/due_date`, and the message names `due_date`.
    auto add_dates = [&](const char* what, const char* cmd, Json args, const char* at, const char* key) {
        auto [name, calls] = date_calls(cmd, std::move(args), at, std::string("Invalid input: `") + key + "` must be");
        rows.push_back({what, name, calls});
    };
    // Odd image names: refused before a file is written.
    rows.push_back({"a control character as the whole extension", "upload_action_notes_image",
                    {{"Invalid input: the file name's extension cannot be used",
                      {{"actionId", action}, {"imageData", {1}}, {"originalName", "clip\u0001"}}},
                     {"Invalid input: the file name's extension cannot be used",
                      {{"actionId", action}, {"imageData", {1}}, {"originalName", "a.p g"}}},
                     {"Invalid input: the file name's extension cannot be used",
                      {{"actionId", action}, {"imageData", {1}}, {"originalName", "a." + std::string(17, 'x')}}}}});
    // The single byte is no image, yet the error expected is about the name: the extension is
    // checked before the content.
    rows.push_back({"a control character after the dot", "upload_progress_image",
                    {{"Invalid input: the file name's extension cannot be used",
                      {{"progressId", progress}, {"imageData", {1}}, {"originalName", "x.\u001f"}}}}});
    // Dates and times of every kind.
    add_dates("a due date", "create_action", {{"input", {{"title", "t"}}}}, "/input/due_date", "due_date");
    add_dates("a planned date", "create_action", {{"input", {{"title", "t"}}}}, "/input/scheduled_date", "scheduled_date");
    // The first entry is good. A batch that wrote it before looking at the second would move the
    // change count.
    add_dates("a due date in a batch", "batch_create_actions", {{"inputs", Json::array({Json{{"title", "ok"}}, Json{{"title", "t"}}})}},
              "/inputs/1/due_date", "due_date");
    // For an update the bad date is the only field, so nothing else in the call can be at fault.
    add_dates("a due date change", "update_action", {{"id", action}, {"input", Json::object()}}, "/input/due_date", "due_date");
    add_dates("a focus date", "set_focus_slot", {{"id", action}, {"input", {{"slot", "mit1"}}}}, "/input/date", "date");
    add_dates("the carry-over day", "carry_over_focus_actions", Json::object(), "/today", "today");
    add_dates("a progress day", "create_progress", {{"actionId", action}, {"input", {{"content", "c"}}}},
              "/input/occurred_at", "occurred_at");
    add_dates("a progress day change", "update_progress", {{"id", progress}, {"input", Json::object()}},
              "/input/occurred_at", "occurred_at");
    add_dates("a deadline", "create_project", {{"input", {{"name", "q"}}}}, "/input/deadline", "deadline");
    add_dates("a deadline change", "update_project", {{"id", project}, {"input", Json::object()}}, "/input/deadline",
              "deadline");
    add_dates("an expected resolve date", "create_blocker",
              {{"input", {{"action_id", action}, {"blocker_type", "external"}, {"description", "d"}}}},
              "/input/expected_resolve_date", "expected_resolve_date");
    add_dates("an expected resolve date change", "update_blocker", {{"id", blocker}, {"input", Json::object()}},
              "/input/expected_resolve_date", "expected_resolve_date");
    // The other required value is the action's id, so the input holds the reminder time alone.
    add_dates("a reminder time", "create_reminder", {{"actionId", action}, {"input", Json::object()}}, "/input/remind_at",
              "remind_at");
    add_dates("a reminder time change", "update_reminder", {{"id", reminder}, {"input", Json::object()}},
              "/input/remind_at", "remind_at");
    // Hour 24, a `T` in place of the space, and a date without a time. A reminder takes all of
    // `2030-01-01 09:00:00`, nothing shorter.
    rows.push_back({"reminder times out of range", "create_reminder",
                    {{"Invalid input: `remind_at` must be",
                      {{"actionId", action}, {"input", {{"remind_at", "2030-01-01 24:00:00"}}}}},
                     {"Invalid input: `remind_at` must be",
                      {{"actionId", action}, {"input", {{"remind_at", "2030-01-01T09:00:00"}}}}},
                     {"Invalid input: `remind_at` must be", {{"actionId", action}, {"input", {{"remind_at", "2030-01-01"}}}}}}});
    {
        // This field has its own list because it takes another form, a timestamp with `T` and `Z`
        // such as `2026-01-01T00:00:00Z`.
        Row r{"the last backup time", "set_backup_config", {}};
        for (const auto& d : {std::string("x"), std::string("2024-13-45T00:00:00Z"), nul_text(), big})
            r.calls.push_back({"Invalid input: `lastBackupAt` must be",
                               {{"config", {{"enabled", false}, {"intervalHours", 24}, {"maxBackups", 7}, {"lastBackupAt", d}}}}});
        rows.push_back(r);
    }
    {
        Row r{"backup folders", "set_backup_config", {}};
        // Relative paths, the root in two spellings, a folder whose parent is missing, a plain
        // file, and a path with a NUL, whose length of 8 keeps the `b` after it.
        for (const auto& d : {std::string("a/b"), std::string("."), std::string("../x"), std::string("/"),
                              std::string("//"), (tmp_ / "no-such" / "deeper").string(), plain_file.string(),
                              std::string("/tmp/a\0b", 8)})
            r.calls.push_back({"Invalid input: `backupDir` must",
                               {{"config", {{"enabled", true}, {"backupDir", d}, {"intervalHours", 1}, {"maxBackups", 7}}}}});
        rows.push_back(r);
    }
    // Named pipes and files that are no images.
    rows.push_back({"a named pipe as an archive", "get_backup_info",
                    {{"Failed to open backup file: not a regular file", {{"backupPath", fifo.string()}}}}});
    // The same file as above, through the command that would replace the stored data.
    rows.push_back({"a named pipe to restore", "restore_from_backup",
                    {{"Failed to open backup file: not a regular file", {{"backupPath", fifo.string()}}}}});
    // The pipe is named `.png`, so it passes the check on the name and is refused for its kind.
    // The other two are readable files without an extension, refused for their content.
    rows.push_back({"logos that are no images", "upload_project_logo",
                    {{"Invalid input: not a regular file", {{"filePath", fifo_png.string()}}},
                     {"不支持的图片格式: 文件不是", {{"filePath", plain_file.string()}}},
                     {"不支持的图片格式: 文件不是", {{"filePath", "/proc/self/environ"}}}}});
    // An image id and a file name that do not belong together.
    rows.push_back({"another image's file name", "delete_action_notes_image",
                    {{"Invalid input: the file name is not the one image",
                      {{"id", note_a["id"]}, {"fileName", note_b["file_name"]}}}}});
    // Pages that never end.
    rows.push_back({"page sizes below 1", "list_reminder_logs",
                    {{"Invalid input: `pageSize` must be 1 or more", {{"page", 0}, {"pageSize", -1}}},
                     {"Invalid input: `pageSize` must be 1 or more", {{"page", 0}, {"pageSize", 0}}},
                     {"Invalid input: `page` must be 0 or more", {{"page", -1}, {"pageSize", 10}}}}});
    // The same limits as in the list over all reminders, tested again because this is a separate
    // command with its own arguments.
    rows.push_back({"pages by action below 0", "list_reminder_logs_by_action",
                    {{"Invalid input: `pageSize` must be 1 or more", {{"actionId", action}, {"page", 0}, {"pageSize", -1}}},
                     {"Invalid input: `page` must be 0 or more", {{"actionId", action}, {"page", -2}, {"pageSize", 10}}}}});
    // Report types that cannot be generated.
    {
        // An empty type, a type in capitals, and one of 5000 characters, which the answer must not
        // repeat in full.
        Row r{"report types", "save_ai_report", {}};
        for (const auto& t : {std::string(""), std::string("INBOX"), std::string(5000, 'w')})
            r.calls.push_back({"Invalid input: 不支持的报告类型: ",
                               {{"input", {{"reportType", t}, {"startDate", "2024-01-01"}, {"endDate", "2024-01-01"},
                                           {"content", "c"}}}}});
        rows.push_back(r);
    }

    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Read afresh for each row, after the backup of the row before it, so that whatever a
        // backup writes or stores is not held against the refusals.
        const int changes = total_changes();
        const auto files = stored_files();
        for (const auto& [prefix, args] : row.calls) {
            std::string text = err(row.cmd, args);
            EXPECT_TRUE(text.starts_with(prefix)) << row.cmd << " -> " << text;
            // The message must stay short even when the refused value was a MiB long.
            EXPECT_LT(text.size(), 400u) << row.cmd;
        }
        EXPECT_EQ(total_changes(), changes) << "something was written";
        EXPECT_EQ(stored_files(), files);
        // Matters most for the rows that call `set_backup_config`: a refused setting must not
        // replace the stored one.
        EXPECT_EQ(ok("get_backup_config")["backupDir"], folder.string());
        // Comes last, once the counts have been compared.
        expect_backup_succeeds(row.what);
    }

    // Both images are still there, and an unknown id with a real name removes nothing.
    EXPECT_TRUE(ok("delete_action_notes_image", {{"id", 424242}, {"fileName", note_b["file_name"]}}).is_null());
    // Both rows are left: neither the mismatched pair in the table nor the unknown id just above
    // removed one.
    EXPECT_EQ(ok("get_action_notes_images", {{"actionId", action}}).size(), 2u);
    EXPECT_TRUE(fs::exists(data_dir() / "images" / note_a["file_name"].get<std::string>()));
    EXPECT_TRUE(fs::exists(data_dir() / "images" / note_b["file_name"].get<std::string>()));
    // The right pair removes the row and its own file only.
    EXPECT_TRUE(ok("delete_action_notes_image", {{"id", note_b["id"]}, {"fileName", note_b["file_name"]}}).is_null());
    // The other image of the same action keeps its file.
    EXPECT_TRUE(fs::exists(data_dir() / "images" / note_a["file_name"].get<std::string>()));
    EXPECT_FALSE(fs::exists(data_dir() / "images" / note_b["file_name"].get<std::string>()));
    expect_backup_succeeds("after the deletion");
}

// The counterpart to the refusals: values at the edge of each accepted form, so that a stricter
// check cannot shut them out unnoticed.
TEST_F(HostileInputTest, TheFormsEachFieldTakesStillWork) {
    // 29 February is valid in 2024, a leap year, and an empty text is accepted where a date is
    // optional.
    const std::int64_t action =
        ok("create_action", {{"input", {{"title", "a"}, {"due_date", "2024-02-29"}, {"scheduled_date", ""}}}})["id"];
    // An empty text replaces the date, and comes back as `""` and not as null.
    EXPECT_EQ(ok("update_action", {{"id", action}, {"input", {{"due_date", ""}}}})["due_date"], "");
    EXPECT_EQ(ok("set_focus_slot", {{"id", action}, {"input", {{"slot", "mit2"}, {"date", "2026-12-31"}}}})["focus_date"],
              "2026-12-31");
    EXPECT_TRUE(ok("carry_over_focus_actions", {{"today", "2027-01-01"}}).is_array());
    // The last day that four digits for the year can express.
    EXPECT_EQ(ok("create_progress", {{"actionId", action}, {"input", {{"content", "c"}, {"occurred_at", "9999-12-31"}}}})
                  ["occurred_at"],
              "9999-12-31");
    // The last second of a day is accepted, whereas hour 24 is refused in the test above.
    EXPECT_EQ(ok("create_reminder", {{"actionId", action}, {"input", {{"remind_at", "2030-02-28 23:59:59"}}}})["remind_at"],
              "2030-02-28 23:59:59");
    EXPECT_TRUE(ok("create_project", {{"input", {{"name", "p"}, {"deadline", ""}}}})["deadline"].is_string());
    // A logo without an extension is accepted when its content is a PNG.
    const fs::path png = tmp_ / "logo-without-extension";
    std::ofstream(png, std::ios::binary) << kPng;
    const fs::path svg = tmp_ / "logo.svg";
    // A byte order mark, an XML declaration and a comment stand before the root element; the check
    // on the content has to get past all three to find `<svg`.
    std::ofstream(svg) << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    for (const auto& p : {png, svg}) EXPECT_TRUE(ok("upload_project_logo", {{"filePath", p.string()}}).get<std::string>().starts_with("image:"));
    EXPECT_TRUE(ok("save_ai_report", {{"input", {{"reportType", "weekly"}, {"startDate", "2024-01-01"},
                                                {"endDate", "2024-01-07"}, {"content", "c"}}}})
                    .is_object());
    // An existing folder, or a new one inside an existing folder (the backup makes it).
    for (const auto& dir : {tmp_.path(), tmp_ / "Orvanta Backups"})
        EXPECT_TRUE(ok("set_backup_config", {{"config", {{"enabled", false}, {"backupDir", dir.string()},
                                                         {"intervalHours", 24}, {"maxBackups", 7},
                                                         {"lastBackupAt", "2026-01-01T00:00:00Z"}}}})
                        .is_null());
    // The loop has stored two settings and the second is in force, so the archive must land in the
    // folder that did not exist yet. A backup asked for by hand runs although `enabled` is false.
    const auto made = ok("create_backup_now");
    EXPECT_EQ(fs::path(made["backupPath"].get<std::string>()).parent_path(), tmp_ / "Orvanta Backups");
}

// One action with an impossible date and one that is truly overdue: the report must skip the first
// without failing and still list the second.
TEST_F(HostileInputTest, InsightsPassOverStoredDatesThatAreNoDates) {
    // An older file may hold what no command accepts any more.
    const std::int64_t bad = ok("create_action", {{"input", {{"title", "odd"}}}})["id"];
    // Long past on any day the test runs, so it counts as overdue.
    const std::int64_t late = ok("create_action", {{"input", {{"title", "late"}, {"due_date", "2020-01-01"}}}})["id"];
    {
        // The braces end the lock's life before the next command, which works on the same state.
        auto g = state_->lock();
        // Written with SQL, because `update_action` would refuse this date.
        ASSERT_TRUE(g->conn().execute("UPDATE actions SET due_date = '2024-13-45' WHERE id = ?1", bad));
    }
    auto insights = ok("compute_insights");
    ASSERT_TRUE(insights.is_object()) << insights.dump();
    const auto& overdue = insights["risks"]["overdueActions"];
    // Stops here on another count, since the next line reads the first element.
    ASSERT_EQ(overdue.size(), 1u) << overdue.dump();
    EXPECT_EQ(overdue[0]["actionId"], late);
}

}  // namespace
