/*
 * Fires the reminders that have come due and keeps the passes going on a timer. A pass reads
 * candidate rows under the state lock, keeps those whose repeat rule has come round, sends
 * notifications and events without the lock, then locks again to record each firing. A row can
 * change between the two locks, so the recording update matches only the values that were read.
 * PassMemory carries unrecorded firings and the pause flag from pass to pass; Loop owns it and
 * schedules the next pass only once the last has returned.
 */
#include "reminder_scheduler/reminder_scheduler.hpp"

#include "db/reminder_logs.hpp"
#include "logging.hpp"
#include "models/json.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace reminder_scheduler {

using models::json::Json;
using models::reminder::Reminder;

namespace {

constexpr std::string_view kTarget = "orvanta::reminder_scheduler";
constexpr std::string_view kTitle = "提醒";
constexpr auto kRenotifyAfter = std::chrono::seconds(60);

bool is_weekend(std::chrono::weekday w) { return w == std::chrono::Saturday || w == std::chrono::Sunday; }

// "interval": a JSON integer within 64 bits, else 1; below 1 counts as 1.
long long interval_days(const Json& rule) {
    auto it = rule.find("days");
    if (it == rule.end() || !it->is_number_integer()) return 1;
    // is_number_integer is true for unsigned values too, and one above the signed maximum would
    // not survive the conversion below.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<long long>::max()))
        return 1;
    // A "days" of 0 or -3 becomes 1, so the next occurrence lies after the last firing.
    return std::max<long long>(it->get<long long>(), 1);
}

// Tries the seven days after the last firing in order and takes the first whose weekday is listed,
// with 0 for Sunday. After a Monday, [1, 4] gives Thursday, while [1] gives the Monday a week
// later, at n = 7.
std::optional<LocalDateTime> next_custom_weekly(const Json& rule, const LocalDateTime& last) {
    auto it = rule.find("days");
    if (it == rule.end() || !it->is_array()) return std::nullopt;
    // Entries other than integers from 0 to 6 are skipped and do not spoil the rest; if none is
    // left, the loop below finds no day.
    std::set<unsigned> listed;
    for (const auto& d : *it)
        if (d.is_number_unsigned() || (d.is_number_integer() && d.get<long long>() >= 0)) {
            auto v = d.get<std::uint64_t>();
            if (v <= 6) listed.insert(unsigned(v));
        }
    for (int n = 1; n <= 7; ++n) {
        auto next = last.plus_days(n);
        if (!next) return std::nullopt;
        if (listed.count(next->weekday().c_encoding())) return next;
    }
    return std::nullopt;
}

// Whether the passes are paused now; logs the change when the pause begins or ends.
bool paused(const state::AppState& state, PassMemory& memory) {
    auto why = state.write_refusal();
    // memory.paused still holds the previous answer here, so a message is logged only when the
    // answer differs.
    if (why.has_value() != memory.paused)
        logging::info(kTarget, why ? "Reminders paused while the database takes no writes: " + logging::quoted(*why)
                                   : "Reminders resumed: the database takes writes again");
    memory.paused = why.has_value();
    return memory.paused;
}

// A due row kept past the first lock: it supplies the notification and the log row, and the old
// values that the recording update compares with.
struct Fired {
    db::reminders::DueReminder row;
    bool already_logged;  // fired before without being recorded
};

}  // namespace

// Steps at least once, so Friday, Saturday and Sunday all give Monday at the same time of day. It
// does not check the range of years; next_occurrence does that before calling.
LocalDateTime next_weekday(const LocalDateTime& t) {
    LocalDateTime next = t;
    do {
        next.day += std::chrono::days(1);
    } while (is_weekend(next.weekday()));
    return next;
}

std::optional<LocalDateTime> next_occurrence(std::string_view text, const LocalDateTime& last) {
    // With exceptions turned off, text that is not JSON gives a discarded value instead of
    // throwing.
    Json rule = Json::parse(text.begin(), text.end(), nullptr, false);
    if (rule.is_discarded() || !rule.is_object()) return std::nullopt;
    auto type = rule.find("type");
    if (type == rule.end() || !type->is_string()) return std::nullopt;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "daily") return last.plus_days(1);
    if (t == "weekly") return last.plus_days(7);
    if (t == "weekdays") {
        // The longest step is Friday to Monday, so testing three days covers what next_weekday may
        // add.
        if (!last.plus_days(3)) return std::nullopt;  // at most three days on
        return next_weekday(last);
    }
    if (t == "interval") return last.plus_days(interval_days(rule));
    if (t == "custom_weekly") return next_custom_weekly(rule, last);
    return std::nullopt;
}

