/*
 * Defines the plain value types that carry action data to and from JSON. The enumerations get
 * their texts from EnumTexts specialisations, and the small string helpers pass through the shared
 * json functions to use them. The two records are only written, through to_json, while each input
 * struct is only read, through a static from_json that returns a ReadResult. All the structs own
 * their data and compare member by member.
 */
#pragma once
// Actions: the record, its notes images, the three enumerations and the inputs
// of creating, updating, listing, changing status, focusing and reordering.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::action {

using models::json::Json;
using models::json::Patch;
using models::json::ReadResult;

// The order of the enumerators matters: each one lines up with the text at the same position in
// its EnumTexts array. Waiting has value 4, and texts[4] is "waiting". Insert or move an
// enumerator and its text together.
enum class ActionStatus { Inbox, Ready, Doing, Blocked, Waiting, Done, Dropped };
enum class EnergyLevel { High, Medium, Low };
enum class FocusSlot { Mit1, Mit2, Mit3 };

}  // namespace models::action

// The specialisations stand outside models::action because they belong to a template of
// models::json. They must also come before the string helpers below, since a specialisation has to
// be declared before its first use.
template <>
struct models::json::EnumTexts<models::action::ActionStatus> {
    // The size is written by hand. One text too many fails to compile, but one too few leaves an
    // empty text at the end without any error, so raise the count together with the list.
    static constexpr std::array<std::string_view, 7> texts{"inbox", "ready", "doing", "blocked",
                                                           "waiting", "done", "dropped"};
};
template <>
struct models::json::EnumTexts<models::action::EnergyLevel> {
    static constexpr std::array<std::string_view, 3> texts{"high", "medium", "low"};
};
template <>
struct models::json::EnumTexts<models::action::FocusSlot> {
    static constexpr std::array<std::string_view, 3> texts{"mit1", "mit2", "mit3"};
};

namespace models::action {

// Exact texts only; anything else (other case, spaces, empty) gives no value.
inline std::optional<ActionStatus> status_from_str(std::string_view s) { return json::enum_from_str<ActionStatus>(s); }
inline std::optional<EnergyLevel> energy_from_str(std::string_view s) { return json::enum_from_str<EnergyLevel>(s); }
inline std::optional<FocusSlot> slot_from_str(std::string_view s) { return json::enum_from_str<FocusSlot>(s); }
inline std::string_view to_str(ActionStatus s) { return json::enum_to_str(s); }
inline std::string_view to_str(EnergyLevel e) { return json::enum_to_str(e); }
inline std::string_view to_str(FocusSlot f) { return json::enum_to_str(f); }

// One action; a subtask is an action with a parent.
struct Action {
    // Dates and times are held as text throughout the record. completed_at, waiting_since,
    // created_at and updated_at appear in none of the input structs, so they cannot be set by
    // reading one of those from JSON.
    std::int64_t id = 0;
    std::string title{};
    std::optional<std::string> notes{};
    std::optional<std::int64_t> project_id{};
    std::optional<std::int64_t> parent_id{};
    ActionStatus status = ActionStatus::Inbox;
    std::optional<EnergyLevel> energy_level{};
    std::optional<std::int32_t> time_estimate{};
    std::optional<std::string> due_date{};
    std::optional<std::string> scheduled_date{};
    std::optional<std::string> completed_at{};
    std::optional<std::int64_t> waiting_for_person_id{};
    std::optional<std::string> waiting_since{};
    std::optional<FocusSlot> focus_slot{};
    std::optional<std::string> focus_date{};
    std::int32_t sort_order = 0;
    std::string created_at{};
    std::string updated_at{};

    Json to_json() const;
    // Compares all members, timestamps included: two actions that differ only in updated_at are
    // not equal.
    bool operator==(const Action&) const = default;
};

// One image pasted into an action's notes.
struct ActionNotesImage {
    std::int64_t id = 0;
    std::int64_t action_id = 0;
    std::string file_name{};
    std::optional<std::string> original_name{};
    std::string created_at{};

