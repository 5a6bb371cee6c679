// What the world around the program does to its settings files and its helpers:
// damaged settings files, a backup folder that has gone away, a slow chat
// service, images the window cannot show, writers racing on the file mask and a
// chat answer cut inside a character. Each case starts the program's start-up
// hook on a real data folder (the store files through the real store plug-in),
// drives it through its commands as the page does, and ends by checking what is
// stored: files on disk, rows through a second connection, the events sent.

#include "ai/chat.hpp"
#include "ai/fake_chat_server.hpp"
#include "ai/service.hpp"
#include "app.hpp"
#include "backup/config.hpp"
#include "commands/dispatcher.hpp"
#include "db/sqlite.hpp"
#include "logging.hpp"
#include "platform/services/kv_store.hpp"
#include "support/command_calls.hpp"
#include "support/fake_platform.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using models::json::Json;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<int> bytes_of(const std::string& s) {
    std::vector<int> out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// The process's file-creation mask as the kernel reports it (reading leaves it alone).
mode_t live_umask() {
    const std::string status = read_file("/proc/self/status");
    const auto at = status.find("\nUmask:");
    if (at == std::string::npos) return 07777;
    return static_cast<mode_t>(std::stoul(status.substr(at + 7), nullptr, 8));
}

// The desktop's fake, but with store files kept by the real store plug-in in the data folder.
class StorePlatform : public testing_support::FakePlatform {
public:
    explicit StorePlatform(const fs::path& data) : FakePlatform(data), store_(data) {}
    ports::PortResult<ports::Json> store_load(const std::string& file) override { return store_.load(file); }
    ports::PortResult<void> store_save(const std::string& file, const ports::Json& object) override {
        return store_.save(file, object);
    }

private:
    platform::KvStore store_;
};

// A data folder, the start-up hook run on it, and the dispatcher.
struct World {
    testing_support::TempDir tmp;
    fs::path data = tmp / "data";
    StorePlatform platform{data};
    runtime::Runtime rt{4};
    app::Services services;
    std::unique_ptr<commands::Dispatcher> dispatcher;

    ~World() { rt.shutdown(); }

    void start() {
        auto s = app::setup(platform, rt);
        ASSERT_TRUE(s) << s.error();
        services = std::move(*s);
        commands::Context ctx;
        ctx.state = services.state;
        ctx.scheduler = services.scheduler;
        ctx.platform = &platform;
        ctx.runtime = &rt;
        ctx.paths = services.paths;
        dispatcher = std::make_unique<commands::Dispatcher>(ctx);
    }

    Json ok(std::string_view name, const Json& args = Json::object()) {
        return testing_support::ok_command(*dispatcher, name, args, 60s);
    }
    std::string err(std::string_view name, const Json& args = Json::object()) {
        return testing_support::err_command(*dispatcher, name, args, 60s);
    }

    // A count read through a connection of its own.
    std::int64_t rows(const char* sql) {
        auto c = db::sqlite::Connection::open(data / "orvanta.db");
        EXPECT_TRUE(c);
        if (!c) return -1;
        auto n = db::sqlite::query_scalar<std::int64_t>(*c, sql);
        EXPECT_TRUE(n);
        return n ? *n : -1;
    }

    // The events of one stream session, once its terminal event has arrived.
    std::vector<testing_support::FakePlatform::Event> session(const std::string& id, const std::string& prefix) {
        for (int i = 0; i < 3000; ++i) {
            std::vector<testing_support::FakePlatform::Event> mine;
            bool ended = false;
            for (auto& e : platform.events()) {
                if (e.payload.value("sessionId", "") != id) continue;
                mine.push_back(e);
                ended = ended || e.name == prefix + "-done" || e.name == prefix + "-error";
            }
            if (ended) return mine;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no terminal event for " << id;
        return {};
    }
};

// --- The cases -------------------------------------------------------------

struct Fault {
    const char* name;
    std::function<void(World&)> before_start;  // what the world did to the data folder
    std::function<void(World&)> run;           // the user's steps and the checks of what is stored
};

// Test names show the case's name, not its bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const Json kDumpContext = {{"text", "下午买蛋糕，晚上聚会"}, {"projects", Json::array()}, {"persons", Json::array()},
                           {"today", "2026-12-17"}};

