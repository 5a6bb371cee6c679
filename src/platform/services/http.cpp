/*
 * Performs one HTTP request through libcurl and returns the status and body, or an error text.
 * fetch() sets up an easy handle and blocks in easy_perform(), during which libcurl passes the
 * body piece by piece to on_data(), which gathers it in a Sink on fetch()'s stack. An HTTP error
 * status such as 404 still counts as a Response; the error side is for transfers that could not
 * start or finish or grew too large.
 */
#include "platform/services/http.hpp"

#include "net/curl.hpp"

namespace platform::http {

namespace {
struct Sink {
    const net::curl::Api* api;
    const Request* request;
    CURL* curl;
    std::string body;
    bool too_big = false;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * n;
    // Checked before appending, so the body stays within max_bytes: with a limit of 10 and 8 bytes
    // held, 2 more fit and 3 stop the transfer.
    if (sink->body.size() + bytes > sink->request->max_bytes) {
        sink->too_big = true;
        // Returning fewer bytes than were offered makes libcurl abort the transfer with a write
        // error.
        return 0;
    }
    sink->body.append(data, bytes);
    if (sink->request->on_chunk) {
        // Stays -1 when the server announced no length, and on_chunk then gets no total.
        curl_off_t total = -1;
        sink->api->easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        sink->request->on_chunk(bytes, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                                  : std::nullopt);
    }
    return bytes;
}
}  // namespace

std::expected<Response, std::string> fetch(const Request& request) {
    auto api = net::curl::library();
    if (!api) return std::unexpected("request failed: " + api.error());
    const net::curl::Api& lib = **api;
    auto curl = net::curl::make_easy(lib);
    if (!curl) return std::unexpected("cannot start an HTTP request");
    Sink sink{&lib, &request, curl.get(), {}, false};
    auto header_list = net::curl::make_list(lib);
    for (auto& h : request.headers) net::curl::append(header_list, h.c_str());
    CURL* c = curl.get();
    lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Limits the first address and, below, redirects to HTTP and HTTPS; libcurl may support other
    // schemes such as file.
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for timeouts, which matters because requests run on threads
    // such as the analytics worker.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    lib.easy_setopt(c, CURLOPT_USERAGENT, "Orvanta");
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // libcurl keeps a pointer to the list, so header_list must live until easy_perform() returns.
    if (header_list) lib.easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    if (request.method == "POST") {
        lib.easy_setopt(c, CURLOPT_POST, 1L);
        // The body is not copied either; request has to stay unchanged during the call. The
        // explicit size lets it contain zero bytes.
        lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    CURLcode rc = lib.easy_perform(c);
    // Tested before rc, because the abort from on_data() also shows up there as a general write
    // error.
    if (sink.too_big) return std::unexpected("the answer is too large");
    if (rc != CURLE_OK) return std::unexpected(std::string("request failed: ") + lib.easy_strerror(rc));
    Response r;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

}  // namespace platform::http
