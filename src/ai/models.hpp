/*
 * Defines the value types of the AI layer: connection settings, the contexts that feed the prompt
 * builders, the task a chat answer is read into, and the payloads sent out while an answer streams
 * in. Types read from JSON declare from_json with a list of camelCase keys; types that are written
 * declare to_json. A dump travels from DumpParseContext through the prompts to parse_actions, and
 * its ParsedAction values leave inside item payloads, closed by a done or an error payload. The
 * session_id in those payloads ties them to one stream.
 */
#pragma once
// Records the AI commands exchange with the front end and the chat service.

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ai::models {

using ::models::json::Json;
using ::models::json::ReadResult;

#ifndef ORVANTA_DEFAULT_AI_URL
// A build may define its own default address; it has to be a string literal, because it
// initialises a constexpr string_view.
#define ORVANTA_DEFAULT_AI_URL "https://api.openai.com/v1"
#endif

inline constexpr std::string_view kDefaultApiUrl = ORVANTA_DEFAULT_AI_URL;
inline constexpr std::string_view kDefaultModel = "gpt-4o-mini";

// A default-constructed config has an address and a model but an empty key, so is_complete() stays
// false until a key is set.
struct AiConfig {
    std::string api_url{kDefaultApiUrl};
    std::string api_key;
    std::string model_name{kDefaultModel};

    // JSON spellings in member order. The array size is written out, so a new member means
    // changing both the count and the list.
    static constexpr std::array<std::string_view, 3> kFields{"apiUrl", "apiKey", "modelName"};
    static constexpr std::string_view kExpecting = "struct AiConfig";
    static ReadResult<AiConfig> from_json(const Json& j);
    Json to_json() const;
    // URL, key and model all non-empty (blanks count as content).
    bool is_complete() const { return !api_url.empty() && !api_key.empty() && !model_name.empty(); }
    bool operator==(const AiConfig&) const = default;
};

// Only the title is required by the type. An empty optional stands for a field left undecided,
// which the system prompt asks the model to write as null.
struct ParsedAction {
    std::string title;
    std::optional<std::int64_t> project_id;
    // Text rather than an enum: the prompt asks for inbox, ready or waiting, but the type itself
    // admits other strings.
    std::optional<std::string> status;
    std::optional<std::string> energy;
    // Dates are kept as text too; the YYYY-MM-DD form is requested in the prompt, not enforced by
    // the type.
    std::optional<std::string> due_date;
    std::optional<std::string> planned_date;
    std::optional<std::int64_t> waiting_for_person_id;
    std::optional<std::string> notes;

    // dump_parse_system_prompt spells out these same eight names to the model, so a key renamed
    // here must be renamed there.
    static constexpr std::array<std::string_view, 8> kFields{"title",        "projectId",          "status", "energy",
                                                             "dueDate",      "plannedDate",        "waitingForPersonId",
                                                             "notes"};
    static constexpr std::string_view kExpecting = "struct ParsedAction";
    static ReadResult<ParsedAction> from_json(const Json& j);
    Json to_json() const;
    bool operator==(const ParsedAction&) const = default;
};

struct DumpProjectInfo {
    // Printed in the dump prompt beside the name, so that the model can answer with it as
    // projectId.
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    static constexpr std::array<std::string_view, 3> kFields{"id", "name", "description"};
    static constexpr std::string_view kExpecting = "struct DumpProjectInfo";
    static ReadResult<DumpProjectInfo> from_json(const Json& j);
};

struct DumpPersonInfo {
    std::int64_t id = 0;
    std::string name;
    static constexpr std::array<std::string_view, 2> kFields{"id", "name"};
    static constexpr std::string_view kExpecting = "struct DumpPersonInfo";
    static ReadResult<DumpPersonInfo> from_json(const Json& j);
};

struct DumpParseContext {
    std::string text;
    std::vector<DumpProjectInfo> projects;
    std::vector<DumpPersonInfo> persons;
    // Gives the model the day from which to work out phrases like "tomorrow"; it is put into the
    // prompt as it stands.
    std::string today;
    static constexpr std::array<std::string_view, 4> kFields{"text", "projects", "persons", "today"};
    static constexpr std::string_view kExpecting = "struct DumpParseContext";
    static ReadResult<DumpParseContext> from_json(const Json& j);
};

// Serves both title and notes optimizing; the two prompts differ in how they treat empty notes.
struct OptimizeContext {
    std::string title;
    std::optional<std::string> notes;
    std::optional<std::string> project_name;
    static constexpr std::array<std::string_view, 3> kFields{"title", "notes", "projectName"};
    static constexpr std::string_view kExpecting = "struct OptimizeContext";
    static ReadResult<OptimizeContext> from_json(const Json& j);
};

struct ProgressOptimizeContext {
    std::string content;
    std::string action_title;
    std::optional<std::string> action_notes;
    std::optional<std::string> project_name;
    // Earlier records in the order they should be numbered, starting at 1 in the prompt.
    std::vector<std::string> history;
    static constexpr std::array<std::string_view, 5> kFields{"content", "actionTitle", "actionNotes", "projectName",
                                                             "history"};
    static constexpr std::string_view kExpecting = "struct ProgressOptimizeContext";
    static ReadResult<ProgressOptimizeContext> from_json(const Json& j);
};

// Failure is carried as data: success is false, message holds the reason and model_info stays
// empty.
struct TestConnectionResult {
    bool success = false;
    std::string message;
    std::optional<std::string> model_info;
    Json to_json() const;  // "modelInfo" left out when absent
};

struct DumpParseItemPayload {
    std::string session_id;
    ParsedAction item;
    // Zero-based place in the answer's array. A stream emits indexes upward from 0 without gaps.
    std::uint64_t index = 0;
    Json to_json() const;
};

struct DumpParseDonePayload {
    std::string session_id;
    // Number of items in the final reading of the whole answer, including those already sent
    // during the stream.
    std::uint64_t total = 0;
    // The answer was cut short (at the service's length limit, or unfinished):
    // written as "cutShort": true, and left out otherwise.
    bool cut_short = false;
    Json to_json() const;
};

struct DumpParseErrorPayload {
    std::string session_id;
    std::string error;
    Json to_json() const;
};

// The id reader of ParsedAction: null, an integer, or a text holding one.
ReadResult<std::optional<std::int64_t>> deserialize_optional_i64_lenient(const Json& v);

// Reads the chat answer's text as a JSON array of proposed actions. Errors are
// the JSON reader's message.
ReadResult<std::vector<ParsedAction>> parse_actions(std::string_view text);

}  // namespace ai::models
