// Request texts of the IPC socket: words split in place and whole decimal numbers.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace comp {

// Splits at spaces, tabs, CR and LF, cutting the text in place.
inline std::vector<const char*> split_words(char* text) {
    std::vector<const char*> w;
    for (char* p = text; *p;) {
        while (*p && std::strchr(" \t\r\n", *p)) ++p;
        if (!*p) break;
        w.push_back(p);
        while (*p && !std::strchr(" \t\r\n", *p)) ++p;
        if (*p) *p++ = 0;
    }
    return w;
}

// A whole decimal number within lo..hi; false for anything else, null included.
inline bool whole_number(const char* text, long lo, long hi, long* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace comp
