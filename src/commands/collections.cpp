/*
 * Runs each collection command as one storage call under the connection lock, passing ids and
 * input on as they came. A poisoned lock is answered before any storage code runs, and the result
 * of the storage call goes back to the caller unchanged.
 */
#include "commands/collections.hpp"

#include "commands/common.hpp"
#include "db/collections.hpp"

namespace commands::collections {

using common::with_conn;
using db::sqlite::Connection;
using error::Result;
namespace mc = models::collection;

Result<ProjectCollection> get_collection(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) { return db::collections::get_collection(c, id); });
}

Result<std::vector<ProjectCollection>> list_collections(state::AppState& st) {
    return with_conn(st, [&](Connection& c) { return db::collections::list_collections(c); });
}

Result<ProjectCollection> create_collection(state::AppState& st, mc::CreateCollectionInput input) {
    return with_conn(st, [&](Connection& c) { return db::collections::create_collection(c, input); });
}

Result<ProjectCollection> update_collection(state::AppState& st, std::int64_t id, mc::UpdateCollectionInput input) {
    return with_conn(st, [&](Connection& c) { return db::collections::update_collection(c, id, input); });
}

Result<void> delete_collection(state::AppState& st, std::int64_t id) {
    // The number of rows changed is not looked at, so deleting an id that does not exist also
    // succeeds.
    return common::execute_locked(st, "DELETE FROM project_collections WHERE id = ?1", id);
}

Result<void> reorder_collections(state::AppState& st, std::vector<mc::ReorderCollectionInput> items) {
    // The whole list goes through in one hold of the lock, so no other command that takes the lock
    // can run between two of its items.
    return with_conn(st, [&](Connection& c) { return db::collections::reorder_collections(c, items); });
}

Result<mc::CollectionStats> get_collection_stats(state::AppState& st, std::int64_t collection_id) {
    return with_conn(st, [&](Connection& c) { return db::collections::get_collection_stats(c, collection_id); });
}

}  // namespace commands::collections
