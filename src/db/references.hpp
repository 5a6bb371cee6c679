#pragma once
// Storage of an action's references. The caller holds the connection lock.

#include "db/sqlite.hpp"
#include "models/reference.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::references {

using error::Result;
using models::reference::ActionReference;
using sqlite::Connection;

Result<ActionReference> row_to_reference(const sqlite::Row& row);

Result<ActionReference> get_reference(Connection& conn, std::int64_t id);
// Oldest first.
Result<std::vector<ActionReference>> list_references(Connection& conn, std::int64_t action_id);
Result<ActionReference> create_reference(Connection& conn, std::int64_t action_id,
                                         const models::reference::CreateReferenceInput& input);
// Without a title nothing is written; an empty title is stored as such.
Result<ActionReference> update_reference(Connection& conn, std::int64_t id, const std::optional<std::string>& title);

}  // namespace db::references
