/*
 * Tests the records that hang off an action (blockers, references, progress entries with their
 * images) and the settings, through the connection conn_. Each test calls the db functions and
 * checks the values they return, while direct SQL through sql() and scalar() rewrites stamps and
 * looks at stored rows. Rewriting created_at or updated_at after an insert makes order and change
 * visible, since rows made within one test could otherwise carry equal stamps. The fixtures add
 * their actions first, because the records refer to them by id. An unknown id is expected as an
 * error, whereas a missing latest entry or setting is a success that holds nothing.
 */
#include "db/blockers.hpp"
#include "db/progress.hpp"
#include "db/references.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"

#include <ctime>

namespace db_records_test {
namespace {

using models::blocker::BlockerType;
using models::blocker::CreateBlockerInput;
using models::blocker::UpdateBlockerInput;
using models::reference::CreateReferenceInput;
using models::reference::ReferenceType;

// Gives each test two actions: action_ owns the records, and other_ is the one that a blocker can
// point to. The reference tests use the same fixture under another name.
class BlockersTest : public DbTest {
protected:
    // The base set-up has to run first, as add_action works on what it prepares.
    void SetUp() override {
        DbTest::SetUp();
        action_ = add_action("blocked");
        other_ = add_action("blocking");
    }
    // Creates a blocker on action_. The check is an EXPECT because gtest's fatal assertions cannot
    // be used in a function that returns a value. After a failure the caller gets a default
    // Blocker, so the test goes on and reports its own mismatches too.
    models::blocker::Blocker create(BlockerType type, const std::string& description,
                                    std::optional<std::int64_t> blocking = std::nullopt,
                                    std::optional<std::string> date = std::nullopt) {
        auto b = db::blockers::create_blocker(conn_, CreateBlockerInput{action_, type, description, blocking, date});
        EXPECT_TRUE(b.has_value()) << error_text(b);
        return b.value_or(models::blocker::Blocker{});
    }
    std::int64_t action_ = 0, other_ = 0;
};

// Covers the fields a new blocker carries, the order of the list and the lookup of an unknown id.
TEST_F(BlockersTest, CreateGetAndListNewestFirst) {
    auto older = create(BlockerType::Action, "needs the other one", other_, "2025-06-01");
    EXPECT_EQ(older.action_id, action_);
    EXPECT_EQ(older.blocker_type, BlockerType::Action);
    EXPECT_EQ(older.blocking_action_id, std::optional<std::int64_t>(other_));
    EXPECT_EQ(older.expected_resolve_date, std::optional<std::string>("2025-06-01"));
    EXPECT_EQ(older.resolved_at, std::nullopt);
    // Moves the first row clearly into the past. Both inserts may fall within the same second, and
    // then the stamps alone would not say which is newer.
    sql("UPDATE blockers SET created_at = '2025-01-01 00:00:00' WHERE id = ?1", older.id);
    auto newer = create(BlockerType::External, "");
    EXPECT_EQ(newer.description, "");
    // The older blocker is resolved before listing to show that resolved ones stay in the list and
    // keep their place by creation time.
    ASSERT_TRUE(db::blockers::resolve_blocker(conn_, older.id).has_value());

    auto list = db::blockers::list_blockers_for_action(conn_, action_);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, newer.id);
    EXPECT_EQ((*list)[1].id, older.id);
    EXPECT_TRUE((*list)[1].resolved_at.has_value());

