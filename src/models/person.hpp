/*
 * Defines the person record as it goes out to JSON and the two inputs that come in from it. The id
 * and both timestamps stand in the record alone, so neither input can set them. After from_json,
 * an update can be asked through empty() whether it changes anything.
 */
#pragma once
// Persons an action can wait for: the record and the inputs of creating and updating.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::person {

using models::json::Json;
using models::json::ReadResult;

struct Person {
    std::int64_t id = 0;
    std::string name{};
    std::optional<std::string> email{};
    std::optional<std::string> phone{};
    std::optional<std::string> notes{};
    bool is_archived = false;
    std::string created_at{};
    std::string updated_at{};

    Json to_json() const;
    bool operator==(const Person&) const = default;
};

struct CreatePersonInput {
    std::string name{};
    std::optional<std::string> email{};
    std::optional<std::string> phone{};
    std::optional<std::string> notes{};

    // The same keys from_json reads; a new one belongs in both places and in the array's size.
    static constexpr std::array<std::string_view, 4> kFields{"name", "email", "phone", "notes"};
    static ReadResult<CreatePersonInput> from_json(const Json& j);
    bool operator==(const CreatePersonInput&) const = default;
};

struct UpdatePersonInput {
    std::optional<std::string> name{};
    std::optional<std::string> email{};
    std::optional<std::string> phone{};
    std::optional<std::string> notes{};
    std::optional<bool> is_archived{};

    static constexpr std::array<std::string_view, 5> kFields{"name", "email", "phone", "notes", "is_archived"};
    static ReadResult<UpdatePersonInput> from_json(const Json& j);
    // Tests presence, not content: an is_archived that holds false or a name that holds "" is a
    // change and makes this false.
    bool empty() const { return !name && !email && !phone && !notes && !is_archived; }
    bool operator==(const UpdatePersonInput&) const = default;
};

}  // namespace models::person
