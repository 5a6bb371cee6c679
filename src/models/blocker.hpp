/*
 * Defines the blocker record, its kinds and the inputs for creating and updating one. The kind
 * travels as text: EnumTexts ties each enumerator to its spelling, and both the JSON reader and
 * the writer look it up there. A create input must name its action and kind, while an update input
 * carries just the changes.
 */
#pragma once
// What holds an action up.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::blocker {

using json::Json;
using json::ReadResult;

// The numbers are indexes into the texts below: Time is 2 and texts[2] is "time". Add or move a
// kind in both places at once.
enum class BlockerType { Action, External, Time, Resource, Decision };

}  // namespace models::blocker

// A specialisation can't be declared inside models::blocker, so that namespace closes here and
// reopens afterwards.
template <>
struct models::json::EnumTexts<models::blocker::BlockerType> {
    static constexpr std::array<std::string_view, 5> texts{"action", "external", "time", "resource", "decision"};
};

namespace models::blocker {

// The kind for an exact text; none for any other text.
std::optional<BlockerType> blocker_type_from_str(std::string_view s);
// The kind of a stored text: an unknown text reads as External.
BlockerType blocker_type_from_stored(std::string_view s);
std::string_view to_str(BlockerType t);

struct Blocker {
    std::int64_t id = 0;
    std::int64_t action_id = 0;
    BlockerType blocker_type = BlockerType::External;
    std::string description;
    std::optional<std::int64_t> blocking_action_id;
    std::optional<std::string> expected_resolve_date;
    std::optional<std::string> resolved_at;
    std::string created_at;
    std::string updated_at;

    Json to_json() const;
    // Compares each member, timestamps included, so two reads of one row differ once updated_at
    // changes.
    bool operator==(const Blocker&) const = default;
};

struct CreateBlockerInput {
    std::int64_t action_id = 0;
    BlockerType blocker_type = BlockerType::External;
    std::string description;
    std::optional<std::int64_t> blocking_action_id;
    std::optional<std::string> expected_resolve_date;

    // Names the slots of the array form, in member order: [7, "time", "rain"] reads as action_id
    // 7, kind Time, description "rain" and two empty optionals.
    static constexpr std::array<std::string_view, 5> kFields{"action_id", "blocker_type", "description",
                                                             "blocking_action_id", "expected_resolve_date"};
    static ReadResult<CreateBlockerInput> from_json(const Json& j);
    bool operator==(const CreateBlockerInput&) const = default;
};

// Every field optional; a missing key and null both leave the stored value.
struct UpdateBlockerInput {
    std::optional<BlockerType> blocker_type;
    std::optional<std::string> description;
    std::optional<std::int64_t> blocking_action_id;
    std::optional<std::string> expected_resolve_date;

    // There is no action_id slot, so the array form starts at blocker_type.
    static constexpr std::array<std::string_view, 4> kFields{"blocker_type", "description", "blocking_action_id",
                                                             "expected_resolve_date"};
    static ReadResult<UpdateBlockerInput> from_json(const Json& j);
    bool operator==(const UpdateBlockerInput&) const = default;
};

}  // namespace models::blocker
