/*
 * Runs the action store in db::actions against a real SQLite connection. A test creates its rows
 * through the fixture's helpers, calls the store, and then reads the rows back or counts them with
 * plain SQL. Writes that touch several rows or tables, such as log rows, reminders, focus slots
 * and batches, are checked both when they succeed and when a constraint or trigger stops them
 * partway. Several checks compare exact row counts, so they rely on a test starting without
 * leftover actions or logs.
 */
#include "db/actions.hpp"
#include "support/db_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using db::sqlite::Connection;
using db::sqlite::Row;
using models::action::Action;
using models::action::ActionStatus;
using models::action::ChangeStatusInput;
using models::action::CreateActionInput;
using models::action::EnergyLevel;
using models::action::FocusSlot;
using models::action::ListActionsFilter;
using models::action::UpdateActionInput;
using models::json::Json;
using models::json::Patch;
namespace actions = db::actions;

namespace {

// The helpers that return actions report a failure but hand back a default Action, so the test
// runs on and shows its later mismatches too.
class ActionStore : public testing_support::DbTest {
protected:
    // The title argument overwrites whatever the input holds, so callers can pass just the fields
    // that matter to their test.
    Action make(const std::string& title, CreateActionInput in = {}) {
        in.title = title;
        auto a = actions::create_action(conn, in);
        EXPECT_TRUE(a) << a.error().to_string();
        return a ? *a : Action{};
    }
    Action get(std::int64_t id) {
        auto a = actions::get_action(conn, id);
        EXPECT_TRUE(a) << a.error().to_string();
        return a ? *a : Action{};
    }
    // ASSERT_TRUE leaves only this helper on failure; the calling test continues after the
    // reported error.
    void sql(const std::string& text) { ASSERT_TRUE(conn.execute_batch(text)) << text; }
    // Moves a row's update stamp into the past, so that a later write is visible.
    void age(std::int64_t id) {
        // Stamps hold whole seconds, so a write straight after creation could produce the same
        // text; a stamp from the year 2000 cannot be mistaken for a fresh one.
        ASSERT_TRUE(conn.execute("UPDATE actions SET updated_at = '2000-01-01 00:00:00' WHERE id = ?1", id));
    }
    std::int64_t project(const std::string& name) {
        EXPECT_TRUE(conn.execute("INSERT INTO projects (name) VALUES (?1)", name));
        // The row id belongs to the latest insert on this connection, so it has to be read before
        // anything else is inserted.
        return conn.last_insert_rowid();
    }
    int count(const std::string& query) { return *db::sqlite::query_scalar<int>(conn, query); }
    // The ids keep the order of the list, which lets callers check sorting and filtering in one
    // comparison. A failed list is reported and gives an empty vector.
    std::vector<std::int64_t> ids(const error::Result<std::vector<Action>>& list) {
        EXPECT_TRUE(list) << list.error().to_string();
        std::vector<std::int64_t> out;
        if (list)
            for (const auto& a : *list) out.push_back(a.id);
        return out;
    }
};

// Returns an optional so that table rows can hold either a filter or no filter at all. The text
// must be a valid filter, because the read result is dereferenced directly.
std::optional<ListActionsFilter> filter(const char* json) {
    return *models::json::read<ListActionsFilter>(Json::parse(json));
}

}  // namespace

TEST_F(ActionStore, MissingIdIsADatabaseError) {
    auto r = actions::get_action(conn, 999);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Database error: Query returned no rows");
}

TEST_F(ActionStore, CreateStoresDefaultsAndOneLogRow) {
    const auto p = project("Home");
    auto a = make("Call", {.notes = "", .project_id = p, .energy_level = EnergyLevel::High, .time_estimate = 30,
                           .due_date = ""});
    EXPECT_EQ(a.status, ActionStatus::Inbox);
    EXPECT_EQ(a.sort_order, 0);
    // Empty texts are stored as they are and do not turn into null.
    EXPECT_EQ(a.notes, "");
    EXPECT_EQ(a.due_date, "");
    EXPECT_EQ(a.project_id, p);
    EXPECT_EQ(a.energy_level, EnergyLevel::High);
    EXPECT_EQ(a.time_estimate, 30);
    EXPECT_EQ(a.completed_at, std::nullopt);
    EXPECT_FALSE(a.created_at.empty());
    // The creation log row carries the starting status in new_value, which is 'inbox' when the
    // input gave none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs WHERE log_type = 'created' AND new_value = 'inbox'"), 1);

    auto ready = make("Plan", {.status = ActionStatus::Ready});
    EXPECT_EQ(ready.status, ActionStatus::Ready);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs WHERE new_value = 'ready'"), 1);
}

