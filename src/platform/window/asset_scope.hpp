#pragma once
// Which local files the page may show through the asset scheme: images inside the
// `images` and `logos` folders of the application-data folder. A request is first
// read from its path alone (locate), then the file is opened once, beneath its
// folder, following no link on the way (read): a folder swapped for a link in
// between opens nothing outside. Only regular files no longer than the limit are
// read, so a pipe or a device never blocks the reader; the database and the
// settings files are never reachable. Served with their image types only.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AssetScope {
public:
    static constexpr std::size_t kMaxFile = 64u * 1024 * 1024;

    explicit AssetScope(std::vector<std::filesystem::path> roots, std::size_t max_file = kMaxFile)
        : roots_(std::move(roots)), max_file_(max_file) {}

    // What a request path ("/" + percent-encoded absolute path) names: the folder of
    // the scope it lies in, the path below it and the image type of its name.
    struct Target {
        std::size_t root = 0;
        std::string relative;  // components joined by "/", none empty, "." or ".."
        std::string mime;
    };
    std::expected<Target, std::string> locate(std::string_view request_path) const;

    // Opens the target once, beneath its folder without following links, and reads
    // it when it is a regular file within the limit. Blocks on nothing but the disk:
    // call it off the main thread.
    std::expected<std::string, std::string> read(const Target& target) const;

    // The folder a target lies in.
    const std::filesystem::path& root(const Target& target) const { return roots_.at(target.root); }

private:
    std::vector<std::filesystem::path> roots_;
    std::size_t max_file_;
};

// The image type of a file name ("image/png", ...), or "" when the name is not one
// of the image kinds the page shows.
std::string image_type(std::string_view name);

// Decodes %XX escapes; an error for a malformed escape or an encoded NUL.
std::expected<std::string, std::string> percent_decode(std::string_view s);

namespace asset_detail {
// Opens `relative` beneath the folder `dir` for reading, following no link. `walk`:
// one component at a time with O_NOFOLLOW (where openat2 is missing), else openat2.
// A descriptor, or -1 with errno set.
int open_beneath(int dir, const std::string& relative, bool walk);
}  // namespace asset_detail

}  // namespace platform