// A damaged ai_config.json reads as no settings; the first save writes the new
// ones and keeps the damaged bytes beside the file.
Fault damaged_ai_config(const char* name, std::string bytes) {
    return {name, [bytes](World& w) { write_file(w.data / "ai_config.json", bytes); },
            [bytes](World& w) {
                EXPECT_EQ(w.ok("get_ai_config"), ai::models::AiConfig{}.to_json());
                testing_support::LogCapture log;
                const Json next = {{"apiUrl", "http://127.0.0.1:1/v1"}, {"apiKey", "sk-1"}, {"modelName", "m1"}};
                w.ok("set_ai_config", {{"config", next}});
                EXPECT_EQ(Json::parse(read_file(w.data / "ai_config.json")),
                          Json({{"ai_config", {{"apiUrl", "http://127.0.0.1:1/v1"}, {"modelName", "m1"}}}}));
                EXPECT_EQ(read_file(w.data / "ai_config.json.damaged"), bytes);
                EXPECT_NE(log.text().find((w.data / "ai_config.json.damaged").string()), std::string::npos)
                    << log.text();
                EXPECT_EQ(w.ok("get_ai_config"), next);
                // A later save replaces the repaired file and keeps no second copy.
                w.ok("set_ai_config", {{"config", {{"apiUrl", "u2"}, {"apiKey", "sk-2"}, {"modelName", "m2"}}}});
                auto names = names_in(w.data);
                std::erase_if(names, [](const std::string& n) { return !n.starts_with("ai_config"); });
                EXPECT_EQ(names, (std::vector<std::string>{"ai_config.json", "ai_config.json.damaged"}));
                EXPECT_EQ(read_file(w.data / "ai_config.json.damaged"), bytes);
            }};
}

// A damaged backup_config.json reads as the defaults; the first save works and
// keeps the damaged bytes beside the file.
Fault damaged_backup_config(const char* name, std::string bytes) {
    return {name, [bytes](World& w) { write_file(w.data / "backup_config.json", bytes); },
            [bytes](World& w) {
                EXPECT_EQ(w.ok("get_backup_config"), backup::BackupConfig{}.to_json());
                testing_support::LogCapture log;
                const backup::BackupConfig next{true, (w.tmp / "archives").string(), 6, 3, std::nullopt};
                w.ok("set_backup_config", {{"config", next.to_json()}});
                EXPECT_EQ(read_file(w.data / "backup_config.json"), backup::config::serialize(next));
                EXPECT_EQ(read_file(w.data / "backup_config.json.damaged"), bytes);
                EXPECT_NE(log.text().find((w.data / "backup_config.json.damaged").string()), std::string::npos)
                    << log.text();
                EXPECT_EQ(w.ok("get_backup_config"), next.to_json());
            }};
}

const std::string kBrokenAi = R"({"ai_config": {"apiUrl": "https://api.exam)";
const std::string kBrokenBackup = "{\n  \"enabled\": true,\n  \"backupDir\": \"/media/usb/Orv";

// The folder of a drive that was unplugged after it was chosen.
std::string gone_folder(World& w) { return (w.tmp / "usb" / "Orvanta Backups").string(); }

void vanished_backup_folder(World& w) {
    const Json stored = w.ok("get_backup_config");
    ASSERT_EQ(stored["backupDir"], gone_folder(w));
    // The page sends the whole record back with backups switched off, another
    // interval and another count.
    Json changed = stored;
    changed["enabled"] = false;
    changed["intervalHours"] = 12;
    changed["maxBackups"] = 2;
    w.ok("set_backup_config", {{"config", changed}});
    const backup::BackupConfig expected{false, gone_folder(w), 12, 2, "2026-12-01T08:00:00+00:00"};
    EXPECT_EQ(read_file(w.data / "backup_config.json"), backup::config::serialize(expected));
    EXPECT_EQ(w.ok("get_backup_config"), expected.to_json());
    // Choosing a folder that is not there is still refused, and nothing changes.
    Json elsewhere = changed;
    elsewhere["backupDir"] = (w.tmp / "other-usb" / "Orvanta Backups").string();
    EXPECT_TRUE(w.err("set_backup_config", {{"config", elsewhere}}).starts_with("Invalid input: `backupDir` "));
    EXPECT_EQ(read_file(w.data / "backup_config.json"), backup::config::serialize(expected));
    EXPECT_FALSE(fs::exists(w.tmp / "usb"));
}