TEST_F(ActionStore, SubtaskTakesItsParentsProject) {
    const auto p = project("Work");
    auto parent = make("Parent", {.project_id = p});
    auto loose = make("Loose");
    // A child without a project of its own takes the parent's. If the parent has none, as with the
    // loose one, the child has none either, and a project given explicitly wins over the parent's.
    EXPECT_EQ(make("Child", {.parent_id = parent.id}).project_id, p);
    EXPECT_EQ(make("Child of loose", {.parent_id = loose.id}).project_id, std::nullopt);
    const auto other = project("Other");
    EXPECT_EQ(make("Own project", {.project_id = other, .parent_id = parent.id}).project_id, other);

    // No action 4242 exists, and the failure comes from SQLite's foreign key check. That check is
    // a setting of the connection, so this case also depends on the fixture's connection having it
    // switched on.
    auto orphan = actions::create_action(conn, {.title = "Orphan", .parent_id = 4242});
    ASSERT_FALSE(orphan);
    EXPECT_NE(orphan.error().to_string().find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST_F(ActionStore, StoredUnknownEnumerationTextsTakeTheirFallback) {
    auto a = make("Odd");
    // The table's CHECK constraints would refuse these texts, so they are suspended for this one
    // update to imitate a row with unknown values, and then enforced again.
    sql("PRAGMA ignore_check_constraints = ON");
    ASSERT_TRUE(conn.execute("UPDATE actions SET status = 'paused', energy_level = 'HIGH', focus_slot = 'mit9' WHERE id = ?1",
                             a.id));
    sql("PRAGMA ignore_check_constraints = OFF");
    auto read_back = get(a.id);
    // Status has no empty state and falls back to Inbox, while the two optional fields become
    // unset. Reading such a row therefore succeeds instead of failing.
    EXPECT_EQ(read_back.status, ActionStatus::Inbox);
    EXPECT_EQ(read_back.energy_level, std::nullopt);
    EXPECT_EQ(read_back.focus_slot, std::nullopt);
    EXPECT_EQ(read_back.to_json()["status"], "inbox");
}

TEST_F(ActionStore, WrongStorageTypeFailsTheWholeList) {
    make("Fine");
    auto bad = make("Bad");
    // SQLite keeps a text that is not a number as text even in an integer column, so the update
    // succeeds and the trouble shows only on reading. The list then fails as a whole instead of
    // silently skipping the row.
    ASSERT_TRUE(conn.execute("UPDATE actions SET sort_order = 'x' WHERE id = ?1", bad.id));
    auto list = actions::list_actions(conn, std::nullopt);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), error::AppError::Kind::Database);
}

