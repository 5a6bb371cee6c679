// A status change that takes an action out of "blocked" resolves its open
// blockers in the same write; other changes leave blockers alone.

#include "db/reports.hpp"
#include "fixture.hpp"

#include <cmath>
#include <optional>
#include <string>

namespace {

// Drives actions and blockers through commands and reads resolution times straight from the
// database, so the checks don't depend on what a command chooses to return.
class StatusBlockersTest : public CommandsTest {
protected:
    std::int64_t action(const std::string& title) {
        return ok("create_action", {{"input", {{"title", title}}}})["id"].get<std::int64_t>();
    }
    std::int64_t blocker(std::int64_t action_id, const std::string& description) {
        return ok("create_blocker",
                  {{"input", {{"action_id", action_id}, {"blocker_type", "external"}, {"description", description}}}})
            ["id"]
                .get<std::int64_t>();
    }
    // Goes through ok(), so it is for changes that must succeed; the tests of failing changes call
    // err() themselves.
    void status(std::int64_t id, const Json& input) { ok("change_action_status", {{"id", id}, {"input", input}}); }
    // The stored resolution time of a blocker, read from the file.
    std::optional<std::string> resolved_at(std::int64_t blocker_id) {
        auto g = state_->lock();
        // Two layers: the outer result says whether the query worked, the inner optional is empty
        // when the column is NULL, meaning the blocker is open.
        auto v = db::sqlite::query_scalar<std::optional<std::string>>(
            g->conn(), "SELECT resolved_at FROM blockers WHERE id = ?1", blocker_id);
        EXPECT_TRUE(v) << v.error().to_string();
        // A failed query is reported above and then reads as open, since there is no value to take
        // out.
        return v ? *v : std::nullopt;
    }
    // Runs a statement with the id bound as ?1. The tests use it to write past times, which they
    // could not get from commands that stamp the present.
    void sql(const std::string& text, std::int64_t id) {
        auto g = state_->lock();
        ASSERT_TRUE(g->conn().execute(text, id));
    }
};

TEST_F(StatusBlockersTest, LeavingBlockedResolvesTheOpenBlockersWhateverTheNewStatus) {
    const auto person = ok("create_person", {{"input", {{"name", "p"}}}})["id"];
    // "waiting" names an existing person; a later test shows that an unknown one makes the change
    // fail.
    const Json targets[] = {
        {{"status", "ready"}},   {{"status", "done"}},
        {{"status", "inbox"}},   {{"status", "dropped"}},
        {{"status", "doing"}},   {{"status", "waiting"}, {"waiting_for_person_id", person}},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.dump());
        // A new action for each target, so the blockers start out open and a stamp can only come
        // from this round.
        const auto a = action("a");
        const auto older = blocker(a, "older");
        const auto newer = blocker(a, "newer");
        status(a, {{"status", "blocked"}});
        // Entering "blocked" must leave both open; otherwise the checks after the next change
        // would pass for the wrong reason.
        EXPECT_FALSE(resolved_at(older));
        EXPECT_FALSE(resolved_at(newer));

        status(a, target);
        EXPECT_TRUE(resolved_at(older));
        EXPECT_TRUE(resolved_at(newer));
        // The command's view of the blockers must agree with the stored rows.
        for (const auto& b : ok("list_blockers_for_action", {{"actionId", a}})) EXPECT_TRUE(b["resolved_at"].is_string());
    }
}

