/*
 * Runs the chat client against a fake service on the loopback interface and checks both what the
 * client sends and what it makes of the answers. A test queues replies on the server first, then
 * calls the client, then reads the result next to the requests the server recorded. Plain answers
 * go through create; streamed ones go through run_stream, which folds the items into one
 * StreamLog. Timed replaces sleeping, the clock and the random source, so back-off is checked by
 * its numbers instead of by waiting. The last tests repeat the error and retry paths through an
 * HTTPS proxy taken from the environment.
 */
#include "ai/chat.hpp"
#include "connect_proxy.hpp"
#include "fake_chat_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using ai::chat::ChatRequest;
using ai::chat::Client;
using ai::chat::ClientOptions;
using ai::chat::StreamItem;
using fake_chat::read_fixture;
using fake_chat::Reply;

namespace {

// One fixed text, so that a test can expect it in the Authorization header and, for the service
// errors, check that it does not turn up in the error text.
const std::string kKey = "sk-secret-key-123";

// Passing false leaves the optional temperature unset, which must drop the field from the body.
// The non-ASCII messages let the body check show that UTF-8 text arrives unchanged.
ChatRequest request(bool with_temperature = true) {
    ChatRequest r;
    r.model = "m1";
    r.messages = {{"system", "系统"}, {"user", "用户"}};
    r.max_tokens = 100;
    if (with_temperature) r.temperature = 0.3;
    return r;
}

// A client whose back-off waits are recorded instead of slept, on a fake clock.
struct Timed {
    std::vector<std::chrono::milliseconds> waits;
    // Moves only when sleep is called, so a time budget is used up by the recorded waits alone and
    // a quarter of an hour of back-off runs in an instant.
    std::chrono::steady_clock::time_point now{};
    ClientOptions options() {
        ClientOptions o;
        // The functions keep a pointer to this Timed, so it must stay in place and outlive every
        // client built from these options.
        o.sleep = [this](std::chrono::milliseconds d) {
            waits.push_back(d);
            now += d;
        };
        o.now = [this] { return now; };
        // The wait is scaled by 0.5 plus this value, as the jitter test below shows, so 0.5 gives
        // a factor of exactly 1.
        o.random = [] { return 0.5; };  // no jitter
        return o;
    }
};

// What one stream delivered. An empty end means that no terminal item came, which is how a stream
// that failed to open differs from one that broke later.
struct StreamLog {
    std::string content;
    std::vector<std::string> finish;
    std::optional<StreamItem::Kind> end;
    std::string error;
    int chunks = 0;
};

// Runs one stream to its end and returns what the callback gathered; the log is read as soon as
// create_stream returns, so every item must have been delivered by then. A caller that expects the
// opening to fail passes open_error and gets the text, or nullopt if it opened. Without that
// pointer a failed opening fails the test.
StreamLog run_stream(const Client& client, std::optional<std::string>* open_error = nullptr) {
    StreamLog log;
    auto r = client.create_stream(request(), [&](const StreamItem& item) {
        // Checked before the item is handled: the first terminal item sets end, so a chunk or a
        // second terminal item after it is reported here.
        EXPECT_FALSE(log.end.has_value()) << "an item after the end";
        if (item.kind == StreamItem::Kind::Chunk) {
            ++log.chunks;
            // Chunks that carry only usage or filter data come with an empty choices array. They
            // count as chunks but add no content, and indexing them would be out of range.
            if (!item.choices.empty()) {
                if (item.choices[0].content) log.content += *item.choices[0].content;
                if (item.choices[0].finish_reason) log.finish.push_back(*item.choices[0].finish_reason);
            }
        } else {
            log.end = item.kind;
            log.error = item.error;
        }
        // Returning true after each item lets the stream run on to its own end.
        return true;
    });
    if (open_error) *open_error = r ? std::nullopt : std::optional<std::string>(r.error());
    else EXPECT_TRUE(r) << r.error();
    return log;
}

TEST(ChatClient, PlainRequestBodyHeadersAndPath) {
    fake_chat::Server server;
    server.push({.body = read_fixture("14_openai_nonstream_pretty-printed.json")});
    // The extra slash shows that the base URL is used as given: a base ending in /v1/ followed by
    // /chat/completions yields the double slash expected below.
    Client client(server.base_url() + "/", kKey);
    auto answer = client.create(request());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->model, "gpt-3.5-turbo-0125");
    ASSERT_EQ(answer->choices.size(), 1u);
    EXPECT_EQ(answer->choices[0].content,
              "Hello! I'm just a computer program, so I don't have feelings, but I'm here to help you. How can I assist "
              "you today?");
    auto rec = server.requests().at(0);
    EXPECT_EQ(rec.path, "/v1//chat/completions");  // nothing normalised
    EXPECT_EQ(rec.header("Authorization"), "Bearer " + kKey);
    EXPECT_EQ(rec.header("OpenAI-Beta"), "assistants=v2");
    auto body = nlohmann::json::parse(rec.body);
    // The body is parsed and dumped again, and this JSON type sorts its keys, so the comparison
    // does not depend on the order in which the client wrote the fields.
    EXPECT_EQ(body.dump(),
              R"({"max_tokens":100,"messages":[{"content":"系统","role":"system"},{"content":"用户","role":"user"}],)"
              R"("model":"m1","temperature":0.3})");
    EXPECT_TRUE(body["temperature"].is_number_float());
    EXPECT_TRUE(body["max_tokens"].is_number_integer());

