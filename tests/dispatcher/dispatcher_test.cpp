// The dispatcher's rules over a table of small stand-in commands: argument
// reading by key, the first failure deciding, results as JSON, errors as JSON
// strings, exceptions caught, one answer per call, async answers in finish order.

#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "db/database.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

using commands::Command;
using commands::Mode;
using models::json::Json;
using models::json::ReadResult;

namespace {

// Raised inside echo_id, echo_point, two and uses_state, and zeroed by SetUp, so a count of 0
// after a refused call to one of them shows its body was not entered. The other bodies leave no
// trace here. It is atomic because echo_id is also bound as a Blocking command.
std::atomic<int> g_runs{0};

// A record argument that may come as an object or by position: [5,"p"] reads as x 5 and label "p",
// the order of kFields. x is required, while label may be missing.
struct Point {
    std::int64_t x;
    std::optional<std::string> label;

    static constexpr std::array<std::string_view, 2> kFields{"x", "label"};
    static ReadResult<Point> from_json(const Json& j) {
        ORVANTA_JSON_TRY(x, models::json::field<std::int64_t>(j, "x"));
        ORVANTA_JSON_TRY(label, models::json::opt_field<std::string>(j, "label"));
        return Point{x, label};
    }
    // An empty label is written as null, not left out. The tests compare whole texts, so the key
    // order, x before label, matters too.
    Json to_json() const { return Json{{"x", x}, {"label", models::json::to_json_value(label)}}; }
};

error::Result<std::int64_t> echo_id(std::int64_t id) {
    ++g_runs;
    return id;
}
error::Result<std::optional<Point>> echo_point(std::optional<Point> p) {
    ++g_runs;
    return p;
}
error::Result<std::string> two(std::int64_t id, const std::string& name) {
    ++g_runs;
    return std::to_string(id) + name;
}
error::Result<std::size_t> byte_count(std::vector<std::uint8_t> bytes) { return bytes.size(); }
error::Result<void> nothing() { return {}; }
error::Result<std::pair<std::int64_t, std::int64_t>> counts() { return std::pair<std::int64_t, std::int64_t>{3, 1}; }
error::Result<int> fails() { return error::fail(error::AppError::not_found("thing 7")); }
error::Result<int> throws_std() { throw std::runtime_error("boom"); }
// An int is not a std::exception, so a handler for that type alone would let it through.
error::Result<int> throws_other() { throw 42; }
// The state parameter has no key in the table, as it comes from the Context and not from the
// arguments. The count goes up before the lock is tried, so a run refused by a poisoned lock is
// still counted.
error::Result<int> uses_state(state::AppState& st) {
    ++g_runs;
    auto g = st.lock();
    if (!g) return error::fail(g.error());
    return 1;
}
error::Result<int> throws_holding_lock(state::AppState& st) {
    auto g = st.lock();
    if (!g) return error::fail(g.error());
    // The guard must still be in scope here: unwinding destroys it while the exception is in
    // flight, which is what the poisoning test relies on.
    throw std::runtime_error("failed inside");
}

// A promise gives out its future only once, and slow takes it on each run. A test that calls slow
// must therefore assign a fresh promise first, before handing the call over.
std::promise<void> g_release_slow;
error::Result<std::string> slow() {
    // The limit keeps a failing test from blocking a worker for good. The outcome of the wait is
    // ignored, so slow answers "slow" even when nobody released it.
    g_release_slow.get_future().wait_for(std::chrono::seconds(10));
    return std::string("slow");
}
error::Result<std::string> fast() { return std::string("fast"); }

const std::vector<Command>& test_table() {
    // Keys stand in the order of the function's parameters, so "id" feeds the first parameter of
    // two and "name" the second. echo_id appears under two names to run the same body in Sync and
    // Blocking mode.
    static const std::vector<Command> t = {
        commands::bind<&echo_id>("get_thing", Mode::Sync, {"id"}),
        commands::bind<&echo_point>("echo_point", Mode::Sync, {"filter"}),
        commands::bind<&two>("two_args", Mode::Sync, {"id", "name"}),
        commands::bind<&byte_count>("byte_count", Mode::Sync, {"imageData"}),
        commands::bind<&nothing>("nothing", Mode::Sync),
        commands::bind<&counts>("counts", Mode::Sync),
        commands::bind<&fails>("fails", Mode::Sync),
        commands::bind<&throws_std>("throws_std", Mode::Sync),
        commands::bind<&throws_other>("throws_other", Mode::Sync),
        commands::bind<&uses_state>("uses_state", Mode::Sync),
        commands::bind<&throws_holding_lock>("throws_holding_lock", Mode::Sync),
        commands::bind<&slow>("slow", Mode::Async),
        commands::bind<&fast>("fast", Mode::Async),
        commands::bind<&echo_id>("blocking_thing", Mode::Blocking, {"id"}),
    };
    return t;
}

struct Answer {
    bool ok;
    std::string json;
    int count = 0;
};

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = db::init_db(dir_ / "orvanta.db");
        // Stops the set-up before a failed result is dereferenced below. Each test opens its own
        // database and AppState, so a lock poisoned in one test does not reach the next.
        ASSERT_TRUE(conn);
        ctx_.state = std::make_shared<state::AppState>(std::move(*conn));
        ctx_.platform = &platform_;
        ctx_.runtime = &rt_;
        g_runs = 0;
    }

    // Calls a synchronous command and returns its one answer.
    Answer call(std::string_view name, const Json& args, commands::Context* ctx = nullptr) {
        commands::Dispatcher d(ctx ? *ctx : ctx_, test_table());
        Answer a{false, ""};
        // The reply writes to the local a by reference, so this helper suits only calls answered
        // before handle returns. A reply arriving later from a worker would write to a dead
        // object; such tests call handle themselves.
        bool taken = d.handle(name, args, [&](bool ok, std::string json) {
            a.ok = ok;
            a.json = std::move(json);
            ++a.count;
        });
        EXPECT_TRUE(taken) << name;
        EXPECT_EQ(a.count, 1) << name;
        return a;
    }

    // Declaration order matters: platform_ is built from dir_'s path, and ctx_ holds raw pointers
    // to platform_ and rt_. Destruction runs in reverse, so ctx_ goes first and the directory
    // last.
    testing_support::TempDir dir_;
    testing_support::FakePlatform platform_{dir_.path()};
    runtime::Runtime rt_{2};
    commands::Context ctx_;
};

