/*
 * Sends chat requests over libcurl and turns the answer, whole or streamed as server-sent events,
 * into choices or an error text. Both Client calls check the key, build the JSON body and run
 * perform under with_backoff, which repeats certain 429 answers. A Transfer carries the state of
 * one attempt: the curl callbacks fill it, and is_retryable and failure_of judge it. When
 * streaming, the bytes of a 2xx answer go from on_body through the sink to the decoder, and the
 * parsed events reach the caller's on_item; other answers collect in body.
 */
#include "ai/chat.hpp"

#include "ai/sse.hpp"

#include "net/curl.hpp"

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

namespace ai::chat {

namespace {

// 32u << 20 is 33,554,432 bytes. on_body applies the limit only to what it stores, so a streamed
// answer is not bounded by it.
constexpr size_t kMaxBody = 32u << 20;  // a plain answer or an error body

// Strings come out bare and other values as JSON text, so the code "abc" prints as abc and the
// code 429 as 429.
std::string text_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return ::models::json::dump(v);
}

// Turns the JSON library's exception into an error value, so callers need no try block for
// malformed input.
ChatResult<Json> parse_json(std::string_view body) {
    try {
        return Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// Reads one choice leniently: a missing message or delta, a null content or a finish reason that
// is not a string leaves the field unset. Only content of another type is an error.
ChatResult<Choice> read_choice(const Json& c, bool stream) {
    if (!c.is_object()) return std::unexpected("a choice is not an object");
    Choice out;
    const char* holder = stream ? "delta" : "message";
    if (auto m = c.find(holder); m != c.end() && m->is_object()) {
        if (auto content = m->find("content"); content != m->end() && !content->is_null()) {
            if (!content->is_string()) return std::unexpected(std::string("invalid type of ") + holder + ".content");
            out.content = content->get<std::string>();
        }
    }
    // Chunks in the middle of a stream usually carry a null finish_reason, which stays unset here.
    // create_stream relies on that to tell a complete answer from a cut one.
    if (auto f = c.find("finish_reason"); f != c.end() && f->is_string()) out.finish_reason = f->get<std::string>();
    return out;
}

ChatResult<std::vector<Choice>> read_choices(const Json& doc, bool stream) {
    std::vector<Choice> out;
    auto it = doc.find("choices");
    if (it == doc.end() || it->is_null()) {
        // A chunk may come without choices, for instance when it reports an error, so a stream
        // gets an empty list where a plain answer fails.
        if (stream) return out;
        return std::unexpected("missing field `choices`");
    }
    if (!it->is_array()) return std::unexpected("invalid type of `choices`, expected a sequence");
    for (const auto& c : *it) {
        auto choice = read_choice(c, stream);
        // One unreadable choice fails the whole list; the choices read before it are dropped.
        if (!choice) return std::unexpected(choice.error());
        out.push_back(std::move(*choice));
    }
    return out;
}

// --- libcurl plumbing -----------------------------------------------------

struct Transfer {
    CURLcode code = CURLE_OK;
    // Set from each status line as it arrives, since on_header needs it before the transfer ends,
    // then confirmed by perform from curl's own figure.
    long status = 0;
    std::string body;        // the whole answer, unless it was streamed
    bool opened = false;     // a streamed answer's 2xx headers arrived
    bool stopped = false;    // the reader asked to stop
    std::string reason;      // curl's description of a failure
    // Streaming: the bytes of a 2xx answer go here instead of `body`.
    std::function<bool(std::string_view)> sink;
    bool too_big = false;
    // Idle watch: the byte counts last seen and when they last moved.
    std::chrono::milliseconds idle_limit{0};
    // Byte counts start at 0, so -1 makes the first progress call count as movement and restart
    // the idle clock.
    curl_off_t seen = -1;
    std::chrono::steady_clock::time_point moved{};
    bool idle = false;
};

// Aborts a transfer when neither direction has moved a byte for idle_limit. Any change in the sum
// of both counts restarts the clock, so a long answer may go on as long as data keeps coming. A
// limit of 0 does not switch the watch off: the first call without movement would abort.
int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* t = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != t->seen) {
        t->seen = dlnow + ulnow;
        t->moved = now;
        return 0;
    }
    if (now - t->moved >= t->idle_limit) {
        t->idle = true;
        return 1;  // abort the transfer
    }
    return 0;
}

// curl calls this once per header line, and the data has no terminating NUL, hence the view with
// an explicit length.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    // The empty line closes a header block. Opening the stream only here means body bytes reach
    // the sink only after a complete 2xx block.
    if (line == "\r\n" || line == "\n") {
        // End of one header block; a 1xx block is followed by the real one.
        if (t->status >= 200 && t->status < 300 && t->sink) t->opened = true;
    } else if (line.starts_with("HTTP/")) {
        // A new block: only the last one (the service's own answer) decides.
        t->opened = false;
        auto sp = line.find(' ');
        // Takes the three characters after the first space: "HTTP/1.1 200 OK" gives 200. A line
        // without a space gives 0, which counts as a failure.
        t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    }
    // Returning anything but the full byte count would make curl abort the transfer.
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view bytes(data, size * n);
    // Bytes go to the sink only once a 2xx block has opened the stream. An error answer to a
    // streaming request is stored instead, so that its JSON can be parsed later.
    if (t->opened) {
        if (!t->sink(bytes)) {
            // Returning 0 makes curl end with a write error. The flag marks this as the reader's
            // wish, so failure_of does not report it as an HTTP failure.
            t->stopped = true;
            return 0;
        }
        return bytes.size();
    }
    // Tested before appending, so the stored body never exceeds the limit. The flag lets perform
    // replace curl's general write error with the real cause.
    if (t->body.size() + bytes.size() > kMaxBody) {
        t->too_big = true;
        return 0;
    }
    t->body.append(bytes);
    return bytes.size();
}

