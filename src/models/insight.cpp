/*
 * Serialises the insight figures, from single risks up to the whole InsightsData tree.
 * InsightsData::to_json calls the writers of its parts, and to_json_value walks each list and
 * calls to_json on its elements. Keys are camelCase, unlike the snake_case keys of blockers and
 * collections, so a key can't be copied from its member name.
 */
#include "models/insight.hpp"

namespace models::insight {

using models::json::to_json_value;

Json BlockedActionRisk::to_json() const {
    Json j = Json::object();
    j["actionId"] = action_id;
    j["title"] = title;
    // An action without a project gives null here, not an empty text.
    j["projectName"] = to_json_value(project_name);
    j["blockedDays"] = blocked_days;
    // The kind is already text in this struct, so it goes out as it stands, with no check against
    // the BlockerType texts.
    j["blockerType"] = blocker_type;
    j["blockerDescription"] = blocker_description;
    return j;
}

Json StaleProjectRisk::to_json() const {
    Json j = Json::object();
    j["projectId"] = project_id;
    j["projectName"] = project_name;
    j["daysSinceActivity"] = days_since_activity;
    return j;
}

Json OverdueActionRisk::to_json() const {
    Json j = Json::object();
    j["actionId"] = action_id;
    j["title"] = title;
    j["projectName"] = to_json_value(project_name);
    j["dueDate"] = due_date;
    j["overdueDays"] = overdue_days;
    return j;
}

Json WaitingActionRisk::to_json() const {
    Json j = Json::object();
    j["actionId"] = action_id;
    j["title"] = title;
    j["personName"] = to_json_value(person_name);
    j["waitingDays"] = waiting_days;
    return j;
}

Json RiskInsights::to_json() const {
    Json j = Json::object();
    // An empty list comes out as [] and not null, so readers can loop over it without a test.
    j["longBlockedActions"] = to_json_value(long_blocked_actions);
    j["inboxCount"] = inbox_count;
    j["staleProjects"] = to_json_value(stale_projects);
    j["overdueActions"] = to_json_value(overdue_actions);
    j["longWaitingActions"] = to_json_value(long_waiting_actions);
    return j;
}

Json ProjectHealthItem::to_json() const {
    Json j = Json::object();
    j["projectId"] = project_id;
    j["projectName"] = project_name;
    j["projectColor"] = to_json_value(project_color);
    j["completedCount"] = completed_count;
    j["createdCount"] = created_count;
    j["blockedCount"] = blocked_count;
    j["progressCount"] = progress_count;
    j["prevCompletedCount"] = prev_completed_count;
    j["healthStatus"] = health_status;
    j["trend"] = trend;
    return j;
}

Json WeeklyThroughput::to_json() const {
    Json j = Json::object();
    j["weekLabel"] = week_label;
    j["count"] = count;
    return j;
}

Json EfficiencyInsights::to_json() const {
    Json j = Json::object();
    Json days = Json::array();
    // Writes seven numbers whatever their values, zeros included, because a count's position is
    // what tells its weekday; skipping a zero would shift the later days.
    for (auto d : weekday_distribution) days.push_back(d);
    // Moves the finished array into place, so days must not be used after this line.
    j["weekdayDistribution"] = std::move(days);
    j["weeklyThroughput"] = to_json_value(weekly_throughput);
    j["avgLifecycleDays"] = avg_lifecycle_days;
    j["avgBlockerResolveDays"] = avg_blocker_resolve_days;
    j["doneCount"] = done_count;
    j["droppedCount"] = dropped_count;
    return j;
}

Json InsightProgressItem::to_json() const {
    Json j = Json::object();
    j["actionTitle"] = action_title;
    j["projectName"] = to_json_value(project_name);
    j["content"] = content;
    j["occurredAt"] = occurred_at;
    return j;
}

Json InsightsData::to_json() const {
    Json j = Json::object();
    // A single struct calls to_json directly, while the lists below go through to_json_value for
    // the loop.
    j["risks"] = risks.to_json();
    j["projectHealth"] = to_json_value(project_health);
    j["efficiency"] = efficiency.to_json();
    j["recentProgress"] = to_json_value(recent_progress);
    return j;
}

}  // namespace models::insight
