/*
 * Computes the insights for one local day: risks, the health of active projects, efficiency
 * figures and recent progress. compute_insights parses the day once into a Today, which supplies
 * the bounds of the windows. Stored instants are compared with UTC spans, while progress and due
 * dates are compared with local date texts, so the two kinds of bounds must not be mixed. Rows
 * pass through small mappers that read columns by position, and the first error ends the whole
 * computation. The code here only reads from the database.
 */
#include "db/insights.hpp"

#include "db/periods.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace db::insights {

using namespace models::insight;
using sqlite::Row;

namespace {

using OptText = std::optional<std::string>;

// Reads column `idx` into a local named `var`, or returns the column's error from the enclosing
// mapper. It expands to several statements, so it cannot be the body of an if without braces. A
// type with a comma in it needs an alias, since the comma would split the macro's arguments.
#define INSIGHT_COL(var, type, idx)                    \
    auto var##_r = row.get<type>(idx);                 \
    if (!var##_r) return error::fail(var##_r.error()); \
    auto var = std::move(*var##_r)

// Positions follow kLongBlockedSql. The project is optional because the LEFT JOIN gives NULL for
// an action without one.
Result<BlockedActionRisk> map_blocked(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(title, std::string, 1);
    INSIGHT_COL(project, OptText, 2);
    INSIGHT_COL(days, std::int32_t, 3);
    INSIGHT_COL(kind, std::string, 4);
    INSIGHT_COL(description, std::string, 5);
    return BlockedActionRisk{id, std::move(title), std::move(project), days, std::move(kind), std::move(description)};
}

Result<StaleProjectRisk> map_stale(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(name, std::string, 1);
    INSIGHT_COL(days, std::int32_t, 2);
    return StaleProjectRisk{id, std::move(name), days};
}

// Positions follow kOverdueSql; `due` stays the stored text, and only the day count is computed.
Result<OverdueActionRisk> map_overdue(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(title, std::string, 1);
    INSIGHT_COL(project, OptText, 2);
    INSIGHT_COL(due, std::string, 3);
    INSIGHT_COL(days, std::int32_t, 4);
    return OverdueActionRisk{id, std::move(title), std::move(project), std::move(due), days};
}

// The person is optional: an action can wait without a matching row in persons, and the LEFT JOIN
// still lists it.
Result<WaitingActionRisk> map_waiting(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(title, std::string, 1);
    INSIGHT_COL(person, OptText, 2);
    INSIGHT_COL(days, std::int32_t, 3);
    return WaitingActionRisk{id, std::move(title), std::move(person), days};
}

// Fills only the identity of the project; fill_project_health adds the counts, the status and the
// trend afterwards.
Result<ProjectHealthItem> map_project(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(name, std::string, 1);
    INSIGHT_COL(color, OptText, 2);
    ProjectHealthItem item;
    item.project_id = id;
    item.project_name = std::move(name);
    item.project_color = std::move(color);
    return item;
}

Result<InsightProgressItem> map_progress(const Row& row) {
    INSIGHT_COL(title, std::string, 0);
    INSIGHT_COL(project, OptText, 1);
    INSIGHT_COL(content, std::string, 2);
    INSIGHT_COL(date, std::string, 3);
    return InsightProgressItem{std::move(title), std::move(project), std::move(content), std::move(date)};
}

#undef INSIGHT_COL

// Windows are the UTC spans of runs of local days, [from, until); day counts
// run from a stored instant, on the local wall clock, to the start of today
// (?1, today's date); progress and due dates are calendar dates and are
// compared with the local dates themselves.
constexpr const char* kLongBlockedSql =
    "SELECT a.id, a.title, p.name, CAST(julianday(?1) - julianday(b.created_at, 'localtime') AS INTEGER) "
    "AS blocked_days, b.blocker_type, b.description FROM blockers b "
    "JOIN actions a ON b.action_id = a.id "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE b.resolved_at IS NULL AND a.status = 'blocked' "
    "AND julianday(?1) - julianday(b.created_at, 'localtime') >= 7 "
    "ORDER BY blocked_days DESC";

// The latest activity of each active project: the local date of its latest
// completion and its latest progress date, each falling back to the local
// date of the project's creation. ?1 is today's date.
constexpr const char* kStaleSql =
    "WITH done AS (SELECT project_id, date(MAX(datetime(completed_at)), 'localtime') AS d FROM actions "
    "WHERE status = 'done' AND completed_at IS NOT NULL GROUP BY +project_id), "
    "prog AS (SELECT a.project_id, MAX(date(ap.occurred_at)) AS d FROM action_progress ap "
    "JOIN actions a ON ap.action_id = a.id GROUP BY +a.project_id) "
    "SELECT p.id, p.name, CAST(julianday(?1) - julianday(MAX(COALESCE(done.d, date(p.created_at, 'localtime')), "
    "COALESCE(prog.d, date(p.created_at, 'localtime')))) AS INTEGER) AS days_since "
    "FROM projects p LEFT JOIN done ON done.project_id = p.id LEFT JOIN prog ON prog.project_id = p.id "
    "WHERE p.status = 'active' AND days_since >= 14 ORDER BY days_since DESC";

// The comparison is strict, so an action due today is not overdue; one due on the 8th is 2 days
// overdue on the 10th. Comparing texts works because year-month-day order is also calendar order.
// The unary plus keeps this term from using an index on due_date. Actions with a parent are left
// out.
constexpr const char* kOverdueSql =
    "SELECT a.id, a.title, p.name, a.due_date, CAST(julianday(?1) - julianday(a.due_date) AS INTEGER) AS overdue_days "
    "FROM actions a LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE a.due_date IS NOT NULL AND a.due_date != '' AND +a.due_date < ?1 "
    "AND julianday(a.due_date) IS NOT NULL "  // a stored text that is no date is not overdue
    "AND a.status NOT IN ('done', 'dropped') AND a.parent_id IS NULL "
    "ORDER BY overdue_days DESC";

constexpr const char* kLongWaitingSql =
    "SELECT a.id, a.title, pe.name, CAST(julianday(?1) - julianday(a.waiting_since, 'localtime') AS INTEGER) "
    "AS waiting_days FROM actions a LEFT JOIN persons pe ON a.waiting_for_person_id = pe.id "
    "WHERE a.status = 'waiting' AND a.waiting_since IS NOT NULL AND a.waiting_since != '' "
    "AND julianday(?1) - julianday(a.waiting_since, 'localtime') >= 7 AND a.parent_id IS NULL "
    "ORDER BY waiting_days DESC";

// The five per-project counts, fused: each statement counts for every
// project at once, with its own condition and bounds. The unary plus keeps
// the engine from walking the project index (a random read per row) where one
// pass over the table is far cheaper.
constexpr const char* kProjectCountSql[5] = {
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'done' "
    "AND datetime(completed_at) >= ?1 AND datetime(completed_at) < ?2 GROUP BY +project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE datetime(created_at) >= ?1 AND datetime(created_at) < ?2 "
    "GROUP BY +project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'blocked' AND parent_id IS NULL GROUP BY +project_id",
    "SELECT a.project_id, COUNT(*) FROM action_progress ap JOIN actions a ON ap.action_id = a.id "
    "WHERE date(ap.occurred_at) >= ?1 AND date(ap.occurred_at) <= ?2 GROUP BY +a.project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'done' "
    "AND datetime(completed_at) >= ?1 AND datetime(completed_at) < ?2 GROUP BY +project_id",
};

using CountByProject = std::unordered_map<std::int64_t, std::int32_t>;

// Runs one statement of kProjectCountSql and keys its counts by project id. `dated` tells whether
// the statement takes the two bounds.
Result<CountByProject> counts_by_project(Connection& conn, const char* sql, const std::string& from,
                                         const std::string& to, bool dated) {
    // The actions without a project form one group of their own, which no project reads.
    auto map = [](const Row& row) -> Result<std::pair<std::optional<std::int64_t>, std::int32_t>> {
        auto id = row.get<std::optional<std::int64_t>>(0);
        if (!id) return error::fail(id.error());
        auto n = row.get<std::int32_t>(1);
        if (!n) return error::fail(n.error());
        return std::pair{*id, *n};
    };
    // SQLite refuses a bind to a parameter that the statement does not have, so an undated
    // statement must run without the bounds.
    auto rows = dated ? sqlite::query_all(conn, sql, map, from, to) : sqlite::query_all(conn, sql, map);
    if (!rows) return error::fail(rows.error());
    // A project without matching rows gets no entry here; the reader has to take a missing id as
    // 0.
    CountByProject out;
    for (const auto& [id, n] : *rows)
        if (id) out[*id] = n;
    return out;
}

// A lower rank sorts first, which puts stale projects at the top and any unknown status at the
// end.
int health_rank(const std::string& status) {
    if (status == "stale") return 0;
    if (status == "slowing") return 1;
    if (status == "active") return 2;
    return 3;
}

// Runs a prepared one-value statement again with new parameters.
template <class T, class... Args>
Result<T> rerun_scalar(sqlite::Statement& st, const Args&... args) {
    // The reset has to come before the binding: the previous run stopped on its row, and SQLite
    // does not accept new values for a statement that is still in the middle of a run.
    if (auto r = st.reset(); !r) return error::fail(r.error());
    if (auto b = st.bind_all(args...); !b) return error::fail(b.error());
    auto has = st.step();
    if (!has) return error::fail(has.error());
    // A COUNT without GROUP BY gives one row even when nothing matches, so this guards statements
    // of other shapes.
    if (!*has) return error::fail(error::AppError::database(std::string(sqlite::kNoRows)));
    return st.row().get<T>(0);
}

// Today and the days around it, as dates and as UTC spans.
struct Today {
    std::chrono::year_month_day day;
    std::string text;  // "%Y-%m-%d"

    // The text is derived from the day, so both forms name the same date.
    explicit Today(std::chrono::year_month_day d) : day(d), text(periods::format_date(d)) {}

    std::chrono::year_month_day plus(std::int32_t n) const {
        // Counting in sys_days carries over the ends of months and years: 3 March minus 14 days is
        // 17 February, or 18 February in a leap year.
        return std::chrono::year_month_day{std::chrono::sys_days{day} + std::chrono::days{n}};
    }
    std::string date(std::int32_t n) const { return periods::format_date(plus(n)); }
    // The local days today+first .. today+last.
    periods::UtcSpan span(std::int32_t first, std::int32_t last) const {
        // Both arguments are included, while the `until` of the span is excluded: span(-6, 0)
        // covers seven local days and ends where tomorrow begins.
        return periods::local_days(plus(first), plus(last));
    }
};

// Loads the active projects, runs five grouped counts and joins them in memory by project id, so
// the number of queries does not grow with the number of projects. `out` is assigned only at the
// end, so an error leaves it as it was.
Result<void> fill_project_health(Connection& conn, const Today& today, std::vector<ProjectHealthItem>& out) {
    auto projects = sqlite::query_all(
        conn, "SELECT p.id, p.name, p.color FROM projects p WHERE p.status = 'active' ORDER BY p.sort_order ASC",
        map_project);
    if (!projects) return error::fail(projects.error());

    // The window is d14..today; the one before it d28..d14-1.
    const periods::UtcSpan window = today.span(-14, 0), before = today.span(-28, -15);
    // The entries follow the order of kProjectCountSql. Entry 2 counts what is blocked now and has
    // no window. Entry 3 holds calendar dates, and its statement includes the upper one, so it
    // ends with today itself; the others are UTC spans with an excluded end.
    const periods::UtcSpan bounds[5] = {window, window, {}, {today.date(-14), today.text}, before};
    CountByProject counts[5];
    for (int i = 0; i < 5; ++i) {
        // Index 2 is the statement without parameters.
        auto c = counts_by_project(conn, kProjectCountSql[i], bounds[i].from, bounds[i].until, i != 2);
        if (!c) return error::fail(c.error());
        counts[i] = std::move(*c);
    }
    auto count_of = [](const CountByProject& m, std::int64_t id) {
        auto it = m.find(id);
        return it == m.end() ? 0 : it->second;
    };
    for (auto& item : *projects) {
        // The indices are those of kProjectCountSql; reordering that array would silently assign
        // counts to the wrong fields.
        item.completed_count = count_of(counts[0], item.project_id);
        item.created_count = count_of(counts[1], item.project_id);
        item.blocked_count = count_of(counts[2], item.project_id);
        item.progress_count = count_of(counts[3], item.project_id);
        item.prev_completed_count = count_of(counts[4], item.project_id);
        const auto completed = item.completed_count, prev = item.prev_completed_count;
        // One completion in the window is enough for "active"; without any, progress entries make
        // it "slowing", and without either it is "stale". The trend compares completions only: 0
        // now, 2 before and 3 progress entries give "slowing" and "down".
        item.health_status = completed > 0 ? "active" : (item.progress_count > 0 ? "slowing" : "stale");
        item.trend = completed > prev ? "up" : (completed < prev ? "down" : "stable");
    }
    // The sort must be stable: projects of equal rank keep the sort_order in which the query
    // returned them.
    std::stable_sort(projects->begin(), projects->end(), [](const ProjectHealthItem& a, const ProjectHealthItem& b) {
        return health_rank(a.health_status) < health_rank(b.health_status);
    });
    out = std::move(*projects);
    return {};
}

// Fills the figures of the last days, each selected by when an action was finished or dropped or a
// blocker resolved. The weekly counts are appended, so `eff` has to arrive with an empty
// weekly_throughput, as it does from compute_insights.
Result<void> fill_efficiency(Connection& conn, const Today& today, EfficiencyInsights& eff) {
    // d30..today; a completion counts on its local weekday.
    const periods::UtcSpan month = today.span(-30, 0);
    auto rows = sqlite::query_all(
        conn,
        "SELECT CAST(strftime('%w', completed_at, 'localtime') AS INTEGER) as dow, COUNT(*) as cnt FROM actions "
        "WHERE status = 'done' AND datetime(completed_at) >= ?1 AND datetime(completed_at) < ?2 GROUP BY dow",
        [](const Row& row) -> Result<std::pair<std::int32_t, std::int32_t>> {
            auto dow = row.get<std::int32_t>(0);
            if (!dow) return error::fail(dow.error());
            auto cnt = row.get<std::int32_t>(1);
            if (!cnt) return error::fail(cnt.error());
            return std::pair{*dow, *cnt};
        },
        month.from, month.until);
    if (!rows) return error::fail(rows.error());
    // A weekday without completions gives no row, so the slots have to be zero beforehand.
    eff.weekday_distribution.fill(0);
    for (auto [dow, cnt] : *rows) {
        // Keeps the index below within the seven slots.
        if (dow < 0 || dow > 6) continue;
        // SQLite counts weekdays from Sunday as 0, while the slots begin with Monday: Monday 1
        // goes to slot 0, Saturday 6 to slot 5 and Sunday 0 to slot 6.
        eff.weekday_distribution[dow == 0 ? 6 : dow - 1] = cnt;
    }

    // Prepared once and run again for each of the four weeks with new bounds.
    auto week = conn.prepare(
        "SELECT COUNT(*) FROM actions WHERE status = 'done' AND datetime(completed_at) >= ?1 "
        "AND datetime(completed_at) < ?2");
    if (!week) return error::fail(week.error());
    for (int k = 0; k < 4; ++k) {
        // Four adjoining runs of seven days, oldest first: k = 0 gives -27 to -21, and k = 3 gives
        // -6 to 0. They end today and need not begin on a Monday.
        const std::int32_t first = -27 + 7 * k, last = -21 + 7 * k;
        const periods::UtcSpan span = today.span(first, last);
        auto n = rerun_scalar<std::int32_t>(*week, span.from, span.until);
        if (!n) return error::fail(n.error());
        // Dropping five characters removes the year and its hyphen, so the label has the form
        // "MM-DD-MM-DD".
        eff.weekly_throughput.push_back({today.date(first).substr(5) + "-" + today.date(last).substr(5), *n});
    }

    // The difference is in days with fractions, so 36 hours count as 1.5. The average over no rows
    // is NULL, which COALESCE turns into 0; a 0 can therefore mean that nothing was completed.
    auto life = sqlite::query_scalar<double>(
        conn,
        "SELECT COALESCE(AVG(julianday(completed_at) - julianday(created_at)), 0) FROM actions "
        "WHERE status = 'done' AND datetime(completed_at) >= ?1 AND datetime(completed_at) < ?2 "
        "AND completed_at IS NOT NULL AND created_at IS NOT NULL",
        month.from, month.until);
    if (!life) return error::fail(life.error());
    eff.avg_lifecycle_days = *life;

    // The window applies to the time of resolving alone, so a blocker created long before it still
    // counts with its whole duration.
    auto resolve = sqlite::query_scalar<double>(
        conn,
        "SELECT COALESCE(AVG(julianday(resolved_at) - julianday(created_at)), 0) FROM blockers "
        "WHERE resolved_at IS NOT NULL AND datetime(resolved_at) >= ?1 AND datetime(resolved_at) < ?2",
        month.from, month.until);
    if (!resolve) return error::fail(resolve.error());
    eff.avg_blocker_resolve_days = *resolve;

    auto done = sqlite::query_scalar<std::int32_t>(
        conn,
        "SELECT COUNT(*) FROM actions WHERE status = 'done' AND datetime(completed_at) >= ?1 "
        "AND datetime(completed_at) < ?2",
        month.from, month.until);
    if (!done) return error::fail(done.error());
    eff.done_count = *done;
    // Here the window applies to updated_at, so a dropped action counts by its row's stamp,
    // whereas a done one counts by completed_at.
    auto dropped = sqlite::query_scalar<std::int32_t>(
        conn,
        "SELECT COUNT(*) FROM actions WHERE status = 'dropped' AND datetime(updated_at) >= ?1 "
        "AND datetime(updated_at) < ?2",
        month.from, month.until);
    if (!dropped) return error::fail(dropped.error());
    eff.dropped_count = *dropped;
    return {};
}

}  // namespace

std::string local_today(std::chrono::system_clock::time_point now) { return periods::local_date(now); }

// Moves the date by `days`, backwards when negative. A text that does not parse is replaced by
// today's local date, so a bad text with -1 gives yesterday; the text comes back unchanged only if
// that fallback does not parse either.
std::string format_date_offset(const std::string& date, std::int32_t days) {
    auto ymd = periods::parse_date(date);
    if (!ymd) ymd = periods::parse_date(local_today());
    if (!ymd) return date;
    return periods::format_date(std::chrono::year_month_day{std::chrono::sys_days{*ymd} + std::chrono::days{days}});
}

// Refuses an unreadable date before running any query. After that each section is filled in turn,
// and a failing query returns its error without the parts already gathered.
Result<InsightsData> compute_insights(Connection& conn, const std::string& today_text) {
    auto day = periods::parse_date(today_text);
    if (!day) return error::fail(error::AppError::invalid_input(std::string(periods::kBadDate)));
    // From here on the queries bind today.text, which is formatted from the parsed day, and not
    // the caller's text.
    const Today today(*day);

    InsightsData data;
    auto& risks = data.risks;

    // The query gives one row per open blocker, so an action with two blockers that are both at
    // least 7 days old appears twice.
    auto blocked = sqlite::query_all(conn, kLongBlockedSql, map_blocked, today.text);
    if (!blocked) return error::fail(blocked.error());
    risks.long_blocked_actions = std::move(*blocked);

    // Only actions without a parent are counted, as in the overdue and waiting lists.
    auto inbox = sqlite::query_scalar<std::int32_t>(
        conn, "SELECT COUNT(*) FROM actions WHERE status = 'inbox' AND parent_id IS NULL");
    if (!inbox) return error::fail(inbox.error());
    risks.inbox_count = *inbox;

    // In kStaleSql the MAX with two arguments is NULL as soon as one of them is, which is why each
    // date has its own fallback to the creation date. Without it, a project with completions but
    // no progress would drop out of the list.
    auto stale = sqlite::query_all(conn, kStaleSql, map_stale, today.text);
    if (!stale) return error::fail(stale.error());
    risks.stale_projects = std::move(*stale);

    auto overdue = sqlite::query_all(conn, kOverdueSql, map_overdue, today.text);
    if (!overdue) return error::fail(overdue.error());
    risks.overdue_actions = std::move(*overdue);

    auto waiting = sqlite::query_all(conn, kLongWaitingSql, map_waiting, today.text);
    if (!waiting) return error::fail(waiting.error());
    risks.long_waiting_actions = std::move(*waiting);

    if (auto r = fill_project_health(conn, today, data.project_health); !r) return error::fail(r.error());
    if (auto r = fill_efficiency(conn, today, data.efficiency); !r) return error::fail(r.error());

    // Both bounds are calendar dates and both are included. The newest entries come first, so the
    // limit cuts off the oldest ones when there are more than 50.
    auto progress = sqlite::query_all(
        conn,
        "SELECT a.title, p.name, ap.content, date(ap.occurred_at) as occurred_date FROM action_progress ap "
        "JOIN actions a ON ap.action_id = a.id LEFT JOIN projects p ON a.project_id = p.id "
        "WHERE date(ap.occurred_at) >= ?1 AND date(ap.occurred_at) <= ?2 "
        "ORDER BY ap.occurred_at DESC LIMIT 50",
        map_progress, today.date(-14), today.text);
    if (!progress) return error::fail(progress.error());
    data.recent_progress = std::move(*progress);
    return data;
}

}  // namespace db::insights
