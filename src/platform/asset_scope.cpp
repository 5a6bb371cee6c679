/*
 * Maps a request path to a real file, provided it lies under one of the scope's root folders. The
 * path is percent-decoded, resolved to its canonical form, checked to be a regular file and then
 * compared with each root, resolved the same way.
 */
#include "platform/asset_scope.hpp"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::expected<std::string, std::string> real_path(const std::string& p) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free deleter. It
    // follows symlinks and "..", and fails if the path does not exist.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::unexpected("not found");
    return std::string(r.get());
}
}  // namespace

std::expected<std::string, std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two digits must follow: "%4" ends too early, while "%41" gives 4 × 16 + 1 = 65, "A".
        if (i + 2 >= s.size()) return std::unexpected("bad escape");
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::unexpected("bad escape");
        char c = static_cast<char>(hi * 16 + lo);
        // A zero byte would end the C string early, so realpath would see a shorter path than the
        // one decoded.
        if (c == '\0') return std::unexpected("bad escape");
        out += c;
        i += 2;
    }
    return out;
}

std::expected<std::filesystem::path, std::string> AssetScope::resolve(std::string_view request_path) const {
    if (request_path.empty() || request_path.front() != '/') return std::unexpected("bad path");
    // Only the first slash is dropped, and what remains must itself be absolute: "/%2Fa%2Fb.png"
    // becomes "/a/b.png".
    auto decoded = percent_decode(request_path.substr(1));
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->empty() || decoded->front() != '/') return std::unexpected("not an absolute path");
    auto file = real_path(*decoded);
    if (!file) return std::unexpected(file.error());
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected("not a file");
    for (const auto& root : roots_) {
        auto base = real_path(root.string());
        // A root that does not resolve is skipped, leaving the others in force.
        if (!base) continue;
        // The added slash makes the match end at a folder boundary, so root "/a/img" does not
        // admit "/a/img2/x.png".
        std::string prefix = *base + "/";
        if (file->size() > prefix.size() && file->compare(0, prefix.size(), prefix) == 0)
            return std::filesystem::path(*file);
    }
    return std::unexpected("outside the allowed folders");
}

}  // namespace platform