    server.push({.body = fake_chat::completion("x")});
    ASSERT_TRUE(client.create(request(false)));
    // Requests are numbered from zero, so 1 is the second one. An unset temperature must be
    // absent, not null, and a plain request must not mention stream at all.
    auto probe = server.body(1);
    EXPECT_FALSE(probe.contains("temperature"));
    EXPECT_FALSE(probe.contains("stream"));
}

TEST(ChatClient, ServiceErrorTexts) {
    // The expected texts follow one pattern: the type and a colon, the message, then the code in
    // brackets, with any part the service left out or sent as null skipped. An error that is a
    // bare string stands alone as the message.
    struct Case {
        int status;
        const char* fixture;
        std::string expected;
    } cases[] = {
        {404, "15_openai_http404_model_not_found.json",
         "invalid_request_error: The model `not-found-model` does not exist or you do not have access to it. (code: "
         "model_not_found)"},
        {404, "16_azure-openai_http404_DeploymentNotFound_no-type-param.json",
         "The API deployment for this resource does not exist. If you created the deployment within the last 5 "
         "minutes, please wait a moment and try again. (code: DeploymentNotFound)"},
        {404, "17_ollama_http404_model-not-found_code-null.json",
         "api_error: model \"not-found-model\" not found, try pulling it first"},
        {401, "19_hf-router_http401_error-is-a-string.json", "Invalid username or password."},
        {429, "20_openai-responses_http429_insufficient_quota.json",
         "insufficient_quota: You exceeded your current quota, please check your plan and billing details. For more "
         "information on this error, read the docs: https://platform.openai.com/docs/guides/error-codes/api-errors. "
         "(code: insufficient_quota)"},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps the request count below at exactly one unless the
        // client retried. Timed makes sure that an unwanted retry would show in that count without
        // slowing the test.
        fake_chat::Server server;
        server.push({.status = c.status, .body = read_fixture(c.fixture)});
        Timed timed;
        Client client(server.base_url(), kKey, timed.options());
        auto r = client.create(request());
        ASSERT_FALSE(r) << c.fixture;
        EXPECT_EQ(r.error(), c.expected) << c.fixture;
        EXPECT_EQ(server.requests().size(), 1u) << c.fixture;  // nothing retried, quota included
        EXPECT_EQ(r.error().find(kKey), std::string::npos);
    }
    fake_chat::Server server;
    server.push({.status = 502, .body = "<html>bad gateway</html>"});
    // A body that is not JSON gives the same kind of error whether it comes with a failure status,
    // as here, or with the ordinary reply pushed next.
    auto r = Client(server.base_url(), kKey).create(request());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed to deserialize api response: ")) << r.error();
    server.push({.body = "not json"});
    r = Client(server.base_url(), kKey).create(request());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("failed to deserialize api response: ")) << r.error();
}

