// When the window reloads its page after the web process went away, and when it
// stops and shows the error page instead.

#include "platform/window/web_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using platform::WebRecovery;
using Step = WebRecovery::Step;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    WebRecovery::Clock fn() {
        return [this] { return now; };
    }
};

// Deaths at the given times (since the start) give these steps, in order.
struct Case {
    const char* what;
    std::vector<milliseconds> at;
    std::vector<Step> steps;
};

TEST(WebRecovery, DeathsWithinAMinuteStopTheReloading) {
    const std::vector<Case> cases{
        {"one death", {milliseconds(0)}, {Step::Reload}},
        {"three at once", {seconds(0), seconds(0), seconds(0)}, {Step::Reload, Step::Reload, Step::ErrorPage}},
        {"the third just inside the minute", {seconds(0), seconds(30), milliseconds(59'999)},
         {Step::Reload, Step::Reload, Step::ErrorPage}},
        {"the first a minute before the third", {seconds(0), seconds(30), seconds(60)},
         {Step::Reload, Step::Reload, Step::Reload}},
        {"one every 31 seconds", {seconds(0), seconds(31), seconds(62), seconds(93), seconds(124)},
         {Step::Reload, Step::Reload, Step::Reload, Step::Reload, Step::Reload}},
        {"a burst after a quiet spell", {seconds(0), seconds(100), seconds(101), seconds(102)},
         {Step::Reload, Step::Reload, Step::Reload, Step::ErrorPage}},
        // On the error page: shown again, until it keeps dying too.
        {"the error page's process dies",
         {seconds(0), seconds(1), seconds(2), seconds(3), seconds(4), seconds(5), seconds(6)},
         {Step::Reload, Step::Reload, Step::ErrorPage, Step::ErrorPage, Step::ErrorPage, Step::Leave, Step::Leave}},
        {"the error page stays stopped after a quiet minute", {seconds(0), seconds(1), seconds(2), seconds(200)},
         {Step::Reload, Step::Reload, Step::ErrorPage, Step::ErrorPage}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        WebRecovery recovery(clock.fn());
        std::vector<Step> got;
        for (auto t : c.at) {
            clock.now = std::chrono::steady_clock::time_point{} + t;
            got.push_back(recovery.process_gone());
        }
        EXPECT_EQ(got, c.steps) << c.what;
        EXPECT_EQ(recovery.stopped(), c.steps.back() != Step::Reload) << c.what;
    }
}

TEST(WebRecovery, TheErrorPagesButtonCountsDeathsAfresh) {
    FakeClock clock;
    WebRecovery recovery(clock.fn());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(recovery.process_gone(), Step::Reload);
    EXPECT_EQ(recovery.process_gone(), Step::ErrorPage);
    recovery.resume();
    EXPECT_FALSE(recovery.stopped());
    // Within the same minute: two reloads again before the error page.
    clock.now += seconds(1);
    EXPECT_EQ(recovery.process_gone(), Step::Reload);
    EXPECT_EQ(recovery.process_gone(), Step::Reload);
    EXPECT_EQ(recovery.process_gone(), Step::ErrorPage);
}

TEST(WebRecovery, TheErrorPageIsPlainHtmlWithItsButton) {
    const std::string page = platform::error_page_html("Orvanta <&\">");
    EXPECT_NE(page.find("<title>Orvanta &lt;&amp;&quot;&gt;</title>"), std::string::npos) << page;
    // The button loads the program's start page; the page runs no script.
    EXPECT_NE(page.find(R"(<form action="/" method="get"><button type="submit" autofocus>重新加载</button></form>)"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find(" on"), std::string::npos) << "an inline event handler";
}

}  // namespace
