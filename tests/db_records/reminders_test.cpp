/*
 * Runs the reminder and reminder log queries against a fresh database file for each test. The
 * fixture adds one action, which the reminders and logs under test refer to, and raw SQL puts rows
 * into states that depend on time, such as already fired or due this second. The reminder tests
 * cover creating, listing, re-arming on update and finding what is due; the log tests cover
 * paging, project filtering and what survives a deletion. Times are local texts in a sortable
 * form, so several tests set a time zone to tell local time from UTC.
 */
#include "db/reminder_logs.hpp"
#include "db/reminders.hpp"
#include "fixture.hpp"

#include <limits>

namespace db_records_test {
namespace {

using models::reminder::CreateReminderInput;
using models::reminder::Reminder;
using models::reminder::UpdateReminderInput;
namespace reminders = db::reminders;
namespace logs = db::reminder_logs;

// Adds one action to the fresh database, because a reminder row must refer to an existing action.
class RemindersTest : public DbTest {
protected:
    // The base set-up has to run first: it opens the connection that add_action writes to.
    void SetUp() override {
        DbTest::SetUp();
        action_ = add_action("Write report");
    }

    // Attaches the reminder to the shared action. A failure is recorded and a default Reminder
    // comes back, so the calling test goes on.
    Reminder create(const std::string& at, std::optional<std::string> rule = std::nullopt,
                    std::optional<std::string> title = std::nullopt) {
        auto r = reminders::create_reminder(conn_, action_, CreateReminderInput{at, rule, title});
        EXPECT_TRUE(r.has_value()) << error_text(r);
        return r.value_or(Reminder{});
    }

    // Marks a reminder as fired the way the scheduler does for a one-shot one.
    void fire(std::int64_t id, bool switch_off) {
        // The fired stamp is set in both cases; switch_off decides just whether the row stays
        // active. With false it makes a reminder that has fired and is still active, which the due
        // query must judge by its rule.
        sql("UPDATE reminders SET last_triggered_at = '2025-03-01 09:00:00', is_active = ?2 WHERE id = ?1", id,
            switch_off ? 0 : 1);
    }

    // Id of the action made in SetUp; 0 until then.
    std::int64_t action_ = 0;
};

TEST_F(RemindersTest, CreateStoresTextsUnchangedAndStartsArmed) {
    auto plain = create("2025-03-01 09:00:00");
    EXPECT_EQ(plain.action_id, action_);
    EXPECT_EQ(plain.remind_at, "2025-03-01 09:00:00");
    EXPECT_EQ(plain.repeat_rule, std::nullopt);
    EXPECT_EQ(plain.custom_title, std::nullopt);
    EXPECT_TRUE(plain.is_active);
    EXPECT_EQ(plain.last_triggered_at, std::nullopt);
    // 19 is the length of a stamp such as "2025-03-01 09:00:00", without fractions or a zone
    // suffix.
    EXPECT_EQ(plain.created_at.size(), 19u);

    // On creation an empty title is stored as it is, while an update with an empty title clears
    // it. The rule text is kept unchanged as well.
    auto empty_title = create("2025-03-01 10:00:00", R"({"type":"daily"})", "");
    EXPECT_EQ(empty_title.custom_title, std::optional<std::string>(""));
    EXPECT_EQ(empty_title.repeat_rule, std::optional<std::string>(R"({"type":"daily"})"));

    // The record answered by create must equal the stored row, including the columns that the
    // caller did not pass.
    auto back = reminders::get_reminder(conn_, empty_title.id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, empty_title);
}

TEST_F(RemindersTest, MissingRowsAndActions) {
    auto missing = reminders::get_reminder(conn_, 999);
    EXPECT_EQ(error_text(missing), "Database error: Query returned no rows");

    // No action has id 999, so the foreign key check refuses the insert. The count afterwards
    // shows that no row was left behind.
    auto orphan = reminders::create_reminder(conn_, 999, CreateReminderInput{"2025-03-01 09:00:00", {}, {}});
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().kind(), error::AppError::Kind::Database);
    EXPECT_NE(orphan.error().message().find("FOREIGN KEY"), std::string::npos) << orphan.error().message();
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM reminders"), 0);

