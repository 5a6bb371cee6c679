#pragma once
// The system opener on Linux: `xdg-open` started with an argument vector (never
// through a shell). GTK-free, so the desktop layer and the tests share it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace opener {

// What xdg-open is given for a target: a web address ("scheme://...", scheme
// letters first) as it is; anything else as an absolute local path, so a
// leading "-" can never read as an option.
std::string opener_argument(const std::string& target);

// Runs `xdg-open <argument>` with output discarded and waits for it; a start
// failure or a non-zero exit is an error text. Blocks: never call on the UI thread.
std::expected<void, std::string> open(const std::string& target);

// Shows the folder that holds `path` with the opener; does not wait (the child
// is reaped in the background).
std::expected<void, std::string> reveal(const std::filesystem::path& path);

// Names variables that this process set for itself (how its window paints): they are
// left out of the environment of every program started from here, so that the
// programs the user opens start as they would from the desktop. Call it once, before
// any thread starts.
void keep_from_children(std::vector<std::string> names);

// This process's environment less the variables named by keep_from_children, as the
// environment vector of a program to start (null-terminated; the strings are the
// environment's own, valid while the environment is not changed).
std::vector<char*> child_environment();

// Starts argv[0] (looked up on PATH) with the arguments, stdin/stdout/stderr on
// /dev/null, and waits; answers the exit status.
std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv);

}  // namespace opener
