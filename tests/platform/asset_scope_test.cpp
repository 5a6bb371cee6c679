// The asset scope on real folders: only images inside `images` and `logos`, opened
// once beneath their folder without following links, so that a folder swapped for a
// link between locating and opening serves nothing outside; pipes and oversize files
// are refused without blocking.

#include "platform/window/asset_scope.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The request path the page builds for a file: "/" + the percent-encoded absolute path.
std::string request_for(const fs::path& p) {
    std::string out = "/";
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
        else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Folders {
    TempDir dir;
    fs::path data = dir / "app.orvanta.Orvanta";
    fs::path images = data / "images";
    fs::path logos = data / "logos";
    Folders() {
        fs::create_directories(images / "sub");
        fs::create_directories(logos);
    }
    std::expected<std::string, std::string> load(const platform::AssetScope& scope, const std::string& request) {
        auto target = scope.locate(request);
        if (!target) return std::unexpected(target.error());
        return scope.read(*target);
    }
};

}  // namespace

TEST(AssetScope, ServesOnlyImagesInsideImagesAndLogos) {
    Folders f;
    const auto& data = f.data;
    write(f.images / "a b.png", "png a b");
    write(f.images / "sub" / "c.JPG", "jpeg c");
    write(f.logos / "l.svg", "<svg/>");
    write(f.images / "page.html", "<script>1</script>");
    write(f.images / "notes.txt", "text");
    write(f.images / "noext", "x");
    write(data / "orvanta.db", "db");
    write(data / "ai_config.json", "{}");
    write(f.dir / "images-outside.png", "png");
    fs::create_symlink(data / "orvanta.db", f.images / "link.png");
    fs::create_symlink(f.images / "sub", f.images / "linked-folder");
    fs::create_directories(f.dir / "images2");  // a sibling sharing the prefix
    write(f.dir / "images2" / "x.png", "png");
    platform::AssetScope scope({f.images, f.logos});

    const std::string d = data.string();
    struct Case {
        std::string request;
        std::string served;  // "" when refused
    } cases[] = {
        {"/" + d + "/images/a%20b.png", "png a b"},
        {"/" + d + "/images/sub/c.JPG", "jpeg c"},
        {"/" + d + "//images//sub/c.JPG", "jpeg c"},
        {"/" + d + "/logos/l.svg", "<svg/>"},
        {"/" + d + "/images/page.html", ""},
        {"/" + d + "/images/notes.txt", ""},
        {"/" + d + "/images/noext", ""},
        {"/" + d + "/orvanta.db", ""},
        {"/" + d + "/ai_config.json", ""},
        {"/" + d + "/images/../orvanta.db", ""},
        {"/" + d + "/images/%2e%2e/orvanta.db", ""},
        {"/" + d + "/images/sub/../a%20b.png", ""},
        {"/" + d + "/images/./a%20b.png", ""},
        {"/" + d + "/images/link.png", ""},
        {"/" + d + "/images/linked-folder/c.JPG", ""},
        {"/" + d + "/images", ""},
        {"/" + d + "/images/missing.png", ""},
        {"/" + f.dir.path().string() + "/images2/x.png", ""},
        {"/" + f.dir.path().string() + "/images-outside.png", ""},
        {"/etc/passwd", ""},
        {"/relative/images/a.png", ""},
        {"/" + d + "/images/a%2", ""},
        {"/" + d + "/images/a%00.png", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto r = f.load(scope, c.request);
        if (c.served.empty()) EXPECT_FALSE(r) << "served " << r.value_or("");
        else EXPECT_EQ(r.value_or("refused: " + (r ? std::string() : r.error())), c.served);
    }
    // Percent-encoded absolute paths, as the page builds them, with the image types.
    auto png = scope.locate(request_for(f.images / "a b.png"));
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->mime, "image/png");
    EXPECT_EQ(scope.locate(request_for(f.images / "sub" / "c.JPG"))->mime, "image/jpeg");
    EXPECT_EQ(scope.locate(request_for(f.logos / "l.svg"))->mime, "image/svg+xml");
    EXPECT_EQ(scope.locate(request_for(f.images / "page.html")).error(), "not an image");
}

TEST(AssetScope, AFolderSwappedForALinkBetweenLocatingAndOpeningServesNothingOutside) {
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "one step at a time" : "openat2");
        Folders f;
        fs::create_directories(f.images / "shots");
        write(f.images / "shots" / "passwd.png", "an image");
        platform::AssetScope scope({f.images, f.logos});
        // Located while "shots" is a folder of the scope ...
        auto target = scope.locate(request_for(f.images / "shots" / "passwd.png"));
        ASSERT_TRUE(target) << target.error();
        // ... then swapped for a link to /etc, where a "passwd.png" is made to stand in
        // for a file outside (the test cannot write to /etc itself).
        fs::path outside = f.dir / "etc";
        fs::create_directories(outside);
        write(outside / "passwd.png", "outside the scope");
        fs::remove_all(f.images / "shots");
        fs::create_symlink(outside, f.images / "shots");
        if (!walk) {
            auto r = scope.read(*target);
            EXPECT_FALSE(r) << "served " << r.value_or("");
        }
        // The same beneath the real /etc, for both ways of opening.
        fs::remove(f.images / "shots");
        fs::create_symlink("/etc", f.images / "shots");
        const int dir = ::open(f.images.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        for (const char* rel : {"shots/passwd", "shots/hostname", "../app.orvanta.Orvanta/images/shots/passwd"}) {
            SCOPED_TRACE(rel);
            const int fd = platform::asset_detail::open_beneath(dir, rel, walk);
            EXPECT_LT(fd, 0);
            if (fd >= 0) ::close(fd);
        }
        // A real file beneath the folder still opens.
        write(f.images / "real.png", "real");
        const int fd = platform::asset_detail::open_beneath(dir, "real.png", walk);
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
        ::close(dir);
    }
}

TEST(AssetScope, APipeAndAnOversizeFileAreRefusedWithoutBlocking) {
    Folders f;
    ASSERT_EQ(::mkfifo((f.images / "pipe.png").c_str(), 0600), 0);
    {
        std::ofstream big(f.images / "big.png", std::ios::binary);
        big.seekp(4096);
        big.put('x');  // 4097 bytes, over the scope's limit of 4096
    }
    write(f.images / "small.png", std::string(4096, 'y'));
    platform::AssetScope scope({f.images, f.logos}, 4096);
    // Run apart, so that a reader stuck on the pipe shows as a failure, not a hang.
    auto load = [&](const char* name) {
        return std::async(std::launch::async, [&f, &scope, name] { return f.load(scope, request_for(f.images / name)); });
    };
    auto pipe = load("pipe.png");
    ASSERT_EQ(pipe.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the pipe blocked the reader";
    auto r = pipe.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not a file");
    auto big = load("big.png").get();
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "longer than allowed");
    auto small = load("small.png").get();
    ASSERT_TRUE(small) << small.error();
    EXPECT_EQ(small->size(), 4096u);
}
