// The program's commands through the dispatcher: argument reading, results,
// and the poisoned lock.

#include "commands/table.hpp"
#include "fixture.hpp"

#include <algorithm>
#include <future>
#include <map>

namespace {

// Calls go in by command name with JSON arguments, and the tests check the answer or the error
// text that comes back. The first tests cover argument reading and result shapes, then one poisons
// the state's lock and walks the command table to see that each command taking the state reports
// it. The last part calls the dispatcher directly with a part sink, to compare a long list sent in
// pieces with the same list sent whole.
class DispatchTest : public CommandsTest {};

TEST_F(DispatchTest, GetActionRefusesBadIdsNamingKeyAndCommand) {
    auto created = ok("create_action", {{"input", {{"title", "a"}}}});
    // A missing key, a string, a fraction, and 2^63, which is one more than a signed 64-bit
    // integer can hold.
    for (const char* args : {R"({})", R"({"id":"1"})", R"({"id":1.5})", R"({"id":9223372036854775808})"}) {
        auto text = err("get_action", Json::parse(args));
        EXPECT_NE(text.find("`id`"), std::string::npos) << args << " -> " << text;
        EXPECT_NE(text.find("`get_action`"), std::string::npos) << args << " -> " << text;
    }
    EXPECT_EQ(ok("get_action", {{"id", created["id"]}})["title"], "a");
    // Names are case-sensitive: for an unknown one handle returns false and must not call the
    // callback.
    EXPECT_FALSE(dispatcher_->handle("Get_Action", {{"id", 1}}, [](bool, std::string) { ADD_FAILURE(); }));
}

TEST_F(DispatchTest, ListActionsWithoutFilterEqualsNullFilter) {
    ok("create_action", {{"input", {{"title", "one"}}}});
    ok("create_action", {{"input", {{"title", "two"}, {"status", "ready"}}}});
    auto none = ok("list_actions");
    EXPECT_EQ(none.size(), 2u);
    EXPECT_EQ(none, ok("list_actions", {{"filter", nullptr}}));
    EXPECT_EQ(ok("list_actions", {{"filter", {{"status", "ready"}}}}).size(), 1u);
}

TEST_F(DispatchTest, RecordArgumentsExtraKeyMissingKeyAndArrayForm) {
    EXPECT_EQ(ok("create_action", {{"input", {{"title", "x"}, {"surprise", 1}}}})["title"], "x");
    auto text = err("create_action", {{"input", {{"notes", "no title"}}}});
    EXPECT_NE(text.find("`input`"), std::string::npos) << text;
    EXPECT_NE(text.find("title"), std::string::npos) << text;
    // An array fills the record's fields by position: title, notes, two nulls for optional fields,
    // then status.
    auto arr = ok("create_action", Json::parse(R"({"input":["from array","n",null,null,"waiting"]})"));
    EXPECT_EQ(arr["title"], "from array");
    EXPECT_EQ(arr["notes"], "n");
    EXPECT_EQ(arr["status"], "waiting");
    EXPECT_NE(err("create_action", {{"input", {{"title", "x"}, {"status", "Done"}}}}).find("`input`"), std::string::npos);
}

TEST_F(DispatchTest, ResultShapes) {
    auto parent = ok("create_action", {{"input", {{"title", "p"}}}});
    auto child = ok("create_action", {{"input", {{"title", "c"}, {"parent_id", parent["id"]}}}});
    ok("create_action", {{"input", {{"title", "c2"}, {"parent_id", parent["id"]}}}});
    ok("change_action_status", {{"id", child["id"]}, {"input", {{"status", "done"}}}});
    // Two children, one of them done, give [2,1].
    EXPECT_EQ(ok("count_subtasks", {{"parentId", parent["id"]}}), Json::parse("[2,1]"));
    // Deleting an id that does not exist succeeds with null, whereas get_action on the same id
    // fails.
    EXPECT_TRUE(ok("delete_action", {{"id", 999}}).is_null());
    EXPECT_TRUE(ok("get_setting", {{"key", "never"}}).is_null());
    EXPECT_EQ(err("get_action", {{"id", 999}}), "Database error: Query returned no rows");
}

// A valid argument for every key of the database commands, so each call gets
// past the reading and reaches the lock.

TEST_F(DispatchTest, EveryDatabaseCommandAnswersTheLockErrorOncePoisoned) {
    state_->poison();
    int checked = 0;
    for (const auto& c : commands::command_table()) {
        if (!c.takes_state) continue;
        ++checked;
        EXPECT_EQ(err(c.name, sample_args(c)), "Lock error: poisoned lock: another task failed inside") << c.name;
    }
    // Keeps the loop from passing on an empty or shortened table; a new command that takes the
    // state has to raise this number.
    EXPECT_EQ(checked, 58);
    // The two uploads wrote their files before they met the lock, and took them away again.
    int files = 0;
    if (fs::exists(data_dir() / "images"))
        for (const auto& e : fs::directory_iterator(data_dir() / "images")) files += e.is_regular_file();
    EXPECT_EQ(files, 0);
    // The commands without the database still answer.
    EXPECT_TRUE(ok("get_image_path", {{"fileName", "a.png"}}).is_string());
}

}  // namespace

