// The pseudo-terminal of a terminal and its child process.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace termcore {

struct Pty {
    int fd = -1, pid = -1;
    bool ok = false;
};
// The child runs argv[0] from PATH with argv, in `cwd` when given, on a new pty of
// rows × cols whose master comes back non-blocking.
Pty pty_spawn(std::span<const std::string> argv, const std::string& cwd, int rows, int cols);
// A child hung up and no longer watched, to be waited for by term_reap_orphans.
void orphan_add(int pid);

}  // namespace termcore
