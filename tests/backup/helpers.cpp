/*
 * Runs outside programs for the backup tests and uses Python to write and read ZIP archives
 * independently of the code being tested. To build archives, the entries travel as JSON with hex
 * contents through a temporary file to an embedded script; to inspect one, a second script prints
 * JSON that is parsed here. Both go through run, so python3 must be on the PATH, and zstd too when
 * an entry asks for it. The remaining functions turn a database or a folder into plain values that
 * a test can compare.
 */
#include "helpers.hpp"

#include "db/sqlite.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the child the parent's environment.
extern char** environ;

namespace backup_test {

// A status of -1 means there is no exit code: the pipe or the start failed, or a signal ended the
// child.
Run run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    // The cast only satisfies the char* signature. The pointers refer to strings in argv, which
    // outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up on the PATH and returns an error number instead of setting errno.
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    Run r;
    if (rc != 0) {
        close(fds[0]);
        r.out = "spawn failed";
        return r;
    }
    char buf[4096];
    // Reading comes before waitpid because a child that fills the pipe blocks until somebody
    // empties it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

namespace {
// Methods that zipfile can write go through it; xz and zstd entries are collected and appended, so
// they come last whatever their place in the spec. For that the script cuts the file at the
// central directory, adds the new data and directory records, and writes a new end record. This
// relies on an end record of exactly 22 bytes, which means an archive without a comment.
constexpr const char* kMakeZip = R"PY(
import json, sys, zipfile, lzma, struct, zlib, subprocess, os, tempfile
def build(out, spec):
  methods = {"deflate": zipfile.ZIP_DEFLATED, "store": zipfile.ZIP_STORED,
             "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}
  hand = []
  with zipfile.ZipFile(out, "w") as z:
      for e in spec:
          data = bytes.fromhex(e["hex"])
          if e["method"] == "symlink":
              info = zipfile.ZipInfo(e["name"], (2024, 1, 2, 3, 4, 6))
              info.create_system, info.external_attr = 3, 0o120777 << 16
              z.writestr(info, data)
          elif e["method"] in methods:
              z.writestr(zipfile.ZipInfo(e["name"], (2024, 1, 2, 3, 4, 6)), data, compress_type=methods[e["method"]])
          else:
              hand.append((e, data))
  if hand:
      # Rewrite the archive with hand-made entries appended (xz = 95, zstd = 93).
      with zipfile.ZipFile(out) as z:
          infos = [(i, z.open(i).read()) for i in z.infolist()]
      raw = open(out, "rb").read()
      cd_start = struct.unpack("<I", raw[-6:-2])[0]
      body, central = bytearray(raw[:cd_start]), bytearray(raw[cd_start:-22])
      count = len(infos)
      for e, data in hand:
          if e["method"] == "xz":
              comp, method = lzma.compress(data, format=lzma.FORMAT_XZ), 95
          else:
              with tempfile.NamedTemporaryFile(delete=False) as t:
                  t.write(data)
              comp = subprocess.run(["zstd", "-q", "-c", t.name], check=True, capture_output=True).stdout
              os.unlink(t.name)
              method = 93
          name = e["name"].encode()
          crc = zlib.crc32(data)
          off = len(body)
          body += struct.pack("<IHHHHHIIIHH", 0x04034b50, 63, 0x800, method, 0x2060, 0x5822, crc,
                              len(comp), len(data), len(name), 0) + name + comp
          central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x033f, 63, 0x800, method, 0x2060, 0x5822,
                                 crc, len(comp), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, off) + name
          count += 1
      eocd = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count, count, len(central), len(body), 0)
      open(out, "wb").write(bytes(body + central + eocd))
for out, spec in json.load(open(sys.argv[1])):
    build(out, spec)
)PY";

// Reading each entry decompresses it and checks its CRC, so a damaged archive ends the script with
// an error status instead of a listing.
constexpr const char* kInspect = R"PY(
import json, sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    out = [{"name": i.filename, "method": i.compress_type, "mode": i.external_attr >> 16,
            "system": i.create_system, "date_time": list(i.date_time), "flags": i.flag_bits,
            "sha": hashlib.sha256(z.read(i)).hexdigest()} for i in z.infolist()]
    print(json.dumps({"entries": out, "comment": z.comment.decode()}))
)PY";

// JSON text cannot hold arbitrary bytes, so contents travel as hex. The unsigned loop variable
// keeps bytes from 0x80 up from giving a negative index: 0xff becomes "ff".
std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
    return out;
}
}  // namespace

void make_zips(const std::vector<std::pair<fs::path, std::vector<ZipSpec>>>& archives) {
    Json all = Json::array();
    for (const auto& [path, entries] : archives) {
        Json spec = Json::array();
        for (const auto& e : entries) spec.push_back({{"name", e.name}, {"hex", hex(e.content)}, {"method", e.method}});
        all.push_back(Json::array({path.string(), spec}));
    }
    // Needs at least one archive. A single spec file and one Python start serve the whole list.
    fs::path spec_file = archives.front().first.native() + ".spec.json";
    write_file(spec_file, all.dump());
    auto r = run({"python3", "-c", kMakeZip, spec_file.string()});
    // Removed before the status is checked, so a failed build leaves no stray file in the folder
    // under test.
    fs::remove(spec_file);
    // ASSERT leaves only this function; the calling test carries on.
    ASSERT_EQ(r.status, 0) << r.out;
}

void make_zip(const fs::path& path, const std::vector<ZipSpec>& entries) { make_zips({{path, entries}}); }

Json inspect_zip(const fs::path& path) {
    auto r = run({"python3", "-c", kInspect, path.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    // The output may be an error trace here, which would not parse as JSON.
    if (r.status != 0) return Json::object();
    return Json::parse(r.out);
}

// Failures come back as text in angle brackets, so a failed comparison shows the cause and differs
// from the empty string of a table without rows.
std::string db_title(const fs::path& path) {
    auto conn = db::sqlite::Connection::open(path);
    if (!conn) return "<no db>";
    auto t = db::sqlite::query_optional(*conn, "SELECT title FROM actions ORDER BY id LIMIT 1",
                                        [](const db::sqlite::Row& r) { return r.get<std::string>(0); });
    if (!t) return "<" + t.error().to_string() + ">";
    return t->value_or("");
}

// A missing folder gives the same empty map as an empty one, and folders without files leave no
// trace.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
    return out;
}

}  // namespace backup_test