// Runs one POST and leaves the whole outcome in t, including a failure to load the library or
// create the handle. The caller passes in a fresh Transfer whose sink, if set, selects streaming.
void perform(const std::string& url, const std::string& key, const std::string& body, const ClientOptions& options,
             Transfer& t) {
    auto api = net::curl::library();
    if (!api) {
        t.code = CURLE_FAILED_INIT;
        t.reason = api.error();
        return;
    }
    const net::curl::Api& lib = **api;
    auto easy = net::curl::make_easy(lib);
    if (!easy) {
        t.code = CURLE_FAILED_INIT;
        t.reason = "cannot create a transfer";
        return;
    }
    CURL* c = easy.get();
    auto headers = net::curl::make_list(lib);
    const std::string auth = "Authorization: Bearer " + key;
    // "Expect:" without a value removes the header curl may add for larger bodies, which would
    // hold the body back until the server answers 100 or a wait runs out.
    for (const char* h : {auth.c_str(), "OpenAI-Beta: assistants=v2", "Content-Type: application/json", "Expect:"})
        net::curl::append(headers, h);
    if (t.sink) net::curl::append(headers, "Accept: text/event-stream");

    char errbuf[CURL_ERROR_SIZE] = {0};
    lib.easy_setopt(c, CURLOPT_URL, url.c_str());
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which do not go well with several threads.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps this pointer rather than a copy, so body must stay alive and unchanged until
    // easy_perform returns. The size is given separately, so curl does not search for a
    // terminator.
    lib.easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // No limit on the total time is set here, as a streamed answer may rightly take long. The idle
    // watch ends a stalled transfer, and its clock starts just before the request.
    t.idle_limit = options.idle_timeout;
    t.moved = std::chrono::steady_clock::now();
    // curl calls the progress function only when NOPROGRESS is off; without this line the idle
    // watch would never run.
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // A proxy's own "200 Connection established" is not the service's answer.
    lib.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!options.ca_file.empty()) lib.easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

    t.code = lib.easy_perform(c);
    long status = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl reports 0 when it received no response code; the value read by on_header is then kept.
    if (status) t.status = status;
    // The error buffer holds the more exact text but may stay empty, so the general text for the
    // code is the fallback.
    if (t.code != CURLE_OK) t.reason = errbuf[0] ? std::string(errbuf) : std::string(lib.easy_strerror(t.code));
    // The two causes below overwrite curl's message, which would only say that a callback had
    // stopped the transfer. The idle time is cut to whole seconds, so 1500 ms reads as "1 s".
    if (t.too_big) t.reason = "the answer is too large";
    if (t.idle)
        t.reason = "nothing received for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.idle_timeout).count()) + " s";
}

