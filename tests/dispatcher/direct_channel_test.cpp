// The page's direct channel over real socket pairs: messages cut into packets and
// joined again, malformed and oversize packets ending the channel, answers that never
// block the writer, and the command thread reading the channel between its tasks,
// in order with them.

#include "commands/command_thread.hpp"
#include "shell/call_frames.hpp"
#include "shell/direct_channel.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace frames = shell::frames;
using commands::CommandThread;
using shell::DirectChannel;

namespace {

// Two connected local sockets. SOCK_SEQPACKET keeps the bounds of each packet, which the framing
// depends on, and SOCK_NONBLOCK makes a full or empty socket return at once. If the pair cannot be
// made, both ends stay -1.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    // A test that closes an end early sets it to -1, so that its number, perhaps reused by then,
    // is not closed a second time.
    ~Pair() {
        if (a >= 0) close(a);
        if (b >= 0) close(b);
    }
};

// Builds exactly `size` bytes of text with quotes, backslashes, line breaks and multi-byte
// characters. The final cut may fall inside a character, so what carries this text must treat it
// as plain bytes.
std::string sample(std::size_t size) {
    const std::string unit = "行动 \"引号\" \\ 🎯 {}[],\n";
    std::string s;
    while (s.size() < size) s += unit;
    s.resize(size);
    return s;
}

// Builds a packet by hand: one flags byte, the tag in four bytes with the lowest first, then the
// piece. Tag 258 becomes 02 01 00 00, and a packet holding "{}" is 7 bytes long.
std::string raw_packet(std::uint8_t flags, std::uint32_t tag, std::string_view piece) {
    std::string p(1, static_cast<char>(flags));
    for (int shift = 0; shift < 32; shift += 8) p.push_back(static_cast<char>((tag >> shift) & 0xFF));
    return p.append(piece);
}

// Reads every message waiting on `fd` until `count` came (polling, no clock).
std::vector<std::pair<std::uint32_t, std::string>> read_messages(int fd, std::size_t count,
                                                                 std::size_t max = 1u << 30) {
    frames::Joiner joiner(max);
    std::vector<std::pair<std::uint32_t, std::string>> out;
    // May return fewer messages than asked for, when 20 seconds pass in silence or the channel
    // ends, so callers check the size. It may also return more, as the handler takes whatever one
    // read delivers.
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        const auto state = frames::read_waiting(fd, joiner, 1000, [&](std::uint32_t tag, std::string text) {
            out.emplace_back(tag, std::move(text));
            return true;
        });
        if (state != frames::ReadState::Open) break;
    }
    return out;
}

// Waits until `done` holds (set from another thread), at most long enough for a stuck test to fail.
template <class F>
bool eventually(std::mutex& m, std::condition_variable& cv, F done) {
    // The predicate runs with `m` held, so `done` can read the shared state directly and must not
    // lock `m` itself. The result is the predicate's last value, so a timeout gives false.
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), done);
}

}  // namespace

TEST(CallFrames, MessagesOfEverySizeComeBackWhole) {
    // The sizes sit around the borders where a message is cut: nothing, one byte, just below, at
    // and just above one piece, several pieces with a remainder, and one MiB. An empty text must
    // still arrive as a message.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, frames::kPiece - 1, frames::kPiece, frames::kPiece + 1,
                             3 * frames::kPiece + 7, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        Pair pair;
        frames::Outbox out(64u << 20);
        const std::string text = sample(size);
        ASSERT_TRUE(out.add(7, text));
        // A second message behind the first shows that the joiner ends one where the next begins,
        // and its tag uses all 32 bits.
        ASSERT_TRUE(out.add(0xFFFFFFFFu, "second"));
        std::vector<std::pair<std::uint32_t, std::string>> got;
        // Reading has to go on while the messages are written: the largest may not fit into the
        // socket, and flush would then stay blocked.
        std::thread reader([&] { got = read_messages(pair.b, 2); });
        // Blocked means that some packets are still queued. The next flush carries on from there
        // once the socket can take more.
        while (out.flush(pair.a) == frames::Outbox::Flush::Blocked) {
            pollfd p{pair.a, POLLOUT, 0};
            poll(&p, 1, 20000);
        }
        // The reader thread fills `got`, so it must have ended before the vector is looked at.
        reader.join();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].first, 7u);
        EXPECT_EQ(got[0].second, text);
        EXPECT_EQ(got[1].first, 0xFFFFFFFFu);
        EXPECT_EQ(got[1].second, "second");
        EXPECT_TRUE(out.empty());
        // The byte count must return to zero along with the queue; what stayed behind would eat
        // into the limit of later messages.
        EXPECT_EQ(out.queued(), 0u);
    }
}

