#include "platform/window/schemes.hpp"

#include "platform/gobj.hpp"
#include "platform/window/assets.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/web_recovery.hpp"
#include "platform/window/web_window.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <optional>

namespace platform {

namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string body, const std::string& mime,
            const std::vector<std::pair<const char*, std::string>>& headers) {
    const auto size = static_cast<gint64>(body.size());
    // The stream reads the text where it is: no copy of a long answer.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", mime.c_str());
    for (auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool from_own_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_own_page(uri);
}

// Every answer of the asset scheme: its type is never sniffed, and a document
// made from it (an SVG opened by itself) runs no script and loads nothing.
std::vector<std::pair<const char*, std::string>> asset_headers() {
    return {{"X-Content-Type-Options", "nosniff"},
            {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"}};
}
// The edge a query "thumb=N" asks for (16 to 1024 pixels), else 0.
int thumbnail_edge(std::string_view query) {
    constexpr std::string_view key = "thumb=";
    if (!query.starts_with(key)) return 0;
    int edge = 0;
    const auto digits = query.substr(key.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), edge);
    if (ec != std::errc() || end != digits.data() + digits.size() || edge < 16 || edge > 1024) return 0;
    return edge;
}

// A raster image decoded straight to a thumbnail whose shorter side is `edge`
// pixels (a JPEG is decoded at a fraction of its size, never whole), turned as its
// camera said and written as PNG: the page then never decodes the full picture for
// a tile. None when it cannot be decoded, or is small already.
std::optional<std::string> thumbnail(const std::string& bytes, int edge) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    auto on_size = +[](GdkPixbufLoader* l, gint width, gint height, gpointer data) {
        const int want = *static_cast<int*>(data);
        const int shorter = std::min(width, height);
        if (shorter <= want) return;
        const double scale = static_cast<double>(want) / shorter;
        gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(width * scale + 0.5)),
                                   std::max(1, static_cast<int>(height * scale + 0.5)));
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &edge);
    GError* error = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                              &error) &&
                      gdk_pixbuf_loader_close(loader, &error);
    if (!read) gdk_pixbuf_loader_close(loader, nullptr);
    g_clear_error(&error);
    GdkPixbuf* decoded = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<std::string> out;
    if (decoded && std::min(gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded)) <= edge) {
        GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(decoded);
        gchar* png = nullptr;
        gsize size = 0;
        if (turned && gdk_pixbuf_save_to_buffer(turned, &png, &size, "png", nullptr, "compression", "1", nullptr))
            out = std::string(png, size);
        g_free(png);
        if (turned) g_object_unref(turned);
    }
    g_object_unref(loader);
    return out;
}
}  // namespace

void PageSchemes::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<PageSchemes*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_own_page(uri)) {
        finish(request, 404, "Not found", "text/plain", {});
        return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == kErrorPagePath) {
        finish(request, 200, error_page_html(self->config.product_name), "text/html",
               {{"Content-Security-Policy", self->config.csp_for(path)}, {"X-Content-Type-Options", "nosniff"}});
        return;
    }
    if (path.empty() || path == "/") path = "/index.html";
    auto asset = assets::find(path);
    if (!asset) {
        // Routes of the single-page front end fall back to the entry page.
        auto last = path.substr(path.find_last_of('/') + 1);
        if (last.find('.') == std::string::npos) {
            path = "/index.html";
            asset = assets::find(path);
        }
    }
    if (!asset) {
        finish(request, 404, "Not found", "text/plain", {{"X-Content-Type-Options", "nosniff"}});
        return;
    }
    finish(request, 200, std::move(asset->bytes), asset->mime,
           {{"Content-Security-Policy", self->config.csp_for(path)}, {"X-Content-Type-Options", "nosniff"}});
}

// An image of the scope: located here, opened and read on a worker thread, and
// answered back on the main thread. With the query "thumb=N" a raster image is
// answered as a PNG thumbnail whose shorter side is N pixels. Served as an image only: an SVG opened as a
// document of its own runs nothing (the page shows it through <img>).
void PageSchemes::on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<PageSchemes*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(std::string(WebWindow::kAssetOrigin) + "/") || !from_own_page(request)) {
        finish(request, 403, "Forbidden", "text/plain", asset_headers());
        return;
    }
    // The path as sent, still percent-encoded: take it from the address itself.
    std::string raw = uri.substr(WebWindow::kAssetOrigin.size());
    int edge = 0;
    if (auto q = raw.find_first_of("?#"); q != std::string::npos) {
        if (raw[q] == '?') edge = thumbnail_edge(std::string_view(raw).substr(q + 1, raw.find('#', q) - q - 1));
        raw.resize(q);
    }
    struct Job {
        AssetScope scope;
        std::string raw;
        std::expected<std::string, std::string> bytes = std::unexpected("not read");
        std::string mime;
        bool located = false;
        int edge = 0;  // a thumbnail of this edge is asked for
    };
    auto* job = new Job{self->assets, std::move(raw), std::unexpected("not read"), "", false, edge};
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer req) {
        auto* r = static_cast<WebKitURISchemeRequest*>(req);
        auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        if (!j->located) finish(r, 403, "Forbidden", "text/plain", asset_headers());
        else if (!j->bytes) finish(r, 404, "Not found", "text/plain", asset_headers());
        else finish(r, 200, std::move(*j->bytes), j->mime, asset_headers());
        g_object_unref(r);
    }, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<Job*>(j); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer d, GCancellable*) {
        auto* j = static_cast<Job*>(d);
        auto target = j->scope.locate(j->raw);
        if (target) {
            j->located = true;
            j->mime = target->mime;
            j->bytes = j->scope.read(*target);
            // Vector images and animations are shown as they are.
            if (j->bytes && j->edge > 0 && j->mime != "image/svg+xml" && j->mime != "image/gif") {
                if (auto small = thumbnail(*j->bytes, j->edge)) {
                    j->bytes = std::move(*small);
                    j->mime = "image/png";
                }
            }
        }
        g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
}

void PageSchemes::serve(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvanta");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvanta");
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");
    webkit_web_context_register_uri_scheme(context, "orvanta", PageSchemes::on_app_scheme, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", PageSchemes::on_asset_scheme, this, nullptr);
}

}  // namespace platform
