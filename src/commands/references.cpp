/*
 * Serves the reference commands: record calls are forwarded to db::references through with_conn,
 * while paths and links go to the platform's opener. The rest finds a web page's title.
 * fetch_url_title calls fetch_title, whose libcurl callbacks on_header and on_body fill one shared
 * Transfer; extract_title then searches the collected bytes and decode_html_entities cleans the
 * result. Opener failures come back as errors, but a failure on the title path ends as an empty
 * optional.
 */
#include "commands/references.hpp"

#include "commands/common.hpp"
#include "commands/text.hpp"
#include "db/references.hpp"

#include "net/curl.hpp"

#include <array>
#include <memory>
#include <utility>

namespace commands::references {

using common::with_conn;
using db::sqlite::Connection;
using error::AppError;
using error::Result;

Result<ActionReference> get_reference(state::AppState& st, std::int64_t id) {
    return with_conn(st, [&](Connection& c) { return db::references::get_reference(c, id); });
}

Result<std::vector<ActionReference>> list_references(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::references::list_references(c, action_id); });
}

Result<ActionReference> create_reference(state::AppState& st, std::int64_t action_id,
                                         models::reference::CreateReferenceInput input) {
    return with_conn(st, [&](Connection& c) { return db::references::create_reference(c, action_id, input); });
}

Result<ActionReference> update_reference(state::AppState& st, std::int64_t id,
                                         models::reference::UpdateReferenceInput input) {
    // Only the title of the input is passed on; changing another field would need a wider db call.
    return with_conn(st, [&](Connection& c) { return db::references::update_reference(c, id, input.title); });
}

Result<void> delete_reference(state::AppState& st, std::int64_t id) {
    return common::execute_locked(st, "DELETE FROM action_references WHERE id = ?1", id);
}

Result<void> open_reference(ports::Platform& platform, ActionReference reference) {
    auto r = platform.open(reference.path);
    if (!r) return error::fail(AppError::other(r.error()));
    return {};
}

Result<void> open_url(ports::Platform& platform, const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return error::fail(AppError::invalid_input("不支持的 URL 协议: " + url));
    auto r = platform.open(url);
    if (!r) return error::fail(AppError::other(r.error()));
    return {};
}

// A single pass that does not rescan its own output: in "&amp;lt;" the first five bytes become
// "&", i moves to 5, and "lt;" is copied, giving "&lt;" and not "<".
std::string decode_html_entities(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kRefs{{
        {"&amp;", "&"},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&#39;", "'"},
        {"&#x27;", "'"},
        {"&nbsp;", " "},
    }};
    std::string out;
    // Each reference is longer than its replacement, so the output fits in this reservation.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [ref, ch] : kRefs) {
                // Every entry ends in ';' and none is a prefix of another, so the order of the
                // table does not affect the match.
                if (s.substr(i).starts_with(ref)) {
                    out += ch;
                    i += ref.size();
                    replaced = true;
                    break;
                }
            }
        }
        // An '&' that starts no listed reference is kept as ordinary text.
        if (!replaced) out += s[i++];
    }
    return out;
}

std::optional<std::string> extract_title(std::string_view body) {
    // The limit counts raw bytes and may cut a multi-byte character in half, so the conversion to
    // valid UTF-8 has to follow the cut.
    const std::string page = text::to_valid_utf8(body.substr(0, kTitleSearchBytes));
    // The '>' is left out of the search so that a tag with attributes is found; the next find
    // locates its end.
    auto open = text::find_ascii_nocase(page, "<title");
    if (open == std::string::npos) return std::nullopt;
    auto gt = page.find('>', open);
    if (gt == std::string::npos) return std::nullopt;
    auto close = text::find_ascii_nocase(page, "</title>", gt + 1);
    if (close == std::string::npos) return std::nullopt;
    // For "<title>Hi</title>" gt is 6 and close is 9, so 9 - 6 - 1 = 2 bytes are taken from
    // position 7. Trimming precedes decoding, so a space that comes from &nbsp; at either end
    // stays.
    std::string title = decode_html_entities(text::trim_unicode(std::string_view(page).substr(gt + 1, close - gt - 1)));
    if (title.empty()) return std::nullopt;
    return title;
}