// Feeds hand-made packets to a joiner, then a good one, which must complete with its own tag and
// text and nothing left over from the refused message.
TEST(CallFrames, MalformedPacketsAreRefusedAndTheJoinerStartsAfresh) {
    struct Case {
        const char* what;
        std::vector<std::string> packets;
        // Only the result of the last packet is compared; those before it merely build up the
        // state.
        frames::Joiner::Status last;
    };
    // With a limit of 100, one piece of 101 bytes is too long, and so are two of 60, since their
    // sum of 120 counts. The first case passes its length explicitly, because a text that starts
    // with a zero byte would otherwise be empty; its 3 bytes fall short of the 5-byte header.
    const std::vector<Case> cases = {
        {"shorter than its header", {std::string("\0\1\0", 3)}, frames::Joiner::Status::Malformed},
        {"unknown flags", {raw_packet(2, 1, "{}")}, frames::Joiner::Status::Malformed},
        {"a tag changing inside a message", {raw_packet(frames::kMore, 1, "{\"a\":"), raw_packet(0, 2, "1}")},
         frames::Joiner::Status::Malformed},
        {"longer than allowed in one piece", {raw_packet(0, 1, sample(101))}, frames::Joiner::Status::TooLong},
        {"longer than allowed in pieces", {raw_packet(frames::kMore, 1, sample(60)), raw_packet(0, 1, sample(60))},
         frames::Joiner::Status::TooLong},
        {"a packet over the packet size", {raw_packet(0, 1, sample(frames::kPiece + 1))},
         frames::Joiner::Status::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case needs a message limit well above one piece. Otherwise TooLong could hide
        // that the packet itself breaks the packet size.
        frames::Joiner joiner(c.what == std::string("a packet over the packet size") ? frames::kPiece * 4 : 100);
        frames::Joiner::Status status = frames::Joiner::Status::Partial;
        for (const auto& p : c.packets) status = joiner.feed(p.data(), p.size());
        EXPECT_EQ(status, c.last);
        const std::string good = raw_packet(0, 9, "{\"id\":1}");
        ASSERT_EQ(joiner.feed(good.data(), good.size()), frames::Joiner::Status::Complete);
        EXPECT_EQ(joiner.tag(), 9u);
        EXPECT_EQ(joiner.take(), "{\"id\":1}");
    }
}

TEST(CallFrames, ReadingEndsOnCutPacketsDescriptorsAndTheClose) {
    // One joiner serves the three blocks, so each block also starts with what the previous one
    // left in it.
    frames::Joiner joiner(1u << 20);
    // None of the three situations may hand over a message, so a call to this handler is itself a
    // failure.
    auto nothing = [](std::uint32_t, std::string) {
        ADD_FAILURE() << "no message expected";
        return true;
    };
    {
        Pair pair;
        // The sender can send this packet whole, but with 100 bytes beyond a piece the reader gets
        // it cut off. It must report that instead of joining the shortened text.
        const std::string big = raw_packet(0, 1, sample(frames::kPiece + 100));
        ASSERT_EQ(send(pair.a, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
        std::string why;
        EXPECT_EQ(frames::read_waiting(pair.b, joiner, 10, nothing, &why), frames::ReadState::Broken);
        EXPECT_EQ(why, "a packet longer than allowed");
    }
    {
        Pair pair;
        // The payload is a well-formed message, so the refusal can come only from the descriptor
        // sent along with it.
        const std::string p = raw_packet(0, 1, "{}");
        iovec io{const_cast<char*>(p.data()), p.size()};
        // CMSG_SPACE counts the header and padding, while cmsg_len below uses CMSG_LEN, which
        // leaves out the padding at the end.
        char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // Standard input serves as the descriptor to pass. The kernel gives the receiver a
        // duplicate, and this process keeps its own.
        const int passed = 0;
        std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
        ASSERT_GT(sendmsg(pair.a, &msg, 0), 0);
        std::string why;
        EXPECT_EQ(frames::read_waiting(pair.b, joiner, 10, nothing, &why), frames::ReadState::Broken);
        EXPECT_EQ(why, "a packet with descriptors");
    }
    {
        Pair pair;
        // An empty socket is a normal state: the read returns Open at once and waits for nothing.
        EXPECT_EQ(frames::read_waiting(pair.b, joiner, 10, nothing), frames::ReadState::Open);
        close(pair.a);
        pair.a = -1;
        EXPECT_EQ(frames::read_waiting(pair.b, joiner, 10, nothing), frames::ReadState::Closed);
    }
}

TEST(CallFrames, AFullSocketBlocksNothingAndAGonePeerFailsWithoutASignal) {
    Pair pair;
    frames::Outbox out(1u << 30);
    ASSERT_TRUE(out.add(1, sample(8u << 20)));
    // Eight MiB are more than the socket takes, so flush must return with the rest still queued
    // instead of waiting for a reader.
    EXPECT_EQ(out.flush(pair.a), frames::Outbox::Flush::Blocked);  // nobody reads
    EXPECT_FALSE(out.empty());
    // A message beyond the outbox limit is refused as a whole, and nothing of it stays in the
    // queue.
    frames::Outbox small(1000);
    EXPECT_FALSE(small.add(1, sample(2000)));
    EXPECT_TRUE(small.empty());
    close(pair.b);
    pair.b = -1;
    // A SIGPIPE would by default end the whole test process, so flush has to report the gone peer
    // through its result alone.
    EXPECT_EQ(out.flush(pair.a), frames::Outbox::Flush::Failed);
}

// A watch that records what it was told.
struct Recorder : CommandThread::Watch {
    int fd_ = -1;
    // The events asked for. The test changes this from its own thread, so it is read and written
    // under `m`.
    short want = POLLIN;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> log;
    CommandThread* thread = nullptr;
    // Turns false at the first ready() that runs off the command thread and stays false, so one
    // look at the end covers the whole test.
    bool on_thread = true;
    int fd() const override { return fd_; }
    short events() override {
        std::lock_guard lock(m);
        return want;
    }
    void ready(short revents) override {
        std::lock_guard lock(m);
        on_thread = on_thread && thread->on_this_thread();
        if (revents & POLLOUT) {
            log.push_back("writable");
            // A socket can nearly always take bytes, so keeping POLLOUT would report it as ready
            // again and again.
            want = POLLIN;
        }
        if (revents & POLLIN) {
            char buf[64];
            // Takes one packet for each call, and a packet is one whole text, so each log entry
            // matches one send. MSG_DONTWAIT keeps the command thread from waiting here.
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) log.emplace_back(buf, static_cast<std::size_t>(n));
        }
        cv.notify_all();
    }
};

// Each step waits until its entry is in the log before the next begins, so the final order shows
// how the thread mixes posted tasks with socket reads.
TEST(CommandThreadWatch, CallsReadBetweenTasksRunInTheirOrder) {
    Pair pair;
    CommandThread thread;
    auto watch = std::make_shared<Recorder>();
    // The descriptor and the thread must be set before watch(), as the command thread may use them
    // from then on.
    watch->fd_ = pair.b;
    watch->thread = &thread;
    thread.watch(watch);

    // A task that holds the thread while a call arrives: the call is read after it.
    std::promise<void> go;
    // A shared future can be copied, so the posted task can hold its own copy; a plain future can
    // only be moved.
    auto released = go.get_future().share();
    thread.post([&, released] {
        released.wait();
        std::lock_guard lock(watch->m);
        watch->log.push_back("task 1");
    });
    // The thread is still held by the task, so this packet has to wait on the socket until the
    // task has written "task 1".
    ASSERT_EQ(send(pair.a, "call 1", 6, 0), 6);
    go.set_value();
    ASSERT_TRUE(eventually(watch->m, watch->cv, [&] { return watch->log.size() >= 2; }));
    thread.post([&] {
        std::lock_guard lock(watch->m);
        watch->log.push_back("task 2");
        // No ready() follows this task, so it has to wake the waiting test itself.
        watch->cv.notify_all();
    });
    ASSERT_TRUE(eventually(watch->m, watch->cv, [&] { return watch->log.size() >= 3; }));
    ASSERT_EQ(send(pair.a, "call 2", 6, 0), 6);
    ASSERT_TRUE(eventually(watch->m, watch->cv, [&] { return watch->log.size() >= 4; }));

    // Asked again for its events, it is told when the socket can take bytes.
    {
        std::lock_guard lock(watch->m);
        watch->want = POLLIN | POLLOUT;
    }
    // The thread may already be waiting with the former events, and a changed `want` alone does
    // not wake it.
    thread.rewatch();
    ASSERT_TRUE(eventually(watch->m, watch->cv, [&] { return watch->log.size() >= 5; }));

    // A task that ran after unwatch() shows that the thread has moved past it. Only then is "call
    // 3" sent, and the second task gives the thread another turn in which it must not read the
    // packet. The log below therefore ends with "writable".
    thread.unwatch(watch.get());
    std::promise<void> after;
    thread.post([&] { after.set_value(); });
    after.get_future().wait();
    ASSERT_EQ(send(pair.a, "call 3", 6, 0), 6);
    std::promise<void> later;
    thread.post([&] { later.set_value(); });
    later.get_future().wait();

    std::lock_guard lock(watch->m);
    EXPECT_EQ(watch->log, (std::vector<std::string>{"task 1", "call 1", "task 2", "call 2", "writable"}));
    EXPECT_TRUE(watch->on_thread);
}

namespace {

// The command thread with a channel whose calls are recorded and answered by the test.
struct ChannelRig {
    // Declared first and so destroyed last: the thread still exists while the destructor closes
    // the channel.
    CommandThread thread;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::uint32_t, std::string>> calls;
    std::vector<std::int64_t> ids;
    bool on_thread = true;
    std::shared_ptr<DirectChannel> channel;
    int peer = -1;

    ChannelRig() {
        // The handler runs on the command thread while the test reads the same vectors, hence the
        // lock. The text is copied because a view does not own its characters.
        auto pair = DirectChannel::open(thread, [this](DirectChannel&, std::uint32_t tag, std::int64_t id,
                                                       std::string_view text) {
            std::lock_guard lock(m);
            on_thread = on_thread && thread.on_this_thread();
            ids.push_back(id);
            calls.emplace_back(tag, std::string(text));
            cv.notify_all();
        });
        // If the channel cannot be opened, the pointer stays null, and the tests stop at their
        // first ASSERT.
        if (pair) {
            channel = pair->channel;
            peer = pair->peer;
        }
    }
    ~ChannelRig() {
        // The channel is closed before the members go, because its handler writes to them.
        if (channel) channel->close();
        if (peer >= 0) close(peer);
    }
    // Plays the page's side: joins the id and text into one message, cuts it into packets and
    // writes them to the peer end.
    void send_call(std::uint32_t tag, std::string_view text, std::int64_t id = 0) {
        frames::Outbox out(1u << 30);
        out.add(tag, frames::call_message(id, text));
        // Failed ends the loop as well as Done, so a call that the channel cuts off by closing
        // does not hang the test.
        while (out.flush(peer) == frames::Outbox::Flush::Blocked) {
            pollfd p{peer, POLLOUT, 0};
            poll(&p, 1, 20000);
        }
    }
    // True when the peer sees its end closed.
    bool peer_sees_end() {
        // Answers that are still waiting are read and dropped until the close shows up. A broken
        // packet or 20 seconds of silence gives false.
        frames::Joiner joiner(1u << 30);
        for (;;) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return false;
            const auto state = frames::read_waiting(peer, joiner, 1000, [](std::uint32_t, std::string) { return true; });
            if (state == frames::ReadState::Closed) return true;
            if (state == frames::ReadState::Broken) return false;
        }
    }
};

}  // namespace

// Covers both directions: calls with tag, id and text reaching the handler, then answers written
// from several threads at once.
TEST(DirectChannel, CallsArriveOnTheCommandThreadAndAnswersComeBackWhole) {
    ChannelRig rig;
    ASSERT_TRUE(rig.channel);
    // The text alone needs more than five pieces, so the call must be joined again before the
    // handler sees it.
    const std::string long_call = sample(5 * frames::kPiece + 3);
    rig.send_call(41, "{\"id\":1}", 1);
    // The large negative id shows that the sign and more than 32 bits survive the trip.
    rig.send_call(42, long_call, -9007199254740991);
    ASSERT_TRUE(eventually(rig.m, rig.cv, [&] { return rig.calls.size() == 2; }));
    EXPECT_EQ(rig.calls[0], std::make_pair(41u, std::string("{\"id\":1}")));
    EXPECT_EQ(rig.ids, (std::vector<std::int64_t>{1, -9007199254740991}));
    EXPECT_EQ(rig.calls[1].first, 42u);
    EXPECT_EQ(rig.calls[1].second, long_call);
    EXPECT_TRUE(rig.on_thread);

    // Answers from several threads at once: every one whole, each thread's in its order.
    constexpr int kThreads = 4, kEach = 50;
    // Each thread uses its number as the tag, which lets the reader sort the mixed answers by
    // origin.
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                rig.channel->answer(static_cast<std::uint32_t>(t), std::to_string(i) + ":" + sample(3000 + 977 * i));
        });
    // Reads while the writers are still at work, as the 200 answers, of up to about 50 KB each,
    // need not fit into the socket.
    const auto got = read_messages(rig.peer, kThreads * kEach);
    // Joined before the assertions: a failing ASSERT leaves the function, and destroying a running
    // std::thread would end the program.
    for (auto& w : writers) w.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));
    // Holds the next expected number for each tag. Answers of different threads may alternate
    // freely, but within one tag they must come as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (const auto& [tag, text] : got) {
        ASSERT_LT(tag, static_cast<std::uint32_t>(kThreads));
        const int i = next[tag]++;
        EXPECT_EQ(text, std::to_string(i) + ":" + sample(3000 + 977 * i));
    }
}

