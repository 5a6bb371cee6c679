#pragma once
// The program's command line. `--help` and `--version` are answered before
// anything else starts (no display, no session bus, no data folder), so they work
// anywhere, as a desktop program's command line does. Other arguments are left to
// GTK (its own options such as --display) and otherwise ignored.

#include <string>

namespace platform::command_line {

struct Options {
    bool automation = false;     // --automation: a WebDriver session drives the window
    bool quick_capture = false;  // --quick-capture: open the capture dialog once serving
    bool help = false;           // --help, -h
    bool version = false;        // --version
};

Options parse(int argc, char** argv);

// What --help prints: usage, the options, the files and variables read.
std::string help_text();
// What --version prints: "orvanta <version>".
std::string version_text();

// Writes text to standard output; false when it could not be written (a full
// disk, a closed pipe), so the caller ends with a failure instead of success.
bool print(const std::string& text);

}  // namespace platform::command_line
