#include "db/insights.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <unordered_map>

namespace db::insights {

using namespace models::insight;
using sqlite::Row;

namespace {

using OptText = std::optional<std::string>;

#define INSIGHT_COL(var, type, idx)                    \
    auto var##_r = row.get<type>(idx);                 \
    if (!var##_r) return error::fail(var##_r.error()); \
    auto var = std::move(*var##_r)

// Strict "%Y-%m-%d": four-digit year, two-digit month and day, a real date.
std::optional<std::chrono::year_month_day> parse_date(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto num = [&](size_t at, size_t len, int& out) {
        for (size_t i = at; i < at + len; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        std::from_chars(s.data() + at, s.data() + at + len, out);
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                    std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string format_ymd(std::chrono::year_month_day ymd) {
    char buf[16];
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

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

Result<OverdueActionRisk> map_overdue(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(title, std::string, 1);
    INSIGHT_COL(project, OptText, 2);
    INSIGHT_COL(due, std::string, 3);
    INSIGHT_COL(days, std::int32_t, 4);
    return OverdueActionRisk{id, std::move(title), std::move(project), std::move(due), days};
}

Result<WaitingActionRisk> map_waiting(const Row& row) {
    INSIGHT_COL(id, std::int64_t, 0);
    INSIGHT_COL(title, std::string, 1);
    INSIGHT_COL(person, OptText, 2);
    INSIGHT_COL(days, std::int32_t, 3);
    return WaitingActionRisk{id, std::move(title), std::move(person), days};
}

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

constexpr const char* kLongBlockedSql =
    "SELECT a.id, a.title, p.name, CAST(julianday(?1) - julianday(b.created_at) AS INTEGER) AS blocked_days, "
    "b.blocker_type, b.description FROM blockers b "
    "JOIN actions a ON b.action_id = a.id "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE b.resolved_at IS NULL AND a.status = 'blocked' AND julianday(?1) - julianday(b.created_at) >= 7 "
    "ORDER BY blocked_days DESC";

// The latest activity of each active project: its latest completion and its
// latest progress date, each falling back to the project's creation date.
constexpr const char* kStaleSql =
    "WITH done AS (SELECT project_id, MAX(date(completed_at)) AS d FROM actions "
    "WHERE status = 'done' AND completed_at IS NOT NULL GROUP BY +project_id), "
    "prog AS (SELECT a.project_id, MAX(date(ap.occurred_at)) AS d FROM action_progress ap "
    "JOIN actions a ON ap.action_id = a.id GROUP BY +a.project_id) "
    "SELECT p.id, p.name, CAST(julianday(?1) - julianday(MAX(COALESCE(done.d, date(p.created_at)), "
    "COALESCE(prog.d, date(p.created_at)))) AS INTEGER) AS days_since "
    "FROM projects p LEFT JOIN done ON done.project_id = p.id LEFT JOIN prog ON prog.project_id = p.id "
    "WHERE p.status = 'active' AND days_since >= 14 ORDER BY days_since DESC";

constexpr const char* kOverdueSql =
    "SELECT a.id, a.title, p.name, a.due_date, CAST(julianday(?1) - julianday(a.due_date) AS INTEGER) AS overdue_days "
    "FROM actions a LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE a.due_date IS NOT NULL AND a.due_date != '' AND +a.due_date < ?1 "
    "AND julianday(a.due_date) IS NOT NULL "  // a stored text that is no date is not overdue
    "AND a.status NOT IN ('done', 'dropped') AND a.parent_id IS NULL "
    "ORDER BY overdue_days DESC";

constexpr const char* kLongWaitingSql =
    "SELECT a.id, a.title, pe.name, CAST(julianday(?1) - julianday(a.waiting_since) AS INTEGER) AS waiting_days "
    "FROM actions a LEFT JOIN persons pe ON a.waiting_for_person_id = pe.id "
    "WHERE a.status = 'waiting' AND a.waiting_since IS NOT NULL AND a.waiting_since != '' "
    "AND julianday(?1) - julianday(a.waiting_since) >= 7 AND a.parent_id IS NULL "
    "ORDER BY waiting_days DESC";

// The five per-project counts, fused: each statement counts for every
// project at once, with its own condition and bounds. The unary plus keeps
// the engine from walking the project index (a random read per row) where one
// pass over the table is far cheaper.
constexpr const char* kProjectCountSql[5] = {
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'done' "
    "AND date(completed_at) >= ?1 AND date(completed_at) <= ?2 GROUP BY +project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE date(created_at) >= ?1 AND date(created_at) <= ?2 "
    "GROUP BY +project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'blocked' AND parent_id IS NULL GROUP BY +project_id",
    "SELECT a.project_id, COUNT(*) FROM action_progress ap JOIN actions a ON ap.action_id = a.id "
    "WHERE date(ap.occurred_at) >= ?1 AND date(ap.occurred_at) <= ?2 GROUP BY +a.project_id",
    "SELECT project_id, COUNT(*) FROM actions WHERE status = 'done' "
    "AND date(completed_at) >= ?1 AND date(completed_at) < ?2 GROUP BY +project_id",
};

using CountByProject = std::unordered_map<std::int64_t, std::int32_t>;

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
    auto rows = dated ? sqlite::query_all(conn, sql, map, from, to) : sqlite::query_all(conn, sql, map);
    if (!rows) return error::fail(rows.error());
    CountByProject out;
    for (const auto& [id, n] : *rows)
        if (id) out[*id] = n;
    return out;
}

int health_rank(const std::string& status) {
    if (status == "stale") return 0;
    if (status == "slowing") return 1;
    if (status == "active") return 2;
    return 3;
}

// Runs a prepared one-value statement again with new parameters.
template <class T, class... Args>
Result<T> rerun_scalar(sqlite::Statement& st, const Args&... args) {
    if (auto r = st.reset(); !r) return error::fail(r.error());
    if (auto b = st.bind_all(args...); !b) return error::fail(b.error());
    auto has = st.step();
    if (!has) return error::fail(has.error());
    if (!*has) return error::fail(error::AppError::database(std::string(sqlite::kNoRows)));
    return st.row().get<T>(0);
}

Result<void> fill_project_health(Connection& conn, const std::string& today, std::vector<ProjectHealthItem>& out) {
    const std::string d14 = format_date_offset(today, -14);
    const std::string d28 = format_date_offset(today, -28);
    auto projects = sqlite::query_all(
        conn, "SELECT p.id, p.name, p.color FROM projects p WHERE p.status = 'active' ORDER BY p.sort_order ASC",
        map_project);
    if (!projects) return error::fail(projects.error());

    const std::pair<const std::string*, const std::string*> bounds[5] = {
        {&d14, &today}, {&d14, &today}, {nullptr, nullptr}, {&d14, &today}, {&d28, &d14}};
    CountByProject counts[5];
    for (int i = 0; i < 5; ++i) {
        auto [from, to] = bounds[i];
        auto c = counts_by_project(conn, kProjectCountSql[i], from ? *from : today, to ? *to : today, from != nullptr);
        if (!c) return error::fail(c.error());
        counts[i] = std::move(*c);
    }
    auto count_of = [](const CountByProject& m, std::int64_t id) {
        auto it = m.find(id);
        return it == m.end() ? 0 : it->second;
    };
    for (auto& item : *projects) {
        item.completed_count = count_of(counts[0], item.project_id);
        item.created_count = count_of(counts[1], item.project_id);
        item.blocked_count = count_of(counts[2], item.project_id);
        item.progress_count = count_of(counts[3], item.project_id);
        item.prev_completed_count = count_of(counts[4], item.project_id);
        const auto completed = item.completed_count, prev = item.prev_completed_count;
        item.health_status = completed > 0 ? "active" : (item.progress_count > 0 ? "slowing" : "stale");
        item.trend = completed > prev ? "up" : (completed < prev ? "down" : "stable");
    }
    std::stable_sort(projects->begin(), projects->end(), [](const ProjectHealthItem& a, const ProjectHealthItem& b) {
        return health_rank(a.health_status) < health_rank(b.health_status);
    });
    out = std::move(*projects);
    return {};
}

Result<void> fill_efficiency(Connection& conn, const std::string& today, EfficiencyInsights& eff) {
    const std::string d30 = format_date_offset(today, -30);
    auto rows = sqlite::query_all(
        conn,
        "SELECT CAST(strftime('%w', completed_at) AS INTEGER) as dow, COUNT(*) as cnt FROM actions "
        "WHERE status = 'done' AND date(completed_at) >= ?1 AND date(completed_at) <= ?2 GROUP BY dow",
        [](const Row& row) -> Result<std::pair<std::int32_t, std::int32_t>> {
            auto dow = row.get<std::int32_t>(0);
            if (!dow) return error::fail(dow.error());
            auto cnt = row.get<std::int32_t>(1);
            if (!cnt) return error::fail(cnt.error());
            return std::pair{*dow, *cnt};
        },
        d30, today);
    if (!rows) return error::fail(rows.error());
    eff.weekday_distribution.fill(0);
    for (auto [dow, cnt] : *rows) {
        if (dow < 0 || dow > 6) continue;
        eff.weekday_distribution[dow == 0 ? 6 : dow - 1] = cnt;
    }

    auto week = conn.prepare(
        "SELECT COUNT(*) FROM actions WHERE status = 'done' AND date(completed_at) >= ?1 AND date(completed_at) <= ?2");
    if (!week) return error::fail(week.error());
    for (int k = 0; k < 4; ++k) {
        std::string start = format_date_offset(today, -27 + 7 * k);
        std::string end = format_date_offset(today, -21 + 7 * k);
        auto n = rerun_scalar<std::int32_t>(*week, start, end);
        if (!n) return error::fail(n.error());
        auto tail = [](const std::string& s) { return s.size() > 5 ? s.substr(5) : std::string(); };
        eff.weekly_throughput.push_back({tail(start) + "-" + tail(end), *n});
    }

    auto life = sqlite::query_scalar<double>(
        conn,
        "SELECT COALESCE(AVG(julianday(completed_at) - julianday(created_at)), 0) FROM actions "
        "WHERE status = 'done' AND date(completed_at) >= ?1 AND date(completed_at) <= ?2 "
        "AND completed_at IS NOT NULL AND created_at IS NOT NULL",
        d30, today);
    if (!life) return error::fail(life.error());
    eff.avg_lifecycle_days = *life;

    auto resolve = sqlite::query_scalar<double>(
        conn,
        "SELECT COALESCE(AVG(julianday(resolved_at) - julianday(created_at)), 0) FROM blockers "
        "WHERE resolved_at IS NOT NULL AND date(resolved_at) >= ?1 AND date(resolved_at) <= ?2",
        d30, today);
    if (!resolve) return error::fail(resolve.error());
    eff.avg_blocker_resolve_days = *resolve;

    auto done = sqlite::query_scalar<std::int32_t>(
        conn, "SELECT COUNT(*) FROM actions WHERE status = 'done' AND date(completed_at) >= ?1 AND date(completed_at) <= ?2",
        d30, today);
    if (!done) return error::fail(done.error());
    eff.done_count = *done;
    auto dropped = sqlite::query_scalar<std::int32_t>(
        conn, "SELECT COUNT(*) FROM actions WHERE status = 'dropped' AND date(updated_at) >= ?1 AND date(updated_at) <= ?2",
        d30, today);
    if (!dropped) return error::fail(dropped.error());
    eff.dropped_count = *dropped;
    return {};
}

}  // namespace

std::string local_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string format_date_offset(const std::string& date, std::int32_t days) {
    auto ymd = parse_date(date);
    if (!ymd) ymd = parse_date(local_today());
    if (!ymd) return date;
    return format_ymd(std::chrono::year_month_day{std::chrono::sys_days{*ymd} + std::chrono::days{days}});
}

Result<InsightsData> compute_insights(Connection& conn, const std::string& today) {
    InsightsData data;
    auto& risks = data.risks;

    auto blocked = sqlite::query_all(conn, kLongBlockedSql, map_blocked, today);
    if (!blocked) return error::fail(blocked.error());
    risks.long_blocked_actions = std::move(*blocked);

    auto inbox = sqlite::query_scalar<std::int32_t>(
        conn, "SELECT COUNT(*) FROM actions WHERE status = 'inbox' AND parent_id IS NULL");
    if (!inbox) return error::fail(inbox.error());
    risks.inbox_count = *inbox;

    auto stale = sqlite::query_all(conn, kStaleSql, map_stale, today);
    if (!stale) return error::fail(stale.error());
    risks.stale_projects = std::move(*stale);

    auto overdue = sqlite::query_all(conn, kOverdueSql, map_overdue, today);
    if (!overdue) return error::fail(overdue.error());
    risks.overdue_actions = std::move(*overdue);

    auto waiting = sqlite::query_all(conn, kLongWaitingSql, map_waiting, today);
    if (!waiting) return error::fail(waiting.error());
    risks.long_waiting_actions = std::move(*waiting);

    if (auto r = fill_project_health(conn, today, data.project_health); !r) return error::fail(r.error());
    if (auto r = fill_efficiency(conn, today, data.efficiency); !r) return error::fail(r.error());

    auto progress = sqlite::query_all(
        conn,
        "SELECT a.title, p.name, ap.content, date(ap.occurred_at) as occurred_date FROM action_progress ap "
        "JOIN actions a ON ap.action_id = a.id LEFT JOIN projects p ON a.project_id = p.id "
        "WHERE date(ap.occurred_at) >= ?1 AND date(ap.occurred_at) <= ?2 "
        "ORDER BY ap.occurred_at DESC LIMIT 50",
        map_progress, format_date_offset(today, -14), today);
    if (!progress) return error::fail(progress.error());
    data.recent_progress = std::move(*progress);
    return data;
}

}  // namespace db::insights
