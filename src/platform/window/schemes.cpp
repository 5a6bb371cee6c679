#include "platform/window/schemes.hpp"

#include "commands/image_types.hpp"
#include "commands/text.hpp"
#include "logging.hpp"
#include "platform/gobj.hpp"
#include "platform/services/image_decoder.hpp"
#include "platform/window/assets.hpp"
#include "platform/window/navigation.hpp"
#include "platform/window/web_recovery.hpp"
#include "platform/window/web_window.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <sys/stat.h>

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

// A tile may show an animation as it is up to this many pixels (64 MB decoded);
// a larger one gets a still thumbnail like any other image.
constexpr std::uint64_t kMostAnimatedTilePixels = 4096ull * 4096;
// The edge a full-size image is decoded at once, to learn that it can be shown.
constexpr int kCheckEdge = 128;

// What the decoder said of a stored file, kept by its path, size and modification
// time: a file that failed is answered at once and never decoded again on every
// paint, and a full-size image is decoded only once.
struct Verdict {
    DecodedImage::Outcome outcome = DecodedImage::Outcome::Undecodable;
    int width = 0, height = 0;
};

class Verdicts {
public:
    std::optional<Verdict> find(const std::string& key) {
        std::lock_guard l(m_);
        auto it = known_.find(key);
        if (it == known_.end()) return std::nullopt;
        return it->second;
    }
    void keep(const std::string& key, Verdict v) {
        std::lock_guard l(m_);
        if (known_.size() >= kMostKept) known_.clear();
        known_[key] = v;
    }

private:
    static constexpr std::size_t kMostKept = 8192;
    std::mutex m_;
    std::unordered_map<std::string, Verdict> known_;
};

Verdicts& verdicts() {
    static Verdicts v;
    return v;
}

// The key of a file in the verdicts, or "" when it cannot be looked at.
std::string file_key(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return path.native() + '\0' + std::to_string(st.st_size) + '\0' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

std::uint64_t pixels(const Verdict& v) {
    return static_cast<std::uint64_t>(std::max(v.width, 0)) * static_cast<std::uint64_t>(std::max(v.height, 0));
}

// The asset requests of every page run on a few threads of their own: a request
// waiting for its turn to decode never holds a thread the rest of the program needs.
GThreadPool* asset_workers(GFunc work) {
    static GThreadPool* pool = g_thread_pool_new(work, nullptr, kMostDecodesAtOnce, FALSE, nullptr);
    return pool;
}
// The answer to an asset request: the file as it is, a thumbnail, or a refusal.
// A raster image is decoded by the sandboxed decoder before the page gets anything
// of it, its type read from its content (never from its name): an image of more
// pixels than the budget, or one the decoder cannot read within its limits, is
// refused (the page shows its placeholder). A thumbnail is a PNG whose longer side
// is `edge` pixels; vector images, and animations small enough, come as they are.
void answer_asset(const AssetScope& scope, const std::string& raw, int edge, int& status, std::string& body,
                  std::string& mime) {
    auto target = scope.locate(raw);
    if (!target) return;  // 403
    const std::string key = file_key(scope.root(*target) / target->relative);
    auto bytes = scope.read(*target);
    if (!bytes) {
        status = 404;
        body = "Not found";
        return;
    }
    const auto type = commands::image_types::sniff(*bytes);
    auto as_is = [&] {
        status = 200;
        body = std::move(*bytes);
        mime = target->mime;
    };
    auto refuse = [&](const Verdict& v) {
        const bool large = v.outcome == DecodedImage::Outcome::TooLarge;
        status = large ? 413 : 415;
        body = large ? "The image has more pixels than the window shows" : "The image cannot be decoded";
    };
    if (type == commands::image_types::mime_of_extension("svg")) return as_is();
    const bool animated = type == commands::image_types::mime_of_extension("gif");
    auto shown_as_is = [&](const Verdict& v) {
        return v.outcome == DecodedImage::Outcome::Ok &&
               (edge == 0 || (animated && pixels(v) <= kMostAnimatedTilePixels));
    };
    auto known = key.empty() ? std::nullopt : verdicts().find(key);
    if (known && known->outcome != DecodedImage::Outcome::Ok) return refuse(*known);
    if (known && shown_as_is(*known)) return as_is();
    auto decoded = decode_image(*bytes, type, edge > 0 ? edge : kCheckEdge);
    const Verdict verdict{decoded.outcome, decoded.width, decoded.height};
    if (!key.empty()) verdicts().keep(key, verdict);
    if (verdict.outcome != DecodedImage::Outcome::Ok) {
        logging::info("orvanta::images", "an image is not shown (" + commands::text::to_valid_utf8(target->relative) +
                                             "): " + (decoded.detail.empty() ? "too large" : decoded.detail));
        return refuse(verdict);
    }
    if (shown_as_is(verdict)) return as_is();
    status = 200;
    body = std::move(decoded.png);
    mime = "image/png";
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

// An image of the scope: located here, opened, read and decoded on a worker thread
// (answer_asset), and answered back on the main thread. With the query "thumb=N" a
// raster image is answered as a PNG thumbnail whose longer side is N pixels. Served
// as an image only: an SVG opened as a document of its own runs nothing (the page
// shows it through <img>).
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
        int edge = 0;  // a thumbnail of this edge is asked for
        int status = 403;
        std::string body = "Forbidden";
        std::string mime = "text/plain";
    };
    auto* job = new Job{self->assets, std::move(raw), edge};
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer req) {
        auto* r = static_cast<WebKitURISchemeRequest*>(req);
        auto* j = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        finish(r, j->status, std::move(j->body), j->mime, asset_headers());
        g_object_unref(r);
    }, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<Job*>(j); });
    auto work = [](gpointer data, gpointer) {
        auto* t = static_cast<GTask*>(data);
        auto* j = static_cast<Job*>(g_task_get_task_data(t));
        answer_asset(j->scope, j->raw, j->edge, j->status, j->body, j->mime);
        g_task_return_boolean(t, TRUE);
        g_object_unref(t);
    };
    g_thread_pool_push(asset_workers(work), task, nullptr);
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