// The error of a finished transfer that did not succeed, or nullopt.
std::optional<std::string> failure_of(const Transfer& t) {
    // A stop by the reader also ends with a curl error code, so it is exempt here and only the
    // HTTP status is judged.
    if (t.code != CURLE_OK && !t.stopped) return "http error: " + t.reason;
    if (t.status < 200 || t.status >= 300) {
        auto doc = parse_json(t.body);
        // The service's own error object makes the best message. Failing that, the text names the
        // status and says why the body was no help, such as an HTML page that does not parse.
        if (doc && doc->is_object() && doc->contains("error")) return format_api_error((*doc)["error"]);
        std::string why = doc ? std::string("no error object in the answer") : doc.error();
        return "failed to deserialize api response: HTTP status " + std::to_string(t.status) + ": " + why;
    }
    return std::nullopt;
}

// Only a completed answer with status 429 is worth repeating; connection failures and other
// statuses are final. A quota that is used up also comes as 429, but waiting does not help there.
// A 429 with an unreadable body is still retried.
bool is_retryable(const Transfer& t) {
    if (t.code != CURLE_OK || t.status != 429) return false;
    auto doc = parse_json(t.body);
    if (doc && doc->is_object()) {
        auto e = doc->find("error");
        if (e != doc->end() && e->is_object()) {
            auto type = e->find("type");
            if (type != e->end() && type->is_string() && type->get<std::string>() == "insufficient_quota") return false;
        }
    }
    return true;
}

// Fills in the hooks the caller left empty, so with_backoff can call sleep, now and random without
// checking them.
ClientOptions with_defaults(ClientOptions o) {
    if (!o.sleep) o.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!o.now) o.now = [] { return std::chrono::steady_clock::now(); };
    if (!o.random) {
        o.random = [] {
            // One generator per thread, so concurrent requests do not share its state and need no
            // lock.
            thread_local std::mt19937_64 gen{std::random_device{}()};
            return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
        };
    }
    return o;
}

// Runs `attempt` until it succeeds, fails for good, or the back-off time is spent.
template <class Attempt>
void with_backoff(const ClientOptions& o, Transfer& t, Attempt&& attempt) {
    const auto start = o.now();
    // Kept without jitter, so the random part of one wait does not carry over into the next.
    double interval = static_cast<double>(o.initial_backoff.count());
    for (;;) {
        attempt(t);
        if (!is_retryable(t)) return;
        double r = o.random() * 2.0 - 1.0;  // [-1, 1)
        // Spreads the wait around the interval. With an interval of 500 ms, a jitter of 0.5 and
        // random() giving 0.25, r is -0.5 and the wait is 500 * 0.75 = 375 ms.
        auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(interval * (1.0 + o.backoff_jitter * r)));
        // Checked before sleeping, so no time is spent on a wait that would pass the limit. t
        // still holds the last 429 answer, which the caller then reports.
        if (o.now() - start + wait > o.max_elapsed) return;
        o.sleep(wait);
        // With a start of 500, a multiplier of 2 and a cap of 1500, the intervals run 500, 1000,
        // 1500, 1500.
        interval = std::min(interval * o.backoff_multiplier, static_cast<double>(o.max_backoff.count()));
    }
}

std::optional<std::string> check_args(const std::string& key) {
    // The length 3 is needed because the set contains a NUL, where a plain C string would end. A
    // line break in the key would end the Authorization header early, and a NUL would cut it
    // short.
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return "invalid args: the API key contains a line break";
    return std::nullopt;
}

}  // namespace

