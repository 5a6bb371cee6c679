// Reminder-log pages, settings, blockers, persons, projects and collections.

#include "db/reminder_logs.hpp"
#include "fixture.hpp"

namespace {

// Adds bulk creation of reminder logs to the command fixture. Logs are written straight through
// the database layer, while the tests read them back through commands.
class SmallAreasTest : public CommandsTest {
protected:
    // Without a project the logs are stored with none. The lock is held for the whole loop and
    // released on return, before the caller runs its next command. A failing ASSERT leaves only
    // this helper, not the test that called it.
    void add_logs(std::int64_t action, int n, std::optional<std::int64_t> project = std::nullopt) {
        auto g = state_->lock();
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(db::reminder_logs::create_log(g->conn(), std::nullopt, action, "t", std::nullopt, project));
    }
};

// Each case returns a full page of 20, so the row count alone can't tell whether more follow. Page
// 1 of size 20 ends at row 40: with 40 logs has_more is false, with 41 it is true.
TEST_F(SmallAreasTest, ReminderLogPagesSayWhetherMoreFollow) {
    auto action = ok("create_action", {{"input", {{"title", "a"}}}})["id"].get<std::int64_t>();
    struct Case {
        std::int64_t page, size;
        int total;
        bool more;
        std::size_t rows;
    };
    // Logs are only added, so the totals in the table must not go down. The cases add 20, 1, 19
    // and 1.
    int stored = 0;
    for (const auto& tc : {Case{0, 20, 20, false, 20}, Case{0, 20, 21, true, 20}, Case{1, 20, 40, false, 20},
                           Case{1, 20, 41, true, 20}}) {
        add_logs(action, tc.total - stored);
        stored = tc.total;
        // All logs belong to one action, so both commands must give the same page.
        for (const char* cmd : {"list_reminder_logs", "list_reminder_logs_by_action"}) {
            Json args = {{"page", tc.page}, {"pageSize", tc.size}};
            if (std::string(cmd) == "list_reminder_logs_by_action") args["actionId"] = action;
            auto page = ok(cmd, args);
            EXPECT_EQ(page["has_more"], tc.more) << cmd << " " << tc.page << "/" << tc.size << "/" << tc.total;
            EXPECT_EQ(page["total"], tc.total);
            EXPECT_EQ(page["page"], tc.page);
            EXPECT_EQ(page["page_size"], tc.size);
            EXPECT_EQ(page["logs"].size(), tc.rows);
        }
    }
    // No log carries project 77. An empty result is a normal page with total 0, not an error.
    auto empty = ok("list_reminder_logs", {{"page", 0}, {"pageSize", 1}, {"projectId", 77}});
    EXPECT_EQ(empty["total"], 0);
    EXPECT_EQ(empty["has_more"], false);
    // A page below 0 or a size below 1 is refused: a pager following has_more would never stop.
    for (const char* cmd : {"list_reminder_logs", "list_reminder_logs_by_action"})
        for (auto [page, size] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {0, -1}, {-1, 20}}) {
            // Both commands get actionId here; the extra key does not stop list_reminder_logs from
            // reporting the bad page or size.
            Json args = {{"page", page}, {"pageSize", size}, {"actionId", action}};
            auto text = err(cmd, args);
            // The prefix stops after "`page", so it fits a message that names either page or
            // pageSize.
            EXPECT_TRUE(text.starts_with("Invalid input: `page")) << cmd << " " << page << "/" << size << ": " << text;
        }
}

TEST_F(SmallAreasTest, ReminderLogsByProjectAndAfterTheReminderIsGone) {
    auto project = ok("create_project", {{"input", {{"name", "p"}}}})["id"].get<std::int64_t>();
    auto action = ok("create_action", {{"input", {{"title", "a"}, {"project_id", project}}}})["id"].get<std::int64_t>();
    // Two logs with the project and three without: 5 in all, and 2 once the project filter
    // applies.
    add_logs(action, 2, project);
    add_logs(action, 3);
    EXPECT_EQ(ok("list_reminder_logs", {{"page", 0}, {"pageSize", 10}})["total"], 5);
    EXPECT_EQ(ok("list_reminder_logs", {{"page", 0}, {"pageSize", 10}, {"projectId", project}})["total"], 2);
    auto reminder = ok("create_reminder", {{"actionId", action}, {"input", {{"remind_at", "2030-01-01 09:00:00"}}}});
    EXPECT_TRUE(ok("delete_reminder", {{"id", reminder["id"]}}).is_null());
    // Deleting an id that does not exist succeeds just like a real deletion.
    EXPECT_TRUE(ok("delete_reminder", {{"id", 12345}}).is_null());
    EXPECT_EQ(ok("list_reminders", {{"actionId", action}}).size(), 0u);
    // Still 5: removing the reminder takes no log with it.
    EXPECT_EQ(ok("list_reminder_logs", {{"page", 0}, {"pageSize", 10}})["total"], 5);
}

