#pragma once
// Person commands (persons are archived through an update, never deleted).

#include "error.hpp"
#include "models/person.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace commands::persons {

using models::person::Person;

error::Result<std::vector<Person>> list_persons(state::AppState& st, std::optional<bool> include_archived);
error::Result<Person> create_person(state::AppState& st, models::person::CreatePersonInput input);
error::Result<Person> update_person(state::AppState& st, std::int64_t id, models::person::UpdatePersonInput input);

}  // namespace commands::persons
