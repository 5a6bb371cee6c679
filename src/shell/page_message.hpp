#pragma once
// The calls the page sends over the window's bridge, read without trusting them:
// one JSON text {id, kind: "invoke", cmd, args} or {id, kind: "plugin", name,
// method, args}. An invoke may name one of its arguments in `bytes`: that argument
// travels beside the text, as bytes (see attach_bytes). Anything else becomes a
// malformed message with the text of its answer; nothing here throws.

#include "models/json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

using Json = models::json::Json;

struct PageMessage {
    enum class Kind { Invoke, Plugin, Malformed };
    // None: the message carries no usable id and cannot be answered.
    std::optional<std::int64_t> id;
    Kind kind = Kind::Malformed;
    std::string cmd;     // Invoke: the command. Plugin: the plug-in.
    std::string method;  // Plugin: its method.
    Json args = Json::object();
    std::string bytes_key;  // Invoke: the argument the call's bytes are, or ""
    std::string error;      // Malformed: the answer's text.
};

PageMessage parse_page_message(std::string_view text);

// What came beside a call's text: nothing, its bytes, or why the bytes were refused.
using CallBytes = std::optional<std::expected<std::vector<std::uint8_t>, std::string>>;

// The bytes a call carried beside its text (none: it carried none) become the
// argument its `bytes` names, as a JSON binary value (the command reads it as it
// reads a list of byte values). A call whose bytes and `bytes` do not go together
// (bytes without a name, a name without bytes, a name the arguments already hold,
// arguments that are no object) turns malformed, keeping its id; so does a call
// whose bytes were refused, answered with the reason they were.
void attach_bytes(PageMessage& message, CallBytes bytes);

}  // namespace shell
