// Which descriptors the web process takes as a part of a long answer: only a memory
// file sealed against shrinking, growing and writing, no longer than the limit,
// refused before anything is mapped.

#include "shell/call_frames.hpp"
#include "shell/sealed_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kThree = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A memory file holding `size` bytes (sparse: nothing is written), with `seals` added.
int memory_file(off_t size, int seals, unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING) {
    const int fd = memfd_create("orvanta-test-part", flags);
    if (fd < 0) return -1;
    if (ftruncate(fd, size) != 0 || (seals && fcntl(fd, F_ADD_SEALS, seals) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(SealedFile, OnlyAFullySealedMemoryFileWithinTheLimitIsTaken) {
    constexpr std::size_t kLimit = shell::frames::kMaxAnswer;
    struct Case {
        const char* what;
        std::function<int()> make;  // the descriptor; the test closes it
        std::string refusal;        // "" when taken
    };
    const Case cases[] = {
        {"sealed, as the window makes it", [] { return memory_file(4096, kThree | F_SEAL_SEAL); }, ""},
        {"the three seals, still sealable", [] { return memory_file(4096, kThree); }, ""},
        {"empty and sealed", [] { return memory_file(0, kThree); }, ""},
        {"exactly at the limit", [] { return memory_file(static_cast<off_t>(kLimit), kThree); }, ""},
        {"a tmpfile() descriptor: F_GET_SEALS gives -1",
         [] {
             std::FILE* f = std::tmpfile();
             if (!f) return -1;
             const int fd = dup(fileno(f));
             std::fclose(f);
             return fd;
         },
         "not a sealed memory file"},
        {"a memory file that allows no sealing", [] { return memory_file(4096, 0, MFD_CLOEXEC); },
         "not a sealed memory file"},
        {"unsealed", [] { return memory_file(4096, 0); }, "not a sealed memory file"},
        {"may not shrink, but grow", [] { return memory_file(4096, F_SEAL_SHRINK | F_SEAL_WRITE); },
         "not a sealed memory file"},
        {"may still be written", [] { return memory_file(4096, F_SEAL_SHRINK | F_SEAL_GROW); },
         "not a sealed memory file"},
        {"one byte over the limit", [] { return memory_file(static_cast<off_t>(kLimit) + 1, kThree); },
         "longer than allowed"},
        {"far over the limit", [] { return memory_file(off_t{1} << 40, kThree); }, "longer than allowed"},
        {"a socket",
         [] {
             int fds[2];
             if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
             close(fds[1]);
             return fds[0];
         },
         "not a regular file"},
        {"a closed descriptor", [] { return 1 << 20; }, "no readable file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = c.make();
        ASSERT_GE(fd, 0);
        const auto size = shell::sealed_size(fd, kLimit);
        if (c.refusal.empty()) {
            EXPECT_TRUE(size) << size.error();
        } else {
            ASSERT_FALSE(size);
            EXPECT_EQ(size.error(), c.refusal);
        }
        if (fd != 1 << 20) close(fd);
    }
    const int fd = memory_file(12345, kThree);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(shell::sealed_size(fd, kLimit).value_or(0), 12345u);
    close(fd);
}
