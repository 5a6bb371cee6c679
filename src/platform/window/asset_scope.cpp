/*
 * Turns a requested path into an image file below one of the scope's folders and reads it. locate
 * decodes and checks the request as text, giving a root's index and a path relative to that root.
 * read then opens that path beneath the root, refusing links on the way, which locate does not
 * look for. The one state shared between calls is the flag that remembers a kernel without
 * openat2.
 */
#include "platform/window/asset_scope.hpp"

#include "platform/window/assets.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The value of a hex digit in either case, such as 11 for 'b' or 'B'; -1 for any other character,
// which percent_decode tests for.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Owns one descriptor and closes it at the end of its scope; a negative value means none. Copying
// is barred because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor first, so `fd` must be a different one.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The path's components; none when one of them is "." or "..".
std::expected<std::vector<std::string>, std::string> components(std::string_view path) {
    std::vector<std::string> out;
    // The last part ends at the text's end, and `at` then passes the size, which stops the loop.
    // Empty parts are dropped: "/a//b/" gives a and b.
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        if (part == "." || part == "..") return std::unexpected("a path with . or ..");
        if (!part.empty()) out.emplace_back(part);
        at = slash + 1;
    }
    return out;
}

// Compares whole components, so /data/pics does not cover /data/pics2/a.png. The path must be
// longer than the prefix: the folder itself is no match.
bool starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The folder's components as written and, when they differ, as the system resolves them.
std::vector<std::vector<std::string>> root_forms(const std::filesystem::path& root) {
    std::vector<std::vector<std::string>> forms;
    // Normalising first folds any ".." inside the root's own path, which components would
    // otherwise refuse.
    if (auto written = components(root.lexically_normal().string())) forms.push_back(std::move(*written));
    // realpath allocates the text with malloc, hence the deleter. It fails for a folder that does
    // not exist, leaving just the written form.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr), &std::free);
    if (real)
        if (auto resolved = components(real.get()); resolved && (forms.empty() || *resolved != forms.front()))
            forms.push_back(std::move(*resolved));
    return forms;
}

// Set once the kernel answers ENOSYS, and never cleared; later reads go straight to the walk.
std::atomic<bool> g_no_openat2{false};

}  // namespace

// Decodes one time only: "%2F" becomes '/' (2 * 16 + 15 = 47), while "%252F" becomes the text
// "%2F". A '+' stays as it is.
std::expected<std::string, std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be there: "%4" is refused, "%41" passes because 0 + 2 is below its size
        // of 3.
        if (i + 2 >= s.size()) return std::unexpected("bad escape");
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::unexpected("bad escape");
        char c = static_cast<char>(hi * 16 + lo);
        // A zero byte would end the path early once it is handed to the system as a C string.
        if (c == '\0') return std::unexpected("bad escape");
        out += c;
        i += 2;
    }
    return out;
}

// Judges by the name alone, not the content; an empty result means no image, and locate refuses
// it.
std::string image_type(std::string_view name) {
    // SVG too: the page shows it through <img>, which runs none of its scripts.
    std::string mime = assets::mime_for(name);
    return mime.starts_with("image/") ? mime : std::string();
}

// The request is a slash followed by an encoded absolute path. With the root /data/pics,
// "/%2Fdata%2Fpics%2Fa.png" decodes to /data/pics/a.png and gives the relative path a.png.
std::expected<AssetScope::Target, std::string> AssetScope::locate(std::string_view request_path) const {
    if (request_path.empty() || request_path.front() != '/') return std::unexpected("bad path");
    auto decoded = percent_decode(request_path.substr(1));
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->empty() || decoded->front() != '/') return std::unexpected("not an absolute path");
    // Splitting comes after decoding, so a ".." written as "%2e%2e" is refused too.
    auto parts = components(*decoded);
    if (!parts) return std::unexpected(parts.error());
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        // A request may name the folder in either form; the remainder is the same relative path
        // below it. The first match decides: a file that is no image ends the search without
        // trying later roots.
        for (const auto& form : root_forms(roots_[i])) {
            if (!starts_with(*parts, form)) continue;
            Target t;
            t.root = i;
            for (std::size_t k = form.size(); k < parts->size(); ++k) {
                if (!t.relative.empty()) t.relative += '/';
                t.relative += (*parts)[k];
            }
            t.mime = image_type(t.relative);
            if (t.mime.empty()) return std::unexpected("not an image");
            return t;
        }
    }
    return std::unexpected("outside the allowed folders");
}

namespace asset_detail {

// Returns a descriptor the caller must close, or -1 with the reason in errno; `dir` stays the
// caller's. Without `walk` the kernel checks the whole path in one call, otherwise it is opened
// one component at a time.
int open_beneath(int dir, const std::string& relative, bool walk) {
    constexpr int kRead = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO opens without waiting
    if (!walk) {
        open_how how{};
        how.flags = kRead;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        return static_cast<int>(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
    }
    auto parts = components(relative);
    if (!parts || parts->empty()) {
        // read tells its errors apart by errno, so this failure must set it as a system call
        // would.
        errno = EINVAL;
        return -1;
    }
    int at = dir;
    Fd held;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        // O_NOFOLLOW covers only the last component of a path, which is why each folder is opened
        // by itself.
        const int next = ::openat(at, (*parts)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        // The previous folder can be closed now that its child is open. For a/b/c.png, a is closed
        // once b is held, and c.png is then opened from b.
        held.reset(next);
        at = next;
    }
    return ::openat(at, parts->back().c_str(), kRead | O_NOFOLLOW);
}

}  // namespace asset_detail

std::expected<std::string, std::string> AssetScope::read(const Target& target) const {
    if (target.root >= roots_.size() || target.relative.empty()) return std::unexpected("bad target");
    // The scope's own folder is the program's: its path is taken as it is.
    Fd dir(::open(roots_[target.root].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected("not found");
    int fd = -1;
    if (!g_no_openat2.load()) {
        fd = asset_detail::open_beneath(dir.get(), target.relative, false);
        // This same call then goes on to the walk below, so the first file is served too.
        if (fd < 0 && errno == ENOSYS) g_no_openat2.store(true);
    }
    if (g_no_openat2.load()) fd = asset_detail::open_beneath(dir.get(), target.relative, true);
    if (fd < 0) return std::unexpected(errno == ENOENT ? "not found" : "refused: a link or outside its folder");
    Fd file(fd);
    // Asks the open descriptor and not the path, so the file checked is the one read, even if the
    // name is replaced meanwhile.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected("not a file");
    if (static_cast<unsigned long long>(st.st_size) > max_file_) return std::unexpected("longer than allowed");
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        // One byte past the size it had: a file that grows since is refused, not cut.
        if (done == out.size()) {
            if (out.size() > max_file_) return std::unexpected("longer than allowed");
            // Growth stops at one byte over the limit: filling that byte proves the file too long.
            // A file of unchanged size gets here once its bytes are read, and the next read
            // returns 0.
            out.resize(std::min(out.size() + 64 * 1024, max_file_ + 1));
        }
        const ssize_t n = ::read(file.get(), out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("cannot be read");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the unused room, and also fits a file that became shorter since fstat.
    out.resize(done);
    return out;
}

}  // namespace platform
