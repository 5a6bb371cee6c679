/*
 * Carries out the action commands: it checks the dates of the input where there are some, then
 * runs the matching database function on the connection that with_conn supplies. The checks come
 * before the connection is asked for, so a bad date is answered without a database call. A status
 * change spans several database calls and groups them with atomically. The image commands go
 * through shared helpers instead, which also need the platform.
 */
#include "commands/actions.hpp"

#include "commands/common.hpp"
#include "db/actions.hpp"
#include "db/blockers.hpp"

namespace commands::actions {

using common::with_conn;
using db::sqlite::Connection;
using error::Result;
namespace ma = models::action;

Result<std::filesystem::path> get_images_dir(ports::Platform& platform) { return common::images_dir(platform); }

Result<Action> get_action(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) { return db::actions::get_action(c, id); });
}

Result<models::json::Each<Action>> list_actions(state::AppState& st, std::optional<ma::ListActionsFilter> filter) {
    // No query runs here. The answer holds a closure, and the connection is taken only when that
    // closure is called with a row callback, so a database error appears then and not as a failure
    // of this function. The filter is moved into the closure, but st is held by reference and must
    // outlive the returned object.
    return models::json::Each<Action>{[&st, filter = std::move(filter)](const std::function<bool(Action&)>& fn) {
        return with_conn(st, [&](Connection& c) { return db::actions::for_each_action(c, filter, fn); });
    }};
}

namespace {
// When both dates are bad, the error of due_date is the one returned.
Result<void> check_dates(const ma::CreateActionInput& in) {
    ORVANTA_CHECK(common::check_date("due_date", in.due_date, true));
    return common::check_date("scheduled_date", in.scheduled_date, true);
}
}  // namespace

Result<Action> create_action(state::AppState& st, ma::CreateActionInput input) {
    ORVANTA_CHECK(check_dates(input));
    return with_conn(st, [&](Connection& c) { return db::actions::create_action(c, input); });
}

Result<std::vector<Action>> batch_create_actions(state::AppState& st, std::vector<ma::CreateActionInput> inputs) {
    // All inputs are checked before any is stored: with three inputs and a bad date in the third,
    // the database function is not called and the first two are not created either.
    for (const auto& input : inputs) ORVANTA_CHECK(check_dates(input));
    return with_conn(st, [&](Connection& c) { return db::actions::batch_create_actions(c, inputs); });
}

Result<Action> update_action(state::AppState& st, std::int64_t id, ma::UpdateActionInput input) {
    ORVANTA_CHECK(common::check_date("due_date", input.due_date, true));
    ORVANTA_CHECK(common::check_date("scheduled_date", input.scheduled_date, true));
    return with_conn(st, [&](Connection& c) { return db::actions::update_action(c, id, input); });
}

// An action that leaves "blocked" is held up no longer: its open blockers are
// resolved in the same write as the new status, whichever view changed it.
Result<Action> change_action_status(state::AppState& st, std::int64_t id, ma::ChangeStatusInput input) {
    return with_conn(st, [&](Connection& c) {
        return db::sqlite::atomically(c, [&]() -> Result<Action> {
            // The old status has to be read before the change overwrites it, as it decides below
            // whether blockers are resolved. A failed read ends the command before anything is
            // written.
            auto before = db::actions::get_action(c, id);
            if (!before) return error::fail(before.error());
            auto changed = db::actions::change_action_status(c, id, input);
            if (!changed) return changed;
            // Only a real move out of Blocked counts: Blocked to Blocked leaves the blockers open,
            // and a change between two other statuses does not touch them. If resolving fails, the
            // callback returns that error instead of the changed action, so the caller is not told
            // of a success.
            if (before->status == ma::ActionStatus::Blocked && changed->status != ma::ActionStatus::Blocked)
                if (auto resolved = db::blockers::resolve_open_blockers(c, id); !resolved)
                    return error::fail(resolved.error());
            return changed;
        });
    });
}

Result<void> delete_action(state::AppState& st, std::int64_t id) {
    return common::execute_locked(st, "DELETE FROM actions WHERE id = ?1", id);
}

Result<Action> set_focus_slot(state::AppState& st, std::int64_t id, ma::SetFocusSlotInput input) {
    ORVANTA_CHECK(common::check_date("date", input.date));
    return with_conn(st, [&](Connection& c) { return db::actions::set_focus_slot(c, id, input); });
}

Result<Action> clear_focus_slot(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) -> Result<Action> {
        // Slot and date are cleared together, so no date stays behind without its slot. An id that
        // matches no row is not an SQL error, so the update succeeds for it, and the read that
        // follows decides the answer. That read also picks up the new updated_at, which SQLite
        // sets in UTC.
        auto r = c.execute(
            "UPDATE actions SET focus_slot = NULL, focus_date = NULL, updated_at = datetime('now') WHERE id = ?1", id);
        if (!r) return error::fail(r.error());
        return db::actions::get_action(c, id);
    });
}

Result<std::vector<Action>> carry_over_focus_actions(state::AppState& st, const std::string& today) {
    ORVANTA_CHECK(common::check_date("today", today));
    return with_conn(st, [&](Connection& c) { return db::actions::carry_over_focus_actions(c, today); });
}

Result<std::vector<Action>> list_subtasks(state::AppState& st, std::int64_t parent_id) {
    return with_conn(st, [&](Connection& c) { return db::actions::list_subtasks(c, parent_id); });
}

Result<std::vector<Action>> list_all_subtasks(state::AppState& st) {
    return with_conn(st, [&](Connection& c) { return db::actions::list_all_subtasks(c); });
}

Result<std::pair<std::int32_t, std::int32_t>> count_subtasks(state::AppState& st, std::int64_t parent_id) {
    return with_conn(st, [&](Connection& c) { return db::actions::count_subtasks(c, parent_id); });
}

Result<void> reorder_actions(state::AppState& st, std::vector<ma::ReorderActionInput> items) {
    return with_conn(st, [&](Connection& c) { return db::actions::reorder_actions(c, items); });
}

Result<std::vector<ActionNotesImage>> get_action_notes_images(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::actions::list_action_notes_images(c, action_id); });
}

Result<ActionNotesImage> upload_action_notes_image(ports::Platform& platform, state::AppState& st,
                                                   std::int64_t action_id, std::vector<std::uint8_t> image_data,
                                                   std::optional<std::string> original_name) {
    // The helper passes the callback the name of the stored file, and the row links that name to
    // the action. The original name goes to the helper and into the row as well. The callback
    // holds the parameters by reference, so it must not be kept beyond this call.
    return common::upload_image(platform, st, image_data, original_name, [&](Connection& c, const std::string& name) {
        return db::actions::create_action_notes_image(c, action_id, name, original_name);
    });
}

Result<void> delete_action_notes_image(ports::Platform& platform, state::AppState& st, std::int64_t id,
                                       const std::string& file_name) {
    // Both statements are keyed by the image id and must stay on the same table, otherwise the
    // name looked up would not belong to the row deleted.
    return common::remove_image(platform, st, id, file_name, "SELECT file_name FROM action_notes_images WHERE id = ?1",
                                "DELETE FROM action_notes_images WHERE id = ?1");
}

}  // namespace commands::actions
