/*
 * Holds the entry record with its images, the wrapper that adds a source action to an entry, and
 * the inputs for creating and changing entries. Records own their parts by value: copying an entry
 * copies its images, and comparing two entries compares the images in order. The inputs carry just
 * the text and the date; images and ids are not among the keys they read.
 */
#pragma once
// Dated progress entries of an action, with their images.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace models::progress {

using json::Json;
using json::ReadResult;

struct ProgressImage {
    std::int64_t id = 0;
    std::int64_t progress_id = 0;
    std::string file_name;
    // Written as null when unset, whereas file_name is a plain string and is written even when
    // empty.
    std::optional<std::string> original_name;
    std::string created_at;

    Json to_json() const;
    bool operator==(const ProgressImage&) const = default;
};

struct ActionProgress {
    std::int64_t id = 0;
    std::int64_t action_id = 0;
    std::string content;
    std::vector<ProgressImage> images;  // never null in JSON, possibly empty
    std::string occurred_at;            // "YYYY-MM-DD"
    std::string created_at;

    Json to_json() const;
    bool operator==(const ActionProgress&) const = default;
};

// An entry of a subtask, listed on its parent.
struct SubtaskProgressItem {
    ActionProgress progress;
    std::int64_t source_action_id = 0;
    std::string source_action_title;

    Json to_json() const;
    bool operator==(const SubtaskProgressItem&) const = default;
};

struct CreateProgressInput {
    std::string content;
    std::optional<std::string> occurred_at;  // today's local date when not given

    static constexpr std::array<std::string_view, 2> kFields{"content", "occurred_at"};
    static ReadResult<CreateProgressInput> from_json(const Json& j);
    bool operator==(const CreateProgressInput&) const = default;
};

// An unset member leaves that part of the entry as it is. There is no empty() here, so whether
// anything changes shows only by testing both members.
struct UpdateProgressInput {
    std::optional<std::string> content;
    std::optional<std::string> occurred_at;

    static constexpr std::array<std::string_view, 2> kFields{"content", "occurred_at"};
    static ReadResult<UpdateProgressInput> from_json(const Json& j);
    bool operator==(const UpdateProgressInput&) const = default;
};

}  // namespace models::progress
