/*
 * Checks the texts and file names that commands receive, and stores, finds and removes files in
 * subfolders of the application-data folder. An upload passes its size, name, content and decoding
 * checks before the first byte is written, and the stored name is handed back for the caller to
 * record. Removal goes the other way under the connection lock: the row is read and compared, then
 * the file goes, then the row. System failures are turned into texts that carry the errno number.
 */
#include "commands/common.hpp"

#include "commands/image_types.hpp"
#include "commands/text.hpp"
#include "logging.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace commands::common {

namespace fs = std::filesystem;

// For errno 2 this gives "No such file or directory (os error 2)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

namespace {
std::string fs_error(const std::error_code& ec) {
    // On POSIX both categories hold errno values; a number from another category would get the
    // wrong text from `os_error`.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os_error(ec.value());
    return ec.message();
}
}  // namespace

Result<fs::path> data_subdir(ports::Platform& platform, std::string_view name) {
    auto base = platform.app_data_dir();
    if (!base) return error::fail(AppError::other(base.error()));
    fs::path dir = *base / std::string(name);
    std::error_code ec;
    // A folder that already exists is no error, which is what lets every call go through here.
    fs::create_directories(dir, ec);
    if (ec) return error::fail(AppError::other(fs_error(ec)));
    return dir;
}

namespace {

// Reads exactly `n` ASCII digits from `at`: "2024" builds 2, 20, 202, 2024. On failure `out` may
// hold a part of the number, so it counts only when the answer is true. Callers ask for four
// digits at most, which cannot overflow.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD" at the start of `s`, a real date.
bool is_date_prefix(std::string_view s) {
    int y = 0, m = 0, d = 0;
    // The length is tested first so that the fixed positions below it exist.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d) || y < 1) return false;
    // The calendar check refuses dates with good digits that do not exist: 2023-02-29 fails,
    // 2024-02-29 passes.
    return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                       std::chrono::day(static_cast<unsigned>(d)))
        .ok();
}

std::string shown(std::string_view text) {
    return logging::quoted(text, 40);
}

}  // namespace

Result<void> check_date(std::string_view key, const std::string& text, bool empty_ok) {
    // `is_date_prefix` ignores what follows the date, so the exact length is what refuses
    // "2024-05-01x".
    if ((empty_ok && text.empty()) || (text.size() == 10 && is_date_prefix(text))) return {};
    return error::fail(AppError::invalid_input("`" + std::string(key) + "` must be a date \"YYYY-MM-DD\"" +
                                               (empty_ok ? " or \"\"" : "") + ", not " + shown(text)));
}

Result<void> check_date(std::string_view key, const std::optional<std::string>& text, bool empty_ok) {
    if (!text) return {};
    return check_date(key, *text, empty_ok);
}

Result<void> check_local_time(std::string_view key, std::string_view text) {
    int h = 0, mi = 0, sec = 0;
    // The length test comes first and keeps the fixed positions in range. "2024-05-01 23:59:59"
    // passes; hour 24 and second 60 do not.
    if (text.size() == 19 && is_date_prefix(text) && text[10] == ' ' && text[13] == ':' && text[16] == ':' &&
        digits(text, 11, 2, h) && digits(text, 14, 2, mi) && digits(text, 17, 2, sec) && h < 24 && mi < 60 && sec < 60)
        return {};
    return error::fail(AppError::invalid_input("`" + std::string(key) +
                                               "` must be a local time \"YYYY-MM-DD HH:MM:SS\", not " + shown(text)));
}

Result<void> check_bare_name(std::string_view name) {
    // A NUL would end the name early in a system call, so the file touched would not be the one
    // that was checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return error::fail(AppError::invalid_input("not a file name inside its folder: " + text::to_valid_utf8(name)));
    return {};
}

Result<std::string> upload_extension(const std::optional<std::string>& original_name) {
    if (!original_name) return std::string("png");
    const std::string& n = *original_name;
    auto dot = n.rfind('.');
    // "photo.PNG" gives "PNG", "a.tar.gz" gives "gz", "photo" gives "photo" and "a." gives "".
    std::string ext = dot == std::string::npos ? n : n.substr(dot + 1);
    // Only a short run of ASCII letters and digits becomes part of a stored name:
    // anything else could leave the folder or be refused by the archive writer.
    constexpr std::size_t kMaxExtension = 16;
    // An empty extension counts as plain and is returned; `store_image` refuses it later for
    // having no image type.
    const bool plain = ext.size() <= kMaxExtension && std::all_of(ext.begin(), ext.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                       });
    if (!plain)
        return error::fail(AppError::invalid_input("the file name's extension cannot be used: " +
                                                   logging::quoted(n, 200)));
    return ext;
}

std::string new_stored_name(std::string_view extension) {
    uuid_t id;
    uuid_generate_random(id);
    // A UUID in text form is 36 characters, plus the closing NUL.
    char buf[37];
    uuid_unparse_lower(id, buf);
    return std::string(buf) + "." + std::string(extension);
}