    EXPECT_EQ(error_text(db::blockers::get_blocker(conn_, 999)), "Database error: Query returned no rows");
}

// Each input breaks one key and keeps the other valid: first the owning action is unknown, then
// the blocking one.
TEST_F(BlockersTest, ForeignKeysRefuseUnknownActions) {
    for (auto input : {CreateBlockerInput{999, BlockerType::Time, "x", std::nullopt, std::nullopt},
                       CreateBlockerInput{action_, BlockerType::Action, "x", 999, std::nullopt}}) {
        auto b = db::blockers::create_blocker(conn_, input);
        ASSERT_FALSE(b.has_value());
        // The text is checked so that a create failing for some different reason does not pass as
        // a key violation.
        EXPECT_NE(b.error().to_string().find("FOREIGN KEY"), std::string::npos) << b.error().to_string();
    }
    // Neither refused create may leave a row behind.
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM blockers"), 0);
}

TEST_F(BlockersTest, PartialUpdate) {
    auto b = create(BlockerType::Time, "wait", std::nullopt, "2025-06-01");
    // An old stamp makes any touch of updated_at visible, even when the update runs in the same
    // second as the insert.
    sql("UPDATE blockers SET updated_at = '2000-01-01 00:00:00' WHERE id = ?1", b.id);

    // An input with no field set succeeds and returns the row, but must not count as a change:
    // updated_at stays in the year 2000.
    auto same = db::blockers::update_blocker(conn_, b.id, UpdateBlockerInput{});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(same->description, "wait");

    // The members are type, description, blocking action and expected date. An empty one means
    // "leave as it is", so here the description and updated_at change while the type and the date
    // stay.
    auto described = db::blockers::update_blocker(conn_, b.id, UpdateBlockerInput{{}, "new", {}, {}});
    ASSERT_TRUE(described.has_value());
    EXPECT_EQ(described->description, "new");
    EXPECT_NE(described->updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(described->blocker_type, BlockerType::Time);
    EXPECT_EQ(described->expected_resolve_date, std::optional<std::string>("2025-06-01"));

    // An empty string is a value, not a missing field: the description and the date both become
    // "". Updating never sets resolved_at here, even with the four fields given.
    auto all = db::blockers::update_blocker(conn_, b.id, UpdateBlockerInput{BlockerType::Action, "", other_, ""});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->blocker_type, BlockerType::Action);
    EXPECT_EQ(all->description, "");
    EXPECT_EQ(all->blocking_action_id, std::optional<std::int64_t>(other_));
    EXPECT_EQ(all->expected_resolve_date, std::optional<std::string>(""));
    EXPECT_EQ(all->resolved_at, std::nullopt);

    EXPECT_EQ(error_text(db::blockers::update_blocker(conn_, 999, UpdateBlockerInput{{}, "x", {}, {}})),
              "Database error: Query returned no rows");
}

// Resolving is not a one-time step: a second call replaces the earlier stamp. The owning action's
// status is left for others to change.
TEST_F(BlockersTest, ResolveStampsAgainAndLeavesTheAction) {
    auto b = create(BlockerType::Decision, "boss");
    sql("UPDATE actions SET status = 'blocked' WHERE id = ?1", action_);
    // Makes the blocker already resolved, with a stamp that the next call cannot produce by
    // itself.
    sql("UPDATE blockers SET resolved_at = '2000-01-01 00:00:00' WHERE id = ?1", b.id);
    auto resolved = db::blockers::resolve_blocker(conn_, b.id);
    ASSERT_TRUE(resolved.has_value());
    ASSERT_TRUE(resolved->resolved_at.has_value());
    EXPECT_NE(*resolved->resolved_at, "2000-01-01 00:00:00");
    // Both columns must get the same moment, so resolved_at equals updated_at right after the
    // call.
    EXPECT_EQ(resolved->resolved_at, std::optional<std::string>(resolved->updated_at));
    EXPECT_EQ(scalar<std::string>("SELECT status FROM actions WHERE id = ?1", action_), "blocked");
    EXPECT_EQ(error_text(db::blockers::resolve_blocker(conn_, 999)), "Database error: Query returned no rows");
}

// Rows written by other means, bypassing the CHECK lists, read with the fallbacks.
TEST_F(BlockersTest, UnknownStoredKindsReadAsFallback) {
    auto b = create(BlockerType::Time, "x");
    auto r = db::references::create_reference(conn_, action_, CreateReferenceInput{ReferenceType::Url, "u", {}});
    ASSERT_TRUE(r.has_value());
    // SQLite then accepts values outside the CHECK lists on this connection. It is switched off
    // again below, before the rows are read.
    sql("PRAGMA ignore_check_constraints = ON");
    sql("UPDATE blockers SET blocker_type = 'people' WHERE id = ?1", b.id);
    // Upper-case 'URL' is not taken for the Url kind: it reads back as the fallback "file". Stored
    // names therefore have to match in case as well.
    sql("UPDATE action_references SET ref_type = 'URL' WHERE id = ?1", r->id);
    sql("PRAGMA ignore_check_constraints = OFF");
    auto b2 = db::blockers::get_blocker(conn_, b.id);
    ASSERT_TRUE(b2.has_value());
    EXPECT_EQ(b2->to_json()["blocker_type"], "external");
    auto r2 = db::references::get_reference(conn_, r->id);
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(r2->to_json()["ref_type"], "file");
}

using ReferencesTest = BlockersTest;

// Follows references from creation through listing to a change of title, including the refusals
// for unknown ids.
TEST_F(ReferencesTest, CreateListAndUpdateTitle) {
    std::vector<std::int64_t> ids;
    // Serves twice in each round: its old value names the path (/p/0, /p/1, /p/2), then it is
    // raised and gives the minutes to go back (1, 2, 3).
    int second = 0;
    for (auto type : {ReferenceType::File, ReferenceType::Folder, ReferenceType::Url}) {
        auto r = db::references::create_reference(conn_, action_,
                                                  CreateReferenceInput{type, "/p/" + std::to_string(second), {}});
        ASSERT_TRUE(r.has_value()) << error_text(r);
        EXPECT_EQ(r->ref_type, type);
        EXPECT_EQ(r->title, std::nullopt);
        // Newest row gets the oldest stamp so that the order is by time, not id.
        sql("UPDATE action_references SET created_at = datetime('2025-01-01', ?1) WHERE id = ?2",
            "-" + std::to_string(++second) + " minutes", r->id);
        // Inserting at the front builds the expected order. The rows get 23:59, 23:58 and 23:57 on
        // 2024-12-31, so the third one created is the oldest by time and must be listed first.
        ids.insert(ids.begin(), r->id);
    }
    auto list = db::references::list_references(conn_, action_);
    ASSERT_TRUE(list.has_value());
    std::vector<std::int64_t> got;
    for (const auto& r : *list) got.push_back(r.id);
    EXPECT_EQ(got, ids);

    const auto id = ids.front();
    auto titled = db::references::update_reference(conn_, id, "Docs");
    ASSERT_TRUE(titled.has_value());
    EXPECT_EQ(titled->title, std::optional<std::string>("Docs"));
    // No title means no change, and the whole record is compared, so no other field may move
    // either.
    auto unchanged = db::references::update_reference(conn_, id, std::nullopt);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, *titled);
    // An empty title is stored as "" and stays distinct from having no title.
    auto emptied = db::references::update_reference(conn_, id, "");
    ASSERT_TRUE(emptied.has_value());
    EXPECT_EQ(emptied->title, std::optional<std::string>(""));
    EXPECT_EQ(error_text(db::references::update_reference(conn_, 999, "x")),
              "Database error: Query returned no rows");
    EXPECT_FALSE(db::references::create_reference(conn_, 999, CreateReferenceInput{}).has_value());
}

