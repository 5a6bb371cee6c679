/*
 * Reads and writes rows of the persons table. Reads share one column list and one row reader, and
 * a write ends by reading the row back through get_person, so callers get what the database holds,
 * not an echo of their input.
 */
#include "db/persons.hpp"

namespace db::persons {

using models::person::CreatePersonInput;
using models::person::UpdatePersonInput;
using sqlite::Row;
using sqlite::RowReader;

namespace {

// Order matters: row_to_person picks columns by position, so a column added in the middle shifts
// the ones after it. The trailing space keeps updated_at apart from the FROM that follows.
constexpr std::string_view kColumns = "SELECT id, name, email, phone, notes, is_archived, created_at, updated_at ";

std::string person_sql(std::string_view tail) { return std::string(kColumns) + std::string(tail); }

}  // namespace

Result<Person> row_to_person(const Row& row) {
    Person p;
    RowReader r(row);
    r(0, p.id)(1, p.name)(2, p.email)(3, p.phone)(4, p.notes)(5, p.is_archived)(6, p.created_at)(7, p.updated_at);
    return r.finish(std::move(p));
}

Result<Person> get_person(Connection& conn, std::int64_t id) {
    static const std::string sql = person_sql("FROM persons WHERE id = ?1");
    return sqlite::query_row(conn, sql, row_to_person, id);
}

Result<std::vector<Person>> list_persons(Connection& conn, bool include_archived) {
    static const std::string all = person_sql("FROM persons ORDER BY name ASC");
    static const std::string live = person_sql("FROM persons WHERE is_archived = 0 ORDER BY name ASC");
    return sqlite::query_all(conn, include_archived ? all : live, row_to_person);
}

Result<Person> create_person(Connection& conn, const CreatePersonInput& input) {
    auto ins = conn.execute("INSERT INTO persons (name, email, phone, notes) VALUES (?1, ?2, ?3, ?4)", input.name,
                            input.email, input.phone, input.notes);
    // The rowid belongs to the connection's latest insert, so it is read before anything else is
    // inserted. The re-read supplies the columns the INSERT leaves to the table, such as
    // created_at.
    if (!ins) return error::fail(ins.error());
    return get_person(conn, conn.last_insert_rowid());
}

Result<Person> update_person(Connection& conn, std::int64_t id, const UpdatePersonInput& input) {
    sqlite::Assignments set;
    if (input.name) set.set("name = ?", *input.name);
    if (input.email) set.set("email = ?", *input.email);
    if (input.phone) set.set("phone = ?", *input.phone);
    if (input.notes) set.set("notes = ?", *input.notes);
    if (input.is_archived) set.set("is_archived = ?", *input.is_archived);
    // An UPDATE with no assignments is not valid SQL.
    if (set.empty()) return get_person(conn, id);

    if (auto r = set.run(conn, "persons", id, true); !r) return error::fail(r.error());
    return get_person(conn, id);
}

}  // namespace db::persons
