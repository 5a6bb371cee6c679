#pragma once
// Small services of the system: the file manager's reveal and the kernel's name and release.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::system {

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