void unreadable_last_backup_time(World& w) {
    const Json stored = w.ok("get_backup_config");
    EXPECT_TRUE(stored["lastBackupAt"].is_null()) << stored;  // no backup yet
    Json changed = stored;
    changed["maxBackups"] = 4;
    w.ok("set_backup_config", {{"config", changed}});
    const backup::BackupConfig expected{true, (w.tmp / "archives").string(), 24, 4, std::nullopt};
    EXPECT_EQ(read_file(w.data / "backup_config.json"), backup::config::serialize(expected));
}

// The chat service's limits, scaled: the idle limit is the client's default
// shortened tenfold, and the service answers after 150 s at that scale, longer
// than the 120 s limit the client once had. The client looks at an idle transfer
// about once a second, so the scaled gap between the two stays well above that.
constexpr int kScale = 10;
constexpr auto kSlowAnswer = std::chrono::milliseconds(150'000 / kScale);
constexpr auto kOldLimit = std::chrono::milliseconds(120'000 / kScale);
static_assert(kSlowAnswer > kOldLimit);

struct SlowService {
    fake_chat::Server server;
    explicit SlowService(World& w, std::chrono::milliseconds idle_limit) {
        auto options = ai::service::client_options();
        options.idle_timeout = idle_limit;
        ai::service::set_client_options(options);
        w.ok("set_ai_config", {{"config", {{"apiUrl", server.base_url()}, {"apiKey", "sk-slow"}, {"modelName", "local"}}}});
    }
    ~SlowService() { ai::service::set_client_options({}); }
};

std::chrono::milliseconds scaled_default_idle_limit() {
    const ai::chat::ClientOptions defaults;
    EXPECT_EQ(defaults.idle_timeout, std::chrono::minutes(10));
    EXPECT_EQ(defaults.connect_timeout, std::chrono::seconds(30));
    return defaults.idle_timeout / kScale;
}

const Json kTitleContext = {{"context", {{"title", "修登录"}, {"notes", nullptr}, {"projectName", nullptr}}}};

void slow_plain_answer(World& w) {
    SlowService slow(w, scaled_default_idle_limit());
    slow.server.push({.body = fake_chat::completion("修复登录页"), .delay = kSlowAnswer});
    EXPECT_EQ(w.ok("ai_optimize_title", kTitleContext), "修复登录页");
}

void slow_plain_answer_at_the_old_limit(World& w) {
    SlowService slow(w, kOldLimit);
    slow.server.push({.body = fake_chat::completion("修复登录页"), .delay = kSlowAnswer});
    EXPECT_TRUE(w.err("ai_optimize_title", kTitleContext).starts_with("AI 请求失败: http error: nothing received"));
}

void slow_stream(World& w) {
    SlowService slow(w, scaled_default_idle_limit());
    slow.server.push({.pieces = {fake_chat::sse_contents({"[{\"title\":\"买蛋糕\"}]"})}, .delay = kSlowAnswer});
    w.ok("ai_parse_dump_stream", {{"context", kDumpContext}, {"sessionId", "slow"}});
    auto events = w.session("slow", "dump-parse");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["item"]["title"], "买蛋糕");
    EXPECT_EQ(events[1].name, "dump-parse-done");
}

// Images: real bytes of each kind.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
const std::string kTiff("II*\0\x08\0\0\0\x01\0\0\x01\x03\0\x01\0\0\0\x01\0\0\0", 22);
const std::string kHeic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);

