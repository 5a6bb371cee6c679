/*
 * Turns changelog text into versions, sections and items in one forward pass over its lines, and
 * turns those records into JSON. Two open records, the current version and the current section,
 * collect what follows their headings. A finished section moves into its version and a finished
 * version into the result, so the section has to be closed first, both at a new version heading
 * and at the end of the text.
 */
#include "changelog/changelog.hpp"

#include <optional>

namespace changelog {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "DDDD-DD-DD" at the start of s.
bool starts_with_date(std::string_view s) {
    // Keeps every index of the loop below within s.
    if (s.size() < 10) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? s[i] != '-' : !is_digit(s[i])) return false;
    }
    return true;
}

struct Heading {
    std::string version;
    std::string date;
};

// "## [" version "] - " date: the version is the shortest non-empty text that
// is followed by "] - " and a date.
std::optional<Heading> version_heading(std::string_view line) {
    constexpr std::string_view open = "## [", close = "] - ";
    if (!line.starts_with(open)) return std::nullopt;
    std::string_view rest = line.substr(open.size());
    // The search starts at 1 so that the version cannot be empty. A hit without a date behind it
    // is passed over: "## [a] - b] - 2024-01-02" fails at p = 1 and matches at p = 6, giving the
    // version "a] - b".
    for (std::size_t p = rest.find(close, 1); p != std::string_view::npos; p = rest.find(close, p + 1)) {
        std::string_view after = rest.substr(p + close.size());
        if (starts_with_date(after)) return Heading{std::string(rest.substr(0, p)), std::string(after.substr(0, 10))};
    }
    return std::nullopt;
}

// The rest of the line after a prefix, when it is not empty.
std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix) || line.size() == prefix.size()) return std::nullopt;
    return line.substr(prefix.size());
}

}  // namespace

models::json::Json ChangelogSection::to_json() const {
    return models::json::Json{{"category", category}, {"items", items}};
}

models::json::Json ChangelogVersion::to_json() const {
    return models::json::Json{{"version", version}, {"date", date}, {"sections", models::json::to_json_value(sections)}};
}

std::vector<ChangelogVersion> parse_changelog(std::string_view text) {
    std::vector<ChangelogVersion> out;
    std::optional<ChangelogVersion> version;
    std::optional<ChangelogSection> section;

    auto close_section = [&] {
        // A section opened before the first version heading is dropped here. The reset is still
        // needed after the move, because a moved-from optional keeps holding a value.
        if (version && section) version->sections.push_back(std::move(*section));
        section.reset();
    };

    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = end == std::string_view::npos ? text.size() : end + 1;

        if (auto h = version_heading(line)) {
            close_section();
            if (version) out.push_back(std::move(*version));
            version = ChangelogVersion{std::move(h->version), std::move(h->date), {}};
        } else if (auto category = after_prefix(line, "### ")) {
            close_section();
            section = ChangelogSection{std::string(*category), {}};
        } else if (auto item = after_prefix(line, "- ")) {
            // Items directly under a version heading have no open section and are ignored.
            if (section) section->items.emplace_back(*item);
        }
    }
    close_section();
    if (version) out.push_back(std::move(*version));
    return out;
}

}  // namespace changelog
