#pragma once
// Opening the database file and bringing its schema to the current version.

#include "db/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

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

// Why a database file does not replace the user's: `why` says it for the user;
// `storage` is set when the check itself failed for want of room or through an
// input/output error (the file may be good: the disk is not).
struct Refusal {
    std::string why;
    bool storage = false;
};

// Whether the database file `file` is one that replaces the user's database
// safely: one of this program's (it records a schema version), of version 15 or
// earlier, holding no trigger or view that this version does not create (they
// would run at its writes), which opens and migrates as init_db does, passes
// SQLite's integrity check (also its indexes agree with their tables), and then
// holds every table, column (with its declared type) and index that a database
// made by this version holds, each defined as this version defines it. All of that runs on a copy made in `scratch_dir`
// (created when missing; the caller removes it); `file` itself is only read.
std::expected<void, Refusal> check_replacement(const std::filesystem::path& file,
                                               const std::filesystem::path& scratch_dir);

// Whether an error text is one of running out of room or of a failing disk.
bool is_storage_failure(std::string_view message);

}  // namespace db
