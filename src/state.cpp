/*
 * Shares one SQLite connection between threads, one holder at a time. lock() gives out a guard
 * while the database is usable, first bringing the connection's query_only setting in line with
 * refusing_; the guard's destructor cleans up after its holder. close() stops new locks, waits for
 * the holder and interrupts it if need be. The reason for refusing writes has its own mutex, so it
 * can be set or read while a query runs.
 */
#include "state.hpp"

#include "logging.hpp"

namespace state {

namespace {
thread_local const char* t_task = nullptr;
}  // namespace

// Keeps the pointer and not the text, so the name must outlive this object and the locks taken
// under it. Nested names restore the outer one when they end.
TaskName::TaskName(const char* name) : previous_(t_task) { t_task = name; }
TaskName::~TaskName() { t_task = previous_; }

DbGuard::~DbGuard() {
    if (!state_) return;
    state_->holder_.store(nullptr);
    // A higher count than uncaught_ means an exception is unwinding through this guard. Comparing
    // counts, not testing for zero, spares a guard used by a destructor during an older unwinding:
    // 1 then and 1 now does not poison.
    if (std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
    if (state_->conn_.in_transaction()) {
        logging::error("orvanta::state", "A transaction was still open when the database lock was given back; rolling it back");
        state_->conn_.roll_back_open_transaction("Rolling back a transaction left open");
    }
}

db::sqlite::Connection& DbGuard::conn() { return state_->conn_; }

error::Result<DbGuard> AppState::lock() {
    std::unique_lock<std::timed_mutex> l(mutex_);
    if (closed_ || closing_.load()) return error::fail(error::AppError::lock("the database is closed"));
    if (poisoned_.load()) return error::fail(error::AppError::lock(std::string(error::kPoisonedLock)));
    if (const bool refusing = refusing_.load(); refusing != query_only_) {
        if (auto r = conn_.execute_batch(refusing ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF"); !r) {
            // Without it no call may go on: it might write.
            if (refusing) return error::fail(r.error());
        } else {
            query_only_ = refusing;
        }
    }
    holder_.store(t_task ? t_task : "a background task");
    return DbGuard(*this, std::move(l));
}

error::Result<void> AppState::close(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds grace) {
    // A later caller waits for the earlier one. If it gets the mutex and the database is still
    // open, it carries on and closes it itself.
    if (closing_.exchange(true)) {
        std::unique_lock<std::timed_mutex> l(mutex_, std::defer_lock);
        if (!l.try_lock_until(deadline)) return {};
        if (closed_) return {};
        l.unlock();
    }
    std::unique_lock<std::timed_mutex> l(mutex_, std::defer_lock);
    if (!l.try_lock_until(deadline)) {
        const char* who = holder_.load();
        const std::string name = who ? who : "a task";
        logging::error("orvanta::state", name + " still held the database at the end; interrupting it");
        // sqlite3_interrupt may be called from another thread; it makes the running statement
        // fail, and the holder then has `grace` to let go.
        if (raw_) sqlite3_interrupt(raw_);
        if (!l.try_lock_for(grace))
            return error::fail(error::AppError::lock(name + " still held the database; it was closed without a checkpoint"));
    }
    if (closed_) return {};
    // Set before the checkpoint, so the state ends up closed even when that fails; the failure is
    // still returned.
    closed_ = true;
    error::Result<void> result;
    if (conn_.is_open()) {
        // A checkpoint cannot run inside this connection's own open transaction.
        if (conn_.in_transaction()) conn_.roll_back_open_transaction("Closing the database");
        // Its first column is 1 when another connection kept it from finishing.
        auto busy = db::sqlite::query_scalar<int>(conn_, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!busy) result = error::fail(busy.error());
        else if (*busy != 0) result = error::fail(error::AppError::database("the database is in use by another connection"));
    }
    conn_ = db::sqlite::Connection();
    raw_ = nullptr;
    return result;
}

void AppState::refuse_writes(std::string why) {
    std::lock_guard l(refusal_mutex_);
    refusal_ = std::move(why);
    refusing_.store(true);
}

void AppState::allow_writes() {
    std::lock_guard l(refusal_mutex_);
    refusal_.reset();
    refusing_.store(false);
}

std::optional<std::string> AppState::write_refusal() const {
    std::lock_guard l(refusal_mutex_);
    return refusal_;
}

error::Result<void> AppState::check_writable() const {
    if (auto why = write_refusal()) return error::fail(error::AppError::other(*why));
    return {};
}

std::optional<std::string> AppState::refusal_for(std::string_view error_text) const {
    // SQLITE_READONLY's text, which a read-only connection gives a write.
    static const std::string_view kReadOnly = sqlite3_errstr(SQLITE_READONLY);
    // Matches on SQLite's message text. None is returned for other errors, and also when writes
    // have been allowed again in the meantime.
    if (error_text.find(kReadOnly) == std::string_view::npos) return std::nullopt;
    return write_refusal();
}

}  // namespace state
