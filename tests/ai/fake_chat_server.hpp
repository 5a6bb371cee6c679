#pragma once
// Scripts name only the reply fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// A loopback stand-in for an OpenAI-compatible chat service. It records every
// request (path, headers, body) and answers from a script: a whole body with a
// status, or a server-sent-event body sent in pieces, optionally broken off or
// held at a gate that the test opens.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fake_chat {

struct Recorded {
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& name) const {
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (auto& [k, v] : headers)
            if (lower(k) == lower(name)) return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;                  // a whole answer (when `pieces` is empty)
    std::vector<std::string> pieces;   // a streamed answer, one write per piece
    bool break_off = false;            // close the connection after the pieces
    bool stall = false;                // never answer (until the server stops)
    std::chrono::milliseconds delay{0};  // wait this long before answering (a slow service)
    std::function<void(size_t)> before_piece;  // called before piece i is written
};

// The body split into pieces of `size` bytes (multi-byte characters get cut).
inline std::vector<std::string> split_bytes(const std::string& body, size_t size) {
    std::vector<std::string> out;
    for (size_t i = 0; i < body.size(); i += size) out.push_back(body.substr(i, size));
    return out;
}

// One SSE event per content text, then [DONE] unless told otherwise.
inline std::string sse_contents(const std::vector<std::string>& contents, bool done = true,
                                const char* finish = nullptr) {
    std::string out;
    for (const auto& c : contents) {
        nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", c}}}}}}};
        out += "data: " + chunk.dump() + "\n\n";
    }
    if (finish) {
        nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish}}}}};
        out += "data: " + chunk.dump() + "\n\n";
    }
    if (done) out += "data: [DONE]\n\n";
    return out;
}

inline std::string completion(const nlohmann::json& content, const std::string& model = "test-model") {
    nlohmann::json choice = {{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}};
    return nlohmann::json({{"id", "c1"}, {"object", "chat.completion"}, {"model", model}, {"choices", {choice}}}).dump();
}

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(ORVANTA_TEST_SHARED_DIR) + "/fixtures/chat-responses/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Server {
public:
    // Plain HTTP; with a certificate and key file, HTTPS (named "localhost").
    Server() : Server(nullptr, nullptr) {}
    Server(const char* cert_file, const char* key_file)
        : tls_(cert_file != nullptr),
          server_(tls_ ? std::unique_ptr<httplib::Server>(std::make_unique<httplib::SSLServer>(cert_file, key_file))
                       : std::make_unique<httplib::Server>()) {
        server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Server() {
        {
            std::lock_guard l(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        server_->stop();
        thread_.join();
    }

    std::string base_url() const {
        return tls_ ? "https://localhost:" + std::to_string(port_) + "/v1" : "http://127.0.0.1:" + std::to_string(port_) + "/v1";
    }
    int port() const { return port_; }

    void push(Reply r) {
        std::lock_guard l(m_);
        script_.push_back(std::move(r));
    }
    // Chooses the reply from the request instead of the script.
    void route(std::function<Reply(const Recorded&)> f) {
        std::lock_guard l(m_);
        router_ = std::move(f);
    }

    std::vector<Recorded> requests() {
        std::lock_guard l(m_);
        return requests_;
    }
    nlohmann::json body(size_t i) { return nlohmann::json::parse(requests().at(i).body); }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Recorded rec{req.path, {req.headers.begin(), req.headers.end()}, req.body};
        Reply reply;
        {
            std::lock_guard l(m_);
            requests_.push_back(rec);
            if (router_) reply = router_(rec);
            else if (!script_.empty()) {
                reply = std::move(script_.front());
                script_.pop_front();
            } else {
                reply.status = 500;
                reply.body = R"({"error":{"message":"no scripted reply"}})";
            }
        }
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        if (reply.stall) {
            std::unique_lock l(m_);
            cv_.wait_for(l, std::chrono::seconds(20), [&] { return stopping_; });
            return;
        }
        res.status = reply.status;
        if (reply.pieces.empty()) {
            res.set_content(reply.body, "application/json");
            return;
        }
        auto shared = std::make_shared<Reply>(std::move(reply));
        auto next = std::make_shared<size_t>(0);
        res.set_chunked_content_provider("text/event-stream", [shared, next](size_t, httplib::DataSink& sink) {
            if (*next == shared->pieces.size()) {
                if (shared->break_off) return false;
                sink.done();
                return true;
            }
            if (shared->before_piece) shared->before_piece(*next);
            const auto& piece = shared->pieces[(*next)++];
            return sink.write(piece.data(), piece.size());
        });
    }

    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::deque<Reply> script_;
    std::function<Reply(const Recorded&)> router_;
    std::vector<Recorded> requests_;
};

}  // namespace fake_chat
