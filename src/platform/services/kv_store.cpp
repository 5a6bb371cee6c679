/*
 * Keeps JSON objects in files of one folder, with a copy in memory after the first use. load() and
 * save() check the name, lock the mutex and go through entry(), which reads the file once and
 * remembers whether it was damaged. save() updates the copy, moves a damaged file out of the way
 * first and then replaces the file through write_file_atomic(), so a reader sees the old content
 * or the new one, not a mix.
 */
#include "platform/services/kv_store.hpp"

#include "backup/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::store";

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A store file is a bare name inside the folder.
bool valid_name(const std::string& file) {
    // Refusing "/" keeps the path inside the folder. Refusing a leading dot also shuts out the
    // temporary files of write_file_atomic().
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
        // A short write is normal; the view shrinks by what was taken until nothing is left.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}
}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode) {
    // The temporary file is made in the target's folder, since rename() is atomic only within one
    // file system. "a.json" gives a name like ".a.json.x1Y2z3".
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(sys_error("cannot create " + tmpl));
    // Callers pass the finished message, so errno has been read before close() and unlink() can
    // change it.
    auto fail = [&](std::string why) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return std::unexpected(std::move(why));
    };
    // mkstemp() creates the file with mode 0600; this sets the requested mode whatever the umask.
    if (::fchmod(fd, mode) != 0) return fail(sys_error("chmod"));
    if (auto w = write_all(fd, bytes); !w) return fail(w.error());
    // The content must reach the disk before the rename, or a power cut could leave the new name
    // on an incomplete file.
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
    // Syncing the folder makes the rename itself durable. This is best effort: the file is already
    // in place, so a failure here is not reported.
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

// The caller must hold mutex_. Changes made to the file by others after the first read are not
// seen.
KvStore::Loaded& KvStore::entry(const std::string& file) {
    if (auto it = loaded_.find(file); it != loaded_.end()) return it->second;
    Loaded& e = loaded_[file];
    const auto path = dir_ / file;
    std::error_code ec;
    // A missing file counts as an empty store, not as a damaged one, so the first save has nothing
    // to set aside.
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec))) {
        e.object = nlohmann::ordered_json::object();  // none yet (or no file to read)
        return e;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    try {
        // An unreadable file, invalid JSON (an empty file included) and JSON that is not an object
        // all end in the catch below: the store starts empty and is marked damaged.
        if (in.bad() || !in.is_open()) throw std::runtime_error("cannot be read");
        e.object = nlohmann::ordered_json::parse(s.str());
        if (!e.object.is_object()) throw std::runtime_error("not an object");
    } catch (const std::exception&) {
        e.object = nlohmann::ordered_json::object();
        e.damaged = true;
    }
    return e;
}

std::expected<nlohmann::ordered_json, std::string> KvStore::load(const std::string& file) {
    if (!valid_name(file)) return std::unexpected("invalid store file name: " + file);
    std::lock_guard l(mutex_);
    return entry(file).object;
}

std::expected<void, std::string> KvStore::save(const std::string& file, const nlohmann::ordered_json& object) {
    if (!valid_name(file)) return std::unexpected("invalid store file name: " + file);
    if (!object.is_object()) return std::unexpected("a store file holds an object");
    std::lock_guard l(mutex_);
    Loaded& e = entry(file);
    e.object = object;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return std::unexpected("cannot create " + dir_.string() + ": " + ec.message());
    // The damaged original is set aside before it would be replaced. If that fails, nothing is
    // written and the mark stays, so the next save tries again.
    if (e.damaged) {
        if (auto kept = backup::files::keep_damaged(dir_ / file, kTarget); !kept)
            return std::unexpected("cannot keep the damaged " + (dir_ / file).string() + ": " + kept.error());
        e.damaged = false;
    }
    // Invalid UTF-8 in a string is replaced; the default handler would throw out of save().
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_atomic(dir_ / file, text);
}

}  // namespace platform
