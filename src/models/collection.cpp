/*
 * Writes collections and their counts as JSON and reads the inputs that create, update and reorder
 * them. The writers build objects key by key, and the order of the assignments is the order of the
 * output. The readers stop at the first bad field and hand its message to the caller.
 */
#include "models/collection.hpp"

namespace models::collection {

using json::field;
using json::opt_field;
using json::to_json_value;

Json ProjectCollection::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["color"] = to_json_value(color);
    j["description"] = to_json_value(description);
    j["sort_order"] = sort_order;
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

Json ActionStats::to_json() const {
    Json j = Json::object();
    j["inbox"] = inbox;
    j["ready"] = ready;
    j["doing"] = doing;
    j["waiting"] = waiting;
    j["blocked"] = blocked;
    j["done"] = done;
    j["dropped"] = dropped;
    return j;
}

Json CollectionStats::to_json() const {
    Json j = Json::object();
    j["project_count"] = project_count;
    // The counts nest under their own key instead of joining project_count at the top level.
    j["action_stats"] = action_stats.to_json();
    return j;
}

ReadResult<CreateCollectionInput> CreateCollectionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(color, opt_field<std::string>(j, "color"));
    ORVANTA_JSON_TRY(description, opt_field<std::string>(j, "description"));
    return CreateCollectionInput{std::move(name), std::move(color), std::move(description)};
}

// Even name is optional here, unlike in creation, so an empty object reads successfully; empty()
// tells such an input apart.
ReadResult<UpdateCollectionInput> UpdateCollectionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, opt_field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(color, opt_field<std::string>(j, "color"));
    ORVANTA_JSON_TRY(description, opt_field<std::string>(j, "description"));
    ORVANTA_JSON_TRY(sort_order, opt_field<std::int32_t>(j, "sort_order"));
    return UpdateCollectionInput{std::move(name), std::move(color), std::move(description), sort_order};
}

ReadResult<ReorderCollectionInput> ReorderCollectionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, field<std::int64_t>(j, "id"));
    // A value beyond 32 bits, such as 3000000000, fails as an invalid value instead of wrapping.
    ORVANTA_JSON_TRY(sort_order, field<std::int32_t>(j, "sort_order"));
    return ReorderCollectionInput{id, sort_order};
}

}  // namespace models::collection
