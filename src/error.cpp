/*
 * Turns an error into display text: each kind except Other puts its own prefix before the message,
 * as in "Not found: x".
 */
#include "error.hpp"

namespace error {

std::string AppError::to_string() const {
    switch (kind_) {
        case Kind::Database: return "Database error: " + message_;
        case Kind::NotFound: return "Not found: " + message_;
        case Kind::InvalidInput: return "Invalid input: " + message_;
        case Kind::Lock: return "Lock error: " + message_;
        case Kind::Other: return message_;
    }
    return message_;
}

}  // namespace error
