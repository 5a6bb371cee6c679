#pragma once
// What the command areas share: the lock frame around a storage call, the
// stored-file folders, stored-file names and file-name checks.

#include "db/sqlite.hpp"
#include "error.hpp"
#include "ports.hpp"
#include "state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace commands::common {

using error::AppError;
using error::Result;

// Locks the connection for one storage call (or a few, with their read-back):
// a poisoned lock answers the lock error and `work` does not run.
template <class F>
auto with_conn(state::AppState& st, F&& work) -> std::invoke_result_t<F, db::sqlite::Connection&> {
    auto guard = st.lock();
    if (!guard) return error::fail(guard.error());
    return std::forward<F>(work)(guard->conn());
}

// Runs one statement of fixed text under the lock; the number of rows changed
// is not examined.
template <class... Args>
Result<void> execute_locked(state::AppState& st, std::string_view sql, const Args&... args) {
    return with_conn(st, [&](db::sqlite::Connection& c) -> Result<void> {
        auto r = c.execute(sql, args...);
        if (!r) return error::fail(r.error());
        return {};
    });
}

// Date and time texts a command stores: anything but the form is InvalidInput
// naming `key`.
// "YYYY-MM-DD" of a real calendar date (years 0001 to 9999); `empty_ok`: "" too.
Result<void> check_date(std::string_view key, const std::string& text, bool empty_ok = false);
// The same for a text that may be absent (absent passes).
Result<void> check_date(std::string_view key, const std::optional<std::string>& text, bool empty_ok = false);
// A local date and time "YYYY-MM-DD HH:MM:SS" of a real calendar date.
Result<void> check_local_time(std::string_view key, std::string_view text);

// The folder `name` in the application-data folder, created (with parents) on every call.
Result<std::filesystem::path> data_subdir(ports::Platform& platform, std::string_view name);
inline Result<std::filesystem::path> images_dir(ports::Platform& p) { return data_subdir(p, "images"); }
inline Result<std::filesystem::path> logos_dir(ports::Platform& p) { return data_subdir(p, "logos"); }

// Returns the failure of a check from the enclosing function.
#define ORVANTA_CHECK(expr)                                            \
    do {                                                               \
        if (auto orvanta_check_ = (expr); !orvanta_check_)             \
            return error::fail(std::move(orvanta_check_).error());     \
    } while (0)

// Refuses anything but a bare file name inside a folder: "", ".", "..", a name
// holding "/" or NUL are InvalidInput.
Result<void> check_bare_name(std::string_view name);

// The extension of an uploaded image: "png" without a name, else the text after
// the last "." (the whole name without a "."; "" after a final "."), case kept.
// An extension other than up to 16 ASCII letters and digits is InvalidInput.
Result<std::string> upload_extension(const std::optional<std::string>& original_name);

// A new stored name: a random version-4 UUID (lower-case, hyphenated) "." extension.
std::string new_stored_name(std::string_view extension);

// Writes the bytes to a new file (it must not exist yet); Other with the system's text.
Result<void> write_new_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The whole contents of a file the user named. Only a regular file is read (a
// named pipe or a device is refused without waiting on it); Other with the
// system's text when it cannot be opened.
Result<std::string> read_user_file(const std::string& path);

// Removes the file when it exists; a missing file is no error.
Result<void> remove_if_exists(const std::filesystem::path& path);

// Refuses a raster image (`type`: its type by content) that the window could never
// show: one of more pixels than the budget, or one the desktop's decoder cannot
// read within its limits (image_types gives the texts). SVG is shown as it is.
Result<void> check_decodable(ports::Platform& platform, std::string_view bytes, std::string_view type);

// Stores uploaded bytes under a new name in `images` (written before any row
// names it) and answers the name. Bytes or a name extension of a type the window
// cannot show (image_types) are refused, and nothing is written.
Result<std::string> store_image(ports::Platform& platform, const std::vector<std::uint8_t>& image_data,
                                const std::optional<std::string>& original_name);
// An upload: stores the bytes (store_image) and records the stored name with
// `record(connection, name)` under the lock. When the record cannot be written, the
// file is removed again: a failed upload leaves nothing behind.
template <class F>
auto upload_image(ports::Platform& platform, state::AppState& st, const std::vector<std::uint8_t>& image_data,
                  const std::optional<std::string>& original_name, F&& record)
    -> std::invoke_result_t<F, db::sqlite::Connection&, const std::string&> {
    auto name = store_image(platform, image_data, original_name);
    if (!name) return error::fail(name.error());
    auto row = with_conn(st, [&](db::sqlite::Connection& c) { return std::forward<F>(record)(c, *name); });
    if (!row) {
        if (auto dir = images_dir(platform)) (void)remove_if_exists(*dir / *name);
    }
    return row;
}

// Removes the image row `id` and its file from `images`, under the lock. The
// file is the one the row names (`select_name`, a fixed statement with ?1 = id):
// an unknown id removes nothing, and a `file_name` other than the row's is
// InvalidInput before anything is removed. Then `delete_row` runs.
Result<void> remove_image(ports::Platform& platform, state::AppState& st, std::int64_t id,
                          const std::string& file_name, std::string_view select_name, std::string_view delete_row);

// The full path of a bare file name in the folder `folder` of the application-data
// folder (created); the file need not exist.
Result<std::string> stored_file_path(ports::Platform& platform, std::string_view folder, const std::string& file_name);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The system's text for an errno value, as "<message> (os error N)".
std::string os_error(int err);

}  // namespace commands::common
