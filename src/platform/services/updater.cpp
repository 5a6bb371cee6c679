/*
 * Takes an update from the check to the restart. `check` fetches the manifest and yields an Update
 * only if its version ranks above the current one; `download` fetches that package and returns the
 * bytes only once their signature holds; `install` replaces the executable and `relaunch` turns
 * the process into the new program. `install` does no verification of its own, so its bytes must
 * come from `download`.
 */
#include "platform/services/updater.hpp"

#include "platform/services/http.hpp"
#include "platform/services/kv_store.hpp"
#include "platform/services/minisign.hpp"
#include "opener.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace platform::updater {

namespace {
// "1.2.3-beta.2" becomes 1, 2, 3 and {"beta", "2"}; an empty `pre` marks a release.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

bool numeric(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0" is accepted, but "01", an empty text and a value beyond 64 bits are errors.
std::expected<std::uint64_t, std::string> number(std::string_view s) {
    if (!numeric(s) || (s.size() > 1 && s[0] == '0')) return std::unexpected("bad number");
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::unexpected("bad number");
    return v;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and `parse` can refuse the gap. For the
// last piece the count is huge and substr clamps it to the end.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) return out;
        start = pos + 1;
    }
}

std::expected<Version, std::string> parse(std::string_view text) {
    auto bad = [&] { return std::unexpected("not a version: \"" + std::string(text) + "\""); };
    std::string_view s = text;
    // Cut before looking for a dash, because build data may hold one: "1.0.0+a-b" is a release.
    if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);  // build data is ignored
    Version v;
    std::string_view core = s;
    // Only the first dash separates; later ones belong to identifiers, so "1.0.0-x-y.1" gives
    // "x-y" and "1".
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        core = s.substr(0, dash);
        for (auto id : split(s.substr(dash + 1), '.')) {
            if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                  std::string_view::npos)
                return bad();
            if (numeric(id) && id.size() > 1 && id[0] == '0') return bad();
            v.pre.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) return bad();
    auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
    if (!a || !b || !c) return bad();
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

// Compares instead of subtracting, as an unsigned difference would wrap.
int cmp(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// A missing key and a value that isn't a string both give "", so callers need only test for empty.
std::string json_text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::expected<int, std::string> compare_versions(std::string_view a_text, std::string_view b_text) {
    auto a = parse(a_text);
    if (!a) return std::unexpected(a.error());
    auto b = parse(b_text);
    if (!b) return std::unexpected(b.error());
    if (int c = cmp(a->major, b->major)) return c;
    if (int c = cmp(a->minor, b->minor)) return c;
    if (int c = cmp(a->patch, b->patch)) return c;
    // A pre-release ranks below its release; identifiers compare one by one.
    if (a->pre.empty() || b->pre.empty()) return a->pre.empty() == b->pre.empty() ? 0 : (a->pre.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(a->pre.size(), b->pre.size()); ++i) {
        const auto &x = a->pre[i], &y = b->pre[i];
        bool nx = numeric(x), ny = numeric(y);
        int c = nx && ny ? cmp(*number(x), *number(y)) : nx ? -1 : ny ? 1 : x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
        if (c) return c;
    }
    // With all shared identifiers equal the longer list ranks higher: 1.0.0-beta comes before
    // 1.0.0-beta.1.
    return cmp(a->pre.size(), b->pre.size());
}

std::expected<std::optional<Update>, std::string> check(const Options& o) {
    if (o.endpoint.empty()) return std::unexpected("no update address is configured");
    if (o.pubkey.empty()) return std::unexpected("no update signing key is configured");
    http::Request req;
    req.url = o.endpoint;
    req.timeout_seconds = o.timeout_seconds;
    req.max_bytes = 1 << 20;
    auto response = http::fetch(req);
    if (!response) return std::unexpected("update check failed: " + response.error());
    // 204 is the server's way to say there is no update, which is a success with no value.
    if (response->status == 204) return std::optional<Update>{};
    if (response->status != 200)
        return std::unexpected("update check failed: status " + std::to_string(response->status));
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(response->body);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("the update manifest is not valid JSON: ") + e.what());
    }
    if (!manifest.is_object()) return std::unexpected("the update manifest is not an object");
    Update u;
    u.version = json_text(manifest, "version");
    // "v1.4.0" is read as "1.4.0". Only the manifest gets this treatment; `current_version` must
    // come without the "v", or `parse` refuses it.
    if (!u.version.empty() && u.version.front() == 'v') u.version.erase(0, 1);
    u.current_version = o.current_version;
    u.body = json_text(manifest, "notes");
    u.date = json_text(manifest, "pub_date");
    auto newer = compare_versions(u.version, o.current_version);
    if (!newer) return std::unexpected("the update manifest has a bad version: " + newer.error());
    // An equal or older version counts as no update, so a manifest can't cause a downgrade.
    // Returning here also means an up-to-date program gets no error about a missing package.
    if (*newer <= 0) return std::optional<Update>{};
    // Without a "platforms" object the address and signature are read from the top level of the
    // manifest.
    const nlohmann::json* entry = &manifest;
    if (auto p = manifest.find("platforms"); p != manifest.end() && p->is_object()) {
        auto t = p->find(o.target);
        if (t == p->end() || !t->is_object()) return std::unexpected("the update has no package for " + o.target);
        entry = &*t;
    }
    u.url = json_text(*entry, "url");
    u.signature = json_text(*entry, "signature");
    if (u.url.empty() || u.signature.empty()) return std::unexpected("the update manifest lacks a package or signature");
    return std::optional<Update>{std::move(u)};
}

