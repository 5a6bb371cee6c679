// The restore's request through the program's dispatcher, on a real database
// file: from the request on no write is taken (refused whole, with a text that
// says why), reads go on, the program is asked to restart once, and the next
// start holds the backup's data and says where the replaced database lies.

#include "backup/archive.hpp"
#include "backup/restore.hpp"
#include "commands/dispatcher.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/command_calls.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <future>
#include <set>

using namespace backup_test;
using testing_support::FakePlatform;
using testing_support::TempDir;

namespace {

const std::vector<int> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// A running program's commands over a real data folder, with a backup made
// before the last action was added. `restart` is what the program's restart
// answers.
struct RestartFixture {
    TempDir t;
    fs::path data = t / "data", db_path = data / "orvanta.db";
    FakePlatform platform{data};
    runtime::Runtime rt{2};
    std::shared_ptr<state::AppState> state;
    std::unique_ptr<commands::Dispatcher> dispatcher;
    std::atomic<int> restarts{0};
    std::expected<void, std::string> restart;
    fs::path archive;

    explicit RestartFixture(std::expected<void, std::string> answer = {}) : restart(std::move(answer)) {
        logging::set_enabled(false);
        fs::create_directories(data);
        auto conn = db::init_db(db_path);
        EXPECT_TRUE(conn) << conn.error().to_string();
        state = std::make_shared<state::AppState>(std::move(*conn));
        commands::Context ctx;
        ctx.state = state;
        ctx.platform = &platform;
        ctx.runtime = &rt;
        ctx.relaunch = [this]() -> std::expected<void, std::string> {
            ++restarts;
            return restart;
        };
        dispatcher = std::make_unique<commands::Dispatcher>(ctx);

        ok("create_action", {{"input", {{"title", "in the backup"}}}});
        auto made = backup::perform_backup(db_path, t / "backups", data / "images", data / "logos");
        EXPECT_TRUE(made && made->backup_path) << (made ? "" : made.error().to_string());
        if (made && made->backup_path) archive = *made->backup_path;
        ok("create_action", {{"input", {{"title", "after the backup"}}}});
    }

    Json ok(std::string_view name, const Json& args = Json::object()) {
        return testing_support::ok_command(*dispatcher, name, args);
    }
    std::string err(std::string_view name, const Json& args = Json::object()) {
        return testing_support::err_command(*dispatcher, name, args);
    }

    // The titles in the file, read by a connection of its own.
    std::multiset<std::string> stored_titles(const fs::path& file) {
        auto conn = db::sqlite::Connection::open(file);
        EXPECT_TRUE(conn);
        std::multiset<std::string> out;
        if (!conn) return out;
        auto rows = db::sqlite::query_all(*conn, "SELECT title FROM actions",
                                          [](const db::sqlite::Row& r) { return r.get<std::string>(0); });
        EXPECT_TRUE(rows);
        if (rows) out.insert(rows->begin(), rows->end());
        return out;
    }

    // Every kind of write the page makes is refused with `text`, and nothing of
    // it is stored; reads go on.
    void expect_writes_refused(std::string_view text, std::int64_t action_id, const Json& image) {
        const std::string why(text);
        EXPECT_EQ(err("create_action", {{"input", {{"title", "refused"}}}}), why);
        EXPECT_EQ(err("batch_create_actions", {{"inputs", Json::array({{{"title", "one"}}, {{"title", "two"}}})}}), why);
        EXPECT_EQ(err("update_action", {{"id", action_id}, {"input", {{"title", "renamed"}}}}), why);
        EXPECT_EQ(err("set_setting", {{"key", "k"}, {"value", "v"}}), why);
        EXPECT_EQ(err("upload_action_notes_image", {{"actionId", action_id}, {"imageData", kPng}, {"originalName", "b.png"}}),
                  why);
        // An image's file and row go together or not at all.
        EXPECT_EQ(err("delete_action_notes_image", {{"id", image["id"]}, {"fileName", image["file_name"]}}), why);
        EXPECT_TRUE(fs::exists(data / "images" / image["file_name"].get<std::string>()));
        EXPECT_EQ(ok("get_action_notes_images", {{"actionId", action_id}}).size(), 1u);
        std::size_t files = 0;
        for (auto it = fs::directory_iterator(data / "images"); it != fs::directory_iterator(); ++it) ++files;
        EXPECT_EQ(files, 1u);
        EXPECT_EQ(ok("list_actions", {{"filter", nullptr}}).size(), 2u);
        EXPECT_EQ(stored_titles(db_path), (std::multiset<std::string>{"in the backup", "after the backup"}));
    }
};

std::int64_t first_action(RestartFixture& f) {
    return f.ok("list_actions", {{"filter", nullptr}})[0]["id"].get<std::int64_t>();
}

}  // namespace

