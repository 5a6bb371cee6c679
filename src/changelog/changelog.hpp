#pragma once
// The release history: CHANGELOG.md read into versions, sections and items.
//
// Line forms (from the start of the line; every other line is ignored):
//   "## [<version>] - YYYY-MM-DD..."   a version (anything after the date ignored)
//   "### <category>"                   a section of the current version
//   "- <item>"                         an item of the current section

#include "models/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace changelog {

struct ChangelogSection {
    std::string category;
    std::vector<std::string> items;

    models::json::Json to_json() const;
    bool operator==(const ChangelogSection&) const = default;
};

struct ChangelogVersion {
    std::string version;
    std::string date;
    std::vector<ChangelogSection> sections;

    models::json::Json to_json() const;
    bool operator==(const ChangelogVersion&) const = default;
};

// Never fails: text without a version heading gives an empty list.
std::vector<ChangelogVersion> parse_changelog(std::string_view text);

}  // namespace changelog
