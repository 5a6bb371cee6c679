#pragma once
// Native file and folder pickers (GtkFileChooserNative). Main thread only; the
// answer comes through the callback once the user has chosen or cancelled.

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace platform::dialogs {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct OpenOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<Filter> filters;
    std::string default_path;
};

// The chosen paths; empty when cancelled.
void open(GtkWindow* parent, const OpenOptions& options, std::function<void(std::vector<std::string>)> done);

}  // namespace platform::dialogs
