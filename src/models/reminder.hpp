#pragma once
// Reminders of an action and the payload of the event sent when one fires.
// Reminder times are local date-time texts "YYYY-MM-DD HH:MM:SS".

#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace models::reminder {

using json::Json;
using json::ReadResult;

struct Reminder {
    std::int64_t id = 0;
    std::int64_t action_id = 0;
    std::string remind_at;
    std::optional<std::string> repeat_rule;  // the repeat rule's JSON text; none for a one-shot reminder
    bool is_active = true;
    std::optional<std::string> last_triggered_at;
    std::string created_at;  // UTC
    std::optional<std::string> custom_title;

    Json to_json() const;
    bool operator==(const Reminder&) const = default;
};

// Payload of "reminder-triggered".
struct ReminderTriggeredPayload {
    std::int64_t reminder_id = 0;
    std::int64_t action_id = 0;
    std::string action_title;
    std::optional<std::string> custom_title;

    Json to_json() const;
    bool operator==(const ReminderTriggeredPayload&) const = default;
};

struct CreateReminderInput {
    std::string remind_at;
    std::optional<std::string> repeat_rule;
    std::optional<std::string> custom_title;

    static constexpr std::array<std::string_view, 3> kFields{"remind_at", "repeat_rule", "custom_title"};
    static ReadResult<CreateReminderInput> from_json(const Json& j);
    bool operator==(const CreateReminderInput&) const = default;
};

// Every field optional. A new time or rule re-arms the reminder; an empty
// custom title removes it.
struct UpdateReminderInput {
    std::optional<std::string> remind_at;
    std::optional<std::string> repeat_rule;
    std::optional<std::string> custom_title;

    static constexpr std::array<std::string_view, 3> kFields{"remind_at", "repeat_rule", "custom_title"};
    static ReadResult<UpdateReminderInput> from_json(const Json& j);
    bool operator==(const UpdateReminderInput&) const = default;
};

}  // namespace models::reminder
