/*
 * Groups the insight figures into a tree with InsightsData at its root. Each struct writes itself
 * through to_json and none has from_json, so the JSON reader can't build them. Counts and averages
 * start at zero and lists start empty, which makes a default-built tree valid to write.
 */
#pragma once
// The insights figures of one day: risks, project health, completion pattern
// and recent progress. Built from SQL, written to JSON only.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace models::insight {

using models::json::Json;

// The project name is optional because an action may have none; StaleProjectRisk, which is about a
// project, has a plain one.
struct BlockedActionRisk {
    std::int64_t action_id = 0;
    std::string title;
    std::optional<std::string> project_name;
    std::int32_t blocked_days = 0;
    // Held as text, not as BlockerType, so texts outside that enum can pass through.
    std::string blocker_type;
    std::string blocker_description;
    Json to_json() const;
};

struct StaleProjectRisk {
    std::int64_t project_id = 0;
    std::string project_name;
    std::int32_t days_since_activity = 0;
    Json to_json() const;
};

struct OverdueActionRisk {
    std::int64_t action_id = 0;
    std::string title;
    std::optional<std::string> project_name;
    std::string due_date;
    std::int32_t overdue_days = 0;
    Json to_json() const;
};

struct WaitingActionRisk {
    std::int64_t action_id = 0;
    std::string title;
    std::optional<std::string> person_name;
    std::int32_t waiting_days = 0;
    Json to_json() const;
};

// Inbox pressure is a bare count, while the other risks list their items.
struct RiskInsights {
    std::vector<BlockedActionRisk> long_blocked_actions;
    std::int32_t inbox_count = 0;
    std::vector<StaleProjectRisk> stale_projects;
    std::vector<OverdueActionRisk> overdue_actions;
    std::vector<WaitingActionRisk> long_waiting_actions;
    Json to_json() const;
};

struct ProjectHealthItem {
    std::int64_t project_id = 0;
    std::string project_name;
    std::optional<std::string> project_color;
    std::int32_t completed_count = 0;
    std::int32_t created_count = 0;
    std::int32_t blocked_count = 0;
    std::int32_t progress_count = 0;
    std::int32_t prev_completed_count = 0;
    std::string health_status;
    std::string trend;
    Json to_json() const;
};

struct WeeklyThroughput {
    std::string week_label;
    std::int32_t count = 0;
    Json to_json() const;
};

struct EfficiencyInsights {
    // The braces zero all seven counts; without them a local EfficiencyInsights would start with
    // indeterminate values.
    std::array<std::int32_t, 7> weekday_distribution{};
    std::vector<WeeklyThroughput> weekly_throughput;
    // Not optional: with nothing to average it stays 0 and is written as a number, so a reader
    // can't tell "no data" from a true zero.
    double avg_lifecycle_days = 0;
    double avg_blocker_resolve_days = 0;
    std::int32_t done_count = 0;
    std::int32_t dropped_count = 0;
    Json to_json() const;
};

struct InsightProgressItem {
    std::string action_title;
    std::optional<std::string> project_name;
    std::string content;
    std::string occurred_at;
    Json to_json() const;
};

struct InsightsData {
    RiskInsights risks;
    std::vector<ProjectHealthItem> project_health;
    EfficiencyInsights efficiency;
    std::vector<InsightProgressItem> recent_progress;
    Json to_json() const;
};

}  // namespace models::insight
