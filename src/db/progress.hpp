#pragma once
// Storage of progress entries and their images. Every entry handed out carries
// its images, oldest first. The caller holds the connection lock.

#include "db/sqlite.hpp"
#include "models/progress.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::progress {

using error::Result;
using models::progress::ActionProgress;
using models::progress::ProgressImage;
using models::progress::SubtaskProgressItem;
using sqlite::Connection;

Result<ActionProgress> get_progress(Connection& conn, std::int64_t id);
// Latest day first, and within a day the latest created first.
Result<std::vector<ActionProgress>> list_progress(Connection& conn, std::int64_t action_id);
// The first entry of `list_progress`; none when the action has no entry.
Result<std::optional<ActionProgress>> get_latest_progress(Connection& conn, std::int64_t action_id);
// Without `occurred_at` the entry is dated today (local date).
Result<ActionProgress> create_progress(Connection& conn, std::int64_t action_id,
                                       const models::progress::CreateProgressInput& input);
Result<ActionProgress> update_progress(Connection& conn, std::int64_t id,
                                       const models::progress::UpdateProgressInput& input);

// Oldest first.
Result<std::vector<ProgressImage>> list_progress_images(Connection& conn, std::int64_t progress_id);
Result<ProgressImage> create_progress_image(Connection& conn, std::int64_t progress_id, const std::string& file_name,
                                            const std::optional<std::string>& original_name);

// The entries of the direct subtasks of the parent (not the parent's own, not
// grandchildren), ordered like `list_progress`.
Result<std::vector<SubtaskProgressItem>> list_subtask_progress(Connection& conn, std::int64_t parent_action_id);

// Today's local date "YYYY-MM-DD".
std::string local_today();

}  // namespace db::progress
