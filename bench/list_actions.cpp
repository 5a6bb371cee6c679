// Listing every top-level action, against the floor of the same SELECT stepped
// through the C API with nothing built from the rows. Prints the ratio per size.

#include "db/actions.hpp"
#include "db/database.hpp"
#include "logging.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// kActionColumns is joined straight to "FROM", so it has to bring the SELECT keyword and end in
// whitespace. The filter and order must match what list_actions runs, or the ratio compares
// different work.
const std::string kListSql = std::string(db::actions::kActionColumns) +
                             "FROM actions WHERE 1=1 AND parent_id IS NULL ORDER BY sort_order ASC, created_at DESC";

// A temporary database with a given number of actions. It aborts on any setup failure, since a
// partly filled table would give meaningless times.
struct Fixture {
    std::filesystem::path dir;
    db::sqlite::Connection conn;

    explicit Fixture(int rows) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        auto c = db::init_db(dir / "orvanta.db");
        if (!c) std::abort();
        conn = std::move(*c);
        // One transaction around all the inserts avoids a commit for each of up to 100,000 rows.
        auto tx = db::sqlite::Transaction::begin(conn);
        auto st = conn.prepare(
            "INSERT INTO actions (title, notes, project_id, status, energy_level, time_estimate, due_date, sort_order, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
        if (!tx || !st) std::abort();
        static const char* statuses[] = {"inbox", "ready", "doing", "waiting", "done"};
        static const char* energies[] = {"high", "medium", "low"};
        for (int i = 0; i < rows; ++i) {
            char stamp[32];
            // Days stop at 28, so the date is valid in each month. Row 3725 gets "2026-06-02
            // 05:05:02": month 1 + 5, day 1 + 1, hour 5, minute 5, second 62 % 60.
            std::snprintf(stamp, sizeof stamp, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24,
                          i % 60, (i / 60) % 60);
            // The values follow ?1 to ?9, with the stamp serving both created_at and updated_at.
            // Every third row has no notes. sort_order takes only 50 values, so many rows tie and
            // the created_at part of the ordering has work to do.
            auto ok = st->bind_all("Action number " + std::to_string(i) + " with a title of ordinary length",
                                   i % 3 ? std::optional<std::string>("Some notes for the action, a line or two long.")
                                         : std::nullopt,
                                   std::int64_t{1}, statuses[i % 5], energies[i % 3], i % 90,
                                   std::string("2026-06-15"), i % 50, std::string(stamp));
            // The reset readies the statement for the next row's bindings.
            if (!ok || !st->run() || !st->reset()) std::abort();
        }
        if (!tx->commit()) std::abort();
    }
    ~Fixture() {
        // Assigning an empty connection lets go of the database before its folder is deleted; the
        // member itself would be destroyed only after this body.
        conn = {};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Builds the database for a row count on first use and returns the same one afterwards, so both
// benchmarks read identical data. The map holds pointers, so references stay valid as sizes are
// added.
Fixture& fixture(int rows) {
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto& f = all[rows];
    if (!f) f = std::make_unique<Fixture>(rows);
    return *f;
}

void BM_ListActions(benchmark::State& state) {
    auto& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto list = db::actions::list_actions(f.conn, std::nullopt);
        // A result of the wrong length counts as an error, so a broken listing cannot appear as a
        // fast one.
        if (!list || list->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(list);
    }
    // Lets the library report rows per second beside the time per pass.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Steps through the rows without reading a column. Preparing and finalizing lie inside the loop,
// so compiling the SQL is part of the floor.
void BM_BareSelect(benchmark::State& state) {
    auto& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(f.conn.raw(), kListSql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
        std::int64_t rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++rows;
        sqlite3_finalize(st);
        // The step loop ends on an error just as on the last row, so only the count shows that the
        // whole table was read.
        if (rows != state.range(0)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// These sizes are repeated as text in print_ratios; a size added here gets no ratio until it is
// listed there too.
BENCHMARK(BM_ListActions)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSelect)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Keeps the real time of every run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The best of the repetitions: the machine's other load only ever adds time.
        for (const auto& r : runs) {
            // Aggregates and failed runs are left out, as neither is a real timing of one run.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            // Builds keys such as "BM_ListActions/10000", the form print_ratios looks up.
            // try_emplace stores the first time, and later runs can only lower it.
            auto [it, fresh] = times_.try_emplace(r.run_name.function_name + "/" + r.run_name.args, r.GetAdjustedRealTime());
            if (!fresh) it->second = std::min(it->second, r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        for (const char* size : {"10000", "100000"}) {
            auto list = times_.find(std::string("BM_ListActions/") + size);
            auto bare = times_.find(std::string("BM_BareSelect/") + size);
            // A size is passed over when either half did not run or failed, which also keeps the
            // division away from zero.
            if (list == times_.end() || bare == times_.end() || bare->second <= 0) continue;
            std::printf("list_actions / bare SELECT over %s rows: %.2fx (goal: within 2x)\n", size,
                        list->second / bare->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    logging::set_enabled(false);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, because the reporter collects its times only while the benchmarks are
    // reporting.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
