/*
 * Converts the AI feature's data between JSON and C++ structs, and reads a list of actions from
 * raw text. The from_json functions read the fields one by one and build the struct at the end, so
 * no half-filled value is returned. Ids of actions take a more tolerant path, through
 * lenient_field and deserialize_optional_i64_lenient, which also accepts numbers written as
 * strings. parse_actions adds a check for repeated keys while the text is being parsed, because
 * the finished document no longer shows them.
 */
#include "ai/models.hpp"

#include <limits>
#include <set>

namespace ai::models {

using ::models::json::read;
using ::models::json::read_error;
using ::models::json::strict_field;
using ::models::json::to_json_value;

ReadResult<AiConfig> AiConfig::from_json(const Json& j) {
    ORVANTA_JSON_TRY(url, strict_field<std::string>(j, "apiUrl"));
    ORVANTA_JSON_TRY(key, strict_field<std::string>(j, "apiKey"));
    ORVANTA_JSON_TRY(model, strict_field<std::string>(j, "modelName"));
    // The members are filled by position and all three are strings, so a changed order would still
    // compile and mix them up.
    return AiConfig{std::move(url), std::move(key), std::move(model)};
}

Json AiConfig::to_json() const {
    Json j = Json::object();
    j["apiUrl"] = api_url;
    j["apiKey"] = api_key;
    j["modelName"] = model_name;
    return j;
}

// Null and the empty string both mean no value. A string must otherwise be an optional sign
// followed by decimal digits only, so "42" and "+42" give 42, while " 42" and "4.0" are refused.
ReadResult<std::optional<std::int64_t>> deserialize_optional_i64_lenient(const Json& v) {
    using Out = std::optional<std::int64_t>;
    if (v.is_null()) return Out{};
    // Unsigned values are tested first because is_number_integer is true for them as well. Without
    // the range check, 9223372036854775808 would turn negative in the conversion to a signed
    // integer.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return read_error("invalid number");
        return Out{static_cast<std::int64_t>(u)};
    }
    if (v.is_number_integer()) return Out{v.get<std::int64_t>()};
    // What is left among the numbers is floating point, refused even when it is whole, such as
    // 3.0.
    if (v.is_number()) return read_error("invalid number");
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.empty()) return Out{};
        size_t i = 0;
        bool negative = false;
        if (s[0] == '+' || s[0] == '-') {
            negative = s[0] == '-';
            i = 1;
        }
        // A sign with no digit after it is an error, unlike the empty string above.
        if (i == s.size()) return read_error("invalid digit found in string");
        // Accumulate towards the sign so that the minimum value fits.
        std::int64_t value = 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c < '0' || c > '9') return read_error("invalid digit found in string");
            int d = c - '0';
            if (negative) {
                // The limit is tested before multiplying, because signed overflow is undefined
                // behaviour. With -922337203685477580 so far, the digit 8 gives a bound of the
                // same value and passes, reaching the exact minimum; the digit 9 gives a bound
                // ending in 579, and the number is refused.
                if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10)
                    return read_error("number too small to fit in target type");
                value = value * 10 - d;
            } else {
                // The mirror case: after 922337203685477580 the digit 7 still fits and reaches the
                // maximum, while 8 is refused.
                if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10)
                    return read_error("number too large to fit in target type");
                value = value * 10 + d;
            }
        }
        return Out{value};
    }
    return read_error("expected number or string");
}

namespace {
// A missing key gives the same result as null or an empty string. Errors gain the field's name, as
// in "invalid number at field `projectId`".
ReadResult<std::optional<std::int64_t>> lenient_field(const Json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end()) return std::optional<std::int64_t>{};
    auto v = deserialize_optional_i64_lenient(*it);
    if (!v) return read_error(v.error() + " at field `" + std::string(key) + "`");
    return v;
}
}  // namespace

ReadResult<ParsedAction> ParsedAction::from_json(const Json& j) {
    ORVANTA_JSON_TRY(title, strict_field<std::string>(j, "title"));
    ORVANTA_JSON_TRY(project, lenient_field(j, "projectId"));
    ORVANTA_JSON_TRY(status, strict_field<std::optional<std::string>>(j, "status"));
    ORVANTA_JSON_TRY(energy, strict_field<std::optional<std::string>>(j, "energy"));
    ORVANTA_JSON_TRY(due, strict_field<std::optional<std::string>>(j, "dueDate"));
    ORVANTA_JSON_TRY(planned, strict_field<std::optional<std::string>>(j, "plannedDate"));
    ORVANTA_JSON_TRY(person, lenient_field(j, "waitingForPersonId"));
    ORVANTA_JSON_TRY(notes, strict_field<std::optional<std::string>>(j, "notes"));
    // Filled by position: status, energy, due, planned and notes share one type, and so do the two
    // ids, so the compiler would not notice a swap. Keep this order in step with the struct's
    // declaration.
    return ParsedAction{std::move(title), project,          std::move(status), std::move(energy),
                        std::move(due),   std::move(planned), person,          std::move(notes)};
}

