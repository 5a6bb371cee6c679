/*
 * Turns one JSON text from the page into an invoke, a plug-in call or a malformed message that
 * says why. Nesting is measured before parsing, and too deep a text is read only at its outer
 * level. If parsing fails, the text is searched for lone surrogates, which are replaced by a mark
 * and parsed again so that the answer can name the argument at fault. Bytes that came beside the
 * text are joined afterwards by attach_bytes, which needs the bytes_key found here.
 */
#include "shell/page_message.hpp"

#include <exception>
#include <limits>
#include <vector>

namespace shell {

namespace {

using models::json::kMaxDepth;

constexpr std::string_view kMalformed = "malformed call";
// Stands in for a lone surrogate while the message is read again to find where it was.
constexpr std::string_view kMarkEscape = "\\uFFFF";
// The UTF-8 form the parser gives kMarkEscape. The two constants must change together, or
// holds_mark finds nothing.
constexpr std::string_view kMarkBytes = "\xEF\xBF\xBF";

// Reads four hex digits of either case starting at `at`, shifting in four bits per digit: "D83D"
// gives 0xD83D. Too few characters or a non-digit gives -1, which lies below 0xD800 and so counts
// as no surrogate for the caller.
int hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= c - '0';
        else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
        else return -1;
    }
    return v;
}

// The text with every escaped lone UTF-16 surrogate replaced by the mark; none
// when there is no lone surrogate.
std::optional<std::string> mark_lone_surrogates(std::string_view text) {
    std::string out;
    bool found = false, in_string = false;
    // Index of the first input character not yet in `out`; everything before it has been copied or
    // replaced.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') continue;
        if (i + 1 >= text.size()) break;
        // Skips the escaped character, so that `\"` does not end the string and the second
        // backslash of `\\` does not start an escape of its own.
        if (text[i + 1] != 'u') {
            ++i;
            continue;
        }
        const int v = hex4(text, i + 2);
        if (v < 0xD800 || v > 0xDFFF) {
            // Five here and one from the loop step over the six characters of the escape.
            i += 5;
            continue;
        }
        if (v <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            const int low = hex4(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;  // a proper pair
                continue;
            }
        }
        out.append(text.substr(copied, i - copied));
        out.append(kMarkEscape);
        copied = i + 6;
        i += 5;
        found = true;
    }
    if (!found) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

// Searches keys as well as values, at every level. The explicit stack keeps deep nesting off the
// call stack.
bool holds_mark(const Json& v) {
    std::vector<const Json*> stack{&v};
    while (!stack.empty()) {
        const Json* node = stack.back();
        stack.pop_back();
        if (node->is_string()) {
            if (node->get_ref<const std::string&>().find(kMarkBytes) != std::string::npos) return true;
        } else if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                if (it.key().find(kMarkBytes) != std::string::npos) return true;
                stack.push_back(&it.value());
            }
        } else if (node->is_array()) {
            for (const auto& child : *node) stack.push_back(&child);
        }
    }
    return false;
}

std::optional<std::int64_t> id_of(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find("id");
    if (it == body.end()) return std::nullopt;
    // Must come before is_number_integer, which is true for unsigned values too. Otherwise
    // 9223372036854775808, one above the signed maximum, would come out negative instead of giving
    // no id. A number such as 1.0 is a float and gives none either.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// The pointer leads into `body` and is good only while that value stays in place and unchanged;
// null means missing or not a string.
const std::string* text_at(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Reads the shape of a parsed message; `args` is moved out of `body`.
PageMessage read_shape(Json& body) {
    PageMessage m;
    // Read before the other fields, so that a message refused further down still carries the id
    // its answer needs. It also ensures that `body` is an object for the lookups that follow.
    m.id = id_of(body);
    if (!m.id) {
        m.error = std::string(kMalformed) + ": the message has no integer `id`";
        return m;
    }
    const std::string* kind = text_at(body, "kind");
    if (!kind || (*kind != "invoke" && *kind != "plugin")) {
        m.error = std::string(kMalformed) + ": `kind` must be \"invoke\" or \"plugin\"";
        return m;
    }
    if (*kind == "invoke") {
        const std::string* cmd = text_at(body, "cmd");
        if (!cmd) {
            m.error = std::string(kMalformed) + ": `cmd` must be a text";
            return m;
        }
        m.kind = PageMessage::Kind::Invoke;
        m.cmd = *cmd;
        if (auto it = body.find("bytes"); it != body.end() && !it->is_null()) {
            // An empty name is refused because an empty bytes_key means that the call names no
            // bytes. A null `bytes` counts as absent.
            if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
                m.kind = PageMessage::Kind::Malformed;
                m.error = std::string(kMalformed) + ": `bytes` must name an argument";
                return m;
            }
            m.bytes_key = it->get<std::string>();
        }
    } else {
        const std::string* name = text_at(body, "name");
        const std::string* method = text_at(body, "method");
        if (!name || !method) {
            m.error = std::string(kMalformed) + ": `name` and `method` must be texts";
            return m;
        }
        // `bytes` is not looked at for a plug-in call, so bytes_key stays empty and attach_bytes
        // refuses bytes sent with one.
        m.kind = PageMessage::Kind::Plugin;
        m.cmd = *name;
        m.method = *method;
    }
    // Missing or null `args` leave the default empty object in place.
    if (auto it = body.find("args"); it != body.end() && !it->is_null()) {
        // A command answers a non-object itself; plug-in calls read only objects.
        if (it->is_object() || m.kind == PageMessage::Kind::Invoke) m.args = std::move(*it);
    }
    return m;
}

// A message nested too deep: only its outer levels are read, to answer it.
PageMessage too_deep(std::string_view text) {
    PageMessage m;
    const std::string why = std::string(kMalformed) + ": the message nests deeper than " + std::to_string(kMaxDepth) +
                            " levels";
    try {
        // Returning false drops a nested container as soon as it opens, so only the outermost
        // level is kept. {"id":3,"args":[[...]]} still yields id 3. Text that is not JSON throws,
        // and the id stays empty.
        Json body = Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
            return !((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                     depth > 0);
        });
        m.id = id_of(body);
    } catch (const std::exception&) {
    }
    m.error = why;
    return m;
}