bool is_due(const Reminder& r, const LocalDateTime& now) {
    if (!r.repeat_rule || !r.last_triggered_at) return true;
    auto last = parse_local(*r.last_triggered_at);
    if (!last) return true;
    auto next = next_occurrence(*r.repeat_rule, *last);
    // The next occurrence counts from the recorded last firing, not from remind_at: a daily rule
    // last fired on 2024-05-01 09:00:00 is due from 2024-05-02 09:00:00. A rule with no next
    // occurrence does not fire.
    return next && now >= *next;
}

std::expected<void, std::string> check_and_trigger(state::AppState& state, ports::Platform& platform,
                                                   const LocalDateTime& now, PassMemory& memory) {
    // A paused pass counts as a success, so the loop logs no error for it.
    if (paused(state, memory)) return {};
    std::vector<db::reminders::DueReminder> rows;
    {
        // The guard lives only in this block, so the lock is released before anything is sent.
        auto guard = state.lock();
        if (!guard) return std::unexpected(guard.error().message());
        auto found = db::reminders::find_due_reminders(guard->conn());
        if (!found) return std::unexpected(found.error().to_string());
        rows = std::move(*found);
    }

    std::vector<Fired> fired;
    for (auto& row : rows) {
        if (!is_due(row.reminder, now)) continue;
        // An entry here means that an earlier firing could not be recorded, so the row still looks
        // due in the database.
        auto earlier = memory.unmarked.find(row.reminder.id);
        bool unmarked = earlier != memory.unmarked.end();
        if (unmarked) {
            LocalDateTime until = earlier->second;
            until.time_of_day += kRenotifyAfter;
            // time_of_day must stay below 24 hours for the comparison to hold: 23:59:30 plus a
            // minute is 24:00:30, carried over to 00:00:30 on the next day.
            if (until.time_of_day >= std::chrono::days(1)) {
                until.time_of_day -= std::chrono::days(1);
                until.day += std::chrono::days(1);
            }
            if (now < until) continue;  // notified less than a minute ago and still not recorded
        }
        fired.push_back({std::move(row), unmarked});
    }
    // Asked again because writes may have stopped since the first check, and nothing should be
    // sent that cannot be recorded.
    if (fired.empty() || paused(state, memory)) return {};

    for (const auto& f : fired) {
        const Reminder& r = f.row.reminder;
        // An empty custom title counts as none here, but the event payload still carries it as
        // stored.
        const std::string& body =
            r.custom_title && !r.custom_title->empty() ? *r.custom_title : f.row.action_title;
        (void)platform.notify(std::string(kTitle), body);
        models::reminder::ReminderTriggeredPayload payload{r.id, r.action_id, f.row.action_title, r.custom_title};
        platform.emit("reminder-triggered", payload.to_json());
    }

    auto guard = state.lock();
    if (!guard) return std::unexpected(guard.error().message());
    auto& conn = guard->conn();
    for (const auto& f : fired) {
        const Reminder& r = f.row.reminder;
        // Without a rule, the update that records the firing also deactivates the reminder. Both
        // updates compare repeat_rule and last_triggered_at with IS, since either may be null and
        // = never matches null.
        const bool one_shot = !r.repeat_rule;
        const std::string id = std::to_string(r.id);
        // Only while the row still holds what this pass read: a reminder the user
        // changed, re-armed or removed in between stays as they left it.
        auto marked = conn.execute(one_shot ? "UPDATE reminders SET last_triggered_at = datetime('now', 'localtime'), "
                                              "is_active = 0 WHERE id = ?1 AND is_active = 1 AND remind_at = ?2 "
                                              "AND repeat_rule IS ?3 AND last_triggered_at IS ?4"
                                            : "UPDATE reminders SET last_triggered_at = datetime('now', 'localtime') "
                                              "WHERE id = ?1 AND is_active = 1 AND remind_at = ?2 "
                                              "AND repeat_rule IS ?3 AND last_triggered_at IS ?4",
                                   r.id, r.remind_at, r.repeat_rule, r.last_triggered_at);
        if (!marked && state.refusal_for(marked.error().to_string())) {
            // Writes stopped since the check above: what fired here is not recorded and
            // fires again once writes are taken.
            paused(state, memory);
            return {};
        }
        // No row matched, so no log row is written either. Forgetting the id lets the changed
        // reminder fire without the one-minute wait.
        if (marked && *marked == 0) {
            memory.unmarked.erase(r.id);
            logging::info(kTarget, "Reminder " + id + " was changed while it fired; left as it is");
            continue;
        }
        if (marked) {
            memory.unmarked.erase(r.id);
        } else {
            // Each unrecorded firing stores its own time, so the one-minute wait starts afresh
            // with every repeat.
            memory.unmarked[r.id] = now;
            if (!f.already_logged)
                logging::error(kTarget, "Failed to mark reminder " + id + " as triggered: " + marked.error().to_string());
        }
        // The log row is written at the first firing even if marking failed; repeats of that
        // firing add no second row.
        if (!f.already_logged) {
            auto logged = db::reminder_logs::create_log(conn, r.id, r.action_id, f.row.action_title, r.custom_title,
                                                        f.row.project_id);
            if (!logged)
                logging::error(kTarget, "Failed to write reminder log for reminder " + id + ": " +
                                            logged.error().to_string());
        }
        logging::info(kTarget, "Reminder triggered: id=" + id + ", action=" + logging::quoted(f.row.action_title) +
                                   ", deactivate=" + (one_shot ? "true" : "false"));
    }
    return {};
}

