/*
 * Reads and writes single rows of the settings table by key, with key and value bound as
 * parameters.
 */
#include "db/settings.hpp"

namespace db::settings {

Result<std::optional<std::string>> get_setting(Connection& conn, std::string_view key) {
    return sqlite::query_optional(
        conn, "SELECT value FROM settings WHERE key = ?1", [](const sqlite::Row& r) { return r.get<std::string>(0); },
        key);
}

Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value) {
    // key is the primary key, so an existing row is deleted and a new one inserted in its place.
    auto done = conn.execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                             key, value);
    if (!done) return error::fail(done.error());
    return {};
}

}  // namespace db::settings