namespace {

// An absolute http or https address with a host; libcurl would otherwise guess
// a scheme for a bare host name.
bool is_http_address(const net::curl::Api& lib, const std::string& url) {
    auto u = net::curl::make_url(lib);
    // With flags 0 libcurl refuses an address that has no scheme instead of completing it.
    if (!u || lib.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (lib.url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    std::string s(scheme);
    // libcurl allocated this string, so it goes back through the library's own free once it is
    // copied.
    lib.free(scheme);
    char* host = nullptr;
    if (lib.url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    bool has_host = host && *host;
    lib.free(host);
    return has_host && (s == "http" || s == "https");
}

// What one transfer collects: the final response's content type and the head of its body.
struct Transfer {
    std::optional<std::string> content_type;
    bool html = false;
    // Set at the first body chunk, so the content type is judged once and html holds for the
    // chunks that follow.
    bool checked = false;
    std::string body;
    bool enough = false;  // stopped on purpose once the searched bytes were in
};

// Accepts tab and 0x20 to 0x7e; one byte outside that range makes is_html reject the whole header
// value.
bool visible_ascii(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

// libcurl calls this for each header line. The data has no terminating null, hence the explicit
// length, and any return value other than size * n would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect): forget the last one's headers
        t->content_type.reset();
        return size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string_view name = line.substr(0, colon);
    // "content-type" has 12 characters, so equal length plus a match at 0 means equality without
    // regard to case.
    if (name.size() == 12 && text::find_ascii_nocase(name, "content-type") == 0) {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        t->content_type = std::string(v);
    }
    return size * n;
}

// A substring test, so "text/html; charset=utf-8" passes; a missing header does not.
bool is_html(const std::optional<std::string>& ct) {
    return ct && visible_ascii(*ct) && ct->find("text/html") != std::string::npos;
}

// Returning less than size * n makes libcurl end the transfer with CURLE_WRITE_ERROR; fetch_title
// reads enough to tell a deliberate stop from a refusal.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->checked) {
        t->checked = true;
        t->html = is_html(t->content_type);
    }
    if (!t->html) return 0;  // not a page: stop without reading the body
    // Cannot wrap below zero, since the body is capped at the limit: with 60000 bytes held and
    // 16384 arriving, room is 5536 and exactly 65536 are kept.
    std::size_t room = kTitleSearchBytes - t->body.size();
    std::size_t take = std::min(room, size * n);
    t->body.append(data, take);
    if (t->body.size() >= kTitleSearchBytes) {
        t->enough = true;
        return 0;  // the rest is never searched
    }
    return size * n;
}

std::optional<std::string> fetch_title(const std::string& url) {
    auto api = net::curl::library();
    if (!api) return std::nullopt;
    const net::curl::Api& lib = **api;
    if (!is_http_address(lib, url)) return std::nullopt;
    auto curl = net::curl::make_easy(lib);
    if (!curl) return std::nullopt;
    CURL* h = curl.get();
    Transfer t;
    const std::string agent(kUserAgent);
    lib.easy_setopt(h, CURLOPT_URL, url.c_str());
    lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Applies the same limit to redirect targets, which is_http_address has not seen.
    lib.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Covers the whole transfer, redirects included; on timeout the part already received is
    // discarded.
    lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    lib.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    lib.easy_setopt(h, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    lib.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    CURLcode rc = lib.easy_perform(h);
    // A write error counts as success only when on_body stopped because it had enough. The HTTP
    // status is not tested, so an error page's title is returned like any other.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.enough)) return std::nullopt;
    // on_body does not run for a response without a body, so the type is checked here as well.
    if (!is_html(t.content_type)) return std::nullopt;
    return extract_title(t.body);
}

}  // namespace

// Catches everything, such as a failed allocation, so that a missing title stays an empty result
// for the caller.
Result<std::optional<std::string>> fetch_url_title(const std::string& url) {
    try {
        return fetch_title(url);
    } catch (...) {
        return std::optional<std::string>{};
    }
}

}  // namespace commands::references
