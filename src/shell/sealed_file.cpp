/*
 * Accepts a descriptor only if it is a regular file that is sealed against shrinking, growing and
 * writing and within a size limit. One function returns just the size, the other reads the
 * contents into memory; neither closes the descriptor. Seals can be added but not removed, so what
 * was checked still holds during later use.
 */
#include "shell/sealed_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

std::expected<std::size_t, std::string> sealed_size(int fd, std::size_t max_size) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return std::unexpected("no readable file");
    if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
    // -1 (a file that cannot carry seals) holds every bit: it is refused here.
    const int seals = fcntl(fd, F_GET_SEALS);
    // All three are needed: the write seal alone leaves the size open, and touching a mapping past
    // the end of a shrunken file raises SIGBUS.
    constexpr int kAll = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (seals < 0 || (seals & kAll) != kAll) return std::unexpected("not a sealed memory file");
    // The negative test must come before the cast, which would make such a size huge. A size equal
    // to max_size passes.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_size)
        return std::unexpected(kLongerThanAllowed);
    return static_cast<std::size_t>(st.st_size);
}


std::expected<std::vector<std::uint8_t>, std::string> read_call_bytes(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return std::unexpected("the call's bytes are not in a readable file");
    if (!S_ISREG(st.st_mode)) return std::unexpected("the call's bytes are not in a memory file");
    const int seals = fcntl(fd, F_GET_SEALS);
    // Tested before the bits, because -1 has all of them set and would look fully sealed.
    if (seals < 0) return std::unexpected("the call's bytes are in a file that cannot be sealed");
    if (!(seals & F_SEAL_WRITE)) return std::unexpected("the call's bytes are in a file that may still be written");
    if ((seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW))
        return std::unexpected("the call's bytes are in a file whose size may still change");
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxCallBytes)
        return std::unexpected(std::string(kCallBytesTooLong));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    // An empty file skips the loop and gives an empty vector. A short read goes on from `done`: 4
    // of 10 bytes, then the other 6.
    for (std::size_t done = 0; done < bytes.size();) {
        // pread takes its own offset, so the file position, which the sender's descriptor may
        // share, neither matters nor moves.
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::string("the call's bytes cannot be read: ") + std::strerror(errno));
        // Without this a file that ends early would keep the loop running forever.
        if (n == 0) return std::unexpected("the call's bytes end before the size of their file");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace shell
