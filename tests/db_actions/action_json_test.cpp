/*
 * Checks how action inputs are read from JSON and how action records are written back to it. Texts
 * are parsed and passed to read<T>; accept-or-reject rules run as tables through check_reads,
 * while inputs whose resulting fields matter are read singly and compared. The last test goes the
 * other way and fixes the key order and null handling of to_json. No database is opened, so an id
 * here only has to be a number that fits.
 */
#include "models/action.hpp"
#include "models/collection.hpp"
#include "models/person.hpp"
#include "models/project.hpp"

#include <gtest/gtest.h>

using models::json::Json;
using models::json::Patch;
using models::json::read;
using namespace models::action;

namespace {

// The message part is matched as a substring, so naming the field is enough; rows that must
// succeed leave it empty because it is not looked at.
struct ReadCase {
    const char* json;
    bool ok;
    const char* message_part;  // must appear in the error when !ok
};

template <class T>
void check_reads(const std::vector<ReadCase>& cases) {
    for (const auto& tc : cases) {
        auto r = read<T>(Json::parse(tc.json));
        EXPECT_EQ(r.has_value(), tc.ok) << tc.json;
        // The extra !r keeps error() from being called when a bad input was accepted; the line
        // above has already reported that.
        if (!tc.ok && !r) { EXPECT_NE(r.error().find(tc.message_part), std::string::npos) << tc.json << " -> " << r.error(); }
    }
}

// Keeps the object's own iteration order, so the order check below needs a Json type that does not
// sort its keys.
std::vector<std::string> keys_of(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST(ActionInputJson, CreateInputRules) {
    // A null title counts as missing, and unknown keys are ignored. Numbers must be whole and fit:
    // 3000000000 is above the 32-bit limit of 2147483647, and 9223372036854775808 is one above the
    // 64-bit limit.
    check_reads<CreateActionInput>({
        {R"({"title": "a"})", true, ""},
        {R"({"title": ""})", true, ""},
        {R"({"title": "a", "sort_order": 5, "whatever": [1]})", true, ""},
        {R"({})", false, "missing field `title`"},
        {R"({"title": null})", false, "missing field `title`"},
        {R"({"title": 3})", false, "title"},
        {R"({"title": "a", "time_estimate": 30})", true, ""},
        {R"({"title": "a", "time_estimate": 30.5})", false, "time_estimate"},
        {R"({"title": "a", "time_estimate": 3000000000})", false, "time_estimate"},
        {R"({"title": "a", "time_estimate": "30"})", false, "time_estimate"},
        {R"({"title": "a", "status": "Done"})", false, "status"},
        {R"({"title": "a", "energy_level": "HIGH"})", false, "energy_level"},
        {R"({"title": "a", "project_id": 9223372036854775808})", false, "project_id"},
        {R"(["a", null, 7])", true, ""},
        {R"("a")", false, "map"},
    });
    // Comparing the whole struct shows that the ignored sort_order changed no field.
    auto only_title = read<CreateActionInput>(Json::parse(R"({"title": "a", "sort_order": 5})"));
    ASSERT_TRUE(only_title);
    EXPECT_EQ(*only_title, CreateActionInput{.title = "a"});
    // An array fills fields by position, so the third element, 7, lands in project_id; fields past
    // its end stay unset.
    auto array_form = read<CreateActionInput>(Json::parse(R"(["a", null, 7])"));
    EXPECT_EQ(array_form->project_id, 7);
}

TEST(ActionInputJson, StatusTextsAreExact) {
    check_reads<ChangeStatusInput>({
        {R"({"status": "done"})", true, ""},
        {R"({"status": "Done"})", false, "status"},
        {R"({"status": "finished"})", false, "status"},
        {R"({"status": " done"})", false, "status"},
        {R"({})", false, "missing field `status`"},
        {R"({"status": "waiting", "waiting_for_person_id": 4})", true, ""},
    });
    EXPECT_EQ(status_from_str("paused"), std::nullopt);
    EXPECT_EQ(status_from_str("dropped"), ActionStatus::Dropped);
    check_reads<SetFocusSlotInput>({
        {R"({"slot": "mit2", "date": "2026-01-02"})", true, ""},
        {R"({"slot": "mit4", "date": "2026-01-02"})", false, "slot"},
        {R"({"slot": "mit1"})", false, "missing field `date`"},
    });
    // The array form may not be longer than the field list: two fields, so three elements fail.
    check_reads<ReorderActionInput>({
        {R"({"id": 1, "sort_order": 2})", true, ""},
        {R"([1, 2])", true, ""},
        {R"([1, 2, 3])", false, "length"},
        {R"({"id": 1})", false, "missing field `sort_order`"},
    });
}

TEST(ActionInputJson, UpdateNullClearsOnlyTheFourClearableFields) {
    auto missing = read<UpdateActionInput>(Json::parse("{}"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    auto nulls = read<UpdateActionInput>(Json::parse(
        R"({"title": null, "notes": null, "project_id": null, "energy_level": null, "time_estimate": null,
            "due_date": null, "scheduled_date": null, "sort_order": null})"));
    ASSERT_TRUE(nulls);
    // The four clearing nulls count as changes, so the input is not empty even though the other
    // nulls read as if they were absent.
    EXPECT_FALSE(nulls->empty());
    EXPECT_EQ(nulls->title, std::nullopt);
    EXPECT_TRUE(nulls->notes.is_null());
    EXPECT_TRUE(nulls->project_id.is_null());
    EXPECT_TRUE(nulls->energy_level.is_null());
    EXPECT_TRUE(nulls->time_estimate.is_null());
    EXPECT_EQ(nulls->due_date, std::nullopt);
    EXPECT_EQ(nulls->scheduled_date, std::nullopt);
    EXPECT_EQ(nulls->sort_order, std::nullopt);

    // An empty string is a value to store, distinct from both null and a missing key.
    auto values = read<UpdateActionInput>(Json::parse(R"({"notes": "", "energy_level": "low", "due_date": ""})"));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->notes, Patch<std::string>::of(""));
    EXPECT_EQ(values->energy_level, Patch<EnergyLevel>::of(EnergyLevel::Low));
    EXPECT_EQ(values->due_date, "");
    EXPECT_FALSE(read<UpdateActionInput>(Json::parse(R"({"energy_level": "HIGH"})")));
    EXPECT_FALSE(read<UpdateActionInput>(Json::parse(R"({"time_estimate": 1.5})")));
}

TEST(ActionInputJson, FilterReadsEveryKey) {
    auto f = read<ListActionsFilter>(
        Json::parse(R"({"status": "inbox", "project_id": 2, "parent_id": 3, "focus_date": "2026-01-01", "no_project": true})"));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (ListActionsFilter{ActionStatus::Inbox, 2, 3, "2026-01-01", true}));
    // The flag needs a real JSON boolean; the number 1 is not converted.
    EXPECT_FALSE(read<ListActionsFilter>(Json::parse(R"({"no_project": 1})")));
}

TEST(ActionRecordJson, EveryKeyInDeclaredOrderWithNulls) {
    Action a;
    a.id = 5;
    a.title = "Write";
    a.status = ActionStatus::Waiting;
    a.focus_slot = FocusSlot::Mit3;
    a.created_at = a.updated_at = "2026-01-01 10:00:00";
    const Json j = a.to_json();
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"id", "title", "notes", "project_id", "parent_id", "status",
                                                    "energy_level", "time_estimate", "due_date", "scheduled_date",
                                                    "completed_at", "waiting_for_person_id", "waiting_since",
                                                    "focus_slot", "focus_date", "sort_order", "created_at",
                                                    "updated_at"}));
    // Unset optional fields are written as null instead of being left out, so readers find the
    // same keys in each record.
    EXPECT_TRUE(j["notes"].is_null());
    EXPECT_TRUE(j["energy_level"].is_null());
    EXPECT_EQ(j["status"], "waiting");
    EXPECT_EQ(j["focus_slot"], "mit3");
    EXPECT_EQ(j["sort_order"], 0);

    ActionNotesImage img{1, 5, "x.png", std::nullopt, "2026-01-01 10:00:00"};
    // Comparing the dumped text fixes key order and compact form as well as the values.
    EXPECT_EQ(img.to_json().dump(),
              R"({"id":1,"action_id":5,"file_name":"x.png","original_name":null,"created_at":"2026-01-01 10:00:00"})");
}
