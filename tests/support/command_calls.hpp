#pragma once
// A command run through the program's dispatcher as the page runs it, waiting
// for its one answer (synchronous or asynchronous).

#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

struct Answer {
    bool ok = false;
    models::json::Json value;
};

inline Answer call_command(commands::Dispatcher& dispatcher, std::string_view name, const models::json::Json& args,
                           std::chrono::seconds wait = std::chrono::seconds(20)) {
    auto p = std::make_shared<std::promise<Answer>>();
    bool taken = dispatcher.handle(name, args, [p](bool ok, std::string json) {
        p->set_value(Answer{ok, models::json::Json::parse(json)});
    });
    EXPECT_TRUE(taken) << name;
    if (!taken) return {};
    auto f = p->get_future();
    if (f.wait_for(wait) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        return {};
    }
    return f.get();
}

// The answer of a command that must succeed.
inline models::json::Json ok_command(commands::Dispatcher& dispatcher, std::string_view name,
                                     const models::json::Json& args, std::chrono::seconds wait = std::chrono::seconds(20)) {
    auto a = call_command(dispatcher, name, args, wait);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
    return a.value;
}

// The error text of a command that must fail.
inline std::string err_command(commands::Dispatcher& dispatcher, std::string_view name, const models::json::Json& args,
                               std::chrono::seconds wait = std::chrono::seconds(20)) {
    auto a = call_command(dispatcher, name, args, wait);
    EXPECT_FALSE(a.ok) << name << " " << args.dump() << " -> " << a.value.dump();
    EXPECT_TRUE(a.value.is_string()) << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : "";
}

}  // namespace testing_support
