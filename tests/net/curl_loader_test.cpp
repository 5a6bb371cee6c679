// libcurl opened on first use: the loader against real libraries, and a process
// whose libcurl cannot be opened.

#include "ai/chat.hpp"
#include "ai/fake_chat_server.hpp"
#include "commands/references.hpp"
#include "net/curl.hpp"
#include "platform/services/http.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CurlLoader, TheRealLibraryGivesEveryFunctionAndTheyWork) {
    auto api = net::curl::load(net::curl::kLibraryFile);
    ASSERT_TRUE(api) << api.error();
    const net::curl::Api& lib = *api;
    for (const void* fn : {(const void*)lib.global_init, (const void*)lib.easy_init, (const void*)lib.easy_setopt,
                           (const void*)lib.easy_perform, (const void*)lib.easy_getinfo, (const void*)lib.easy_cleanup,
                           (const void*)lib.easy_strerror, (const void*)lib.slist_append,
                           (const void*)lib.slist_free_all, (const void*)lib.url, (const void*)lib.url_set,
                           (const void*)lib.url_get, (const void*)lib.url_cleanup, (const void*)lib.free})
        EXPECT_NE(fn, nullptr);

    // The variadic calls go through with their options as in a direct call.
    auto easy = net::curl::make_easy(lib);
    ASSERT_TRUE(easy);
    EXPECT_EQ(lib.easy_setopt(easy.get(), CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    EXPECT_EQ(lib.easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "no-such-protocol"), CURLE_UNSUPPORTED_PROTOCOL);
    long code = -1;
    EXPECT_EQ(lib.easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(code, 0);

    auto list = net::curl::make_list(lib);
    ASSERT_TRUE(net::curl::append(list, "A: 1"));
    ASSERT_TRUE(net::curl::append(list, "B: 2"));
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->data, "A: 1");
    EXPECT_STREQ(list->next->data, "B: 2");
}

TEST(CurlLoader, FailuresNameTheFileAndTheLoadersReason) {
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"libno-such-curl.so.4", "cannot open shared object file"},
        {"/nowhere/libcurl.so.4", "cannot open shared object file"},
        // A real library without curl's functions (this test program links it anyway).
        {"libsqlite3.so.0", "undefined symbol: curl_global_init"},
    };
    for (const auto& c : cases) {
        auto api = net::curl::load(c.file);
        ASSERT_FALSE(api) << c.file;
        EXPECT_TRUE(api.error().starts_with("cannot load " + c.file + ": ")) << api.error();
        EXPECT_NE(api.error().find(c.reason), std::string::npos) << api.error();
    }
}

// The process-wide library, pointed at a file that does not exist before any
// request: every kind of request fails with the loader's text, nothing crashes,
// nothing reaches the network, and the failure is logged once.
TEST(WithoutCurl, EveryRequestFailsWithTheLoaderText) {
    ASSERT_TRUE(net::curl::use_library_file("libno-such-curl.so.4"));
    const std::string why = "cannot load libno-such-curl.so.4: libno-such-curl.so.4: cannot open shared object file";
    testing_support::LogCapture log;
    fake_chat::Server server;
    server.push({.body = fake_chat::completion("never sent")});

    ai::chat::ChatRequest request;
    request.model = "m1";
    request.messages = {{"user", "hello"}};
    ai::chat::Client client(server.base_url(), "sk-key");
    auto whole = client.create(request);
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().starts_with("http error: " + why)) << whole.error();

    request.stream = true;
    int items = 0;
    auto stream = client.create_stream(request, [&](const ai::chat::StreamItem&) {
        ++items;
        return true;
    });
    ASSERT_FALSE(stream);
    EXPECT_TRUE(stream.error().starts_with("http error: " + why)) << stream.error();
    EXPECT_EQ(items, 0);

    auto fetched = platform::http::fetch({.url = server.base_url() + "/update.json"});
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("request failed: " + why)) << fetched.error();

    auto title = commands::references::fetch_url_title(server.base_url());
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, std::nullopt);

    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(net::curl::use_library_file(net::curl::kLibraryFile));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_NE(lines[0].find(why), std::string::npos) << lines[0];
}

}  // namespace
