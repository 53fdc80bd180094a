// The locker's lines on standard error: "tanvo-locker: " and the text.
#pragma once

#include <cstdio>
#include <string_view>

namespace veska_locker {

inline void say(std::string_view text) {
    std::fprintf(stderr, "tanvo-locker: %.*s\n", int(text.size()), text.data());
}

}  // namespace veska_locker
