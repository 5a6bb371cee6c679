/*
 * Maps rows of action_references to ActionReference values and writes new or changed ones. Both
 * selects name their columns in the order row_to_reference unpacks them, so the lists and the
 * mapper have to change together. Create and update finish by reading the row back through
 * get_reference, so the caller gets what the table holds, not an echo of the input.
 */
#include "db/references.hpp"

#include "db/sqlite.hpp"

namespace db::references {

using sqlite::Row;

namespace {

constexpr std::string_view kSelectById =
    "SELECT id, action_id, ref_type, path, title, created_at\n"
    "FROM action_references\n"
    "WHERE id = ?1";

// Rows can share a created_at; the id then settles their order, so repeated calls list them alike.
constexpr std::string_view kSelectByAction =
    "SELECT id, action_id, ref_type, path, title, created_at\n"
    "FROM action_references\n"
    "WHERE action_id = ?1\n"
    "ORDER BY created_at ASC, id ASC";

}  // namespace

Result<ActionReference> row_to_reference(const Row& row) {
    auto cols = sqlite::read_columns<std::int64_t, std::int64_t, std::string, std::string, std::optional<std::string>,
                                     std::string>(row);
    if (!cols) return error::fail(cols.error());
    auto& [id, action_id, type, path, title, created] = *cols;
    return ActionReference{id,
                           action_id,
                           models::reference::reference_type_from_stored(type),
                           std::move(path),
                           std::move(title),
                           std::move(created)};
}

Result<ActionReference> get_reference(Connection& conn, std::int64_t id) {
    return sqlite::query_row(conn, kSelectById, row_to_reference, id);
}

Result<std::vector<ActionReference>> list_references(Connection& conn, std::int64_t action_id) {
    return sqlite::query_all(conn, kSelectByAction, row_to_reference, action_id);
}

Result<ActionReference> create_reference(Connection& conn, std::int64_t action_id,
                                         const models::reference::CreateReferenceInput& input) {
    auto done = conn.execute("INSERT INTO action_references (action_id, ref_type, path, title) VALUES (?1, ?2, ?3, ?4)",
                             action_id, models::reference::to_str(input.ref_type), input.path, input.title);
    if (!done) return error::fail(done.error());
    // The row id belongs to the connection's latest insert, so no other insert may come between
    // the two calls.
    return get_reference(conn, conn.last_insert_rowid());
}

// A missing title means "leave as is", so this call cannot put a stored title back to NULL. An
// unknown id updates no row, and the outcome then rests with get_reference.
Result<ActionReference> update_reference(Connection& conn, std::int64_t id, const std::optional<std::string>& title) {
    if (title) {
        auto done = conn.execute("UPDATE action_references SET title = ?1 WHERE id = ?2", *title, id);
        if (!done) return error::fail(done.error());
    }
    return get_reference(conn, id);
}

}  // namespace db::references
