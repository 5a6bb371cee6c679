/*
 * Serves progress entries and the images attached to them. Entry calls go through with_conn to the
 * database layer. An image exists twice, as a file in the images folder and as a row naming that
 * file, so uploading and deleting have to deal with both, and the order of the two steps decides
 * what remains after a failure.
 */
#include "commands/progress.hpp"

#include "commands/common.hpp"
#include "db/progress.hpp"

namespace commands::progress {

using common::with_conn;
using db::sqlite::Connection;
using error::Result;

Result<std::filesystem::path> get_images_dir(ports::Platform& platform) { return common::images_dir(platform); }

Result<ActionProgress> get_progress(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) { return db::progress::get_progress(c, id); });
}

Result<std::vector<ActionProgress>> list_progress(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::progress::list_progress(c, action_id); });
}

Result<std::vector<models::progress::SubtaskProgressItem>> list_subtask_progress(state::AppState& st,
                                                                                  std::int64_t parent_id) {
    return with_conn(st, [&](Connection& c) { return db::progress::list_subtask_progress(c, parent_id); });
}

Result<std::optional<ActionProgress>> get_latest_progress(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::progress::get_latest_progress(c, action_id); });
}

Result<ActionProgress> create_progress(state::AppState& st, std::int64_t action_id,
                                       models::progress::CreateProgressInput input) {
    // Checked before with_conn is entered, so the connection is not held for it.
    ORVANTA_CHECK(common::check_date("occurred_at", input.occurred_at));
    return with_conn(st, [&](Connection& c) { return db::progress::create_progress(c, action_id, input); });
}

Result<ActionProgress> update_progress(state::AppState& st, std::int64_t id, models::progress::UpdateProgressInput input) {
    ORVANTA_CHECK(common::check_date("occurred_at", input.occurred_at));
    return with_conn(st, [&](Connection& c) { return db::progress::update_progress(c, id, input); });
}

Result<void> delete_progress(ports::Platform& platform, state::AppState& st, std::int64_t id) {
    // The return type is spelled out because the error returns and `return {}` give the compiler
    // no common type to deduce.
    return with_conn(st, [&](Connection& c) -> Result<void> {
        // The names are read first, since these rows are what links the entry to its files. If
        // this or the folder lookup fails, nothing has been removed yet.
        auto images = db::progress::list_progress_images(c, id);
        if (!images) return error::fail(images.error());
        auto dir = get_images_dir(platform);
        if (!dir) return error::fail(dir.error());
        // A file that is skipped or cannot be removed stays behind without stopping the loop or
        // keeping the entry.
        for (const auto& img : *images) {
            // A stored name that is not a bare name is never followed out of the folder.
            if (!common::check_bare_name(img.file_name)) continue;
            (void)common::remove_if_exists(*dir / img.file_name);
        }
        // Only a failed statement is reported; the number of rows removed is not looked at here.
        auto r = c.execute("DELETE FROM action_progress WHERE id = ?1", id);
        if (!r) return error::fail(r.error());
        return {};
    });
}

Result<ProgressImage> upload_progress_image(ports::Platform& platform, state::AppState& st, std::int64_t progress_id,
                                            std::vector<std::uint8_t> image_data,
                                            std::optional<std::string> original_name) {
    // The callback receives the stored file name and writes the row that ties it to progress_id.
    // The user's own file name is recorded beside it and does not serve as the stored name.
    return common::upload_image(platform, st, image_data, original_name, [&](Connection& c, const std::string& name) {
        return db::progress::create_progress_image(c, progress_id, name, original_name);
    });
}

// The shared helper does the work; the two statements, both taking the id as ?1, are what bind it
// to progress_images.
Result<void> delete_progress_image(ports::Platform& platform, state::AppState& st, std::int64_t id,
                                   const std::string& file_name) {
    return common::remove_image(platform, st, id, file_name, "SELECT file_name FROM progress_images WHERE id = ?1",
                                "DELETE FROM progress_images WHERE id = ?1");
}

// The folder is given by name here, while delete_progress gets it from get_images_dir; both must
// mean the same folder.
Result<std::string> get_image_path(ports::Platform& platform, const std::string& file_name) {
    return common::stored_file_path(platform, "images", file_name);
}

}  // namespace commands::progress
