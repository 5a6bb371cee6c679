#pragma once
// Updates: a JSON manifest names the newest version with its package address and
// minisign signature; a package is installed only after its signature checks out
// against the built-in public key, by replacing the program's executable atomically.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::updater {

struct Options {
    std::string endpoint;        // manifest address
    std::string pubkey;          // Base64 of the minisign public-key file
    std::string current_version;
    std::string target = "linux-x86_64";
    std::filesystem::path executable;  // what install replaces
    long timeout_seconds = 30;
};

struct Update {
    std::string version;
    std::string current_version;
    std::string body;
    std::string date;
    std::string url;
    std::string signature;  // Base64 of the signature file
};

// Strict semantic versions: 1 when a > b, 0 when equal, -1 when a < b; an error for a malformed text.
std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b);

// The update when the manifest names a newer version than the current one; nullopt otherwise.
std::expected<std::optional<Update>, std::string> check(const Options& options);

// Progress of a download: bytes of this chunk, total length when known.
using Progress = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

// Downloads the package and verifies its signature; the verified bytes.
std::expected<std::string, std::string> download(const Options& options, const Update& update, const Progress& progress);

// Verifies `package` against the signature (Base64 of the signature file) and the key.
std::expected<void, std::string> verify(std::string_view package, std::string_view signature_b64,
                                        std::string_view pubkey_b64);

// Replaces `executable` with the verified package (same folder, rename over it).
std::expected<void, std::string> install(const std::filesystem::path& executable, std::string_view package);

// Whether `executable` can be run again: a regular file this process may execute.
std::expected<void, std::string> can_relaunch(const std::filesystem::path& executable);

// Runs the executable with `args` (the first is the program's name) in place of
// this process; returns only on failure, with the reason.
std::string relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args);

// The program's own executable.
std::filesystem::path own_executable();

}  // namespace platform::updater
