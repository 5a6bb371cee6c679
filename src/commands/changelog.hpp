#pragma once
// The change-log command: CHANGELOG.md from the resource folder, parsed.

#include "changelog/changelog.hpp"
#include "error.hpp"
#include "ports.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace commands::changelog {

error::Result<std::vector<::changelog::ChangelogVersion>> get_changelog(ports::Platform& platform);


}  // namespace commands::changelog
