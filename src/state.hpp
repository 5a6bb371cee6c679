#pragma once
// The shared application state: the one database connection behind one mutex.
//
// C++ mutexes do not poison, so the guard does it: a holder that leaves by an
// exception while holding the lock marks it poisoned, and every later locker
// gets AppError::Lock "poisoned lock: another task failed inside".
//
// Every command and every scheduler step reaches the connection through one
// guard and gives it back when done, so the guard's end is where a transaction
// that its holder left open is caught: it is rolled back and logged, and can
// never outlive the call that opened it.

#include "db/sqlite.hpp"
#include "error.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace state {

class AppState;

// Names the work of this thread while it lives (a command's name), so that the
// end of the program can say what still held the database.
class TaskName {
public:
    explicit TaskName(const char* name);
    ~TaskName();
    TaskName(const TaskName&) = delete;
    TaskName& operator=(const TaskName&) = delete;

private:
    const char* previous_;
};

class DbGuard {
public:
    DbGuard(DbGuard&& o) noexcept : state_(o.state_), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) { o.state_ = nullptr; }
    DbGuard& operator=(DbGuard&&) = delete;
    ~DbGuard();

    db::sqlite::Connection& conn();
    db::sqlite::Connection* operator->() { return &conn(); }
    db::sqlite::Connection& operator*() { return conn(); }

private:
    friend class AppState;
    DbGuard(AppState& s, std::unique_lock<std::timed_mutex> l) : state_(&s), lock_(std::move(l)), uncaught_(std::uncaught_exceptions()) {}
    AppState* state_;
    std::unique_lock<std::timed_mutex> lock_;
    int uncaught_;
};

class AppState {
public:
    explicit AppState(db::sqlite::Connection conn) : raw_(conn.raw()), conn_(std::move(conn)) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Takes the connection lock; fails with AppError::Lock when poisoned, or
    // with AppError::Lock "the database is closed" after close().
    error::Result<DbGuard> lock();

    // The program's end: once the current holder has given the lock back, the
    // rows of the write-ahead log are written into the database file itself
    // (a checkpoint that truncates the log) and the connection is closed, which
    // removes the log; the database file alone is then complete. Every later
    // lock() fails, and so does every lock() that waits while this waits.
    // Only the first call does anything; it reports a checkpoint that could
    // not finish. A holder that keeps the lock past `deadline` has its
    // statement interrupted (its open transaction is rolled back); when even
    // that does not free the lock within `grace`, the close gives up and says
    // who held it: the file then holds every commit, partly in its log.
    error::Result<void> close(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                              std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

    // Until the program restarts (a restore waits for the start), the database
    // takes no more writes: from the next lock() on, the connection is
    // read-only (a statement that would write fails and changes nothing; reads
    // go on) and `why` is the text a refused write answers with. Never waits, so
    // that it may be called as a call is received, in the order of the calls.
    // allow_writes undoes it (the restore could not be asked for after all).
    void refuse_writes(std::string why);
    void allow_writes();
    // The text of a refused write while writes are refused.
    std::optional<std::string> write_refusal() const;
    // Fails with that text while writes are refused: for a change that touches
    // files before its rows, so that it stops before either.
    error::Result<void> check_writable() const;
    // The refusal's text when `error_text` is the engine's answer to a write that
    // the read-only connection stopped; nullopt for any other error.
    std::optional<std::string> refusal_for(std::string_view error_text) const;

    bool is_poisoned() const { return poisoned_.load(); }
    // For tests and for code that knows a holder failed without throwing through the guard.
    void poison() { poisoned_.store(true); }

private:
    friend class DbGuard;
    std::timed_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    std::atomic<bool> closing_{false};
    std::atomic<const char*> holder_{nullptr};  // the TaskName of the lock's holder
    sqlite3* raw_ = nullptr;                    // for interrupting a holder
    bool closed_ = false;  // under mutex_
    mutable std::mutex refusal_mutex_;
    std::optional<std::string> refusal_;  // under refusal_mutex_
    std::atomic<bool> refusing_{false};
    bool query_only_ = false;  // under mutex_: what the connection was last set to
    db::sqlite::Connection conn_;
};

}  // namespace state
