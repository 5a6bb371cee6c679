#pragma once
// One program per data folder: an exclusive lock on "orvanta.lock" in the
// application-data folder, held for the life of the process. The lock goes with
// the process (also when it is killed) and is not handed on to the programs it
// starts or to a relaunch (the descriptor is closed on exec).

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

class InstanceLock {
public:
    static constexpr const char* kFileName = "orvanta.lock";

    struct Error {
        enum class Kind {
            CreateFolder,  // the data folder cannot be created
            Open,          // the lock file cannot be opened or locked
            Held,          // another process holds the lock
        };
        Kind kind;
        std::string message;  // for the user
    };

    // Creates the folder (with its parents) when missing, then takes the lock
    // without waiting. The lock file holds the holder's process id, for the message
    // that another start then gives.
    static std::expected<InstanceLock, Error> acquire(const std::filesystem::path& data_dir);

    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
