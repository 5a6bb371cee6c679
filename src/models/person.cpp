/*
 * Turns person records into JSON objects and reads the create and update inputs out of such
 * objects. Each from_json reads its keys one by one into locals and builds the input from them in
 * its last step.
 */
#include "models/person.hpp"

namespace models::person {

using json::field;
using json::opt_field;
using json::to_json_value;

Json Person::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    // An unset optional becomes null here, so the key is present either way.
    j["email"] = to_json_value(email);
    j["phone"] = to_json_value(phone);
    j["notes"] = to_json_value(notes);
    j["is_archived"] = is_archived;
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

ReadResult<CreatePersonInput> CreatePersonInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(email, opt_field<std::string>(j, "email"));
    ORVANTA_JSON_TRY(phone, opt_field<std::string>(j, "phone"));
    ORVANTA_JSON_TRY(notes, opt_field<std::string>(j, "notes"));
    // Positional: the values must stand in the order the struct declares its members. Email, phone
    // and notes share one type, so a swap would still compile and put the phone number into the
    // notes.
    return CreatePersonInput{std::move(name), std::move(email), std::move(phone), std::move(notes)};
}

ReadResult<UpdatePersonInput> UpdatePersonInput::from_json(const Json& j) {
    ORVANTA_JSON_TRY(name, opt_field<std::string>(j, "name"));
    ORVANTA_JSON_TRY(email, opt_field<std::string>(j, "email"));
    ORVANTA_JSON_TRY(phone, opt_field<std::string>(j, "phone"));
    ORVANTA_JSON_TRY(notes, opt_field<std::string>(j, "notes"));
    ORVANTA_JSON_TRY(is_archived, opt_field<bool>(j, "is_archived"));
    return UpdatePersonInput{std::move(name), std::move(email), std::move(phone), std::move(notes), is_archived};
}

}  // namespace models::person