    Json to_json() const;
    bool operator==(const ActionNotesImage&) const = default;
};

// Only title is required. A status left out stays unset here instead of becoming Inbox, so whoever
// uses the input can tell "not given" from an explicit "inbox".
struct CreateActionInput {
    std::string title{};
    std::optional<std::string> notes{};
    std::optional<std::int64_t> project_id{};
    std::optional<std::int64_t> parent_id{};
    std::optional<ActionStatus> status{};
    std::optional<EnergyLevel> energy_level{};
    std::optional<std::int32_t> time_estimate{};
    std::optional<std::string> due_date{};
    std::optional<std::string> scheduled_date{};

    // Holds the same keys as from_json reads, in the same order. The two lists are separate, so a
    // new key has to be added to both.
    static constexpr std::array<std::string_view, 9> kFields{"title",        "notes",         "project_id",
                                                             "parent_id",    "status",        "energy_level",
                                                             "time_estimate", "due_date",     "scheduled_date"};
    static ReadResult<CreateActionInput> from_json(const Json& j);
    bool operator==(const CreateActionInput&) const = default;
};

// A partial update. notes, project_id, energy_level and time_estimate have
// three states: a missing key keeps the field, an explicit null empties it, a
// value sets it. For the other keys missing and null both keep the field.
struct UpdateActionInput {
    // The member types carry the rule above: Patch can tell a missing key from null, std::optional
    // cannot. Changing a member from one to the other changes what null means to the caller, and
    // needs the matching reader in from_json and the matching test in empty().
    std::optional<std::string> title{};
    Patch<std::string> notes{};
    Patch<std::int64_t> project_id{};
    Patch<EnergyLevel> energy_level{};
    Patch<std::int32_t> time_estimate{};
    std::optional<std::string> due_date{};
    std::optional<std::string> scheduled_date{};
    std::optional<std::int32_t> sort_order{};

    static constexpr std::array<std::string_view, 8> kFields{"title",         "notes",    "project_id",
                                                             "energy_level",  "time_estimate", "due_date",
                                                             "scheduled_date", "sort_order"};
    static ReadResult<UpdateActionInput> from_json(const Json& j);
    // True when the input carries no field at all.
    bool empty() const;
    bool operator==(const UpdateActionInput&) const = default;
};

// Every criterion is optional, so an empty JSON object reads as a filter with nothing set.
// project_id and no_project are read independently, and one filter can carry both.
struct ListActionsFilter {
    std::optional<ActionStatus> status{};
    std::optional<std::int64_t> project_id{};
    std::optional<std::int64_t> parent_id{};
    std::optional<std::string> focus_date{};
    // Three states: unset when the key is missing, otherwise the given true or false. Test the
    // contained value too, because an optional holding false still counts as set.
    std::optional<bool> no_project{};

    static constexpr std::array<std::string_view, 5> kFields{"status", "project_id", "parent_id", "focus_date",
                                                             "no_project"};
    static ReadResult<ListActionsFilter> from_json(const Json& j);
    bool operator==(const ListActionsFilter&) const = default;
};

// The Inbox default applies only to an input built in code; from_json requires the status key.
struct ChangeStatusInput {
    ActionStatus status = ActionStatus::Inbox;
    std::optional<std::int64_t> waiting_for_person_id{};

    static constexpr std::array<std::string_view, 2> kFields{"status", "waiting_for_person_id"};
    static ReadResult<ChangeStatusInput> from_json(const Json& j);
    bool operator==(const ChangeStatusInput&) const = default;
};

// Both keys are required by from_json, so a slot is always read together with its date. Mit1 is
// merely the starting value of a default-built input.
struct SetFocusSlotInput {
    FocusSlot slot = FocusSlot::Mit1;
    std::string date{};

    static constexpr std::array<std::string_view, 2> kFields{"slot", "date"};
    static ReadResult<SetFocusSlotInput> from_json(const Json& j);
    bool operator==(const SetFocusSlotInput&) const = default;
};

// Gives one action its new position. Unlike in UpdateActionInput, sort_order is required here, so
// a missing key is not read as 0.
struct ReorderActionInput {
    std::int64_t id = 0;
    std::int32_t sort_order = 0;

    static constexpr std::array<std::string_view, 2> kFields{"id", "sort_order"};
    static ReadResult<ReorderActionInput> from_json(const Json& j);
    bool operator==(const ReorderActionInput&) const = default;
};

}  // namespace models::action
