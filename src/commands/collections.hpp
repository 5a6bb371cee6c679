/*
 * Declares the calls that read, change, order and count project collections; each works on the
 * shared application state and answers either its value or an error, so callers must test the
 * result before using it.
 */
#pragma once
// Project-collection commands.

#include "error.hpp"
#include "models/collection.hpp"
#include "state.hpp"

#include <cstdint>
#include <vector>

namespace commands::collections {

using models::collection::ProjectCollection;

error::Result<ProjectCollection> get_collection(state::AppState& st, std::int64_t id);
error::Result<std::vector<ProjectCollection>> list_collections(state::AppState& st);
error::Result<ProjectCollection> create_collection(state::AppState& st, models::collection::CreateCollectionInput input);
error::Result<ProjectCollection> update_collection(state::AppState& st, std::int64_t id,
                                                   models::collection::UpdateCollectionInput input);
// Its projects stay, without a collection.
error::Result<void> delete_collection(state::AppState& st, std::int64_t id);
// Takes its items by value and answers no collections; a caller that wants to see the new order
// reads it with `list_collections`.
error::Result<void> reorder_collections(state::AppState& st, std::vector<models::collection::ReorderCollectionInput> items);
error::Result<models::collection::CollectionStats> get_collection_stats(state::AppState& st, std::int64_t collection_id);

}  // namespace commands::collections
