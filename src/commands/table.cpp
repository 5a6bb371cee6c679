// The command interface of the program: every command the page may call, with
// how it runs and its JSON argument keys in parameter order. Nothing else is served.
//
// A row is one of
//   bind<&ns::function>("name", Mode::Sync, {"key1", "key2"})   a command function
//   unwired("name", Mode::Async, {"key1"})                       not part of this build yet
// To wire a command, include its header and change its row's `unwired(` into
// `bind<&commands::area::function>(` — nothing else. The function's parameters
// decide what it gets (see table.hpp): registered objects by type, then one JSON
// parameter per key, in order; a key count that does not match fails to compile.
// Keys are camelCase; the keys inside a record argument are the record's own.

#include "commands/table.hpp"

#include "commands/ai.hpp"
#include "logging.hpp"

#include <exception>
#include <unordered_map>

namespace commands {

namespace {

using enum Mode;

std::vector<Command> build_table() {
    return {
        // Actions, subtasks and notes images
        unwired("list_actions", Sync, {"filter"}),
        unwired("get_action", Sync, {"id"}),
        unwired("create_action", Sync, {"input"}),
        unwired("batch_create_actions", Sync, {"inputs"}),
        unwired("update_action", Sync, {"id", "input"}),
        unwired("change_action_status", Sync, {"id", "input"}),
        unwired("delete_action", Sync, {"id"}),
        unwired("set_focus_slot", Sync, {"id", "input"}),
        unwired("clear_focus_slot", Sync, {"id"}),
        unwired("carry_over_focus_actions", Sync, {"today"}),
        unwired("list_subtasks", Sync, {"parentId"}),
        unwired("list_all_subtasks", Sync),
        unwired("count_subtasks", Sync, {"parentId"}),
        unwired("reorder_actions", Sync, {"items"}),
        unwired("get_action_notes_images", Sync, {"actionId"}),
        unwired("upload_action_notes_image", Sync, {"actionId", "imageData", "originalName"}),
        unwired("delete_action_notes_image", Sync, {"id", "fileName"}),

        // Projects and logos
        unwired("list_projects", Sync, {"includeArchived"}),
        unwired("create_project", Sync, {"input"}),
        unwired("update_project", Sync, {"id", "input"}),
        unwired("archive_project", Sync, {"id", "archived"}),
        unwired("reorder_projects", Sync, {"items"}),
        unwired("upload_project_logo", Sync, {"filePath"}),
        unwired("get_logo_path", Sync, {"fileName"}),
        unwired("delete_project_logo", Sync, {"fileName"}),

        // Project collections
        unwired("list_collections", Sync),
        unwired("get_collection", Sync, {"id"}),
        unwired("create_collection", Sync, {"input"}),
        unwired("update_collection", Sync, {"id", "input"}),
        unwired("delete_collection", Sync, {"id"}),
        unwired("reorder_collections", Sync, {"items"}),
        unwired("get_collection_stats", Sync, {"collectionId"}),

        // Persons and blockers
        unwired("list_persons", Sync, {"includeArchived"}),
        unwired("create_person", Sync, {"input"}),
        unwired("update_person", Sync, {"id", "input"}),
        unwired("create_blocker", Sync, {"input"}),
        unwired("update_blocker", Sync, {"id", "input"}),
        unwired("resolve_blocker", Sync, {"id"}),
        unwired("list_blockers_for_action", Sync, {"actionId"}),

        // References and links (the two open commands wait for the system opener)
        unwired("list_references", Sync, {"actionId"}),
        unwired("get_reference", Sync, {"id"}),
        unwired("create_reference", Sync, {"actionId", "input"}),
        unwired("update_reference", Sync, {"id", "input"}),
        unwired("delete_reference", Sync, {"id"}),
        unwired("open_reference", Blocking, {"reference"}),
        unwired("open_url", Blocking, {"url"}),
        unwired("fetch_url_title", Async, {"url"}),

        // Progress entries and their images
        unwired("list_progress", Sync, {"actionId"}),
        unwired("get_progress", Sync, {"id"}),
        unwired("create_progress", Sync, {"actionId", "input"}),
        unwired("update_progress", Sync, {"id", "input"}),
        unwired("delete_progress", Sync, {"id"}),
        unwired("get_latest_progress", Sync, {"actionId"}),
        unwired("list_subtask_progress", Sync, {"parentId"}),
        unwired("upload_progress_image", Sync, {"progressId", "imageData", "originalName"}),
        unwired("delete_progress_image", Sync, {"id", "fileName"}),
        unwired("get_image_path", Sync, {"fileName"}),

        // Reminders, reminder logs, settings and the change log
        unwired("list_reminders", Sync, {"actionId"}),
        unwired("create_reminder", Sync, {"actionId", "input"}),
        unwired("update_reminder", Sync, {"id", "input"}),
        unwired("delete_reminder", Sync, {"id"}),
        unwired("list_reminder_logs", Sync, {"page", "pageSize", "projectId"}),
        unwired("list_reminder_logs_by_action", Sync, {"actionId", "page", "pageSize"}),
        unwired("get_setting", Sync, {"key"}),
        unwired("set_setting", Sync, {"key", "value"}),
        unwired("get_changelog", Sync),

        // Backups and restore
        unwired("get_backup_config", Async),
        unwired("set_backup_config", Async, {"config"}),
        unwired("select_backup_directory", Async),
        unwired("detect_cloud_dirs", Sync),
        unwired("create_backup_now", Async),
        unwired("list_all_backups", Async),
        unwired("get_backup_info", Sync, {"backupPath"}),
        unwired("delete_backup", Async, {"backupPath"}),
        unwired("reveal_backup_in_folder", Sync, {"backupPath"}),
        unwired("restore_from_backup", Async, {"backupPath"}),

        // AI settings, reports and insights
        bind<&commands::ai::get_ai_config>("get_ai_config", Async),
        bind<&commands::ai::set_ai_config>("set_ai_config", Async, {"config"}),
        bind<&commands::ai::test_ai_connection>("test_ai_connection", Async),
        bind<&commands::ai::ai_optimize_title>("ai_optimize_title", Async, {"context"}),
        bind<&commands::ai::ai_optimize_notes>("ai_optimize_notes", Async, {"context"}),
        bind<&commands::ai::ai_optimize_progress>("ai_optimize_progress", Async, {"context"}),
        bind<&commands::ai::ai_parse_dump>("ai_parse_dump", Async, {"context"}),
        bind<&commands::ai::ai_parse_dump_stream>("ai_parse_dump_stream", Async, {"context", "sessionId"}),
        bind<&commands::ai::ai_generate_report>("ai_generate_report", Async, {"input"}),
        bind<&commands::ai::ai_generate_report_stream>("ai_generate_report_stream", Async, {"input"}),
        bind<&commands::ai::ai_generate_insights_stream>("ai_generate_insights_stream", Async, {"sessionId"}),
        bind<&commands::ai::compute_insights>("compute_insights", Async),
        bind<&commands::ai::save_ai_report>("save_ai_report", Async, {"input"}),
        bind<&commands::ai::get_ai_report>("get_ai_report", Async, {"input"}),
        bind<&commands::ai::list_ai_reports>("list_ai_reports", Async, {"input"}),
    };
}

}  // namespace

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = build_table();
    return table;
}

const Command* find_command(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const Command*> m;
        for (const auto& c : command_table()) m.emplace(c.name, &c);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

Outcome error_outcome(const std::string& text) { return {false, models::json::dump(Json(text))}; }

Outcome run_command(const Command& cmd, Context& ctx, const Json& args) {
    try {
        return cmd.run(cmd, ctx, args);
    } catch (const std::exception& e) {
        logging::error("orvanta::commands", std::string(cmd.name) + " failed: " + e.what());
        return error_outcome("command `" + std::string(cmd.name) + "` failed: " + e.what());
    } catch (...) {
        logging::error("orvanta::commands", std::string(cmd.name) + " failed");
        return error_outcome("command `" + std::string(cmd.name) + "` failed");
    }
}

namespace detail {

std::string state_missing(std::string_view key, std::string_view command) {
    return "state not registered for `" + std::string(key) + "` on command `" + std::string(command) + "`";
}

std::string invalid_args(std::string_view key, std::string_view command, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why;
}

Outcome unavailable(const Command& cmd, Context&, const Json&) {
    return error_outcome("`" + std::string(cmd.name) + "` is not available in this build");
}

}  // namespace detail

}  // namespace commands