void images_the_window_cannot_show(World& w) {
    const auto action = w.ok("create_action", {{"input", {{"title", "扫描件"}}}})["id"];
    const auto progress = w.ok("create_progress", {{"actionId", action}, {"input", {{"content", "c"}}}})["id"];
    struct Upload {
        std::string bytes;
        Json name;
        std::string error;
    } refused[] = {
        {kTiff, "scan.tiff", "不支持的图片格式: tiff"},
        {kTiff, "scan.png", "不支持的图片格式: 文件不是 PNG、JPEG、GIF、WebP、BMP、ICO、AVIF 或 SVG 图片"},
        {kTiff, nullptr, "不支持的图片格式: 文件不是 PNG、JPEG、GIF、WebP、BMP、ICO、AVIF 或 SVG 图片"},
        {kHeic, "IMG_0001.HEIC", "不支持的图片格式: HEIC"},
        {kHeic, "IMG_0001.jpg", "不支持的图片格式: 文件不是 PNG、JPEG、GIF、WebP、BMP、ICO、AVIF 或 SVG 图片"},
        {kPng, "noext", "不支持的图片格式: noext"},
    };
    for (const auto& u : refused) {
        EXPECT_EQ(w.err("upload_action_notes_image",
                        {{"actionId", action}, {"imageData", bytes_of(u.bytes)}, {"originalName", u.name}}),
                  u.error)
            << u.name;
        EXPECT_EQ(w.err("upload_progress_image",
                        {{"progressId", progress}, {"imageData", bytes_of(u.bytes)}, {"originalName", u.name}}),
                  u.error)
            << u.name;
    }
    EXPECT_EQ(names_in(w.data / "images"), std::vector<std::string>{});
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM action_notes_images"), 0);
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM progress_images"), 0);
    // A PNG under a name that says so is stored as before.
    auto stored = w.ok("upload_action_notes_image",
                       {{"actionId", action}, {"imageData", bytes_of(kPng)}, {"originalName", "scan.png"}});
    EXPECT_EQ(read_file(w.data / "images" / stored["file_name"].get<std::string>()), kPng);
    EXPECT_EQ(w.rows("SELECT COUNT(*) FROM action_notes_images"), 1);
}

void svg_logo_with_a_doctype_subset(World& w) {
    // As drawing programs export it: entities declared in the document type.
    const std::string svg =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- Generator: a drawing program -->\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
        "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "\t<!ENTITY st0 'fill:#f80;'>\n"
        "\t<!ENTITY mark \"<g id='m'/>\">\n"
        "\t<!-- a comment with ] and > inside -->\n"
        "]>\n"
        "<svg version=\"1.1\" xmlns=\"&ns_svg;\" viewBox=\"0 0 16 16\"><rect style=\"&st0;\" width=\"16\" height=\"16\"/></svg>\n";
    write_file(w.tmp / "export" / "logo.svg", svg);
    const auto answer = w.ok("upload_project_logo", {{"filePath", (w.tmp / "export" / "logo.svg").string()}});
    ASSERT_TRUE(answer.get<std::string>().starts_with("image:")) << answer;
    EXPECT_EQ(read_file(w.data / "logos" / answer.get<std::string>().substr(6)), svg);
    // A document type that never ends is still no SVG.
    write_file(w.tmp / "export" / "cut.svg", "<!DOCTYPE svg [ <!ENTITY a \"x\"> <svg/>");
    EXPECT_EQ(w.err("upload_project_logo", {{"filePath", (w.tmp / "export" / "cut.svg").string()}}),
              "不支持的图片格式: 文件不是 PNG、JPEG、WebP 或 SVG 图片");
    EXPECT_EQ(names_in(w.data / "logos").size(), 1u);
}

