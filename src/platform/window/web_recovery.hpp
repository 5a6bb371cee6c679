#pragma once
// What the window does when its web process goes away (a crash, the system's
// out-of-memory killer, a driver fault): it loads the program's page again at once,
// but when the process keeps dying it stops and shows a plain error page of the
// program's scheme, whose button brings the program back. The page's data all lives
// in the database, which none of this touches.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class WebRecovery {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Deaths within `kSpan` that stop the reloading.
    static constexpr std::size_t kDeaths = 3;
    static constexpr std::chrono::seconds kSpan{60};

    enum class Step {
        Reload,     // load the program's page again
        ErrorPage,  // show the error page
        Leave,      // the error page itself keeps dying: load nothing more
    };

    explicit WebRecovery(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // The web process went away: what the window shows next.
    Step process_gone();
    // The user asked for the program again (the error page's button): deaths are
    // counted afresh.
    void resume();
    // The error page is shown (or was, when the process died on it).
    bool stopped() const { return stopped_; }

private:
    Clock clock_;
    std::deque<std::chrono::steady_clock::time_point> deaths_;  // within the last kSpan
    bool stopped_ = false;
};

// The address path of the error page on the program's scheme.
inline constexpr std::string_view kErrorPagePath = "/page-error.html";
// The error page: plain HTML without script, whose "重新加载" button loads the
// program's start page.
std::string error_page_html(std::string_view product_name);

}  // namespace platform
