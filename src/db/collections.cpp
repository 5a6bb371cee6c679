/*
 * Reads and writes the project_collections table and counts the projects and actions that belong
 * to one collection. Reads share one column list and one row mapper, so the order of the columns
 * and the positions in the mapper must change together. Creating and updating write first and then
 * read the row back through get_collection, so the caller gets what the database holds. Reordering
 * opens its own transaction, because it changes several rows that only make sense together.
 */
#include "db/collections.hpp"

namespace db::collections {

using models::collection::ActionStats;
using models::collection::CollectionStats;
using models::collection::CreateCollectionInput;
using models::collection::ReorderCollectionInput;
using models::collection::UpdateCollectionInput;
using sqlite::Row;
using sqlite::RowReader;

namespace {

// row_to_collection reads these columns by position, from 0 for id to 6 for updated_at. The
// trailing space lets a tail that begins with FROM be appended as it is.
constexpr std::string_view kColumns = "SELECT id, name, color, description, sort_order, created_at, updated_at ";

std::string collection_sql(std::string_view tail) { return std::string(kColumns) + std::string(tail); }

// The count of `stats` named by a status text, or none for any other text.
std::int32_t* count_for(ActionStats& stats, std::string_view status) {
    // The returned pointer aims into the caller's `stats`, so it is usable only while that object
    // lives.
    if (status == "inbox") return &stats.inbox;
    if (status == "ready") return &stats.ready;
    if (status == "doing") return &stats.doing;
    if (status == "waiting") return &stats.waiting;
    if (status == "blocked") return &stats.blocked;
    if (status == "done") return &stats.done;
    if (status == "dropped") return &stats.dropped;
    // get_collection_stats skips a null, so a status outside these seven is left uncounted instead
    // of failing the call.
    return nullptr;
}

}  // namespace

Result<ProjectCollection> row_to_collection(const Row& row) {
    ProjectCollection c;
    RowReader r(row);
    r(0, c.id)(1, c.name)(2, c.color)(3, c.description)(4, c.sort_order)(5, c.created_at)(6, c.updated_at);
    return r.finish(std::move(c));
}

Result<ProjectCollection> get_collection(Connection& conn, std::int64_t id) {
    // Built on the first call and reused by later ones.
    static const std::string sql = collection_sql("FROM project_collections WHERE id = ?1");
    return sqlite::query_row(conn, sql, row_to_collection, id);
}

Result<std::vector<ProjectCollection>> list_collections(Connection& conn) {
    // Collections that share a sort_order are listed by name.
    static const std::string sql = collection_sql("FROM project_collections ORDER BY sort_order ASC, name ASC");
    return sqlite::query_all(conn, sql, row_to_collection);
}

Result<ProjectCollection> create_collection(Connection& conn, const CreateCollectionInput& input) {
    // The columns not named here, sort_order and the two stamps among them, take the table's
    // defaults; the read-back returns them.
    auto ins = conn.execute("INSERT INTO project_collections (name, color, description) VALUES (?1, ?2, ?3)", input.name,
                            input.color, input.description);
    if (!ins) return error::fail(ins.error());
    // The rowid belongs to the connection, so no other insert may run on it in between; the lock
    // held by the caller ensures that.
    return get_collection(conn, conn.last_insert_rowid());
}

Result<ProjectCollection> update_collection(Connection& conn, std::int64_t id, const UpdateCollectionInput& input) {
    sqlite::Assignments set;
    // An absent field leaves its column alone.
    if (input.name) set.set("name = ?", *input.name);
    if (input.color) set.set("color = ?", *input.color);
    if (input.description) {
        // An empty description clears it.
        if (input.description->empty()) set.set("description = ?", sqlite::null);
        else set.set("description = ?", *input.description);
    }
    if (input.sort_order) set.set("sort_order = ?", *input.sort_order);
    if (set.empty()) return get_collection(conn, id);

    if (auto r = set.run(conn, "project_collections", id, true); !r) return error::fail(r.error());
    return get_collection(conn, id);
}

Result<void> reorder_collections(Connection& conn, const std::vector<ReorderCollectionInput>& items) {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return error::fail(tx.error());
    for (const auto& item : items) {
        // An id that matches no row changes nothing and raises no error. When an id occurs twice,
        // the later item's position stays.
        auto r = conn.execute(
            "UPDATE project_collections SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2",
            item.sort_order, item.id);
        if (!r) return error::fail(r.error());
    }
    return tx->commit();
}

Result<CollectionStats> get_collection_stats(Connection& conn, std::int64_t collection_id) {
    CollectionStats stats;
    auto projects =
        sqlite::query_scalar<std::int32_t>(conn, "SELECT COUNT(*) FROM projects WHERE collection_id = ?1", collection_id);
    if (!projects) return error::fail(projects.error());
    stats.project_count = *projects;

    // One row per status over all projects of the collection: two done actions in one project and
    // one in another give ("done", 3). A status without actions gives no row and keeps its initial
    // count.
    auto rows = sqlite::query_all(
        conn,
        "SELECT a.status, COUNT(*) as cnt FROM actions a JOIN projects p ON a.project_id = p.id "
        "WHERE p.collection_id = ?1 GROUP BY a.status",
        [](const Row& row) -> Result<std::pair<std::string, std::int32_t>> {
            std::pair<std::string, std::int32_t> out;
            RowReader r(row);
            r(0, out.first)(1, out.second);
            return r.finish(std::move(out));
        },
        collection_id);
    if (!rows) return error::fail(rows.error());
    for (const auto& [status, count] : *rows)
        if (auto* slot = count_for(stats.action_stats, status)) *slot = count;
    return stats;
}

}  // namespace db::collections