TEST(ChatClient, RateLimitIsRetriedWithGrowingWaits) {
    fake_chat::Server server;
    const std::string limited = read_fixture("18_openrouter_http429_rate-limit_numeric-code.json");
    for (int i = 0; i < 3; ++i) server.push({.status = 429, .body = limited});
    server.push({.body = fake_chat::completion("ok")});
    Timed timed;
    Client client(server.base_url(), kKey, timed.options());
    auto r = client.create(request());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(server.requests().size(), 4u);
    using ms = std::chrono::milliseconds;
    // Each wait is 1.5 times the one before: 500, 500 * 1.5 = 750, 750 * 1.5 = 1125. Three waits
    // lie between the four requests.
    EXPECT_EQ(timed.waits, (std::vector<ms>{ms(500), ms(750), ms(1125)}));
}

TEST(ChatClient, BackOffJitterAndItsFifteenMinuteBudget) {
    fake_chat::Server server;
    // Every request is refused, so only the time budget can end the retries.
    server.route([](const fake_chat::Recorded&) { return Reply{.status = 429, .body = R"({"error":{"message":"slow down"}})"}; });
    Timed timed;
    auto options = timed.options();
    double r = 0.0;
    options.random = [&r] {
        // Starting from 0.0, the first call gives 0.999 and the second 0.0, and so on by turns.
        // The variable is captured by reference, so it has to outlive the client.
        r = r == 0.0 ? 0.999 : 0.0;  // alternate the extremes of ±50 %
        return r;
    };
    Client client(server.base_url(), kKey, options);
    auto answer = client.create(request());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "slow down");
    ASSERT_GE(timed.waits.size(), 3u);
    EXPECT_NEAR(timed.waits[0].count(), 749, 1);   // 500 * 1.5
    EXPECT_NEAR(timed.waits[1].count(), 375, 1);   // 750 * 0.5
    std::chrono::milliseconds total{0};
    for (auto w : timed.waits) {
        // The upper limit holds even for waits stretched by the high end of the jitter.
        EXPECT_LE(w.count(), 90'000);
        total += w;
    }
    EXPECT_LE(total, std::chrono::minutes(15));
    // The lower bound shows that the client did not give up early. It leaves room for a last wait
    // of up to 90 s that no longer fitted into the fifteen minutes.
    EXPECT_GT(total, std::chrono::minutes(13));
    // The last refusal is not followed by a wait, so there is one request more than there are
    // waits, and its message is the error returned above.
    EXPECT_EQ(server.requests().size(), timed.waits.size() + 1);
}

TEST(ChatClient, TransportFailuresAndTimeOuts) {
    // Nothing listens on the port.
    int port;
    {
        // Started only to be given a port: leaving the block stops the server, so the later
        // connection is refused. The text after the last colon looks like 40123/v1, and stoi stops
        // reading at the slash.
        fake_chat::Server gone;
        port = std::stoi(gone.base_url().substr(gone.base_url().rfind(':') + 1));
    }
    auto refused = Client("http://127.0.0.1:" + std::to_string(port) + "/v1", kKey).create(request());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("http error: ")) << refused.error();

    fake_chat::Server server;
    server.push({.stall = true});
    ClientOptions quick;
    // Uses the real clock. The stalled reply has to be given up after about one second; the bound
    // of five leaves room for a slow machine.
    quick.idle_timeout = std::chrono::seconds(1);
    auto start = std::chrono::steady_clock::now();
    auto stalled = Client(server.base_url(), kKey, quick).create(request());
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with("http error: ")) << stalled.error();
    EXPECT_LT(took, std::chrono::seconds(5));

    // A scheme the client does not serve ends as an ordinary http error and does not read the
    // local path.
    auto bad_scheme = Client("file:///etc", kKey).create(request());
    ASSERT_FALSE(bad_scheme);
    EXPECT_TRUE(bad_scheme.error().starts_with("http error: ")) << bad_scheme.error();

    // Put into a header as it is, this key would end the Authorization line and start a second
    // header. The client refuses it before sending, with a fixed text that does not repeat the
    // key.
    Client injected(server.base_url(), "a\r\nX-Evil: 1");
    auto bad_key = injected.create(request());
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error(), "invalid args: the API key contains a line break");
    EXPECT_EQ(bad_key.error().find("X-Evil"), std::string::npos);
}

