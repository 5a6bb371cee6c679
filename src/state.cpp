#include "state.hpp"

#include "logging.hpp"

namespace state {

DbGuard::~DbGuard() {
    if (!state_) return;
    if (std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
    if (state_->conn_.in_transaction()) {
        logging::error("orvanta::state", "A transaction was still open when the database lock was given back; rolling it back");
        state_->conn_.roll_back_open_transaction("Rolling back a transaction left open");
    }
}

db::sqlite::Connection& DbGuard::conn() { return state_->conn_; }

error::Result<DbGuard> AppState::lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (closed_) return error::fail(error::AppError::lock("the database is closed"));
    if (poisoned_.load()) return error::fail(error::AppError::lock(std::string(error::kPoisonedLock)));
    return DbGuard(*this, std::move(l));
}

error::Result<void> AppState::close() {
    std::unique_lock<std::mutex> l(mutex_);
    if (closed_) return {};
    closed_ = true;
    error::Result<void> result;
    if (conn_.is_open()) {
        if (conn_.in_transaction()) conn_.roll_back_open_transaction("Closing the database");
        // Its first column is 1 when another connection kept it from finishing.
        auto busy = db::sqlite::query_scalar<int>(conn_, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!busy) result = error::fail(busy.error());
        else if (*busy != 0) result = error::fail(error::AppError::database("the database is in use by another connection"));
    }
    conn_ = db::sqlite::Connection();
    return result;
}

}  // namespace state
