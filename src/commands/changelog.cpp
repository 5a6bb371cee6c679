/*
 * Finds the change log in the resource folder, reads it whole and hands the text to the parser,
 * with a different error text for a missing file, an unreadable one and bad UTF-8.
 */
#include "commands/changelog.hpp"

#include "commands/text.hpp"
#include "logging.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace commands::changelog {

using error::AppError;


error::Result<std::vector<::changelog::ChangelogVersion>> get_changelog(ports::Platform& platform) {
    auto dir = platform.resource_dir();
    if (!dir) return error::fail(AppError::other(dir.error()));
    const auto path = *dir / "CHANGELOG.md";

    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A path whose status cannot be read gets this answer as well as one that is missing.
    if (ec || !std::filesystem::exists(status)) return error::fail(AppError::other("CHANGELOG.md not found at " + logging::quoted(path.string(), logging::kWhole)));

    auto read_error = [](const std::string& why) { return error::fail(AppError::other("Failed to read CHANGELOG.md: " + why)); };
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // refused before the stream is made.
    if (std::filesystem::is_directory(status)) return read_error("Is a directory (os error 21)");
    std::ifstream in(path, std::ios::binary);
    if (!in) return read_error(std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return read_error(std::strerror(errno));
    if (!text::is_valid_utf8(text)) return read_error("stream did not contain valid UTF-8");
    return ::changelog::parse_changelog(text);
}

}  // namespace commands::changelog