void two_writers_and_the_file_mask(World& w) {
    const mode_t mask = live_umask();
    const auto backup = w.ok("create_backup_now");
    const std::string archive = backup["backupPath"];
    std::atomic<bool> done{false};
    std::set<mode_t> seen;
    std::thread watcher([&] {
        while (!done) seen.insert(live_umask());
    });
    // Settings saves and restore requests at once: both replace a settings file.
    auto settings = std::async(std::launch::async, [&] {
        for (int i = 0; i < 40; ++i)
            w.ok("set_backup_config", {{"config", backup::BackupConfig{false, std::nullopt, std::uint32_t(i + 1), 7,
                                                                      std::nullopt}
                                                      .to_json()}});
    });
    auto restores = std::async(std::launch::async, [&] {
        for (int i = 0; i < 40; ++i) w.ok("restore_from_backup", {{"backupPath", archive}});
    });
    settings.get();
    restores.get();
    done = true;
    watcher.join();
    EXPECT_EQ(seen, std::set<mode_t>{mask});
    EXPECT_EQ(live_umask(), mask);
    for (const char* file : {"backup_config.json", "pending_restore.json"}) {
        struct stat st {};
        ASSERT_EQ(::stat((w.data / file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << file;
    }
    EXPECT_EQ(Json::parse(read_file(w.data / "backup_config.json"))["intervalHours"], 40);
}

void surrogate_pair_cut_in_a_dump_stream(World& w) {
    fake_chat::Server server;
    w.ok("set_ai_config", {{"config", {{"apiUrl", server.base_url()}, {"apiKey", "sk-1"}, {"modelName", "m"}}}});
    // The answer reaches the token limit inside the low half of an escaped emoji.
    std::vector<std::string> pieces;
    for (const char* content : {"[{\"title\":\"买蛋糕\"},", "{\"title\":\"聚会 \\ud83d", "\\ude"})
        pieces.push_back(fake_chat::sse_contents({content}, false));
    pieces.push_back(fake_chat::sse_contents({}, true, "length"));
    server.push({.pieces = pieces});
    w.ok("ai_parse_dump_stream", {{"context", kDumpContext}, {"sessionId", "cut"}});
    auto events = w.session("cut", "dump-parse");
    // The item whose title the cut fell into is not offered as a whole one.
    ASSERT_EQ(events.size(), 2u) << events.back().payload;
    EXPECT_EQ(events[0].payload["item"]["title"], "买蛋糕");
    EXPECT_EQ(events[1].name, "dump-parse-done");
    EXPECT_EQ(events[1].payload["total"], 1);
    EXPECT_EQ(events[1].payload["cutShort"], true);
}

std::vector<Fault> faults() {
    std::vector<Fault> out = {
        damaged_ai_config("ai_config_cut_short", kBrokenAi),
        damaged_ai_config("ai_config_not_json", "\x89PNG this is no settings file"),
        damaged_ai_config("ai_config_not_an_object", R"([{"apiUrl": "https://api.example/v1"}])"),
        damaged_backup_config("backup_config_cut_short", kBrokenBackup),
        damaged_backup_config("backup_config_not_json", "enabled = true\n"),
        damaged_backup_config("backup_config_not_a_record", R"({"enabled": true, "intervalHours": 24})"),
        {"backup_folder_vanished",
         [](World& w) {
             write_file(w.data / "backup_config.json",
                        backup::config::serialize({true, gone_folder(w), 24, 7, "2026-12-01T08:00:00+00:00"}));
         },
         vanished_backup_folder},
        {"last_backup_time_unreadable",
         [](World& w) {
             write_file(w.data / "backup_config.json",
                        backup::config::serialize({true, (w.tmp / "archives").string(), 24, 7, "yesterday"}));
         },
         unreadable_last_backup_time},
        {"chat_service_answers_after_150s", nullptr, slow_plain_answer},
        {"chat_service_answers_after_150s_at_the_old_limit", nullptr, slow_plain_answer_at_the_old_limit},
        {"chat_stream_opens_after_150s", nullptr, slow_stream},
        {"images_the_window_cannot_show", nullptr, images_the_window_cannot_show},
        {"svg_logo_with_a_doctype_subset", nullptr, svg_logo_with_a_doctype_subset},
        {"two_writers_and_the_file_mask", nullptr, two_writers_and_the_file_mask},
        {"surrogate_pair_cut_in_a_dump_stream", nullptr, surrogate_pair_cut_in_a_dump_stream},
    };
    return out;
}

class SettingsFilesFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(SettingsFilesFaults, WhatIsStoredSurvives) {
    logging::set_enabled(false);
    World w;
    fs::create_directories(w.data);
    if (GetParam().before_start) GetParam().before_start(w);
    w.start();
    ASSERT_TRUE(w.dispatcher);
    GetParam().run(w);
    logging::set_enabled(true);
}

INSTANTIATE_TEST_SUITE_P(Outside, SettingsFilesFaults, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
