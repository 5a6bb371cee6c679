#include "models/json_writer.hpp"

#include <cstring>

namespace models::json {

namespace {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF): the texts nlohmann writes through unchanged.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c == 0xE0) n = 2, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) n = 2;
        else if (c == 0xED) n = 2, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) n = 2;
        else if (c == 0xF0) n = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) n = 3;
        else if (c == 0xF4) n = 3, hi = 0x8F;
        else return false;
        if (static_cast<std::size_t>(end - p) <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t i = 2; i <= n; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += n + 1;
    }
    return true;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void write_string(std::string& out, std::string_view s) {
    if (!valid_utf8(s)) {
        // Rare: let nlohmann place its replacement characters.
        out.append(dump(Json(std::string(s))));
        return;
    }
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void write_double(std::string& out, double d) { out.append(dump(Json(d))); }

bool ListWriter::hand_over(bool last) {
    if (!parts_ && !sink_->open()) {
        sink_ = nullptr;  // the text stays whole
        return true;
    }
    if (!sink_->part(out_, last)) {
        stopped_ = true;
        out_.clear();
        return false;
    }
    ++parts_;
    // The comma the part ended with begins the next one.
    out_.assign(1, ',');
    return true;
}

std::string ListWriter::finish() {
    if (stopped_) return {};
    out_.push_back(']');
    if (parts_) {
        // Holds at least one element: a part goes only before a further one.
        if (!sink_->part(out_, true)) stopped_ = true;
        std::string().swap(out_);
        return {};
    }
    return std::move(out_);
}

std::vector<std::uint32_t> array_splits(std::string_view text, std::size_t every) {
    std::vector<std::uint32_t> cuts;
    const std::size_t n = text.size();
    if (n < 2 || n > UINT32_MAX || text.front() != '[' || text.back() != ']') return cuts;
    const char* p = text.data();
    cuts.push_back(0);
    std::size_t last = 0;
    long depth = 0;  // inside the elements of the outer array
    for (std::size_t i = 1; i + 1 < n; ++i) {
        switch (p[i]) {
            case '"':
                // To the next quote that no backslash escapes (an odd run of them does).
                for (;;) {
                    const void* q = std::memchr(p + i + 1, '"', n - 1 - (i + 1));
                    if (!q) return {};  // a string without its end
                    i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
                    std::size_t slashes = 0;
                    while (p[i - 1 - slashes] == '\\') ++slashes;
                    if (slashes % 2 == 0) break;
                }
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (--depth < 0) return {};
                break;
            case ',':
                if (depth == 0 && i - last >= every) {
                    cuts.push_back(static_cast<std::uint32_t>(i));
                    last = i;
                }
                break;
            default:
                break;
        }
    }
    if (depth != 0) return {};
    cuts.push_back(static_cast<std::uint32_t>(n - 1));
    return cuts;
}

}  // namespace models::json
