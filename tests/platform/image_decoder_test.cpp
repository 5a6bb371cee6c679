// The sandboxed image decoder, with the real orvanta-thumbnailer beside the test:
// the size is read before any pixel, images over the pixel budget are refused
// before they are decoded, thumbnails are scaled by their longer side, a decode
// that never ends is killed at its CPU limit or its deadline, one that needs more
// memory than its limit fails, and only a few run at once. The pixels never enter
// this process.

#include "platform/services/image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using platform::DecodedImage;
using platform::decode_image;
using Outcome = DecodedImage::Outcome;

namespace {

// Sends images to decode_image and checks the outcome, the dimensions read and the thumbnail
// answered. The inputs are fixture files, PNGs that black_png assembles chunk by chunk, and
// ordinary pictures saved by gdk-pixbuf. The later tests set tight limits and count the decoder
// child processes through /proc. A fixture that cannot be opened reads as an empty string, so two
// of the tests assert its exact length first.
std::string hostile(const std::string& name) {
    std::ifstream in(fs::path(ORVANTA_TEST_SHARED_DIR) / "fixtures" / "hostile" / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: it starts from all ones and is inverted
// at the end.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in just when that bit is set.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Writes the highest byte first, as PNG requires: 6000 becomes 00 00 17 70.
void put32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk such
// as IEND thus has length 0 but still a checksum over its four type letters.
void chunk(std::string& out, std::string_view type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put32(out, crc32(body));
}

// A grey PNG of black rows, compressed as it is made: a file of a few hundred
// kilobytes that decodes to as many pixels as asked.
std::string black_png(std::uint32_t width, std::uint32_t height, int bit_depth) {
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += static_cast<char>(bit_depth);
    // The explicit length matters: taken as a C string, the literal would end at its first zero
    // byte and the header would be four bytes short.
    ihdr += std::string("\0\0\0\0", 4);  // grey, deflate, no filter method, no interlace
    GZlibCompressor* zlib = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    GOutputStream* memory = g_memory_output_stream_new_resizable();
    GOutputStream* out = g_converter_output_stream_new(memory, G_CONVERTER(zlib));
    // Each row starts with a filter byte, 0 for none, and its bits are rounded up to whole bytes.
    // At 30000 pixels of 1 bit that is 1 + 3750 = 3751 bytes.
    const std::size_t row = 1 + (static_cast<std::size_t>(width) * bit_depth + 7) / 8;
    // Rows are written in blocks of about 1 MiB, so the raw image is not held whole: at 3751 bytes
    // a row, 279 rows go per write. The lower bound of 1 keeps the loop moving when a single row
    // is longer than a block.
    const std::size_t rows_per_write = std::max<std::size_t>(1, (1u << 20) / row);
    const std::string zeros(row * rows_per_write, '\0');
    for (std::uint32_t done = 0; done < height;) {
        // The last block may be shorter: 30000 rows are 107 blocks of 279 and one of 147.
        const auto n = std::min<std::size_t>(rows_per_write, height - done);
        EXPECT_TRUE(g_output_stream_write_all(out, zeros.data(), n * row, nullptr, nullptr, nullptr));
        done += static_cast<std::uint32_t>(n);
    }
    // Closing flushes the end of the compressed data into the memory stream. Reading the stream
    // before this would give a cut-off IDAT.
    g_output_stream_close(out, nullptr, nullptr);
    std::string idat(static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory))),
                     g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory)));
    g_object_unref(out);
    g_object_unref(memory);
    g_object_unref(zlib);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

// A real picture, made by gdk-pixbuf.
std::string picture(int width, int height, const char* type) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(p, 0x3366ccff);
    gchar* buf = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &size, type, nullptr, nullptr));
    std::string out(buf, size);
    g_free(buf);
    g_object_unref(p);
    return out;
}

// The pixbuf belongs to the loader, so its size is read before the loader is released. Data that
// yields no picture gives {0, 0}.
std::pair<int, int> size_of_png(const std::string& png) {
    GdkPixbufLoader* l = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(l, nullptr);
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
    std::pair<int, int> wh = p ? std::pair{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : std::pair{0, 0};
    g_object_unref(l);
    return wh;
}

// The field is passed with its colon; stol then skips the blanks before the number and stops at
// the unit. The result is -1 when no line starts with the field.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// The decoders this process runs now.
int running_decoders() {
    int n = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no such file to read, and a process may end
        // between the listing and this read.
        if (!std::getline(stat, line)) continue;
        // The process name stands in parentheses and may itself contain one, so the last closing
        // parenthesis is taken. Two characters on, the state and the parent's id follow.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // Linux cuts the name to 15 characters, so the full "orvanta-thumbnailer" would not match.
        if (ppid == me && line.substr(open + 1, close - open - 1).starts_with("orvanta-thumbn")) ++n;
    }
    return n;
}

}  // namespace

