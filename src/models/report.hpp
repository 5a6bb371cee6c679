/*
 * Holds the plain data types behind reports. A ReportContext gathers item lists and counts for one
 * period and has no JSON form of its own. The argument records are built from JSON by their
 * from_json, and AiReport and the stream payloads go the other way through to_json. Dates and
 * times are kept as text throughout, so nothing here parses or compares them.
 */
#pragma once
// Report records: the data of one report period (memory only), the saved AI
// reports, the arguments that name a period, and the report stream payloads.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace models::report {

using models::json::Json;
using models::json::ReadResult;

// Differs from CreatedActionItem only in its time member. Two types keep the two lists of a
// ReportContext from being mixed up.
struct CompletedActionItem {
    std::string title;
    std::optional<std::string> project_name;
    std::string completed_at;
};

struct CreatedActionItem {
    std::string title;
    std::optional<std::string> project_name;
    std::string created_at;
};

struct ProgressItem {
    std::string content;
    std::string action_title;
    std::optional<std::string> project_name;
    std::string occurred_at;
};

// Used for both the new and the resolved blockers of a period, which is why either time may be
// none.
struct BlockerItem {
    std::string description;
    std::string action_title;
    std::string blocker_type;
    std::optional<std::string> created_at;
    std::optional<std::string> resolved_at;
};

// Here blocker_type comes before action_title, the reverse of BlockerItem. Both are strings, so
// positional values copied from one type to the other would compile with the two swapped.
struct ActiveBlockerItem {
    std::string description;
    std::string blocker_type;
    std::string action_title;
    std::optional<std::string> project_name;
    // A whole number of days that the builder of the record must fill in; it is not derived from
    // created_at here.
    std::int32_t blocked_days = 0;
    std::optional<std::string> expected_resolve_date;
    std::optional<std::string> blocking_action_title;
    std::string created_at;
};

struct WaitingItem {
    std::string title;
    std::optional<std::string> person_name;
    std::optional<std::string> waiting_since;
};

// The counts start at zero, so a summary that is never filled reads as an empty one.
struct StatusSummary {
    std::int32_t completed_count = 0;
    std::int32_t created_count = 0;
    std::int32_t inbox_count = 0;
    std::int32_t ready_count = 0;
    std::int32_t doing_count = 0;
    std::int32_t blocked_count = 0;
    std::int32_t waiting_count = 0;
};

// Owns its lists by value, so a copy duplicates each item. Both blocker lists share one element
// type, and only the member name tells new from resolved.
struct ReportContext {
    std::string report_type;
    std::string start_date;
    std::string end_date;
    std::vector<CompletedActionItem> completed_actions;
    std::vector<CreatedActionItem> created_actions;
    std::vector<ProgressItem> progress_items;
    std::vector<BlockerItem> new_blockers;
    std::vector<BlockerItem> resolved_blockers;
    std::vector<ActiveBlockerItem> active_blockers;
    std::vector<WaitingItem> waiting_items;
    StatusSummary status_summary;
};

// Argument records.
struct StreamReportInput {
    // from_json fills these by position and all are strings, so reordering them here without
    // changing from_json would silently swap values.
    std::string report_type, start_date, end_date, session_id;
    // These are the JSON keys, not the member names, and must match what from_json asks for. The
    // size counts too: with too few entries the array is padded with empty names, with too many it
    // does not compile.
    static constexpr std::array<std::string_view, 4> kFields{"reportType", "startDate", "endDate", "sessionId"};
    static constexpr std::string_view kExpecting = "struct StreamReportInput";
    static ReadResult<StreamReportInput> from_json(const Json& j);
};

// Filled through read_period along with GetReportInput. A member added at the end would stay at
// its default until that helper or from_json is changed to read it.
struct GenerateReportInput {
    std::string report_type, start_date, end_date;
    static constexpr std::array<std::string_view, 3> kFields{"reportType", "startDate", "endDate"};
    static constexpr std::string_view kExpecting = "struct GenerateReportInput";
    static ReadResult<GenerateReportInput> from_json(const Json& j);
};

struct GetReportInput {
    std::string report_type, start_date, end_date;
    static constexpr std::array<std::string_view, 3> kFields{"reportType", "startDate", "endDate"};
    static constexpr std::string_view kExpecting = "struct GetReportInput";
    static ReadResult<GetReportInput> from_json(const Json& j);
};

struct SaveReportInput {
    std::string report_type, start_date, end_date, content;
    static constexpr std::array<std::string_view, 4> kFields{"reportType", "startDate", "endDate", "content"};
    static constexpr std::string_view kExpecting = "struct SaveReportInput";
    static ReadResult<SaveReportInput> from_json(const Json& j);
};

struct ListReportsInput {
    std::string report_type;
    // None when the caller sends no limit or null, which is distinct from a limit of 0.
    std::optional<std::int32_t> limit;
    static constexpr std::array<std::string_view, 2> kFields{"reportType", "limit"};
    static constexpr std::string_view kExpecting = "struct ListReportsInput";
    static ReadResult<ListReportsInput> from_json(const Json& j);
};

// One saved AI report.
struct AiReport {
    std::string id, report_type, start_date, end_date, content, created_at;
    Json to_json() const;
};

// Stream event payloads ("ai-report-chunk" / "ai-report-done" share a shape).
struct ReportChunkPayload {
    std::string session_id, content;
    Json to_json() const;
};
using ReportDonePayload = ReportChunkPayload;

// Carries the same session id key as the chunk payload, with the text under "error" instead of
// "content".
struct ReportErrorPayload {
    std::string session_id, error;
    Json to_json() const;
};

}  // namespace models::report
