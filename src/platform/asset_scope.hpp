#pragma once
// Which local files the page may show through the asset scheme: regular files
// inside the `images` and `logos` folders of the application-data folder, after
// every link and ".." is resolved. The database and the settings files are never
// reachable.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AssetScope {
public:
    explicit AssetScope(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    // The resolved file for a request path ("/" + percent-encoded absolute path),
    // or the reason it is refused.
    std::expected<std::filesystem::path, std::string> resolve(std::string_view request_path) const;

private:
    std::vector<std::filesystem::path> roots_;
};

// Decodes %XX escapes; an error for a malformed escape or an encoded NUL.
std::expected<std::string, std::string> percent_decode(std::string_view s);

}  // namespace platform
