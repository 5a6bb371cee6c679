#pragma once
// The one error type of storage and commands, and the result alias built on it.

#include <expected>
#include <string>
#include <string_view>

namespace error {

class AppError {
public:
    enum class Kind { Database, NotFound, InvalidInput, Lock, Other };

    AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static AppError database(std::string m) { return {Kind::Database, std::move(m)}; }
    static AppError not_found(std::string m) { return {Kind::NotFound, std::move(m)}; }
    static AppError invalid_input(std::string m) { return {Kind::InvalidInput, std::move(m)}; }
    static AppError lock(std::string m) { return {Kind::Lock, std::move(m)}; }
    static AppError other(std::string m) { return {Kind::Other, std::move(m)}; }

    Kind kind() const { return kind_; }
    // The carried text, without the variant's prefix.
    const std::string& message() const { return message_; }
    // The display text the front end sees.
    std::string to_string() const;

    bool operator==(const AppError&) const = default;

private:
    Kind kind_;
    std::string message_;
};

template <class T>
using Result = std::expected<T, AppError>;

// Shorthand for returning an error from a function whose result is Result<T>.
inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The text of a poisoned connection lock.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace error