Result<void> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // O_EXCL makes the open fail when the name is already taken, so an existing file is never
    // overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return error::fail(AppError::other(os_error(errno)));
    std::size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from `done`. With no bytes it
    // does not run, and an empty file is left.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before `close`, which may change errno.
            int err = errno;
            ::close(fd);
            return error::fail(AppError::other(os_error(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) return error::fail(AppError::other(os_error(errno)));
    return {};
}

Result<std::string> read_user_file(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a named pipe; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return error::fail(AppError::other(os_error(errno)));
    struct stat st {};
    // The open descriptor is asked, not the path, so the file checked is the file read even when
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error::fail(AppError::invalid_input("not a regular file: " + logging::quoted(path, 200)));
    }
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            int err = errno;
            ::close(fd);
            return error::fail(AppError::other(os_error(err)));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<void> remove_if_exists(const fs::path& path) {
    // unlink, not remove: a folder of that name is never taken away.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error::fail(AppError::other(os_error(errno)));
    return {};
}

std::string path_text(const fs::path& path) { return text::to_valid_utf8(path.native()); }

Result<void> check_decodable(ports::Platform& platform, std::string_view bytes, std::string_view type) {
    // SVG has no pixels to decode, so the platform is not asked about it.
    if (type == image_types::mime_of_extension("svg")) return {};
    const auto check = platform.check_image(bytes, type);
    switch (check.outcome) {
        case ports::ImageCheck::Outcome::Shown: return {};
        case ports::ImageCheck::Outcome::TooLarge:
            return error::fail(AppError::other(image_types::too_many_pixels_text(check.width, check.height)));
        // Leaves the switch for the general refusal below, which also takes an outcome that no
        // case names.
        case ports::ImageCheck::Outcome::Undecodable: break;
    }
    return error::fail(AppError::other(image_types::undecodable_text()));
}

Result<std::string> store_image(ports::Platform& platform, const std::vector<std::uint8_t>& image_data,
                                const std::optional<std::string>& original_name) {
    // The size comes first because it costs nothing; decoding, the costly check, comes last before
    // the write.
    if (image_data.size() > image_types::kMaxImageBytes)
        return error::fail(AppError::other(image_types::too_large_text(image_data.size())));
    auto ext = upload_extension(original_name);
    if (!ext) return error::fail(ext.error());
    // The window shows a stored image only when its name and its bytes are of a
    // type it can show: anything else would stay a broken image.
    if (image_types::mime_of_extension(*ext).empty())
        return error::fail(AppError::other("不支持的图片格式: " + (ext->empty() ? "无扩展名" : *ext)));
    const std::string_view bytes(reinterpret_cast<const char*>(image_data.data()), image_data.size());
    const auto type = image_types::sniff(bytes);
    if (type.empty())
        return error::fail(AppError::other(
            "不支持的图片格式: 文件不是 PNG、JPEG、GIF、WebP、BMP、ICO、AVIF 或 SVG 图片"));
    // The window reads any raster image whatever its extension says, but an SVG
    // only under an SVG name, and an SVG name only as SVG.
    const auto svg = image_types::mime_of_extension("svg");
    // True when just one side is SVG: PNG bytes named "a.jpg" pass, SVG bytes named "a.png" are
    // refused.
    if ((type == svg) != (image_types::mime_of_extension(*ext) == svg))
        return error::fail(AppError::other("不支持的图片格式: 文件名是 " + *ext + "，内容却是 " +
                                           std::string(type)));
    if (auto shown = check_decodable(platform, bytes, type); !shown) return error::fail(shown.error());
    auto dir = images_dir(platform);
    if (!dir) return error::fail(dir.error());
    std::string name = new_stored_name(*ext);
    if (auto w = write_new_file(*dir / name, image_data); !w) return error::fail(w.error());
    return name;
}

Result<void> remove_image(ports::Platform& platform, state::AppState& st, std::int64_t id, const std::string& file_name,
                          std::string_view select_name, std::string_view delete_row) {
    if (auto ok = check_bare_name(file_name); !ok) return error::fail(ok.error());
    auto dir = images_dir(platform);
    if (!dir) return error::fail(dir.error());
    // The lock is held from the lookup to the row's deletion, so no other command that takes it
    // can change the row in between.
    return with_conn(st, [&](db::sqlite::Connection& c) -> Result<void> {
        // The file goes first: while writes are refused, neither may go.
        if (auto w = st.check_writable(); !w) return error::fail(w.error());
        auto stored = db::sqlite::query_optional(c, select_name, [](const db::sqlite::Row& r) { return r.get<std::string>(0); }, id);
        if (!stored) return error::fail(stored.error());
        // The outer result tells whether the query worked, the inner optional whether a row was
        // found.
        if (!*stored) return {};  // no such image: nothing to remove
        if (**stored != file_name)
            return error::fail(AppError::invalid_input("the file name is not the one image " + std::to_string(id) + " holds"));
        // A file that fails to go keeps its row, so the removal can be tried again. A missing file
        // is no error, so a repeat after a failed row statement can still finish.
        if (auto rm = remove_if_exists(*dir / file_name); !rm) return error::fail(rm.error());
        auto r = c.execute(delete_row, id);
        if (!r) return error::fail(r.error());
        return {};
    });
}

Result<std::string> stored_file_path(ports::Platform& platform, std::string_view folder, const std::string& file_name) {
    // Joining an absolute name to a path would replace the folder, so the name is checked before
    // the join. `folder` itself is not checked; the caller must pass a name of its own choosing.
    if (auto ok = check_bare_name(file_name); !ok) return error::fail(ok.error());
    auto dir = data_subdir(platform, folder);
    if (!dir) return error::fail(dir.error());
    return path_text(*dir / file_name);
}

}  // namespace commands::common
