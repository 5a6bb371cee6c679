/*
 * Starts xdg-open for a target or for the folder around a path. Both routes go through start,
 * which spawns without a shell, with standard streams on /dev/null and a filtered environment.
 * open waits for the exit status and reports a bad one, while reveal returns once the child has
 * started and leaves the reaping to a detached thread. The list of withheld variable names is
 * shared by each start and has no lock.
 */
#include "opener.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace opener {

namespace {

constexpr const char* kTool = "xdg-open";

std::vector<std::string>& kept_from_children() {
    static std::vector<std::string> names;
    return names;
}

bool is_web_address(const std::string& t) {
    auto sep = t.find("://");
    // Without a separator, or with nothing before it, the target counts as a path, so "mailto:x"
    // does too.
    if (sep == std::string::npos || sep == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(t[0])) return false;
    for (std::size_t i = 1; i < sep; ++i) {
        char c = t[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Starts the program; answers its pid.
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected("no program to start");
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call. The cast only satisfies the
    // parameter type, as the strings are not modified.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Kept in a local because the spawn call reads the vector through a raw pointer.
    auto env = child_environment();
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so rc is used here and not errno.
    if (rc != 0) return std::unexpected("failed to start " + argv[0] + ": " + errno_text(rc));
    return pid;
}

std::expected<int, std::string> wait_for(pid_t pid, const std::string& name) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        // A signal handler can interrupt the wait while the child still runs, so the wait starts
        // again.
        if (r < 0 && errno == EINTR) continue;
        return std::unexpected("failed to wait for " + name + ": " + errno_text(errno));
    }
    // A non-zero exit is still a value at this level; open is what turns it into an error.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return std::unexpected(name + " was killed by signal " + std::to_string(WTERMSIG(status)));
    return std::unexpected(name + " ended abnormally");
}

}  // namespace

void keep_from_children(std::vector<std::string> names) { kept_from_children() = std::move(names); }

std::vector<char*> child_environment() {
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // Compares the whole name before "=", so withholding "NAME" drops "NAME=1" but keeps
        // "NAMES=1". An entry without "=" is compared in full.
        if (std::ranges::find(kept_from_children(), entry.substr(0, entry.find('='))) == kept_from_children().end())
            env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

std::string opener_argument(const std::string& target) {
    if (is_web_address(target)) return target;
    std::error_code ec;
    auto abs = std::filesystem::absolute(target, ec);
    // If the current directory cannot be read, the target is passed on unchanged.
    return ec ? target : abs.string();
}

std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv) {
    auto pid = start(argv);
    if (!pid) return std::unexpected(pid.error());
    return wait_for(*pid, argv[0]);
}

std::expected<void, std::string> open(const std::string& target) {
    if (target.empty()) return std::unexpected("nothing to open");
    auto status = run_and_wait({kTool, opener_argument(target)});
    if (!status) return std::unexpected(status.error());
    if (*status != 0) return std::unexpected(std::string(kTool) + " exited with status " + std::to_string(*status));
    return {};
}

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(ec.message());
    // "/a/b.txt" gives "/a". A trailing slash counts as an empty last part, so "/a/b/" gives
    // "/a/b" itself.
    auto folder = abs.has_parent_path() ? abs.parent_path() : abs;
    auto pid = start({kTool, folder.string()});
    if (!pid) return std::unexpected(pid.error());
    // Without a wait the finished child would stay a zombie. The pid is captured by value since
    // the thread outlives this call, and the exit status is dropped, so only a failed start
    // reaches the caller.
    std::thread([p = *pid] {
        int status;
        while (waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace opener
