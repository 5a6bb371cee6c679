#pragma once
// Action commands: actions, subtasks, focus slots, order and notes images.

#include "error.hpp"
#include "models/action.hpp"
#include "models/json_writer.hpp"
#include "ports.hpp"
#include "state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace commands::actions {

using models::action::Action;
using models::action::ActionNotesImage;

// The `images` folder of the application-data folder, created on every call.
error::Result<std::filesystem::path> get_images_dir(ports::Platform& platform);

error::Result<Action> get_action(state::AppState& st, std::int64_t id);
// Written straight from the rows into the answer's text.
error::Result<models::json::Each<Action>> list_actions(state::AppState& st,
                                                       std::optional<models::action::ListActionsFilter> filter);
error::Result<Action> create_action(state::AppState& st, models::action::CreateActionInput input);
error::Result<std::vector<Action>> batch_create_actions(state::AppState& st,
                                                        std::vector<models::action::CreateActionInput> inputs);
error::Result<Action> update_action(state::AppState& st, std::int64_t id, models::action::UpdateActionInput input);
error::Result<Action> change_action_status(state::AppState& st, std::int64_t id, models::action::ChangeStatusInput input);
// Deletes the action; the schema takes its dependent rows with it. No file is removed.
error::Result<void> delete_action(state::AppState& st, std::int64_t id);
error::Result<Action> set_focus_slot(state::AppState& st, std::int64_t id, models::action::SetFocusSlotInput input);
error::Result<Action> clear_focus_slot(state::AppState& st, std::int64_t id);
error::Result<std::vector<Action>> carry_over_focus_actions(state::AppState& st, const std::string& today);
error::Result<std::vector<Action>> list_subtasks(state::AppState& st, std::int64_t parent_id);
error::Result<std::vector<Action>> list_all_subtasks(state::AppState& st);
error::Result<std::pair<std::int32_t, std::int32_t>> count_subtasks(state::AppState& st, std::int64_t parent_id);
error::Result<void> reorder_actions(state::AppState& st, std::vector<models::action::ReorderActionInput> items);
error::Result<std::vector<ActionNotesImage>> get_action_notes_images(state::AppState& st, std::int64_t action_id);
// Writes the bytes as a new file first, then its row; a failed row leaves the file.
error::Result<ActionNotesImage> upload_action_notes_image(ports::Platform& platform, state::AppState& st,
                                                          std::int64_t action_id, std::vector<std::uint8_t> image_data,
                                                          std::optional<std::string> original_name);
// Removes the named file (a bare name only), then the row of `id`.
error::Result<void> delete_action_notes_image(ports::Platform& platform, state::AppState& st, std::int64_t id,
                                              const std::string& file_name);

}  // namespace commands::actions
