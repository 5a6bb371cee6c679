#pragma once
// A small blocking HTTP client over libcurl (loaded on first use) for the updater and analytics.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

struct Response {
    long status = 0;
    std::string body;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    long timeout_seconds = 30;
    std::uint64_t max_bytes = 512ull << 20;
    // Called for every received chunk with its size and the announced total.
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> on_chunk;
};

std::expected<Response, std::string> fetch(const Request& request);

}  // namespace platform::http
