// A command's round trip through the dispatcher (argument reading, the call,
// JSON text out) against the storage call alone: list_actions over 10,000 actions.

#include "commands/dispatcher.hpp"
#include "db/actions.hpp"
#include "db/database.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>
#include <map>

namespace {

// A scratch folder removed at exit.
struct ScratchDir {
    // Set only once mkdtemp has succeeded. If the constructor throws, the destructor does not run
    // and nothing is removed.
    std::filesystem::path path;
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so tmpl must be writable, and it
        // holds the real name only after the call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal instead of throwing, which matters
        // because an exception leaving a destructor ends the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The seeded database and the dispatcher that the benchmarks share. Members are destroyed in
// reverse order, so the dispatcher and this reference to the state go before the folder that holds
// the database file.
struct World {
    ScratchDir dir;
    std::shared_ptr<state::AppState> state;
    std::unique_ptr<commands::Dispatcher> dispatcher;

    World() {
        auto conn = db::init_db(dir.path / "orvanta.db");
        if (!conn) throw std::runtime_error(conn.error().to_string());
        std::vector<models::action::CreateActionInput> inputs(10000);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            inputs[i].title = "action " + std::to_string(i);
            inputs[i].notes = "some notes for the action, long enough to matter a little";
        }
        if (!db::actions::batch_create_actions(*conn, inputs)) throw std::runtime_error("seeding failed");
        state = std::make_shared<state::AppState>(std::move(*conn));
        commands::Context ctx;
        // The state is a shared_ptr, so the dispatcher and the direct storage calls work on the
        // same connection and the same 10,000 rows.
        ctx.state = state;
        dispatcher = std::make_unique<commands::Dispatcher>(ctx);
    }
};

// Built on the first call and kept until exit. The benchmarks call it before their timed loops, so
// seeding is not measured.
World& world() {
    static World w;
    return w;
}

void BM_StorageCall(benchmark::State& s) {
    auto& w = world();
    for (auto _ : s) {
        // The lock is taken inside the loop, so its cost counts as part of each storage call.
        auto g = w.state->lock();
        auto r = db::actions::list_actions(g->conn(), std::nullopt);
        if (!r || r->size() != 10000) s.SkipWithError("list failed");
        benchmark::DoNotOptimize(r);
    }
}

void BM_DispatcherRoundTrip(benchmark::State& s) {
    auto& w = world();
    const auto args = models::json::Json::object();
    for (auto _ : s) {
        std::string out;
        // The callback writes to a local by reference and out is tested right after handle
        // returns, so the reply must have arrived by then. A failed command leaves out empty,
        // which the test reports.
        w.dispatcher->handle("list_actions", args, [&](bool ok, std::string json) {
            if (!ok) out.clear();
            else out = std::move(json);
        });
        if (out.empty()) s.SkipWithError("command failed");
        benchmark::DoNotOptimize(out);
    }
}

// The JSON half alone: records to JSON values, then text.
void BM_JsonOut(benchmark::State& s) {
    auto& w = world();
    // The lock and the rows are taken once, outside the loop, so only the conversion and the text
    // output are timed.
    auto g = w.state->lock();
    auto rows = db::actions::list_actions(g->conn(), std::nullopt);
    for (auto _ : s) {
        auto text = models::json::dump(models::json::to_json_value(*rows));
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_StorageCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatcherRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonOut)->Unit(benchmark::kMillisecond);

class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Times come in the unit set at registration, milliseconds here. A later run with the same
        // name replaces the earlier one.
        for (const auto& r : runs) per_iter[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> per_iter;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    // operator[] gives 0 for a benchmark that a command-line filter left out, and the ratio is
    // then not printed.
    auto storage = rec.per_iter["BM_StorageCall"], trip = rec.per_iter["BM_DispatcherRoundTrip"];
    if (storage > 0 && trip > 0)
        std::cout << "round trip / storage call = " << trip / storage << " (" << trip << " ms vs " << storage
                  << " ms per call of 10,000 actions)\n";
    benchmark::Shutdown();
}
