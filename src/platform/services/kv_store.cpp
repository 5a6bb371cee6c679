#include "platform/services/kv_store.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A store file is a bare name inside the folder.
bool valid_name(const std::string& file) {
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
           file.find('\0') == std::string::npos && file.front() != '.';
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(sys_error("write"));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}
}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode) {
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(sys_error("cannot create " + tmpl));
    auto fail = [&](std::string why) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(std::move(why));
    };
    if (::fchmod(fd, mode) != 0) return fail(sys_error("chmod"));
    if (auto w = write_all(fd, bytes); !w) return fail(w.error());
    if (::fsync(fd) != 0) return fail(sys_error("fsync"));
    if (::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        return std::unexpected(sys_error("close"));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        auto why = sys_error("cannot replace " + path.string());
        ::unlink(tmpl.c_str());
        return std::unexpected(why);
    }
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<nlohmann::ordered_json, std::string> KvStore::load(const std::string& file) const {
    if (!valid_name(file)) return std::unexpected("invalid store file name: " + file);
    std::ifstream in(dir_ / file, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(dir_ / file)) return nlohmann::ordered_json::object();
        return std::unexpected("cannot read " + (dir_ / file).string());
    }
    std::ostringstream s;
    s << in.rdbuf();
    try {
        auto j = nlohmann::ordered_json::parse(s.str());
        if (!j.is_object()) return std::unexpected("store file " + file + " does not hold an object");
        return j;
    } catch (const std::exception& e) {
        return std::unexpected("store file " + file + " is not valid JSON: " + e.what());
    }
}

std::expected<void, std::string> KvStore::save(const std::string& file, const nlohmann::ordered_json& object) const {
    if (!valid_name(file)) return std::unexpected("invalid store file name: " + file);
    if (!object.is_object()) return std::unexpected("a store file holds an object");
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return std::unexpected("cannot create " + dir_.string() + ": " + ec.message());
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_atomic(dir_ / file, text);
}

}  // namespace platform
