/*
 * Specialises Fields for each list record with a compile-time tuple that pairs a JSON key with the
 * member holding its value. A table holds no record data, so one constant serves every object of
 * its type. The compiler catches an entry whose member was renamed or removed, but it can't notice
 * a new member left out of the table. Changing a record therefore means changing its struct, its
 * to_json and its table together.
 */
#pragma once
// The field tables of the records that are answered in lists, for the one-pass
// writer (json_writer.hpp). Keys and order are those of each record's to_json();
// the writer's tests hold the two to the same bytes.

#include "models/action.hpp"
#include "models/blocker.hpp"
#include "models/collection.hpp"
#include "models/json_writer.hpp"
#include "models/person.hpp"
#include "models/progress.hpp"
#include "models/project.hpp"
#include "models/reference.hpp"
#include "models/reminder.hpp"
#include "models/reminder_log.hpp"
#include "models/report.hpp"

#include <tuple>

namespace models::json {

// A specialisation must be declared before the first use that would instantiate Fields for that
// type, so code that writes these records needs this header included first.
template <>
struct Fields<action::Action> {
    using T = action::Action;
    // The tuple's type is deduced because the members differ in type. Two swapped pointers would
    // still compile and would put one member's value under another's key.
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("title", &T::title),
        member("notes", &T::notes),
        member("project_id", &T::project_id),
        member("parent_id", &T::parent_id),
        member("status", &T::status),
        member("energy_level", &T::energy_level),
        member("time_estimate", &T::time_estimate),
        member("due_date", &T::due_date),
        member("scheduled_date", &T::scheduled_date),
        member("completed_at", &T::completed_at),
        member("waiting_for_person_id", &T::waiting_for_person_id),
        member("waiting_since", &T::waiting_since),
        member("focus_slot", &T::focus_slot),
        member("focus_date", &T::focus_date),
        member("sort_order", &T::sort_order),
        member("created_at", &T::created_at),
        member("updated_at", &T::updated_at),
    };
};

// Same shape as the ProgressImage table except for the owner's key: action_id here, progress_id
// there.
template <>
struct Fields<action::ActionNotesImage> {
    using T = action::ActionNotesImage;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("action_id", &T::action_id),
        member("file_name", &T::file_name),
        member("original_name", &T::original_name),
        member("created_at", &T::created_at),
    };
};

// Carries collection_id but no collection name or color; a reader who wants those needs the
// collection record as well.
template <>
struct Fields<project::Project> {
    using T = project::Project;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("name", &T::name),
        member("project_type", &T::project_type),
        member("status", &T::status),
        member("color", &T::color),
        member("icon", &T::icon),
        member("sort_order", &T::sort_order),
        member("is_archived", &T::is_archived),
        member("description", &T::description),
        member("goal", &T::goal),
        member("deadline", &T::deadline),
        member("collection_id", &T::collection_id),
        member("created_at", &T::created_at),
        member("updated_at", &T::updated_at),
    };
};

// color and description are optional members that to_json writes as null when empty, so these
// seven keys appear for every collection.
template <>
struct Fields<collection::ProjectCollection> {
    using T = collection::ProjectCollection;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("name", &T::name),
        member("color", &T::color),
        member("description", &T::description),
        member("sort_order", &T::sort_order),
        member("created_at", &T::created_at),
        member("updated_at", &T::updated_at),
    };
};

// is_archived is part of the output, so archived and current people share one shape and the reader
// separates them by that key.
template <>
struct Fields<person::Person> {
    using T = person::Person;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("name", &T::name),
        member("email", &T::email),
        member("phone", &T::phone),
        member("notes", &T::notes),
        member("is_archived", &T::is_archived),
        member("created_at", &T::created_at),
        member("updated_at", &T::updated_at),
    };
};

// The blocker_type entry points at the enum itself. For BlockerType::Time to_json writes "time",
// not 2, and the output from this table has to agree.
template <>
struct Fields<blocker::Blocker> {
    using T = blocker::Blocker;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("action_id", &T::action_id),
        member("blocker_type", &T::blocker_type),
        member("description", &T::description),
        member("blocking_action_id", &T::blocking_action_id),
        member("expected_resolve_date", &T::expected_resolve_date),
        member("resolved_at", &T::resolved_at),
        member("created_at", &T::created_at),
        member("updated_at", &T::updated_at),
    };
};

// created_at is the sole time key of a reference; there is no updated_at entry as there is for
// actions, projects and blockers.
template <>
struct Fields<reference::ActionReference> {
    using T = reference::ActionReference;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("action_id", &T::action_id),
        member("ref_type", &T::ref_type),
        member("path", &T::path),
        member("title", &T::title),
        member("created_at", &T::created_at),
    };
};

template <>
struct Fields<progress::ProgressImage> {
    using T = progress::ProgressImage;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("progress_id", &T::progress_id),
        member("file_name", &T::file_name),
        member("original_name", &T::original_name),
        member("created_at", &T::created_at),
    };
};

template <>
struct Fields<progress::ActionProgress> {
    using T = progress::ActionProgress;
    // images belongs between content and occurred_at. Moving it to the end would keep the same
    // data but change the bytes.
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("action_id", &T::action_id),
        member("content", &T::content),
        member("images", &T::images),
        member("occurred_at", &T::occurred_at),
        member("created_at", &T::created_at),
    };
};

// The progress value stays under its own key and is not merged into the item, so its keys can't
// clash with the two source_action keys beside it.
template <>
struct Fields<progress::SubtaskProgressItem> {
    using T = progress::SubtaskProgressItem;
    static constexpr auto list = std::tuple{
        member("progress", &T::progress),
        member("source_action_id", &T::source_action_id),
        member("source_action_title", &T::source_action_title),
    };
};

// custom_title comes last, after created_at, while the ReminderLog table has it in the middle;
// don't copy the order from one to the other.
template <>
struct Fields<reminder::Reminder> {
    using T = reminder::Reminder;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("action_id", &T::action_id),
        member("remind_at", &T::remind_at),
        member("repeat_rule", &T::repeat_rule),
        member("is_active", &T::is_active),
        member("last_triggered_at", &T::last_triggered_at),
        member("created_at", &T::created_at),
        member("custom_title", &T::custom_title),
    };
};

// Includes action_title next to action_id, so a log entry can be shown without fetching the
// action.
template <>
struct Fields<reminder_log::ReminderLog> {
    using T = reminder_log::ReminderLog;
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("reminder_id", &T::reminder_id),
        member("action_id", &T::action_id),
        member("action_title", &T::action_title),
        member("custom_title", &T::custom_title),
        member("project_id", &T::project_id),
        member("triggered_at", &T::triggered_at),
    };
};

// Describes a page, not a row: the entries go under logs, followed by the paging figures.
template <>
struct Fields<reminder_log::PaginatedReminderLogs> {
    using T = reminder_log::PaginatedReminderLogs;
    static constexpr auto list = std::tuple{
        member("logs", &T::logs),
        member("total", &T::total),
        member("page", &T::page),
        member("page_size", &T::page_size),
        member("has_more", &T::has_more),
    };
};

template <>
struct Fields<report::AiReport> {
    using T = report::AiReport;
    // These keys are camelCase while the members are snake_case: report_type goes out as
    // reportType. Keys are spelled out by hand throughout, so this table can differ from the
    // others, and renaming a member leaves its key unchanged.
    static constexpr auto list = std::tuple{
        member("id", &T::id),
        member("reportType", &T::report_type),
        member("startDate", &T::start_date),
        member("endDate", &T::end_date),
        member("content", &T::content),
        member("createdAt", &T::created_at),
    };
};

}  // namespace models::json
