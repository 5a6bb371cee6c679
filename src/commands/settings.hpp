#pragma once
// Settings commands: text values under text keys, stored exactly as received.

#include "error.hpp"
#include "state.hpp"

#include <optional>
#include <string>

namespace commands::settings {

error::Result<std::optional<std::string>> get_setting(state::AppState& st, const std::string& key);
error::Result<void> set_setting(state::AppState& st, const std::string& key, const std::string& value);

}  // namespace commands::settings
