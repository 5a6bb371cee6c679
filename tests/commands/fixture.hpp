/*
 * Builds what a command test needs around one temporary folder: the folder is made first, the
 * database is opened in it, and its connection moves into a shared state that the dispatcher
 * receives with the platform and the runtime. Tests then send a command name and JSON arguments
 * through the helpers. A derived fixture can supply another platform or build the dispatcher anew.
 * Apart from the fixture, a function derives arguments from a command's own list of keys.
 */
#pragma once
// A real database file, a fake desktop and the program's dispatcher; `call`
// waits for the one answer of any command, sync or async.

#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "db/database.hpp"
#include "support/command_calls.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using models::json::Json;

// The signature and header of a PNG image, as an upload's bytes: uploads store
// only images the window can show.
inline const std::vector<int> kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// Arguments that every command of the table accepts as well formed (the ids may
// name nothing).
inline models::json::Json sample_args(const commands::Command& c) {
    // The `input` objects of commands that cannot do with an empty one. A command without an entry
    // gets `{}`, so a new command with a required field needs a line here.
    static const std::map<std::string, models::json::Json> inputs = {
        {"create_action", {{"title", "t"}}},
        {"change_action_status", {{"status", "done"}}},
        {"set_focus_slot", {{"slot", "mit1"}, {"date", "2024-01-01"}}},
        {"create_project", {{"name", "p"}}},
        {"create_collection", {{"name", "c"}}},
        {"create_person", {{"name", "n"}}},
        {"create_blocker", {{"action_id", 1}, {"blocker_type", "external"}, {"description", "d"}}},
        {"create_reference", {{"ref_type", "url"}, {"path", "https://x"}}},
        {"create_progress", {{"content", "c"}}},
        {"create_reminder", {{"remind_at", "2024-01-01 10:00:00"}}},
    };
    using models::json::Json;
    Json args = Json::object();
    for (auto key : c.keys) {
        std::string k(key);
        if (k == "input") {
            auto it = inputs.find(std::string(c.name));
            args[k] = it == inputs.end() ? Json::object() : it->second;
        } else if (k == "inputs" || k == "items") {
            args[k] = Json::array();
        } else if (k == "imageData") {
            args[k] = kPngBytes;
        } else if (k == "today") {
            args[k] = "2024-01-01";
        } else if (k == "fileName") {
            args[k] = "x.png";
        } else if (k == "key" || k == "value") {
            args[k] = "v";
        } else if (k == "archived") {
            args[k] = true;
        } else if (k == "filter" || k == "includeArchived" || k == "projectId" || k == "originalName") {
            // These may be left out of a call, and null stands for that.
            args[k] = nullptr;
        } else {
            // The fallback is a number, so a new key of another type needs a branch of its own
            // above.
            args[k] = 1;  // ids, page, pageSize
        }
    }
    return args;
}

using testing_support::Answer;

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_dir());
        auto conn = db::init_db(data_dir() / "orvanta.db");
        // A fatal failure here makes gtest skip the test body, and it keeps the next line from
        // dereferencing an error.
        ASSERT_TRUE(conn) << conn.error().to_string();
        state_ = std::make_shared<state::AppState>(std::move(*conn));
        commands::Context ctx;
        ctx.state = state_;
        // Virtual, and called from `SetUp` instead of a constructor, so a derived fixture's
        // override takes effect.
        ctx.platform = platform();
        ctx.runtime = &rt_;
        dispatcher_ = std::make_unique<commands::Dispatcher>(ctx);
    }

    virtual ports::Platform* platform() { return &fake_; }
    fs::path data_dir() const { return tmp_ / "data"; }
    fs::path res_dir() const { return tmp_ / "res"; }

    Answer call(std::string_view name, const Json& args = Json::object()) {
        return testing_support::call_command(*dispatcher_, name, args);
    }
    Json ok(std::string_view name, const Json& args = Json::object()) {
        return testing_support::ok_command(*dispatcher_, name, args);
    }
    std::string err(std::string_view name, const Json& args = Json::object()) {
        return testing_support::err_command(*dispatcher_, name, args);
    }

    // Members are destroyed in reverse order: the dispatcher goes first, while the state, runtime
    // and platform it was given still live, and the folder goes last. `fake_` reads `tmp_` when it
    // is built, so this one must stay in front.
    testing_support::TempDir tmp_;
    testing_support::FakePlatform fake_{tmp_ / "data", tmp_ / "res"};
    runtime::Runtime rt_{4};
    std::shared_ptr<state::AppState> state_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
};
