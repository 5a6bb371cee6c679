// The compiled-in configuration and the plug-in permissions it grants.

#include "platform/process/app_config.hpp"
#include "platform/process/plugins.hpp"

#include <gtest/gtest.h>

// Builds the configuration compiled into the program and checks its values, the plug-in calls it
// grants and the malformed inputs its parser turns down. Results are tested before they are
// dereferenced, since a failed build holds an error instead of a configuration. The permission
// test turns plug-in and method names into a permission string and asks the configuration about
// its two halves. The last test gives a Plugins object this configuration as its one dependency
// and reads the reply through a callback.
TEST(AppConfig, BuildsFromTheEmbeddedFiles) {
    auto c = platform::build_app_config();
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->product_name, "Orvanta");
    EXPECT_EQ(c->version, "1.14.0");
    EXPECT_EQ(c->window.label, "main");
    EXPECT_EQ(c->window.title, "Orvanta");
    EXPECT_EQ(c->window.width, 1200);
    EXPECT_EQ(c->window.height, 800);
    EXPECT_EQ(c->window.min_width, 800);
    EXPECT_EQ(c->window.min_height, 600);
    // The comparison is exact, so a changed order of directives or a lost space between the joined
    // literals fails it too.
    EXPECT_EQ(c->csp,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: asset://localhost blob: data:; font-src 'self' data:; connect-src ipc: 'self'");
    // The total catches a permission added or dropped that the case list of the next test does not
    // mention.
    EXPECT_EQ(c->permissions.size(), 141u);
}

TEST(AppConfig, GrantsThePagesPlugInCallsAndNothingElse) {
    auto c = platform::build_app_config();
    ASSERT_TRUE(c);
    struct Case {
        const char *plugin, *method;
        bool granted;
    } cases[] = {
        {"notification", "isPermissionGranted", true}, {"notification", "requestPermission", true},
        {"notification", "send", true},                {"dialog", "open", true},
        {"app", "getVersion", true},                   {"updater", "check", true},
        {"updater", "downloadAndInstall", true},       {"process", "exit", true},
        {"process", "relaunch", true},                 {"window", "show", true},
        {"window", "setFocus", true},                  {"os", "platform", true},
        {"analytics", "track", true},                  {"screenReader", "isRunning", true},
        {"screenReader", "announce", true},            {"window", "close", false},
        {"window", "hide", false},                     {"window", "setTitle", false},
        {"shell", "open", false},                      {"fs", "readFile", false},
        {"http", "fetch", false},                      {"webview", "print", false},
    };
    for (auto& k : cases) {
        auto permission = platform::Plugins::permission_for(k.plugin, k.method);
        // The split is at the first colon, so later colons stay in the second half. Without a
        // colon, npos + 1 wraps to 0 and both halves would be the whole string.
        auto colon = permission.find(':');
        EXPECT_EQ(c->allows(permission.substr(0, colon), permission.substr(colon + 1)), k.granted)
            << k.plugin << "." << k.method << " -> " << permission;
    }
}

TEST(AppConfig, RefusesAConfigurationThatDoesNotHold) {
    // The first input is broken JSON; the next is valid JSON that lacks the other required
    // settings.
    EXPECT_FALSE(platform::parse_app_config("{", "{}", "{}"));
    EXPECT_FALSE(platform::parse_app_config(R"({"productName": "Orvanta"})", "{}", "{}"));
    auto good = platform::build_app_config();
    ASSERT_TRUE(good);
    // A capability naming a permission set that does not exist.
    EXPECT_FALSE(platform::parse_app_config(R"({"productName":"Orvanta","version":"1.14.0","identifier":"x",
        "app":{"windows":[{"label":"main","url":"index.html","title":"Orvanta","width":1,"height":1}],
               "security":{"csp":{}}},
        "plugins":{"updater":{"endpoints":[],"pubkey":""}}})",
                                            R"({"permissions":["nope:default"]})", "{}"));
}

TEST(Plugins, DeeplyNestedArgumentsAreRefusedBeforeTheCall) {
    auto c = platform::build_app_config();
    ASSERT_TRUE(c);
    platform::Plugins::Deps deps;
    deps.config = &*c;
    platform::Plugins plugins(deps);
    platform::Json deep = platform::Json::array();
    // Each pass wraps the previous array in a new one, so the loop builds 200,000 levels without
    // recursion, and the moves hand the inner value on.
    for (int i = 0; i < 200000; ++i) {
        platform::Json outer = platform::Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    std::string answer;
    // Starts as true so that a callback that never ran fails the check below.
    bool ok = true;
    platform::Json args = platform::Json::object();
    args["event"] = "x";
    args["properties"] = std::move(deep);
    plugins.call("analytics", "track", std::move(args),
                 [&](bool o, std::string json) {
                     ok = o;
                     answer = std::move(json);
                 });
    EXPECT_FALSE(ok);
    // The answer is itself JSON, so the surrounding quotes belong to the expected text.
    EXPECT_EQ(answer, R"("invalid args for plug-in call `analytics.track`: nested deeper than 64 levels")");
}
