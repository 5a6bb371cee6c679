/*
 * Converts progress entries to JSON and reads the inputs for creating and changing them. The
 * records nest: a subtask item writes its entry through ActionProgress::to_json, so a key added
 * there shows up in the item's JSON as well.
 */
#include "models/progress.hpp"

namespace models::progress {

using json::field;
using json::opt_field;
using json::to_json_value;

Json ProgressImage::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["progress_id"] = progress_id;
    j["file_name"] = file_name;
    j["original_name"] = to_json_value(original_name);
    j["created_at"] = created_at;
    return j;
}

Json ActionProgress::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["action_id"] = action_id;
    j["content"] = content;
    j["images"] = to_json_value(images);
    j["occurred_at"] = occurred_at;
    j["created_at"] = created_at;
    return j;
}

Json SubtaskProgressItem::to_json() const {
    Json j = Json::object();
    // The entry stays an object of its own, its keys not mixed with the source ones: {"progress":
    // {"id": 3, ...}, "source_action_id": 7, ...}.
    j["progress"] = progress.to_json();
    j["source_action_id"] = source_action_id;
    j["source_action_title"] = source_action_title;
    return j;
}

ReadResult<CreateProgressInput> CreateProgressInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(content, field<std::string>(j, "content"));
    // An unset date is passed on unset; no date is filled in here.
    ORVANTA_JSON_TRY(occurred_at, opt_field<std::string>(j, "occurred_at"));
    return CreateProgressInput{std::move(content), std::move(occurred_at)};
}

ReadResult<UpdateProgressInput> UpdateProgressInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(content, opt_field<std::string>(j, "content"));
    ORVANTA_JSON_TRY(occurred_at, opt_field<std::string>(j, "occurred_at"));
    // Both members have the same type, so their order here is all that keeps text and date apart.
    return UpdateProgressInput{std::move(content), std::move(occurred_at)};
}

}  // namespace models::progress
