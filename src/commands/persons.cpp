/*
 * Hands person calls on to the database layer, running each one inside with_conn on the connection
 * it supplies; no rule about persons is checked at this level.
 */
#include "commands/persons.hpp"

#include "commands/common.hpp"
#include "db/persons.hpp"

namespace commands::persons {

using common::with_conn;
using db::sqlite::Connection;
using error::Result;

Result<std::vector<Person>> list_persons(state::AppState& st, std::optional<bool> include_archived) {
    // Leaving the flag out gives the same list as passing false.
    return with_conn(st, [&](Connection& c) { return db::persons::list_persons(c, include_archived.value_or(false)); });
}

Result<Person> create_person(state::AppState& st, models::person::CreatePersonInput input) {
    return with_conn(st, [&](Connection& c) { return db::persons::create_person(c, input); });
}

Result<Person> update_person(state::AppState& st, std::int64_t id, models::person::UpdatePersonInput input) {
    return with_conn(st, [&](Connection& c) { return db::persons::update_person(c, id, input); });
}

}  // namespace commands::persons
