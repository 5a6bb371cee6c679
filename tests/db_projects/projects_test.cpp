/*
 * Exercises the project, collection and person queries on a database connection that the base
 * fixture supplies, and checks both the returned records and what ends up in the rows. Helpers
 * turn a failed call into a recorded test failure plus a default value, so the tests read as plain
 * sequences of steps. Updates mostly go in as JSON text through the input reader, because an
 * absent key, a null and an empty string mean different things. States that are awkward to reach
 * through the functions, such as a NULL status or an old timestamp, are written with raw SQL on
 * the same connection and read back. The last test uses no database and covers the JSON rules
 * alone.
 */
#include "db/collections.hpp"
#include "db/persons.hpp"
#include "db/projects.hpp"
#include "support/db_fixture.hpp"

#include <gtest/gtest.h>

using db::sqlite::Connection;
using models::json::Json;
using models::json::Patch;
using models::json::read;
using models::project::CreateProjectInput;
using models::project::Project;
using models::project::ProjectStatus;
using models::project::ProjectType;
using models::project::UpdateProjectInput;
namespace projects = db::projects;
namespace collections = db::collections;
namespace persons = db::persons;

namespace {

// Helpers shared by the database tests. The tests compare complete name lists and fixed ids, so
// they count on a store whose one starting project is the Inbox with id 1, and on no persons or
// collections being there yet.
class Store : public testing_support::DbTest {
protected:
    // The name argument overwrites whatever name the input carries, so callers fill in just the
    // other fields. After a failure the test is marked failed and a default Project comes back.
    // The streamed error text is evaluated only when the expectation fails, so error() is not
    // touched on success.
    Project make(const std::string& name, CreateProjectInput in = {}) {
        in.name = name;
        auto p = projects::create_project(conn, in);
        EXPECT_TRUE(p) << p.error().to_string();
        return p ? *p : Project{};
    }
    // Goes through the JSON reader instead of building the input directly, so that one call covers
    // both how the keys are read and what the update then writes. Returns the record as
    // update_project answers it, not a separate reading of the row.
    Project update(std::int64_t id, const char* json) {
        auto in = read<UpdateProjectInput>(Json::parse(json));
        EXPECT_TRUE(in) << in.error();
        auto p = projects::update_project(conn, id, *in);
        EXPECT_TRUE(p) << p.error().to_string();
        return p ? *p : Project{};
    }
    // Creates a collection with nothing but a name and returns its id, or 0 after a recorded
    // failure.
    std::int64_t collection(const std::string& name) {
        auto c = collections::create_collection(conn, {.name = name});
        EXPECT_TRUE(c);
        return c ? c->id : 0;
    }
    // Keeps the order in which list_projects returns the rows. Sorting here would hide a wrong
    // order from the tests that compare these lists.
    std::vector<std::string> project_names(bool include_archived) {
        auto list = projects::list_projects(conn, include_archived);
        EXPECT_TRUE(list) << list.error().to_string();
        std::vector<std::string> out;
        if (list)
            for (const auto& p : *list) out.push_back(p.name);
        return out;
    }
    // Inserts by raw SQL, so the status text reaches the table as given. The rowid must be read
    // before the next insert on this connection, since it names the latest inserted row.
    std::int64_t action(std::int64_t project_id, const char* status, std::optional<std::int64_t> parent = std::nullopt) {
        EXPECT_TRUE(conn.execute("INSERT INTO actions (title, project_id, status, parent_id) VALUES ('a', ?1, ?2, ?3)",
                                 project_id, status, parent));
        return conn.last_insert_rowid();
    }
};

}  // namespace

TEST_F(Store, ProjectReadsAndFallbacks) {
    auto inbox = projects::get_project(conn, 1);
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->name, "Inbox");
    EXPECT_EQ(inbox->project_type, ProjectType::Inbox);
    EXPECT_EQ(inbox->sort_order, -1);

    auto p = make("Odd");
    // A NULL status is read as Active; the row itself keeps its NULL.
    ASSERT_TRUE(conn.execute("UPDATE projects SET status = NULL WHERE id = ?1", p.id));
    EXPECT_EQ(projects::get_project(conn, p.id)->status, ProjectStatus::Active);
    // The table's CHECK constraints would refuse the unknown texts below, so they are switched off
    // for one statement and on again straight after. Leaving them off would let later bad writes
    // in this test pass unnoticed.
    ASSERT_TRUE(conn.execute_batch("PRAGMA ignore_check_constraints = ON"));
    ASSERT_TRUE(conn.execute("UPDATE projects SET status = 'paused', project_type = 'weird' WHERE id = ?1", p.id));
    ASSERT_TRUE(conn.execute_batch("PRAGMA ignore_check_constraints = OFF"));
    auto odd = projects::get_project(conn, p.id);
    ASSERT_TRUE(odd);
    // Both unknown texts, 'paused' and 'weird', come out as "active", so a row with unexpected
    // contents can still be loaded and written as JSON.
    EXPECT_EQ(odd->to_json()["status"], "active");
    EXPECT_EQ(odd->to_json()["project_type"], "active");

    // An id without a row is an error carrying SQLite-style text, not an empty success.
    auto missing = projects::get_project(conn, 999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Database error: Query returned no rows");
}

