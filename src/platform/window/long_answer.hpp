#pragma once
// The long-answer transport: an answer too long for the reply text reaches the page
// as bytes, in sealed memory files that the program's web extension hands to the
// page's host object.

#include "models/json_writer.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct ShownPage;

// The way of one call's long answer to the page: its text goes to the page's host
// object as bytes, in parts (sealed memory files handed to the program's web
// extension), while the command is still writing the rest. Any thread; the parts
// leave from the main loop in the order given, and only to the page load that made
// the call.
class LongAnswer final : public models::json::PartSink, public std::enable_shared_from_this<LongAnswer> {
public:
    struct Window;  // the window's side (below)
    LongAnswer(std::shared_ptr<Window> window, std::int64_t id, std::uint64_t document);

    // True when parts may go now (the page's extension has reported in).
    bool open() override;
    // One part of a list's text (see models::json::PartSink); false when the page has
    // gone or changed or the part cannot be made: the writer stops.
    bool part(std::string_view text, bool last) override;

    // Once the command answered (`ok`, `json` as a PageReply gets them): the reply
    // message text for the page. {"id":N,"ok":true,"value":...} for a short answer;
    // {"id":N,"ok":true,"bytes":true} when its text went as parts, or goes now (a
    // long text that was not written in parts); {"id":N,"ok":false,"error":...} for
    // an error, also after parts went: the page then rejects the call and drops them.
    std::string finish(bool ok, std::string json);
    // True when the text went (or goes) as parts: the reply must then follow them
    // from the main loop.
    bool went_as_bytes() const { return bytes_; }
    // Main thread, after the parts were posted: `text` as `finish` gave it, or the
    // refusal when one of its parts could not be handed over.
    std::string settled(std::string text) const { return bytes_ && refused_->load() ? refused_text() : text; }

private:
    std::string refused_text() const;

    std::shared_ptr<Window> window_;
    std::int64_t id_;
    std::uint64_t document_;
    std::uint32_t parts_ = 0;  // handed to the main loop
    bool bytes_ = false;
    std::shared_ptr<std::atomic<bool>> refused_ = std::make_shared<std::atomic<bool>>(false);
};

// The window's side of its long answers: the page they go to (held weakly: a part
// handed over after the window went is refused) and whether its extension has
// reported in.
struct LongAnswer::Window {
    std::weak_ptr<ShownPage> page;
    std::shared_ptr<std::atomic<bool>> ready;
};

}  // namespace platform
