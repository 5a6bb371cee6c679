#pragma once
// The credential store over the Secret Service (libsecret). When no Secret Service
// is reachable every call fails with its reason; nothing is ever kept in the clear.

#include <expected>
#include <optional>
#include <string>

namespace platform::secrets {

// `service` groups the program's entries (the bundle identifier).
std::expected<std::optional<std::string>, std::string> get(const std::string& service, const std::string& account);
std::expected<void, std::string> set(const std::string& service, const std::string& account, const std::string& secret);
std::expected<void, std::string> remove(const std::string& service, const std::string& account);

}  // namespace platform::secrets
