/*
 * Stores the blockers of actions: reads them singly or by action, creates and edits them, and
 * marks them resolved. Both queries select the same columns in the same order, because
 * row_to_blocker maps the rows of both by position. A blocker counts as open while its resolved_at
 * is NULL. Functions that change a single blocker read it back afterwards, so the caller sees the
 * stored row with its timestamps.
 */
#include "db/blockers.hpp"

#include "db/sqlite.hpp"

namespace db::blockers {

using models::blocker::BlockerType;
using sqlite::Row;

namespace {

constexpr std::string_view kSelectById =
    "SELECT id, action_id, blocker_type, description, blocking_action_id,\n"
    "       expected_resolve_date, resolved_at, created_at, updated_at\n"
    "FROM blockers WHERE id = ?1";

// The id breaks ties between equal created_at values, so the newest row still comes first and the
// order stays stable between calls.
constexpr std::string_view kSelectByAction =
    "SELECT id, action_id, blocker_type, description, blocking_action_id,\n"
    "       expected_resolve_date, resolved_at, created_at, updated_at\n"
    "FROM blockers WHERE action_id = ?1 ORDER BY created_at DESC, id DESC";

}  // namespace

Result<Blocker> row_to_blocker(const Row& row) {
    // The types stand in SELECT order, with an optional for each column that may be NULL. A new
    // column has to be added to both queries, this list, the binding below and the Blocker
    // initialiser, at the same position in the first four.
    auto cols = sqlite::read_columns<std::int64_t, std::int64_t, std::string, std::string, std::optional<std::int64_t>,
                                     std::optional<std::string>, std::optional<std::string>, std::string, std::string>(
        row);
    if (!cols) return error::fail(cols.error());
    auto& [id, action_id, type, description, blocking, expected, resolved, created, updated] = *cols;
    return Blocker{id,
                   action_id,
                   models::blocker::blocker_type_from_stored(type),
                   std::move(description),
                   blocking,
                   std::move(expected),
                   std::move(resolved),
                   std::move(created),
                   std::move(updated)};
}

Result<Blocker> get_blocker(Connection& conn, std::int64_t id) {
    return sqlite::query_row(conn, kSelectById, row_to_blocker, id);
}

Result<std::vector<Blocker>> list_blockers_for_action(Connection& conn, std::int64_t action_id) {
    return sqlite::query_all(conn, kSelectByAction, row_to_blocker, action_id);
}

Result<Blocker> create_blocker(Connection& conn, const models::blocker::CreateBlockerInput& input) {
    auto done = conn.execute(
        "INSERT INTO blockers (action_id, blocker_type, description, blocking_action_id, expected_resolve_date)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        input.action_id, models::blocker::to_str(input.blocker_type), input.description, input.blocking_action_id,
        input.expected_resolve_date);
    if (!done) return error::fail(done.error());
    // The insert leaves resolved_at, created_at and updated_at to the table, hence the read back
    // by row id.
    return get_blocker(conn, conn.last_insert_rowid());
}

Result<Blocker> update_blocker(Connection& conn, std::int64_t id, const models::blocker::UpdateBlockerInput& input) {
    sqlite::Assignments set;
    // The enumeration has to become its stored text first, so it cannot go through set_if like the
    // fields below.
    if (input.blocker_type) set.set("blocker_type = ?", std::string(models::blocker::to_str(*input.blocker_type)));
    set.set_if("description = ?", input.description);
    set.set_if("blocking_action_id = ?", input.blocking_action_id);
    set.set_if("expected_resolve_date = ?", input.expected_resolve_date);
    // Without any assignment there is no UPDATE to run, and the stored blocker is returned as it
    // is. Resolution is not editable here; it belongs to the two functions below.
    if (!set.empty())
        if (auto r = set.run(conn, "blockers", id, true); !r) return error::fail(r.error());
    return get_blocker(conn, id);
}

Result<Blocker> resolve_blocker(Connection& conn, std::int64_t id) {
    // Has no condition on resolved_at, so resolving a blocker a second time replaces the earlier
    // time with the current one.
    auto done = conn.execute(
        "UPDATE blockers SET resolved_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1", id);
    if (!done) return error::fail(done.error());
    return get_blocker(conn, id);
}

Result<int> resolve_open_blockers(Connection& conn, std::int64_t action_id) {
    // The NULL test keeps the times of blockers resolved earlier: of three blockers with one
    // already resolved, two are stamped. An action without open blockers is no error.
    return conn.execute(
        "UPDATE blockers SET resolved_at = datetime('now'), updated_at = datetime('now') "
        "WHERE action_id = ?1 AND resolved_at IS NULL",
        action_id);
}

}  // namespace db::blockers
