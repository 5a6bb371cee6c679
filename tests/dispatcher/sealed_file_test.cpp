// Which descriptors the web process takes as a part of a long answer, and the window
// as the bytes of a call: only a memory file sealed against shrinking, growing and
// writing, no longer than the limit, refused before anything is mapped.

#include "shell/call_frames.hpp"
#include "shell/page_calls.hpp"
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

// A file that cannot carry seals.
int plain_file() {
    std::FILE* f = std::tmpfile();
    if (!f) return -1;
    const int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

int socket_end() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    close(fds[1]);
    return fds[0];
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
         plain_file,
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
         socket_end,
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

namespace {

// A memory file holding `text`, with `seals` added.
int memory_file_holding(const std::string& text, int seals) {
    const int fd = memfd_create("orvanta-test-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        (seals && fcntl(fd, F_ADD_SEALS, seals) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The file beside a call's text, as the window takes it: every way it can be
// refused is answered with its own reason, by the call's id, and nothing of the
// file is read for a call whose text is already refused.
TEST(CallBytes, EachRefusedFileIsAnsweredWithItsOwnReason) {
    const std::string upload =
        R"({"id":41,"kind":"invoke","cmd":"upload_action_notes_image","args":{"actionId":1},"bytes":"imageData"})";
    const std::string plain = R"({"id":41,"kind":"invoke","cmd":"get_action","args":{"id":1}})";
    struct Case {
        const char* what;
        std::function<int()> make;
        std::string text;
        std::string answer;  // the refusal; "" when the call goes on with the bytes
    };
    const Case cases[] = {
        {"a sealed memory file", [] { return memory_file_holding("\x89PNG", kThree | F_SEAL_SEAL); }, upload, ""},
        {"empty and sealed", [] { return memory_file_holding("", kThree); }, upload, ""},
        {"unsealed", [] { return memory_file_holding("\x89PNG", 0); }, upload,
         "the call's bytes are in a file that may still be written"},
        {"may still be written", [] { return memory_file_holding("\x89PNG", F_SEAL_SHRINK | F_SEAL_GROW); }, upload,
         "the call's bytes are in a file that may still be written"},
        {"may still grow", [] { return memory_file_holding("\x89PNG", F_SEAL_SHRINK | F_SEAL_WRITE); }, upload,
         "the call's bytes are in a file whose size may still change"},
        {"may still shrink", [] { return memory_file_holding("\x89PNG", F_SEAL_GROW | F_SEAL_WRITE); }, upload,
         "the call's bytes are in a file whose size may still change"},
        {"a file that allows no sealing",
         plain_file,
         upload, "the call's bytes are in a file that cannot be sealed"},
        {"over the limit", [] { return memory_file(static_cast<off_t>(shell::kMaxCallBytes) + 1, kThree); }, upload,
         shell::kCallBytesTooLong},
        {"a socket",
         socket_end,
         upload, "the call's bytes are not in a memory file"},
        {"a closed descriptor", [] { return 1 << 20; }, upload, "the call's bytes are not in a readable file"},
        {"refused bytes of a call that names none", [] { return memory_file_holding("x", 0); }, plain,
         "the call's bytes are in a file that may still be written"},
        {"good bytes of a call that names none", [] { return memory_file_holding("x", kThree); }, plain,
         "malformed call: the call carries bytes that no argument names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = c.make();
        ASSERT_GE(fd, 0);
        int asked = 0;
        const auto m = shell::take_page_call(true, c.text, std::nullopt, [&]() -> shell::CallBytes {
            ++asked;
            return shell::read_call_bytes(fd);
        });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(m.id, 41);
        if (c.answer.empty()) {
            ASSERT_EQ(m.kind, shell::PageMessage::Kind::Invoke) << m.error;
            EXPECT_EQ(m.args["imageData"].get_binary().size(), std::string(c.what) == "empty and sealed" ? 0u : 4u);
        } else {
            EXPECT_EQ(m.kind, shell::PageMessage::Kind::Malformed);
            EXPECT_EQ(m.error, c.answer);
            EXPECT_EQ(shell::refusal(*m.id, m.error),
                      "{\"id\":41,\"ok\":false,\"error\":\"" + c.answer + "\"}");
        }
        if (fd != 1 << 20) close(fd);
    }

    // A refused text is answered as such, and its file is never read.
    int asked = 0;
    const auto m = shell::take_page_call(true, R"({"id":41,"kind":"invoke"})", std::nullopt, [&]() -> shell::CallBytes {
        ++asked;
        return std::unexpected("read");
    });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(m.kind, shell::PageMessage::Kind::Malformed);
    EXPECT_NE(m.error.find("`cmd` must be a text"), std::string::npos) << m.error;
}
