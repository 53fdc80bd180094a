// Packed frames: runs of 32-bit words XORed onto a reference picture. A word with bit 31
// clear starts a literal of that many words; bits 31 and 30 set, a fill of one word over
// n = bits 0-29 pixels; bit 31 alone, a skip of n pixels.
#include <algorithm>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

namespace {

constexpr std::uint32_t run_max = (1u << 30) - 1;
constexpr std::uint32_t fill_bits = 0xC0000000u, skip_bits = 0x80000000u;

}  // namespace

std::vector<std::uint32_t> pack_frame(std::span<const std::uint32_t> pixels, std::span<const std::uint32_t> reference) {
    const std::size_t n = pixels.size();
    const bool against = reference.size() == n;
    auto x = [&](std::size_t k) { return against ? pixels[k] ^ reference[k] : pixels[k]; };
    std::vector<std::uint32_t> out;
    out.reserve(64);
    std::size_t p = 0;
    while (p < n) {
        const std::uint32_t v = x(p);
        std::size_t r = 1;
        while (p + r < n && r < run_max && x(p + r) == v) ++r;
        if (v == 0) {
            out.push_back(static_cast<std::uint32_t>(r) | skip_bits);
            p += r;
            continue;
        }
        if (r >= 3) {
            out.push_back(static_cast<std::uint32_t>(r) | fill_bits);
            out.push_back(v);
            p += r;
            continue;
        }
        // A literal, up to two unchanged pixels in a row or three equal changes.
        std::size_t e = p;
        for (;;) {
            if (e + 1 >= n) {
                e = n;
                break;
            }
            if (e > p && x(e) == 0 && x(e + 1) == 0) break;
            if (e > p && e + 2 < n && x(e) != 0 && x(e) == x(e + 1) && x(e) == x(e + 2)) break;
            if (e - p + 1 >= run_max) {
                ++e;
                break;
            }
            ++e;
        }
        out.push_back(static_cast<std::uint32_t>(e - p));
        for (std::size_t k = p; k < e; ++k) out.push_back(x(k));
        p = e;
    }
    out.shrink_to_fit();
    return out;
}

bool unpack_onto(std::span<std::uint32_t> pixels, std::span<const std::uint32_t> words) {
    const std::size_t m = pixels.size(), w = words.size();
    std::size_t a = 0, i = 0;
    while (i < w) {
        const std::uint32_t v = words[i];
        const std::size_t n = v & (v & skip_bits ? run_max : 0x7FFFFFFFu);
        if (n > m - a) return false;
        if ((v & fill_bits) == fill_bits) {
            if (i + 1 >= w) return false;
            const std::uint32_t f = words[i + 1];
            for (std::size_t k = 0; k < n; ++k) pixels[a + k] ^= f;
            i += 2;
        } else if (v & skip_bits) {
            i += 1;
        } else {
            if (n > w - i - 1) return false;
            for (std::size_t k = 0; k < n; ++k) pixels[a + k] ^= words[i + 1 + k];
            i += 1 + n;
        }
        a += n;
    }
    return a == m;
}

}  // namespace picdecode