// Every key is written even when its optional is empty, so a reader finds the same set of keys in
// each action.
Json ParsedAction::to_json() const {
    Json j = Json::object();
    j["title"] = title;
    j["projectId"] = to_json_value(project_id);
    j["status"] = to_json_value(status);
    j["energy"] = to_json_value(energy);
    j["dueDate"] = to_json_value(due_date);
    j["plannedDate"] = to_json_value(planned_date);
    j["waitingForPersonId"] = to_json_value(waiting_for_person_id);
    j["notes"] = to_json_value(notes);
    return j;
}

ReadResult<DumpProjectInfo> DumpProjectInfo::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, strict_field<std::int64_t>(j, "id"));
    ORVANTA_JSON_TRY(name, strict_field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(description, strict_field<std::optional<std::string>>(j, "description"));
    return DumpProjectInfo{id, std::move(name), std::move(description)};
}

ReadResult<DumpPersonInfo> DumpPersonInfo::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, strict_field<std::int64_t>(j, "id"));
    ORVANTA_JSON_TRY(name, strict_field<std::string>(j, "name"));
    return DumpPersonInfo{id, std::move(name)};
}

ReadResult<DumpParseContext> DumpParseContext::from_json(const Json& j) {
    ORVANTA_JSON_TRY(text, strict_field<std::string>(j, "text"));
    ORVANTA_JSON_TRY(projects, strict_field<std::vector<DumpProjectInfo>>(j, "projects"));
    ORVANTA_JSON_TRY(persons, strict_field<std::vector<DumpPersonInfo>>(j, "persons"));
    ORVANTA_JSON_TRY(today, strict_field<std::string>(j, "today"));
    return DumpParseContext{std::move(text), std::move(projects), std::move(persons), std::move(today)};
}

ReadResult<OptimizeContext> OptimizeContext::from_json(const Json& j) {
    ORVANTA_JSON_TRY(title, strict_field<std::string>(j, "title"));
    ORVANTA_JSON_TRY(notes, strict_field<std::optional<std::string>>(j, "notes"));
    ORVANTA_JSON_TRY(project, strict_field<std::optional<std::string>>(j, "projectName"));
    // Notes and project name have the same type, so only their position keeps them apart.
    return OptimizeContext{std::move(title), std::move(notes), std::move(project)};
}

ReadResult<ProgressOptimizeContext> ProgressOptimizeContext::from_json(const Json& j) {
    ORVANTA_JSON_TRY(content, strict_field<std::string>(j, "content"));
    ORVANTA_JSON_TRY(title, strict_field<std::string>(j, "actionTitle"));
    ORVANTA_JSON_TRY(notes, strict_field<std::optional<std::string>>(j, "actionNotes"));
    ORVANTA_JSON_TRY(project, strict_field<std::optional<std::string>>(j, "projectName"));
    ORVANTA_JSON_TRY(history, strict_field<std::vector<std::string>>(j, "history"));
    return ProgressOptimizeContext{std::move(content), std::move(title), std::move(notes), std::move(project),
                                   std::move(history)};
}

Json TestConnectionResult::to_json() const {
    Json j = Json::object();
    j["success"] = success;
    j["message"] = message;
    // Left out altogether when there is no model info, rather than written as null.
    if (model_info) j["modelInfo"] = *model_info;
    return j;
}

Json DumpParseItemPayload::to_json() const {
    Json j = Json::object();
    j["sessionId"] = session_id;
    j["item"] = item.to_json();
    j["index"] = index;
    return j;
}

Json DumpParseDonePayload::to_json() const {
    Json j = Json::object();
    j["sessionId"] = session_id;
    j["total"] = total;
    // Written only when true; a reader must take a missing cutShort as false.
    if (cut_short) j["cutShort"] = true;
    return j;
}

Json DumpParseErrorPayload::to_json() const {
    Json j = Json::object();
    j["sessionId"] = session_id;
    j["error"] = error;
    return j;
}

// Parses the whole text first, then looks at the duplicate found, and converts to actions last. A
// syntax error is therefore reported ahead of a repeated key, and a repeated key ahead of a field
// of the wrong type.
ReadResult<std::vector<ParsedAction>> parse_actions(std::string_view text) {
    // A key given twice in one object is refused, not silently overwritten.
    std::vector<std::set<std::string>> open_objects;
    // Keeps the first repeated key only; later ones do not replace it.
    std::optional<std::string> duplicate;
    // Each open object has its own set of keys, pushed at its start and popped at its end. Two
    // items that both have a title are fine, while {"title":"a","title":"b"} is caught at the
    // second key. Nested objects and keys that no struct uses are checked as well.
    Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
                    duplicate = parsed.get<std::string>();
                break;
            default: break;
        }
        // The callback only watches: returning false would make the parser discard the element.
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end(), track);
    } catch (const Json::exception& e) {
        return read_error(e.what());
    }
    // Reported here and not from the callback, whose return value can only keep or drop an
    // element.
    if (duplicate) return read_error("duplicate field `" + *duplicate + "`");
    return read<std::vector<ParsedAction>>(doc);
}

}  // namespace ai::models
