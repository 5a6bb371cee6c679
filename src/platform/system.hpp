#pragma once
// Small services of the system: running a program by its argument list (never
// through a shell), the file manager's reveal, and the kernel's name and release.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::system {

// Runs argv[0] (searched in PATH) and waits; a non-zero status is an error.
std::expected<void, std::string> run_and_wait(const std::vector<std::string>& argv);
// Starts argv[0] without waiting (the child is reaped by GLib).
std::expected<void, std::string> start_detached(const std::vector<std::string>& argv);

// Opens a file, folder or address with xdg-open and waits for it.
std::expected<void, std::string> open_with_system(const std::string& target);

// Shows the item selected in the file manager (FileManager1 over D-Bus), or
// opens its folder when no file manager answers. Does not wait for the window.
std::expected<void, std::string> reveal(const std::filesystem::path& path);

struct OsInfo {
    std::string name;     // "Linux"
    std::string release;  // kernel release
    std::string machine;  // "x86_64"
};
OsInfo os_info();

}  // namespace platform::system
