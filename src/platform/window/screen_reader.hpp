#pragma once
// The screen reader's side of the window.
//
// Whether the user has a screen reader running: the desktop's accessibility bus says so
// (`org.a11y.Status.ScreenReaderEnabled` on `org.a11y.Bus` /org/a11y/bus, the setting the
// desktop's screen-reader switch writes), watched for changes. While it is on, WebKit's
// caret browsing is on too, so that the screen reader's arrow keys read the page line by
// line; for everyone else the page keeps its plain keys.
//
// A message for the screen reader goes through a native accessible object of the
// window (a notification), which a screen reader presents without any focus change:
// the page's focus, a typed letter, an input method's composition and a dialog's
// focus trap stay exactly as they were.

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class ScreenReader {
public:
    // `changed` is called on the main loop each time the answer changes (the first
    // answer included, when it is "running").
    ScreenReader(GtkWidget* window, WebKitWebView* view, std::function<void(bool running)> changed);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Main thread. False until the bus has answered.
    bool running() const;
    // Main thread. Says `message` through the window's notification object; nothing
    // while no screen reader runs. Empty messages are dropped.
    void announce(const std::string& message);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