TEST_F(ActionStore, ListFiltersAndOrder) {
    const auto p = project("P");
    auto a = make("a", {.project_id = p});
    auto b = make("b");
    auto c = make("c", {.status = ActionStatus::Ready});
    auto child = make("child", {.parent_id = b.id});
    auto focus = make("focus");
    ASSERT_TRUE(actions::set_focus_slot(conn, focus.id, {FocusSlot::Mit1, "2026-03-01"}));
    // Order: sort_order ascending, then newest first.
    ASSERT_TRUE(conn.execute("UPDATE actions SET created_at = '2026-01-0' || id || ' 00:00:00'"));
    // The others stay at 0, so a must come last; a descending sort would put it first. Among the
    // rest the day in created_at equals the id, so the higher id is the newer one and comes first.
    ASSERT_TRUE(conn.execute("UPDATE actions SET sort_order = 5 WHERE id = ?1", a.id));

    struct Case {
        const char* name;
        std::optional<ListActionsFilter> f;
        std::vector<std::int64_t> expected;
    };
    // The child is missing from the unfiltered lists because subtasks appear only when a parent is
    // asked for. A no_project of false acts like no filter, and combining a project with
    // no_project matches nothing. The rows that name project 1 expect no actions, so p must have a
    // different id; the lookup by p itself follows after the table.
    const std::vector<Case> cases = {
        {"no filter", std::nullopt, {focus.id, c.id, b.id, a.id}},
        {"empty filter", filter("{}"), {focus.id, c.id, b.id, a.id}},
        {"parent", filter(R"({"parent_id": 0})"), {}},
        {"status inbox without project", filter(R"({"status": "inbox", "no_project": true})"), {focus.id, b.id}},
        {"no_project false", filter(R"({"no_project": false})"), {focus.id, c.id, b.id, a.id}},
        {"project and no_project", filter(R"({"project_id": 1, "no_project": true})"), {}},
        {"project", filter(R"({"project_id": 1})"), {}},
        {"focus date", filter(R"({"focus_date": "2026-03-01"})"), {focus.id}},
        {"status ready", filter(R"({"status": "ready"})"), {c.id}},
    };
    for (const auto& tc : cases) EXPECT_EQ(ids(actions::list_actions(conn, tc.f)), tc.expected) << tc.name;

    EXPECT_EQ(ids(actions::list_actions(conn, ListActionsFilter{.parent_id = b.id})), std::vector{child.id});
    EXPECT_EQ(ids(actions::list_actions(conn, ListActionsFilter{.project_id = p})), std::vector{a.id});
    // Asking for one parent's subtasks gives the same result as filtering by parent_id; the call
    // after it takes no parent and returns the subtasks of all of them.
    EXPECT_EQ(ids(actions::list_subtasks(conn, b.id)), std::vector{child.id});
    EXPECT_EQ(ids(actions::list_all_subtasks(conn)), std::vector{child.id});
}

