#pragma once
// Server-sent events, decoded from whole lines only: bytes are buffered until
// a line ends (LF, CRLF or CR), so a character split across reads survives.
// "data:" with or without the space, comment lines, and the "event" field are
// understood; "id" and "retry" are ignored.

#include <functional>
#include <string>
#include <string_view>

namespace ai::sse {

struct Event {
    std::string type;  // "" when the stream named none ("message")
    std::string data;  // data lines joined by LF
};

class Decoder {
public:
    using Sink = std::function<void(Event)>;

    // Feeds the next bytes; each complete event goes to the sink.
    void feed(std::string_view bytes, const Sink& sink);
    // End of the stream: a pending event whose lines are complete is delivered;
    // a line cut off without its end is dropped.
    void finish(const Sink& sink);

private:
    void line(std::string_view l, const Sink& sink);
    void dispatch(const Sink& sink);

    std::string pending_;
    bool skip_lf_ = false;
    std::string type_;
    std::string data_;
    bool has_data_ = false;
};

}  // namespace ai::sse