// Each recorded stream, served in small pieces that cut characters apart.
TEST(ChatStream, RecordedFixtures) {
    struct Case {
        const char* file;
        // An empty text is skipped only when content_prefix is set. The three cases that end in an
        // error have no prefix, so for them it means that no content at all may arrive, even where
        // the recording holds reasoning deltas.
        std::string content;  // empty: checked by prefix below
        std::optional<StreamItem::Kind> end;
        std::string error_prefix;
        std::string content_prefix = {};
        size_t chars = 0;
    } cases[] = {
        {"01_openai_stream_role-first_finish-separate_usage-empty-choices.sse", "Southern Ocean.", StreamItem::Kind::End, ""},
        {"02_azure-openai_stream_prompt-filter-first-chunk-empty-choices.sse", "", StreamItem::Kind::End, "",
         "Why did the Opentelemetry developer bring a ladder to the coding competition? \n\nBecause", 120},
        {"03_ollama_stream_role-every-delta_no-usage.sse", "Atlantic Sea.", StreamItem::Kind::End, ""},
        {"04_openrouter_stream_keepalive-comment_usage-chunk-nonempty-choices.sse", "test response", StreamItem::Kind::End, ""},
        {"05_openrouter_stream_many-keepalives_reasoning_midstream-error-object.sse", "", StreamItem::Kind::Error,
         "Token limit reached (code: 400)"},
        {"06_groq_stream_event-error_tool_use_failed_reasoning-deltas.sse", "", StreamItem::Kind::Error,
         "invalid_request_error: Tool call validation failed: tool call validation failed: parameters for tool "
         "get_something_by_name did not match schema"},
        {"07_deepseek_stream_reasoning_content_usage-on-finish-chunk.sse", "Hello there! 😊 How can I help you today?",
         StreamItem::Kind::End, ""},
        {"09_vllm-local_stream_role-only-first_finish-on-last-content.sse", "<|im_end|>doctor\n<|im_end|>supervisor\n<",
         StreamItem::Kind::End, ""},
        {"10_vllm-crusoe_stream_finish-separate_usage-empty-choices.sse", "1, 2, 3, 4, 5", StreamItem::Kind::End, ""},
        {"11_tgi-hf_stream_data-no-space_no-DONE_eos_token.sse", "Here it goes:\n\n1, 2, 3, 4, 5, 6, 7, 8, 9, 10!",
         StreamItem::Kind::End, ""},
        {"12_cerebras-via-hf-router_stream_no-DONE_usage-on-finish-chunk.sse", "", StreamItem::Kind::End, "",
         "Deep learning is a subset of machine learning, which is a field of artificial intelligence (AI) that", 100},
        // Not chat-completions chunks: no content, no finish reason, no [DONE].
        {"13_gemini-native_stream_CRLF_no-DONE_framing-only.sse", "", StreamItem::Kind::Error, "stream failed: "},
    };
    for (const auto& c : cases) {
        fake_chat::Server server;
        // Pieces of 13 bytes can also end inside an event line or between the line breaks that
        // close an event, so the reader has to carry unfinished bytes from one piece to the next.
        server.push({.pieces = fake_chat::split_bytes(read_fixture(c.file), 13)});
        auto log = run_stream(Client(server.base_url(), kKey));
        // Recordings 11 and 12 have no [DONE] but do carry a finish reason, and that is enough for
        // a normal end. Recording 13 has neither, so it ends in an error.
        EXPECT_EQ(log.end, c.end) << c.file;
        if (c.content_prefix.empty()) {
            EXPECT_EQ(log.content, c.content) << c.file;
        } else {
            EXPECT_TRUE(log.content.starts_with(c.content_prefix)) << c.file << ": " << log.content;
            std::u32string_view unused;
            size_t chars = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are left out, so the four bytes of an emoji count as one.
            for (unsigned char b : log.content) chars += (b & 0xC0) != 0x80;
            EXPECT_EQ(chars, c.chars) << c.file;
        }
        if (!c.error_prefix.empty()) {
            EXPECT_TRUE(log.error.starts_with(c.error_prefix)) << c.file << ": " << log.error;
        }
        auto sent = server.body(0);
        EXPECT_EQ(sent["stream"], true);
    }
}

