#pragma once
// Small file helpers of the backup area.

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

namespace backup::files {

// Reads a whole file; the error is the operating system's text.
std::expected<std::string, std::string> read_all(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it
// over `path`, so the old content stays until the new one is complete. The
// error is the operating system's text.
std::expected<void, std::string> write_replace(const std::filesystem::path& path, std::string_view bytes);

// Parses JSON text, refusing duplicate keys in any object (the parser would
// otherwise keep the last one silently). nullopt on any error.
std::optional<nlohmann::ordered_json> parse_strict(std::string_view text);

}  // namespace backup::files
