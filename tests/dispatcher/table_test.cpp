// The command table is the whole interface: exactly these names, modes and keys.

#include "commands/table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using commands::Mode;

namespace {

// One command as the page sees it, in plain text, so that the expectation does not lean on the
// table's own types.
struct Row {
    const char* name;
    const char* mode;  // "sync" or "async" as the interface states it
    const char* keys;  // comma-separated, in parameter order
};

// The order of the rows does not matter, since each is looked up by name, but the order of the
// keys within a row does. An empty `keys` means the command takes no arguments. Adding, removing
// or renaming a command means changing this list together with the counts in the test below.
const Row kInterface[] = {
    {"list_actions", "sync", "filter"},
    {"get_action", "sync", "id"},
    {"create_action", "sync", "input"},
    {"batch_create_actions", "sync", "inputs"},
    {"update_action", "sync", "id,input"},
    {"change_action_status", "sync", "id,input"},
    {"delete_action", "sync", "id"},
    {"set_focus_slot", "sync", "id,input"},
    {"clear_focus_slot", "sync", "id"},
    {"carry_over_focus_actions", "sync", "today"},
    {"list_subtasks", "sync", "parentId"},
    {"list_all_subtasks", "sync", ""},
    {"count_subtasks", "sync", "parentId"},
    {"reorder_actions", "sync", "items"},
    {"get_action_notes_images", "sync", "actionId"},
    {"upload_action_notes_image", "sync", "actionId,imageData,originalName"},
    {"delete_action_notes_image", "sync", "id,fileName"},
    {"list_projects", "sync", "includeArchived"},
    {"create_project", "sync", "input"},
    {"update_project", "sync", "id,input"},
    {"archive_project", "sync", "id,archived"},
    {"reorder_projects", "sync", "items"},
    {"upload_project_logo", "sync", "filePath"},
    {"get_logo_path", "sync", "fileName"},
    {"delete_project_logo", "sync", "fileName"},
    {"list_collections", "sync", ""},
    {"get_collection", "sync", "id"},
    {"create_collection", "sync", "input"},
    {"update_collection", "sync", "id,input"},
    {"delete_collection", "sync", "id"},
    {"reorder_collections", "sync", "items"},
    {"get_collection_stats", "sync", "collectionId"},
    {"list_persons", "sync", "includeArchived"},
    {"create_person", "sync", "input"},
    {"update_person", "sync", "id,input"},
    {"create_blocker", "sync", "input"},
    {"update_blocker", "sync", "id,input"},
    {"resolve_blocker", "sync", "id"},
    {"list_blockers_for_action", "sync", "actionId"},
    {"list_references", "sync", "actionId"},
    {"get_reference", "sync", "id"},
    {"create_reference", "sync", "actionId,input"},
    {"update_reference", "sync", "id,input"},
    {"delete_reference", "sync", "id"},
    {"open_reference", "sync", "reference"},
    {"open_url", "sync", "url"},
    {"fetch_url_title", "async", "url"},
    {"list_progress", "sync", "actionId"},
    {"get_progress", "sync", "id"},
    {"create_progress", "sync", "actionId,input"},
    {"update_progress", "sync", "id,input"},
    {"delete_progress", "sync", "id"},
    {"get_latest_progress", "sync", "actionId"},
    {"list_subtask_progress", "sync", "parentId"},
    {"upload_progress_image", "sync", "progressId,imageData,originalName"},
    {"delete_progress_image", "sync", "id,fileName"},
    {"get_image_path", "sync", "fileName"},
    {"list_reminders", "sync", "actionId"},
    {"create_reminder", "sync", "actionId,input"},
    {"update_reminder", "sync", "id,input"},
    {"delete_reminder", "sync", "id"},
    {"list_reminder_logs", "sync", "page,pageSize,projectId"},
    {"list_reminder_logs_by_action", "sync", "actionId,page,pageSize"},
    {"get_setting", "sync", "key"},
    {"set_setting", "sync", "key,value"},
    {"get_changelog", "sync", ""},
    {"get_backup_config", "async", ""},
    {"set_backup_config", "async", "config"},
    {"select_backup_directory", "async", ""},
    {"detect_cloud_dirs", "sync", ""},
    {"create_backup_now", "async", ""},
    {"list_all_backups", "async", ""},
    {"get_backup_info", "sync", "backupPath"},
    {"delete_backup", "async", "backupPath"},
    {"reveal_backup_in_folder", "sync", "backupPath"},
    {"restore_from_backup", "async", "backupPath"},
    {"get_ai_config", "async", ""},
    {"set_ai_config", "async", "config"},
    {"test_ai_connection", "async", ""},
    {"ai_optimize_title", "async", "context"},
    {"ai_optimize_notes", "async", "context"},
    {"ai_optimize_progress", "async", "context"},
    {"ai_parse_dump", "async", "context"},
    {"ai_parse_dump_stream", "async", "context,sessionId"},
    {"ai_generate_report", "async", "input"},
    {"ai_generate_report_stream", "async", "input"},
    {"ai_generate_insights_stream", "async", "sessionId"},
    {"compute_insights", "async", ""},
    {"save_ai_report", "async", "input"},
    {"get_ai_report", "async", "input"},
    {"list_ai_reports", "async", "input"},
};

// Puts a comma before each key except the first, which it recognises by `out` still being empty:
// `id` and `input` become "id,input", and no keys give "", the form the rows use.
std::string joined(const std::vector<std::string_view>& keys) {
    std::string out;
    for (auto k : keys) out += (out.empty() ? "" : ",") + std::string(k);
    return out;
}

}  // namespace

