#include "platform/window/navigation.hpp"

#include "logging.hpp"
#include "platform/window/web_window.hpp"

#include <webkit2/webkit2.h>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";


using OpenExternal = std::function<void(const std::string& uri)>;

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto& open_external = *static_cast<const OpenExternal*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = req ? webkit_uri_request_get_uri(req) : "";
    // Only the program's own pages, in any frame. The view does not say which
    // frame a navigation is for, so about:blank and about:srcdoc, which would blank
    // the program when asked for the main frame, are refused for frames too: the
    // program's page has none.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                         webkit_navigation_action_is_user_gesture(action);
    if (clicked && is_external_link(uri) && open_external) open_external(uri);
    else logging::info(kTarget, "refused navigation to " + logging::quoted(uri, 200));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A page's request for a window of its own: none is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
}  // namespace

bool is_own_page(std::string_view uri) {
    if (!uri.starts_with(WebWindow::kOrigin)) return false;
    auto rest = uri.substr(WebWindow::kOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool shows_own_page(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_own_page(uri);
}

bool is_external_link(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

void keep_to_own_pages(WebKitWebView* view, const OpenExternal& open_external) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<OpenExternal*>(&open_external));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace platform