namespace {

// The chain of passes: a pass, then waits in short steps until a period has
// passed on the wall clock since that pass began.
class Loop : public std::enable_shared_from_this<Loop> {
public:
    // The platform is held by reference and must outlive the loop.
    Loop(std::shared_ptr<state::AppState> s, ports::Platform& p, runtime::Runtime& rt, LoopOptions o)
        : state_(std::move(s)), platform_(p), timer_(rt.context()), options_(std::move(o)) {}

    void pass() {
        // Taken before the work, so a pass's own duration counts towards the period: after a pass
        // of 5 seconds, 55 of the 60 are left.
        started_ = options_.wall();
        if (auto r = check_and_trigger(*state_, platform_, options_.now(), memory_); !r)
            logging::error(kTarget, "Reminder scheduler error: " + r.error());
        wait();
    }

private:
    void wait() {
        auto now = options_.wall();
        // Without this, a clock set back by an hour would delay the next pass by that hour.
        if (now < started_) started_ = now;  // the clock was set back: count from now
        auto left = started_ + options_.period - now;
        if (left <= std::chrono::system_clock::duration::zero()) {
            // Posted rather than called, so that passes following each other at once do not nest
            // on the stack.
            asio::post(timer_.get_executor(), [self = shared_from_this()] { self->pass(); });
            return;
        }
        // The last step is cut to the time left, so the slice does not overshoot the period.
        auto step = std::min<std::chrono::steady_clock::duration>(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), options_.slice);
        timer_.expires_after(step);
        // The handler's shared pointer keeps the loop alive between steps. On a timer error
        // nothing more is scheduled and the chain ends.
        timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (!ec) self->wait();
        });
    }

    std::shared_ptr<state::AppState> state_;
    ports::Platform& platform_;
    asio::steady_timer timer_;
    LoopOptions options_;
    // Needs no lock, since the passes of one loop never overlap.
    PassMemory memory_;
    std::chrono::system_clock::time_point started_;
};

}  // namespace

void start(std::shared_ptr<state::AppState> state, ports::Platform& platform, runtime::Runtime& rt,
           LoopOptions options) {
    auto loop = std::make_shared<Loop>(std::move(state), platform, rt, std::move(options));
    // Only the first pass goes through spawn; later ones are posted straight to the io_context, so
    // Runtime::drain does not count them.
    rt.spawn([loop] { loop->pass(); });
    logging::info(kTarget, "Reminder scheduler started");
}

}  // namespace reminder_scheduler