TEST_F(Store, ListProjectsHidesArchivedStatusOnly) {
    make("zeta");
    make("Beta");
    auto archived = make("archived", {.status = ProjectStatus::Archived});
    auto flagged = make("flagged");
    auto nulled = make("nulled");
    // This row has the flag set while its status stays active. It still shows up in the short list
    // below, which proves that the filter looks at the status and not at is_archived.
    ASSERT_TRUE(conn.execute("UPDATE projects SET is_archived = 1 WHERE id = ?1", flagged.id));
    // A NULL status drops out of the short list, although get_project reads the same row as
    // Active. It comes back when archived projects are included.
    ASSERT_TRUE(conn.execute("UPDATE projects SET status = NULL WHERE id = ?1", nulled.id));
    (void)archived;

    // Inbox (-1) first, then equal orders by name, byte-wise (upper case first).
    EXPECT_EQ(project_names(false), (std::vector<std::string>{"Inbox", "Beta", "flagged", "zeta"}));
    // The upper case B (66) sorts before the lower case a (97), so Beta comes ahead of archived. A
    // case-insensitive order would swap the two.
    EXPECT_EQ(project_names(true), (std::vector<std::string>{"Inbox", "Beta", "archived", "flagged", "nulled", "zeta"}));
}

TEST_F(Store, CreateAndUpdateKeepArchivedFlagInStepWithStatus) {
    // On creation an empty description is stored as an empty string; an update with the same value
    // clears the field instead, as UpdateProjectFields shows.
    auto plain = make("Plain", {.description = ""});
    EXPECT_EQ(plain.status, ProjectStatus::Active);
    EXPECT_EQ(plain.project_type, ProjectType::Active);
    EXPECT_EQ(plain.description, "");
    EXPECT_EQ(plain.collection_id, std::nullopt);

    auto archived = make("Archived", {.status = ProjectStatus::Archived});
    EXPECT_EQ(archived.status, ProjectStatus::Archived);
    // Creation stores the status but leaves the flag false. The flag follows the status on update,
    // as the next steps show in both directions.
    EXPECT_FALSE(archived.is_archived);

    EXPECT_TRUE(update(plain.id, R"({"status": "archived"})").is_archived);
    auto back = update(plain.id, R"({"status": "active"})");
    EXPECT_FALSE(back.is_archived);
    EXPECT_EQ(back.status, ProjectStatus::Active);
    // The project_type key in an update is accepted and has no effect: the type stays Active
    // although the text asks for inbox.
    EXPECT_EQ(update(plain.id, R"({"status": "on_hold", "project_type": "inbox"})").project_type, ProjectType::Active);
}

TEST_F(Store, UpdateProjectFields) {
    auto p = make("P", {.color = "red", .icon = "x", .description = "d", .goal = "g", .deadline = "2026-01-01"});
    // A fixed old stamp makes a write visible. Without it, an update in the same second as the
    // creation could leave an equal updated_at and prove nothing.
    ASSERT_TRUE(conn.execute("UPDATE projects SET updated_at = '2000-01-01 00:00:00' WHERE id = ?1", p.id));

    // Null for these keys means "leave as it is". With nothing left to change, the update must not
    // touch updated_at either.
    auto same = update(p.id, R"({"name": null, "status": null, "color": null})");
    EXPECT_EQ(same.updated_at, "2000-01-01 00:00:00");
    EXPECT_EQ(same.color, "red");

    // Empty strings split the fields into two groups: description, goal and deadline become NULL,
    // while color, icon and name are stored as empty text. A change to one group must not be
    // carried over to the other.
    auto emptied = update(p.id, R"({"description": "", "goal": "", "deadline": "", "color": "", "icon": "", "name": ""})");
    EXPECT_EQ(emptied.description, std::nullopt);
    EXPECT_EQ(emptied.goal, std::nullopt);
    EXPECT_EQ(emptied.deadline, std::nullopt);
    EXPECT_EQ(emptied.color, "");
    EXPECT_EQ(emptied.icon, "");
    EXPECT_EQ(emptied.name, "");
    EXPECT_NE(emptied.updated_at, "2000-01-01 00:00:00");

    auto reordered = update(p.id, R"({"sort_order": 4, "description": "new"})");
    EXPECT_EQ(reordered.sort_order, 4);
    EXPECT_EQ(reordered.description, "new");
}

