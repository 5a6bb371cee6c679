#pragma once
// Files dropped onto the window from other programs. WebKitGTK hands the page a
// file manager's drag (text/uri-list) without the files, so the page cannot take
// them as it takes its own drops. The window reads the list of the drop that
// really happened, keeps the local regular files of it, and sends their names and
// bytes to the page with the point of the drop ("window-files-dropped"). The page
// names no path: it only gets what the user dropped.

#include "models/json.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace platform {

// The files of a dropped uri-list that may be read: file: addresses of this
// machine that name regular files of at most `most_bytes`.
std::vector<std::string> dropped_local_files(const std::vector<std::string>& uris, std::size_t most_bytes);

// Watches drops on `view`; `send` gets the payload of each drop that carries files.
void take_file_drops(WebKitWebView* view, std::function<void(const models::json::Json&)> send);

}  // namespace platform
