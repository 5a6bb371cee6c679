/*
 * Reads the arguments of the report commands from JSON and writes saved reports and stream
 * payloads back. Keys are camelCase in both directions, unlike the snake_case members that hold
 * the values. String arguments go through strict_field, and the optional list limit is handled by
 * hand.
 */
#include "models/report.hpp"

namespace models::report {

using models::json::strict_field;

ReadResult<StreamReportInput> StreamReportInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(t, strict_field<std::string>(j, "reportType"));
    ORVANTA_JSON_TRY(s, strict_field<std::string>(j, "startDate"));
    ORVANTA_JSON_TRY(e, strict_field<std::string>(j, "endDate"));
    ORVANTA_JSON_TRY(id, strict_field<std::string>(j, "sessionId"));
    return StreamReportInput{std::move(t), std::move(s), std::move(e), std::move(id)};
}

namespace {
// Shared by the argument records made of just a period. T must be an aggregate whose members are
// type, start and end in that order, because the values are placed by position.
template <class T>
ReadResult<T> read_period(const Json& j) {
    ORVANTA_JSON_TRY(t, strict_field<std::string>(j, "reportType"));
    ORVANTA_JSON_TRY(s, strict_field<std::string>(j, "startDate"));
    ORVANTA_JSON_TRY(e, strict_field<std::string>(j, "endDate"));
    return T{std::move(t), std::move(s), std::move(e)};
}
}  // namespace

ReadResult<GenerateReportInput> GenerateReportInput::from_json(const Json& j) { return read_period<GenerateReportInput>(j); }
ReadResult<GetReportInput> GetReportInput::from_json(const Json& j) { return read_period<GetReportInput>(j); }

ReadResult<SaveReportInput> SaveReportInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(t, strict_field<std::string>(j, "reportType"));
    ORVANTA_JSON_TRY(s, strict_field<std::string>(j, "startDate"));
    ORVANTA_JSON_TRY(e, strict_field<std::string>(j, "endDate"));
    ORVANTA_JSON_TRY(c, strict_field<std::string>(j, "content"));
    return SaveReportInput{std::move(t), std::move(s), std::move(e), std::move(c)};
}

ReadResult<ListReportsInput> ListReportsInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(t, strict_field<std::string>(j, "reportType"));
    auto it = j.find("limit");
    std::optional<std::int32_t> limit;
    // A missing limit and an explicit null both skip this block and leave the limit as none.
    if (it != j.end() && !it->is_null()) {
        // Floats are turned away before the integer read, whole ones too: 10.0 is refused where 10
        // goes on to be read. The message names the field.
        if (it->is_number_float())
            return models::json::read_error("invalid type: " + models::json::describe(*it) + ", expected i32 at field `limit`");
        ORVANTA_JSON_TRY(l, models::json::read<std::int32_t>(*it));
        limit = l;
    }
    return ListReportsInput{std::move(t), limit};
}

Json AiReport::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["reportType"] = report_type;
    j["startDate"] = start_date;
    j["endDate"] = end_date;
    j["content"] = content;
    j["createdAt"] = created_at;
    return j;
}

// Serves the done event as well, since ReportDonePayload is an alias of this type.
Json ReportChunkPayload::to_json() const {
    Json j = Json::object();
    j["sessionId"] = session_id;
    j["content"] = content;
    return j;
}

Json ReportErrorPayload::to_json() const {
    Json j = Json::object();
    j["sessionId"] = session_id;
    j["error"] = error;
    return j;
}

}  // namespace models::report
