// Key/value store files and the asset scope, on real folders.

#include "platform/asset_scope.hpp"
#include "platform/kv_store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

using testing_support::TempDir;

namespace {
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
}  // namespace

TEST(KvStore, RoundTripsAndStartsEmpty) {
    TempDir dir;
    platform::KvStore store(dir.path());
    auto empty = store.load("ai_config.json");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, nlohmann::ordered_json::object());

    nlohmann::ordered_json v = {{"ai_config", {{"endpoint", "https://example.test/v1"}, {"model", "m"}}}};
    ASSERT_TRUE(store.save("ai_config.json", v));
    EXPECT_EQ(*store.load("ai_config.json"), v);
}

TEST(KvStore, RefusesNamesOutsideItsFolderAndDamagedFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    platform::KvStore store(dir / "data");
    for (const char* name : {"", ".", "..", "../escape.json", "a/b.json", "/etc/passwd", ".hidden"}) {
        EXPECT_FALSE(store.save(name, nlohmann::ordered_json::object())) << name;
        EXPECT_FALSE(store.load(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.json"));
    EXPECT_FALSE(store.save("x.json", nlohmann::ordered_json::array()));

    write(dir / "data" / "broken.json", "{\"a\": ");
    EXPECT_FALSE(store.load("broken.json"));
    write(dir / "data" / "list.json", "[1]");
    EXPECT_FALSE(store.load("list.json"));
}

TEST(KvStore, ReadersSeeTheOldOrTheNewContentNeverAPart) {
    TempDir dir;
    platform::KvStore store(dir.path());
    nlohmann::ordered_json a = {{"v", std::string(200000, 'a')}};
    nlohmann::ordered_json b = {{"v", std::string(300000, 'b')}};
    ASSERT_TRUE(store.save("big.json", a));
    const std::string text_a = read(dir / "big.json");
    ASSERT_TRUE(store.save("big.json", b));
    const std::string text_b = read(dir / "big.json");

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            auto now = read(dir / "big.json");
            if (now != text_a && now != text_b) ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(store.save("big.json", i % 2 ? a : b));
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AssetScope, ServesOnlyFilesInsideImagesAndLogos) {
    TempDir dir;
    auto data = dir / "app.orvanta.Orvanta";
    std::filesystem::create_directories(data / "images");
    std::filesystem::create_directories(data / "logos");
    std::filesystem::create_directories(data / "images" / "sub");
    write(data / "images" / "a b.png", "png");
    write(data / "images" / "sub" / "c.png", "png");
    write(data / "logos" / "l.png", "png");
    write(data / "orvanta.db", "db");
    write(data / "ai_config.json", "{}");
    write(dir / "images-outside.png", "png");
    std::filesystem::create_symlink(data / "orvanta.db", data / "images" / "link.png");
    std::filesystem::create_directories(dir / "images2");  // a sibling sharing the prefix
    write(dir / "images2" / "x.png", "png");
    platform::AssetScope scope({data / "images", data / "logos"});

    const std::string d = data.string();
    struct Case {
        std::string request;
        bool allowed;
    } cases[] = {
        {"/" + d + "/images/a%20b.png", true},
        {"/" + d + "/images/sub/c.png", true},
        {"/" + d + "/logos/l.png", true},
        {"/" + d + "/orvanta.db", false},
        {"/" + d + "/ai_config.json", false},
        {"/" + d + "/images/../orvanta.db", false},
        {"/" + d + "/images/%2e%2e/orvanta.db", false},
        {"/" + d + "/images/link.png", false},
        {"/" + d + "/images", false},
        {"/" + d + "/images/missing.png", false},
        {"/" + dir.path().string() + "/images2/x.png", false},
        {"/" + dir.path().string() + "/images-outside.png", false},
        {"/etc/passwd", false},
        {"/relative/images/a.png", false},
        {"/" + d + "/images/a%2", false},
        {"/" + d + "/images/a%00.png", false},
        {"", false},
    };
    for (auto& c : cases) {
        auto r = scope.resolve(c.request);
        EXPECT_EQ(r.has_value(), c.allowed) << c.request;
    }
    // Percent-encoded absolute paths, as the page builds them.
    auto encoded = scope.resolve("/%2F" + d.substr(1) + "%2Fimages%2Fa%20b.png");
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->filename(), "a b.png");
}
