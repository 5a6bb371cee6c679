#pragma once
// A real database file, a fake desktop and the program's dispatcher; `call`
// waits for the one answer of any command, sync or async.

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using models::json::Json;

struct Answer {
    bool ok = false;
    Json value;
};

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
        auto p = std::make_shared<std::promise<Answer>>();
        bool taken = dispatcher_->handle(name, args, [p](bool ok, std::string json) {
            p->set_value(Answer{ok, Json::parse(json)});
        });
        EXPECT_TRUE(taken) << name;
        if (!taken) return {};
        auto f = p->get_future();
        if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer";
            return {};
        }
        return f.get();
    }
    Json ok(std::string_view name, const Json& args = Json::object()) {
        auto a = call(name, args);
        EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
        return a.value;
    }
    std::string err(std::string_view name, const Json& args = Json::object()) {
        auto a = call(name, args);
        EXPECT_FALSE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
        EXPECT_TRUE(a.value.is_string()) << a.value.dump();
        return a.value.is_string() ? a.value.get<std::string>() : "";
    }

    testing_support::TempDir tmp_;
    testing_support::FakePlatform fake_{tmp_ / "data", tmp_ / "res"};
    runtime::Runtime rt_{4};
    std::shared_ptr<state::AppState> state_;
    std::unique_ptr<commands::Dispatcher> dispatcher_;
};
