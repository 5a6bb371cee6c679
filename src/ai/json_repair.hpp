#pragma once
// Closes the beginning of a JSON text so that a JSON reader can read it: an
// unterminated string is closed (a cut escape dropped), a trailing comma and a
// key without a value are dropped, a cut literal is completed, a cut number
// loses its dangling sign, point or exponent, and the open arrays and objects
// are closed innermost first. Brackets inside strings do not count. A text that
// is already complete comes back unchanged; an empty text comes back empty.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ai::json_repair {

// Where a text whose outermost value is an array was cut, for a reader of its
// items: the item still open at the end, and the member of that item whose text
// value the cut fell into.
struct Cut {
    // The offset at which the open item (an object directly inside the array) begins.
    std::optional<std::size_t> open_item;
    // The key of the open item's member whose string value was cut, as written.
    std::optional<std::string> cut_member;
};

std::string fix_json(std::string_view text, Cut* cut = nullptr);

}  // namespace ai::json_repair
