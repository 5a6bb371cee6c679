#pragma once
// The calls the page sends over the window's bridge, read without trusting them:
// one JSON text {id, kind: "invoke", cmd, args} or {id, kind: "plugin", name,
// method, args}. Anything else becomes a malformed message with the text of its
// answer; nothing here throws.

#include "models/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    std::string error;  // Malformed: the answer's text.
};

PageMessage parse_page_message(std::string_view text);

}  // namespace shell
