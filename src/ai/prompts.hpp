/*
 * Offers two groups of text builders: system messages that fix role, format and rules, and user
 * messages that carry the data. The service sends one of each per feature, so builders with the
 * same prefix belong together and should be changed together.
 */
#pragma once
// The system messages and user-message builders of every chat request.

#include "ai/models.hpp"
#include "models/insight.hpp"
#include "models/report.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ai::prompts {

// The report's kind word: "日报" for "daily", "周报" for anything else.
std::string_view report_kind(std::string_view report_type);

// Pass the report_type of the context given to report_user_prompt, so both messages name the same
// kind of report.
std::string report_system_prompt(std::string_view report_type);
std::string insights_system_prompt();
std::string dump_parse_system_prompt();
std::string title_system_prompt();
std::string notes_system_prompt();
std::string progress_system_prompt();

// Empty lists in the context are fine; they are written as an explicit empty marker.
std::string report_user_prompt(const ::models::report::ReportContext& ctx);
std::string insights_user_prompt(const ::models::insight::InsightsData& data);

// Notes or a project name that are missing or empty leave out their line.
std::string title_user_prompt(const std::string& title, const std::optional<std::string>& notes,
                              const std::optional<std::string>& project_name);
// Missing or empty notes are stated as （空）, not left out.
std::string notes_user_prompt(const std::string& title, const std::optional<std::string>& notes,
                              const std::optional<std::string>& project_name);
std::string progress_user_prompt(const std::string& content, const std::string& action_title,
                                 const std::optional<std::string>& action_notes,
                                 const std::optional<std::string>& project_name, const std::vector<std::string>& history);
std::string dump_parse_user_prompt(const std::string& text, const std::vector<ai::models::DumpProjectInfo>& projects,
                                   const std::vector<ai::models::DumpPersonInfo>& persons, const std::string& today);

// One decimal, as the insights message writes its averages.
std::string one_decimal(double v);

}  // namespace ai::prompts