// Shows that a full socket costs the command thread nothing but queue space.
TEST(DirectChannel, APageThatStopsReadingNeverHoldsTheCommandThread) {
    ChannelRig rig;
    ASSERT_TRUE(rig.channel);
    // Far more than the socket holds, answered on the command thread itself.
    constexpr int kAnswers = 40;
    std::promise<void> answered;
    // Forty answers of 256 KiB make about 10 MiB, and nobody reads yet. If answer() waited for the
    // socket, the promise would never be set and the test would hang.
    rig.thread.post([&] {
        for (int i = 0; i < kAnswers; ++i) rig.channel->answer(1, std::to_string(i) + sample(256 * 1024));
        answered.set_value();
    });
    answered.get_future().wait();
    // The thread goes on with its tasks meanwhile.
    std::promise<void> next;
    rig.thread.post([&] { next.set_value(); });
    next.get_future().wait();
    // Once the page reads again, everything arrives, in order.
    const auto got = read_messages(rig.peer, kAnswers);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kAnswers));
    // The number in front of each answer shows the order; the text behind it shows that nothing
    // was lost while it was queued.
    for (int i = 0; i < kAnswers; ++i) EXPECT_EQ(got[i].second, std::to_string(i) + sample(256 * 1024));
    // Being slow is no reason to end the channel as long as the queue stays within its limit.
    EXPECT_FALSE(rig.channel->closed());
}