// Gives each test one action to attach progress to; tests that need subtasks or an action without
// entries add their own.
class ProgressTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        action_ = add_action("parent");
    }
    // Creates an entry, then overwrites its created_at so that order within a day is fixed by the
    // test. The returned record was read before that UPDATE, so its own created_at still holds the
    // time of the insert.
    models::progress::ActionProgress create(std::int64_t action, const std::string& content,
                                            std::optional<std::string> day, const std::string& created_at) {
        auto p = db::progress::create_progress(conn_, action, {content, day});
        EXPECT_TRUE(p.has_value()) << error_text(p);
        sql("UPDATE action_progress SET created_at = ?1 WHERE id = ?2", created_at, p->id);
        return *p;
    }
    std::int64_t action_ = 0;
};

// The offset of a zone whose date differs from the UTC date right now: fourteen
// hours ahead late in the UTC day, twelve behind early in it.
const char* zone_with_other_date() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // In POSIX zone strings the sign is reversed: XYZ-14 lies 14 hours ahead of UTC and XYZ+12
    // lies 12 behind. At 12:00 UTC the first gives 02:00 on the next day; at 11:59 the second
    // gives 23:59 on the day before.
    return utc.tm_hour >= 12 ? "XYZ-14" : "XYZ+12";
}

TEST_F(ProgressTest, DefaultDayIsTheLocalDate) {
    testing_support::ScopedTz tz(zone_with_other_date());
    const auto local = scalar<std::string>("SELECT date('now', 'localtime')");
    // Without differing dates the test could not tell a local default from a UTC one, so it stops
    // here if the zone had no effect.
    ASSERT_NE(local, scalar<std::string>("SELECT date('now')"));
    auto p = db::progress::create_progress(conn_, action_, {"did it", std::nullopt});
    ASSERT_TRUE(p.has_value()) << error_text(p);
    EXPECT_EQ(p->occurred_at, local);
    // An entry without images must give an empty array in its JSON, not null or a missing key.
    EXPECT_EQ(p->to_json()["images"], models::json::Json::array());

    auto given = db::progress::create_progress(conn_, action_, {"x", "2024-05-01"});
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->occurred_at, "2024-05-01");
}

