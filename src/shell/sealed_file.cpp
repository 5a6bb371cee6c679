#include "shell/sealed_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace shell {

std::expected<std::size_t, std::string> sealed_size(int fd, std::size_t max_size) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return std::unexpected("no readable file");
    if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
    // -1 (a file that cannot carry seals) holds every bit: it is refused here.
    const int seals = fcntl(fd, F_GET_SEALS);
    constexpr int kAll = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (seals < 0 || (seals & kAll) != kAll) return std::unexpected("not a sealed memory file");
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_size)
        return std::unexpected(kLongerThanAllowed);
    return static_cast<std::size_t>(st.st_size);
}

}  // namespace shell
