// Where a process's writable memory holds some bytes: for tests that a secret leaves no
// copy behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testkit {

struct Copies {
    int locked = 0, unlocked = 0;
    std::vector<std::string> where;  // the other mappings that hold one
};
// The copies of `needle` in the process's writable mappings, counted apart in the secret
// pages (mappings kept out of core dumps, which is how sys/secret marks the pages it locks;
// the sanitizers' mlock does nothing, so the lock itself does not show in the test build)
// and anywhere else. Reads /proc/PID/mem: the caller may trace the process (root, or its
// parent).
Copies copies_in(int pid, std::string_view needle);

}  // namespace testkit