// The latest day comes first, and within a day the latest creation: c (09:00) precedes b (07:00)
// on the 3rd, and a on the 2nd comes last.
TEST_F(ProgressTest, OrderedByDayThenCreation) {
    create(action_, "a", "2024-05-02", "2024-05-02 08:00:00");
    create(action_, "b", "2024-05-03", "2024-05-03 07:00:00");
    auto c = create(action_, "c", "2024-05-03", "2024-05-03 09:00:00");
    auto list = db::progress::list_progress(conn_, action_);
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> order;
    for (const auto& p : *list) order.push_back(p.content);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));

    // The result has two layers: the outer one says whether the query worked, the inner one
    // whether the action has an entry at all.
    auto latest = db::progress::get_latest_progress(conn_, action_);
    ASSERT_TRUE(latest.has_value());
    ASSERT_TRUE(latest->has_value());
    EXPECT_EQ((*latest)->id, c.id);

    auto none = db::progress::get_latest_progress(conn_, add_action("empty"));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(error_text(db::progress::get_progress(conn_, 999)), "Database error: Query returned no rows");
}

// Images come back inside their progress entry, whether it is read alone or through the list.
TEST_F(ProgressTest, ImagesTravelWithTheirEntry) {
    auto p = create(action_, "with images", "2024-05-01", "2024-05-01 08:00:00");
    auto first = db::progress::create_progress_image(conn_, p.id, "b.png", "shot.png");
    ASSERT_TRUE(first.has_value()) << error_text(first);
    EXPECT_EQ(first->original_name, std::optional<std::string>("shot.png"));
    // The image added first gets the later stamp, so a.png must precede b.png although it was
    // added second. Order by insertion would fail here.
    sql("UPDATE progress_images SET created_at = '2024-05-02 00:00:00' WHERE id = ?1", first->id);
    auto second = db::progress::create_progress_image(conn_, p.id, "a.png", std::nullopt);
    ASSERT_TRUE(second.has_value());
    sql("UPDATE progress_images SET created_at = '2024-05-01 00:00:00' WHERE id = ?1", second->id);

    auto got = db::progress::get_progress(conn_, p.id);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->images.size(), 2u);
    EXPECT_EQ(got->images[0].file_name, "a.png");
    EXPECT_EQ(got->images[1].file_name, "b.png");
    auto list = db::progress::list_progress(conn_, action_);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->at(0).images, got->images);

    // An unknown entry is refused, and the count below shows that the two earlier images are still
    // the only rows.
    EXPECT_FALSE(db::progress::create_progress_image(conn_, 999, "x.png", std::nullopt).has_value());
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM progress_images"), 2);
}

