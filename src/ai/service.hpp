#pragma once
// The chat requests of the AI commands: plain requests that answer once, and
// streamed requests whose pieces go out as events tagged with a session id.

#include "ai/chat.hpp"
#include "ai/models.hpp"
#include "models/insight.hpp"
#include "models/report.hpp"
#include "ports.hpp"

#include <expected>
#include <string>
#include <vector>

namespace ai::service {

template <class T>
using ServiceResult = std::expected<T, std::string>;

// The client options every new client gets (time-outs, back-off). Tests shorten them.
void set_client_options(chat::ClientOptions options);
chat::ClientOptions client_options();

chat::Client create_client(const models::AiConfig& config);

// Trims, drops one leading label ("优化后的标题：" ...) and one pair of wrapping
// double quotes.
std::string clean_ai_output(std::string_view text);

// Drops a leading ```json or ``` fence and a trailing ``` fence, trimming around.
std::string strip_code_fence(std::string_view content);

ServiceResult<std::string> generate_report(const models::AiConfig& config, const ::models::report::ReportContext& ctx);
ServiceResult<std::vector<models::ParsedAction>> parse_dump(const models::AiConfig& config,
                                                            const models::DumpParseContext& ctx);
ServiceResult<std::string> optimize_title(const models::AiConfig& config, const models::OptimizeContext& ctx);
ServiceResult<std::string> optimize_notes(const models::AiConfig& config, const models::OptimizeContext& ctx);
ServiceResult<std::string> optimize_progress(const models::AiConfig& config, const models::ProgressOptimizeContext& ctx);
models::TestConnectionResult test_connection(const models::AiConfig& config);

// Stream task bodies: each emits zero or more pieces and exactly one terminal event.
void generate_report_stream(ports::Platform& platform, const models::AiConfig& config,
                            const ::models::report::ReportContext& ctx, const std::string& session_id);
void generate_insights_stream(ports::Platform& platform, const models::AiConfig& config,
                              const ::models::insight::InsightsData& data, const std::string& session_id);
void parse_dump_stream(ports::Platform& platform, const models::AiConfig& config, const models::DumpParseContext& ctx,
                       const std::string& session_id);

}  // namespace ai::service