    // Updating a missing reminder gives the same error as reading one; it does not succeed with
    // zero rows changed.
    auto update_missing = reminders::update_reminder(conn_, 999, UpdateReminderInput{"2025-03-01 09:00:00", {}, {}});
    EXPECT_EQ(error_text(update_missing), "Database error: Query returned no rows");
}

TEST_F(RemindersTest, ListsEarliestFirstIncludingFired) {
    // The later one is created first, so a list in order of insertion would fail the check.
    auto later = create("2025-03-02 09:00:00");
    auto earlier = create("2025-03-01 09:00:00");
    // A reminder that has fired and is switched off stays in the list of its action; being
    // inactive matters to the due query, not here.
    fire(earlier.id, true);
    add_action("other");
    auto list = reminders::list_reminders_by_action(conn_, action_);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, earlier.id);
    EXPECT_FALSE((*list)[0].is_active);
    EXPECT_EQ((*list)[1].id, later.id);
}

TEST_F(RemindersTest, UpdateRearmsOnlyForTimeOrRule) {
    struct Case {
        const char* name;
        UpdateReminderInput input;
        bool rearmed;
        std::optional<std::string> custom_title;
        std::optional<std::string> repeat_rule;
    };
    const std::optional<std::string> kOldTitle = "old";
    // The inputs are in the order time, rule, custom title. A new time or rule arms the reminder
    // again, even when the rule is an empty text, which is stored as such. A change of title alone
    // leaves it switched off.
    const Case cases[] = {
        {"custom title only", {{}, {}, "new title"}, false, "new title", std::nullopt},
        {"empty custom title clears it", {{}, {}, ""}, false, std::nullopt, std::nullopt},
        {"new time", {"2025-04-01 08:00:00", {}, {}}, true, kOldTitle, std::nullopt},
        {"new rule", {{}, R"({"type":"weekly"})", {}}, true, kOldTitle, R"({"type":"weekly"})"},
        {"empty rule stored as such", {{}, "", {}}, true, kOldTitle, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = create("2025-03-01 09:00:00", std::nullopt, "old");
        // Each case starts from its own fired, switched-off reminder, so the results do not depend
        // on the order of the cases.
        fire(r.id, true);
        auto updated = reminders::update_reminder(conn_, r.id, c.input);
        ASSERT_TRUE(updated.has_value()) << error_text(updated);
        EXPECT_EQ(updated->is_active, c.rearmed);
        // Re-arming also clears last_triggered_at. If it stayed, a one-shot reminder with a new
        // time would be active but still count as fired, and the due query would pass it over.
        EXPECT_EQ(updated->last_triggered_at.has_value(), !c.rearmed);
        EXPECT_EQ(updated->custom_title, c.custom_title);
        EXPECT_EQ(updated->repeat_rule, c.repeat_rule);
        EXPECT_EQ(updated->remind_at, c.input.remind_at.value_or("2025-03-01 09:00:00"));
    }
}

TEST_F(RemindersTest, UpdateWithNothingWritesNothing) {
    auto r = create("2025-03-01 09:00:00");
    fire(r.id, true);
    auto before = reminders::get_reminder(conn_, r.id);
    ASSERT_TRUE(before.has_value());
    // The counter covers rows changed on this connection since it was opened. Comparing records
    // alone would miss an UPDATE that writes the same values back.
    const auto changes_before = sqlite3_total_changes(conn_.raw());
    auto same = reminders::update_reminder(conn_, r.id, UpdateReminderInput{});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, *before);
    EXPECT_EQ(sqlite3_total_changes(conn_.raw()), changes_before);
}