// collection_id tells three cases apart: a number moves the project, an absent key keeps its
// collection, and null takes it out. For the other fields null means no change, so this one needs
// the Patch type.
TEST_F(Store, ProjectCollectionHasThreeStates) {
    auto p = make("P");
    const auto first = collection("One");
    const auto second = collection("Two");
    // The concatenated string is a temporary that lives until the end of the full expression, so
    // its c_str() stays valid during the update call.
    EXPECT_EQ(update(p.id, ("{\"collection_id\": " + std::to_string(first) + "}").c_str()).collection_id, first);
    EXPECT_EQ(update(p.id, R"({"name": "Q"})").collection_id, first);
    EXPECT_EQ(update(p.id, ("{\"collection_id\": " + std::to_string(second) + "}").c_str()).collection_id, second);
    EXPECT_EQ(update(p.id, R"({"collection_id": null})").collection_id, std::nullopt);

    // Builds the input directly with an id that no collection has. The refusal comes from SQLite's
    // foreign key check, so it depends on that check being enabled for the connection.
    auto missing = projects::update_project(conn, p.id, {.collection_id = Patch<std::int64_t>::of(4242)});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().to_string().find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST_F(Store, ReorderProjectsIsAllOrNothing) {
    auto a = make("a");
    auto b = make("b");
    // With a at 2, b at 1 and the Inbox at -1, the ascending order is Inbox, b, a.
    ASSERT_TRUE(projects::reorder_projects(conn, {{a.id, 2}, {b.id, 1}}));
    EXPECT_EQ(project_names(true), (std::vector<std::string>{"Inbox", "b", "a"}));

    // Makes the write for b fail while the one for a is allowed, which gives a reorder that breaks
    // off halfway. A TEMP trigger belongs to this connection and goes away with it.
    ASSERT_TRUE(conn.execute_batch("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF sort_order ON projects WHEN NEW.id = " +
                                   std::to_string(b.id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(projects::reorder_projects(conn, {{a.id, 0}, {b.id, 5}}));
    // The failed call has to close its transaction, or later statements on the connection would
    // run inside it. After the rollback a still has 2 from the first reorder, not the requested 0.
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(projects::get_project(conn, a.id)->sort_order, 2);
}

TEST_F(Store, CollectionsCreateUpdateReorder) {
    auto created = collections::create_collection(conn, {.name = "Home", .color = "blue", .description = ""});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->description, "");
    EXPECT_EQ(created->sort_order, 0);
    // Ages the stamp for the same reason as in the project test, so that an update without changes
    // can be told from one that writes.
    ASSERT_TRUE(conn.execute("UPDATE project_collections SET updated_at = '2000-01-01 00:00:00'"));

    auto same = collections::update_collection(conn, created->id, {});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->updated_at, "2000-01-01 00:00:00");

    // The same split as for projects: an empty description clears the field, an empty color is
    // kept as text.
    auto in = read<models::collection::UpdateCollectionInput>(Json::parse(R"({"description": "", "color": "", "sort_order": 3})"));
    ASSERT_TRUE(in);
    auto updated = collections::update_collection(conn, created->id, *in);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->description, std::nullopt);
    EXPECT_EQ(updated->color, "");
    EXPECT_EQ(updated->sort_order, 3);
    EXPECT_NE(updated->updated_at, "2000-01-01 00:00:00");

    const auto other = collection("Away");
    // Both get 0, so the name decides and Away comes before Home, though Home was created first.
    ASSERT_TRUE(collections::reorder_collections(conn, {{created->id, 0}, {other, 0}}));
    auto list = collections::list_collections(conn);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "Away");
    EXPECT_FALSE(collections::get_collection(conn, 999));
}

TEST_F(Store, CollectionStatistics) {
    const auto c = collection("C");
    auto open = make("open");
    auto archived = make("archived");
    auto outside = make("outside");
    update(open.id, ("{\"collection_id\": " + std::to_string(c) + "}").c_str());
    // Archives the project and puts it in the collection in one update. Its action must still
    // count, because the statistics do not leave out archived projects.
    update(archived.id, ("{\"status\": \"archived\", \"collection_id\": " + std::to_string(c) + "}").c_str());
    action(open.id, "inbox");
    action(archived.id, "inbox");
    const auto parent = action(open.id, "done");
    // This action hangs below the done one. It is counted like a top-level action, which gives
    // ready its 1.
    action(open.id, "ready", parent);
    action(outside.id, "doing");
    ASSERT_TRUE(conn.execute("INSERT INTO actions (title, status) VALUES ('loose', 'waiting')"));

    auto stats = collections::get_collection_stats(conn, c);
    ASSERT_TRUE(stats) << stats.error().to_string();
    EXPECT_EQ(stats->project_count, 2);
    // The two inbox actions come from the open and the archived project. The doing action of the
    // outside project and the waiting one without a project stay out.
    EXPECT_EQ(stats->action_stats, (models::collection::ActionStats{.inbox = 2, .ready = 1, .done = 1}));
    EXPECT_EQ(stats->to_json().dump(),
              R"({"project_count":2,"action_stats":{"inbox":2,"ready":1,"doing":0,"waiting":0,"blocked":0,"done":1,"dropped":0}})");

    // An unknown collection gives zero counts and no error, unlike get_collection, which fails for
    // the same id.
    auto none = collections::get_collection_stats(conn, 999);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, models::collection::CollectionStats{});
}

