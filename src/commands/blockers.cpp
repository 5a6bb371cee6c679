/*
 * Checks the expected resolve date of incoming blockers, then runs the storage call inside
 * `with_conn`, so a bad date is refused before the connection is locked.
 */
#include "commands/blockers.hpp"

#include "commands/common.hpp"
#include "db/blockers.hpp"

namespace commands::blockers {

using common::with_conn;
using db::sqlite::Connection;

error::Result<Blocker> create_blocker(state::AppState& st, models::blocker::CreateBlockerInput input) {
    // An empty date passes here, while a malformed or impossible one such as "2024-02-30" is
    // InvalidInput.
    ORVANTA_CHECK(common::check_date("expected_resolve_date", input.expected_resolve_date, true));
    return with_conn(st, [&](Connection& c) { return db::blockers::create_blocker(c, input); });
}

error::Result<Blocker> update_blocker(state::AppState& st, std::int64_t id, models::blocker::UpdateBlockerInput input) {
    ORVANTA_CHECK(common::check_date("expected_resolve_date", input.expected_resolve_date, true));
    return with_conn(st, [&](Connection& c) { return db::blockers::update_blocker(c, id, input); });
}

error::Result<Blocker> resolve_blocker(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) -> error::Result<Blocker> {
        // Both columns get the same UTC time, since SQLite keeps 'now' fixed within one statement.
        // An id that matches no row is no error here; the read-back under the same lock decides
        // the answer.
        auto r = c.execute("UPDATE blockers SET resolved_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1", id);
        if (!r) return error::fail(r.error());
        return db::blockers::get_blocker(c, id);
    });
}

error::Result<std::vector<Blocker>> list_blockers_for_action(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::blockers::list_blockers_for_action(c, action_id); });
}

}  // namespace commands::blockers
