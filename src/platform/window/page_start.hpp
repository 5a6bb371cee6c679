#pragma once
// When the page's own scripts start. The page's document is a static shell that
// paints at once. In a web process that has run no script yet, nothing runs in it
// before the window has shown that first frame, since any script (even the
// bridge's few lines) first starts the process's script engine and the frame waits
// for it: the scripts start once the frame is on screen (or at once while the
// window is hidden, or after a second if no frame comes). In a process that has
// run them before (a page loaded again), the window still shows the last page until
// the new one paints, so they start as soon as the load is committed. The window
// runs the host object in the page's world, the bridge in its private world and
// then the starter, which loads the stylesheet and the entry script the shell names.

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef unsigned int guint;
typedef unsigned long gulong;

namespace platform {

struct ShownPage;

class PageStart {
public:
    // `page`: the window's page, which outlives this. `started`: called on the main
    // thread once a document's scripts were sent to it.
    PageStart(ShownPage& page, std::function<void()> started);
    ~PageStart();
    PageStart(const PageStart&) = delete;
    PageStart& operator=(const PageStart&) = delete;

    // A new page load began: what waited for the last one is dropped.
    void load_started();
    // The page load was committed; `own`: it shows the program's own page.
    void load_committed(bool own);
    // The page load ended; `own`: it shows the program's own page.
    void load_finished(bool own);
    // The scripts of the current document were sent to it.
    bool started() const { return started_; }
    // Nothing more starts (the window is going).
    void stop();
    // The web process went away: the next one has run no script.
    void process_gone() { warm_ = false; }

private:
    void wait_for_frame();
    void start();

    ShownPage& page_;
    std::function<void()> on_started_;
    bool started_ = false;
    // The web process has run the scripts before.
    bool warm_ = false;
    // The view whose next draw is awaited (null once it is gone).
    WebKitWebView* draw_view_ = nullptr;
    gulong draw_handler_ = 0;
    guint idle_ = 0;
    guint timer_ = 0;
};

}  // namespace platform