TEST_F(Store, PersonsListUpdateAndArchive) {
    // These three rows take ids 1 to 3, so Dora gets the 4 that the JSON comparison at the end
    // expects.
    for (const char* name : {"bob", "Ann", "Carl"}) ASSERT_TRUE(persons::create_person(conn, {.name = name}));
    auto dora = persons::create_person(conn, {.name = "Dora", .email = "", .phone = "1", .notes = "n"});
    ASSERT_TRUE(dora);
    EXPECT_EQ(dora->email, "");
    EXPECT_FALSE(dora->is_archived);

    // Null reads as absent here, so the flag cannot be cleared by sending null, and an input
    // holding nothing else counts as empty.
    auto keep = read<models::person::UpdatePersonInput>(Json::parse(R"({"is_archived": null})"));
    ASSERT_TRUE(keep && keep->empty());
    auto archived = persons::update_person(conn, dora->id, {.email = "d@x", .is_archived = true});
    ASSERT_TRUE(archived);
    EXPECT_TRUE(archived->is_archived);
    EXPECT_EQ(archived->email, "d@x");
    EXPECT_EQ(archived->phone, "1");

    // Like project_names, keeps the order of the query, so the lists below also check that bob
    // sorts after the capitalised names.
    auto names = [&](bool include) {
        std::vector<std::string> out;
        auto list = persons::list_persons(conn, include);
        EXPECT_TRUE(list);
        if (list)
            for (const auto& p : *list) out.push_back(p.name);
        return out;
    };
    EXPECT_EQ(names(false), (std::vector<std::string>{"Ann", "Carl", "bob"}));
    EXPECT_EQ(names(true), (std::vector<std::string>{"Ann", "Carl", "Dora", "bob"}));
    // The two timestamps depend on the clock and are taken from the record; the rest of the text,
    // including the key order, is fixed.
    EXPECT_EQ(archived->to_json().dump(), R"({"id":4,"name":"Dora","email":"d@x","phone":"1","notes":"n","is_archived":true,"created_at":")" +
                                              archived->created_at + R"(","updated_at":")" + archived->updated_at + "\"}");
    EXPECT_FALSE(persons::get_person(conn, 999));
}

TEST(ProjectInputJson, ReadingRules) {
    struct Case {
        const char* json;
        bool ok;
    };
    // A name is required and the status text must match exactly. Input is stricter than stored
    // data: 'paused' is refused here, while the same text in a row is read as active.
    for (const auto& tc : std::vector<Case>{{R"({"name": "a"})", true},
                                            {R"({"name": "a", "project_type": "inbox", "sort_order": 3})", true},
                                            {R"({})", false},
                                            {R"({"name": "a", "status": "paused"})", false},
                                            {R"({"name": "a", "status": "ARCHIVED"})", false},
                                            {R"({"name": "a", "color": 3})", false}}) {
        EXPECT_EQ(read<CreateProjectInput>(Json::parse(tc.json)).has_value(), tc.ok) << tc.json;
    }
    auto keep = read<UpdateProjectInput>(Json::parse("{}"));
    auto remove = read<UpdateProjectInput>(Json::parse(R"({"collection_id": null})"));
    auto move = read<UpdateProjectInput>(Json::parse(R"({"collection_id": 3})"));
    EXPECT_TRUE(keep->empty());
    EXPECT_TRUE(remove->collection_id.is_null());
    // A null collection_id is a change in its own right. If empty() overlooked it, a request to
    // take a project out of its collection could be dropped as having nothing to do.
    EXPECT_FALSE(remove->empty());
    EXPECT_EQ(move->collection_id, Patch<std::int64_t>::of(3));
    EXPECT_FALSE(read<UpdateProjectInput>(Json::parse(R"({"collection_id": "3"})")));

    Project p;
    p.name = "n";
    Json j = p.to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The expected order is not alphabetical, so it holds only as long as the JSON type keeps keys
    // in the order in which to_json adds them.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "project_type", "status", "color", "icon", "sort_order",
                                              "is_archived", "description", "goal", "deadline", "collection_id",
                                              "created_at", "updated_at"}));
    // An unset color is written as a null value, not left out.
    EXPECT_TRUE(j["color"].is_null());
    EXPECT_EQ(j["is_archived"], false);
}
