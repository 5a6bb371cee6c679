#pragma once
// Storage of project collections and their statistics. Every function runs on
// the shared connection while the caller holds its lock.

#include "db/sqlite.hpp"
#include "error.hpp"
#include "models/collection.hpp"

#include <cstdint>
#include <vector>

namespace db::collections {

using error::Result;
using models::collection::ProjectCollection;
using sqlite::Connection;

Result<ProjectCollection> row_to_collection(const sqlite::Row& row);

Result<ProjectCollection> get_collection(Connection& conn, std::int64_t id);
Result<std::vector<ProjectCollection>> list_collections(Connection& conn);
Result<ProjectCollection> create_collection(Connection& conn, const models::collection::CreateCollectionInput& input);
// An input that carries nothing writes nothing and returns the stored collection.
Result<ProjectCollection> update_collection(Connection& conn, std::int64_t id,
                                            const models::collection::UpdateCollectionInput& input);
// All or nothing, in one deferred transaction.
Result<void> reorder_collections(Connection& conn, const std::vector<models::collection::ReorderCollectionInput>& items);
// Project count and the actions of those projects by status; an unknown id gives zeros.
Result<models::collection::CollectionStats> get_collection_stats(Connection& conn, std::int64_t collection_id);

}  // namespace db::collections
