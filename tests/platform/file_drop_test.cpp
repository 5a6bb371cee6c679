// Which files of a dropped uri-list the window reads for the page.

#include "platform/window/file_drop.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes small files into a temporary folder and checks which URIs dropped_local_files turns into
// paths under a limit of 100 bytes. uri_of lets GLib percent-encode the spaces and Chinese
// characters, and gives an empty string if the conversion fails.
std::string uri_of(const fs::path& p) {
    gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = u ? u : "";
    g_free(u);
    return out;
}

TEST(FileDrop, OnlyLocalRegularFilesWithinTheLimitAreRead) {
    // The process id keeps test runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("orvanta-drop-" + std::to_string(::getpid()));
    fs::create_directories(dir / "a folder");
    const auto write = [&](const char* name, std::size_t size) {
        // The stream is a temporary, so the file is closed, with its full size on disk, before the
        // path is returned.
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
        return dir / name;
    };
    const auto photo = write("手机 照片.png", 10);
    const auto big = write("big.png", 101);
    fs::create_symlink(photo, dir / "link.png");

    struct Case {
        std::string uri;
        bool read;
    } cases[] = {
        {uri_of(photo), true},
        {uri_of(dir / "link.png"), true},  // a link to a regular file: the file
        {"file://localhost" + uri_of(photo).substr(7), true},
        {uri_of(big), false},  // over the limit
        {uri_of(dir / "a folder"), false},
        {uri_of(dir / "missing.png"), false},
        {"file://elsewhere" + uri_of(photo).substr(7), false},
        {"https://example.com/a.png", false},
        {"/etc/passwd", false},
        {"file:///dev/null", false},
    };
    for (const auto& c : cases) {
        const auto got = platform::dropped_local_files({c.uri}, 100);
        EXPECT_EQ(got.size(), c.read ? 1u : 0u) << c.uri;
    }
    // A repeated file is answered twice, and the web address between is skipped.
    EXPECT_EQ(platform::dropped_local_files({uri_of(photo), "https://x/y", uri_of(photo)}, 100),
              (std::vector<std::string>{photo.string(), photo.string()}));
    fs::remove_all(dir);
}

}  // namespace
