#pragma once
// A real database file, a fake desktop and the program's dispatcher; `call`
// waits for the one answer of any command, sync or async.

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "support/command_calls.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using models::json::Json;

// The signature and header of a PNG image, as an upload's bytes: uploads store
// only images the window can show.
inline const std::vector<int> kPngBytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

using testing_support::Answer;

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_dir());
        auto conn = db::init_db(data_dir() / "orvanta.db");
        ASSERT_TRUE(conn) << conn.error().to_string();
        state_ = std::make_shared<state::AppState>(std::move(*conn));
        commands::Context ctx;
        ctx.state = state_;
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

    testing_support::TempDir tmp_;
    testing_support::FakePlatform fake_{tmp_ / "data", tmp_ / "res"};
    runtime::Runtime rt_{4};
    std::shared_ptr<state::AppState> state_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
};
