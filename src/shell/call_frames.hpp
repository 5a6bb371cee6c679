#pragma once
// Messages over a private SOCK_SEQPACKET socket between the window and the web
// process's extension: the page's calls one way, their answers the other. A message
// (one JSON text) travels as one or more packets of at most kPacketMax bytes:
//
//   [flags: 1 byte][tag: 4 bytes, little-endian][up to kPiece bytes of the text]
//
// flags bit 0 set: more packets of the same message follow. The tag is opaque to the
// window: an answer carries the tag of its call (the extension uses it to tell the
// page load that made the call). Every piece of one message carries the same tag.
// A call's message starts with the id the page gave the call (call_message), so
// that the window can answer it even when its text cannot be read.
// Plain C++ and POSIX only: the extension, which runs in the web process, builds it too.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace shell::frames {

constexpr std::size_t kHeader = 5;
constexpr std::size_t kPiece = 32 * 1024;
constexpr std::size_t kPacketMax = kHeader + kPiece;
constexpr std::uint8_t kMore = 1;

// The limits of the page's direct channel, the same at both ends: the longest call
// the page may send, and the most bytes queued for a side that does not read.
constexpr std::size_t kMaxCall = 64u * 1024 * 1024;
constexpr std::size_t kMaxQueued = 256u * 1024 * 1024;
// The longest answer the page takes, on the channel or as one part of a long answer.
constexpr std::size_t kMaxAnswer = 1024u * 1024 * 1024;

// A call's message: its id (8 bytes, little-endian) and then its text.
constexpr std::size_t kCallHead = 8;
std::string call_message(std::int64_t id, std::string_view text);
struct Call {
    std::int64_t id = 0;
    std::string_view text;
};
// False when the message is too short to carry an id.
bool read_call(std::string_view message, Call* call);

// Joins packets into messages no longer than a limit.
class Joiner {
public:
    explicit Joiner(std::size_t max_message) : max_(max_message) {}

    enum class Status { Partial, Complete, Malformed, TooLong };
    // Takes one packet. Complete: tag() and take() give the message. Malformed (a
    // packet shorter than its header, unknown flags, a tag changing inside a
    // message) and TooLong end the channel: the joiner is left empty.
    Status feed(const char* data, std::size_t size);
    std::uint32_t tag() const { return tag_; }
    std::string take() { return std::move(text_); }

private:
    std::size_t max_;
    std::string text_;
    std::uint32_t tag_ = 0;
    bool open_ = false;  // a message is partly received
};

// Packets waiting to be written to a non-blocking socket, whole messages in the
// order they were added, up to a limit of queued bytes. Not locked: its owner locks.
class Outbox {
public:
    explicit Outbox(std::size_t max_queued) : max_(max_queued) {}

    // False when the message would take the queue over its limit (nothing is added).
    bool add(std::uint32_t tag, std::string_view text);

    enum class Flush { Done, Blocked, Failed };
    // Writes queued packets until the queue is empty (Done), the socket is full
    // (Blocked: call again when it is writable) or the socket failed (Failed: the
    // peer is gone). Never blocks, never raises SIGPIPE.
    Flush flush(int fd);
    bool empty() const { return packets_.empty(); }
    std::size_t queued() const { return queued_; }

private:
    std::size_t max_;
    std::size_t queued_ = 0;
    std::deque<std::string> packets_;
};

enum class ReadState { Open, Closed, Broken };

// Reads the packets waiting on non-blocking `fd` (at most `max_packets`, so that
// one busy peer cannot hold the reader) and calls `on_message(tag, text)` for every
// message they complete, until it returns false: then nothing more is read (Open).
// Closed: the peer has gone. Broken: a packet was malformed, cut short or made a
// message too long; `why` says which.
ReadState read_waiting(int fd, Joiner& joiner, std::size_t max_packets,
                       const std::function<bool(std::uint32_t tag, std::string text)>& on_message,
                       std::string* why = nullptr);

}  // namespace shell::frames