std::string error_text(const Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    auto j = Json::parse(a.json);
    EXPECT_TRUE(j.is_string()) << a.json;
    // The check above only records a failure and goes on, so a non-string answer yields "" here,
    // where get would throw.
    return j.is_string() ? j.get<std::string>() : "";
}

TEST_F(DispatcherTest, BadIdIsRefusedNamingKeyAndCommandWithoutRunningTheBody) {
    // 9223372036854775808 is one above the largest int64. The text "1" is not converted to a
    // number, and [1] is not read by position, unlike a record inside an argument.
    const char* cases[] = {R"({})", R"({"id":"1"})", R"({"id":1.5})", R"({"id":9223372036854775808})",
                           R"({"id":null})", R"({"id":true})", R"([1])"};
    for (const char* c : cases) {
        auto text = error_text(call("get_thing", Json::parse(c)));
        EXPECT_NE(text.find("`id`"), std::string::npos) << c << " -> " << text;
        EXPECT_NE(text.find("`get_thing`"), std::string::npos) << c << " -> " << text;
    }
    EXPECT_EQ(g_runs, 0);
    // The smallest int64 must pass unchanged, and a key the command does not know is ignored.
    auto ok = call("get_thing", Json::parse(R"({"id":-9223372036854775808, "extra": 1})"));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.json, "-9223372036854775808");
}

