#pragma once
// Storage of actions, their subtasks, focus slots, order and notes images.
// Every function runs on the shared connection while the caller holds its lock.

#include "db/sqlite.hpp"
#include "error.hpp"
#include "models/action.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db::actions {

using error::Result;
using models::action::Action;
using models::action::ActionNotesImage;
using sqlite::Connection;

// The eighteen action columns, in the order row_to_action reads them.
inline constexpr std::string_view kActionColumns =
    "SELECT id, title, notes, project_id, parent_id, status, energy_level, time_estimate, due_date, "
    "scheduled_date, completed_at, waiting_for_person_id, waiting_since, focus_slot, focus_date, sort_order, "
    "created_at, updated_at ";

// Maps one row of kActionColumns; unknown enumeration texts take their fallback.
Result<Action> row_to_action(const sqlite::Row& row);

Result<Action> get_action(Connection& conn, std::int64_t id);
// Hands every action list_actions lists to `fn`, in its order, one at a time (the
// action may be moved from); `fn` answers false to stop early.
Result<void> for_each_action(Connection& conn, const std::optional<models::action::ListActionsFilter>& filter,
                             const std::function<bool(Action&)>& fn);
// Without a parent_id in the filter only top-level actions are listed.
Result<std::vector<Action>> list_actions(Connection& conn, const std::optional<models::action::ListActionsFilter>& filter);
// Each write below runs all its statements or none (a savepoint).
Result<Action> create_action(Connection& conn, const models::action::CreateActionInput& input);
Result<std::vector<Action>> list_subtasks(Connection& conn, std::int64_t parent_id);
// An input that carries nothing writes nothing and returns the stored action.
Result<Action> update_action(Connection& conn, std::int64_t id, const models::action::UpdateActionInput& input);
// (total, done) of the direct children.
Result<std::pair<std::int32_t, std::int32_t>> count_subtasks(Connection& conn, std::int64_t parent_id);
Result<Action> set_focus_slot(Connection& conn, std::int64_t id, const models::action::SetFocusSlotInput& input);
// All or nothing, in one deferred transaction.
Result<void> reorder_actions(Connection& conn, const std::vector<models::action::ReorderActionInput>& items);
Result<std::vector<Action>> list_all_subtasks(Connection& conn);
// All or nothing, in one deferred transaction; results in input order.
Result<std::vector<Action>> batch_create_actions(Connection& conn,
                                                 const std::vector<models::action::CreateActionInput>& inputs);
Result<Action> change_action_status(Connection& conn, std::int64_t id, const models::action::ChangeStatusInput& input);
// Moves unfinished focus actions of earlier days to `today` ("YYYY-MM-DD")
// where their slot is free today, then returns today's focus actions.
Result<std::vector<Action>> carry_over_focus_actions(Connection& conn, const std::string& today);
Result<std::vector<ActionNotesImage>> list_action_notes_images(Connection& conn, std::int64_t action_id);
Result<ActionNotesImage> create_action_notes_image(Connection& conn, std::int64_t action_id, const std::string& file_name,
                                                   const std::optional<std::string>& original_name);

}  // namespace db::actions
