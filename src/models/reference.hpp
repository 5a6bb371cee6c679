#pragma once
// Files, folders and web addresses attached to an action.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::reference {

using json::Json;
using json::ReadResult;

enum class ReferenceType { File, Folder, Url };

}  // namespace models::reference

template <>
struct models::json::EnumTexts<models::reference::ReferenceType> {
    static constexpr std::array<std::string_view, 3> texts{"file", "folder", "url"};
};

namespace models::reference {

// The kind for an exact text; none for any other text.
std::optional<ReferenceType> reference_type_from_str(std::string_view s);
// The kind of a stored text: anything but "folder" and "url" reads as File.
ReferenceType reference_type_from_stored(std::string_view s);
std::string_view to_str(ReferenceType t);

// Also read whole from JSON: the command that opens a reference takes the record.
struct ActionReference {
    std::int64_t id = 0;
    std::int64_t action_id = 0;
    ReferenceType ref_type = ReferenceType::File;
    std::string path;
    std::optional<std::string> title;
    std::string created_at;

    static constexpr std::array<std::string_view, 6> kFields{"id", "action_id", "ref_type", "path", "title",
                                                             "created_at"};
    Json to_json() const;
    static ReadResult<ActionReference> from_json(const Json& j);
    bool operator==(const ActionReference&) const = default;
};

struct CreateReferenceInput {
    ReferenceType ref_type = ReferenceType::File;
    std::string path;
    std::optional<std::string> title;

    static constexpr std::array<std::string_view, 3> kFields{"ref_type", "path", "title"};
    static ReadResult<CreateReferenceInput> from_json(const Json& j);
    bool operator==(const CreateReferenceInput&) const = default;
};

// Only the title changes; missing or null writes nothing.
struct UpdateReferenceInput {
    std::optional<std::string> title;

    static constexpr std::array<std::string_view, 1> kFields{"title"};
    static ReadResult<UpdateReferenceInput> from_json(const Json& j);
    bool operator==(const UpdateReferenceInput&) const = default;
};

}  // namespace models::reference
