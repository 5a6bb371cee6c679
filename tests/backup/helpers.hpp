#pragma once
// Helpers of the backup tests: running tools by argv, building archives with
// Python's zipfile, small file utilities.

#include "db/database.hpp"
#include "models/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace backup_test {

namespace fs = std::filesystem;
using models::json::Json;

struct Run {
    int status = -1;
    std::string out;  // stdout and stderr together
};

// Starts the program with these arguments (no shell) and waits for it.
Run run(const std::vector<std::string>& argv);

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One entry of a test archive: name, content, method ("deflate", "store",
// "bzip2", "lzma", "xz", "zstd"; "symlink" stores a link whose target is the content).
struct ZipSpec {
    std::string name;
    std::string content;
    std::string method = "deflate";
};

// Writes a ZIP archive with Python (xz and zstd entries are assembled by hand,
// zstd's bytes coming from the zstd program).
void make_zip(const fs::path& path, const std::vector<ZipSpec>& entries);
void make_zips(const std::vector<std::pair<fs::path, std::vector<ZipSpec>>>& archives);

// What Python's zipfile sees in an archive: one object per entry with
// name, method, mode, date_time, flags and the SHA-256 of the content.
Json inspect_zip(const fs::path& path);

// A database of the current schema holding one action with this title.
inline void make_db(const fs::path& path, const std::string& title) {
    auto conn = db::init_db(path);
    ASSERT_TRUE(conn) << conn.error().to_string();
    ASSERT_TRUE(conn->execute("INSERT INTO actions (title) VALUES (?1)", title));
}

// The title of the single action of a database file ("" when it has none).
std::string db_title(const fs::path& path);

// Every regular file below a folder, as relative path -> content.
std::map<std::string, std::string> tree(const fs::path& dir);

}  // namespace backup_test
