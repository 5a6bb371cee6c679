#pragma once
// What the web process takes as a part of a long answer: a memory file whose size
// and bytes can no longer change (sealed against shrinking, growing and writing),
// no longer than a limit. Checked on the descriptor before anything is mapped or
// allocated. Plain POSIX: the web extension builds it too.

#include <cstddef>
#include <expected>
#include <string>

namespace shell {

// The file's size, or why it is refused.
std::expected<std::size_t, std::string> sealed_size(int fd, std::size_t max_size);

}  // namespace shell
