#pragma once
// The AI commands: settings, plain and streamed chat requests, insights and the
// saved reports. All run on the runtime's workers; each answers a JSON value or
// an AppError. The database lock is held only while data is read, never while
// the chat service is awaited.

#include "ai/models.hpp"
#include "commands/dispatcher.hpp"
#include "error.hpp"
#include "models/report.hpp"

#include <string>

namespace commands::ai {

using error::Result;

// The message prefix of an unusable database lock.
inline constexpr std::string_view kLockFailed = "获取数据库锁失败: ";
inline constexpr std::string_view kNotConfigured = "请先在设置中配置 AI";

Result<Json> get_ai_config(Context& ctx);
Result<Json> set_ai_config(Context& ctx, const ::ai::models::AiConfig& config);
Result<Json> test_ai_connection(Context& ctx);

Result<Json> ai_generate_report(Context& ctx, const ::models::report::GenerateReportInput& input);
Result<Json> ai_parse_dump(Context& ctx, const ::ai::models::DumpParseContext& context);
Result<Json> ai_optimize_title(Context& ctx, const ::ai::models::OptimizeContext& context);
Result<Json> ai_optimize_notes(Context& ctx, const ::ai::models::OptimizeContext& context);
Result<Json> ai_optimize_progress(Context& ctx, const ::ai::models::ProgressOptimizeContext& context);

// Answer at once (null, or the insights data) and leave a detached stream task.
Result<Json> ai_generate_report_stream(Context& ctx, const ::models::report::StreamReportInput& input);
Result<Json> ai_generate_insights_stream(Context& ctx, const std::string& session_id);
Result<Json> ai_parse_dump_stream(Context& ctx, const ::ai::models::DumpParseContext& context,
                                  const std::string& session_id);

Result<Json> compute_insights(Context& ctx);

Result<Json> save_ai_report(Context& ctx, const ::models::report::SaveReportInput& input);
Result<Json> get_ai_report(Context& ctx, const ::models::report::GetReportInput& input);
Result<Json> list_ai_reports(Context& ctx, const ::models::report::ListReportsInput& input);

}  // namespace commands::ai