TEST(RestoreRestart, FromTheRequestOnNoWriteIsTakenAndTheNextStartHoldsTheBackup) {
    RestartFixture f;
    const auto id = first_action(f);
    const Json image =
        f.ok("upload_action_notes_image", {{"actionId", id}, {"imageData", kPng}, {"originalName", "a.png"}});

    // The request is taken while every worker is busy: a write that comes after
    // it, before its task has begun, is refused all the same.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) f.rt.spawn([released] { released.wait(); });
    auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    ASSERT_TRUE(f.dispatcher->handle("restore_from_backup", Json{{"backupPath", f.archive.string()}},
                                     [answered](bool ok, std::string json) { answered->set_value({ok, json}); }));
    EXPECT_EQ(f.err("create_action", {{"input", {{"title", "right after"}}}}), std::string(backup::kRestartingText));
    release.set_value();
    const auto [ok, json] = answered->get_future().get();
    ASSERT_TRUE(ok) << json;
    EXPECT_EQ(Json::parse(json),
              Json({{"success", true}, {"message", std::string(backup::kRestoreMessage)}, {"restarting", true}}));
    EXPECT_EQ(f.restarts.load(), 1);
    EXPECT_TRUE(fs::exists(f.data / "pending_restore.json"));
    f.expect_writes_refused(backup::kRestartingText, id, image);

    // The end before the restart: the close still writes the log into the file.
    ASSERT_TRUE(f.state->close());
    EXPECT_FALSE(fs::exists(f.db_path.native() + "-wal"));

    // The next start.
    const auto report = backup::execute_pending_restore(f.data, f.db_path, f.data / "images", f.data / "logos");
    ASSERT_TRUE(report.restored) << report.failure.value_or("");
    EXPECT_EQ(f.stored_titles(f.db_path), (std::multiset<std::string>{"in the backup"}));
    const fs::path safety = f.data / backup::kSafetyCopyFile;
    EXPECT_EQ(f.stored_titles(safety), (std::multiset<std::string>{"in the backup", "after the backup"}));
    const auto notice = backup::restore_notice(report, f.data);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->safety_copy, safety);
    EXPECT_EQ(notice->detail, "恢复前的数据库已另存为 " + safety.string());
    EXPECT_TRUE(notice->message.starts_with("已恢复 20")) << notice->message;
    EXPECT_TRUE(notice->message.ends_with(" 的备份")) << notice->message;
}

TEST(RestoreRestart, WhenTheProgramCannotRestartWritesStayRefusedUntilItIs) {
    RestartFixture f(std::unexpected("cannot restart: /opt/orvanta is not there"));
    const auto id = first_action(f);
    const Json image =
        f.ok("upload_action_notes_image", {{"actionId", id}, {"imageData", kPng}, {"originalName", "a.png"}});

    const Json answer = f.ok("restore_from_backup", {{"backupPath", f.archive.string()}});
    EXPECT_EQ(answer["restarting"], false);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(f.restarts.load(), 1);
    f.expect_writes_refused(backup::kMustRestartText, id, image);
    // Later calls are refused just the same.
    EXPECT_EQ(f.err("create_action", {{"input", {{"title", "later"}}}}), std::string(backup::kMustRestartText));

    // The user's own restart carries it out.
    ASSERT_TRUE(f.state->close());
    const auto report = backup::execute_pending_restore(f.data, f.db_path, f.data / "images", f.data / "logos");
    EXPECT_TRUE(report.restored) << report.failure.value_or("");
    EXPECT_EQ(f.stored_titles(f.db_path), (std::multiset<std::string>{"in the backup"}));
}

TEST(RestoreRestart, ARequestThatIsRefusedAsksForNoRestartAndTakesWritesAgain) {
    RestartFixture f;
    const fs::path no_database = f.t / "orvanta_backup_20261201_000000.zip";
    make_zip(no_database, {{"images/a.png", "a"}});
    const std::string why = f.err("restore_from_backup", {{"backupPath", no_database.string()}});
    EXPECT_TRUE(why.starts_with("Invalid input: Backup file does not contain a valid database")) << why;
    EXPECT_EQ(f.restarts.load(), 0);
    EXPECT_FALSE(fs::exists(f.data / "pending_restore.json"));
    f.ok("create_action", {{"input", {{"title", "taken"}}}});
    EXPECT_EQ(f.stored_titles(f.db_path), (std::multiset<std::string>{"in the backup", "after the backup", "taken"}));
}