Json ChatRequest::to_json() const {
    Json body = Json::object();
    Json msgs = Json::array();
    for (const auto& m : messages) {
        Json one = Json::object();
        one["role"] = m.role;
        one["content"] = m.content;
        msgs.push_back(std::move(one));
    }
    body["messages"] = std::move(msgs);
    body["model"] = model;
    body["max_tokens"] = max_tokens;
    // stream and temperature are left out of the body unless set, which leaves the choice to the
    // service's defaults.
    if (stream) body["stream"] = true;
    if (temperature) body["temperature"] = *temperature;
    return body;
}

// Joins the fields that are present. Type "invalid_request_error", message "bad", param "model"
// and a null code give "invalid_request_error: bad (param: model)". An object with none of the
// four fields gives an empty string.
std::string format_api_error(const Json& error) {
    if (!error.is_object()) return text_of(error);
    std::string out;
    auto present = [&](const char* k) -> const Json* {
        // Treats null like a missing field. The pointer leads into error itself and is used only
        // while that lives.
        auto it = error.find(k);
        return it == error.end() || it->is_null() ? nullptr : &*it;
    };
    if (auto* type = present("type")) out = text_of(*type) + ": ";
    if (auto* message = present("message")) out += text_of(*message);
    if (auto* param = present("param")) out += " (param: " + text_of(*param) + ")";
    if (auto* code = present("code")) out += " (code: " + text_of(*code) + ")";
    return out;
}

ChatResult<ChatCompletion> parse_completion(std::string_view body) {
    auto doc = parse_json(body);
    if (!doc) return std::unexpected("failed to deserialize api response: " + doc.error());
    if (!doc->is_object()) return std::unexpected(std::string("failed to deserialize api response: not an object"));
    // Tested before model and choices, which an error answer need not have; otherwise the
    // service's message would be lost behind "missing field".
    if (auto e = doc->find("error"); e != doc->end() && !e->is_null()) return std::unexpected(format_api_error(*e));
    ChatCompletion out;
    auto model = doc->find("model");
    if (model == doc->end() || !model->is_string())
        return std::unexpected(std::string("failed to deserialize api response: missing field `model`"));
    out.model = model->get<std::string>();
    auto choices = read_choices(*doc, false);
    if (!choices) return std::unexpected("failed to deserialize api response: " + choices.error());
    out.choices = std::move(*choices);
    return out;
}

// An unexpected result means the data could not be read; an error sent by the service comes back
// inside the ParsedChunk, next to any choices that arrived with it.
ChatResult<ParsedChunk> parse_chunk(std::string_view data, bool error_event) {
    auto doc = parse_json(data);
    if (!doc) return std::unexpected("failed to deserialize api response: " + doc.error());
    ParsedChunk out;
    if (!doc->is_object()) {
        // An error event may carry plain JSON text instead of an object; that text then becomes
        // the message.
        if (error_event) {
            out.error = text_of(*doc);
            return out;
        }
        return std::unexpected(std::string("failed to deserialize api response: not an object"));
    }
    auto choices = read_choices(*doc, true);
    if (!choices) return std::unexpected("failed to deserialize api response: " + choices.error());
    out.choices = std::move(*choices);
    // An error field counts in any event. In an event of type "error" without that field, the
    // whole object is taken as the error, so {"message":"overloaded"} gives "overloaded".
    if (auto e = doc->find("error"); e != doc->end() && !e->is_null()) out.error = format_api_error(*e);
    else if (error_event) out.error = format_api_error(*doc);
    return out;
}

std::optional<std::string> Client::invalid_args() const { return check_args(api_key_); }

Client::Client(std::string api_base, std::string api_key, ClientOptions options)
    : api_base_(std::move(api_base)), api_key_(std::move(api_key)), options_(with_defaults(std::move(options))) {}

ChatResult<ChatCompletion> Client::create(const ChatRequest& request) const {
    if (auto bad = check_args(api_key_)) return std::unexpected(*bad);
    const std::string url = api_base_ + "/chat/completions";
    const std::string body = ::models::json::dump(request.to_json());
    Transfer t;
    with_backoff(options_, t, [&](Transfer& tr) {
        // Each attempt starts from an empty Transfer. Otherwise the new body would be appended to
        // that of the earlier 429 and old flags would carry over.
        tr = Transfer{};
        perform(url, api_key_, body, options_, tr);
    });
    if (auto f = failure_of(t)) return std::unexpected(*f);
    return parse_completion(t.body);
}

