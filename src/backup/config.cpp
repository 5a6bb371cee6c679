/*
 * Loads and saves the backup settings, falling back to the defaults when the file yields no usable
 * record. Loading passes the file through files::read_all, files::parse_strict and
 * BackupConfig::from_json, and a failure at one of these steps ends in the same result. Saving
 * runs the other way, from to_json through serialize to files::write_replace. Nothing is cached
 * here, so each call works on the file as it stands.
 */
#include "backup/config.hpp"

#include "backup/clock.hpp"
#include "backup/files.hpp"

namespace backup {

namespace json = models::json;

namespace {
// A key known to be present; null is not a value for it.
template <class T>
json::ReadResult<T> required(const Json& j, std::string_view key) {
    // The caller must have checked that the key is there. The error gains the key's name, so that
    // a wrong type can be traced to its field.
    auto v = json::read<T>(j.at(key));
    if (!v) return json::read_error(v.error() + " at field `" + std::string(key) + "`");
    return v;
}
}  // namespace

json::ReadResult<BackupConfig> BackupConfig::from_json(const Json& j) {
    if (j.is_array()) {
        if (j.size() != kFields.size())
            return json::read_error("invalid length " + std::to_string(j.size()) + ", expected 5 elements");
        // The values are put under their kFields names and read again as an object, so both forms
        // pass the same checks: [true, null, 12, 5, null] gives intervalHours 12 and maxBackups 5.
        // The second call gets an object, so it goes no deeper. Reordering kFields would change
        // what an array means.
        Json obj = Json::object();
        for (size_t i = 0; i < kFields.size(); ++i) obj[std::string(kFields[i])] = j[i];
        return from_json(obj);
    }
    if (!j.is_object()) return json::read_error("invalid type: " + json::describe(j) + ", expected a map");
    // Required keys are reported by name in this order; null is not a value for them.
    for (auto key : {"enabled", "intervalHours", "maxBackups"})
        if (!j.contains(key)) return json::read_error(std::string("missing field `") + key + "`");
    ORVANTA_JSON_TRY(enabled, required<bool>(j, "enabled"));
    ORVANTA_JSON_TRY(interval, required<std::uint32_t>(j, "intervalHours"));
    ORVANTA_JSON_TRY(max, required<std::uint32_t>(j, "maxBackups"));
    ORVANTA_JSON_TRY(dir, json::opt_field<std::string>(j, "backupDir"));
    ORVANTA_JSON_TRY(last, json::opt_field<std::string>(j, "lastBackupAt"));
    BackupConfig c;
    c.enabled = enabled;
    c.interval_hours = interval;
    c.max_backups = max;
    c.backup_dir = std::move(dir);
    c.last_backup_at = std::move(last);
    return c;
}

Json BackupConfig::to_json() const {
    Json j = Json::object();
    j["enabled"] = enabled;
    // An unset folder is written as null, not left out, so the record has the same five keys in
    // every case.
    j["backupDir"] = backup_dir ? Json(*backup_dir) : Json(nullptr);
    j["intervalHours"] = interval_hours;
    j["maxBackups"] = max_backups;
    j["lastBackupAt"] = last_backup_at ? Json(*last_backup_at) : Json(nullptr);
    return j;
}

}  // namespace backup

namespace backup::config {

namespace fs = std::filesystem;
using error::AppError;

LoadedConfig read_config(const fs::path& app_data_dir) {
    const fs::path path = app_data_dir / kConfigFile;
    std::error_code ec;
    // Only a regular file is kept aside when it cannot be read; anything else in
    // its place (a folder) is left for the save to report.
    const LoadedConfig damaged{{}, fs::is_regular_file(fs::status(path, ec))};
    // The failures below share the value built above: default settings, flagged as damaged for a
    // regular file and not for a missing one.
    auto text = files::read_all(path);
    if (!text) return damaged;
    auto j = files::parse_strict(*text);
    if (!j) return damaged;
    auto c = BackupConfig::from_json(*j);
    if (!c) return damaged;
    // A bad time costs only this field; the other settings stand and the file does not count as
    // damaged.
    if (c->last_backup_at && !clock::parse_rfc3339(*c->last_backup_at)) c->last_backup_at.reset();
    return {*c, false};
}

BackupConfig load_config(const fs::path& app_data_dir) { return read_config(app_data_dir).config; }

std::string serialize(const BackupConfig& config) { return config.to_json().dump(2); }

error::Result<void> save_config(const fs::path& app_data_dir, const BackupConfig& config) {
    std::error_code ec;
    fs::create_directories(app_data_dir, ec);
    if (ec) return error::fail(AppError::other("Failed to create config directory: " + ec.message()));
    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8. Building the text before the write
        // leaves the existing file untouched when that happens.
        text = serialize(config);
    } catch (const std::exception& e) {
        return error::fail(AppError::other(std::string("Failed to serialize backup config: ") + e.what()));
    }
    if (auto w = files::write_replace(app_data_dir / kConfigFile, text); !w)
        return error::fail(AppError::other("Failed to write backup config: " + w.error()));
    return {};
}

}  // namespace backup::config
