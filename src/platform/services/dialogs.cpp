/*
 * Shows a GTK native chooser without blocking and delivers the chosen paths later. open()
 * configures the dialog, moves the callback into a heap-allocated Pending and returns; GTK's
 * "response" signal then runs on_response(), which collects the paths, releases the dialog and the
 * Pending, and calls back. The main loop has to keep running in between.
 */
#include "platform/services/dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace platform::dialogs {

namespace {
struct Pending {
    std::function<void(std::vector<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the Pending that open() released into the signal, so it is freed when this
    // handler returns.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::vector<std::string> paths;
    // Any other response, such as cancel or closing the dialog, leaves the list empty, and the
    // callback still runs.
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) {
            // GTK hands over both the list and its strings: the path is copied, then the string
            // and later the list are freed.
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    // Drops the reference that open() got from gtk_file_chooser_native_new(); no window owns a
    // native dialog, so it would leak otherwise.
    g_object_unref(dialog);
    pending->done(std::move(paths));
}
}  // namespace

void open(GtkWindow* parent, const OpenOptions& options, std::function<void(std::vector<std::string>)> done) {
    const char* title = options.title.empty() ? (options.directory ? "Select Folder" : "Open File")
                                              : options.title.c_str();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title, parent, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!options.default_path.empty()) gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            std::string pattern = ext == "*" ? "*" : "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            // Case-insensitive match of the upper-case form too.
            std::string upper = pattern;
            for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
            // "png" gives "*.png" and "*.PNG"; for "*" both forms are equal and one pattern is
            // enough.
            if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    auto* pending = new Pending{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace platform::dialogs
