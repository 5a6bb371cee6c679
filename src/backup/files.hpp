#pragma once
// Small file helpers of the backup area.

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace backup::files {

// Reads a whole file; the error is the operating system's text.
std::expected<std::string, std::string> read_all(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it
// over `path`, so the old content stays until the new one is complete. The
// error is the operating system's text.
std::expected<void, std::string> write_replace(const std::filesystem::path& path, std::string_view bytes);

// The process's file-creation mask. It is read once, by remember_umask() at the
// program's start before any thread runs, or else at the first call, and never
// changed: changing it, even for a moment, would change it for every thread.
mode_t process_umask();
void remember_umask();

// Keeps a settings file that could not be read beside itself before it is
// replaced: renames it to "<name>.damaged" ("<name>.damaged.2" ... when that is
// taken) and logs one line naming the copy under `log_target`. A file that is
// gone already needs nothing. The error is the operating system's text.
std::expected<void, std::string> keep_damaged(const std::filesystem::path& path, std::string_view log_target);

// Parses JSON text, refusing duplicate keys in any object (the parser would
// otherwise keep the last one silently). nullopt on any error.
std::optional<nlohmann::ordered_json> parse_strict(std::string_view text);

}  // namespace backup::files
