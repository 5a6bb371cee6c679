#pragma once
// The window's part when its web process goes away (what it does next is
// WebRecovery's rule): the page's notes of an edit it has not committed, the reload
// that tells the next page load it is one and whether an edit was lost, the error
// page once the process keeps dying, and the way back from it.

#include "platform/window/web_recovery.hpp"

#include <string>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _WebKitUserScript WebKitUserScript;
typedef int gint;
typedef gint gboolean;
typedef void* gpointer;

namespace platform {

struct ShownPage;

struct PageReload {
    // `page`: the window's page, which outlives this.
    explicit PageReload(ShownPage& page) : page(page) {}
    PageReload(const PageReload&) = delete;
    PageReload& operator=(const PageReload&) = delete;

    // Takes the page's notes from `content`, which also carries the reload's note.
    void listen(WebKitUserContentManager* content);
    // A page load was committed.
    void committed();
    void set_reload_note(bool on, bool lost_edit = false);
    void recover(const std::string& start_uri);

    static gboolean on_note(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data);
    // The note as a user message of the page's web extension; false when `message`
    // is no note.
    bool on_note_message(WebKitUserMessage* message);

    ShownPage& page;
    WebKitUserContentManager* content = nullptr;
    // Reloads after the web process went away, or the error page. Main thread only.
    WebRecovery recovery;
    // The note for the page load after such a reload, until it is committed.
    WebKitUserScript* reload_note = nullptr;
    // The page now shown holds an edit it has not committed.
    bool unsaved_edit = false;
};

}  // namespace platform
