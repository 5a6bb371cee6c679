// The credential store against a real Secret Service (gnome-keyring-daemon, run by
// scripts/e2e inside a private D-Bus session) and without one.

#include "platform/services/secrets.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Stores, reads and removes credentials, once with a Secret Service and once where none can be
// reached. The first test is skipped unless the environment announces a service. For the other,
// the test program starts itself again with a dead session bus address and a filter that picks the
// child test. The child writes its two results to a temporary file, and the parent checks them
// once the child has exited.
extern char** environ;

namespace secrets = platform::secrets;

namespace {
constexpr const char* kService = "app.orvanta.Orvanta.test";

bool have_secret_service() { return std::getenv("ORVANTA_TEST_SECRET_SERVICE") != nullptr; }
}  // namespace

TEST(SecretStore, RoundTripsAKeyUnderTheSecretService) {
    if (!have_secret_service()) GTEST_SKIP() << "no Secret Service (run through scripts/e2e)";
    const std::string account = "openai_api_key";
    // Clears what an earlier run may have left, and must succeed even if there is no entry.
    ASSERT_TRUE(secrets::remove(kService, account));
    auto none = secrets::get(kService, account);
    ASSERT_TRUE(none) << none.error();
    // The outer result says whether the store answered, the inner optional whether there is an
    // entry, so a missing key is not an error.
    EXPECT_FALSE(none->has_value());

    // The escaped bytes are one Chinese character in UTF-8, so the round trip covers text beyond
    // ASCII.
    const std::string key = "sk-test-\xE4\xB8\xAD-1234567890";
    auto stored = secrets::set(kService, account, key);
    ASSERT_TRUE(stored) << stored.error();
    auto got = secrets::get(kService, account);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, key);

    ASSERT_TRUE(secrets::set(kService, account, "replaced"));
    EXPECT_EQ(**secrets::get(kService, account), "replaced");
    // Another service's entry of the same account is separate.
    EXPECT_FALSE(secrets::get("app.orvanta.Other", account)->has_value());

    ASSERT_TRUE(secrets::remove(kService, account));
    EXPECT_FALSE(secrets::get(kService, account)->has_value());
}

// Run in a child process whose session bus does not exist.
TEST(SecretStoreChild, NoService) {
    const char* out = std::getenv("ORVANTA_TEST_SECRET_CHILD");
    if (!out) GTEST_SKIP() << "only run as a child of FailsCleanlyWithoutASecretService";
    auto stored = secrets::set(kService, "k", "secret-value");
    auto read = secrets::get(kService, "k");
    // The child asserts nothing about the outcome; it records it for the parent to judge.
    std::ofstream f(out);
    f << (stored ? "stored" : stored.error()) << "\n" << (read ? "read" : read.error()) << "\n";
}

TEST(SecretStore, FailsCleanlyWithoutASecretService) {
    char tmpl[] = "/tmp/orvanta-secret-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    // Resolved in the new process before it switches programs, so it still names this test binary.
    std::string exe = "/proc/self/exe";
    std::vector<std::string> argv{exe, "--gtest_filter=SecretStoreChild.NoService"};
    std::vector<std::string> env{"ORVANTA_TEST_SECRET_CHILD=" + std::string(tmpl),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvanta-bus", "HOME=/nonexistent",
                                 "PATH=/usr/bin:/bin"};
    // These arrays point into the strings of argv and env, which must stay unchanged until the
    // spawn, and each ends with a null pointer.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, a.data(), e.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(tmpl);
    std::string stored, read;
    std::getline(in, stored);
    std::getline(in, read);
    std::remove(tmpl);
    EXPECT_NE(stored, "stored");
    EXPECT_NE(stored.find("Credential store: cannot store"), std::string::npos) << stored;
    EXPECT_NE(read.find("Credential store: cannot read"), std::string::npos) << read;
    // The error text must not repeat the secret that could not be stored.
    EXPECT_EQ(stored.find("secret-value"), std::string::npos);
}
