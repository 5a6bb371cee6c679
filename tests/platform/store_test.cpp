// Key/value store files, on real folders.

#include "platform/services/gtk_platform.hpp"
#include "platform/services/kv_store.hpp"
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

TEST(KvStore, RefusesNamesOutsideItsFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    platform::KvStore store(dir / "data");
    for (const char* name : {"", ".", "..", "../escape.json", "a/b.json", "/etc/passwd", ".hidden"}) {
        EXPECT_FALSE(store.save(name, nlohmann::ordered_json::object())) << name;
        EXPECT_FALSE(store.load(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.json"));
    EXPECT_FALSE(store.save("x.json", nlohmann::ordered_json::array()));
}

// A damaged file reads as an empty store; the next save keeps it beside itself.
TEST(KvStore, DamagedFilesReadAsEmptyAndAreKeptAtTheNextSave) {
    TempDir dir;
    platform::KvStore store(dir.path());
    const nlohmann::ordered_json v = {{"k", 1}};
    for (const char* bytes : {"{\"a\": ", "[1]", "", "not json"}) {
        write(dir / "s.json", bytes);
        platform::KvStore fresh(dir.path());
        auto loaded = fresh.load("s.json");
        ASSERT_TRUE(loaded) << bytes;
        EXPECT_EQ(*loaded, nlohmann::ordered_json::object()) << bytes;
        ASSERT_TRUE(fresh.save("s.json", v)) << bytes;
        EXPECT_EQ(nlohmann::ordered_json::parse(read(dir / "s.json")), v);
        EXPECT_EQ(read(dir / "s.json.damaged"), bytes);
        std::filesystem::remove(dir / "s.json.damaged");
    }
    // An earlier copy is not overwritten; a store read once is not read again.
    write(dir / "t.json", "{");
    write(dir / "t.json.damaged", "older");
    ASSERT_TRUE(store.save("t.json", v));
    EXPECT_EQ(read(dir / "t.json.damaged"), "older");
    EXPECT_EQ(read(dir / "t.json.damaged.2"), "{");
    write(dir / "t.json", "changed behind the store's back");
    EXPECT_EQ(*store.load("t.json"), v);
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

// The platform keeps one store for the run: a file is read once, saves from
// several threads at once go through the one store, and a damaged file is kept
// beside itself once, at the first save.
TEST(KvStore, ThePlatformKeepsOneStoreForTheRun) {
    TempDir dir;
    write(dir / "ai_config.json", "{\"ai_config\": ");
    platform::GtkPlatform platform("app.orvanta.Test", dir.path(), dir.path());
    ASSERT_EQ(*platform.store_load("ai_config.json"), nlohmann::ordered_json::object());
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&platform, t] {
            for (int i = 0; i < 25; ++i)
                ASSERT_TRUE(platform.store_save("ai_config.json", {{"saver", t}, {"n", i}}));
        });
    for (auto& s : savers) s.join();
    const auto kept = *platform.store_load("ai_config.json");
    EXPECT_EQ(kept["n"], 24);
    EXPECT_EQ(nlohmann::ordered_json::parse(read(dir / "ai_config.json")), kept);
    EXPECT_EQ(read(dir / "ai_config.json.damaged"), "{\"ai_config\": ");
    EXPECT_FALSE(std::filesystem::exists(dir / "ai_config.json.damaged.2"));
    // A change behind the program's back is not read again during the run.
    write(dir / "ai_config.json", "{\"other\": 1}");
    EXPECT_EQ(*platform.store_load("ai_config.json"), kept);
}
