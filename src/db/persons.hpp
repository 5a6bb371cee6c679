#pragma once
// Storage of persons. Every function runs on the shared connection while the
// caller holds its lock.

#include "db/sqlite.hpp"
#include "error.hpp"
#include "models/person.hpp"

#include <cstdint>
#include <vector>

namespace db::persons {

using error::Result;
using models::person::Person;
using sqlite::Connection;

Result<Person> row_to_person(const sqlite::Row& row);

Result<Person> get_person(Connection& conn, std::int64_t id);
Result<std::vector<Person>> list_persons(Connection& conn, bool include_archived);
Result<Person> create_person(Connection& conn, const models::person::CreatePersonInput& input);
// An input that carries nothing writes nothing and returns the stored person.
Result<Person> update_person(Connection& conn, std::int64_t id, const models::person::UpdatePersonInput& input);

}  // namespace db::persons
