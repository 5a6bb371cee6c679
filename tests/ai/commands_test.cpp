/*
 * Runs the AI commands from the command table down to the wire, with a real database in a
 * temporary folder, a fake platform that keeps settings, secrets and events, and a fake chat
 * service. Env builds all of this and points the settings at the service. A test queues the
 * service's replies, calls a command by name and checks its JSON outcome and the request that was
 * sent. Streaming commands return at once and deliver the rest as platform events marked with a
 * session id, which Env::session gathers up to the terminal one. The client options and the
 * logging switch are shared by the whole process, so Env sets them and puts them back.
 */
#include "ai/config.hpp"
#include "ai/prompts.hpp"
#include "ai/service.hpp"
#include "commands/table.hpp"
#include "db/database.hpp"
#include "fake_chat_server.hpp"
#include "logging.hpp"
#include "support/fake_platform.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using fake_chat::Reply;
using models::json::Json;

namespace {

// Expected in the Authorization header of the requests and looked for in an error text, where it
// must not appear.
const std::string kKey = "sk-test-secret";

// The context keeps plain pointers to the platform and the runtime, so commands and their
// background streams may run only while this object lives.
struct Env {
    testing_support::TempDir dir;
    testing_support::FakePlatform platform;
    runtime::Runtime rt{3};
    std::shared_ptr<state::AppState> state;
    commands::Context ctx;
    fake_chat::Server server;

    Env() {
        logging::set_enabled(false);
        auto conn = db::init_db(dir / "orvanta.db");
        EXPECT_TRUE(conn);
        state = std::make_shared<state::AppState>(std::move(*conn));
        ctx.state = state;
        ctx.platform = &platform;
        ctx.runtime = &rt;
        configure(server.base_url(), kKey, "m1");
        ai::chat::ClientOptions quick;
        // Short enough for the stall tests, but also a limit on every scripted pause: a server
        // that holds a piece back for longer than a second makes the client give up.
        quick.idle_timeout = std::chrono::seconds(1);
        quick.sleep = [](std::chrono::milliseconds) {};  // back-off without waiting
        ai::service::set_client_options(quick);
    }
    ~Env() {
        // The runtime is shut down first, while the server, the state and the platform still
        // exist; the members are destroyed only after this body has run.
        rt.shutdown();
        ai::service::set_client_options({});
        logging::set_enabled(true);
    }

    void configure(const std::string& url, const std::string& key, const std::string& model) {
        // The address and the model name live in the settings file and the key in the secret
        // store, as the application keeps them. An empty key removes the secret instead of storing
        // an empty one.
        platform.set_store("ai_config.json", Json{{"ai_config", {{"apiUrl", url}, {"modelName", model}}}});
        if (key.empty()) platform.secret_delete(std::string(ai::config::kSecretAccount));
        else platform.secret_set(std::string(ai::config::kSecretAccount), key);
    }

    // Runs a command through its table row, as the dispatcher does.
    commands::Outcome call(std::string_view name, const Json& args = Json::object()) {
        const auto* cmd = commands::find_command(name);
        EXPECT_NE(cmd, nullptr) << name;
        return commands::run_command(*cmd, ctx, args);
    }
    // For commands that must succeed. A command without a result answers JSON null, which the
    // streaming tests check with is_null.
    Json ok(std::string_view name, const Json& args = Json::object()) {
        auto o = call(name, args);
        EXPECT_TRUE(o.ok) << name << ": " << o.json;
        return Json::parse(o.json);
    }
    std::string fails(std::string_view name, const Json& args = Json::object()) {
        auto o = call(name, args);
        EXPECT_FALSE(o.ok) << name << ": " << o.json;
        // A failed command's JSON is a bare string holding the error text, so any other shape
        // would throw here.
        return Json::parse(o.json).get<std::string>();
    }

