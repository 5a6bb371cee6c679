#pragma once
// What the web process takes as a part of a long answer, and the window as the bytes
// of a call: a memory file whose size and bytes can no longer change (sealed against
// shrinking, growing and writing), no longer than a limit. Checked on the descriptor before anything is mapped or
// allocated. Plain POSIX: the web extension builds it too.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace shell {

// The most bytes a call of the page carries beside its text (a sealed memory file of
// the web process, the other way): images of cameras and scanners fit many times.
constexpr std::size_t kMaxCallBytes = 64u * 1024 * 1024;
constexpr const char* kCallBytesTooLong = "the call's bytes are longer than 64 MiB";

constexpr const char* kLongerThanAllowed = "longer than allowed";

// The file's size, or why it is refused.
std::expected<std::size_t, std::string> sealed_size(int fd, std::size_t max_size);

// The bytes of a call, read from the memory file `fd` that came beside its text
// (not closed here): only a sealed one no longer than kMaxCallBytes, checked
// before anything is allocated. Else the reason the call is answered with, one
// for each way the file can be refused.
std::expected<std::vector<std::uint8_t>, std::string> read_call_bytes(int fd);

}  // namespace shell
