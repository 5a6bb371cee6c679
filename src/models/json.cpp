/*
 * Supplies the parts of the JSON layer that need no template: describing a value for error
 * messages, measuring nesting and writing text. Depth can be measured on raw text or on a parsed
 * value, and both counts use loops, so deep input doesn't consume the call stack.
 */
#include "models/json.hpp"

namespace models::json {

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Read as unsigned because values above the signed 64-bit maximum would not fit the case
        // above.
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::size_t nesting_depth(const Json& v, std::size_t limit) {
    if (!v.is_structured()) return 0;
    // Each entry: a container and its depth.
    std::vector<std::pair<const Json*, std::size_t>> stack{{&v, 1}};
    std::size_t deepest = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > deepest) deepest = depth;
        // Stops at the first container past the limit, which bounds the work on very deep input.
        if (deepest > limit) return limit + 1;
        for (const auto& child : *node)
            if (child.is_structured()) stack.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::size_t text_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so the quote in "a\"[" doesn't end the string and its
            // bracket isn't counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                if (deepest > limit) return limit + 1;
                break;
            case ']':
            case '}':
                // A stray closer at depth 0 is ignored; the unsigned counter would otherwise wrap
                // to a huge value.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace models::json