TEST_F(RemindersTest, DueReminders) {
    // Local time is five hours behind UTC, so a reminder at the UTC present is
    // still five hours away locally.
    testing_support::ScopedTz tz("XYZ+5");
    const auto project = add_project("Work");
    sql("UPDATE actions SET project_id = ?1 WHERE id = ?2", project, action_);

    // Six reminders, one for each condition of the due query. Expected are the one set to the
    // present second and the repeating one that has fired before. One a second ahead, a one-shot
    // already fired, an inactive one and one set to UTC time must stay out.
    auto at_now = create("2000-01-01 00:00:00");
    auto one_later = create("2000-01-01 00:00:00");
    auto past_one_shot_fired = create("2000-01-01 00:00:00");
    fire(past_one_shot_fired.id, false);  // still active, but fired once
    auto past_repeating_fired = create("2000-01-01 00:00:00", R"({"type":"daily"})");
    fire(past_repeating_fired.id, false);
    auto inactive = create("2000-01-01 00:00:00", R"({"type":"daily"})");
    sql("UPDATE reminders SET is_active = 0 WHERE id = ?1", inactive.id);
    auto at_utc_now = create("2000-01-01 00:00:00");

    // The second may tick between reading the clock and the query; retry a few times.
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
        const auto now = scalar<std::string>("SELECT datetime('now', 'localtime')");
        sql("UPDATE reminders SET remind_at = ?1 WHERE id = ?2", now, at_now.id);
        // One second ahead marks the edge: a time equal to now is due, the next second is not.
        sql("UPDATE reminders SET remind_at = datetime(?1, '+1 second') WHERE id = ?2", now, one_later.id);
        // This time has just passed in UTC but lies almost five hours ahead locally. It would turn
        // up as due if the query compared with UTC.
        sql("UPDATE reminders SET remind_at = datetime('now', '-1 second') WHERE id = ?1", at_utc_now.id);
        auto due = reminders::find_due_reminders(conn_);
        ASSERT_TRUE(due.has_value()) << error_text(due);
        // When the second has changed, one_later may rightly be due and the expected ids no longer
        // hold, so the round is dropped and the times are set anew.
        if (scalar<std::string>("SELECT datetime('now', 'localtime')") != now) continue;
        checked = true;

        std::vector<std::int64_t> ids;
        for (const auto& d : *due) {
            ids.push_back(d.reminder.id);
            EXPECT_EQ(d.action_title, "Write report");
            EXPECT_EQ(d.project_id, std::optional<std::int64_t>(project));
        }
        // Oldest first: the two from 2000 before the one at now.
        EXPECT_EQ(ids, (std::vector<std::int64_t>{past_repeating_fired.id, at_now.id}));
    }
    // Fails if none of the five rounds stayed within one second, so the test cannot pass without
    // having compared anything.
    EXPECT_TRUE(checked);
}

TEST_F(RemindersTest, DueReminderOfActionWithoutProject) {
    create("2000-01-01 00:00:00", std::nullopt, "ping");
    auto due = reminders::find_due_reminders(conn_);
    ASSERT_TRUE(due.has_value());
    ASSERT_EQ(due->size(), 1u);
    // An action without a project must not drop out of the result; its reminder is still due and
    // the project id is empty.
    EXPECT_EQ((*due)[0].project_id, std::nullopt);
    EXPECT_EQ((*due)[0].reminder.custom_title, std::optional<std::string>("ping"));
}

class ReminderLogsTest : public RemindersTest {
protected:
    // Writes n log rows for the action, one second apart, the newest last.
    void add_logs(int n, std::optional<std::int64_t> project = std::nullopt) {
        for (int i = 0; i < n; ++i) {
            // The reminder id 1 need not exist: the log keeps the number without a foreign key to
            // reminders. The action, by contrast, has to exist.
            ASSERT_TRUE(logs::create_log(conn_, 1, action_, "Write report", std::nullopt, project).has_value());
            // create_log stamps with the clock, so rows written in a loop could share a second.
            // Fixed times a second apart give each row its own place in the order.
            sql("UPDATE reminder_logs SET triggered_at = datetime('2025-01-01 00:00:00', ?1) WHERE id = ?2",
                "+" + std::to_string(++seconds_) + " seconds", conn_.last_insert_rowid());
        }
    }
    // Runs on across calls, so a second batch in the same test is newer than the first. It is
    // raised before use: the first row gets second 1.
    int seconds_ = 0;
};