TEST_F(StatusBlockersTest, OnlyALeaveOfBlockedResolvesAndAResolvedBlockerKeepsItsTime) {
    // A blocker whose status change failed stays open while the action is not blocked.
    const auto a = action("a");
    // The action is not blocked when this is added, so the moves to "ready" and "doing" don't
    // leave "blocked" and must not resolve it.
    const auto stray = blocker(a, "stray");
    status(a, {{"status", "ready"}});
    status(a, {{"status", "doing"}});
    EXPECT_FALSE(resolved_at(stray));

    // Blocked again: the change to "blocked" itself resolves nothing.
    status(a, {{"status", "blocked"}});
    status(a, {{"status", "blocked"}});
    EXPECT_FALSE(resolved_at(stray));

    // An earlier resolution keeps its time when the action later leaves "blocked".
    const auto earlier = blocker(a, "earlier");
    // A date far in the past makes an overwrite visible: if leaving "blocked" stamped resolved
    // blockers again, the present time would stand here.
    sql("UPDATE blockers SET resolved_at = '2020-01-02 03:04:05' WHERE id = ?1", earlier);
    status(a, {{"status", "ready"}});
    EXPECT_EQ(resolved_at(earlier), "2020-01-02 03:04:05");
    EXPECT_TRUE(resolved_at(stray));

    // Another action's blockers are not touched.
    const auto b = action("b");
    // Both b and c become blocked but only c leaves, so a resolving update not limited to the one
    // action would also hit this blocker.
    const auto other = blocker(b, "other");
    status(b, {{"status", "blocked"}});
    const auto c = action("c");
    blocker(c, "c");
    status(c, {{"status", "blocked"}});
    status(c, {{"status", "ready"}});
    EXPECT_FALSE(resolved_at(other));
}

// The status and the blockers change together or not at all. After the failed write, both halves
// are checked: the blocker is open and the action is still blocked.
TEST_F(StatusBlockersTest, AFailedStatusChangeResolvesNothing) {
    const auto a = action("a");
    const auto open = blocker(a, "open");
    status(a, {{"status", "blocked"}});
    // A person that does not exist fails the status write on its foreign key.
    const auto text = err("change_action_status",
                          {{"id", a}, {"input", {{"status", "waiting"}, {"waiting_for_person_id", 999}}}});
    EXPECT_TRUE(text.starts_with("Database error: ")) << text;
    EXPECT_FALSE(resolved_at(open));
    EXPECT_EQ(ok("get_action", {{"id", a}})["status"], "blocked");
    EXPECT_EQ(err("change_action_status", {{"id", 999}, {"input", {{"status", "ready"}}}}),
              "Database error: Query returned no rows");
}

TEST_F(StatusBlockersTest, InsightsAndReportsSeeTheResolvedBlocker) {
    const auto a = action("等审批");
    const auto b = blocker(a, "法务未回复");
    status(a, {{"status", "blocked"}});
    // Moves the creation back three days; the blocker is resolved moments later, so the average
    // over this single blocker is 3 days.
    sql("UPDATE blockers SET created_at = datetime('now', '-3 days') WHERE id = ?1", b);
    status(a, {{"status", "ready"}});

    auto insights = ok("compute_insights");
    const double days = insights["efficiency"]["avgBlockerResolveDays"].get<double>();
    // The tolerance of 0.01 day is about 14 minutes, ample for the time the test takes to run.
    EXPECT_NEAR(days, 3.0, 0.01);
    // The action has left "blocked", so its three-day-old blocker no longer counts as a risk.
    EXPECT_TRUE(insights["risks"]["longBlockedActions"].empty());

    auto g = state_->lock();
    // SQLite's date('now') is the UTC date. Around midnight a local date could name another day
    // and miss the blocker. The same day serves as both ends of the report's range.
    auto today = db::sqlite::query_scalar<std::string>(g->conn(), "SELECT date('now')");
    ASSERT_TRUE(today);
    auto report = db::reports::collect_report_data(g->conn(), "daily", *today, *today);
    ASSERT_TRUE(report) << report.error().to_string();
    // An ASSERT, because the lines below read element 0.
    ASSERT_EQ(report->resolved_blockers.size(), 1u);
    EXPECT_EQ(report->resolved_blockers[0].description, "法务未回复");
    EXPECT_EQ(report->resolved_blockers[0].action_title, "等审批");
    EXPECT_TRUE(report->active_blockers.empty());
}

}  // namespace
