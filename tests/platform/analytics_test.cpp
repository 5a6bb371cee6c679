// Usage events against a loopback analytics service.

#include "platform/services/analytics.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

TEST(Analytics, DropsEventsWhenNothingIsConfigured) {
    platform::Analytics none("", "", "1.14.0", "Linux", "6.1");
    EXPECT_FALSE(none.enabled());
    EXPECT_FALSE(none.track("app_launched", nlohmann::json::object()));
    // A key alone is not enough: with an empty host, track must still return false.
    platform::Analytics no_host("A-EU-1234567890", "", "1.14.0", "Linux", "6.1");
    EXPECT_FALSE(no_host.track("app_launched", nlohmann::json::object()));
}

TEST(Analytics, SendsNameFlatPropertiesAndTheKeyWithoutWaiting) {
    httplib::Server server;
    std::mutex m;
    // Filled on the server's threads under the mutex, and read without it only after the listener
    // has been joined.
    std::vector<std::string> bodies, keys;
    server.Post("/api/v0/events", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard l(m);
        bodies.push_back(req.body);
        keys.push_back(req.get_header_value("App-Key"));
        res.set_content("{}", "application/json");
    });
    // Binding before the thread starts makes the port known when the client's address is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    {
        // The host ends in a slash, yet the request must still reach exactly /api/v0/events, the
        // only route registered.
        platform::Analytics a("A-EU-1234567890", "http://127.0.0.1:" + std::to_string(port) + "/", "1.14.0", "Linux",
                              "6.1");
        // Only page, count and on are expected to arrive; the 500-character note, the object and
        // the list must be left out.
        nlohmann::json props = {{"page", "today"},
                                {"count", 3},
                                {"on", true},
                                {"note", std::string(500, 'x')},
                                {"nested", {{"a", 1}}},
                                {"list", {1, 2}}};
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(a.track("page_viewed", props));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
        EXPECT_FALSE(a.track("bad name; drop", props));
        EXPECT_FALSE(a.track("", props));
        // Sending happens in the background, so this polls for up to 500 × 10 ms, about 5 s.
        for (int i = 0; i < 500 && a.sent() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(a.sent(), 1u);
    }
    // The listener thread returns only once the server is stopped, so joining first would hang.
    server.stop();
    t.join();
    // One body also shows that neither refused name was sent.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(keys[0], "A-EU-1234567890");
    auto batch = nlohmann::json::parse(bodies[0]);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["eventName"], "page_viewed");
    EXPECT_EQ(batch[0]["props"], (nlohmann::json{{"page", "today"}, {"count", 3}, {"on", true}}));
    EXPECT_EQ(batch[0]["systemProps"]["appVersion"], "1.14.0");
}
