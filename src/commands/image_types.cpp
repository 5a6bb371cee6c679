/*
 * Finds an image's MIME type either from an extension, by a lookup in kShown that ignores case, or
 * from the content, by signature tests that end with a scan of the text for SVG. Both ways answer
 * with views of the same table's literals, so results stay valid and can be compared with each
 * other; an empty view means no match. The rest builds the refusal texts.
 */
#include "commands/image_types.hpp"

#include "commands/text.hpp"

#include <cstdint>

namespace commands::image_types {

namespace {

std::string_view mime(std::string_view extension) {
    for (const auto& t : kShown)
        if (t.extension == extension) return t.mime;
    return {};
}

// The cast through unsigned char matters: where char is signed, a byte of 0x80 or more would
// sign-extend over the higher bytes. The caller must have checked that four bytes exist at `at`.
std::uint32_t u32be(std::string_view b, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}
std::uint32_t u32le(std::string_view b, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

// A BMP file header ("BM") followed by a DIB header of one of the known sizes.
bool is_bmp(std::string_view b) {
    // 18 bytes are the 14-byte file header plus the four-byte DIB size read at offset 14. Testing
    // that size keeps plain text starting with "BM" from passing.
    if (b.size() < 18 || !b.starts_with("BM")) return false;
    switch (u32le(b, 14)) {
        case 12: case 40: case 52: case 56: case 64: case 108: case 124: return true;
        default: return false;
    }
}

// An icon directory: reserved 0, type 1, at least one image.
bool is_ico(std::string_view b) {
    // The length 4 is needed: a view made from the literal alone would stop at its first NUL and
    // be empty, and every input starts with an empty view.
    return b.size() >= 6 && b.starts_with(std::string_view("\0\0\1\0", 4)) && (b[4] != 0 || b[5] != 0);
}

// An ISO media file whose "ftyp" box names the AVIF brand (HEIC names others).
bool is_avif(std::string_view b) {
    if (b.size() < 16 || b.substr(4, 4) != "ftyp") return false;
    const std::size_t box = u32be(b, 0);
    // 16 bytes hold the size, "ftyp", the major brand and the minor version. The upper bound keeps
    // the loop inside the buffer.
    if (box < 16 || box > b.size()) return false;
    // With a box of 28, the brands at 8, 16, 20 and 24 are compared.
    for (std::size_t at = 8; at + 4 <= box; at += 4) {
        if (at == 12) continue;  // the minor version, not a brand
        auto brand = b.substr(at, 4);
        if (brand == "avif" || brand == "avis") return true;
    }
    return false;
}

// Moves `s` just behind the first `end`; when there is none, `s` stays as it was.
bool skip_past(std::string_view& s, std::string_view end) {
    auto at = s.find(end);
    if (at == std::string_view::npos) return false;
    s.remove_prefix(at + end.size());
    return true;
}

// Skips "<!DOCTYPE ...>", whose internal subset "[...]" may hold ">" and "]"
// inside quoted literals and comments ("<!ENTITY e '<g/>'>").
bool skip_doctype(std::string_view& s) {
    char quote = 0;
    bool subset = false;
    // Starts behind the nine characters of "<!DOCTYPE", which the caller has matched.
    for (std::size_t i = 9; i < s.size(); ++i) {
        const char c = s[i];
        // An open literal is handled first, so brackets and comment openers in it count for
        // nothing. Comments come before quotes, so an apostrophe in a comment opens no literal.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (subset && s.substr(i).starts_with("<!--")) {
            auto end = s.find("-->", i + 4);
            if (end == std::string_view::npos) return false;
            // Lands on the ">" of "-->"; the loop's increment steps past it.
            i = end + 2;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (subset) {
            if (c == ']') subset = false;
        } else if (c == '[') {
            subset = true;
        } else if (c == '>') {
            s.remove_prefix(i + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view mime_of_extension(std::string_view extension) {
    // The longest extension in kShown has four letters, so a longer one cannot match and the
    // buffer can be fixed. A longer table entry needs a larger value here.
    constexpr std::size_t kLongest = 4;
    if (extension.size() > kLongest) return {};
    char lower[kLongest];
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return mime(std::string_view(lower, extension.size()));
}

bool is_svg(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) return false;
    std::string_view s = bytes;
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    // Each pass drops white space and then one prolog item, in whatever order they come; an
    // unterminated item ends the scan with false.
    for (;;) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
            s.remove_prefix(1);
        if (s.starts_with("<?xml")) {
            if (!skip_past(s, "?>")) return false;
        } else if (s.starts_with("<!--")) {
            if (!skip_past(s, "-->")) return false;
        } else if (s.starts_with("<!DOCTYPE")) {
            if (!skip_doctype(s)) return false;
        } else {
            break;
        }
    }
    // The character after "<svg" must end the element name, so "<svgx>" is refused; the size test
    // makes s[4] readable.
    return s.size() > 4 && s.starts_with("<svg") &&
           (s[4] == ' ' || s[4] == '>' || s[4] == '\t' || s[4] == '\r' || s[4] == '\n' || s[4] == '/');
}

std::string_view sniff(std::string_view b) {
    // An APNG starts with the same eight bytes and is therefore answered as image/png.
    if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return mime("png");
    if (b.starts_with("\xFF\xD8\xFF")) return mime("jpeg");
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return mime("gif");
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return mime("webp");
    if (is_bmp(b)) return mime("bmp");
    if (is_ico(b)) return mime("ico");
    if (is_avif(b)) return mime("avif");
    if (is_svg(b)) return mime("svg");
    return {};
}

// One byte over 64 MiB gives 641 tenths, shown as 64.1; exactly 64 MiB gives 64.0.
std::string too_large_text(std::size_t size) {
    // Rounded up: a file just over the limit never reads as the limit itself.
    const auto tenths = (size * 10 + 1024 * 1024 - 1) / (1024 * 1024);
    return "图片过大: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
           " MiB，上限为 64 MiB";
}

// The limit is spelled out in the text, as in too_large_text, so a change to kMaxImagePixels must
// be repeated here.
std::string too_many_pixels_text(int width, int height) {
    return "图片尺寸过大：" + std::to_string(width) + " × " + std::to_string(height) +
           " 像素，超过了 2.5 亿像素的上限";
}

std::string undecodable_text() { return "无法读取这张图片：文件已损坏，或无法在限定的时间和内存内解码"; }

}  // namespace commands::image_types
