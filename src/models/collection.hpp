/*
 * Holds plain value types that carry collection data between storage and JSON. The record and the
 * statistics have to_json for the way out; the inputs have from_json and kFields for the way in. A
 * new collection takes no sort_order; position is set through the update or reorder input.
 */
#pragma once
// Project collections: the record, its statistics and the inputs of creating,
// updating and reordering.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::collection {

using models::json::Json;
using models::json::ReadResult;

// Fields<ProjectCollection> in json_fields.hpp lists these members again, so a new one goes there
// and into to_json too.
struct ProjectCollection {
    std::int64_t id = 0;
    std::string name{};
    std::optional<std::string> color{};
    std::optional<std::string> description{};
    std::int32_t sort_order = 0;
    std::string created_at{};
    std::string updated_at{};

    Json to_json() const;
    bool operator==(const ProjectCollection&) const = default;
};

// Counts of actions by status (waiting before blocked, unlike the status order).
struct ActionStats {
    std::int32_t inbox = 0;
    std::int32_t ready = 0;
    std::int32_t doing = 0;
    std::int32_t waiting = 0;
    std::int32_t blocked = 0;
    std::int32_t done = 0;
    std::int32_t dropped = 0;

    Json to_json() const;
    bool operator==(const ActionStats&) const = default;
};

struct CollectionStats {
    std::int32_t project_count = 0;
    ActionStats action_stats{};

    Json to_json() const;
    bool operator==(const CollectionStats&) const = default;
};

struct CreateCollectionInput {
    std::string name{};
    std::optional<std::string> color{};
    std::optional<std::string> description{};

    // Gives the slot order of the array form: ["Home", null, "chores"] sets name and description
    // and leaves color empty.
    static constexpr std::array<std::string_view, 3> kFields{"name", "color", "description"};
    static ReadResult<CreateCollectionInput> from_json(const Json& j);
    bool operator==(const CreateCollectionInput&) const = default;
};

struct UpdateCollectionInput {
    std::optional<std::string> name{};
    std::optional<std::string> color{};
    std::optional<std::string> description{};
    std::optional<std::int32_t> sort_order{};

    static constexpr std::array<std::string_view, 4> kFields{"name", "color", "description", "sort_order"};
    static ReadResult<UpdateCollectionInput> from_json(const Json& j);
    // Tests presence, not content: {} and {"name": null} are empty, but {"name": ""} and
    // {"sort_order": 0} are not, since an empty text and zero are values.
    bool empty() const { return !name && !color && !description && !sort_order; }
    bool operator==(const UpdateCollectionInput&) const = default;
};

// Both fields are required, so a missing or null sort_order is an error here, whereas an update
// treats it as unchanged.
struct ReorderCollectionInput {
    std::int64_t id = 0;
    std::int32_t sort_order = 0;

    static constexpr std::array<std::string_view, 2> kFields{"id", "sort_order"};
    static ReadResult<ReorderCollectionInput> from_json(const Json& j);
    bool operator==(const ReorderCollectionInput&) const = default;
};

}  // namespace models::collection
