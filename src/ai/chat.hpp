#pragma once
// A small chat-completions client over libcurl for OpenAI-compatible services.
// Errors are plain texts:
//   "http error: ..."                         transport failure (time-outs included)
//   "failed to deserialize api response: ..." an answer that cannot be read
//   "stream failed: ..."                      a stream that broke off
//   "invalid args: ..."                       a request that cannot be sent
//   "<type>: <message> (param: ...) (code: ...)"  the service's own error

#include "models/json.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ai::chat {

using ::models::json::Json;

template <class T>
using ChatResult = std::expected<T, std::string>;

struct Message {
    std::string role;
    std::string content;
};

struct ChatRequest {
    std::string model;
    std::vector<Message> messages;
    std::int32_t max_tokens = 0;
    std::optional<double> temperature;
    bool stream = false;
    // The body: "messages", "model", "max_tokens", then "stream" and
    // "temperature" only when set.
    Json to_json() const;
};

struct Choice {
    std::optional<std::string> content;  // message content (plain) or delta content (stream)
    std::optional<std::string> finish_reason;
};

struct ChatCompletion {
    std::string model;
    std::vector<Choice> choices;
};

// One item of a streamed answer.
struct StreamItem {
    enum class Kind { Chunk, Error, End } kind = Kind::Chunk;
    std::vector<Choice> choices;  // Chunk
    std::string error;            // Error
};

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{30'000};
    // A transfer that moves no byte for this long is aborted: ten minutes, the
    // usual client default for these services (a local model that loads first,
    // or a reasoning model, sends nothing until its whole answer is ready).
    std::chrono::milliseconds idle_timeout{10 * 60 * 1000};
    // Back-off for status 429 (not for "insufficient_quota").
    std::chrono::milliseconds initial_backoff{500};
    double backoff_multiplier = 1.5;
    std::chrono::milliseconds max_backoff{60'000};
    double backoff_jitter = 0.5;
    std::chrono::milliseconds max_elapsed{15 * 60 * 1000};
    std::function<void(std::chrono::milliseconds)> sleep;       // default: this_thread::sleep_for
    std::function<std::chrono::steady_clock::time_point()> now;  // default: steady_clock::now
    std::function<double()> random;                              // default: uniform in [0, 1)
    // The certificates trusted instead of the system's (a private service, tests); empty: the system's.
    std::string ca_file;
};

class Client {
public:
    Client(std::string api_base, std::string api_key, ClientOptions options = {});

    // Why a request with these settings cannot be sent ("invalid args: ..."), or nullopt.
    std::optional<std::string> invalid_args() const;

    // One whole answer; 429 is retried with back-off.
    ChatResult<ChatCompletion> create(const ChatRequest& request) const;

    // Opens a streamed answer. An opening failure is returned and no item is
    // delivered. Once open, every chunk goes to `on_item`, followed by exactly
    // one End or Error item; `on_item` returning false stops the reading.
    ChatResult<void> create_stream(const ChatRequest& request,
                                   const std::function<bool(const StreamItem&)>& on_item) const;

private:
    std::string api_base_;
    std::string api_key_;
    ClientOptions options_;
};

// The service's error object as one text (a string error stands as it is).
std::string format_api_error(const Json& error);

// Reads one chat-completion answer.
ChatResult<ChatCompletion> parse_completion(std::string_view body);

// One stream event's data: its choices, and the service's error when the
// event carries one (an "error" event, or a chunk with an "error" key).
struct ParsedChunk {
    std::vector<Choice> choices;
    std::optional<std::string> error;
};
ChatResult<ParsedChunk> parse_chunk(std::string_view data, bool error_event);

}  // namespace ai::chat