namespace {

// Takes a long list's parts as the command writes them.
struct Parts : models::json::PartSink {
    // Set to false to make the sink refuse, which has the command answer in one piece.
    bool opens = true;
    std::vector<std::string> parts;
    std::vector<bool> lasts;
    bool open() override { return opens; }
    bool part(std::string_view text, bool last) override {
        // Copies the text, since the view need not outlive the call.
        parts.emplace_back(text);
        lasts.push_back(last);
        return true;
    }
    // The parts share the comma between them.
    std::string joined() const {
        std::string out;
        // Each part after the first loses its leading character, so "[1," and ",2]" join to
        // "[1,2]".
        for (std::size_t i = 0; i < parts.size(); ++i) out += i ? parts[i].substr(1) : parts[i];
        return out;
    }
};

// The callback's two values as they came, with the JSON left unparsed so that answers can be
// compared byte for byte.
struct Raw {
    bool ok = false;
    std::string json;
};

}  // namespace

class LongListTest : public CommandsTest {
protected:
    Raw list(const std::shared_ptr<Parts>& parts) {
        // A promise cannot be copied, so the callback shares it through a pointer; get() then
        // blocks until the callback has answered.
        auto p = std::make_shared<std::promise<Raw>>();
        EXPECT_TRUE(dispatcher_->handle("list_actions", Json::object(),
                                        [p](bool ok, std::string json) { p->set_value(Raw{ok, std::move(json)}); },
                                        parts));
        return p->get_future().get();
    }
};

TEST_F(LongListTest, ALongListLeavesInPartsAndAFailureAfterThemFailsTheCall) {
    Json inputs = Json::array();
    // The notes alone come to 3000 × 600 = 1.8 million bytes, and the quotes, backslash and
    // non-ASCII characters put escapes and multi-byte text into the parts.
    for (int i = 0; i < 3000; ++i)
        inputs.push_back({{"title", "长的行动 " + std::to_string(i) + " \"引号\" \\ 🎯"}, {"notes", std::string(600, 'n')}});
    ok("batch_create_actions", {{"inputs", inputs}});

    const Raw whole = list(nullptr);
    ASSERT_TRUE(whole.ok);
    // Guards the test's premise: a shorter answer might not be split at all.
    ASSERT_GT(whole.json.size(), models::json::kLongAnswer + models::json::kPartSize);

    auto parts = std::make_shared<Parts>();
    const Raw streamed = list(parts);
    EXPECT_TRUE(streamed.ok);
    // Once the parts have carried the list, the final answer is empty.
    EXPECT_EQ(streamed.json, "");
    ASSERT_GE(parts->parts.size(), 2u);
    EXPECT_EQ(parts->joined(), whole.json);
    // Only the final part may be flagged as last.
    std::vector<bool> lasts(parts->parts.size(), false);
    lasts.back() = true;
    EXPECT_EQ(parts->lasts, lasts);

    auto closed = std::make_shared<Parts>();
    closed->opens = false;
    EXPECT_EQ(list(closed).json, whole.json);
    EXPECT_TRUE(closed->parts.empty());

    // A row near the end that cannot be read: the parts before it went, the call fails.
    const auto rows = Json::parse(whole.json);
    // With 3000 rows this is index 2990, late enough for parts to have left before the row is
    // read.
    const std::int64_t late = rows[rows.size() - 10]["id"];
    {
        // The inner scope releases the lock before the next list call needs it.
        auto guard = state_->lock();
        ASSERT_TRUE(guard);
        // SQLite stores a blob unchanged even in a text column, so reading the title as text
        // fails.
        ASSERT_TRUE(guard->conn().execute("UPDATE actions SET title = X'00ff' WHERE id = ?1", late));
    }
    auto broken = std::make_shared<Parts>();
    const Raw failed = list(broken);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.json.find("Invalid column type Blob"), std::string::npos) << failed.json;
    EXPECT_GE(broken->parts.size(), 1u);
    // No part was flagged as last, so the receiver cannot take the partial list for a complete
    // one.
    EXPECT_EQ(std::count(broken->lasts.begin(), broken->lasts.end(), true), 0);
}