// Each case gets a fresh rig, since the channel cannot be used again once it has ended.
TEST(DirectChannel, MalformedOrOversizeCallsEndTheChannel) {
    struct Case {
        const char* what;
        std::function<void(ChannelRig&)> send;
    };
    // One byte is shorter than the 5-byte header. The second call has valid packets, but its text
    // alone is one byte over the limit for a call.
    const std::vector<Case> cases = {
        {"a malformed packet", [](ChannelRig& r) { ASSERT_EQ(send(r.peer, "\x07", 1, 0), 1); }},
        {"a call over the limit",
         [](ChannelRig& r) { r.send_call(1, std::string(DirectChannel::kMaxCall + 1, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRig rig;
        ASSERT_TRUE(rig.channel);
        c.send(rig);
        // Waits for the close to reach the peer, so the checks after it do not race with the
        // command thread.
        EXPECT_TRUE(rig.peer_sees_end());
        EXPECT_TRUE(rig.channel->closed());
        std::lock_guard lock(rig.m);
        // The refused call must not reach the handler, not even in part.
        EXPECT_TRUE(rig.calls.empty());
        // Answers after the end go nowhere and harm nothing.
        rig.channel->answer(1, "{}");
    }
}

// The counterpart to the page that merely pauses: here nobody reads at all, and the queue must not
// grow without end.
TEST(DirectChannel, AnswersPastTheQueueLimitEndTheChannel) {
    ChannelRig rig;
    ASSERT_TRUE(rig.channel);
    const std::string big(16u << 20, 'a');
    // Sends one message more than the whole number that fits the limit. If the limit were 64 MiB,
    // that would be five messages or 80 MiB. The loop stops early once the channel has closed.
    for (std::size_t i = 0; i <= DirectChannel::kMaxQueued / big.size() && !rig.channel->closed(); ++i)
        rig.channel->answer(1, big);
    EXPECT_TRUE(rig.channel->closed());
}

TEST(DirectChannel, ThePeerClosingEndsTheChannel) {
    ChannelRig rig;
    ASSERT_TRUE(rig.channel);
    close(rig.peer);
    rig.peer = -1;
    // The thread notices on its own, between its tasks.
    for (int i = 0; i < 20000 && !rig.channel->closed(); ++i) {
        // Each round lets the thread finish one task and then pauses for a millisecond, which
        // leaves it time to look at the socket. The 20000 rounds bound the wait at some 20 seconds
        // or more.
        std::promise<void> turn;
        rig.thread.post([&] { turn.set_value(); });
        turn.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(rig.channel->closed());
}

// Several calls can be taken from the socket in one go, so closing inside a handler must also stop
// those that were already waiting.
TEST(DirectChannel, AnEndedChannelRunsNoQueuedCall) {
    CommandThread thread;
    std::mutex m;
    std::vector<std::string> ran;
    auto pair = DirectChannel::open(thread, [&](DirectChannel& channel, std::uint32_t, std::int64_t,
                                                std::string_view text) {
        {
            // The inner block frees the lock before the channel is closed, so close() runs without
            // `m` held.
            std::lock_guard lock(m);
            ran.emplace_back(text);
        }
        channel.close();  // the first call's handler ends the channel
    });
    ASSERT_TRUE(pair);
    // The thread is held by a task while the three calls arrive, so they wait on the socket together.
    std::promise<void> go;
    auto released = go.get_future().share();
    thread.post([released] { released.wait(); });
    frames::Outbox out(1u << 20);
    for (const char* call : {"first", "second", "third"}) ASSERT_TRUE(out.add(1, frames::call_message(1, call)));
    // Done means that the three calls are on the socket before the thread is released. With only
    // some of them there, the test would prove less.
    ASSERT_EQ(out.flush(pair->peer), frames::Outbox::Flush::Done);
    go.set_value();
    // Returns once the thread has run one more task, which shows that it is still going round.
    const auto turn = [&] {
        std::promise<void> done;
        thread.post([&] { done.set_value(); });
        done.get_future().wait();
    };
    // The socket is read once the queue is empty; wait for the first call to end the
    // channel, then a few more turns of the thread: nothing else is read.
    for (int i = 0; i < 20000 && !pair->channel->closed(); ++i) {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3; ++i) turn();
    EXPECT_TRUE(pair->channel->closed());
    std::lock_guard lock(m);
    // Had the rest of the batch been handed on after the close, "second" and "third" would be
    // listed too.
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    close(pair->peer);
}

namespace {

// The threads of this process named `name`.
std::vector<std::string> threads_named(const std::string& name) {
    // Linux lists each thread of the process as a directory named by its id, with the name in
    // `comm`. The kernel keeps at most 15 characters of a name, so a longer one would never match.
    // A thread that ends during the walk has no readable file and is skipped.
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string n;
        if (std::getline(comm, n) && n == name) out.push_back(entry.path().filename().string());
    }
    return out;
}

// A thread's state letter and the CPU ticks it used (user + system).
std::pair<char, long> thread_state(const std::string& tid) {
    std::ifstream stat("/proc/self/task/" + tid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the name in parentheses and may itself contain spaces or a ')', so the
    // split starts after the last one. Adding 2 skips the parenthesis and the space and lands on
    // the state.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = '?';
    rest >> state;
    std::string field;
    // The state was field 3. Ten fields, 4 to 13, are passed over to reach the user and system
    // ticks in fields 14 and 15.
    for (int i = 4; i <= 13; ++i) rest >> field;
    long user = 0, system = 0;
    rest >> user >> system;
    return {state, user + system};
}

}  // namespace

// After a burst of work the thread keeps looking for the next call for a short
// while, then sleeps in the kernel: an idle program uses no CPU.
TEST(CommandThreadWatch, AnIdleThreadSleepsOnceItStoppedListening) {
    // Threads of the same name may already exist, so the new one is found as the id that is
    // missing from this list.
    const auto before = threads_named("orvanta-calls");
    commands::CommandThread thread;
    std::promise<void> named;
    // Once a task has run, the thread is certainly up and can be listed.
    thread.post([&] { named.set_value(); });
    named.get_future().wait();
    std::string tid;
    for (const auto& t : threads_named("orvanta-calls"))
        if (std::find(before.begin(), before.end(), t) == before.end()) tid = t;
    ASSERT_FALSE(tid.empty());

    std::atomic<int> ran{0};
    // Many short tasks make the burst after which the thread goes on listening.
    for (int i = 0; i < 2000; ++i) thread.post([&] { ran.fetch_add(1); });
    while (ran.load() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Far past the listening window (commands::kListenAfterWorkMicros).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 'S' is the kernel's letter for an interruptible sleep, whereas a thread that kept polling in
    // a loop would mostly show 'R'.
    const auto [state, ticks] = thread_state(tid);
    EXPECT_EQ(state, 'S') << "the thread still runs after its listening window";
    // Half a second is long enough to count: at the usual 100 ticks a second, a spinning thread
    // would gain about 50. The comparison below accepts not even one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [state_after, ticks_after] = thread_state(tid);
    EXPECT_EQ(state_after, 'S');
    EXPECT_EQ(ticks_after, ticks) << "an idle command thread used CPU";
}
