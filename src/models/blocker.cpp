/*
 * Turns blockers into JSON and JSON into the inputs that create or change them. Reading takes one
 * key at a time, and the first that fails ends from_json with that key's message, so a partly
 * filled input never comes back. Kind texts go through the table beside the enum in both
 * directions.
 */
#include "models/blocker.hpp"

namespace models::blocker {

using json::field;
using json::opt_field;
using json::to_json_value;

std::optional<BlockerType> blocker_type_from_str(std::string_view s) { return json::enum_from_str<BlockerType>(s); }

BlockerType blocker_type_from_stored(std::string_view s) {
    // A row storing "legal" still loads, as External, while from_json refuses the same text with
    // an error.
    return blocker_type_from_str(s).value_or(BlockerType::External);
}

// Indexes the text table without a range check, so t must be one of the declared kinds.
std::string_view to_str(BlockerType t) { return json::enum_to_str(t); }

Json Blocker::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["action_id"] = action_id;
    j["blocker_type"] = to_json_value(blocker_type);
    j["description"] = description;
    // An empty optional becomes null, so the key is present either way.
    j["blocking_action_id"] = to_json_value(blocking_action_id);
    j["expected_resolve_date"] = to_json_value(expected_resolve_date);
    j["resolved_at"] = to_json_value(resolved_at);
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

ReadResult<CreateBlockerInput> CreateBlockerInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(action_id, field<std::int64_t>(j, "action_id"));
    ORVANTA_JSON_TRY(blocker_type, field<BlockerType>(j, "blocker_type"));
    ORVANTA_JSON_TRY(description, field<std::string>(j, "description"));
    ORVANTA_JSON_TRY(blocking_action_id, opt_field<std::int64_t>(j, "blocking_action_id"));
    ORVANTA_JSON_TRY(expected_resolve_date, opt_field<std::string>(j, "expected_resolve_date"));
    // Filled by position: the order must follow the members' declaration, or the two optional
    // values could land wrongly.
    return CreateBlockerInput{action_id, blocker_type, std::move(description), blocking_action_id,
                              std::move(expected_resolve_date)};
}

ReadResult<UpdateBlockerInput> UpdateBlockerInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(blocker_type, opt_field<BlockerType>(j, "blocker_type"));
    ORVANTA_JSON_TRY(description, opt_field<std::string>(j, "description"));
    ORVANTA_JSON_TRY(blocking_action_id, opt_field<std::int64_t>(j, "blocking_action_id"));
    ORVANTA_JSON_TRY(expected_resolve_date, opt_field<std::string>(j, "expected_resolve_date"));
    return UpdateBlockerInput{blocker_type, std::move(description), blocking_action_id,
                              std::move(expected_resolve_date)};
}

}  // namespace models::blocker