TEST_F(DispatcherTest, DeeplyNestedArgumentsAreRefusedWithoutRunningTheBody) {
    Json deep = Json::array();
    for (int i = 0; i < 200000; ++i) {
        Json outer = Json::array();
        // Each round moves the tree built so far into a new outer array, so the cost per level
        // stays constant.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    // Handed over, never copied (a copy would recurse as deep as the tree).
    commands::Dispatcher d(ctx_, test_table());
    Json filter = Json::object();
    filter["filter"] = std::move(deep);
    std::string text;
    EXPECT_TRUE(d.handle("echo_point", std::move(filter), [&](bool, std::string json) { text = json; }));
    EXPECT_EQ(text, R"("invalid args for command `echo_point`: nested deeper than 64 levels")");
    // An asynchronous command is refused before its task is made.
    std::promise<std::string> answer;
    Json args = Json::object();
    Json* at = &args;
    // Assigning under "k" returns a reference to the new inner object, and at steps down to it, so
    // the chain grows from the inside.
    for (int i = 0; i < 100; ++i) at = &((*at)["k"] = Json::object());
    EXPECT_TRUE(d.handle("fast", std::move(args), [&](bool, std::string json) { answer.set_value(json); }));
    EXPECT_EQ(answer.get_future().get(), R"("invalid args for command `fast`: nested deeper than 64 levels")");
    EXPECT_EQ(g_runs, 0);
    // Within the bound a call runs as before.
    Json near = Json::object();
    at = &near;
    // near is 61 objects deep and the argument object around it makes 62, just under the bound of
    // 64.
    for (int i = 0; i < 60; ++i) at = &((*at)["k"] = Json::object());
    EXPECT_TRUE(call("get_thing", Json{{"id", 3}, {"deep", std::move(near)}}).ok);
}

TEST_F(DispatcherTest, FirstFailingArgumentDecides) {
    // Both values are wrong, yet the text must name id, the first key. With id valid in the next
    // call, the failure moves on to name.
    auto text = error_text(call("two_args", Json::parse(R"({"id":"x","name":3})")));
    EXPECT_NE(text.find("`id`"), std::string::npos) << text;
    text = error_text(call("two_args", Json::parse(R"({"id":4,"name":3})")));
    EXPECT_NE(text.find("`name`"), std::string::npos) << text;
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(call("two_args", Json::parse(R"({"id":4,"name":"b"})")).json, R"("4b")");
}

TEST_F(DispatcherTest, OptionalRecordAbsentNullObjectArrayForm) {
    EXPECT_EQ(call("echo_point", Json::object()).json, "null");
    EXPECT_EQ(call("echo_point", Json::parse(R"({"filter":null})")).json, "null");
    EXPECT_EQ(call("echo_point", Json::parse(R"({"filter":{"x":2,"unknown":[1]}})")).json,
              R"({"x":2,"label":null})");
    EXPECT_EQ(call("echo_point", Json::parse(R"({"filter":[5,"p"]})")).json, R"({"x":5,"label":"p"})");
    // The text has to carry all three levels: the missing field, the argument's key and the
    // command.
    auto text = error_text(call("echo_point", Json::parse(R"({"filter":{"label":"no x"}})")));
    EXPECT_NE(text.find("missing field `x`"), std::string::npos) << text;
    EXPECT_NE(text.find("`filter`"), std::string::npos) << text;
    EXPECT_NE(text.find("`echo_point`"), std::string::npos) << text;
}

TEST_F(DispatcherTest, ResultsAndErrorsAsJson) {
    EXPECT_EQ(call("nothing", Json::object()).json, "null");
    // A null in place of the argument object is accepted for a command that takes none, and the
    // pair becomes a two-element array.
    EXPECT_EQ(call("counts", nullptr).json, "[3,1]");
    EXPECT_EQ(call("byte_count", Json::parse(R"({"imageData":[0,255,7]})")).json, "3");
    // 256 does not fit a byte and must be refused, not wrapped to 0.
    EXPECT_FALSE(call("byte_count", Json::parse(R"({"imageData":[256]})")).ok);
    EXPECT_EQ(error_text(call("fails", Json::object())), "Not found: thing 7");
    EXPECT_NE(error_text(call("throws_std", Json::object())).find("boom"), std::string::npos);
    EXPECT_FALSE(error_text(call("throws_other", Json::object())).empty());
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShell) {
    commands::Dispatcher d(ctx_, test_table());
    int replies = 0;
    // Names match exactly, by case and length. An untaken call returns false and never replies,
    // leaving the caller free to answer it.
    EXPECT_FALSE(d.handle("Get_Thing", Json::object(), [&](bool, std::string) { ++replies; }));
    EXPECT_FALSE(d.handle("get_thing_", Json::object(), [&](bool, std::string) { ++replies; }));
    EXPECT_EQ(replies, 0);
}

TEST_F(DispatcherTest, MissingStateIsRefusedBeforeTheBody) {
    commands::Context bare;
    auto text = error_text(call("uses_state", Json::object(), &bare));
    EXPECT_NE(text.find("`state`"), std::string::npos) << text;
    EXPECT_NE(text.find("`uses_state`"), std::string::npos) << text;
    EXPECT_EQ(g_runs, 0);
}

TEST_F(DispatcherTest, AFailureInsideTheLockPoisonsItForEveryLaterCall) {
    // This first call shows the lock works beforehand. Each call builds a new Dispatcher, but all
    // share ctx_.state, so the poison outlasts the dispatcher that caused it.
    EXPECT_TRUE(call("uses_state", Json::object()).ok);
    EXPECT_NE(error_text(call("throws_holding_lock", Json::object())).find("failed inside"), std::string::npos);
    EXPECT_EQ(error_text(call("uses_state", Json::object())), "Lock error: poisoned lock: another task failed inside");
}

TEST_F(DispatcherTest, AsyncCallsAnswerOnWorkersInFinishOrder) {
    g_release_slow = std::promise<void>();
    commands::Dispatcher d(ctx_, test_table());
    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> both;
    auto reply = [&](bool ok, std::string json) {
        // Two workers may reply at once, so the mutex guards order and the size check that fulfils
        // both exactly once.
        std::lock_guard l(m);
        EXPECT_TRUE(ok);
        order.push_back(json);
        // Only the answer of fast releases slow, which fixes the finish order although slow was
        // started first. This needs the fixture's two workers: with one, fast would wait behind
        // slow.
        if (json == R"("fast")") g_release_slow.set_value();
        if (order.size() == 2) both.set_value();
    };
    EXPECT_TRUE(d.handle("slow", Json::object(), reply));
    EXPECT_TRUE(d.handle("fast", Json::object(), reply));
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{R"("fast")", R"("slow")"}));
}