TEST_F(ReminderLogsTest, CreateLogStampsLocalTime) {
    // In this POSIX notation a minus sign means east of Greenwich, so local time is nine hours
    // ahead of UTC.
    testing_support::ScopedTz tz("XYZ-9");
    auto r = create("2025-03-01 09:00:00", std::nullopt, "custom");
    // There is no project 42 and the log is written all the same, so the project id is stored as a
    // plain number.
    ASSERT_TRUE(logs::create_log(conn_, r.id, action_, "Write report", "custom", 42).has_value());
    auto page = logs::list_logs_by_action(conn_, action_, 0, 20);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->first.size(), 1u);
    const auto& log = page->first[0];
    EXPECT_EQ(log.reminder_id, std::optional<std::int64_t>(r.id));
    EXPECT_EQ(log.action_title, "Write report");
    EXPECT_EQ(log.custom_title, std::optional<std::string>("custom"));
    EXPECT_EQ(log.project_id, std::optional<std::int64_t>(42));
    // Local time, nine hours ahead of UTC: never the UTC stamp.
    const auto diff = scalar<std::int64_t>("SELECT CAST(round((julianday(?1) - julianday('now')) * 24) AS INTEGER)",
                                           log.triggered_at);
    // julianday reads both texts as if they were UTC, so a local stamp differs by 9 hours and a
    // UTC one by 0. Rounding to whole hours absorbs the moment between writing and checking.
    EXPECT_EQ(diff, 9);

    auto orphan = logs::create_log(conn_, std::nullopt, 999, "gone", std::nullopt, std::nullopt);
    EXPECT_FALSE(orphan.has_value());
}

TEST_F(ReminderLogsTest, PagesOverFortyFiveRows) {
    add_logs(45);
    struct Case {
        std::int64_t page, size;
        size_t rows;
        int newest_second;  // the triggered second of the first row, 0 for none
    };
    // Rows carry the seconds 1 to 45, newest first. Page 1 of size 20 skips 45 to 26 and starts at
    // 25, page 2 holds the last five from 5 down, and page 3 is empty. With size 1, page 44 is the
    // oldest row.
    const Case cases[] = {
        {0, 20, 20, 45}, {1, 20, 20, 25}, {2, 20, 5, 5}, {3, 20, 0, 0}, {0, 1, 1, 45}, {44, 1, 1, 1},
    };
    // A size below 1 (SQLite reads a negative limit as "all") or a page below 0 is refused.
    for (auto [page, size] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {5, 0}, {0, -1}, {-1, 20}}) {
        auto by_action = logs::list_logs_by_action(conn_, action_, page, size);
        auto all = logs::list_logs_paginated(conn_, page, size, std::nullopt);
        for (const auto* r : {&by_action, &all}) {
            ASSERT_FALSE(r->has_value()) << page << "/" << size;
            EXPECT_EQ(r->error().kind(), error::AppError::Kind::InvalidInput);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + " size " + std::to_string(c.size));
        // The plus turns each lambda without captures into a plain function pointer. Two lambdas
        // have different types and could not share one list otherwise.
        for (auto* list : {+[](Connection& conn, std::int64_t action, std::int64_t p, std::int64_t s) {
                               return logs::list_logs_by_action(conn, action, p, s);
                           },
                           +[](Connection& conn, std::int64_t, std::int64_t p, std::int64_t s) {
                               // Ignores the action. The rows match those of the other query
                               // because the logs here all belong to one action.
                               return logs::list_logs_paginated(conn, p, s, std::nullopt);
                           }}) {
            auto page = list(conn_, action_, c.page, c.size);
            ASSERT_TRUE(page.has_value()) << error_text(page);
            // The second part of the result is the total over all pages, so it is 45 even for the
            // empty page.
            EXPECT_EQ(page->second, 45);
            ASSERT_EQ(page->first.size(), c.rows);
            // An empty page has no first row to look at.
            if (c.rows == 0) continue;
            const auto expected = scalar<std::string>("SELECT datetime('2025-01-01 00:00:00', ?1)",
                                                      "+" + std::to_string(c.newest_second) + " seconds");
            EXPECT_EQ(page->first.front().triggered_at, expected);
            for (size_t i = 1; i < page->first.size(); ++i)
                EXPECT_GT(page->first[i - 1].triggered_at, page->first[i].triggered_at);
        }
    }
}