// Key and signature are each a whole minisign text wrapped in Base64 once more. This removes the
// outer layer; `minisign::verify` decodes the lines inside.
std::expected<void, std::string> verify(std::string_view package, std::string_view signature_b64,
                                        std::string_view pubkey_b64) {
    auto key = minisign::base64_decode(pubkey_b64);
    if (!key) return std::unexpected("the update signing key is not valid Base64");
    auto sig = minisign::base64_decode(signature_b64);
    if (!sig) return std::unexpected("the update signature is not valid Base64");
    auto ok = minisign::verify(package, *sig, *key);
    if (!ok) return std::unexpected("the update package failed verification: " + ok.error());
    return {};
}

std::expected<std::string, std::string> download(const Options& o, const Update& u, const Progress& progress) {
    http::Request req;
    req.url = u.url;
    // A package may take longer than a manifest, so the limit is at least 300 seconds: 30 becomes
    // 300, while 600 stays.
    req.timeout_seconds = std::max(o.timeout_seconds, 300L);
    req.on_chunk = progress;
    auto response = http::fetch(req);
    if (!response) return std::unexpected("download failed: " + response.error());
    if (response->status != 200) return std::unexpected("download failed: status " + std::to_string(response->status));
    // Checked against the configured key, not anything from the manifest, before the caller sees a
    // byte.
    if (auto v = verify(response->body, u.signature, o.pubkey); !v) return std::unexpected(v.error());
    return std::move(response->body);
}

std::expected<void, std::string> install(const std::filesystem::path& executable, std::string_view package) {
    if (package.empty()) return std::unexpected("the update package is empty");
    // The mode keeps the file executable; the default 0600 would not. Because the file is replaced
    // by a rename, the running process keeps its old image.
    auto written = write_file_atomic(executable, package, 0755);
    if (!written) return std::unexpected("cannot install the update: " + written.error());
    return {};
}

// Tests what `relaunch` needs while the caller can still carry on. The file may change afterwards,
// so `relaunch` can still fail.
std::expected<void, std::string> can_relaunch(const std::filesystem::path& executable) {
    if (executable.empty()) return std::unexpected("cannot restart: the program's own executable is not known");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(executable, ec))
        return std::unexpected("cannot restart: " + executable.string() + " is not there");
    if (::access(executable.c_str(), X_OK) != 0)
        return std::unexpected("cannot restart: " + executable.string() + ": " + std::strerror(errno));
    return {};
}

// Returns only on failure, since a successful execve replaces the process. `args` must begin with
// the program name, as nothing is put in front of it.
std::string relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow from `args`. execve's signature wants non-const strings but does not
    // modify them.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The new program decides its own painting again, as a start from the desktop does.
    auto env = opener::child_environment();
    ::execve(executable.c_str(), argv.data(), env.data());
    return std::string("cannot restart: ") + std::strerror(errno);
}

// Read this before `install`: once the running file has been replaced, Linux adds " (deleted)" to
// the link's target. An empty path means unknown, which `can_relaunch` reports.
std::filesystem::path own_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace platform::updater
