// Backup benchmark helper, driven by bench/backup.sh:
//   bench_backup generate <dir>        a data folder: 10,000 actions, 200 MB of images, a few logos
//   bench_backup backup <dir> <out>    one backup of that folder into <out>; prints its milliseconds

#include "backup/archive.hpp"
#include "db/database.hpp"
#include "logging.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int generate(const fs::path& dir) {
    fs::create_directories(dir / "images" / "2024");
    fs::create_directories(dir / "logos");
    auto conn = db::init_db(dir / "orvanta.db");
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().to_string().c_str());
        return 1;
    }
    if (!conn->execute_batch("BEGIN")) return 1;
    for (int i = 0; i < 10000; ++i) {
        std::string title = "Action number " + std::to_string(i) + " with a title of ordinary length";
        std::string notes(200 + i % 300, char('a' + i % 26));
        if (!conn->execute("INSERT INTO actions (title, notes, status) VALUES (?1, ?2, ?3)", title, notes,
                           i % 3 ? "ready" : "done"))
            return 1;
    }
    if (!conn->execute_batch("COMMIT")) return 1;

    // Images: photos are already compressed, so most bytes are random; a
    // quarter of each file repeats like headers and flat regions do.
    std::mt19937_64 rng(42);
    const size_t file_size = 512 * 1024, files = 400;  // 200 MiB
    std::vector<char> buf(file_size);
    for (size_t f = 0; f < files; ++f) {
        for (size_t i = 0; i < file_size; i += 8) {
            std::uint64_t v = rng();
            std::memcpy(&buf[i], &v, 8);
        }
        std::memset(buf.data(), 'x', file_size / 4);
        fs::path p = dir / "images" / (f % 2 ? "2024" : "") / ("photo_" + std::to_string(f) + ".jpg");
        std::ofstream(p, std::ios::binary).write(buf.data(), std::streamsize(file_size));
    }
    for (int l = 0; l < 20; ++l)
        std::ofstream(dir / "logos" / ("logo_" + std::to_string(l) + ".png"), std::ios::binary)
            .write(buf.data(), 20000);
    return 0;
}

int backup_once(const fs::path& dir, const fs::path& out) {
    auto start = std::chrono::steady_clock::now();
    auto r = backup::perform_backup(dir / "orvanta.db", out, dir / "images", dir / "logos");
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    logging::set_enabled(false);
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "generate") return generate(a[1]);
    if (a.size() == 3 && a[0] == "backup") return backup_once(a[1], a[2]);
    std::fprintf(stderr, "usage: bench_backup generate <dir> | backup <dir> <out>\n");
    return 2;
}