TEST(ImageDecoder, ReadsTheSizeFirstRefusesWhatIsOverTheBudgetAndScalesByTheLongerSide) {
    ASSERT_TRUE(platform::thumbnailer_path()) << "orvanta-thumbnailer is built beside the tests";
    const std::string photo = picture(300, 200, "png");
    const std::string gif = hostile("gif-screen-30000-named.png");
    ASSERT_EQ(gif.size(), 35u);
    // An edge of 0 asks for the size alone. Otherwise the longer side is brought down to the edge:
    // 300 x 200 at 128 gives 200 * 128 / 300 = 85. The thin picture's short side would round to 0
    // and is held at 1, and a picture smaller than the edge keeps its size.
    struct Case {
        const char* what;
        std::string bytes;
        const char* mime;
        int edge;
        Outcome outcome;
        int width, height;            // what the decoder read
        std::pair<int, int> thumb;    // the picture answered, {0, 0} for none
    } cases[] = {
        {"a picture", photo, "image/png", 128, Outcome::Ok, 300, 200, {128, 85}},
        {"its size only", photo, "image/png", 0, Outcome::Ok, 300, 200, {0, 0}},
        {"a picture smaller than the edge", picture(40, 30, "jpeg"), "image/jpeg", 128, Outcome::Ok, 40, 30, {40, 30}},
        {"a thin 128 x 1,000,000 PNG", black_png(128, 1'000'000, 8), "image/png", 128, Outcome::Ok, 128, 1'000'000,
         {1, 128}},
        {"the size of a 200 MP phone photo", black_png(16320, 12240, 1), "image/png", 0, Outcome::Ok, 16320, 12240,
         {0, 0}},
        {"a small PNG of 30000 x 30000 pixels", black_png(30000, 30000, 1), "image/png", 128, Outcome::TooLarge, 30000,
         30000, {0, 0}},
        {"a 35-byte GIF whose screen is 30000 x 30000", gif, "image/gif", 128, Outcome::TooLarge, 30000, 30000, {0, 0}},
        {"that GIF's size only", gif, "image/gif", 0, Outcome::TooLarge, 30000, 30000, {0, 0}},
        {"the GIF given to the PNG loader", gif, "image/png", 128, Outcome::Undecodable, 0, 0, {0, 0}},
        {"noise", std::string(5000, '\x42'), "image/jpeg", 128, Outcome::Undecodable, 0, 0, {0, 0}},
        {"an empty file", "", "image/png", 128, Outcome::Undecodable, 0, 0, {0, 0}},
        {"a type it never decodes", "<svg/>", "image/svg+xml", 128, Outcome::Undecodable, 0, 0, {0, 0}},
        {"a type of no loader", photo, "image/tiff", 128, Outcome::Undecodable, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = decode_image(c.bytes, c.mime, c.edge);
        EXPECT_EQ(got.outcome, c.outcome) << got.detail;
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        if (c.thumb.first == 0) EXPECT_TRUE(got.png.empty());
        else EXPECT_EQ(size_of_png(got.png), c.thumb);
    }
    // The 30000 x 30000 PNG is a small file: its pixels were never held.
    EXPECT_LT(black_png(30000, 30000, 1).size(), 200'000u);
    // Nor did any pixels of the thin one enter this process.
    EXPECT_LT(status_kib("VmHWM:"), 200 * 1024);
}

TEST(ImageDecoder, ADecodeThatNeverEndsIsKilledAtItsCpuLimitOrItsDeadline) {
    const std::string hang = hostile("jpeg-hang.jpg");
    ASSERT_EQ(hang.size(), 179u);
    // Just the CPU limit is changed; the other limits keep their defaults.
    auto by_cpu = decode_image(hang, "image/jpeg", 128, {.cpu_seconds = 1});
    EXPECT_EQ(by_cpu.outcome, Outcome::Undecodable);
    EXPECT_EQ(by_cpu.width, 12);  // its size was read before it spun
    EXPECT_NE(by_cpu.detail.find("signal"), std::string::npos) << by_cpu.detail;
    // With 600 s of CPU time allowed, the 300 ms deadline is bound to come first.
    auto by_clock = decode_image(hang, "image/jpeg", 128, {.cpu_seconds = 600, .deadline = std::chrono::milliseconds(300)});
    EXPECT_EQ(by_clock.outcome, Outcome::Undecodable);
    EXPECT_EQ(by_clock.detail, "killed at the deadline");
    // A killed child that was not waited for would still be listed in /proc, so zero also means
    // that both were reaped.
    EXPECT_EQ(running_decoders(), 0) << "no decoder is left behind";
}

TEST(ImageDecoder, ADecodeNeedingMoreMemoryThanItsLimitFails) {
    const std::string big = black_png(6000, 6000, 8);  // 36 MP: over 100 MB decoded
    // Success under the default limits shows that the failure below comes from the memory limit
    // and not from the file.
    EXPECT_EQ(decode_image(big, "image/png", 128).outcome, Outcome::Ok);
    // 96 MiB is 100,663,296 bytes, less than the 108,000,000 that 6000 x 6000 pixels take at three
    // bytes each.
    const auto limited = decode_image(big, "image/png", 128, {.address_space = 96ull * 1024 * 1024});
    EXPECT_EQ(limited.outcome, Outcome::Undecodable) << limited.detail;
    // The header is read before memory for the pixels is needed, so the width is known even though
    // the decode fails.
    EXPECT_EQ(limited.width, 6000);
}

TEST(ImageDecoder, OnlyAFewDecodesRunAtOnce) {
    const std::string hang = hostile("jpeg-hang.jpg");
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    // Samples the number of children every 20 ms while the decodes run. This thread alone writes
    // the maximum, so the separate load and store lose nothing.
    std::thread watch([&] {
        while (!done) {
            most = std::max(most.load(), running_decoders());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::future<DecodedImage>> all;
    // The async policy gives each call its own thread; a deferred call would not start until get()
    // and the decodes would run one by one.
    for (int i = 0; i < 8; ++i)
        all.push_back(std::async(std::launch::async, [&] { return decode_image(hang, "image/jpeg", 128, {.cpu_seconds = 1}); }));
    for (auto& f : all) EXPECT_EQ(f.get().outcome, Outcome::Undecodable);
    // Set after the last result is in and before the join, as the watcher loops until it sees
    // this.
    done = true;
    watch.join();
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(most.load(), platform::kMostDecodesAtOnce);
}
