#pragma once
// The key/value settings table. The caller holds the connection lock.

#include "db/sqlite.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace db::settings {

using error::Result;
using sqlite::Connection;

inline constexpr std::string_view kNotificationEnabled = "notification_enabled";

// The stored value; none when the key has no row.
Result<std::optional<std::string>> get_setting(Connection& conn, std::string_view key);
// Inserts or replaces the value, stamping `updated_at`.
Result<void> set_setting(Connection& conn, std::string_view key, std::string_view value);

}  // namespace db::settings
