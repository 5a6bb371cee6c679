// The command interface of the program: every command the page may call, with
// how it runs and its JSON argument keys in parameter order. Nothing else is served.
//
// A row is
//   bind<&ns::function>("name", Mode::Sync, {"key1", "key2"})
// The function's parameters decide what it gets (see table.hpp): registered objects by type, then one JSON
// parameter per key, in order; a key count that does not match fails to compile.
// Keys are camelCase; the keys inside a record argument are the record's own.

#include "commands/table.hpp"
#include "state.hpp"

#include "commands/actions.hpp"
#include "commands/ai.hpp"
#include "commands/backup.hpp"
#include "commands/blockers.hpp"
#include "commands/changelog.hpp"
#include "commands/collections.hpp"
#include "commands/persons.hpp"
#include "commands/progress.hpp"
#include "commands/projects.hpp"
#include "commands/references.hpp"
#include "commands/reminder_logs.hpp"
#include "commands/reminders.hpp"
#include "commands/settings.hpp"
#include "logging.hpp"

#include <exception>
#include <unordered_map>

namespace commands {

namespace {

using enum Mode;

// Builds the rows once for command_table. bind checks only the number of keys at compile time, not
// their spelling or order, so swapping two keys of the same type would compile and hand each value
// to the wrong parameter. For list_reminder_logs_by_action the state parameter uses no key, and
// action_id, page and page_size take keys 0, 1 and 2.
std::vector<Command> build_table() {
    // The mode matters for commands that wait: Sync commands run in arrival order, so a slow one
    // holds up those behind it. That is why fetch_url_title, which may spend five seconds on the
    // network, is Async. A key whose parameter is a std::optional, such as projectId in
    // list_reminder_logs, may be left out by the page; leaving out page there gives an error.
    return {
        // Actions, subtasks and notes images
        bind<&actions::list_actions>("list_actions", Sync, {"filter"}),
        bind<&actions::get_action>("get_action", Sync, {"id"}),
        bind<&actions::create_action>("create_action", Sync, {"input"}),
        bind<&actions::batch_create_actions>("batch_create_actions", Sync, {"inputs"}),
        bind<&actions::update_action>("update_action", Sync, {"id", "input"}),
        bind<&actions::change_action_status>("change_action_status", Sync, {"id", "input"}),
        bind<&actions::delete_action>("delete_action", Sync, {"id"}),
        bind<&actions::set_focus_slot>("set_focus_slot", Sync, {"id", "input"}),
        bind<&actions::clear_focus_slot>("clear_focus_slot", Sync, {"id"}),
        bind<&actions::carry_over_focus_actions>("carry_over_focus_actions", Sync, {"today"}),
        bind<&actions::list_subtasks>("list_subtasks", Sync, {"parentId"}),
        bind<&actions::list_all_subtasks>("list_all_subtasks", Sync),
        bind<&actions::count_subtasks>("count_subtasks", Sync, {"parentId"}),
        bind<&actions::reorder_actions>("reorder_actions", Sync, {"items"}),
        bind<&actions::get_action_notes_images>("get_action_notes_images", Sync, {"actionId"}),
        bind<&actions::upload_action_notes_image>("upload_action_notes_image", Sync, {"actionId", "imageData", "originalName"}),
        bind<&actions::delete_action_notes_image>("delete_action_notes_image", Sync, {"id", "fileName"}),

        // Projects and logos
        bind<&projects::list_projects>("list_projects", Sync, {"includeArchived"}),
        bind<&projects::create_project>("create_project", Sync, {"input"}),
        bind<&projects::update_project>("update_project", Sync, {"id", "input"}),
        bind<&projects::archive_project>("archive_project", Sync, {"id", "archived"}),
        bind<&projects::reorder_projects>("reorder_projects", Sync, {"items"}),
        bind<&projects::upload_project_logo>("upload_project_logo", Sync, {"filePath"}),
        bind<&projects::get_logo_path>("get_logo_path", Sync, {"fileName"}),
        bind<&projects::delete_project_logo>("delete_project_logo", Sync, {"fileName"}),

        // Project collections
        bind<&collections::list_collections>("list_collections", Sync),
        bind<&collections::get_collection>("get_collection", Sync, {"id"}),
        bind<&collections::create_collection>("create_collection", Sync, {"input"}),
        bind<&collections::update_collection>("update_collection", Sync, {"id", "input"}),
        bind<&collections::delete_collection>("delete_collection", Sync, {"id"}),
        bind<&collections::reorder_collections>("reorder_collections", Sync, {"items"}),
        bind<&collections::get_collection_stats>("get_collection_stats", Sync, {"collectionId"}),

        // Persons and blockers
        bind<&persons::list_persons>("list_persons", Sync, {"includeArchived"}),
        bind<&persons::create_person>("create_person", Sync, {"input"}),
        bind<&persons::update_person>("update_person", Sync, {"id", "input"}),
        bind<&blockers::create_blocker>("create_blocker", Sync, {"input"}),
        bind<&blockers::update_blocker>("update_blocker", Sync, {"id", "input"}),
        bind<&blockers::resolve_blocker>("resolve_blocker", Sync, {"id"}),
        bind<&blockers::list_blockers_for_action>("list_blockers_for_action", Sync, {"actionId"}),

        // References and links (the two open commands wait for the system opener)
        bind<&references::list_references>("list_references", Sync, {"actionId"}),
        bind<&references::get_reference>("get_reference", Sync, {"id"}),
        bind<&references::create_reference>("create_reference", Sync, {"actionId", "input"}),
        bind<&references::update_reference>("update_reference", Sync, {"id", "input"}),
        bind<&references::delete_reference>("delete_reference", Sync, {"id"}),
        bind<&references::open_reference>("open_reference", Blocking, {"reference"}),
        bind<&references::open_url>("open_url", Blocking, {"url"}),
        bind<&references::fetch_url_title>("fetch_url_title", Async, {"url"}),

        // Progress entries and their images
        bind<&progress::list_progress>("list_progress", Sync, {"actionId"}),
        bind<&progress::get_progress>("get_progress", Sync, {"id"}),
        bind<&progress::create_progress>("create_progress", Sync, {"actionId", "input"}),
        bind<&progress::update_progress>("update_progress", Sync, {"id", "input"}),
        bind<&progress::delete_progress>("delete_progress", Sync, {"id"}),
        bind<&progress::get_latest_progress>("get_latest_progress", Sync, {"actionId"}),
        bind<&progress::list_subtask_progress>("list_subtask_progress", Sync, {"parentId"}),
        bind<&progress::upload_progress_image>("upload_progress_image", Sync, {"progressId", "imageData", "originalName"}),
        bind<&progress::delete_progress_image>("delete_progress_image", Sync, {"id", "fileName"}),
        bind<&progress::get_image_path>("get_image_path", Sync, {"fileName"}),

        // Reminders, reminder logs, settings and the change log
        bind<&reminders::list_reminders>("list_reminders", Sync, {"actionId"}),
        bind<&reminders::create_reminder>("create_reminder", Sync, {"actionId", "input"}),
        bind<&reminders::update_reminder>("update_reminder", Sync, {"id", "input"}),
        bind<&reminders::delete_reminder>("delete_reminder", Sync, {"id"}),
        bind<&reminder_logs::list_reminder_logs>("list_reminder_logs", Sync, {"page", "pageSize", "projectId"}),
        bind<&reminder_logs::list_reminder_logs_by_action>("list_reminder_logs_by_action", Sync, {"actionId", "page", "pageSize"}),
        bind<&settings::get_setting>("get_setting", Sync, {"key"}),
        bind<&settings::set_setting>("set_setting", Sync, {"key", "value"}),
        bind<&changelog::get_changelog>("get_changelog", Sync),

        // Backups and restore
        bind<&commands::backup::get_backup_config>("get_backup_config", Async),
        bind<&commands::backup::set_backup_config>("set_backup_config", Async, {"config"}),
        bind<&commands::backup::select_backup_directory>("select_backup_directory", Async),
        bind<&commands::backup::detect_cloud_dirs>("detect_cloud_dirs", Sync),
        bind<&commands::backup::create_backup_now>("create_backup_now", Async),
        bind<&commands::backup::list_all_backups>("list_all_backups", Async),
        bind<&commands::backup::get_backup_info>("get_backup_info", Sync, {"backupPath"}),
        bind<&commands::backup::delete_backup>("delete_backup", Async, {"backupPath"}),
        bind<&commands::backup::reveal_backup_in_folder>("reveal_backup_in_folder", Sync, {"backupPath"}),
        on_receipt(bind<&commands::backup::restore_from_backup>("restore_from_backup", Async, {"backupPath"}),
                   &commands::backup::restore_requested),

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
    // Built on the first call, and the language makes that initialisation safe when several
    // threads arrive together. The vector is const and lives until the program ends, so the
    // addresses of its rows stay valid; find_command depends on this.
    static const std::vector<Command> table = build_table();
    return table;
}

// Looks the name up in a hash index over command_table instead of scanning the rows. The returned
// pointer refers to the table's own row, so the caller must not delete it and may keep it.
const Command* find_command(std::string_view name) {
    // Filled once, by a lambda that runs on the first lookup. The lambda calls command_table, so
    // the table is complete before the index is and is destroyed after it.
    static const auto index = [] {
        std::unordered_map<std::string_view, const Command*> m;
        // The keys are views of the rows' names and the values are pointers to the rows, so
        // nothing is copied; c must stay a reference, or the pointers would refer to a loop
        // variable that is gone. emplace keeps the first entry of a name, so a second row with the
        // same name would not be reachable through this lookup.
        for (const auto& c : command_table()) m.emplace(c.name, &c);
        return m;
    }();
    auto it = index.find(name);
    // An unknown name is an ordinary result here, so callers have to test for nullptr before they
    // use the row.
    return it == index.end() ? nullptr : it->second;
}

// Turning the text into a Json value first lets the dump add the quotes and escapes, so messages
// may contain quotes or line breaks: a"b becomes "a\"b". run_command, list_outcome and the
// templates in the header build their failures through this.
Outcome error_outcome(const std::string& text) { return {false, models::json::dump(Json(text))}; }

// Calls the row's handler, which bind set to detail::invoke for that function: it loads the
// parameters, calls the function and turns the result into an Outcome. Bad arguments and error
// results come back as a failed Outcome in the normal way; the catch blocks are for exceptions,
// which must not reach the caller.
Outcome run_command(const Command& cmd, Context& ctx, const Json& args, PartSink* parts) {
    // data() passes no length, so a command name has to end in a null character; the string
    // literals in the table do. The object is declared outside the try block and so also lives
    // while the catch blocks log.
    const state::TaskName task(cmd.name.data());
    try {
        // The row is passed to its own handler because the handler needs the row's keys and the
        // name for error texts.
        Outcome out = cmd.run(cmd, ctx, args, parts);
        // A write stopped because the program waits for its restart says so.
        if (!out.ok && ctx.state)
            if (auto why = ctx.state->refusal_for(out.json)) return error_outcome(*why);
        // Reached by successes, by failures without a state and by failures for which refusal_for
        // has no other text; the outcome leaves unchanged.
        return out;
    } catch (const std::exception& e) {
        // The log gets the exception's text in quoted form, while the reply below carries it as it
        // is, since error_outcome does the escaping there.
        logging::error("orvanta::commands", std::string(cmd.name) + " failed: " + logging::quoted(e.what()));
        return error_outcome("command `" + std::string(cmd.name) + "` failed: " + e.what());
    } catch (...) {
        // An exception that does not derive from std::exception offers no text, so only the
        // command's name can be reported.
        logging::error("orvanta::commands", std::string(cmd.name) + " failed");
        return error_outcome("command `" + std::string(cmd.name) + "` failed");
    }
}

namespace detail {

// Closes a list that to_outcome wrote element by element. It is not a template, so all result
// types share this one definition.
Outcome list_outcome(models::json::ListWriter& out) {
    std::string text = out.finish();
    // to_outcome leaves its loop early when the writer refuses an element. Without this test such
    // a shortened list could be reported as a complete answer; instead the collected text is
    // dropped and the call fails.
    if (out.stopped()) return error_outcome("the page changed before the answer arrived");
    // The text may be empty although the call succeeded, namely when the list has already left
    // through the part sink.
    return {true, std::move(text)};
}

// Used by load when the Context holds a null pointer for an object the function needs. The key is
// the fixed word from Injected, not a JSON key: get_setting without a database state reports
// "state not registered for `state` on command `get_setting`".
std::string state_missing(std::string_view key, std::string_view command) {
    return "state not registered for `" + std::string(key) + "` on command `" + std::string(command) + "`";
}

// The common form of load's argument errors, with the cause in why. Calling get_reference without
// an id gives "invalid args `id` for command `get_reference`: missing required key `id`". Loading
// stops at the first parameter that fails, so one call reports one such error.
std::string invalid_args(std::string_view key, std::string_view command, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why;
}

}  // namespace detail

}  // namespace commands