    // The events of one session, once its terminal event has arrived.
    std::vector<testing_support::FakePlatform::Event> session(const std::string& id, const std::string& prefix) {
        // Looks every 10 ms, about ten seconds at most. Events of other sessions are skipped, so
        // several streams may run side by side.
        for (int i = 0; i < 1000; ++i) {
            auto all = platform.events();
            std::vector<testing_support::FakePlatform::Event> mine;
            bool ended = false;
            for (auto& e : all) {
                if (e.payload.value("sessionId", "") != id) continue;
                mine.push_back(e);
                ended = ended || e.name == prefix + "-done" || e.name == prefix + "-error";
            }
            if (ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));  // nothing may follow
                // The list is collected afresh after the pause, so an event sent after the
                // terminal one would stand last and show up in tests that check the last event or
                // the number of events.
                mine.clear();
                for (auto& e : platform.events())
                    if (e.payload.value("sessionId", "") == id) mine.push_back(e);
                return mine;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no terminal event for " << id;
        return {};
    }
};

// The argument objects as the commands receive them. The braces around a single history text make
// an array with one element, not a plain string.
const Json kOptimize = {{"context", {{"title", "修登录"}, {"notes", "在 Safari 上"}, {"projectName", "Web"}}}};
const Json kProgress = {{"context", {{"content", "做了一半"}, {"actionTitle", "写文档"}, {"history", {"开始"}}}}};
const Json kDump = {{"context", {{"text", "明天联系张三"}, {"projects", Json::array()}, {"persons", Json::array()}, {"today", "2024-03-10"}}}};
const Json kReport = {{"input", {{"reportType", "daily"}, {"startDate", "2024-03-10"}, {"endDate", "2024-03-10"}}}};

TEST(AiSettings, DefaultsStoreAndMoveOfAnOldKey) {
    Env env;
    env.platform.set_store("ai_config.json", Json::object());
    env.platform.secret_delete(std::string(ai::config::kSecretAccount));
    // With neither a file nor a secret the defaults come back, and the key is an empty text
    // instead of a missing field. This Json type keeps the order of its keys, so comparing dumps
    // also checks the order of the fields.
    EXPECT_EQ(env.ok("get_ai_config").dump(), R"({"apiUrl":"https://api.openai.com/v1","apiKey":"","modelName":"gpt-4o-mini"})");

    // A key of one space is stored as it is, neither trimmed nor taken for empty, and it goes to
    // the secret store only: the file has no apiKey field.
    env.ok("set_ai_config", {{"config", {{"apiUrl", "http://x/v1"}, {"apiKey", " "}, {"modelName", "m"}}}});
    EXPECT_EQ(env.platform.stores()["ai_config.json"].dump(), R"({"ai_config":{"apiUrl":"http://x/v1","modelName":"m"}})");
    EXPECT_EQ(env.platform.secrets()["ai_api_key"], " ");
    EXPECT_EQ(env.ok("get_ai_config")["apiKey"], " ");
    // An empty key, unlike a blank one, deletes the stored secret.
    env.ok("set_ai_config", {{"config", {{"apiUrl", "u"}, {"apiKey", ""}, {"modelName", "m"}}}});
    EXPECT_EQ(env.platform.secrets().count("ai_api_key"), 0u);

    // A file written before the key moved to the credential store.
    env.platform.set_store("ai_config.json",
                           Json{{"ai_config", {{"apiUrl", "http://old/v1"}, {"apiKey", "sk-old"}, {"modelName", "gpt"}}},
                                {"other", 1}});
    // Reading is what moves the key: it is stored as a secret and taken out of the file, while the
    // other fields and the unrelated entry stay. The second read below then finds it in the secret
    // store alone.
    EXPECT_EQ(env.ok("get_ai_config")["apiKey"], "sk-old");
    EXPECT_EQ(env.platform.secrets()["ai_api_key"], "sk-old");
    EXPECT_EQ(env.platform.stores()["ai_config.json"].dump(), R"({"ai_config":{"apiUrl":"http://old/v1","modelName":"gpt"},"other":1})");
    EXPECT_EQ(env.ok("get_ai_config")["apiKey"], "sk-old");

    // A missing key is an error. If it counted as empty, a caller that forgot the field would
    // delete the stored secret.
    auto missing = env.fails("set_ai_config", {{"config", {{"apiUrl", "u"}, {"modelName", "m"}}}});
    EXPECT_NE(missing.find("missing field `apiKey`"), std::string::npos) << missing;
}

TEST(AiSettings, ReadFailures) {
    Env env;
    Json bad = Json{{"ai_config", {{"apiUrl", "u"}}}};
    env.platform.set_store("ai_config.json", bad);
    EXPECT_EQ(env.fails("get_ai_config"), "missing field `modelName`");
    // A command that needs the settings passes the reading error on as it is, and the damaged file
    // is left for the user instead of being replaced by defaults.
    EXPECT_EQ(env.fails("ai_optimize_title", kOptimize), "missing field `modelName`");
    EXPECT_EQ(env.platform.stores()["ai_config.json"], bad);
    env.platform.set_store_error("disk gone");
    EXPECT_EQ(env.fails("get_ai_config"), "Failed to open store: disk gone");
    // Settings that cannot be read make this command fail outright, while a service that refuses
    // the connection is an ordinary answer with success false.
    EXPECT_EQ(env.fails("test_ai_connection"), "Failed to open store: disk gone");
    env.platform.set_store_error(std::nullopt);
    env.platform.set_secret_error("locked");
    auto text = env.fails("set_ai_config", {{"config", {{"apiUrl", "u2"}, {"apiKey", "k"}, {"modelName", "m"}}}});
    // The key is the single letter k, which ordinary words such as the injected "locked" also
    // contain, so the search includes the closing quote of a quoted value.
    EXPECT_EQ(text.find("k\""), std::string::npos);
    // If the file were changed although the key could not be stored, the new address would be used
    // with the old key.
    EXPECT_EQ(env.platform.stores()["ai_config.json"], bad);  // file unchanged
}

TEST(AiCommands, IncompleteSettingsSendNothing) {
    Env env;
    // Each round leaves out one of the three settings: the model, then the key, then the address.
    for (auto [url, key, model] : {std::tuple{env.server.base_url(), kKey, std::string()},
                                   std::tuple{env.server.base_url(), std::string(), std::string("m")},
                                   std::tuple{std::string(), kKey, std::string("m")}}) {
        env.configure(url, key, model);
        for (auto [name, args] : std::initializer_list<std::pair<const char*, Json>>{
                 {"ai_optimize_title", kOptimize},
                 {"ai_optimize_notes", kOptimize},
                 {"ai_optimize_progress", kProgress},
                 {"ai_parse_dump", kDump},
                 {"ai_generate_report", {{"input", {{"reportType", "monthly"}, {"startDate", "a"}, {"endDate", "b"}}}}},
                 {"ai_generate_report_stream", {{"input", {{"reportType", "x"}, {"startDate", "a"}, {"endDate", "b"}, {"sessionId", "s"}}}}},
                 {"ai_generate_insights_stream", {{"sessionId", "s"}}},
                 {"ai_parse_dump_stream", {{"context", kDump["context"]}, {"sessionId", "s"}}},
             }) {
            // Streaming commands refuse at the call itself and do not start a session, which is
            // why no event may exist at the end of the test.
            EXPECT_EQ(env.fails(name, args), "请先在设置中配置 AI") << name;
        }
        // The connection test reports the same gap as a successful call with success false, since
        // its caller wants a message to show.
        EXPECT_EQ(env.ok("test_ai_connection").dump(),
                  R"({"success":false,"message":"请先完整配置 API URL、API Key 和模型名称"})");
    }
    EXPECT_TRUE(env.server.requests().empty());
    EXPECT_TRUE(env.platform.events().empty());
}

TEST(AiCommands, EachRequestCarriesItsPromptsAndLimits) {
    Env env;
    // The answer has blanks and quotes around it, so that the two ways of cleaning can be told
    // apart: the optimize commands drop both, the report drops only the blanks.
    env.server.route([](const fake_chat::Recorded&) { return Reply{.body = fake_chat::completion("  \"结果\"  ")}; });
    // The same values as in kOptimize. The expected prompts are built by the application's own
    // functions, so this test checks which prompt goes with which command and not its wording.
    const auto opt = ai::models::OptimizeContext{"修登录", std::string("在 Safari 上"), std::string("Web")};
    struct Case {
        const char* name;
        Json args;
        std::string system, user;
        int max_tokens;
        std::optional<double> temperature;
    } cases[] = {
        {"ai_optimize_title", kOptimize, ai::prompts::title_system_prompt(),
         ai::prompts::title_user_prompt(opt.title, opt.notes, opt.project_name), 100, 0.3},
        {"ai_optimize_notes", kOptimize, ai::prompts::notes_system_prompt(),
         ai::prompts::notes_user_prompt(opt.title, opt.notes, opt.project_name), 500, 0.5},
        {"ai_optimize_progress", kProgress, ai::prompts::progress_system_prompt(),
         ai::prompts::progress_user_prompt("做了一半", "写文档", std::nullopt, std::nullopt, {"开始"}), 500, 0.3},
        {"ai_generate_report", kReport, ai::prompts::report_system_prompt("daily"), "", 2000, 0.5},
        {"test_ai_connection", Json::object(), "You are a helpful assistant.", "Say 'OK' in one word.", 10, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto answer = env.ok(c.name, c.args);
        // Request i belongs to case i only because each command sends exactly one request; a retry
        // or an extra call would shift all the later cases.
        auto body = env.server.body(i);
        EXPECT_EQ(body["model"], "m1") << c.name;
        EXPECT_EQ(body["max_tokens"], c.max_tokens) << c.name;
        EXPECT_FALSE(body.contains("stream")) << c.name;
        if (c.temperature) {
            EXPECT_EQ(body["temperature"], *c.temperature) << c.name;
        } else {
            EXPECT_FALSE(body.contains("temperature")) << c.name;
        }
        ASSERT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(body["messages"][0]["content"], c.system) << c.name;
        EXPECT_EQ(body["messages"][1]["role"], "user");
        // The report's user prompt is left empty in the table and is not compared.
        if (!c.user.empty()) {
            EXPECT_EQ(body["messages"][1]["content"], c.user) << c.name;
        }
        EXPECT_EQ(env.server.requests()[i].header("Authorization"), "Bearer " + kKey);
        if (std::string(c.name).starts_with("ai_optimize")) {
            EXPECT_EQ(answer, "结果") << c.name;
        }
    }
    EXPECT_EQ(env.ok("ai_generate_report", kReport), "\"结果\"");  // report: only trimmed
    // The model name comes from the service's answer and not from the settings, where it is m1.
    EXPECT_EQ(env.ok("test_ai_connection").dump(), R"({"success":true,"message":"连接成功","modelInfo":"test-model"})");
}

TEST(AiCommands, ParseDumpReadsFencedBareAndPlainAnswers) {
    Env env;
    // No items value means that the answer must be refused. A fence is removed when it has no
    // language or a lower-case json, but not with JSON in capitals. A single object is refused
    // because a list is expected, while an empty list is a valid answer with no items.
    struct Case {
        std::string content;
        std::optional<size_t> items;
    } cases[] = {
        {"```json\n[{\"title\":\"联系张三\",\"plannedDate\":\"2024-03-11\",\"projectId\":\"2\"}]\n```", 1},
        {"```\n[{\"title\":\"A\"},{\"title\":\"B\"}]\n```", 2},
        {"  [{\"title\":\"A\"}]  ", 1},
        {"[]", 0},
        {"```JSON\n[]\n```", std::nullopt},
        {"{\"title\":\"A\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        env.server.push({.body = fake_chat::completion(c.content)});
        auto o = env.call("ai_parse_dump", kDump);
        // The server is shared by all cases, so the last recorded request is the one just sent.
        auto body = env.server.body(env.server.requests().size() - 1);
        EXPECT_EQ(body["max_tokens"], 2000);
        EXPECT_EQ(body["temperature"], 0.3);
        if (c.items) {
            ASSERT_TRUE(o.ok) << c.content << ": " << o.json;
            EXPECT_EQ(Json::parse(o.json).size(), *c.items);
        } else {
            ASSERT_FALSE(o.ok) << c.content;
            EXPECT_TRUE(Json::parse(o.json).get<std::string>().starts_with("AI 返回的内容无法解析为 JSON: ")) << o.json;
        }
    }
    env.server.push({.body = fake_chat::completion("[{\"title\":\"联系张三\",\"projectId\":\"2\"}]")});
    // A project id written as the text "2" becomes the number 2, and every field the model left
    // out is given as null.
    EXPECT_EQ(env.ok("ai_parse_dump", kDump)[0].dump(),
              R"({"title":"联系张三","projectId":2,"status":null,"energy":null,"dueDate":null,"plannedDate":null,)"
              R"("waitingForPersonId":null,"notes":null})");
}

TEST(AiCommands, AnswersWithoutContentRetriesAndFailures) {
    Env env;
    const std::string empty_choices = R"({"id":"x","model":"mx","choices":[]})";
    env.server.push({.body = empty_choices});
    // An answer without choices, and the one with null content below, count as no answer. An empty
    // text does count as one and is returned as it is.
    EXPECT_EQ(env.fails("ai_optimize_title", kOptimize), "AI 未返回有效内容");
    env.server.push({.body = fake_chat::completion(nullptr)});
    EXPECT_EQ(env.fails("ai_optimize_notes", kOptimize), "AI 未返回有效内容");
    env.server.push({.body = fake_chat::completion("")});
    EXPECT_EQ(env.ok("ai_optimize_title", kOptimize), "");
    env.server.push({.body = empty_choices});
    // The same answer without choices is enough for the connection test, because a well-formed
    // reply already shows that address and key work.
    EXPECT_EQ(env.ok("test_ai_connection").dump(), R"({"success":true,"message":"连接成功","modelInfo":"mx"})");

    env.server.push({.status = 429, .body = fake_chat::read_fixture("18_openrouter_http429_rate-limit_numeric-code.json")});
    env.server.push({.body = fake_chat::completion("优化后的任务标题：修复登录")});
    size_t before = env.server.requests().size();
    // Two things at once: the rate limit is retried, which makes two requests, and the label the
    // model put before the title is cut off.
    EXPECT_EQ(env.ok("ai_optimize_title", kOptimize), "修复登录");
    EXPECT_EQ(env.server.requests().size(), before + 2);

    env.server.push({.status = 429, .body = fake_chat::read_fixture("20_openai-responses_http429_insufficient_quota.json")});
    before = env.server.requests().size();
    auto quota = env.fails("ai_optimize_title", kOptimize);
    EXPECT_TRUE(quota.starts_with("AI 请求失败: insufficient_quota: You exceeded your current quota")) << quota;
    // An exhausted quota has the same status 429 as a rate limit but is not retried, as waiting
    // would not help.
    EXPECT_EQ(env.server.requests().size(), before + 1);

    env.server.push({.status = 401, .body = R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})"});
    // A refused key is a result to show and not a failed command, so the outcome is ok with
    // success false.
    auto refused = env.ok("test_ai_connection");
    EXPECT_EQ(refused.dump(),
              R"j({"success":false,"message":"连接失败: invalid_request_error: Incorrect API key provided (code: invalid_api_key)"})j");

    env.server.push({.stall = true});
    auto start = std::chrono::steady_clock::now();
    // The service stays silent, so the one-second idle limit set in Env has to end the call well
    // within the five seconds allowed.
    auto stalled = env.fails("ai_optimize_progress", kProgress);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(stalled.starts_with("AI 请求失败: http error: ")) << stalled;
    EXPECT_EQ(stalled.find(kKey), std::string::npos);

    // Report types are matched exactly, so a capital letter is enough to be refused.
    EXPECT_EQ(env.fails("ai_generate_report", {{"input", {{"reportType", "Daily"}, {"startDate", "a"}, {"endDate", "b"}}}}),
              "Invalid input: 不支持的报告类型: Daily");
    // Comes last because nothing takes the poison back: from here on every lock of this state
    // fails. The error wraps the lock's own text.
    env.state->poison();
    EXPECT_EQ(env.fails("ai_generate_report", kReport), "Lock error: 获取数据库锁失败: poisoned lock: another task failed inside");
}

// One SSE event per content text, each its own write.
std::vector<std::string> events_of(const std::vector<std::string>& contents, bool done = true, const char* finish = nullptr) {
    // The position in this list is the index that before_piece receives: first the contents, then
    // a chunk with the finish reason if one is given, then the closing marker unless done is
    // false.
    std::vector<std::string> pieces;
    for (const auto& c : contents) pieces.push_back(fake_chat::sse_contents({c}, false));
    if (finish) pieces.push_back(fake_chat::sse_contents({}, false, finish));
    if (done) pieces.push_back("data: [DONE]\n\n");
    return pieces;
}

Json dump_args(const std::string& session, const std::string& text = "明天联系张三") {
    // The context is copied before its text is replaced, so the shared constant stays unchanged.
    Json args = {{"context", kDump["context"]}, {"sessionId", session}};
    args["context"]["text"] = text;
    return args;
}

std::vector<std::string> item_titles(const std::vector<testing_support::FakePlatform::Event>& events) {
    std::vector<std::string> out;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].name != "dump-parse-item") continue;
        // The index must equal the number of items seen so far, which checks that each session
        // counts from 0 without gaps or repeats.
        EXPECT_EQ(events[i].payload["index"], out.size());
        out.push_back(events[i].payload["item"]["title"]);
    }
    return out;
}

TEST(DumpStream, EachItemGoesOutAsSoonAsItIsComplete) {
    Env env;
    auto items_seen = [&] { return env.platform.events_named("dump-parse-item").size(); };
    std::atomic<bool> late{false};
    env.server.push({.pieces = events_of({"```json\n[", "{\"title\":\"A\"},", "{\"title\":\"B\"}", ",{\"title\":\"C\"}]", "\n```"}),
                     .before_piece = [&](size_t i) {
                         // Piece 3 is sent only once A is out, piece 4 once B is.
                         size_t want = i == 3 ? 1 : i == 4 ? 2 : 0;
                         // An item goes out once the next one has begun. A is sent whole in piece
                         // 1 but is awaited only before piece 3, after piece 2 has opened B; B in
                         // turn needs the start of C in piece 3 and is awaited before piece 4. The
                         // loop waits up to three seconds and ends as soon as the items are there.
                         for (int k = 0; k < 300 && items_seen() < want; ++k)
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         if (items_seen() < want) late = true;
                         // Before piece 2 is sent nothing may be out yet, even though A and its
                         // comma have already gone to the client.
                         if (i < 3 && items_seen() != 0) late = true;
                     }});
    // The call answers null as soon as the stream is under way; the items arrive only as events.
    EXPECT_TRUE(env.ok("ai_parse_dump_stream", dump_args("s1")).is_null());
    auto events = env.session("s1", "dump-parse");
    EXPECT_FALSE(late);
    EXPECT_EQ(item_titles(events), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "dump-parse-done");
    EXPECT_EQ(events.back().payload.dump(), R"({"sessionId":"s1","total":3})");
    EXPECT_EQ(events[0].payload.dump(),
              R"({"sessionId":"s1","item":{"title":"A","projectId":null,"status":null,"energy":null,"dueDate":null,)"
              R"("plannedDate":null,"waitingForPersonId":null,"notes":null},"index":0})");
    auto body = env.server.body(0);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["max_tokens"], 2000);
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(body["messages"][0]["content"], ai::prompts::dump_parse_system_prompt());
}

TEST(DumpStream, CutAnswersFailuresAndTwoSessions) {
    Env env;
    // Cut at the token limit: the repairer closes the last item.
    env.server.push({.pieces = events_of({"[{\"title\":\"A\"},{\"title\":\"B\",\"notes\":\"cu"}, false, "length")});
    // The second item stops inside its notes. It already has a title, so it is closed and offered
    // with the part that came through, and cutShort tells the user about the loss.
    env.ok("ai_parse_dump_stream", dump_args("cut"));
    auto cut = env.session("cut", "dump-parse");
    EXPECT_EQ(item_titles(cut), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(cut[1].payload["item"]["notes"], "cu");
    EXPECT_EQ(cut.back().payload.dump(), R"({"sessionId":"cut","total":2,"cutShort":true})");

    // However the answer was cut, what came through is offered and the cut is said;
    // an item cut inside its title, or before it has one, is not offered at all.
    struct CutCase {
        const char* session;
        std::vector<std::string> contents;
        const char* finish;
        std::vector<std::string> titles;
    } cut_cases[] = {
        {"title-cut", {"[{\"title\":\"A\"},", "{\"title\":\"Bu"}, "length", {"A"}},
        {"no-title-yet", {"[{\"title\":\"A\"},{\"no"}, nullptr, {"A"}},
        {"first-item-cut", {"```json\n[{\"title\":\"写"}, "length", {}},
        {"closed-at-the-limit", {"[{\"title\":\"A\"}]"}, "length", {"A"}},
    };
    for (const auto& c : cut_cases) {
        SCOPED_TRACE(c.session);
        // Without a finish reason the stream gets its [DONE] marker, so it ends normally and only
        // the list that was not closed shows the cut. With the reason length even a properly
        // closed list counts as cut.
        env.server.push({.pieces = events_of(c.contents, c.finish == nullptr, c.finish)});
        env.ok("ai_parse_dump_stream", dump_args(c.session));
        auto events = env.session(c.session, "dump-parse");
        EXPECT_EQ(item_titles(events), c.titles);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "dump-parse-done");
        // With only an unfinished first item the total is 0, and the session still ends as done
        // and not as an error.
        EXPECT_EQ(events.back().payload["total"], c.titles.size());
        EXPECT_EQ(events.back().payload["cutShort"], true);
    }

    // The connection breaks after two complete items.
    env.server.push({.pieces = events_of({"[{\"title\":\"A\"},", "{\"title\":\"B\"},", "{\"title\":\"C\""}, false),
                     .break_off = true});
    env.ok("ai_parse_dump_stream", dump_args("broken"));
    auto broken = env.session("broken", "dump-parse");
    // B is out because C had begun. C itself is not closed and offered here, as a broken
    // connection ends in an error and not in a shortened answer.
    EXPECT_EQ(item_titles(broken), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(broken.back().name, "dump-parse-error");
    EXPECT_TRUE(broken.back().payload["error"].get<std::string>().starts_with("流式接收失败: stream failed: "))
        << broken.back().payload.dump();

    // Nothing readable at the end.
    for (auto [session, contents] : {std::pair{"blank", std::vector<std::string>{" ", "\n"}},
                                     std::pair{"upper", std::vector<std::string>{"```JSON\n[{\"title\":\"A\"}]\n```"}}}) {
        env.server.push({.pieces = events_of(contents)});
        // The call itself succeeds, since the answer turns out to be unreadable only after the
        // stream has ended.
        env.ok("ai_parse_dump_stream", dump_args(session));
        auto events = env.session(session, "dump-parse");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "dump-parse-error") << session;
        EXPECT_TRUE(events.back().payload["error"].get<std::string>().starts_with("AI 返回的内容无法解析为 JSON: "));
    }

    // Two sessions at once, their pieces interleaved.
    env.server.route([](const fake_chat::Recorded& r) {
        // The answer is chosen by the text in the request, because the order in which the two
        // streams reach the server is not fixed.
        bool alpha = r.body.find("alpha") != std::string::npos;
        std::string t = alpha ? "alpha" : "beta";
        return Reply{.pieces = events_of({"[{\"title\":\"" + t + "1\"},", "{\"title\":\"" + t + "2\"},", "{\"title\":\"" + t + "3\"}]"}),
                     .before_piece = [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }};
    });
    // The first call returns long before its stream ends, and the pause of 20 ms before each piece
    // keeps both streams open at the same time.
    env.ok("ai_parse_dump_stream", dump_args("a", "alpha"));
    env.ok("ai_parse_dump_stream", dump_args("b", "beta"));
    auto a = env.session("a", "dump-parse");
    auto b = env.session("b", "dump-parse");
    EXPECT_EQ(item_titles(a), (std::vector<std::string>{"alpha1", "alpha2", "alpha3"}));
    EXPECT_EQ(item_titles(b), (std::vector<std::string>{"beta1", "beta2", "beta3"}));
    EXPECT_EQ(a.back().name, "dump-parse-done");
    EXPECT_EQ(b.back().name, "dump-parse-done");
}

TEST(DumpStream, UserTextsAreLoggedQuotedAndCut) {
    Env env;
    std::vector<std::string> lines;
    std::string captured;
    std::vector<testing_support::FakePlatform::Event> events;
    {
        testing_support::LogCapture log;
        env.server.push({.pieces = events_of({"[{\"title\":\"A\"}]"})});
        // A session id of 1,048,576 characters. The events must carry it in full, or session would
        // not find them, while the log may show only its beginning.
        const std::string session(1 << 20, 's');
        env.ok("ai_parse_dump_stream", dump_args(session, "第一行\n[2026-01-01 00:00:00.000] [info] forged\x1b[31m"));
        // Collected while the log is still being captured, so that the lines written by the
        // background stream are included.
        events = env.session(session, "dump-parse");
        lines = log.lines();
        captured = log.text();
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "dump-parse-done");

    bool seen = false;
    for (const auto& line : lines) {
        // The text given to the command has a line break followed by something that looks like the
        // start of a log entry. Written as it is, it would appear as a line of its own.
        EXPECT_FALSE(line.starts_with("[2026-01-01 00:00:00.000]")) << "a log line was forged: " << line;
        EXPECT_LT(line.size(), 1000u);
        if (line.find("倾倒解析流式开始") == std::string::npos) continue;
        seen = true;
        EXPECT_NE(line.find("sessionId=\"ssss"), std::string::npos) << line;
        // The line break must appear as a backslash and the letter n within the quoted text.
        EXPECT_NE(line.find("text=\"第一行\\n[2026-01-01"), std::string::npos) << line;
    }
    // Without this check the test would also pass if the line with the user's text had not been
    // logged at all.
    EXPECT_TRUE(seen) << captured;
    // The escape sequence reaches the log only as an escaped text.
    EXPECT_EQ(captured.find('\x1b'), std::string::npos);
}

TEST(ReportStream, ChunksThenOneTerminalEvent) {
    Env env;
    env.server.push({.pieces = events_of({"## 总结", "", "\n完成"})});
    Json args = {{"input", {{"reportType", "weekly"}, {"startDate", "2024-03-04"}, {"endDate", "2024-03-10"}, {"sessionId", "r1"}}}};
    EXPECT_TRUE(env.ok("ai_generate_report_stream", args).is_null());
    auto events = env.session("r1", "ai-report");
    // Three chunks and the terminal event. The empty piece in the middle is passed on as a chunk
    // too, and the last event repeats the whole text put together.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].payload.dump(), R"({"sessionId":"r1","content":"## 总结"})");
    EXPECT_EQ(events[1].payload["content"], "");
    EXPECT_EQ(events[3].name, "ai-report-done");
    EXPECT_EQ(events[3].payload.dump(), R"({"sessionId":"r1","content":"## 总结\n完成"})");
    auto body = env.server.body(0);
    EXPECT_EQ(body["max_tokens"], 2000);
    EXPECT_EQ(body["temperature"], 0.5);
    EXPECT_EQ(body["messages"][0]["content"], ai::prompts::report_system_prompt("weekly"));

    // Ends without [DONE] and without a finish reason: not a complete report.
    env.server.push({.pieces = events_of({"半"}, false)});
    args["input"]["sessionId"] = "r2";
    env.ok("ai_generate_report_stream", args);
    auto cut = env.session("r2", "ai-report");
    // The chunk already delivered stays, and the error follows it instead of a done event, so half
    // a report is not taken for a whole one.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].name, "ai-report-error");
    EXPECT_TRUE(cut[1].payload["error"].get<std::string>().starts_with("流式接收失败: stream failed: "));

    // Refused when opened.
    env.server.push({.status = 500, .body = R"({"error":{"message":"boom"}})"});
    args["input"]["sessionId"] = "r3";
    env.ok("ai_generate_report_stream", args);
    auto refused = env.session("r3", "ai-report");
    // The service refuses only after the command has returned, so the refusal comes as the
    // session's single event.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].payload.dump(), R"({"sessionId":"r3","error":"AI 请求失败: boom"})");

    args["input"]["reportType"] = "Weekly";
    // A wrong report type, in contrast, is found before anything is started and fails the call
    // itself.
    EXPECT_EQ(env.fails("ai_generate_report_stream", args), "Invalid input: 不支持的报告类型: Weekly");
}

TEST(InsightsStream, AnswersTheDataAndStreamsASummary) {
    Env env;
    env.server.push({.pieces = events_of({})});
    // This command answers with the computed figures at once and streams only the summary. The
    // service sends nothing but the end marker here, and an empty summary still ends as done.
    auto data = env.ok("ai_generate_insights_stream", {{"sessionId", "i1"}});
    // Four weeks are listed even though the database is new and holds no work.
    EXPECT_EQ(data["efficiency"]["weeklyThroughput"].size(), 4u);
    auto events = env.session("i1", "ai-report");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"sessionId":"i1","content":""})");
    auto body = env.server.body(0);
    EXPECT_EQ(body["max_tokens"], 800);
    EXPECT_EQ(body["temperature"], 0.5);
    EXPECT_EQ(body["messages"][0]["content"], ai::prompts::insights_system_prompt());
    EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().starts_with("请基于以下工作数据生成洞察总结。"));
}

