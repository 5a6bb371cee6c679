/*
 * Recognises the program's own options and produces the help and version output. Parsing only
 * records flags and leaves argv as it was, so acting on them is the caller's part.
 */
#include "platform/process/command_line.hpp"

#include <cstdio>
#include <string_view>

#ifndef ORVANTA_VERSION
#error "ORVANTA_VERSION names the program's version"
#endif

namespace platform::command_line {

Options parse(int argc, char** argv) {
    Options o;
    // Starts at 1 because argv[0] is the program's name. Arguments that match nothing are passed
    // over without an error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;  // what follows is not an option
        if (a == "--automation") o.automation = true;
        else if (a == "--quick-capture") o.quick_capture = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
    }
    return o;
}

std::string help_text() {
    return "Usage: orvanta [OPTION]...\n"
           "Orvanta, a desktop task manager: actions, projects, reminders and reports.\n"
           "One Orvanta runs per user: a second start brings the open window forward.\n"
           "\n"
           "  --quick-capture  open the quick-capture dialog (in the running Orvanta, if one runs)\n"
           "  --automation     let a WebDriver session drive the window (for tests)\n"
           "  -h, --help       show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Data: $XDG_DATA_HOME/app.orvanta.Orvanta (~/.local/share/app.orvanta.Orvanta when unset).\n"
           "More in the manual page: man orvanta\n";
}

// The three pieces are joined at compile time, so ORVANTA_VERSION has to be a string literal.
std::string version_text() { return "orvanta " ORVANTA_VERSION "\n"; }

bool print(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fwrite may only fill the buffer, and a full disk then shows up in the flush. The flush
    // stands first so that it runs even after a short write.
    return (std::fflush(stdout) == 0) && written && !std::ferror(stdout);
}

}  // namespace platform::command_line