TEST_F(DispatcherTest, BlockingCommandsAnswerFromAWorkerAndReadArgumentsThere) {
    commands::Dispatcher d(ctx_, test_table());
    std::promise<std::pair<bool, std::string>> p;
    auto caller = std::this_thread::get_id();
    // True means the call was taken, not that it succeeded: the bad id is reported later, through
    // the reply.
    EXPECT_TRUE(d.handle("blocking_thing", Json::parse(R"({"id":"x"})"), [&](bool ok, std::string json) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        p.set_value({ok, json});
    }));
    auto f = p.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [ok, json] = f.get();
    EXPECT_FALSE(ok);
    EXPECT_NE(json.find("`id`"), std::string::npos);
}

TEST_F(DispatcherTest, AsyncWithoutRuntimeStillAnswersOnce) {
    // The copy shares the same state and platform, so the missing runtime is the only difference.
    // The helper call can be used because the answer is expected before handle returns.
    commands::Context no_rt = ctx_;
    no_rt.runtime = nullptr;
    auto text = error_text(call("fast", Json::object(), &no_rt));
    EXPECT_NE(text.find("runtime"), std::string::npos);
}

TEST_F(DispatcherTest, ATaskDroppedAtShutdownStillAnswers) {
    // A single worker, so slow holds it and fast has to queue.
    auto rt = std::make_unique<runtime::Runtime>(1);
    commands::Context c = ctx_;
    c.runtime = rt.get();
    commands::Dispatcher d(c, test_table());
    g_release_slow = std::promise<void>();
    std::atomic<int> answers{0};
    d.handle("slow", Json::object(), [&](bool, std::string) { ++answers; });
    d.handle("fast", Json::object(), [&](bool, std::string) { ++answers; });  // queued behind slow
    g_release_slow.set_value();
    // Destroying the runtime here, and not at scope end, lets the count be read afterwards.
    // Whether fast ran or was dropped, it must have answered by then. d still holds the old
    // pointer, so it must take no further calls.
    rt.reset();
    EXPECT_EQ(answers, 2);
}

}  // namespace
