/*
 * Turns byte chunks of a stream into events. feed cuts them into lines, line gathers fields into
 * type_ and data_, and a blank line makes dispatch send them to the sink and reset. An unfinished
 * line waits in pending_ for the next feed; finish comes last.
 */
#include "ai/sse.hpp"

namespace ai::sse {

void Decoder::feed(std::string_view bytes, const Sink& sink) {
    size_t start = 0;
    if (skip_lf_ && !bytes.empty()) {
        if (bytes[0] == '\n') start = 1;
        skip_lf_ = false;
    }
    for (size_t i = start; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        if (pending_.empty()) {
            line(bytes.substr(start, i - start), sink);
        } else {
            pending_.append(bytes.substr(start, i - start));
            std::string whole = std::move(pending_);
            pending_.clear();
            line(whole, sink);
        }
        if (c == '\r') {
            if (i + 1 < bytes.size()) {
                if (bytes[i + 1] == '\n') ++i;
            } else {
                // The chunk ended on CR, so an LF opening the next one belongs to the same line
                // end; read as a blank line, it would dispatch too early.
                skip_lf_ = true;
            }
        }
        start = i + 1;
    }
    if (start < bytes.size()) pending_.append(bytes.substr(start));
}

void Decoder::finish(const Sink& sink) {
    pending_.clear();
    dispatch(sink);
}

void Decoder::line(std::string_view l, const Sink& sink) {
    if (l.empty()) {
        dispatch(sink);
        return;
    }
    if (l[0] == ':') return;  // comment / keep-alive
    std::string_view name = l, value;
    if (auto colon = l.find(':'); colon != std::string_view::npos) {
        name = l.substr(0, colon);
        value = l.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    }
    if (name == "data") {
        // Tests the flag, not data_, so an empty first data line still counts: "data:" then
        // "data:x" gives "\nx".
        if (has_data_) data_ += '\n';
        data_.append(value);
        has_data_ = true;
    } else if (name == "event") {
        type_ = std::string(value);
    }
}

void Decoder::dispatch(const Sink& sink) {
    if (has_data_) sink(Event{std::move(type_), std::move(data_)});
    type_.clear();
    data_.clear();
    has_data_ = false;
}

}  // namespace ai::sse
