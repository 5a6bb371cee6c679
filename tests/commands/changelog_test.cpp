// The change-log parser and the command that reads CHANGELOG.md.

#include "changelog/changelog.hpp"
#include "commands/changelog.hpp"
#include "fixture.hpp"

#include <fstream>

namespace {

using changelog::ChangelogSection;
using changelog::ChangelogVersion;
using changelog::parse_changelog;

using V = std::vector<ChangelogVersion>;

// Table-driven cases feed text straight to the parser and compare the whole tree of versions,
// sections and items, while a second test pins the JSON text made from that tree. The fixture
// tests then run the command by name against a CHANGELOG.md that they write into the resource
// folder. Lines the parser does not recognise are skipped without an error, so only the command
// has failures to report.
TEST(ChangelogParser, Lines) {
    struct Case {
        const char* name;
        std::string text;
        V expected;
    };
    // A heading needs a non-empty version and a full date, and a line that fails this leaves the
    // current version open: after "## [2] - 2024-1-01" the section X still goes to version 1. In
    // "## [a] - b] - 2024-01-01" the first "] - " is followed by no date, so the version runs on
    // to the next one and becomes "a] - b".
    const Case cases[] = {
        {"empty", "", {}},
        {"no version", "# Changelog\n### Added\n- x\n", {}},
        {"basic",
         "# Changelog\n\n## [1.2.0] - 2024-05-01\n### Added\n- one\n- two\n### Fixed\n- three\n## [1.1.0] - 2024-04-01\n",
         {{"1.2.0", "2024-05-01", {{"Added", {"one", "two"}}, {"Fixed", {"three"}}}}, {"1.1.0", "2024-04-01", {}}}},
        {"items before any section are dropped", "## [1] - 2024-01-01\n- stray\n### S\n- kept\n",
         {{"1", "2024-01-01", {{"S", {"kept"}}}}}},
        {"section after section has no items", "## [1] - 2024-01-01\n### A\n### B\n- b\n",
         {{"1", "2024-01-01", {{"A", {}}, {"B", {"b"}}}}}},
        {"other headings belong to the version before", "## [1] - 2024-01-01\n## Notes\n### N\n- n\n",
         {{"1", "2024-01-01", {{"N", {"n"}}}}}},
        {"bad date is no heading", "## [1] - 2024-01-01\n## [2] - 2024-1-01\n### X\n- x\n",
         {{"1", "2024-01-01", {{"X", {"x"}}}}}},
        {"remark after the date", "## [2.0] - 2024-02-03 (yanked)\n", {{"2.0", "2024-02-03", {}}}},
        {"shortest version before a date", "## [a] - b] - 2024-01-01\n", {{"a] - b", "2024-01-01", {}}}},
        {"trailing spaces kept", "## [1] - 2024-01-01\n### Added  \n- item  \n",
         {{"1", "2024-01-01", {{"Added  ", {"item  "}}}}}},
        {"other list forms ignored", "## [1] - 2024-01-01\n### A\n* star\n  - indented\n-nospace\n- \n#### deep\n- ok",
         {{"1", "2024-01-01", {{"A", {"ok"}}}}}},
        {"empty version text is no heading", "## [] - 2024-01-01\n", {}},
    };
    for (const auto& tc : cases) EXPECT_EQ(parse_changelog(tc.text), tc.expected) << tc.name;

    // Index 2 is the "basic" case, so a row inserted above it changes what is tested here.
    // Trailing spaces are kept in names and items, but the "\r" of a CRLF line end must not be.
    std::string lf = cases[2].text, crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parse_changelog(crlf), parse_changelog(lf));
}

TEST(ChangelogParser, JsonShape) {
    auto v = parse_changelog("## [1.0] - 2024-01-01\n### Added\n- x\n");
    // Compared as text, so key order and the absence of spaces count too.
    EXPECT_EQ(models::json::dump(models::json::to_json_value(v)),
              R"([{"version":"1.0","date":"2024-01-01","sections":[{"category":"Added","items":["x"]}]}])");
}

class ChangelogCommandTest : public CommandsTest {
protected:
    void write(const std::string& bytes) {
        fs::create_directories(res_dir());
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete before a command reads it.
        std::ofstream(res_dir() / "CHANGELOG.md", std::ios::binary) << bytes;
    }
};

TEST_F(ChangelogCommandTest, ReadsTheResourceFile) {
    write("## [0.1.0] - 2026-01-02\n### 新增\n- 第一版\n");
    EXPECT_EQ(ok("get_changelog"), Json::parse(R"([{"version":"0.1.0","date":"2026-01-02",
        "sections":[{"category":"新增","items":["第一版"]}]}])"));
}

TEST_F(ChangelogCommandTest, FailuresNameTheFile) {
    // Must come before the first write, while the file does not exist yet.
    EXPECT_EQ(err("get_changelog"), "CHANGELOG.md not found at \"" + (res_dir() / "CHANGELOG.md").string() + "\"");
    // The byte 0xFF never occurs in valid UTF-8.
    write("## [1] - 2024-01-01\n- \xff\n");
    EXPECT_TRUE(err("get_changelog").starts_with("Failed to read CHANGELOG.md: ")) << "invalid UTF-8";
    // The file has to go first, because a folder cannot be created under a name that a file holds.
    fs::remove(res_dir() / "CHANGELOG.md");
    fs::create_directories(res_dir() / "CHANGELOG.md");
    EXPECT_TRUE(err("get_changelog").starts_with("Failed to read CHANGELOG.md: ")) << "a folder";
    testing_support::FakePlatform no_resources{data_dir()};
    EXPECT_EQ(commands::changelog::get_changelog(no_resources).error().to_string(), "no resource folder");
}

}  // namespace
