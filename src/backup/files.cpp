/*
 * Reads and replaces files whole, moves unreadable settings files aside and parses JSON strictly.
 * write_replace takes the new file's mode from process_umask, which reads the mask from /proc
 * through read_all or, failing that, by setting and restoring it. That fallback is why
 * remember_umask belongs before the first thread. keep_damaged has to come before write_replace on
 * the same path, since the final rename there drops the old content.
 */
#include "backup/files.hpp"

#include "logging.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace backup::files {

namespace fs = std::filesystem;

namespace {
// The mask as the kernel reports it in /proc/self/status, which reading leaves alone.
std::optional<mode_t> umask_from_proc() {
    auto text = read_all("/proc/self/status");
    if (!text) return std::nullopt;
    // The leading line break ties the match to the start of a line; the 7 added below is the
    // length of the pattern with it.
    auto at = text->find("\nUmask:");
    if (at == std::string::npos) return std::nullopt;
    at += 7;
    while (at < text->size() && ((*text)[at] == '\t' || (*text)[at] == ' ')) ++at;
    // Octal digits are gathered from the left: "0022" gives 0, 0, 2, 18, which is 022. Without a
    // digit the result is nullopt, so a line of another shape does not pass for a mask of 0.
    mode_t mask = 0;
    size_t digits = 0;
    for (; at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '7'; ++at, ++digits)
        mask = static_cast<mode_t>(mask * 8 + ((*text)[at] - '0'));
    if (digits == 0) return std::nullopt;
    return mask & 0777;
}

mode_t read_umask() {
    if (auto mask = umask_from_proc()) return *mask;
    // Without /proc the mask can only be read by setting it: done once, at start.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
}  // namespace

mode_t process_umask() {
    // A local static is initialised once even when several threads make the first call together.
    static const mode_t mask = read_umask();
    return mask;
}

void remember_umask() { (void)process_umask(); }

std::expected<void, std::string> keep_damaged(const fs::path& path, std::string_view log_target) {
    constexpr int kMaxCopies = 1000;
    std::error_code ec;
    fs::path copy = path.native() + ".damaged";
    // rename would silently replace an earlier copy, so a free name is sought first.
    // symlink_status counts a dangling link as taken too. The names run from ".damaged" over
    // ".damaged.2" to ".damaged.1000"; when all are taken, the file stays where it is.
    for (int n = 2; fs::symlink_status(copy, ec).type() != fs::file_type::not_found; ++n) {
        if (n > kMaxCopies) return std::unexpected("no free name for a copy of " + path.string());
        copy = path.native() + ".damaged." + std::to_string(n);
    }
    if (::rename(path.c_str(), copy.c_str()) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(std::string(std::strerror(errno)));
    }
    logging::error(log_target, "The settings file " + logging::quoted(path.string()) +
                                   " could not be read and is replaced; its content is kept in " +
                                   logging::quoted(copy.string()));
    return {};
}

std::expected<std::string, std::string> read_all(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        // A short read is normal, so only 0 means the end of the file. EINTR means a signal came
        // before any data, and the read is repeated.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is taken before close, which may change errno.
            std::string e = std::strerror(errno);
            ::close(fd);
            return std::unexpected(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<void, std::string> write_replace(const fs::path& path, std::string_view bytes) {
    // The temporary file is in the target's own folder, since rename cannot cross file systems.
    // mkstemp writes the chosen name into tmpl, which the later steps use.
    std::string tmpl = path.native() + ".tmp-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    // The error number is passed by value, so it outlives the close and unlink that may overwrite
    // errno.
    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(std::string(std::strerror(err)));
    };
    // mkstemp makes the file 0600; a settings file is rw-rw-rw- less the umask.
    if (fchmod(fd, 0666 & ~process_umask()) != 0) return fail(errno);
    // write may accept only part of the bytes; done marks where the next call goes on.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the final name on incomplete content.
    if (fsync(fd) != 0) return fail(errno);
    // fail no longer fits from here on: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(std::string(std::strerror(err)));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return std::unexpected(std::string(std::strerror(err)));
    }
    return {};
}

std::optional<nlohmann::ordered_json> parse_strict(std::string_view text) {
    using J = nlohmann::ordered_json;
    // One set of keys for each object still open, the innermost last. So {"a":{"a":1}} passes,
    // while {"a":1,"a":2} is a duplicate.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    J::parser_callback_t cb = [&](int, J::parse_event_t ev, J& parsed) {
        switch (ev) {
            case J::parse_event_t::object_start: keys.emplace_back(); break;
            case J::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case J::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default: break;
        }
        // Keeps every value; a duplicate is only noted here and refused once the parse is over.
        return true;
    };
    try {
        // The two flags turn exceptions on and comments off. Text after the value throws as well,
        // and ends in the catch.
        J j = J::parse(text.begin(), text.end(), cb, true, false);
        if (duplicate || j.is_discarded()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace backup::files