TEST(ChatStream, RawChunkDumpWrappedAsEvents) {
    std::string body, line;
    // This recording holds one JSON chunk on each line without event framing, so each line becomes
    // a data event and the closing marker is added by hand.
    std::istringstream in(read_fixture("08_qwen-dashscope_stream_reasoning_content_usage-chunk.chunks.jsonl"));
    while (std::getline(in, line))
        if (!line.empty()) body += "data: " + line + "\n\n";
    body += "data: [DONE]\n\n";
    fake_chat::Server server;
    server.push({.pieces = fake_chat::split_bytes(body, 7)});
    auto log = run_stream(Client(server.base_url(), kKey));
    EXPECT_EQ(log.end, StreamItem::Kind::End);
    EXPECT_TRUE(log.content.starts_with("The word **\"strawberry\"** contains **3**")) << log.content.substr(0, 80);
    size_t chars = 0;
    for (unsigned char b : log.content) chars += (b & 0xC0) != 0x80;
    EXPECT_EQ(chars, 816u);
    // The finish reason must be reported once only, although a usage chunk follows in the
    // recording.
    EXPECT_EQ(log.finish, std::vector<std::string>{"stop"});
}

TEST(ChatStream, OpeningFailuresBrokenStreamsAndStalls) {
    fake_chat::Server server;
    server.push({.status = 401, .body = R"({"error":{"message":"bad key","type":"auth","param":"key","code":"401"}})"});
    std::optional<std::string> open_error;
    auto log = run_stream(Client(server.base_url(), kKey), &open_error);
    // A refusal at the opening comes back as the result of create_stream and not through the
    // callback, hence no chunks. All four parts are present here, which shows their order.
    EXPECT_EQ(open_error, "auth: bad key (param: key) (code: 401)");
    EXPECT_EQ(log.chunks, 0);

    // Broken off after some content: the content stands, then one error.
    server.push({.pieces = {fake_chat::sse_contents({"a", "b"}, false)}, .break_off = true});
    // The same server serves the whole test; each run takes the reply queued just before it.
    log = run_stream(Client(server.base_url(), kKey));
    EXPECT_EQ(log.content, "ab");
    EXPECT_EQ(log.end, StreamItem::Kind::Error);
    EXPECT_TRUE(log.error.starts_with("stream failed: ")) << log.error;

    // Ended cleanly but without [DONE] and without a finish reason.
    server.push({.pieces = {fake_chat::sse_contents({"a"}, false)}});
    // The connection closes properly here, yet the answer has no sign of being complete, so it
    // must not pass for a finished one.
    log = run_stream(Client(server.base_url(), kKey));
    EXPECT_EQ(log.end, StreamItem::Kind::Error);
    EXPECT_TRUE(log.error.starts_with("stream failed: ")) << log.error;

    // Opened, then silent.
    ClientOptions quick;
    quick.idle_timeout = std::chrono::seconds(1);
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    server.push({.pieces = {fake_chat::sse_contents({"x"}, false), "data: [DONE]\n\n"},
                 .before_piece = [&](size_t i) {
                     if (i != 1) return;
                     std::unique_lock l(m);
                     cv.wait_for(l, std::chrono::seconds(10), [&] { return released; });
                 }});
    auto start = std::chrono::steady_clock::now();
    log = run_stream(Client(server.base_url(), kKey, quick));
    {
        // Lets the server's waiting thread leave at once instead of sitting out its ten seconds.
        // The flag is set under the mutex so that the wake-up cannot be missed.
        std::lock_guard l(m);
        released = true;
    }
    cv.notify_all();
    // The server holds back the [DONE] piece for up to ten seconds, so ending within five shows
    // that the idle timeout ended the stream and not the marker.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(log.content, "x");
    EXPECT_EQ(log.end, StreamItem::Kind::Error);
    EXPECT_TRUE(log.error.starts_with("stream failed: ")) << log.error;
}

}  // namespace

