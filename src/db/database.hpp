#pragma once
// Opening the database file and bringing its schema to the current version.

#include "db/sqlite.hpp"

#include <cstdint>
#include <filesystem>

namespace db {

using error::Result;
using sqlite::Connection;

inline constexpr std::int32_t SCHEMA_VERSION = 15;
inline constexpr std::string_view kDbFileName = "orvanta.db";

// Creates the application-data folder with its parents and joins "orvanta.db".
// Fails with the message "Failed to create app data dir: <reason>".
std::expected<std::filesystem::path, std::string> get_db_path(const std::filesystem::path& app_data_dir);

// Opens the connection, migrates when the stored version is below 15, switches
// the file to the write-ahead log, then switches foreign keys on.
Result<Connection> init_db(const std::filesystem::path& path);

// The stored schema version; 0 when there is no settings table or no usable row.
Result<std::int32_t> get_schema_version(Connection& conn);

// Runs every missing step in one exclusive transaction and records version 15.
Result<void> run_migrations(Connection& conn, std::int32_t from);

// Whether the database file `file` is one that replaces the user's database
// safely: one of this program's (it records a schema version), of version 15 or
// earlier, which opens and migrates as init_db does and then passes SQLite's
// quick check. All of that runs on a copy made in `scratch_dir` (created when
// missing; the caller removes it); `file` itself is only read. The error says
// what is wrong with the file.
std::expected<void, std::string> check_replacement(const std::filesystem::path& file,
                                                   const std::filesystem::path& scratch_dir);

}  // namespace db