TEST_F(ProgressTest, PartialUpdateKeepsTheRest) {
    auto p = create(action_, "first", "2024-05-01", "2024-05-01 08:00:00");
    // The cases run in sequence on the same row, so each expectation builds on the one before: the
    // third changes only the day and still finds "second" from the second case. The last shows
    // that empty strings are stored as values.
    const std::pair<models::progress::UpdateProgressInput, std::pair<std::string, std::string>> cases[] = {
        {{std::nullopt, std::nullopt}, {"first", "2024-05-01"}},
        {{"second", std::nullopt}, {"second", "2024-05-01"}},
        {{std::nullopt, "2024-06-01"}, {"second", "2024-06-01"}},
        {{"", ""}, {"", ""}},
    };
    for (const auto& [input, expected] : cases) {
        auto u = db::progress::update_progress(conn_, p.id, input);
        ASSERT_TRUE(u.has_value()) << error_text(u);
        EXPECT_EQ(u->content, expected.first);
        EXPECT_EQ(u->occurred_at, expected.second);
        // This is the stamp set by create(), so an update must leave the creation time alone.
        EXPECT_EQ(u->created_at, "2024-05-01 08:00:00");
    }
    EXPECT_EQ(error_text(db::progress::update_progress(conn_, 999, {"x", std::nullopt})),
              "Database error: Query returned no rows");
}

// Builds parent, child and grandchild, plus a child without entries. Only direct children may
// contribute; the parent's own entries and those of deeper levels stay out.
TEST_F(ProgressTest, SubtaskProgressCoversOnlyChildren) {
    auto child = add_action("child", action_);
    auto grandchild = add_action("grandchild", child);
    add_action("quiet", action_);
    // Children without progress give an empty list, not an error.
    auto empty = db::progress::list_subtask_progress(conn_, action_);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // The parent's and the grandchild's entries get the latest days, so they would lead the list
    // if they were wrongly included.
    create(action_, "own", "2024-05-05", "2024-05-05 08:00:00");
    auto older = create(child, "older", "2024-05-01", "2024-05-01 08:00:00");
    auto newer = create(child, "newer", "2024-05-02", "2024-05-02 08:00:00");
    create(grandchild, "deep", "2024-05-09", "2024-05-09 08:00:00");
    ASSERT_TRUE(db::progress::create_progress_image(conn_, older.id, "i.png", std::nullopt).has_value());

    auto items = db::progress::list_subtask_progress(conn_, action_);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].progress.id, newer.id);
    // Each item names the action it came from, as the entries of several children share one list.
    EXPECT_EQ((*items)[0].source_action_id, child);
    EXPECT_EQ((*items)[0].source_action_title, "child");
    EXPECT_EQ((*items)[1].progress.id, older.id);
    EXPECT_EQ((*items)[1].progress.images.size(), 1u);
}

TEST_F(DbTest, SettingsReadWriteAndReplace) {
    // A key that was never written is a success without a value, so callers can tell it from a
    // failed query.
    auto missing = db::settings::get_setting(conn_, db::settings::kNotificationEnabled);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, std::nullopt);

    // Writes the same key three times. The last value, "", must read back as an empty string and
    // not as a missing setting.
    for (const char* value : {"false", "true", ""}) {
        ASSERT_TRUE(db::settings::set_setting(conn_, db::settings::kNotificationEnabled, value).has_value());
        auto got = db::settings::get_setting(conn_, db::settings::kNotificationEnabled);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, std::optional<std::string>(value));
    }
    // Each write replaces the former value, so a single row remains after three calls.
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key = 'notification_enabled'"), 1);
    // The schema version sits in the same table as text. A change to the stored version needs this
    // literal changed with it.
    auto version = db::settings::get_setting(conn_, "schema_version");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, std::optional<std::string>("15"));
}

}  // namespace
}  // namespace db_records_test
