/*
 * Takes an exclusive flock on a file in the data folder and keeps the descriptor open as the proof
 * of ownership. The lock, not the file's existence, decides who owns the folder, so a file left by
 * an earlier run does no harm. The process id inside serves only the message given to a second
 * start.
 */
#include "platform/process/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {
// The process id the file names, when it names one.
std::string holder_of(int fd) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return {};
    std::string_view text(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    // "4321\n" yields "4321"; an empty file or "12a" yields nothing, and the message then leaves
    // the process out.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
    return std::string(text);
}
}  // namespace

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::acquire(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(Error{Error::Kind::CreateFolder, "Failed to create app data dir: " + ec.message()});

    const auto path = data_dir / kFileName;
    // There is no O_TRUNC here: the file may belong to a running holder, whose process id must
    // stay readable. O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(
            Error{Error::Kind::Open, "Cannot open the lock file " + path.string() + ": " + std::strerror(errno)});
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved at once, because the read and the close below can overwrite errno.
        const int err = errno;
        std::string holder = err == EWOULDBLOCK ? holder_of(fd) : std::string();
        ::close(fd);
        if (err != EWOULDBLOCK)
            return std::unexpected(
                Error{Error::Kind::Open, "Cannot lock the lock file " + path.string() + ": " + std::strerror(err)});
        return std::unexpected(Error{Error::Kind::Held, "Another Orvanta" +
                                                            (holder.empty() ? std::string() : " (process " + holder + ")") +
                                                            " is using the data folder " + data_dir.string()});
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Written only once the lock is held. Without the truncation, "678\n" over an old "12345\n"
    // would leave "678\n5\n". A failure is ignored, since the lock holds without the text.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return InstanceLock(fd);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor gives up the lock this object held before it takes over the
        // other's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
