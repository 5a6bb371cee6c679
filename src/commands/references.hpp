#pragma once
// Reference commands: an action's files, folders and web links, opening them
// with the system opener, and fetching a web page's title.

#include "error.hpp"
#include "models/reference.hpp"
#include "ports.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands::references {

using models::reference::ActionReference;

error::Result<ActionReference> get_reference(state::AppState& st, std::int64_t id);
error::Result<std::vector<ActionReference>> list_references(state::AppState& st, std::int64_t action_id);
error::Result<ActionReference> create_reference(state::AppState& st, std::int64_t action_id,
                                                models::reference::CreateReferenceInput input);
error::Result<ActionReference> update_reference(state::AppState& st, std::int64_t id,
                                                models::reference::UpdateReferenceInput input);
error::Result<void> delete_reference(state::AppState& st, std::int64_t id);

// Hands the record's path to the opener and waits for it (the record need not be stored).
error::Result<void> open_reference(ports::Platform& platform, ActionReference reference);
// Only "http://" and "https://" addresses (compared with case) go to the opener.
error::Result<void> open_url(ports::Platform& platform, const std::string& url);

// The text of the page's title element, or null on any failure; never an error.
error::Result<std::optional<std::string>> fetch_url_title(const std::string& url);

// The title search over a body: the first <title ...>...</title> (tags without
// case) in the first 64 KiB, trimmed, entities decoded; null when empty or absent.
std::optional<std::string> extract_title(std::string_view body);

// Decodes exactly &amp; &lt; &gt; &quot; &#39; &#x27; &nbsp; (lower case), once each, left to right.
std::string decode_html_entities(std::string_view s);

inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";
inline constexpr std::size_t kTitleSearchBytes = 65536;

}  // namespace commands::references
