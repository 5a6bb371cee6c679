/*
 * Turns action records into JSON objects and reads the request inputs back out of JSON. Each
 * from_json pulls named keys into locals and then builds its struct from them in member order. The
 * reader chosen for a key sets its rule: field for a required key, opt_field for one that may be
 * left out, patch_field where an explicit null has its own meaning. No state is kept between
 * calls, and the outcome of a read travels in the ReadResult.
 */
#include "models/action.hpp"

namespace models::action {

using json::field;
using json::opt_field;
using json::patch_field;
using json::to_json_value;

// Every key is written on each call, even when an optional member holds no value, so all actions
// give the same set of keys. A member added to Action also needs a line here, since leaving it out
// still compiles.
Json Action::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title;
    j["notes"] = to_json_value(notes);
    j["project_id"] = to_json_value(project_id);
    j["parent_id"] = to_json_value(parent_id);
    j["status"] = to_json_value(status);
    j["energy_level"] = to_json_value(energy_level);
    j["time_estimate"] = to_json_value(time_estimate);
    j["due_date"] = to_json_value(due_date);
    j["scheduled_date"] = to_json_value(scheduled_date);
    j["completed_at"] = to_json_value(completed_at);
    j["waiting_for_person_id"] = to_json_value(waiting_for_person_id);
    j["waiting_since"] = to_json_value(waiting_since);
    j["focus_slot"] = to_json_value(focus_slot);
    j["focus_date"] = to_json_value(focus_date);
    j["sort_order"] = sort_order;
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

Json ActionNotesImage::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["action_id"] = action_id;
    j["file_name"] = file_name;
    // The one member of this record that may hold no value, hence the conversion.
    j["original_name"] = to_json_value(original_name);
    j["created_at"] = created_at;
    return j;
}

ReadResult<CreateActionInput> CreateActionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(title, field<std::string>(j, "title"));
    ORVANTA_JSON_TRY(notes, opt_field<std::string>(j, "notes"));
    ORVANTA_JSON_TRY(project_id, opt_field<std::int64_t>(j, "project_id"));
    ORVANTA_JSON_TRY(parent_id, opt_field<std::int64_t>(j, "parent_id"));
    ORVANTA_JSON_TRY(status, opt_field<ActionStatus>(j, "status"));
    ORVANTA_JSON_TRY(energy_level, opt_field<EnergyLevel>(j, "energy_level"));
    ORVANTA_JSON_TRY(time_estimate, opt_field<std::int32_t>(j, "time_estimate"));
    ORVANTA_JSON_TRY(due_date, opt_field<std::string>(j, "due_date"));
    ORVANTA_JSON_TRY(scheduled_date, opt_field<std::string>(j, "scheduled_date"));
    // The values are matched to members by position, not by name. project_id and parent_id have
    // the same type, as do due_date and scheduled_date, so swapping either pair would compile and
    // store the values in the wrong members.
    return CreateActionInput{std::move(title),  std::move(notes),         project_id,
                             parent_id,         status,                   energy_level,
                             time_estimate,     std::move(due_date),      std::move(scheduled_date)};
}

ReadResult<UpdateActionInput> UpdateActionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(title, opt_field<std::string>(j, "title"));
    ORVANTA_JSON_TRY(notes, patch_field<std::string>(j, "notes"));
    ORVANTA_JSON_TRY(project_id, patch_field<std::int64_t>(j, "project_id"));
    ORVANTA_JSON_TRY(energy_level, patch_field<EnergyLevel>(j, "energy_level"));
    ORVANTA_JSON_TRY(time_estimate, patch_field<std::int32_t>(j, "time_estimate"));
    ORVANTA_JSON_TRY(due_date, opt_field<std::string>(j, "due_date"));
    ORVANTA_JSON_TRY(scheduled_date, opt_field<std::string>(j, "scheduled_date"));
    ORVANTA_JSON_TRY(sort_order, opt_field<std::int32_t>(j, "sort_order"));
    return UpdateActionInput{std::move(title), std::move(notes),    project_id,
                             energy_level,     time_estimate,       std::move(due_date),
                             std::move(scheduled_date), sort_order};
}

// Patch members are tested with absent() because an explicit null is a real change: {"notes":
// null} makes this false. {"due_date": null} reads the same as a missing key, so alone it leaves
// this true. A new member must be added to this test, or an update carrying only that member
// counts as empty.
bool UpdateActionInput::empty() const {
    return !title && notes.absent() && project_id.absent() && energy_level.absent() && time_estimate.absent() &&
           !due_date && !scheduled_date && !sort_order;
}

ReadResult<ListActionsFilter> ListActionsFilter::from_json(const Json& j) {
    ORVANTA_JSON_TRY(status, opt_field<ActionStatus>(j, "status"));
    ORVANTA_JSON_TRY(project_id, opt_field<std::int64_t>(j, "project_id"));
    ORVANTA_JSON_TRY(parent_id, opt_field<std::int64_t>(j, "parent_id"));
    ORVANTA_JSON_TRY(focus_date, opt_field<std::string>(j, "focus_date"));
    ORVANTA_JSON_TRY(no_project, opt_field<bool>(j, "no_project"));
    return ListActionsFilter{status, project_id, parent_id, std::move(focus_date), no_project};
}

ReadResult<ChangeStatusInput> ChangeStatusInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(status, field<ActionStatus>(j, "status"));
    // Read on its own, whatever the status is; a missing key leaves the person unset.
    ORVANTA_JSON_TRY(person, opt_field<std::int64_t>(j, "waiting_for_person_id"));
    return ChangeStatusInput{status, person};
}

ReadResult<SetFocusSlotInput> SetFocusSlotInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(slot, field<FocusSlot>(j, "slot"));
    ORVANTA_JSON_TRY(date, field<std::string>(j, "date"));
    return SetFocusSlotInput{slot, std::move(date)};
}

ReadResult<ReorderActionInput> ReorderActionInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(id, field<std::int64_t>(j, "id"));
    ORVANTA_JSON_TRY(sort_order, field<std::int32_t>(j, "sort_order"));
    // Swapping these two would not compile, because braces refuse to narrow the 64-bit id to the
    // 32-bit sort_order.
    return ReorderActionInput{id, sort_order};
}

}  // namespace models::action
