/*
 * Reads a setting through db::settings and writes one with a single SQL statement.
 */
#include "commands/settings.hpp"

#include "commands/common.hpp"
#include "db/settings.hpp"

namespace commands::settings {

error::Result<std::optional<std::string>> get_setting(state::AppState& st, const std::string& key) {
    return common::with_conn(st, [&](db::sqlite::Connection& c) { return db::settings::get_setting(c, key); });
}

error::Result<void> set_setting(state::AppState& st, const std::string& key, const std::string& value) {
    // One statement covers both a new and an existing key, provided the key is unique in the
    // table; replacing writes a whole new row, with updated_at in UTC.
    return common::execute_locked(
        st, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, datetime('now'))", key, value);
}

}  // namespace commands::settings
