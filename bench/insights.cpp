// compute_insights on a seeded database and on one twice its size; prints the
// time of each and the growth ratio (the goal is at most 2.2x for 2x data).

#include "db/database.hpp"
#include "db/insights.hpp"
#include "logging.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// A fixed day, used both for seeding and for the measured call, so the ages of the rows do not
// shift with the date of the run.
const std::string kToday = "2024-03-10";

struct Size {
    int projects, actions, progress;
};

// Fills a new database at path and hands back its open connection. The generator starts from the
// same seed for each size, and all rows go in under one transaction, which spares a commit per
// insert.
db::sqlite::Connection seeded(const std::filesystem::path& path, Size size) {
    auto conn = db::init_db(path);
    if (!conn) std::abort();
    auto& c = *conn;
    std::mt19937 rng(42);
    auto day = [&](int back) { return db::insights::format_date_offset(kToday, -back); };
    auto stamp = [&](int back) {
        // The text is a space and HH:MM:SS, nine characters and the terminator, so 16 bytes are
        // enough.
        char t[16];
        std::snprintf(t, sizeof t, " %02d:%02d:00", static_cast<int>(rng() % 24), static_cast<int>(rng() % 60));
        return day(back) + t;
    };
    auto tx = db::sqlite::Transaction::begin(c);
    // The inserts below give explicit ids from 1, which would clash with any project row already
    // present after init_db.
    c.execute("DELETE FROM projects");
    for (int p = 1; p <= size.projects; ++p)
        c.execute("INSERT INTO projects (id, name, sort_order, status, created_at) VALUES (?1, ?2, ?1, ?3, ?4)", p,
                  "project " + std::to_string(p), p % 10 == 0 ? "on_hold" : "active", stamp(60 + p % 30));
    // "done" stands twice among the eight entries, so about a quarter of the actions are
    // completed.
    static const char* kStatus[] = {"inbox", "ready", "doing", "blocked", "waiting", "done", "done", "dropped"};
    auto ins = c.prepare(
        "INSERT INTO actions (title, status, project_id, created_at, updated_at, completed_at, due_date, waiting_since) "
        "VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7)");
    for (int a = 1; a <= size.actions; ++a) {
        std::string status = kStatus[rng() % 8];
        // Created 5 to 94 days back. The completion day is drawn from 0 to created - 1 days back,
        // so it always falls after the creation day.
        int created = 5 + rng() % 90;
        std::optional<std::string> completed, due, since;
        if (status == "done") completed = stamp(rng() % created);
        // The offset runs from -10 to 29 days back. With today at 2024-03-10, due dates lie
        // between 2024-02-10 and 2024-03-20, a mix of overdue and upcoming.
        if (rng() % 3 == 0) due = day(static_cast<int>(rng() % 40) - 10);
        if (status == "waiting") since = stamp(rng() % 30);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        ins->reset();
        // The values follow ?1 to ?7. ?4 fills both created_at and updated_at, and an empty
        // optional stands for a column without a value.
        ins->bind_all("action " + std::to_string(a), status, static_cast<std::int64_t>(1 + rng() % size.projects),
                      stamp(created), completed, due, since);
        ins->run();
        // The blocker needs the id of the action just inserted, so this must stay directly after
        // run(), before another insert changes the last rowid.
        if (status == "blocked")
            c.execute("INSERT INTO blockers (action_id, blocker_type, description, created_at) VALUES (?1, 'external', 'x', ?2)",
                      c.last_insert_rowid(), stamp(rng() % 20));
    }
    auto prog = c.prepare("INSERT INTO action_progress (action_id, content, occurred_at) VALUES (?1, 'note', ?2)");
    for (int i = 0; i < size.progress; ++i) {
        prog->reset();
        // Picks ids from 1 to size.actions, which counts on the actions above having been numbered
        // from 1 without gaps.
        prog->bind_all(static_cast<std::int64_t>(1 + rng() % size.actions), day(rng() % 40));
        prog->run();
    }
    tx->commit();
    // Gathers table statistics for SQLite's query planner. It has to come after the rows are in,
    // or it would describe empty tables.
    c.execute_batch("ANALYZE");
    // c is a reference into conn, so a plain return would ask for a copy; the explicit move hands
    // over the connection itself.
    return std::move(c);
}

struct Capture : benchmark::ConsoleReporter {
    // Fastest run of each benchmark (the least disturbed by other load).
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // With repetitions the library also reports aggregates such as the mean. They are
            // skipped so that they cannot pass for a fastest run.
            if (r.run_type != Run::RT_Iteration) continue;
            // A new entry starts at 0, which the test below reads as "no time yet".
            auto& best = ms[r.run_name.function_name];
            double t = r.GetAdjustedRealTime();
            if (best == 0 || t < best) best = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    logging::set_enabled(false);
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const std::filesystem::path dir = tmpl;
    auto small = seeded(dir / "small.db", {1000, 100'000, 50'000});
    // Each count is twice that of the small database, so work that grows linearly would show a
    // ratio near 2.0x.
    auto large = seeded(dir / "large.db", {2000, 200'000, 100'000});
    // The benchmarks receive the address of a connection, so small and large must outlive
    // RunSpecifiedBenchmarks.
    auto run = [](benchmark::State& state, db::sqlite::Connection* c) {
        for (auto _ : state) {
            auto r = db::insights::compute_insights(*c, kToday);
            if (!r) state.SkipWithError(r.error().to_string().c_str());
            benchmark::DoNotOptimize(r);
        }
    };
    benchmark::RegisterBenchmark("compute_insights/1x", run, &small)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark("compute_insights/2x", run, &large)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must equal the registered names. One that was filtered out reads as 0 and
    // suppresses the summary line.
    double a = reporter.ms["compute_insights/1x"], b = reporter.ms["compute_insights/2x"];
    if (a > 0 && b > 0)
        std::printf("compute_insights: %.0f ms for 1x, %.0f ms for 2x; growth %.2fx (goal <= 2.2x)\n", a, b, b / a);
    benchmark::Shutdown();
    std::error_code ec;
    // Setting ORVANTA_BENCH_KEEP to any value keeps the databases and prints where they are.
    if (!std::getenv("ORVANTA_BENCH_KEEP")) std::filesystem::remove_all(dir, ec);
    else std::printf("databases kept in %s\n", dir.c_str());
    return 0;
}