// A message holding a lone surrogate: answered naming the command and the key
// where they can be read.
PageMessage lone_surrogate(std::string_view text, std::string marked) {
    PageMessage m;
    const std::string why = "the text holds a lone UTF-16 surrogate";
    m.error = std::string(kMalformed) + ": " + why;
    Json body;
    try {
        // If this fails as well, the text has another fault besides the surrogate, and the answer
        // goes out with no id or command.
        body = Json::parse(marked);
    } catch (const std::exception&) {
        return m;
    }
    // The mark may only be trusted when the page did not send it itself.
    const bool own_mark = text.find(kMarkBytes) == std::string_view::npos &&
                          text.find("\\uffff") == std::string_view::npos &&
                          text.find("\\uFFFF") == std::string_view::npos;
    // Only the id and the names are taken from this shape. `m` keeps its default kind, Malformed,
    // so the call is answered and not run, even when the rest of it reads well.
    PageMessage shape = read_shape(body);
    m.id = shape.id;
    if (shape.kind == PageMessage::Kind::Malformed) return m;
    // A name that holds the mark is not what the page wrote, so it is not quoted; the general
    // error stands.
    if (own_mark && holds_mark(Json(shape.cmd))) return m;
    if (own_mark && holds_mark(Json(shape.method))) return m;
    std::string key;
    if (own_mark && shape.args.is_object())
        for (auto it = shape.args.begin(); it != shape.args.end(); ++it)
            if (holds_mark(Json(it.key())) || holds_mark(it.value())) {
                key = it.key();
                break;
            }
    const std::string where = shape.kind == PageMessage::Kind::Invoke
                                  ? "command `" + shape.cmd + "`"
                                  : "plug-in call `" + shape.cmd + "." + shape.method + "`";
    // With `cmd` "save" and a lone surrogate somewhere inside the argument `note`, the error
    // starts "invalid args `note` for command `save`". A key that holds the mark itself is left
    // out.
    m.error = key.empty() || holds_mark(Json(key)) ? "invalid args for " + where + ": " + why
                                                   : "invalid args `" + key + "` for " + where + ": " + why;
    return m;
}

}  // namespace

void attach_bytes(PageMessage& m, CallBytes bytes) {
    // A call refused earlier keeps its first reason.
    if (m.kind == PageMessage::Kind::Malformed) return;
    auto refuse = [&](std::string why) {
        m.kind = PageMessage::Kind::Malformed;
        m.error = std::string(kMalformed) + ": " + why;
    };
    // Two layers are tested: the optional tells whether bytes came at all, the expected whether
    // they were accepted.
    if (bytes && !*bytes) {
        m.kind = PageMessage::Kind::Malformed;
        m.error = std::move(bytes->error());
        return;
    }
    if (!bytes) {
        if (!m.bytes_key.empty()) refuse("the call names bytes it does not carry");
        return;
    }
    if (m.kind != PageMessage::Kind::Invoke || m.bytes_key.empty())
        return refuse("the call carries bytes that no argument names");
    if (!m.args.is_object()) return refuse("the call carries bytes but its arguments are no object");
    // Without this check the assignment below would silently replace the value given in the text.
    if (m.args.contains(m.bytes_key))
        return refuse("the argument `" + m.bytes_key + "` is both in the text and in the bytes");
    m.args[m.bytes_key] = Json::binary(std::move(**bytes));
}

PageMessage parse_page_message(std::string_view text) {
    // Measured on the raw text, so a body that reaches read_shape has at most kMaxDepth levels.
    if (models::json::text_nesting_depth(text) > kMaxDepth) return too_deep(text);
    Json body;
    try {
        body = Json::parse(text);
    } catch (const Json::out_of_range&) {
        // 1e400: valid JSON text, but no number can hold it.
        PageMessage m;
        // No id can be read from the failed parse, so the call can be answered only by an id that
        // its caller holds.
        m.error = std::string(kMalformed) + ": a number out of range";
        return m;
    } catch (const std::exception&) {
        // The search runs only after a failed parse, so well-formed messages do not pay for it.
        if (auto marked = mark_lone_surrogates(text)) return lone_surrogate(text, std::move(*marked));
        PageMessage m;
        m.error = std::string(kMalformed) + ": the message is not JSON";
        return m;
    }
    return read_shape(body);
}

}  // namespace shell