TEST_F(ActionStore, EmptyUpdateWritesNothing) {
    auto a = make("Same");
    age(a.id);
    // Counted before the call because creating the action has already written a log row.
    const int logs = count("SELECT COUNT(*) FROM action_logs");
    auto r = actions::update_action(conn, a.id, {});
    ASSERT_TRUE(r);
    // The aged stamp survives, which shows that the row was returned without being written.
    EXPECT_EQ(r->updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(*r, get(a.id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs"), logs);
}

TEST_F(ActionStore, UpdateSetsGivenFieldsAndNullClearsTheClearableOnes) {
    const auto p = project("P");
    auto a = make("Full", {.notes = "n", .project_id = p, .energy_level = EnergyLevel::Low, .time_estimate = 15,
                           .due_date = "2026-01-01", .scheduled_date = "2026-01-02"});
    age(a.id);

    // Nulls on the other keys are "not given"; on the four clearable keys they empty the field.
    auto keep = *models::json::read<UpdateActionInput>(
        Json::parse(R"({"title": null, "due_date": null, "scheduled_date": null, "sort_order": null})"));
    // These nulls read as nothing given, so the update takes the same path as an empty one and
    // leaves the aged stamp alone.
    auto kept = actions::update_action(conn, a.id, keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->updated_at, "2000-01-01 00:00:00");

    auto clear = *models::json::read<UpdateActionInput>(
        Json::parse(R"({"notes": null, "project_id": null, "energy_level": null, "time_estimate": null})"));
    auto cleared = actions::update_action(conn, a.id, clear);
    ASSERT_TRUE(cleared) << cleared.error().to_string();
    EXPECT_EQ(cleared->notes, std::nullopt);
    EXPECT_EQ(cleared->project_id, std::nullopt);
    EXPECT_EQ(cleared->energy_level, std::nullopt);
    EXPECT_EQ(cleared->time_estimate, std::nullopt);
    EXPECT_EQ(cleared->title, "Full");
    EXPECT_EQ(cleared->due_date, "2026-01-01");
    EXPECT_NE(cleared->updated_at, "2000-01-01 00:00:00");
    // Looks for real NULLs in the table, since reading back alone is not proof: an unknown energy
    // text, for example, also reads as unset.
    EXPECT_EQ(count("SELECT COUNT(*) FROM actions WHERE notes IS NULL AND project_id IS NULL AND energy_level IS NULL "
                    "AND time_estimate IS NULL"),
              1);
    // One row for two calls: clearing the fields logged a change, and the call with nothing to
    // change logged none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs WHERE log_type = 'updated'"), 1);

    // Empty texts and a negative sort_order are ordinary values here, and a field cleared earlier
    // can be filled again.
    auto set = actions::update_action(conn, a.id,
                                      {.title = "", .notes = Patch<std::string>::of(""),
                                       .project_id = Patch<std::int64_t>::of(p),
                                       .energy_level = Patch<EnergyLevel>::of(EnergyLevel::Medium),
                                       .time_estimate = Patch<std::int32_t>::of(45), .due_date = "",
                                       .scheduled_date = "", .sort_order = -3});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->title, "");
    EXPECT_EQ(set->notes, "");
    EXPECT_EQ(set->project_id, p);
    EXPECT_EQ(set->energy_level, EnergyLevel::Medium);
    EXPECT_EQ(set->time_estimate, 45);
    EXPECT_EQ(set->due_date, "");
    EXPECT_EQ(set->scheduled_date, "");
    EXPECT_EQ(set->sort_order, -3);

    // The input must name a change; an unknown id is then an error and not an update of zero rows
    // that passes quietly.
    auto missing = actions::update_action(conn, 999, {.title = "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::AppError::Kind::Database);
}

TEST_F(ActionStore, StatusChangesAndTheirSideEffects) {
    ASSERT_TRUE(conn.execute("INSERT INTO persons (name) VALUES ('Ann')"));
    const auto ann = conn.last_insert_rowid();
    // Changes the status and returns the row as the store reports it; the person is optional so
    // that both forms can be tried.
    auto to = [&](std::int64_t id, ActionStatus s, std::optional<std::int64_t> person = std::nullopt) {
        auto r = actions::change_action_status(conn, id, ChangeStatusInput{s, person});
        EXPECT_TRUE(r) << r.error().to_string();
        return r ? *r : Action{};
    };

    auto a = make("Wait then ready");
    auto waiting = to(a.id, ActionStatus::Waiting, ann);
    EXPECT_EQ(waiting.waiting_for_person_id, ann);
    EXPECT_TRUE(waiting.waiting_since);
    // A person is passed on purpose: outside Waiting it is not stored, and moving to Ready also
    // clears the earlier wait.
    auto ready = to(a.id, ActionStatus::Ready, ann);
    EXPECT_EQ(ready.waiting_for_person_id, std::nullopt);
    EXPECT_EQ(ready.waiting_since, std::nullopt);

    auto b = make("Wait then done");
    to(b.id, ActionStatus::Waiting, ann);
    // Done keeps the person and the start of the wait and adds completed_at, although no person is
    // passed in this call.
    auto done = to(b.id, ActionStatus::Done);
    EXPECT_EQ(done.waiting_for_person_id, ann);
    EXPECT_TRUE(done.waiting_since);
    EXPECT_TRUE(done.completed_at);
    // Dropping a finished action takes completed_at away again and, unlike Done, clears the wait.
    auto dropped = to(b.id, ActionStatus::Dropped);
    EXPECT_EQ(dropped.completed_at, std::nullopt);
    EXPECT_EQ(dropped.waiting_for_person_id, std::nullopt);

    // The log row holds both ends of the change. Only b went from waiting to done, so exactly one
    // row matches.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs WHERE log_type = 'status_changed' AND old_value = 'waiting' AND "
                    "new_value = 'done'"),
              1);
    auto missing = actions::change_action_status(conn, 999, {ActionStatus::Done, std::nullopt});
    EXPECT_FALSE(missing);
}

TEST_F(ActionStore, EveryWayIntoWaitingStartsTheWait) {
    ASSERT_TRUE(conn.execute("INSERT INTO persons (name) VALUES ('Ann')"));
    const auto ann = conn.last_insert_rowid();
    // The title is a placeholder that make replaces; only the status matters.
    CreateActionInput waiting{.title = "x", .status = ActionStatus::Waiting};
    // Created ahead of the table because two of its rows refer to the batch's results by position.
    auto batch = actions::batch_create_actions(
        conn, {CreateActionInput{.title = "batch waiting", .status = ActionStatus::Waiting},
               CreateActionInput{.title = "batch ready", .status = ActionStatus::Ready}});
    ASSERT_TRUE(batch) << batch.error().to_string();
    // Starts from the inbox, where no wait has begun, so a waiting_since found afterwards must
    // come from the status change.
    auto later = [&](std::optional<std::int64_t> person) {
        auto a = make("changed later");
        EXPECT_EQ(a.waiting_since, std::nullopt);
        auto r = actions::change_action_status(conn, a.id, ChangeStatusInput{ActionStatus::Waiting, person});
        EXPECT_TRUE(r) << r.error().to_string();
        return r ? *r : Action{};
    };
    struct Case {
        const char* how;
        Action action;
        bool waits;
    };
    const Case cases[] = {
        {"created waiting", make("created waiting", waiting), true},
        {"created waiting in a batch", (*batch)[0], true},
        {"created ready in a batch", (*batch)[1], false},
        {"created in the inbox", make("inbox"), false},
        {"changed to waiting without a person", later(std::nullopt), true},
        {"changed to waiting for a person", later(ann), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Reads the row again, so the check covers what was stored and not just what the write
        // returned.
        const auto stored = get(c.action.id);
        EXPECT_EQ(stored.waiting_since.has_value(), c.waits);
        if (!c.waits) continue;
        EXPECT_EQ(stored.status, ActionStatus::Waiting);
        // A time of the store's own form, within a minute of now.
        auto age = db::sqlite::query_scalar<std::int64_t>(conn, "SELECT strftime('%s', 'now') - strftime('%s', ?1)",
                                                           *stored.waiting_since);
        ASSERT_TRUE(age);
        // Both times are turned into seconds and compared in UTC. A minute leaves room for a slow
        // run, while a stamp in local time would be off by the zone's whole offset.
        EXPECT_LE(std::abs(*age), 60);
    }
}

TEST_F(ActionStore, DoneAndDroppedSwitchOffActiveReminders) {
    struct Case {
        ActionStatus status;
        int still_active;
    };
    // The two closing statuses must leave no active reminder, while Ready and Waiting keep both of
    // the action's reminders.
    for (const auto& tc : {Case{ActionStatus::Done, 0}, Case{ActionStatus::Dropped, 0}, Case{ActionStatus::Ready, 2},
                           Case{ActionStatus::Waiting, 2}}) {
        auto a = make("With reminders");
        auto other = make("Other");
        // Two reminders go to the action and one to another. The insert does not set is_active, so
        // the expected counts rely on the column's default being 1.
        for (auto id : {a.id, a.id, other.id})
            ASSERT_TRUE(conn.execute("INSERT INTO reminders (action_id, remind_at) VALUES (?1, '2026-01-01 09:00:00')", id));
        ASSERT_TRUE(actions::change_action_status(conn, a.id, {tc.status, std::nullopt}));
        EXPECT_EQ(*db::sqlite::query_scalar<int>(
                      conn, "SELECT COUNT(*) FROM reminders WHERE action_id = ?1 AND is_active = 1", a.id),
                  tc.still_active);
        // The other action's reminder must stay active in each case, which catches an update that
        // is not limited to the changed action.
        EXPECT_EQ(*db::sqlite::query_scalar<int>(
                      conn, "SELECT COUNT(*) FROM reminders WHERE action_id = ?1 AND is_active = 1", other.id),
                  1);
    }
}

TEST_F(ActionStore, FocusSlotTakenByAnotherActionMoves) {
    auto a = make("A", {.notes = "keep"});
    auto b = make("B");
    ASSERT_TRUE(actions::set_focus_slot(conn, a.id, {FocusSlot::Mit1, "2026-02-01"}));
    ASSERT_TRUE(actions::set_focus_slot(conn, a.id, {FocusSlot::Mit1, "2026-02-02"}));  // another day: no clash
    ASSERT_TRUE(actions::set_focus_slot(conn, b.id, {FocusSlot::Mit1, "2026-02-03"}));
    age(a.id);
    // Puts the action back on the first day, so that b has a holder to displace there. By now a
    // has left that slot for the second day and b sits on the third.
    ASSERT_TRUE(actions::set_focus_slot(conn, a.id, {FocusSlot::Mit1, "2026-02-01"}));
    // Aged again because taking the slot was itself a write; otherwise the fresh stamp checked
    // below could come from that call.
    age(a.id);

    auto taken = actions::set_focus_slot(conn, b.id, {FocusSlot::Mit1, "2026-02-01"});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->focus_slot, FocusSlot::Mit1);
    EXPECT_EQ(taken->focus_date, "2026-02-01");
    auto displaced = get(a.id);
    // The previous holder loses slot and date together, gets a new update stamp and keeps its
    // other fields.
    EXPECT_EQ(displaced.focus_slot, std::nullopt);
    EXPECT_EQ(displaced.focus_date, std::nullopt);
    EXPECT_NE(displaced.updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(displaced.notes, "keep");

    // Moving an action to another slot on the same day frees its old one.
    auto moved = actions::set_focus_slot(conn, b.id, {FocusSlot::Mit2, "2026-02-01"});
    ASSERT_TRUE(moved);
    // Nobody holds the slot now: b has left it, and the displaced a is not put back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM actions WHERE focus_slot = 'mit1' AND focus_date = '2026-02-01'"), 0);
}

TEST_F(ActionStore, CarryOverMovesUnfinishedActionsWhoseSlotIsFreeToday) {
    const std::string today = "2026-05-10";
    // Creates an action with the given status and puts it in a focus slot. The slot and date pairs
    // used below all differ, so no placement displaces an earlier one.
    auto place = [&](const std::string& title, FocusSlot slot, const std::string& date, ActionStatus s) {
        auto a = make(title, {.status = s});
        EXPECT_TRUE(actions::set_focus_slot(conn, a.id, {slot, date}));
        return a.id;
    };
    const auto doing = place("doing yesterday", FocusSlot::Mit1, "2026-05-09", ActionStatus::Doing);
    const auto done = place("done yesterday", FocusSlot::Mit2, "2026-05-09", ActionStatus::Done);
    // Unfinished and from an earlier day, but its slot is already taken today by the next action,
    // so it has to stay where it is.
    const auto blocked_slot = place("mit3 last week", FocusSlot::Mit3, "2026-05-03", ActionStatus::Ready);
    const auto today_mit3 = place("mit3 today", FocusSlot::Mit3, today, ActionStatus::Inbox);
    const auto future = place("mit2 tomorrow", FocusSlot::Mit2, "2026-05-11", ActionStatus::Inbox);

    auto result = ids(actions::carry_over_focus_actions(conn, today));
    // Sorted by id so that the check does not depend on the order in which the store returns the
    // list.
    std::sort(result.begin(), result.end());
    // The result is today's whole focus list: the action just moved and the one that was already
    // there. The finished, blocked and future ones are absent and keep their dates.
    EXPECT_EQ(result, (std::vector<std::int64_t>{doing, today_mit3}));
    EXPECT_EQ(get(doing).focus_date, today);
    EXPECT_EQ(get(doing).focus_slot, FocusSlot::Mit1);
    EXPECT_EQ(get(done).focus_date, "2026-05-09");
    EXPECT_EQ(get(blocked_slot).focus_date, "2026-05-03");
    EXPECT_EQ(get(future).focus_date, "2026-05-11");
}

TEST_F(ActionStore, CountSubtasks) {
    auto parent = make("Parent");
    // The pair is the total and the number done; an action without children gives zeros, not an
    // error.
    EXPECT_EQ(*actions::count_subtasks(conn, parent.id), std::pair(0, 0));
    for (auto s : {ActionStatus::Done, ActionStatus::Dropped, ActionStatus::Ready})
        make("child", {.parent_id = parent.id, .status = s});
    auto grandchild_parent = *actions::list_subtasks(conn, parent.id);
    // This finished grandchild must not count. Only direct children do, so the answer is 3 and 1,
    // where counting deeper would give 4 and 2. The dropped child is part of the total but not of
    // the done ones.
    make("grandchild", {.parent_id = grandchild_parent.front().id, .status = ActionStatus::Done});
    EXPECT_EQ(*actions::count_subtasks(conn, parent.id), std::pair(3, 1));
}

TEST_F(ActionStore, ReorderIsAllOrNothing) {
    auto a = make("a");
    auto b = make("b");
    auto c = make("c");
    // Entries are applied in order, so b ends at 2, its last value, and the unknown id 999 is
    // passed over without an error.
    ASSERT_TRUE(actions::reorder_actions(conn, {{a.id, 3}, {b.id, 1}, {999, 7}, {b.id, 2}}));
    EXPECT_EQ(get(a.id).sort_order, 3);
    EXPECT_EQ(get(b.id).sort_order, 2);

    // Refuses only b's update, the second of three, so a has already been changed when the failure
    // comes. The id is written into the text because SQLite allows no bound parameters inside a
    // trigger.
    sql("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF sort_order ON actions WHEN NEW.id = " + std::to_string(b.id) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = actions::reorder_actions(conn, {{a.id, 10}, {b.id, 11}, {c.id, 12}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("refused"), std::string::npos);
    // The failed call must have closed its own transaction; if it stayed open, later writes on
    // this connection would join it.
    EXPECT_FALSE(conn.in_transaction());
    // Back at 3 and not 10, so the first update was undone, and c never received its 12.
    EXPECT_EQ(get(a.id).sort_order, 3);
    EXPECT_EQ(get(b.id).sort_order, 2);
    EXPECT_EQ(get(c.id).sort_order, 0);
}

TEST_F(ActionStore, BatchCreateIsAllOrNothing) {
    const auto p = project("P");
    const int before = count("SELECT COUNT(*) FROM actions");
    // The first two actions are valid and only the third names a project that does not exist, so
    // the failure comes after rows have been inserted.
    auto bad = actions::batch_create_actions(
        conn, {{.title = "one", .project_id = p}, {.title = "two"}, {.title = "three", .project_id = 4242}});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().to_string().find("FOREIGN KEY constraint failed"), std::string::npos);
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(count("SELECT COUNT(*) FROM actions"), before);
    // Nothing else in this test has created an action yet, so zero means that the log rows of the
    // first two are gone as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs"), 0);

    auto good = actions::batch_create_actions(conn, {{.title = "one"}, {.title = "two", .status = ActionStatus::Ready}});
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 2u);
    EXPECT_EQ((*good)[0].title, "one");
    EXPECT_EQ((*good)[1].status, ActionStatus::Ready);
    // An empty batch succeeds with an empty list.
    EXPECT_TRUE(actions::batch_create_actions(conn, {})->empty());
}

TEST_F(ActionStore, NotesImagesListOldestFirst) {
    auto a = make("With images");
    auto first = actions::create_action_notes_image(conn, a.id, "a.png", std::string("pasted.png"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->original_name, "pasted.png");
    auto second = actions::create_action_notes_image(conn, a.id, "b.png", std::nullopt);
    ASSERT_TRUE(second);
    // Makes the later image the older one by date, so sorting by id would give the wrong order and
    // only created_at gives the right one.
    ASSERT_TRUE(conn.execute("UPDATE action_notes_images SET created_at = '2000-01-01 00:00:00' WHERE id = ?1", second->id));
    auto list = actions::list_action_notes_images(conn, a.id);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].file_name, "b.png");
    EXPECT_EQ((*list)[0].original_name, std::nullopt);
    // An image cannot be attached to an action that does not exist.
    EXPECT_FALSE(actions::create_action_notes_image(conn, 999, "c.png", std::nullopt));
}

// A write whose second statement fails leaves nothing of the first: each case
// arms a trigger that aborts one later statement of the write.
TEST_F(ActionStore, AFailingLaterStatementLeavesNothing) {
    // The holder occupies the slot that one case tries to take, and the other action has an active
    // reminder, so the side effects of a status change have something to touch.
    const auto holder = make("holder");
    const auto other = make("other");
    ASSERT_TRUE(actions::set_focus_slot(conn, holder.id, {FocusSlot::Mit1, "2026-03-02"}));
    sql("INSERT INTO reminders (action_id, remind_at, is_active) VALUES (" + std::to_string(other.id) +
        ", '2026-03-02T09:00:00', 1)");
    // With old stamps, a leftover write shows in the snapshot even if it changed nothing but
    // updated_at.
    age(holder.id);
    age(other.id);
    // Joins the rows, the log count and the reminder flags into one text. The quote calls matter:
    // joining a NULL makes the whole row's text NULL, and group_concat would then skip that row,
    // hiding changes to it.
    const std::string snapshot =
        "SELECT (SELECT group_concat(id || '|' || title || '|' || status || '|' || quote(focus_slot) || '|' || "
        "quote(focus_date) || '|' || quote(completed_at) || '|' || updated_at, ';') FROM actions) || '#' || "
        "(SELECT COUNT(*) FROM action_logs) || '#' || (SELECT group_concat(is_active) FROM reminders)";
    auto state = [&] { return *db::sqlite::query_scalar<std::string>(conn, snapshot); };

    struct Case {
        const char* what;
        const char* trigger;  // the statement that fails
        // Returns whether the write succeeded, so each case is expected to return false.
        std::function<bool()> write;
    };
    // ABORT undoes only the statement that failed and leaves the transaction open, so earlier
    // statements disappear only if the store rolls them back itself. The focus case depends on its
    // WHEN clause: freeing the holder sets the slot to NULL and passes, and the following write
    // that fills the slot fails.
    const Case cases[] = {
        {"creating an action, its log row fails",
         "CREATE TRIGGER t BEFORE INSERT ON action_logs BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] { return actions::create_action(conn, CreateActionInput{.title = "new"}).has_value(); }},
        {"changing a status, its log row fails",
         "CREATE TRIGGER t BEFORE INSERT ON action_logs BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] { return actions::change_action_status(conn, other.id, {ActionStatus::Done, {}}).has_value(); }},
        {"changing a status, switching its reminders off fails",
         "CREATE TRIGGER t BEFORE UPDATE ON reminders BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] { return actions::change_action_status(conn, other.id, {ActionStatus::Dropped, {}}).has_value(); }},
        {"updating an action, its log row fails",
         "CREATE TRIGGER t BEFORE INSERT ON action_logs BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] {
             // A real change is needed, because an empty update returns before it writes a log row
             // and would never reach the trigger.
             UpdateActionInput in;
             in.title = "renamed";
             return actions::update_action(conn, other.id, in).has_value();
         }},
        {"taking a focus slot, taking it fails after the holder was freed",
         "CREATE TRIGGER t BEFORE UPDATE OF focus_slot ON actions WHEN NEW.focus_slot IS NOT NULL "
         "BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] { return actions::set_focus_slot(conn, other.id, {FocusSlot::Mit1, "2026-03-02"}).has_value(); }},
        {"a batch whose second action fails",
         "CREATE TRIGGER t BEFORE INSERT ON actions WHEN NEW.title = 'second' BEGIN SELECT RAISE(ABORT, 'engineered'); END",
         [&] {
             return actions::batch_create_actions(conn, {CreateActionInput{.title = "first"},
                                                         CreateActionInput{.title = "second"}})
                 .has_value();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the trigger is armed and compared after the failed write, so any difference
        // comes from that write.
        const std::string before = state();
        sql(c.trigger);
        EXPECT_FALSE(c.write());
        EXPECT_FALSE(conn.in_transaction());
        EXPECT_EQ(state(), before);
        // The cases share one trigger name, so it must be dropped before the next is created, and
        // before the successful writes after the loop.
        sql("DROP TRIGGER t");
    }
    // Without the triggers the same writes go through, also nested in a batch.
    EXPECT_TRUE(actions::set_focus_slot(conn, other.id, {FocusSlot::Mit1, "2026-03-02"}));
    EXPECT_EQ(get(holder.id).focus_slot, std::nullopt);
    auto batch = actions::batch_create_actions(conn, {CreateActionInput{.title = "first"}, CreateActionInput{.title = "second"}});
    ASSERT_TRUE(batch) << batch.error().to_string();
    EXPECT_EQ(batch->size(), 2u);
    // The four are holder, other and the two from this batch; the failed creations above have left
    // no log rows behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_logs WHERE log_type = 'created'"), 4);
    EXPECT_FALSE(conn.in_transaction());
}
