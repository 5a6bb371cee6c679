/*
 * Writes reminders and the fired-reminder payload as JSON, and reads the create and update
 * arguments from it. Records go out only and arguments come in only, so no type here makes the
 * round trip.
 */
#include "models/reminder.hpp"

namespace models::reminder {

using json::field;
using json::opt_field;
using json::to_json_value;

Json Reminder::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["action_id"] = action_id;
    j["remind_at"] = remind_at;
    j["repeat_rule"] = to_json_value(repeat_rule);
    j["is_active"] = is_active;
    j["last_triggered_at"] = to_json_value(last_triggered_at);
    j["created_at"] = created_at;
    j["custom_title"] = to_json_value(custom_title);
    return j;
}

Json ReminderTriggeredPayload::to_json() const {
    Json j = Json::object();
    // This key is "reminder_id", whereas the reminder's own record calls the same number "id".
    j["reminder_id"] = reminder_id;
    j["action_id"] = action_id;
    j["action_title"] = action_title;
    j["custom_title"] = to_json_value(custom_title);
    return j;
}

ReadResult<CreateReminderInput> CreateReminderInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(remind_at, field<std::string>(j, "remind_at"));
    ORVANTA_JSON_TRY(repeat_rule, opt_field<std::string>(j, "repeat_rule"));
    ORVANTA_JSON_TRY(custom_title, opt_field<std::string>(j, "custom_title"));
    return CreateReminderInput{std::move(remind_at), std::move(repeat_rule), std::move(custom_title)};
}

ReadResult<UpdateReminderInput> UpdateReminderInput::from_json(const Json& j) {
    // Optional here but required on create, so an update can leave the time out.
    ORVANTA_JSON_TRY(remind_at, opt_field<std::string>(j, "remind_at"));
    ORVANTA_JSON_TRY(repeat_rule, opt_field<std::string>(j, "repeat_rule"));
    ORVANTA_JSON_TRY(custom_title, opt_field<std::string>(j, "custom_title"));
    // All three members are optional strings, so only this order keeps the rule and the title from
    // trading places.
    return UpdateReminderInput{std::move(remind_at), std::move(repeat_rule), std::move(custom_title)};
}

}  // namespace models::reminder
