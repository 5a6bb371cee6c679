/*
 * Starts other programs by argument list and asks the desktop to open or show files. run_and_wait
 * blocks until the child ends and turns its status into the result, while start_detached returns
 * once the child is running. open_with_system goes through the first; reveal asks the file manager
 * over the session bus and falls back to the second. Failures come back as text, and nothing is
 * kept between calls.
 */
#include "platform/system.hpp"

#include "platform/gobj.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

// run_and_wait passes this on, so the child inherits the environment of this process.
extern char** environ;

namespace platform::system {

namespace {
// The pointers lead into the strings of `argv`, so the result is valid only while `argv` lives
// unchanged. The closing null is how the spawn calls find the end.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A target that xdg-open would read as an option is refused.
bool safe_target(const std::string& t) { return !t.empty() && t.front() != '-' && t.find('\0') == std::string::npos; }
}  // namespace

std::expected<void, std::string> run_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected("nothing to run");
    auto args = c_argv(argv);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno below.
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    // A signal handled here may interrupt the wait; giving up then would leave the child unreaped
    // and its status unknown.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected("cannot wait for " + argv[0] + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status))
        return std::unexpected(argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
    return std::unexpected(argv[0] + " was stopped by a signal");
}

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected("nothing to run");
    auto args = c_argv(argv);
    GError* e = nullptr;
    // Success means only that the program was started; how it ends later is not reported.
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &e)) {
        std::string why = "cannot start " + argv[0] + ": " + error_text(e);
        if (e) g_error_free(e);
        return std::unexpected(why);
    }
    return {};
}

std::expected<void, std::string> open_with_system(const std::string& target) {
    if (!safe_target(target)) return std::unexpected("cannot open an empty target or one starting with '-'");
    return run_and_wait({"xdg-open", target});
}

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected("cannot reveal " + path.string() + ": " + ec.message());
    // Needs an absolute path, hence the step above. A null result skips the bus call and leads to
    // the folder.
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    bool shown = false;
    if (bus && uri) {
        const gchar* items[] = {uri.get(), nullptr};
        // Blocks for at most 3000 ms. An error reply gives null, just as a timeout does.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            &e);
        if (reply) {
            g_variant_unref(reply);
            shown = true;
        }
    }
    // Set by either the connection or the call, never both, since a failed connection skips the
    // call. Its text is dropped because the fallback follows.
    if (e) g_error_free(e);
    if (bus) g_object_unref(bus);
    if (shown) return {};
    // For /a/b.png this opens /a, without selecting the item.
    auto folder = absolute.has_parent_path() ? absolute.parent_path() : absolute;
    if (!safe_target(folder.string())) return std::unexpected("cannot reveal " + path.string());
    return start_detached({"xdg-open", folder.string()});
}

OsInfo os_info() {
    struct utsname u {};
    if (::uname(&u) != 0) return {"Linux", "", ""};
    return {u.sysname, u.release, u.machine};
}

}  // namespace platform::system
