/*
 * Runs project calls on the database connection and keeps logo files in their own folder. A logo
 * upload goes through path, extension, content and decoding checks, and writes a file only when
 * all have passed. It changes no project row: the caller gets back a reference to the stored file,
 * while deletion and path lookup take the bare file name.
 */
#include "commands/projects.hpp"

#include "commands/common.hpp"
#include "commands/image_types.hpp"
#include "commands/text.hpp"
#include "db/projects.hpp"

#include <algorithm>

namespace commands::projects {

using common::with_conn;
using db::sqlite::Connection;
using error::AppError;
using error::Result;
namespace mp = models::project;

Result<std::filesystem::path> get_logos_dir(ports::Platform& platform) { return common::logos_dir(platform); }

Result<std::vector<Project>> list_projects(state::AppState& st, std::optional<bool> include_archived) {
    return with_conn(st, [&](Connection& c) { return db::projects::list_projects(c, include_archived.value_or(false)); });
}

Result<Project> create_project(state::AppState& st, mp::CreateProjectInput input) {
    ORVANTA_CHECK(common::check_date("deadline", input.deadline, true));
    return with_conn(st, [&](Connection& c) { return db::projects::create_project(c, input); });
}

Result<Project> update_project(state::AppState& st, std::int64_t id, mp::UpdateProjectInput input) {
    ORVANTA_CHECK(common::check_date("deadline", input.deadline, true));
    return with_conn(st, [&](Connection& c) { return db::projects::update_project(c, id, input); });
}

Result<Project> archive_project(state::AppState& st, std::int64_t id, bool archived) {
    return with_conn(st, [&](Connection& c) -> Result<Project> {
        // Status and flag are set in one statement so that they cannot disagree: archived = false
        // writes "active" and 0. SQLite's datetime('now') is in UTC.
        auto r = c.execute("UPDATE projects SET status = ?1, is_archived = ?2, updated_at = datetime('now') WHERE id = ?3",
                           std::string(archived ? "archived" : "active"), std::int64_t{archived ? 1 : 0}, id);
        if (!r) return error::fail(r.error());
        // Read back so the answer carries the new updated_at. For an unknown id the update changes
        // no row, and this lookup decides the outcome.
        return db::projects::get_project(c, id);
    });
}

Result<void> reorder_projects(state::AppState& st, std::vector<mp::ReorderProjectInput> items) {
    return with_conn(st, [&](Connection& c) { return db::projects::reorder_projects(c, items); });
}

// "/a/Photo.JPG/" loses its trailing slash and gives "jpg"; "/a/.webp" has only a leading dot and
// gives "png"; "/a/logo." gives an empty text, which the upload refuses.
std::string logo_extension(const std::string& file_path) {
    std::string_view p = file_path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    // Falling back to "png" only gets a file past the extension list; its content is still
    // examined by the upload.
    if (name.empty() || name == "." || name == "..") return "png";
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "png";  // no dot, or only a leading one
    std::string ext(name.substr(dot + 1));
    if (!text::is_valid_utf8(ext)) return "png";
    // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

// Narrower than sniff: GIF, BMP, ICO and AVIF are recognised there but refused here. Unknown
// content gives an empty type, which equals none of the four. "jpg" needs no test of its own, as
// it shares its MIME type with "jpeg".
bool is_logo_image(std::string_view bytes) {
    const auto type = image_types::sniff(bytes);
    return type == image_types::mime_of_extension("png") || type == image_types::mime_of_extension("jpeg") ||
           type == image_types::mime_of_extension("webp") || type == image_types::mime_of_extension("svg");
}

Result<std::string> upload_project_logo(ports::Platform& platform, const std::string& file_path) {
    // System calls that take C strings stop at a NUL, so for "a.txt", NUL, ".png" the extension
    // checked would not belong to the file opened.
    if (file_path.find('\0') != std::string::npos)
        return error::fail(AppError::invalid_input("the file path holds a NUL character"));
    std::string ext = logo_extension(file_path);
    static constexpr std::string_view kAccepted[] = {"png", "jpg", "jpeg", "webp", "svg"};
    if (std::find(std::begin(kAccepted), std::end(kAccepted), ext) == std::end(kAccepted))
        return error::fail(AppError::other("不支持的图片格式: " + ext));
    std::string name = common::new_stored_name(ext);
    auto dir = get_logos_dir(platform);
    if (!dir) return error::fail(dir.error());
    auto bytes = common::read_user_file(file_path);
    if (!bytes) return error::fail(bytes.error());
    // The extension is only a claim: a text file renamed to logo.png gets this far and stops here.
    if (!is_logo_image(*bytes))
        return error::fail(AppError::other("不支持的图片格式: 文件不是 PNG、JPEG、WebP 或 SVG 图片"));
    // Done before the write, so a refused image leaves no file in the folder.
    if (auto shown = common::check_decodable(platform, *bytes, image_types::sniff(*bytes)); !shown)
        return error::fail(shown.error());
    if (auto w = common::write_new_file(*dir / name, std::vector<std::uint8_t>(bytes->begin(), bytes->end())); !w)
        return error::fail(w.error());
    return "image:" + name;
}

Result<void> delete_project_logo(ports::Platform& platform, const std::string& file_name) {
    // Must come before the name is joined to the folder, as a name like "../x" would lead out of
    // it.
    if (auto ok = common::check_bare_name(file_name); !ok) return error::fail(ok.error());
    auto dir = get_logos_dir(platform);
    if (!dir) return error::fail(dir.error());
    return common::remove_if_exists(*dir / file_name);
}

// Takes the folder by name, which must stay the one get_logos_dir returns.
Result<std::string> get_logo_path(ports::Platform& platform, const std::string& file_name) {
    return common::stored_file_path(platform, "logos", file_name);
}

}  // namespace commands::projects
