/*
 * Writes projects as JSON and reads the inputs that create, update and reorder them. The readers
 * differ in what they demand: creating needs a name, reordering needs both of its values, updating
 * needs nothing. The update reader keeps a third state for collection_id, which empty() has to
 * test differently from the other members.
 */
#include "models/project.hpp"

namespace models::project {

using json::field;
using json::opt_field;
using json::patch_field;
using json::to_json_value;

Json Project::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    // Goes out as its text, not its number: ProjectType::Someday becomes "someday".
    j["project_type"] = to_json_value(project_type);
    j["status"] = to_json_value(status);
    j["color"] = to_json_value(color);
    j["icon"] = to_json_value(icon);
    j["sort_order"] = sort_order;
    j["is_archived"] = is_archived;
    j["description"] = to_json_value(description);
    j["goal"] = to_json_value(goal);
    j["deadline"] = to_json_value(deadline);
    j["collection_id"] = to_json_value(collection_id);
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

ReadResult<CreateProjectInput> CreateProjectInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(status, opt_field<ProjectStatus>(j, "status"));
    ORVANTA_JSON_TRY(color, opt_field<std::string>(j, "color"));
    ORVANTA_JSON_TRY(icon, opt_field<std::string>(j, "icon"));
    ORVANTA_JSON_TRY(description, opt_field<std::string>(j, "description"));
    ORVANTA_JSON_TRY(goal, opt_field<std::string>(j, "goal"));
    ORVANTA_JSON_TRY(deadline, opt_field<std::string>(j, "deadline"));
    // The order is that of the struct's members. Five of them are optional strings, so the
    // compiler would not notice a goal and a deadline changing places.
    return CreateProjectInput{std::move(name),        status,          std::move(color),   std::move(icon),
                              std::move(description), std::move(goal), std::move(deadline)};
}

ReadResult<UpdateProjectInput> UpdateProjectInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, opt_field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(status, opt_field<ProjectStatus>(j, "status"));
    ORVANTA_JSON_TRY(color, opt_field<std::string>(j, "color"));
    ORVANTA_JSON_TRY(icon, opt_field<std::string>(j, "icon"));
    ORVANTA_JSON_TRY(sort_order, opt_field<std::int32_t>(j, "sort_order"));
    ORVANTA_JSON_TRY(description, opt_field<std::string>(j, "description"));
    ORVANTA_JSON_TRY(goal, opt_field<std::string>(j, "goal"));
    ORVANTA_JSON_TRY(deadline, opt_field<std::string>(j, "deadline"));
    // Read with patch_field because null has a meaning of its own here: a missing key leaves the
    // collection alone, null takes the project out of it, and a number such as 5 puts it into that
    // one.
    ORVANTA_JSON_TRY(collection_id, patch_field<std::int64_t>(j, "collection_id"));
    return UpdateProjectInput{std::move(name),        status,          std::move(color),    std::move(icon), sort_order,
                              std::move(description), std::move(goal), std::move(deadline), collection_id};
}

bool UpdateProjectInput::empty() const {
    // The optionals are asked whether they hold a value, so a sort_order of 0 counts as a change.
    // {"goal": null} alone leaves this true, but {"collection_id": null} makes it false, since
    // that null is a change to carry out.
    return !name && !status && !color && !icon && !sort_order && !description && !goal && !deadline &&
           collection_id.absent();
}

ReadResult<ReorderProjectInput> ReorderProjectInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, field<std::int64_t>(j, "id"));
    ORVANTA_JSON_TRY(sort_order, field<std::int32_t>(j, "sort_order"));
    return ReorderProjectInput{id, sort_order};
}

}  // namespace models::project