namespace {

// The service behind an HTTPS proxy: a TLS fake service reached through a
// loopback CONNECT proxy named by the environment, as a user's proxy would be.
struct BehindProxy {
    // The order of the members matters: the certificate is written into the directory before the
    // server is built from its files, and the directory goes last at the end.
    testing_support::TempDir dir;
    bool ready = fake_chat::make_localhost_certificate(dir.path());
    fake_chat::Server server{(dir / "cert.pem").c_str(), (dir / "key.pem").c_str()};
    fake_chat::ConnectProxy proxy;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    BehindProxy() {
        // Both spellings are saved and cleared, since a setting left over from the machine, such
        // as a no_proxy that names localhost, could send the requests past the proxy.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
            const char* v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("https_proxy", proxy.url().c_str(), 1);
    }
    ~BehindProxy() {
        // Variables that were unset are removed again and not set to an empty text, because the
        // environment is shared by all later tests of the process.
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ClientOptions options(Timed& timed) {
        auto o = timed.options();
        // The server's own certificate serves as the authority, so the client can check the TLS
        // connection without touching the system's list.
        o.ca_file = (dir / "cert.pem").string();
        return o;
    }
};

}  // namespace

// Through a tunnel the proxy answers CONNECT with its own success status before the service is
// reached. The client must judge the call by the service's status, or a refusal would look like an
// opened stream.
TEST(ChatClient, BehindAnHttpsProxyTheServiceAnswerDecides) {
    BehindProxy env;
    ASSERT_TRUE(env.ready) << "openssl could not make a certificate";
    const std::string unauthorized = read_fixture("19_hf-router_http401_error-is-a-string.json");
    const std::string quota = read_fixture("20_openai-responses_http429_insufficient_quota.json");
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {"401", 401, unauthorized, "Invalid username or password."},
        {"insufficient quota", 429, quota, "insufficient_quota: You exceeded your current quota"},
        {"500", 500, R"({"error":{"type":"server_error","message":"down"}})", "server_error: down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool stream : {false, true}) {
            // One server serves all six runs, so each run compares with the count taken before it.
            const auto before = env.server.requests().size();
            env.server.push({.status = c.status, .body = c.body});
            Timed timed;
            Client client(env.server.base_url(), kKey, env.options(timed));
            std::string error;
            if (stream) {
                std::optional<std::string> open_error;
                auto log = run_stream(client, &open_error);
                ASSERT_TRUE(open_error.has_value()) << "the error reached the stream reader: " << log.error;
                error = *open_error;
                EXPECT_EQ(log.chunks, 0);
            } else {
                auto r = client.create(request());
                ASSERT_FALSE(r);
                error = r.error();
            }
            EXPECT_TRUE(error.starts_with(c.error)) << error;
            EXPECT_EQ(env.server.requests().size(), before + 1) << "retried";
            EXPECT_TRUE(timed.waits.empty());
        }
    }
    // Every request went through the tunnel.
    const auto connects = env.proxy.connects();
    // One CONNECT for each recorded request shows that none went around the proxy.
    ASSERT_EQ(connects.size(), env.server.requests().size());
    for (const auto& line : connects) EXPECT_TRUE(line.starts_with("CONNECT localhost:")) << line;
}

TEST(ChatClient, BehindAnHttpsProxyARetriedStreamStartsClean) {
    BehindProxy env;
    ASSERT_TRUE(env.ready) << "openssl could not make a certificate";
    // A rate limit whose body ends in the middle of an event line, then the answer.
    env.server.push({.status = 429, .body = "data: {\"choices\":[{\"delta\":{\"content\":\"junk"});
    // The refused body stops in the middle of a line. If any of it stayed in the reader, it would
    // run into the first event of this answer and spoil it.
    env.server.push({.pieces = {fake_chat::sse_contents({"第一", "第二"}, true, "stop")}});
    Timed timed;
    Client client(env.server.base_url(), kKey, env.options(timed));
    auto log = run_stream(client);
    EXPECT_EQ(log.content, "第一第二");
    // Two chunks with content and one with the finish reason; the half event from the refused
    // attempt must not add a fourth.
    EXPECT_EQ(log.chunks, 3);
    EXPECT_EQ(log.end, StreamItem::Kind::End);
    EXPECT_EQ(env.server.requests().size(), 2u);
    EXPECT_EQ(timed.waits.size(), 1u);
    EXPECT_EQ(env.proxy.connects().size(), 2u);
}
