/*
 * Cuts messages into packets for a socket and joins them again at the other end. Outbox::add
 * frames and queues a text, and flush sends the queue until the socket is full. In the other
 * direction read_waiting receives packets, feeds them to a Joiner and hands each completed message
 * to a callback. Integers are packed byte by byte, so the format does not depend on the machine's
 * byte order.
 */
#include "shell/call_frames.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace shell::frames {

namespace {

// Each byte goes through unsigned char because a plain char may be signed, and 0x80 would then set
// all the higher bits. Bytes 01 02 00 00 give 513.
std::uint32_t read_tag(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

std::string packet(std::uint8_t flags, std::uint32_t tag, std::string_view piece) {
    std::string out;
    out.reserve(kHeader + piece.size());
    out.push_back(static_cast<char>(flags));
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((tag >> shift) & 0xFF));
    out.append(piece);
    return out;
}

}  // namespace

std::string call_message(std::int64_t id, std::string_view text) {
    std::string out;
    out.reserve(kCallHead + text.size());
    const auto u = static_cast<std::uint64_t>(id);
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
    out.append(text);
    return out;
}

bool read_call(std::string_view message, Call* call) {
    if (message.size() < kCallHead) return false;
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < kCallHead; ++i) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(message[i])) << (8 * i);
    call->id = static_cast<std::int64_t>(u);
    // A view into the message, not a copy: the message must outlive the call's text.
    call->text = message.substr(kCallHead);
    return true;
}

Joiner::Status Joiner::feed(const char* data, std::size_t size) {
    // Swapping with an empty string frees the memory, which clear() would normally keep.
    auto broken = [this](Status s) {
        std::string().swap(text_);
        open_ = false;
        return s;
    };
    if (size < kHeader || size > kPacketMax) return broken(Status::Malformed);
    const auto flags = static_cast<std::uint8_t>(data[0]);
    if ((flags & ~kMore) != 0) return broken(Status::Malformed);
    const std::uint32_t tag = read_tag(data + 1);
    if (open_ && tag != tag_) return broken(Status::Malformed);
    if (!open_) {
        text_.clear();
        tag_ = tag;
        open_ = true;
    }
    const std::size_t piece = size - kHeader;
    // Tested before appending, so text_ never grows past the limit. Headers do not count.
    if (text_.size() + piece > max_) return broken(Status::TooLong);
    text_.append(data + kHeader, piece);
    if (flags & kMore) return Status::Partial;
    // The text and tag stay until the next packet, so the caller must take them before feeding
    // again.
    open_ = false;
    return Status::Complete;
}

bool Outbox::add(std::uint32_t tag, std::string_view text) {
    // Rounds up, and an empty text still takes one packet so that it arrives as a message. 32768
    // bytes make one packet, 32769 make two.
    const std::size_t count = text.empty() ? 1 : (text.size() + kPiece - 1) / kPiece;
    const std::size_t bytes = text.size() + count * kHeader;
    // The whole message is measured, headers included, before any packet is queued, so a refused
    // one leaves no part behind.
    if (queued_ + bytes > max_) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view piece = text.substr(i * kPiece, kPiece);
        packets_.push_back(packet(i + 1 < count ? kMore : 0, tag, piece));
    }
    queued_ += bytes;
    return true;
}

Outbox::Flush Outbox::flush(int fd) {
    while (!packets_.empty()) {
        const std::string& p = packets_.front();
        const ssize_t n = send(fd, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The packet stays at the front and is sent whole by a later flush.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Flush::Blocked;
            return Flush::Failed;
        }
        // A packet goes whole or not at all.
        queued_ -= p.size();
        // Comes after the subtraction because p refers to the element removed here.
        packets_.pop_front();
    }
    return Flush::Done;
}

ReadState read_waiting(int fd, Joiner& joiner, std::size_t max_packets,
                       const std::function<bool(std::uint32_t, std::string)>& on_message, std::string* why) {
    // One byte more than the largest packet: a packet too long by one arrives whole and feed
    // refuses it, and a longer one sets MSG_TRUNC.
    static thread_local std::string buffer(kPacketMax + 1, '\0');
    auto say = [why](const char* text) {
        if (why) *why = text;
        return ReadState::Broken;
    };
    for (std::size_t i = 0; i < max_packets; ++i) {
        iovec io{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadState::Open;
            return ReadState::Closed;
        }
        if (n == 0) return ReadState::Closed;
        // A packet cut short, or one that came with descriptors (never part of a
        // message; the kernel drops them), ends the channel.
        if (msg.msg_flags & MSG_TRUNC) return say("a packet longer than allowed");
        // No control buffer was given, so descriptors sent along show up as this flag.
        if (msg.msg_flags & MSG_CTRUNC) return say("a packet with descriptors");
        switch (joiner.feed(buffer.data(), static_cast<std::size_t>(n))) {
            case Joiner::Status::Partial: break;
            case Joiner::Status::Complete:
                // Packets not yet read stay in the socket for a later call.
                if (!on_message(joiner.tag(), joiner.take())) return ReadState::Open;
                break;
            case Joiner::Status::Malformed: return say("a malformed packet");
            case Joiner::Status::TooLong: return say("a message longer than allowed");
        }
    }
    // The packet limit was reached, so more may still be waiting.
    return ReadState::Open;
}

}  // namespace shell::frames
