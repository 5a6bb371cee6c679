#pragma once
// Blocker commands.

#include "error.hpp"
#include "models/blocker.hpp"
#include "state.hpp"

#include <cstdint>
#include <vector>

namespace commands::blockers {

using models::blocker::Blocker;

error::Result<Blocker> create_blocker(state::AppState& st, models::blocker::CreateBlockerInput input);
error::Result<Blocker> update_blocker(state::AppState& st, std::int64_t id, models::blocker::UpdateBlockerInput input);
// Stamps the resolution time (again, when resolved before) and reads the blocker back.
error::Result<Blocker> resolve_blocker(state::AppState& st, std::int64_t id);
error::Result<std::vector<Blocker>> list_blockers_for_action(state::AppState& st, std::int64_t action_id);

}  // namespace commands::blockers
