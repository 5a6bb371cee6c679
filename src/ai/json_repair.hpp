#pragma once
// Closes the beginning of a JSON text so that a JSON reader can read it: an
// unterminated string is closed (a cut escape dropped), a trailing comma and a
// key without a value are dropped, a cut literal is completed, a cut number
// loses its dangling sign, point or exponent, and the open arrays and objects
// are closed innermost first. Brackets inside strings do not count. A text that
// is already complete comes back unchanged; an empty text comes back empty.

#include <string>
#include <string_view>

namespace ai::json_repair {

std::string fix_json(std::string_view text);

}  // namespace ai::json_repair
