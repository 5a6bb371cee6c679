/*
 * Converts an action's references between C++ records and JSON, and their kind between enum and
 * text. Reading goes field by field into locals and then builds the record in one step. Unknown
 * kind text gives none through reference_type_from_str, while reference_type_from_stored turns it
 * into File.
 */
#include "models/reference.hpp"

namespace models::reference {

using json::field;
using json::opt_field;
using json::to_json_value;

std::optional<ReferenceType> reference_type_from_str(std::string_view s) {
    return json::enum_from_str<ReferenceType>(s);
}

ReferenceType reference_type_from_stored(std::string_view s) {
    // For example "folder" gives Folder, while "Folder" matches no exact text, comes back as none
    // and so becomes File.
    return reference_type_from_str(s).value_or(ReferenceType::File);
}

std::string_view to_str(ReferenceType t) { return json::enum_to_str(t); }

Json ActionReference::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["action_id"] = action_id;
    j["ref_type"] = to_json_value(ref_type);
    j["path"] = path;
    j["title"] = to_json_value(title);
    j["created_at"] = created_at;
    return j;
}

ReadResult<ActionReference> ActionReference::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, field<std::int64_t>(j, "id"));
    ORVANTA_JSON_TRY(action_id, field<std::int64_t>(j, "action_id"));
    ORVANTA_JSON_TRY(ref_type, field<ReferenceType>(j, "ref_type"));
    ORVANTA_JSON_TRY(path, field<std::string>(j, "path"));
    ORVANTA_JSON_TRY(title, opt_field<std::string>(j, "title"));
    ORVANTA_JSON_TRY(created_at, field<std::string>(j, "created_at"));
    // Values are matched to members by position, so this order must follow the struct's. A swap of
    // path and created_at, both strings, would still compile.
    return ActionReference{id, action_id, ref_type, std::move(path), std::move(title), std::move(created_at)};
}

ReadResult<CreateReferenceInput> CreateReferenceInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(ref_type, field<ReferenceType>(j, "ref_type"));
    ORVANTA_JSON_TRY(path, field<std::string>(j, "path"));
    ORVANTA_JSON_TRY(title, opt_field<std::string>(j, "title"));
    return CreateReferenceInput{ref_type, std::move(path), std::move(title)};
}

ReadResult<UpdateReferenceInput> UpdateReferenceInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(title, opt_field<std::string>(j, "title"));
    return UpdateReferenceInput{std::move(title)};
}

}  // namespace models::reference
