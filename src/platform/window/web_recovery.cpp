#include "platform/window/web_recovery.hpp"

#include <utility>

namespace platform {

WebRecovery::WebRecovery(Clock clock) : clock_(std::move(clock)) {}

WebRecovery::Step WebRecovery::process_gone() {
    const auto now = clock_();
    deaths_.push_back(now);
    while (!deaths_.empty() && now - deaths_.front() >= kSpan) deaths_.pop_front();
    if (!stopped_) {
        if (deaths_.size() < kDeaths) return Step::Reload;
        stopped_ = true;
        return Step::ErrorPage;
    }
    // On the error page: show it again, unless that keeps dying as well.
    return deaths_.size() < 2 * kDeaths ? Step::ErrorPage : Step::Leave;
}

void WebRecovery::resume() {
    stopped_ = false;
    deaths_.clear();
}

namespace {
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

std::string error_page_html(std::string_view product_name) {
    // The button sits in the middle of the window; the text above it. No script: the
    // page's policy allows none that is not a file of the program.
    return std::string(R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>)") + escaped(product_name) + R"(</title>
<style>
  html, body { margin: 0; height: 100%; background: #f8fafc; color: #1e293b;
    font-family: "Noto Sans CJK SC", "Noto Sans", sans-serif; }
  .text { position: fixed; left: 0; right: 0; bottom: calc(50% + 40px); text-align: center; }
  h1 { font-size: 20px; font-weight: 600; margin: 0 0 8px; }
  p { font-size: 14px; color: #475569; margin: 0; }
  form { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%); margin: 0; }
  button { font: inherit; font-size: 15px; padding: 10px 28px; border: 0; border-radius: 8px;
    background: #ea580c; color: #fff; cursor: pointer; }
  button:focus-visible { outline: 2px solid #1e293b; outline-offset: 2px; }
</style>
</head>
<body>
<div class="text">
<h1>页面多次意外退出</h1>
<p>已停止自动重新加载。你的数据都已保存。</p>
</div>
<form action="/" method="get"><button type="submit" autofocus>重新加载</button></form>
</body>
</html>
)";
}

}  // namespace platform
