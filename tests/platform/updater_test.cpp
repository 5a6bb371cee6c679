// The updater against a loopback update server, with key pairs made by the
// minisign command-line tool.

#include "platform/services/minisign.hpp"
#include "platform/services/updater.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

// posix_spawnp takes the child's environment as an argument. Handing over this process's own gives
// the tool the same PATH and home folder as the test run. POSIX leaves it to the program to
// declare the variable.
extern char** environ;

using testing_support::TempDir;
namespace updater = platform::updater;

namespace {

// Finds the program through PATH, waits for it to end and returns its exit code. A program that
// can't be started and one ended by a signal both give -1, so comparing with 0 covers every
// failure. The arguments come by value because the spawn wants writable char pointers, which stay
// valid as long as this copy lives.
int run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Uses the standard alphabet with padding and no line breaks, so a key or signature file of
// several lines becomes one string that fits a JSON field.
std::string b64(const std::string& s) {
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL: three input bytes give 4 characters plus 1, so
    // the string was made with 5. Dropping the last one leaves the text alone, which matters
    // because the result is stored and compared by its size.
    out.pop_back();
    return out;
}

// A key pair made by `minisign -G -W`.
struct KeyPair {
    std::filesystem::path pub, sec;
    // Encodes the whole key file, its comment line included, and not just the key line.
    std::string pub_b64() const { return b64(read(pub)); }
};

// -W makes a key without a password, so neither this call nor a later signing stops at a prompt. A
// failing tool is reported with EXPECT, since ASSERT can't be used in a function that returns a
// value.
KeyPair make_keys(const TempDir& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(run({"minisign", "-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()}), 0);
    return k;
}

// The signature file of `file` (legacy: the non-prehashed form).
std::string sign(const KeyPair& k, const std::filesystem::path& file, bool legacy = false) {
    std::vector<std::string> argv{"minisign", "-S", "-s", k.sec.string(), "-m", file.string(), "-t",
                                  "orvanta update package"};
    // Index 2 is the place right behind -S. Further on, the flag could split an option from its
    // value.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    EXPECT_EQ(run(argv), 0);
    // The tool writes its result beside the signed file, so signing the same file with a second
    // key replaces it. Returning the text keeps the earlier signature usable.
    return read(file.string() + ".minisig");
}

// Serves a manifest and a package; both can be changed by the test.
class UpdateServer {
public:
    UpdateServer() {
        server_.Get("/software/orvanta/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard l(m_);
            res.set_content(manifest_, "application/json");
        });
        server_.Get("/orvanta.bin", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard l(m_);
            res.set_content(package_, "application/octet-stream");
        });
        // Binding happens here and not on the thread, so the port is known and url() works as soon
        // as the constructor returns. Both routes are registered before the thread starts.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the listening loop for at most 200 times 5 ms, one second, and then goes on
        // either way.
        for (int i = 0; i < 200 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping makes the listen call return, which lets the join finish. The join has to come
    // before the members go: the handlers use the mutex and both strings, and destroying a thread
    // that is still joinable ends the process.
    ~UpdateServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Replaces both strings under the mutex the handlers take, so no response is built from a
    // half-changed one. Manifest and package are still fetched by separate requests, so call this
    // before a check and not between a check and its download.
    void set(std::string manifest, std::string package) {
        std::lock_guard l(m_);
        manifest_ = std::move(manifest);
        package_ = std::move(package);
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::string manifest_ = "{}", package_;
};

// A manifest with a single platform entry. The tests expect "notes" back as the update's body and
// "pub_date" as its date; the signature is the Base64 of a whole .minisig file.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    nlohmann::json m = {{"version", version},
                        {"notes", "Fixes"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
}

class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init gives 0 the first time, 1 when it has run before and -1 on failure, so later
        // tests in the same process pass here too.
        ASSERT_GE(sodium_init(), 0);
        keys = make_keys(dir, "release");
        package = std::string("#!/bin/sh\necho new build\n") + std::string(4096, 'x');
        write(dir / "orvanta.bin", package);
        options.endpoint = server.url("/software/orvanta/latest.json");
        options.pubkey = keys.pub_b64();
        options.current_version = "1.14.0";
        options.executable = dir / "installed" / "orvanta";
        std::filesystem::create_directories(options.executable.parent_path());
        write(options.executable, "old build");
    }

    TempDir dir;
    KeyPair keys;
    std::string package;
    UpdateServer server;
    updater::Options options;
};

}  // namespace

// The sign of the result is tested as exactly -1, 0 or 1. Numbers compare as numbers: 1.9.0 is
// below 1.14.0 and beta.2 below beta.10, though as text both would be the other way round. A
// pre-release comes before its release, a word ranks above a number ("alpha" over "1"), and
// anything after "+" does not count.
TEST(UpdaterVersions, CompareStrictly) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.14.1", "1.14.0", 1}, {"1.14.0", "1.14.0", 0}, {"1.9.0", "1.14.0", -1}, {"2.0.0", "1.99.99", 1},
        {"1.15.0-beta.1", "1.15.0", -1}, {"1.15.0-beta.2", "1.15.0-beta.10", -1}, {"1.15.0-alpha", "1.15.0-1", 1},
        {"1.15.0+build.5", "1.15.0", 0},
    };
    for (auto& c : cases) {
        auto r = updater::compare_versions(c.a, c.b);
        ASSERT_TRUE(r) << c.a << " vs " << c.b << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.a << " vs " << c.b;
    }
    // Malformed versions are errors, not the lowest version: too few or too many parts, a leading
    // zero, a letter for a number, an empty pre-release or an empty piece of one, and a leading
    // space.
    for (const char* bad : {"1.14", "1.14.0.1", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3-beta..1", " 1.2.3"})
        EXPECT_FALSE(updater::compare_versions(bad, "1.0.0")) << bad;
}

TEST_F(Updater, InstallsAPackageSignedWithTheConfiguredKey) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        // The first round has installed the new package here, so the old build is put back;
        // otherwise the second round could pass without installing anything.
        write(options.executable, "old build");
        server.set(manifest("1.15.0", server.url("/orvanta.bin"), b64(sign(keys, dir / "orvanta.bin", legacy))),
                   package);
        auto found = updater::check(options);
        // The result has two layers: the outer one says whether the check worked, the inner one
        // whether there is a newer version. Hence the double dereference further down.
        ASSERT_TRUE(found) << found.error();
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ((*found)->version, "1.15.0");
        EXPECT_EQ((*found)->current_version, "1.14.0");
        EXPECT_EQ((*found)->body, "Fixes");
        EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");

        std::uint64_t received = 0;
        // The callback gets the size of each chunk, not a running total, so the sum has to equal
        // the package size.
        auto bytes = updater::download(options, **found, [&](std::uint64_t chunk, auto) { received += chunk; });
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(received, package.size());
        ASSERT_TRUE(updater::install(options.executable, *bytes));
        EXPECT_EQ(read(options.executable), package);
        struct stat st {};
        ASSERT_EQ(stat(options.executable.c_str(), &st), 0);
        // The old build was written by a plain stream, which sets no execute bit, so the mode 0755
        // must come from the install.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    // Only the executable is left in its folder: no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(options.executable.parent_path()), {}), 1);
}

TEST_F(Updater, ReportsNoUpdateForTheSameOrAnOlderVersion) {
    auto sig = b64(sign(keys, dir / "orvanta.bin"));
    // A leading "v" is accepted in a manifest: v1.14.0 equals the current version and gives "no
    // update" rather than an error.
    for (const char* v : {"1.14.0", "1.13.9", "v1.14.0"}) {
        server.set(manifest(v, server.url("/orvanta.bin"), sig), package);
        auto found = updater::check(options);
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(found->has_value()) << v;
    }
    // A version that can't be parsed fails the check; it is not reported as "no update". The same
    // goes for a manifest that is not JSON.
    server.set(manifest("latest", server.url("/orvanta.bin"), sig), package);
    EXPECT_FALSE(updater::check(options));
    server.set("not json", package);
    EXPECT_FALSE(updater::check(options));
}

TEST_F(Updater, RefusesTamperedPackagesWrongKeysAndForgedComments) {
    auto sig_text = sign(keys, dir / "orvanta.bin");
    auto other = make_keys(dir, "other");
    auto other_sig = sign(other, dir / "orvanta.bin");
    std::string tampered = package;
    // Flips one bit behind the ten bytes of the "#!/bin/sh" line: the "e" of "echo" becomes "d".
    // The length stays the same, so a size check alone would not notice.
    tampered[10] ^= 1;
    std::string forged_comment = sig_text;
    // The leading newline keeps the search from matching inside "untrusted comment: " on the first
    // line. The searched text is 18 characters long, so the 7 replaced ones are exactly "orvanta",
    // and only the case of the comment changes.
    forged_comment.replace(forged_comment.find("\ntrusted comment: ") + 18, 7, "ORVANTA");

    struct Case {
        const char* name;
        std::string signature, served, pubkey;
    } cases[] = {
        {"tampered package", b64(sig_text), tampered, keys.pub_b64()},
        {"signed by another key", b64(other_sig), package, keys.pub_b64()},
        {"verified against another key", b64(sig_text), package, other.pub_b64()},
        {"forged trusted comment", b64(forged_comment), package, keys.pub_b64()},
        {"signature not Base64", "%%%", package, keys.pub_b64()},
        {"empty signature", "", package, keys.pub_b64()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        options.pubkey = c.pubkey;
        server.set(manifest("1.15.0", server.url("/orvanta.bin"), c.signature), c.served);
        auto found = updater::check(options);
        // Either step may refuse, depending on the case; what counts is that no bytes come out of
        // the download.
        if (!found || !found->has_value()) continue;  // refused already at the manifest
        auto bytes = updater::download(options, **found, nullptr);
        EXPECT_FALSE(bytes);
        if (!bytes) {
            EXPECT_NE(bytes.error().find("update"), std::string::npos) << bytes.error();
        }
        // Neither the check nor the download touches the installed program; that is left to
        // install, which is not reached here.
        EXPECT_EQ(read(options.executable), "old build");
    }
}

TEST(Minisign, VerifiesTheKeyLineAloneAndRefusesMalformedInput) {
    TempDir dir;
    auto keys = make_keys(dir, "k");
    write(dir / "m.txt", "message");
    auto sig = sign(keys, dir / "m.txt");
    auto pub = read(keys.pub);
    // Cuts off the comment line, so what is verified against is the key line by itself.
    auto key_line = pub.substr(pub.find('\n') + 1);
    auto ok = platform::minisign::verify("message", sig, key_line);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->trusted_comment, "orvanta update package");
    EXPECT_FALSE(platform::minisign::verify("message", sig.substr(0, sig.size() / 2), pub));
    // "AAAA" is valid Base64 but decodes to three bytes, far too short for a key.
    EXPECT_FALSE(platform::minisign::verify("message", sig, "untrusted comment: x\nAAAA\n"));
    EXPECT_FALSE(platform::minisign::verify("messagE", sig, pub));
}

// The restart's last step, in a child process: an executable that can run again
// replaces the process and gets the same arguments, spaces kept; one that cannot
// is refused before anything ends, and an exec that fails returns its reason.
TEST(UpdaterRelaunch, RunsTheExecutableAgainWithTheSameArgumentsOrSaysWhyNot) {
    TempDir t;
    const auto ran = t / "ran";
    const auto script = t / "orvanta";
    // The script writes each argument followed by "|" into the file. "$@" leaves out the program
    // name, so "orvanta" does not appear, and "two words" stays one piece only if its space was
    // kept.
    write(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + ran.string() + "'\n");
    chmod(script.c_str(), 0755);
    const auto plain = t / "plain";
    write(plain, "#!/bin/sh\n");
    chmod(plain.c_str(), 0644);
    struct Case {
        std::filesystem::path executable;
        std::string refused;  // what can_relaunch says, empty when it may run
    };
    const std::vector<Case> cases = {
        {script, ""},
        {plain, "cannot restart: " + plain.string() + ": Permission denied"},
        {t / "gone", "cannot restart: " + (t / "gone").string() + " is not there"},
        {t.path(), "cannot restart: " + t.path().string() + " is not there"},
        {{}, "cannot restart: the program's own executable is not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        auto can = updater::can_relaunch(c.executable);
        // Success is mapped to an empty string, so one comparison covers both the allowed case and
        // the exact wording of each refusal.
        EXPECT_EQ(can ? std::string() : can.error(), c.refused);
    }

    const std::vector<std::string> args = {"orvanta", "--automation", "two words"};
    for (const auto& [executable, replaced] : {std::pair{script, true}, std::pair{plain, false}}) {
        SCOPED_TRACE(executable.string());
        // Removes the output of the round before, which would otherwise make it look as if the
        // script had run.
        std::filesystem::remove(ran);
        const auto why = t / "why";
        // A relaunch that works never returns, so it runs in a child and the test process survives
        // to look at the outcome.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The relaunch is evaluated first, so the file is written only when the exec failed
            // and its reason came back.
            write(why, updater::relaunch(executable, args));
            // _exit skips the exit handlers and the flushing of buffers copied from the parent.
            // Code 3 tells a failed exec from the script, which ends with 0.
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (replaced) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(read(ran), "--automation|two words|");
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 3);
            EXPECT_EQ(read(why), "cannot restart: Permission denied");
            EXPECT_FALSE(std::filesystem::exists(ran));
        }
    }
}
