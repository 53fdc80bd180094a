// Unicode white space at the ends of a text.
#include <cstdint>

#include "ostel/ucd/ucd.hpp"

namespace ostel::ucd {

bool white_space(std::int32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    // An ASCII byte is its own code point: only the ends outside ASCII are decoded.
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    while (!s.empty()) {
        if (ascii(s.front())) {
            if (!white_space(static_cast<unsigned char>(s.front()))) break;
            s.remove_prefix(1);
            continue;
        }
        auto d = decode_strict(s, 0);
        if (!white_space(d.cp)) break;
        s.remove_prefix(d.size);
    }
    while (!s.empty()) {
        if (ascii(s.back())) {
            if (!white_space(static_cast<unsigned char>(s.back()))) break;
            s.remove_suffix(1);
            continue;
        }
        // Find the start of the last code point, then test it.
        std::size_t k = s.size() - 1;
        while (k > 0 && s.size() - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        auto d = decode_strict(s, k);
        if (k + d.size != s.size() || !white_space(d.cp)) break;
        s.remove_suffix(d.size);
    }
    return s;
}

}  // namespace ostel::ucd
