#pragma once
// Project commands and the project logos in the `logos` folder.

#include "error.hpp"
#include "models/project.hpp"
#include "ports.hpp"
#include "state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands::projects {

using models::project::Project;

// The `logos` folder of the application-data folder, created on every call.
error::Result<std::filesystem::path> get_logos_dir(ports::Platform& platform);

error::Result<std::vector<Project>> list_projects(state::AppState& st, std::optional<bool> include_archived);
error::Result<Project> create_project(state::AppState& st, models::project::CreateProjectInput input);
error::Result<Project> update_project(state::AppState& st, std::int64_t id, models::project::UpdateProjectInput input);
// Archiving sets the status "archived"; un-archiving always sets "active".
error::Result<Project> archive_project(state::AppState& st, std::int64_t id, bool archived);
error::Result<void> reorder_projects(state::AppState& st, std::vector<models::project::ReorderProjectInput> items);
// Copies the chosen image (png, jpg, jpeg, webp, svg by its extension) into
// `logos` under a new name; answers "image:" + that name.
error::Result<std::string> upload_project_logo(ports::Platform& platform, const std::string& file_path);
// Removes a bare-named file from `logos`; a missing file is no error.
error::Result<void> delete_project_logo(ports::Platform& platform, const std::string& file_name);
// The full path of a bare file name in `logos`; the file need not exist.
error::Result<std::string> get_logo_path(ports::Platform& platform, const std::string& file_name);

// The lower-cased extension that decides a logo's format ("png" when the file name has none).
std::string logo_extension(const std::string& file_path);
// True when the bytes are an image of a type the logo picker offers: PNG, JPEG, WebP or SVG.
bool is_logo_image(std::string_view bytes);

}  // namespace commands::projects
