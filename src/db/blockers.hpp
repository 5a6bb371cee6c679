#pragma once
// Storage of blockers. The caller holds the connection lock.

#include "db/sqlite.hpp"
#include "models/blocker.hpp"

#include <cstdint>
#include <vector>

namespace db::blockers {

using error::Result;
using models::blocker::Blocker;
using sqlite::Connection;

Result<Blocker> row_to_blocker(const sqlite::Row& row);

Result<Blocker> get_blocker(Connection& conn, std::int64_t id);
// Newest first, resolved ones included.
Result<std::vector<Blocker>> list_blockers_for_action(Connection& conn, std::int64_t action_id);
Result<Blocker> create_blocker(Connection& conn, const models::blocker::CreateBlockerInput& input);
// Changes the given fields and the stamp; nothing given writes nothing.
Result<Blocker> update_blocker(Connection& conn, std::int64_t id, const models::blocker::UpdateBlockerInput& input);
// Stamps `resolved_at` (again, when already resolved) and reads the blocker back.
Result<Blocker> resolve_blocker(Connection& conn, std::int64_t id);
// Stamps `resolved_at` on every blocker of the action that is still open (those
// resolved before keep their time); answers how many were resolved.
Result<int> resolve_open_blockers(Connection& conn, std::int64_t action_id);

}  // namespace db::blockers
