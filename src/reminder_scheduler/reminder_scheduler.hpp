#pragma once
// The reminder scheduler: once a minute, the reminders that have come due fire
// as system notifications and "reminder-triggered" events, and each firing is
// recorded on the reminder and in a reminder-log row.

#include "db/reminders.hpp"
#include "ports.hpp"
#include "reminder_scheduler/local_time.hpp"
#include "runtime.hpp"
#include "state.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reminder_scheduler {

// The first date-time after `t`, in steps of one day, that falls on Monday to Friday.
LocalDateTime next_weekday(const LocalDateTime& t);

// The next occurrence of a repeat rule (its JSON text) after the last firing;
// nullopt when the rule cannot be read, names no known type, lists no weekday,
// or the date falls outside the representable years.
std::optional<LocalDateTime> next_occurrence(std::string_view rule, const LocalDateTime& last);

// Whether a row of the due query fires now: at once without a rule or without
// a last firing (or with one that does not parse), else when now has reached
// the rule's next occurrence.
bool is_due(const models::reminder::Reminder& reminder, const LocalDateTime& now);

// What one pass remembers for the next: reminders whose firing could not be
// recorded, with the time they fired, and whether the passes are paused.
struct PassMemory {
    std::map<std::int64_t, LocalDateTime> unmarked;
    bool paused = false;
};

// One pass. Notifications and events are all sent before the second lock. A
// reminder whose record failed is not notified again within a minute of its
// firing, and its failure and its log row are written once.
// While the database takes no writes (a restore waits for the restart), passes
// are paused: nothing fires, since no firing could be recorded, so a reminder
// due meanwhile stays due and fires once writes are taken again (after the
// restart). The pause and its end are logged once each.
std::expected<void, std::string> check_and_trigger(state::AppState& state, ports::Platform& platform,
                                                   const LocalDateTime& now, PassMemory& memory);

struct LoopOptions {
    std::chrono::system_clock::duration period = std::chrono::seconds(60);
    // The longest single wait: the period is measured on the wall clock in
    // steps of at most this, so a pass after a suspend comes at once.
    std::chrono::steady_clock::duration slice = std::chrono::seconds(1);
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
    std::function<LocalDateTime()> now = local_now;
};

// Runs a first pass at once and then one per period, on the runtime, and logs
// "Reminder scheduler started". Nothing stops it but the runtime's end.
void start(std::shared_ptr<state::AppState> state, ports::Platform& platform, runtime::Runtime& rt,
           LoopOptions options = {});

}  // namespace reminder_scheduler