TEST_F(SmallAreasTest, SettingsStoreTextExactlyAndReplace) {
    // A key that was never set reads as null, not as an error.
    EXPECT_TRUE(ok("get_setting", {{"key", "notification_enabled"}}).is_null());
    ok("set_setting", {{"key", "notification_enabled"}, {"value", "false"}});
    EXPECT_EQ(ok("get_setting", {{"key", "notification_enabled"}}), "false");
    // The spaces around the value must survive, which shows that nothing trims it. "false" above
    // likewise comes back as text, not as a boolean.
    ok("set_setting", {{"key", "notification_enabled"}, {"value", " 真 "}});
    EXPECT_EQ(ok("get_setting", {{"key", "notification_enabled"}}), " 真 ");
    // The count goes to the table directly, because get_setting could not reveal a second row for
    // the same key. The lock is taken after the last command.
    auto g = state_->lock();
    EXPECT_EQ(*db::sqlite::query_scalar<std::int64_t>(g->conn(), "SELECT COUNT(*) FROM settings WHERE key = ?1",
                                                      std::string("notification_enabled")),
              1);
}

TEST_F(SmallAreasTest, ResolveBlockerStampsAndMissingIdFailsOnReadBack) {
    auto action = ok("create_action", {{"input", {{"title", "a"}}}})["id"];
    auto b = ok("create_blocker", {{"input", {{"action_id", action}, {"blocker_type", "decision"}, {"description", "d"}}}});
    EXPECT_TRUE(b["resolved_at"].is_null());
    auto resolved = ok("resolve_blocker", {{"id", b["id"]}});
    EXPECT_TRUE(resolved["resolved_at"].is_string());
    // Neither creating nor resolving a blocker moves the action: it keeps the status it was
    // created with.
    EXPECT_EQ(ok("get_action", {{"id", action}})["status"], "inbox");
    EXPECT_EQ(err("resolve_blocker", {{"id", 999}}), "Database error: Query returned no rows");
}

TEST_F(SmallAreasTest, ArchiveProjectAndFlagsThatDefaultToFalse) {
    // Counts are compared with this starting number, so the test does not depend on how many
    // projects a fresh database holds.
    const auto seeded = ok("list_projects").size();
    auto p = ok("create_project", {{"input", {{"name", "p"}, {"status", "completed"}}}});
    ok("create_project", {{"input", {{"name", "q"}}}});
    auto archived = ok("archive_project", {{"id", p["id"]}, {"archived", true}});
    EXPECT_EQ(archived["status"], "archived");
    EXPECT_EQ(archived["is_archived"], true);
    // Of the two new projects only q is listed now. A null includeArchived acts like a missing
    // one, and true brings p back, giving seeded + 2.
    EXPECT_EQ(ok("list_projects").size(), seeded + 1);
    EXPECT_EQ(ok("list_projects", {{"includeArchived", nullptr}}).size(), seeded + 1);
    EXPECT_EQ(ok("list_projects", {{"includeArchived", true}}).size(), seeded + 2);
    // Unarchiving sets "active"; the "completed" that p had before it was archived is not
    // restored.
    auto back = ok("archive_project", {{"id", p["id"]}, {"archived", false}});
    EXPECT_EQ(back["status"], "active");
    EXPECT_EQ(back["is_archived"], false);
    EXPECT_EQ(err("archive_project", {{"id", 999}, {"archived", true}}), "Database error: Query returned no rows");
    EXPECT_EQ(err("clear_focus_slot", {{"id", 999}}), "Database error: Query returned no rows");

    auto person = ok("create_person", {{"input", {{"name", "n"}}}});
    ok("update_person", {{"id", person["id"]}, {"input", {{"is_archived", true}}}});
    // Unlike projects, persons are counted from zero, so this relies on a fresh database holding
    // none.
    EXPECT_EQ(ok("list_persons").size(), 0u);
    EXPECT_EQ(ok("list_persons", {{"includeArchived", true}}).size(), 1u);
}

TEST_F(SmallAreasTest, DeleteCollectionKeepsItsProjects) {
    auto c = ok("create_collection", {{"input", {{"name", "c"}}}});
    auto p = ok("create_project", {{"input", {{"name", "p"}}}});
    ok("update_project", {{"id", p["id"]}, {"input", {{"collection_id", c["id"]}}}});
    // Confirms that the link exists before the deletion; without this, the NULL found at the end
    // would prove nothing.
    EXPECT_EQ(ok("get_collection_stats", {{"collectionId", c["id"]}})["project_count"], 1);
    EXPECT_TRUE(ok("delete_collection", {{"id", c["id"]}}).is_null());
    // The second deletion finds no row and still succeeds.
    EXPECT_TRUE(ok("delete_collection", {{"id", c["id"]}}).is_null());
    EXPECT_EQ(ok("list_collections").size(), 0u);
    auto g = state_->lock();
    // One query checks both halves: the project row is still there, and its collection_id was
    // cleared.
    EXPECT_EQ(*db::sqlite::query_scalar<std::int64_t>(g->conn(), "SELECT COUNT(*) FROM projects WHERE id = ?1 AND collection_id IS NULL",
                                                      p["id"].get<std::int64_t>()),
              1);
}

}  // namespace
