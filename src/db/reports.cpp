/*
 * Gathers the data for a report on a run of local days and keeps the generated reports in
 * ai_reports. The dates first become a UTC span through span_of; the period queries then bind that
 * span, or the plain dates for progress, and a mapper turns each row into a model item. Lists of
 * completed, created, progress and blocker events look at the period, whereas active blockers,
 * waiting items and the per-status counts start from the state at the time of the call. Reports
 * are identified by type, start date and end date, which is what saving and looking up rely on.
 */
#include "db/reports.hpp"

#include "db/periods.hpp"

#include <uuid/uuid.h>

#include <ctime>

namespace db::reports {

using namespace models::report;
using error::AppError;
using sqlite::Row;

namespace {

// Unwraps one column read inside a row mapper.
#define REPORT_COL(var, type, idx)              \
    auto var##_r = row.get<type>(idx);          \
    if (!var##_r) return error::fail(var##_r.error()); \
    auto var = std::move(*var##_r)

using OptText = std::optional<std::string>;

// Positions follow the select list of kCompletedSql. REPORT_COL returns from the mapper at the
// first column that cannot be read, so no half-filled item gets out. The project is optional
// because the left join gives NULL for an action without one.
Result<CompletedActionItem> map_completed(const Row& row) {
    REPORT_COL(title, std::string, 0);
    REPORT_COL(project, OptText, 1);
    REPORT_COL(at, std::string, 2);
    return CompletedActionItem{std::move(title), std::move(project), std::move(at)};
}

Result<CreatedActionItem> map_created(const Row& row) {
    REPORT_COL(title, std::string, 0);
    REPORT_COL(project, OptText, 1);
    REPORT_COL(at, std::string, 2);
    return CreatedActionItem{std::move(title), std::move(project), std::move(at)};
}

Result<ProgressItem> map_progress(const Row& row) {
    REPORT_COL(content, std::string, 0);
    REPORT_COL(title, std::string, 1);
    REPORT_COL(project, OptText, 2);
    REPORT_COL(at, std::string, 3);
    return ProgressItem{std::move(content), std::move(title), std::move(project), std::move(at)};
}

// Serves both kNewBlockersSql and kResolvedBlockersSql, so those two must keep the same column
// order. A new blocker can already carry a resolved stamp if it has been resolved since.
Result<BlockerItem> map_blocker(const Row& row) {
    REPORT_COL(description, std::string, 0);
    REPORT_COL(title, std::string, 1);
    REPORT_COL(kind, std::string, 2);
    REPORT_COL(created, OptText, 3);
    REPORT_COL(resolved, OptText, 4);
    return BlockerItem{std::move(description), std::move(title), std::move(kind), std::move(created), std::move(resolved)};
}

// Here the blocker type comes before the action title, the reverse of map_blocker. Both are text,
// so a mix-up would still compile and read without an error.
Result<ActiveBlockerItem> map_active(const Row& row) {
    REPORT_COL(description, std::string, 0);
    REPORT_COL(kind, std::string, 1);
    REPORT_COL(title, std::string, 2);
    REPORT_COL(project, OptText, 3);
    REPORT_COL(days, std::int32_t, 4);
    REPORT_COL(expected, OptText, 5);
    REPORT_COL(blocking, OptText, 6);
    REPORT_COL(created, std::string, 7);
    return ActiveBlockerItem{std::move(description), std::move(kind),     std::move(title),    std::move(project), days,
                             std::move(expected),    std::move(blocking), std::move(created)};
}

Result<WaitingItem> map_waiting(const Row& row) {
    REPORT_COL(title, std::string, 0);
    REPORT_COL(person, OptText, 1);
    REPORT_COL(since, OptText, 2);
    return WaitingItem{std::move(title), std::move(person), std::move(since)};
}

// Shared by get_report and list_reports, so both selects must supply six columns in this order.
Result<AiReport> map_report(const Row& row) {
    REPORT_COL(id, std::string, 0);
    REPORT_COL(type, std::string, 1);
    REPORT_COL(start, std::string, 2);
    REPORT_COL(end, std::string, 3);
    REPORT_COL(content, std::string, 4);
    REPORT_COL(created, std::string, 5);
    return AiReport{std::move(id), std::move(type), std::move(start), std::move(end), std::move(content), std::move(created)};
}

#undef REPORT_COL

// A period is a run of local days; the stamps are UTC, so each stamp is set
// against the UTC span of those days ([?1, ?2), see db/periods.hpp). The
// progress date is a calendar date and is compared with the days themselves.
constexpr const char* kCompletedSql =
    "SELECT a.title, p.name, a.completed_at FROM actions a "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE a.status = 'done' AND datetime(a.completed_at) >= ?1 AND datetime(a.completed_at) < ?2 "
    "ORDER BY a.completed_at DESC";

// datetime() brings each stamp to "YYYY-MM-DD HH:MM:SS" before the text comparison with the
// bounds; a raw stamp with a "T" between date and time would compare wrongly. Status plays no part
// here, so an action created and completed within the period appears in both lists.
constexpr const char* kCreatedSql =
    "SELECT a.title, p.name, a.created_at FROM actions a "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE datetime(a.created_at) >= ?1 AND datetime(a.created_at) < ?2 "
    "ORDER BY a.created_at DESC";

// Both ends are inclusive, unlike the half-open UTC spans. date() cuts off the time, so in a
// period from the 1st to the 7th an entry at 18:00 on the 7th still counts.
constexpr const char* kProgressSql =
    "SELECT ap.content, a.title, p.name, ap.occurred_at FROM action_progress ap "
    "JOIN actions a ON ap.action_id = a.id "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "WHERE date(ap.occurred_at) >= ?1 AND date(ap.occurred_at) <= ?2 "
    "ORDER BY ap.occurred_at DESC";

// Nothing here asks whether the blocker is still open, so one that was raised and resolved in the
// same period is listed as new and as resolved.
constexpr const char* kNewBlockersSql =
    "SELECT b.description, a.title, b.blocker_type, b.created_at, b.resolved_at FROM blockers b "
    "JOIN actions a ON b.action_id = a.id "
    "WHERE datetime(b.created_at) >= ?1 AND datetime(b.created_at) < ?2 "
    "ORDER BY b.created_at DESC";

constexpr const char* kResolvedBlockersSql =
    "SELECT b.description, a.title, b.blocker_type, b.created_at, b.resolved_at FROM blockers b "
    "JOIN actions a ON b.action_id = a.id "
    "WHERE b.resolved_at IS NOT NULL AND datetime(b.resolved_at) >= ?1 AND datetime(b.resolved_at) < ?2 "
    "ORDER BY b.resolved_at DESC";

// The days from the blocker's creation to the start of the end date (?1), on
// the local wall clock.
constexpr const char* kActiveBlockersSql =
    "SELECT b.description, b.blocker_type, a.title, p.name, "
    "CAST(julianday(?1) - julianday(b.created_at, 'localtime') AS INTEGER) AS blocked_days, "
    "b.expected_resolve_date, ba.title AS blocking_action_title, b.created_at FROM blockers b "
    "JOIN actions a ON b.action_id = a.id "
    "LEFT JOIN projects p ON a.project_id = p.id "
    "LEFT JOIN actions ba ON b.blocking_action_id = ba.id "
    "WHERE b.resolved_at IS NULL AND a.status = 'blocked' "
    "ORDER BY blocked_days DESC";

// ?1: the first instant after the end date.
constexpr const char* kWaitingSql =
    "SELECT a.title, pe.name, a.waiting_since FROM actions a "
    "LEFT JOIN persons pe ON a.waiting_for_person_id = pe.id "
    "WHERE a.status = 'waiting' AND (a.waiting_since IS NULL OR datetime(a.waiting_since) < ?1) "
    "ORDER BY a.waiting_since ASC";

// Converts inclusive local days to a UTC span that excludes its upper bound. At eight hours ahead
// of UTC, the 1st to the 7th runs from 16:00 UTC on the day before the 1st up to 16:00 UTC on the
// 7th. A date that cannot be converted becomes an invalid-input error here, before a query runs.
Result<periods::UtcSpan> span_of(const std::string& start_date, const std::string& end_date) {
    auto span = periods::local_days(start_date, end_date);
    if (!span) return error::fail(AppError::invalid_input(std::string(periods::kBadDate)));
    return std::move(*span);
}

// Mixes two kinds of numbers: completed and created are counted over the span, the other five
// describe the moment of the call and ignore the span.
Result<StatusSummary> status_summary(Connection& conn, const periods::UtcSpan& span) {
    StatusSummary s;
    // The conditions mirror those of kCompletedSql, as the next count mirrors kCreatedSql. A
    // change to one has to be made in the other, or the summary will disagree with the lists.
    auto c = sqlite::query_scalar<std::int32_t>(
        conn,
        "SELECT COUNT(*) FROM actions WHERE status = 'done' AND datetime(completed_at) >= ?1 "
        "AND datetime(completed_at) < ?2",
        span.from, span.until);
    if (!c) return error::fail(c.error());
    s.completed_count = *c;
    c = sqlite::query_scalar<std::int32_t>(
        conn, "SELECT COUNT(*) FROM actions WHERE datetime(created_at) >= ?1 AND datetime(created_at) < ?2", span.from,
        span.until);
    if (!c) return error::fail(c.error());
    s.created_count = *c;
    // Each statement is paired with the field that takes its result, so a further status needs one
    // more entry and no new code in the loop. These counts take top-level actions alone; the two
    // above include actions that have a parent.
    const std::pair<const char*, std::int32_t StatusSummary::*> current[] = {
        {"SELECT COUNT(*) FROM actions WHERE status = 'inbox' AND parent_id IS NULL", &StatusSummary::inbox_count},
        {"SELECT COUNT(*) FROM actions WHERE status = 'ready' AND parent_id IS NULL", &StatusSummary::ready_count},
        {"SELECT COUNT(*) FROM actions WHERE status = 'doing' AND parent_id IS NULL", &StatusSummary::doing_count},
        {"SELECT COUNT(*) FROM actions WHERE status = 'blocked' AND parent_id IS NULL", &StatusSummary::blocked_count},
        {"SELECT COUNT(*) FROM actions WHERE status = 'waiting' AND parent_id IS NULL", &StatusSummary::waiting_count},
    };
    for (const auto& [sql, member] : current) {
        auto n = sqlite::query_scalar<std::int32_t>(conn, sql);
        if (!n) return error::fail(n.error());
        // The member pointer selects which field of s receives this count.
        s.*member = *n;
    }
    return s;
}

}  // namespace

// Passing the end date twice makes a one-day span, of which just the upper bound is used. That
// bound is the first instant after the end date, so an action that began waiting late that day is
// included, as is one with no waiting_since.
Result<std::vector<WaitingItem>> query_waiting_items(Connection& conn, const std::string& end_date) {
    auto span = span_of(end_date, end_date);
    if (!span) return error::fail(span.error());
    return sqlite::query_all(conn, kWaitingSql, map_waiting, span->until);
}

Result<StatusSummary> query_status_summary(Connection& conn, const std::string& start_date, const std::string& end_date) {
    auto span = span_of(start_date, end_date);
    if (!span) return error::fail(span.error());
    return status_summary(conn, *span);
}

// Runs the queries one after another and fills the context as it goes. The first failure returns
// its error and drops what was gathered, so a caller gets a whole context or none. The sections
// are separate statements with no transaction around them here; they agree with each other because
// the caller's lock covers the whole call.
Result<ReportContext> collect_report_data(Connection& conn, const std::string& report_type, const std::string& start_date,
                                          const std::string& end_date) {
    auto span = span_of(start_date, end_date);
    if (!span) return error::fail(span.error());
    ReportContext ctx;
    ctx.report_type = report_type;
    ctx.start_date = start_date;
    ctx.end_date = end_date;

    auto completed = sqlite::query_all(conn, kCompletedSql, map_completed, span->from, span->until);
    if (!completed) return error::fail(completed.error());
    ctx.completed_actions = std::move(*completed);

    auto created = sqlite::query_all(conn, kCreatedSql, map_created, span->from, span->until);
    if (!created) return error::fail(created.error());
    ctx.created_actions = std::move(*created);

    // Binds the date strings themselves, which works because date() yields the same "%Y-%m-%d"
    // text, where text order is calendar order.
    auto progress = sqlite::query_all(conn, kProgressSql, map_progress, start_date, end_date);
    if (!progress) return error::fail(progress.error());
    ctx.progress_items = std::move(*progress);

    auto fresh = sqlite::query_all(conn, kNewBlockersSql, map_blocker, span->from, span->until);
    if (!fresh) return error::fail(fresh.error());
    ctx.new_blockers = std::move(*fresh);

    auto resolved = sqlite::query_all(conn, kResolvedBlockersSql, map_blocker, span->from, span->until);
    if (!resolved) return error::fail(resolved.error());
    ctx.resolved_blockers = std::move(*resolved);

    // The end date affects just the day count, not which blockers are listed. A blocker created at
    // 18:00 local time on the 3rd, with the 10th as end date, is 6.25 days old at the start of the
    // 10th, and the cast cuts that to 6.
    auto active = sqlite::query_all(conn, kActiveBlockersSql, map_active, end_date);
    if (!active) return error::fail(active.error());
    ctx.active_blockers = std::move(*active);

    // Uses the same statement and upper bound as query_waiting_items, so both give the same items
    // for one end date. The start date has no influence here.
    auto waiting = sqlite::query_all(conn, kWaitingSql, map_waiting, span->until);
    if (!waiting) return error::fail(waiting.error());
    ctx.waiting_items = std::move(*waiting);

    auto summary = status_summary(conn, *span);
    if (!summary) return error::fail(summary.error());
    ctx.status_summary = *summary;
    return ctx;
}

namespace {

std::string new_uuid() {
    uuid_t u;
    uuid_generate_random(u);
    // The text form of a UUID has 36 characters, and the 37th byte holds the terminating zero.
    char text[37];
    uuid_unparse_lower(u, text);
    return text;
}

std::string utc_now_text() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm, whereas gmtime would use a static buffer shared between
    // threads.
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

// The upsert depends on a unique constraint over type, start date and end date; SQLite rejects the
// conflict clause without one. On a conflict the content and created_at are replaced, and the UUID
// generated for this call is discarded.
Result<AiReport> save_report(Connection& conn, const SaveReportInput& input) {
    auto r = conn.execute(
        "INSERT INTO ai_reports (id, report_type, start_date, end_date, content, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT(report_type, start_date, end_date) DO UPDATE SET "
        "content = excluded.content, created_at = excluded.created_at",
        new_uuid(), input.report_type, input.start_date, input.end_date, input.content, utc_now_text());
    if (!r) return error::fail(r.error());
    // The stored id may be older than the one just generated, so the report is read back by its
    // key instead of being built from the input.
    auto back = get_report(conn, input.report_type, input.start_date, input.end_date);
    if (!back) return error::fail(back.error());
    // Two layers are unwrapped: the Result says whether the query worked, the optional inside it
    // whether a row was found. An absent row right after the write is treated as an error.
    if (!*back) return error::fail(AppError::other("保存报告后查询失败"));
    return std::move(**back);
}

// Finding no report is a normal outcome and gives an empty optional, which callers must tell apart
// from a failed query.
Result<std::optional<AiReport>> get_report(Connection& conn, const std::string& report_type, const std::string& start_date,
                                           const std::string& end_date) {
    return sqlite::query_optional(conn,
                                  "SELECT id, report_type, start_date, end_date, content, created_at FROM ai_reports "
                                  "WHERE report_type = ?1 AND start_date = ?2 AND end_date = ?3",
                                  map_report, report_type, start_date, end_date);
}

// The empty literal keeps position 4 filled for map_report while the stored report text stays out
// of the result. In SQLite a limit of 0 returns no rows and a negative one removes the limit.
Result<std::vector<AiReport>> list_reports(Connection& conn, const std::string& report_type, std::int32_t limit) {
    return sqlite::query_all(conn,
                             "SELECT id, report_type, start_date, end_date, '' AS content, created_at FROM ai_reports "
                             "WHERE report_type = ?1 ORDER BY start_date DESC LIMIT ?2",
                             map_report, report_type, limit);
}

}  // namespace db::reports
