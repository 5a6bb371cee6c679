#include "state.hpp"

namespace state {

DbGuard::~DbGuard() {
    if (state_ && std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
}

db::sqlite::Connection& DbGuard::conn() { return state_->conn_; }

error::Result<DbGuard> AppState::lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return error::fail(error::AppError::lock(std::string(error::kPoisonedLock)));
    return DbGuard(*this, std::move(l));
}

}  // namespace state