TEST_F(ReminderLogsTest, ProjectFilterUsesStoredProject) {
    // The action itself belongs to no project, so a filter that looked at the action would find
    // nothing. The three rows are found by the 7 stored in the log.
    add_logs(3, 7);
    add_logs(2);
    auto filtered = logs::list_logs_paginated(conn_, 0, 20, 7);
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(filtered->second, 3);
    EXPECT_EQ(filtered->first.size(), 3u);
    for (const auto& l : filtered->first) EXPECT_EQ(l.project_id, std::optional<std::int64_t>(7));
    // A project without logs gives an empty page and a total of 0, not an error.
    auto other = logs::list_logs_paginated(conn_, 0, 20, 8);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->second, 0);
    auto all = logs::list_logs_paginated(conn_, 0, 20, std::nullopt);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->second, 5);
}

TEST_F(ReminderLogsTest, OverflowingPageIsInvalidInput) {
    add_logs(1);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The end of the page, (page + 1) * size, must fit in 64 bits. With kMax / 20 and size 20 the
    // start still fits, but the end is 13 above the maximum. The pairs with a negative number are
    // refused too, whatever their product.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {kMax, 20}, {kMax / 20, 20}, {kMax / 2, 3}, {kMax, 1}, {kMin, 2}, {2, kMin}, {-2, kMax},
    };
    for (auto [page, size] : cases) {
        SCOPED_TRACE(std::to_string(page) + " x " + std::to_string(size));
        auto a = logs::list_logs_by_action(conn_, action_, page, size);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().kind(), error::AppError::Kind::InvalidInput);
        auto b = logs::list_logs_paginated(conn_, page, size, std::nullopt);
        ASSERT_FALSE(b.has_value());
        EXPECT_EQ(b.error().kind(), error::AppError::Kind::InvalidInput);
    }
    // Large but representable bounds are fine and give no rows.
    auto far = logs::list_logs_by_action(conn_, action_, kMax / 20 - 1, 20);
    // One page lower than the refused case, the end comes to kMax / 20 * 20, which just fits. The
    // page lies far past the single row, so it is empty while the total stays 1.
    ASSERT_TRUE(far.has_value()) << error_text(far);
    EXPECT_TRUE(far->first.empty());
    EXPECT_EQ(far->second, 1);
}

TEST_F(ReminderLogsTest, RowsOutliveTheReminderButNotTheAction) {
    auto r = create("2025-03-01 09:00:00");
    ASSERT_TRUE(logs::create_log(conn_, r.id, action_, "Write report", std::nullopt, std::nullopt).has_value());
    auto deleted = reminders::delete_reminder(conn_, r.id);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, 1);
    auto after = logs::list_logs_by_action(conn_, action_, 0, 20);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->second, 1);
    // The log still carries the id of the deleted reminder; it is not set to NULL.
    EXPECT_EQ(after->first[0].reminder_id, std::optional<std::int64_t>(r.id));

    // Deleting the action takes its logs along, unlike deleting the reminder.
    sql("DELETE FROM actions WHERE id = ?1", action_);
    auto gone = logs::list_logs_paginated(conn_, 0, 20, std::nullopt);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->second, 0);
    // Counts the table directly, so rows that the listing merely passes over would be noticed.
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM reminder_logs"), 0);
}

}  // namespace
}  // namespace db_records_test
