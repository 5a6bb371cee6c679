#include "platform/services/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::http {

namespace {
struct Sink {
    const Request* request;
    CURL* curl;
    std::string body;
    bool too_big = false;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t bytes = size * n;
    if (sink->body.size() + bytes > sink->request->max_bytes) {
        sink->too_big = true;
        return 0;
    }
    sink->body.append(data, bytes);
    if (sink->request->on_chunk) {
        curl_off_t total = -1;
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        sink->request->on_chunk(bytes, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                                  : std::nullopt);
    }
    return bytes;
}
}  // namespace

std::expected<Response, std::string> fetch(const Request& request) {
    // libcurl is set up on first use rather than at start (its global set-up is
    // thread-safe in the libcurl this program is built with).
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected("cannot start an HTTP request");
    Sink sink{&request, curl.get(), {}, false};
    curl_slist* headers = nullptr;
    for (auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvanta");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    CURLcode rc = curl_easy_perform(c);
    if (sink.too_big) return std::unexpected("the answer is too large");
    if (rc != CURLE_OK) return std::unexpected(std::string("request failed: ") + curl_easy_strerror(rc));
    Response r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

}  // namespace platform::http
