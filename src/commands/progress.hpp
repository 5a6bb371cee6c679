#pragma once
// Progress-entry commands and the progress images in the `images` folder.

#include "error.hpp"
#include "models/progress.hpp"
#include "ports.hpp"
#include "state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace commands::progress {

using models::progress::ActionProgress;
using models::progress::ProgressImage;

// The `images` folder of the application-data folder, created on every call.
error::Result<std::filesystem::path> get_images_dir(ports::Platform& platform);

error::Result<ActionProgress> get_progress(state::AppState& st, std::int64_t id);
error::Result<std::vector<ActionProgress>> list_progress(state::AppState& st, std::int64_t action_id);
error::Result<std::vector<models::progress::SubtaskProgressItem>> list_subtask_progress(state::AppState& st,
                                                                                        std::int64_t parent_id);
error::Result<std::optional<ActionProgress>> get_latest_progress(state::AppState& st, std::int64_t action_id);
error::Result<ActionProgress> create_progress(state::AppState& st, std::int64_t action_id,
                                              models::progress::CreateProgressInput input);
error::Result<ActionProgress> update_progress(state::AppState& st, std::int64_t id,
                                              models::progress::UpdateProgressInput input);
// Removes the entry's image files (failures ignored), then the entry; all under the lock.
error::Result<void> delete_progress(ports::Platform& platform, state::AppState& st, std::int64_t id);
// Writes the bytes as a new file first, then its row; a failed row leaves the file.
error::Result<ProgressImage> upload_progress_image(ports::Platform& platform, state::AppState& st,
                                                   std::int64_t progress_id, std::vector<std::uint8_t> image_data,
                                                   std::optional<std::string> original_name);
// Removes the named file (a bare name only), then the row of `id`.
error::Result<void> delete_progress_image(ports::Platform& platform, state::AppState& st, std::int64_t id,
                                          const std::string& file_name);
// The full path of a bare file name in `images`; the file need not exist.
error::Result<std::string> get_image_path(ports::Platform& platform, const std::string& file_name);

}  // namespace commands::progress
