/*
 * Sends the contents of local files dropped on the web view to a callback. The data handler
 * records the URIs of the drag in a shared watch; the drop handler takes them, keeps the regular
 * files within the image size limit, and sends their names and base64 contents with the drop
 * position in one JSON object. Both handlers leave the drag itself to WebKit.
 */
#include "platform/window/file_drop.hpp"

#include "commands/image_types.hpp"
#include "logging.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace platform {

namespace {
constexpr std::string_view kTarget = "orvanta::platform::window";

using models::json::Json;

struct DropWatch {
    std::function<void(const Json&)> send;
    // The uri-list WebKit asked for during the drag that goes on, by its context.
    GdkDragContext* context = nullptr;
    std::vector<std::string> uris;
};

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* watch = static_cast<DropWatch*>(user);
    // Data that holds no URIs leaves the list recorded earlier as it was.
    gchar** list = data ? gtk_selection_data_get_uris(data) : nullptr;
    if (!list) return;
    // Kept only to be compared with the drop's context; no reference is taken, so it must not be
    // dereferenced later.
    watch->context = context;
    watch->uris.clear();
    for (gchar** u = list; *u; ++u) watch->uris.emplace_back(*u);
    g_strfreev(list);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user) {
    auto* watch = static_cast<DropWatch*>(user);
    if (watch->context != context || watch->uris.empty()) return FALSE;  // WebKit handles it
    const auto files = dropped_local_files(watch->uris, commands::image_types::kMaxImageBytes);
    // Emptied before the files are read, so the same list cannot be sent twice.
    watch->uris.clear();
    watch->context = nullptr;
    Json sent = Json::array();
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set without end of file, so it is left
        // out and the others still go.
        if (!in.good() && !in.eof()) continue;
        // JSON strings cannot carry arbitrary bytes, so the contents travel as base64.
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        gchar* base = g_path_get_basename(path.c_str());
        // Gives valid UTF-8 even when the file name on disk is not.
        gchar* name = g_filename_display_name(base);
        sent.push_back(Json{{"name", name}, {"data", text}});
        g_free(name);
        g_free(base);
        g_free(text);
    }
    if (!sent.empty()) watch->send(Json{{"x", x}, {"y", y}, {"files", sent}});
    else logging::info(kTarget, "a drop without local files was ignored");
    return FALSE;  // WebKit ends the drop and the page sees its drop event
}
}  // namespace

std::vector<std::string> dropped_local_files(const std::vector<std::string>& uris, std::size_t most_bytes) {
    std::vector<std::string> out;
    for (const auto& uri : uris) {
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        const bool local = path && (!host || g_strcmp0(host, "localhost") == 0);
        struct stat st {};
        // stat follows links, so a link to a regular file passes. Folders and pipes do not, and a
        // file of exactly most_bytes is still taken.
        if (local && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= most_bytes)
            out.emplace_back(path);
        g_free(host);
        g_free(path);
    }
    return out;
}

void take_file_drops(WebKitWebView* view, std::function<void(const Json&)> send) {
    auto* watch = new DropWatch{std::move(send)};
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), watch);
    // Both handlers share the watch, but only this connection frees it, when it is disconnected; a
    // second destroy notifier would free it twice.
    g_signal_connect_data(view, "drag-drop", G_CALLBACK(on_drop), watch,
                          [](gpointer w, GClosure*) { delete static_cast<DropWatch*>(w); }, GConnectFlags(0));
}

}  // namespace platform
