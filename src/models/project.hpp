/*
 * Ties each enumeration to its JSON texts, then declares the record and the inputs that use them.
 * The order of the parts matters: the text tables specialise a template of models::json, so
 * namespace models::project closes before them and reopens after, and they must come ahead of the
 * code that uses them. The inputs hold optionals to tell a value that was sent from one left out.
 */
#pragma once
// Projects: the record, its two enumerations and the inputs of creating,
// updating and reordering.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::project {

using models::json::Json;
using models::json::Patch;
using models::json::ReadResult;

// The texts below follow the order of the enumerators: OnHold is 2, and texts[2] is "on_hold".
// Inserting or moving an enumerator means changing the table in the same way.
enum class ProjectStatus { Pending, Active, OnHold, Completed, Archived };
enum class ProjectType { Inbox, Active, Someday, Reference };

}  // namespace models::project

template <>
struct models::json::EnumTexts<models::project::ProjectStatus> {
    // A further status needs the size raised too; a size raised without a text would leave an
    // empty string at the end.
    static constexpr std::array<std::string_view, 5> texts{"pending", "active", "on_hold", "completed", "archived"};
};
template <>
struct models::json::EnumTexts<models::project::ProjectType> {
    static constexpr std::array<std::string_view, 4> texts{"inbox", "active", "someday", "reference"};
};

namespace models::project {

// Exact texts only; the row reader applies the fallback (active) itself.
inline std::optional<ProjectStatus> status_from_str(std::string_view s) { return json::enum_from_str<ProjectStatus>(s); }
// Unset for a text outside the type table, such as "pending", which is a status and not a type.
inline std::optional<ProjectType> type_from_str(std::string_view s) { return json::enum_from_str<ProjectType>(s); }
inline std::string_view to_str(ProjectStatus s) { return json::enum_to_str(s); }
inline std::string_view to_str(ProjectType t) { return json::enum_to_str(t); }

struct Project {
    std::int64_t id = 0;
    std::string name{};
    // The enumerators at 0 are Inbox and Pending, so without these two initialisers a Project{}
    // would start as a pending inbox.
    ProjectType project_type = ProjectType::Active;
    ProjectStatus status = ProjectStatus::Active;
    std::optional<std::string> color{};
    std::optional<std::string> icon{};
    std::int32_t sort_order = 0;
    bool is_archived = false;
    std::optional<std::string> description{};
    std::optional<std::string> goal{};
    std::optional<std::string> deadline{};
    std::optional<std::int64_t> collection_id{};
    std::string created_at{};
    std::string updated_at{};

    Json to_json() const;
    bool operator==(const Project&) const = default;
};

// Has no project_type, sort_order or collection_id, so this input cannot choose them for a new
// project.
struct CreateProjectInput {
    std::string name{};
    // Stays unset when not sent: reading the input does not put in a default status.
    std::optional<ProjectStatus> status{};
    std::optional<std::string> color{};
    std::optional<std::string> icon{};
    std::optional<std::string> description{};
    std::optional<std::string> goal{};
    std::optional<std::string> deadline{};

    static constexpr std::array<std::string_view, 7> kFields{"name",        "status", "color",   "icon",
                                                             "description", "goal",   "deadline"};
    static ReadResult<CreateProjectInput> from_json(const Json& j);
    bool operator==(const CreateProjectInput&) const = default;
};

// A partial update: missing or null keeps a field, except collection_id, whose
// null takes the project out of its collection.
struct UpdateProjectInput {
    std::optional<std::string> name{};
    std::optional<ProjectStatus> status{};
    std::optional<std::string> color{};
    std::optional<std::string> icon{};
    std::optional<std::int32_t> sort_order{};
    std::optional<std::string> description{};
    std::optional<std::string> goal{};
    std::optional<std::string> deadline{};
    // An optional has two states and this member needs three: absent, null and a value.
    Patch<std::int64_t> collection_id{};

    static constexpr std::array<std::string_view, 9> kFields{"name",        "status", "color",    "icon",
                                                             "sort_order",  "description", "goal", "deadline",
                                                             "collection_id"};
    static ReadResult<UpdateProjectInput> from_json(const Json& j);
    bool empty() const;
    bool operator==(const UpdateProjectInput&) const = default;
};

// The zeros serve a struct built in code; from_json sets both members from what it read.
struct ReorderProjectInput {
    std::int64_t id = 0;
    std::int32_t sort_order = 0;

    static constexpr std::array<std::string_view, 2> kFields{"id", "sort_order"};
    static ReadResult<ReorderProjectInput> from_json(const Json& j);
    bool operator==(const ReorderProjectInput&) const = default;
};

}  // namespace models::project
