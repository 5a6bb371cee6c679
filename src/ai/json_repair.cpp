/*
 * Scans a JSON text once, character by character, and then mends its end if the scan stops inside
 * a string or an open container. The scan keeps a stack of Frames, one per open container, and
 * notes what each waits for next. The repair first settles a cut string or scalar, then removes a
 * key or comma left dangling in the innermost container, and last appends the closers. That order
 * matters, because the first step decides what the innermost Frame still expects. This is no
 * validator: malformed input passes through for the reader to refuse.
 */
#include "ai/json_repair.hpp"

#include <vector>

namespace ai::json_repair {

namespace {

enum class Expect { Key, Colon, Value, AfterValue };

// The offsets refer to the input text. They also hold in the output copy, because that copy is
// changed only at its end. Until a first key is seen, key_start and key_end both equal start.
struct Frame {
    char open;          // '[' or '{'
    Expect expect;      // what the container waits for next
    size_t key_start;   // where the object's latest key begins
    size_t key_end;     // just past the closing quote of that key
    size_t start;       // where the container begins
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_scalar_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
}

// Removes trailing white space and then one trailing comma.
void drop_trailing_comma(std::string& s) {
    while (!s.empty() && is_space(s.back())) s.pop_back();
    if (!s.empty() && s.back() == ',') s.pop_back();
}

}  // namespace

std::string fix_json(std::string_view text, Cut* cut) {
    std::vector<Frame> stack;
    bool in_string = false, string_is_key = false;
    bool escape = false;
    size_t escape_start = 0;   // index of the backslash of the current or latest escape
    int unicode_left = 0;      // hex digits still expected in a \u escape
    bool last_escape_high_surrogate = false;
    size_t last_escape_end = 0;
    size_t scalar_start = std::string_view::npos;

    auto value_done = [&] {
        if (!stack.empty()) stack.back().expect = Expect::AfterValue;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (unicode_left > 0) {
                if (is_hex(c)) {
                    if (--unicode_left == 0) {
                        // A high surrogate needs its low half; remember where it ended.
                        char first = text[escape_start + 2];
                        char second = text[escape_start + 3];
                        last_escape_high_surrogate =
                            (first == 'd' || first == 'D') && (second == '8' || second == '9' || second == 'a' ||
                                                               second == 'A' || second == 'b' || second == 'B');
                        last_escape_end = i + 1;
                    }
                    continue;
                }
                // The character that broke the escape is handled below as an ordinary one, so a
                // quote here still ends the string.
                unicode_left = 0;  // malformed escape; let the reader complain
            }
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string and an escaped backslash does not start another escape.
            if (escape) {
                escape = false;
                if (c == 'u') unicode_left = 4;
                continue;
            }
            if (c == '\\') {
                escape = true;
                escape_start = i;
                continue;
            }
            if (c == '"') {
                in_string = false;
                if (string_is_key) {
                    stack.back().expect = Expect::Colon;
                    stack.back().key_end = i + 1;
                } else {
                    value_done();
                }
            }
            continue;
        }
        if (scalar_start != std::string_view::npos) {
            if (is_scalar_char(c)) continue;
            // The character that ends a scalar is not part of it and goes on to the switch: in
            // [12] the bracket must still close the array.
            scalar_start = std::string_view::npos;
            value_done();
        }
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': break;
            case '"':
                in_string = true;
                escape = false;
                unicode_left = 0;
                last_escape_high_surrogate = false;
                // A string is a key only where an object waits for one; after a colon or inside an
                // array it is a value.
                string_is_key = !stack.empty() && stack.back().open == '{' && stack.back().expect == Expect::Key;
                if (string_is_key) stack.back().key_start = i;
                break;
            case '{': stack.push_back({'{', Expect::Key, i, i, i}); break;
            case '[': stack.push_back({'[', Expect::Value, i, i, i}); break;
            case '}': case ']':
                if (!stack.empty()) stack.pop_back();
                // After the pop the top is the parent, for which the closed container was a
                // complete value.
                value_done();
                break;
            case ':':
                if (!stack.empty() && stack.back().open == '{') stack.back().expect = Expect::Value;
                break;
            case ',':
                if (!stack.empty()) stack.back().expect = stack.back().open == '{' ? Expect::Key : Expect::Value;
                break;
            default: scalar_start = i; break;
        }
    }

    if (stack.empty() && !in_string) return std::string(text);

    // The caller's Cut is written only when an object directly inside an outermost array is still
    // open. Otherwise its fields keep what they held, so pass a fresh one.
    if (cut && stack.size() >= 2 && stack[0].open == '[' && stack[1].open == '{') {
        cut->open_item = stack[1].start;
        // A size of 2 means the cut string belongs to the item itself, not to something nested in
        // it. For [{"title":"Bu the key spans offsets 2 to 9, and without its quotes it gives
        // title.
        if (stack.size() == 2 && in_string && !string_is_key && stack[1].key_end > stack[1].key_start + 1)
            cut->cut_member = std::string(text.substr(stack[1].key_start + 1, stack[1].key_end - stack[1].key_start - 2));
    }

    std::string out(text);
    if (in_string) {
        if (string_is_key) {
            out.resize(stack.back().key_start);
            stack.back().expect = Expect::Key;
        } else {
            // A character cut inside its bytes is dropped.
            size_t lead = out.size();
            while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80 && out.size() - lead < 3) --lead;
            if (lead > 0) {
                unsigned char b = out[lead - 1];
                // The lead byte tells how many bytes the character needs. With E4 BD at the end,
                // E4 asks for three but only two are there, so both go.
                size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                if (b >= 0xC0 && out.size() - (lead - 1) < need) out.resize(lead - 1);
            }
            if (escape || unicode_left > 0) {
                // A cut low half takes its high half with it: a lone high surrogate is refused.
                const bool pair_cut = last_escape_high_surrogate && last_escape_end == escape_start;
                out.resize(pair_cut ? last_escape_end - 6 : escape_start);
            } else if (last_escape_high_surrogate && last_escape_end == out.size()) {
                out.resize(last_escape_end - 6);
            }
            out += '"';
            value_done();
        }
    } else if (scalar_start != std::string_view::npos) {
        std::string token = out.substr(scalar_start);
        bool completed = false;
        // A token that is the beginning of a literal is completed, so t becomes true. A complete
        // literal matches too and gains nothing.
        for (std::string_view literal : {"true", "false", "null"}) {
            if (literal.substr(0, token.size()) == token) {
                out += literal.substr(token.size());
                completed = true;
                break;
            }
        }
        if (!completed) {
            // Several characters may have to go: 12.5e- loses the sign and then the exponent
            // letter, leaving 12.5.
            while (!out.empty() && out.size() > scalar_start &&
                   (out.back() == '-' || out.back() == '+' || out.back() == '.' || out.back() == 'e' || out.back() == 'E'))
                out.pop_back();
        }
        // A lone minus sign leaves nothing, so the container is again waiting for a value and the
        // block below removes the key or comma before it.
        if (out.size() > scalar_start) value_done();
        else if (!stack.empty()) stack.back().expect = Expect::Value;
    }

    if (!stack.empty()) {
        // Only the innermost container can end in a gap, since each outer one has the next inner
        // one as its value. {"a":1,"b": is cut back to the second key, loses the comma and ends as
        // {"a":1}.
        Frame& top = stack.back();
        if (top.open == '{' && (top.expect == Expect::Colon || top.expect == Expect::Value)) {
            // A key without its value: drop it and the comma before it.
            out.resize(top.key_start);
            drop_trailing_comma(out);
        } else if (top.expect != Expect::AfterValue) {
            drop_trailing_comma(out);
        }
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) out += it->open == '{' ? '}' : ']';
    return out;
}

}  // namespace ai::json_repair
