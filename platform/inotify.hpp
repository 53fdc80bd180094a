// File watches on the kernel's inotify, shared by the backends: a path that is not a
// folder is watched through its folder and filtered by its name. A watch follows its path
// changing kind: a folder made where a watched name was missing is watched itself from
// then on, and a watched folder that goes is watched for again through its parent.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.hpp"

namespace platform {

struct Inotify_Watch {
    std::uint64_t token = 0;
    int wd = -1;
    std::pmr::string name;  // the entry watched inside the folder; empty for the folder itself
    std::pmr::string path;  // the path asked for
};

struct Inotify {
    int fd = -1;
    std::pmr::vector<Inotify_Watch> watches;
    explicit Inotify(std::pmr::memory_resource* a = std::pmr::get_default_resource()) : watches(a) {}
};

// Watches the path for the token; false without a descriptor, with an empty path, or
// when the kernel refuses.
bool inotify_watch(Inotify& in, std::string_view path, std::uint64_t token);
// Forgets the token's watch; the kernel watch goes when nothing else uses it.
void inotify_unwatch(Inotify& in, std::uint64_t token);
// Reads every pending record (4096 bytes at a time) and appends one Ev_Watch per change
// that the batch does not hold yet; names are allocated with `alloc`. A folder watch names
// the child that changed; a file watch hears its own name or its folder going, and names
// nothing.
void inotify_drain(Inotify& in, std::pmr::vector<Event>& events, std::pmr::memory_resource* alloc);

}  // namespace platform
