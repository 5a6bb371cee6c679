// The system opener: a stand-in xdg-open first on PATH records what it was given.

#include "fixture.hpp"
#include "opener.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Puts a script named xdg-open first on PATH for the test's lifetime. It writes
// its argument count and arguments (one per line) to `log` and exits with the
// status stored in `status`.
class StandInOpener {
public:
    // The log and status paths are written into the script text in single quotes, so the script
    // needs no environment of its own. Each run starts the log afresh with ">" and appends the
    // arguments with ">>", so the log holds the latest call alone. "$@" in quotes keeps an
    // argument with spaces on one line.
    StandInOpener() {
        const auto bin = dir_ / "bin";
        fs::create_directories(bin);
        const auto script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "log='" << log().string() << "'\n"
                              << "echo $# > \"$log\"\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
                              << "exit $(cat '" << status_file().string() << "' 2>/dev/null || echo 0)\n";
        ::chmod(script.c_str(), 0755);
        // getenv returns a pointer into the environment, which setenv may invalidate, so the value
        // is copied into old_path_ before PATH changes.
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the bin directory while
    // dir_ still exists.
    ~StandInOpener() { ::setenv("PATH", old_path_.c_str(), 1); }

    // The temporary stream closes at the end of the statement, so the status is on disk before the
    // next open. It stays in force for later runs; with no status file the script exits with 0.
    void exit_with(int status) { std::ofstream(status_file()) << status; }
    fs::path log() const { return dir_ / "log"; }
    // Element 0 is the argument count and the arguments follow. If the tool has not run there is
    // no log, and the result is empty.
    std::vector<std::string> seen() const {
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

private:
    fs::path status_file() const { return dir_ / "status"; }
    testing_support::TempDir dir_;
    std::string old_path_;
};

// The targets hold spaces, "&", "$(id)" and ";", which a shell would split or run. A count of 1
// and unchanged text show that the target went as a single argument with no shell in between.
TEST(Opener, OneArgumentAndTheExitStatus) {
    StandInOpener tool;
    ASSERT_TRUE(opener::open("https://example.org/a b?x=1&y=$(id)"));
    EXPECT_EQ(tool.seen(), (std::vector<std::string>{"1", "https://example.org/a b?x=1&y=$(id)"}));

    ASSERT_TRUE(opener::open("/tmp/some file; rm -rf x"));
    EXPECT_EQ(tool.seen(), (std::vector<std::string>{"1", "/tmp/some file; rm -rf x"}));

    // A relative path starting with "-" goes as an absolute path, never as an option.
    ASSERT_TRUE(opener::open("--version"));
    auto seen = tool.seen();
    // An ASSERT, because the next line reads element 1.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (fs::current_path() / "--version").string());

    // The opens above ran without a status file and so ended with 0. From here the tool fails, and
    // its status has to show up in the error text.
    tool.exit_with(1);
    auto r = opener::open("https://example.org");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "xdg-open exited with status 1");
    EXPECT_FALSE(opener::open(""));
}

// The variables the program set for itself stay out of what it starts; the rest of
// its environment goes along.
TEST(Opener, ProgramsStartWithoutTheVariablesKeptFromThem) {
    testing_support::TempDir dir;
    const auto out = dir.path() / "env";
    ::setenv("ORVANTA_TEST_KEPT", "1", 1);
    ::setenv("ORVANTA_TEST_PASSED", "2", 1);
    opener::keep_from_children({"ORVANTA_TEST_KEPT"});
    // The shell is wanted here for the redirection, and the single quotes keep the output path in
    // one piece. Waiting for the child means the file is complete when it is read below.
    auto status = opener::run_and_wait({"sh", "-c", "env > '" + out.string() + "'"});
    // The list is emptied and both variables are unset before the first ASSERT, since a failing
    // ASSERT returns at once and would leave them set for other tests.
    opener::keep_from_children({});
    ::unsetenv("ORVANTA_TEST_KEPT");
    ::unsetenv("ORVANTA_TEST_PASSED");
    // Two checks in one: the program started, and it ended with 0.
    ASSERT_TRUE(status && *status == 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Compares whole lines, so a variable counts as present only with the exact value set above.
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_FALSE(has("ORVANTA_TEST_KEPT=1"));
    EXPECT_TRUE(has("ORVANTA_TEST_PASSED=2"));
    // PATH was not set by this test, so finding it shows that the child inherits the environment
    // and not just a chosen few variables.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("PATH="); }));
}

// With an empty directory as the whole PATH, the lookup of xdg-open finds nothing. PATH is
// restored before the assertions, so a failure here does not spoil later tests.
TEST(Opener, MissingToolIsAStartFailure) {
    testing_support::TempDir empty;
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    auto r = opener::open("https://example.org");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed to start xdg-open")) << r.error();
}

class OpeningPlatform : public testing_support::FakePlatform {
public:
    using FakePlatform::FakePlatform;
    ports::PortResult<void> open(const std::string& target) override { return opener::open(target); }
};

class OpenCommandsTest : public CommandsTest {
protected:
    ports::Platform* platform() override { return &opening_; }
    // tmp_ comes from a base class and is therefore built before this member uses it.
    OpeningPlatform opening_{tmp_ / "data"};
};

TEST_F(OpenCommandsTest, OpenUrlChecksTheSchemeThenWaitsForTheOpener) {
    StandInOpener tool;
    for (const char* url : {"ftp://example.org/f", "HTTPS://example.org", "javascript:alert(1)", "-x", "file:///etc"})
        EXPECT_EQ(err("open_url", {{"url", url}}), std::string("Invalid input: 不支持的 URL 协议: ") + url);
    // The script creates the log on its first run, so a missing log proves that no refused URL got
    // that far. This check must come before the first successful open.
    EXPECT_FALSE(fs::exists(tool.log()));

    EXPECT_TRUE(ok("open_url", {{"url", "https://example.org/?q=1"}}).is_null());
    EXPECT_EQ(tool.seen(), (std::vector<std::string>{"1", "https://example.org/?q=1"}));
    tool.exit_with(1);
    EXPECT_EQ(err("open_url", {{"url", "http://example.org"}}), "xdg-open exited with status 1");
}

// No reference with id 999 is created, yet the command succeeds: the path comes from the argument,
// not from a stored row.
TEST_F(OpenCommandsTest, OpenReferenceUsesOnlyThePathAndNeedsNoRow) {
    StandInOpener tool;
    Json ref = {{"id", 999}, {"action_id", 5}, {"ref_type", "folder"}, {"path", "/tmp/deleted row"},
                {"title", nullptr}, {"created_at", "2024-01-01 00:00:00"}};
    EXPECT_TRUE(ok("open_reference", {{"reference", ref}}).is_null());
    EXPECT_EQ(tool.seen(), (std::vector<std::string>{"1", "/tmp/deleted row"}));
    state_->poison();  // the open commands never take the database
    // An exit status in the error, rather than a database error, shows that the command still got
    // as far as the tool.
    tool.exit_with(4);
    EXPECT_EQ(err("open_reference", {{"reference", ref}}), "xdg-open exited with status 4");
}

}  // namespace
