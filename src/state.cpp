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
    if (poisoned_.load()) return error::fail(error::AppError::lock(std::string(error::kPoisonedLock)));
    return DbGuard(*this, std::move(l));
}

}  // namespace state
