#include "backup/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace backup::files {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_all(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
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
    std::string tmpl = path.native() + ".tmp-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(std::string(std::strerror(err)));
    };
    // mkstemp makes the file 0600; a settings file is rw-rw-rw- less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return fail(errno);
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
        return true;
    };
    try {
        J j = J::parse(text.begin(), text.end(), cb, true, false);
        if (duplicate || j.is_discarded()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace backup::files
