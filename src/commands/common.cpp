#include "commands/common.hpp"

#include "commands/text.hpp"

#include <uuid/uuid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace commands::common {

namespace fs = std::filesystem;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

namespace {
std::string fs_error(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os_error(ec.value());
    return ec.message();
}
}  // namespace

Result<fs::path> data_subdir(ports::Platform& platform, std::string_view name) {
    auto base = platform.app_data_dir();
    if (!base) return error::fail(AppError::other(base.error()));
    fs::path dir = *base / std::string(name);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return error::fail(AppError::other(fs_error(ec)));
    return dir;
}

Result<void> check_bare_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return error::fail(AppError::invalid_input("not a file name inside its folder: " + text::to_valid_utf8(name)));
    return {};
}

Result<std::string> upload_extension(const std::optional<std::string>& original_name) {
    if (!original_name) return std::string("png");
    const std::string& n = *original_name;
    auto dot = n.rfind('.');
    std::string ext = dot == std::string::npos ? n : n.substr(dot + 1);
    if (ext.find('/') != std::string::npos || ext.find('\0') != std::string::npos)
        return error::fail(AppError::invalid_input("the file name's extension cannot be used: " + text::to_valid_utf8(n)));
    return ext;
}

std::string new_stored_name(std::string_view extension) {
    uuid_t id;
    uuid_generate_random(id);
    char buf[37];
    uuid_unparse_lower(id, buf);
    return std::string(buf) + "." + std::string(extension);
}

Result<void> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return error::fail(AppError::other(os_error(errno)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return error::fail(AppError::other(os_error(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return error::fail(AppError::other(os_error(errno)));
    return {};
}

Result<void> remove_if_exists(const fs::path& path) {
    // unlink, not remove: a folder of that name is never taken away.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error::fail(AppError::other(os_error(errno)));
    return {};
}

std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }

Result<std::string> store_image(ports::Platform& platform, const std::vector<std::uint8_t>& image_data,
                                const std::optional<std::string>& original_name) {
    auto ext = upload_extension(original_name);
    if (!ext) return error::fail(ext.error());
    auto dir = images_dir(platform);
    if (!dir) return error::fail(dir.error());
    std::string name = new_stored_name(*ext);
    if (auto w = write_new_file(*dir / name, image_data); !w) return error::fail(w.error());
    return name;
}

Result<void> remove_image(ports::Platform& platform, state::AppState& st, std::int64_t id, const std::string& file_name,
                          std::string_view delete_row) {
    if (auto ok = check_bare_name(file_name); !ok) return error::fail(ok.error());
    auto dir = images_dir(platform);
    if (!dir) return error::fail(dir.error());
    if (auto rm = remove_if_exists(*dir / file_name); !rm) return error::fail(rm.error());
    return execute_locked(st, delete_row, id);
}

Result<std::string> stored_file_path(ports::Platform& platform, std::string_view folder, const std::string& file_name) {
    if (auto ok = check_bare_name(file_name); !ok) return error::fail(ok.error());
    auto dir = data_subdir(platform, folder);
    if (!dir) return error::fail(dir.error());
    return path_text(*dir / file_name);
}

}  // namespace commands::common