// Returns an error only if the stream never opened. After that, failures reach the caller as an
// Error item and the return value is empty, so the caller has to watch the items. When on_item
// returns false, the transfer stops with no further item.
ChatResult<void> Client::create_stream(const ChatRequest& request,
                                       const std::function<bool(const StreamItem&)>& on_item) const {
    if (auto bad = check_args(api_key_)) return std::unexpected(*bad);
    ChatRequest streamed = request;
    streamed.stream = true;
    const std::string url = api_base_ + "/chat/completions";
    const std::string body = ::models::json::dump(streamed.to_json());

    bool finished = false;      // End or Error delivered
    bool finish_seen = false;   // some choice named a finish reason
    // End and Error are final: finished is set before the call, and the result is false whatever
    // the reader answers. For a Chunk the reader's answer decides.
    auto deliver = [&](StreamItem item) {
        if (item.kind != StreamItem::Kind::Chunk) finished = true;
        return on_item(item) && !finished;
    };
    sse::Decoder decoder;  // a fresh one for every attempt
    auto on_event = [&](sse::Event ev) {
        // One block of bytes can hold several events, so those behind the final one are dropped
        // here.
        if (finished) return;
        if (ev.data == "[DONE]") {
            deliver({StreamItem::Kind::End, {}, {}});
            return;
        }
        auto chunk = parse_chunk(ev.data, ev.type == "error");
        if (!chunk) {
            deliver({StreamItem::Kind::Error, {}, chunk.error()});
            return;
        }
        // Remembered over the whole stream, for services that close the connection without sending
        // [DONE].
        for (const auto& c : chunk->choices) finish_seen = finish_seen || c.finish_reason.has_value();
        // A chunk with no choices is still passed on, unless it holds only an error. When both are
        // present, the choices go out before the error that ends the stream.
        if (!chunk->choices.empty() || !chunk->error) {
            if (!deliver({StreamItem::Kind::Chunk, std::move(chunk->choices), {}})) {
                if (!finished) finished = true;  // the reader stopped
                return;
            }
        }
        if (chunk->error) deliver({StreamItem::Kind::Error, {}, *chunk->error});
    };

    Transfer t;
    bool stopped_by_reader = false;
    t.sink = [&](std::string_view bytes) {
        decoder.feed(bytes, on_event);
        if (finished) stopped_by_reader = true;
        // False makes on_body abort the transfer, so nothing more is read after a final item or a
        // stop.
        return !finished;
    };
    with_backoff(options_, t, [&](Transfer& tr) {
        // The sink is part of the Transfer, so it is moved out before the reset and put back.
        // Without it the stream would never open and the answer would pile up in body.
        auto sink = std::move(tr.sink);
        tr = Transfer{};
        tr.sink = std::move(sink);
        decoder = sse::Decoder{};
        finish_seen = false;
        perform(url, api_key_, body, options_, tr);
    });
    // No item has been delivered if the stream never opened, so the failure can go back as the
    // return value. The fixed text covers the case where failure_of finds nothing wrong.
    if (!t.opened) {
        if (auto f = failure_of(t)) return std::unexpected(*f);
        return std::unexpected(std::string("http error: the stream did not open"));
    }
    // Must come before the check of t.code: stopping early makes curl report a write error, which
    // is no failure here.
    if (finished || stopped_by_reader) return {};
    if (t.code != CURLE_OK) {
        deliver({StreamItem::Kind::Error, {}, "stream failed: " + t.reason});
        return {};
    }
    // Completing the decoder may still hand events to on_event, so finished has to be looked at
    // again afterwards.
    decoder.finish(on_event);
    if (finished) return {};
    // Without [DONE], a finish reason seen earlier is proof enough that the answer is complete.
    // Without either, the reader gets an Error, so a cut answer does not pass for a whole one.
    if (finish_seen) deliver({StreamItem::Kind::End, {}, {}});
    else deliver({StreamItem::Kind::Error, {}, "stream failed: the stream ended before the answer was complete"});
    return {};
}

}  // namespace ai::chat