TEST(Streams, AWaitingStreamHoldsNoLock) {
    Env env;
    std::atomic<bool> release{false};
    env.server.push({.pieces = events_of({"a", "b"}), .before_piece = [&](size_t i) {
                         // Holds the second piece back until the test releases it. The wait must
                         // stay under the client's idle limit of one second, or the stream would
                         // end in an error.
                         if (i == 1)
                             for (int k = 0; k < 500 && !release; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                     }});
    Json args = {{"input", {{"reportType", "daily"}, {"startDate", "2024-03-10"}, {"endDate", "2024-03-10"}, {"sessionId", "held"}}}};
    env.ok("ai_generate_report_stream", args);
    // The first chunk proves that the stream is in the middle of its answer before the storage
    // command is tried.
    ASSERT_TRUE(env.platform.wait_for_event("ai-report-chunk", 1, std::chrono::seconds(5)));
    // The stream is now waiting on the service; storage commands go on.
    auto saved = env.ok("save_ai_report", {{"input", {{"reportType", "daily"}, {"startDate", "d"}, {"endDate", "d"}, {"content", "c"}}}});
    // Saving needs the one database connection, so it could not finish here if the stream kept the
    // lock while waiting for the service.
    EXPECT_EQ(saved["content"], "c");
    // Confirms that the save was finished while the stream was still open, and not after it had
    // ended.
    EXPECT_TRUE(env.platform.events_named("ai-report-done").empty());
    release = true;
    auto events = env.session("held", "ai-report");
    EXPECT_EQ(events.back().payload["content"], "ab");
}

}  // namespace