// Equality is shown in steps: the list and the table are equally long, the table repeats no name,
// and each listed name is found with its mode and keys. Together these leave no room for a command
// that the list does not mention.
TEST(CommandTable, ServesExactlyTheInterface) {
    const auto& table = commands::command_table();
    // A fixed number beside the list makes a row dropped from both the list and the table show up
    // as well.
    ASSERT_EQ(std::size(kInterface), 91u);
    ASSERT_EQ(table.size(), std::size(kInterface));

    std::set<std::string_view> names;
    // `insert` reports false in `second` when the name is already in the set, and the message then
    // tells which one is repeated.
    for (const auto& c : table) EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;

    int sync = 0, async = 0;
    for (const auto& row : kInterface) {
        const auto* c = commands::find_command(row.name);
        // Stops the test at a missing command, because the lines below read through the pointer.
        ASSERT_NE(c, nullptr) << row.name;
        // A blocking command is synchronous to the page; it only runs off the window's thread.
        std::string mode = c->mode == Mode::Async ? "async" : "sync";
        EXPECT_EQ(mode, row.mode) << row.name;
        // Compared as one text, so a swapped pair fails too: "input,id" is not "id,input".
        EXPECT_EQ(joined(c->keys), row.keys) << row.name;
        (mode == "sync" ? sync : async)++;
        // The bounds are those of the present names: `open_url` has 8 characters and
        // `list_reminder_logs_by_action` has 28. A shorter or longer name needs them moved.
        EXPECT_GE(std::string_view(row.name).size(), 8u);
        EXPECT_LE(std::string_view(row.name).size(), 28u);
    }
    // Blocking commands are counted as sync here, and 68 and 23 add up to the 91 rows.
    EXPECT_EQ(sync, 68);
    EXPECT_EQ(async, 23);
}

// The interface test reports a blocking command as "sync", so it would not notice one that changed
// between the two modes. This test holds that distinction.
TEST(CommandTable, OnlyTheOpenersBlock) {
    std::set<std::string_view> blocking;
    for (const auto& c : commands::command_table())
        if (c.mode == Mode::Blocking) blocking.insert(c.name);
    // Comparing whole sets catches both an opener that no longer blocks and another command that
    // has begun to.
    EXPECT_EQ(blocking, (std::set<std::string_view>{"open_reference", "open_url"}));
}

// A lookup must match the full name, with no trimming, case folding or prefix match.
TEST(CommandTable, NamesAreExactAndCaseSensitive) {
    using namespace std::string_view_literals;
    // The `sv` suffix keeps the length of the literal, so the last name really has 11 characters
    // with a NUL at its end. As a plain C string it would stop at the NUL and equal the valid
    // name.
    for (auto name : {"Get_Action"sv, "get_action "sv, "get_actio"sv, "GET_ACTION"sv, ""sv, "get_action\0"sv})
        EXPECT_EQ(commands::find_command(name), nullptr) << name;
    // The counterpart to the refusals: a lookup that found nothing at all would pass the loop
    // above.
    EXPECT_NE(commands::find_command("get_action"), nullptr);
}
