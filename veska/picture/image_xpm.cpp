/*
 * Turns XPM text into an image of four bytes per pixel: red, green, blue, alpha. The C source
 * around the picture is not parsed; its quoted strings are collected and read by position as a
 * header, then the colour lines, then the pixel rows. The header's numbers are checked against
 * fixed limits and the input size before the pixel buffer is allocated. Broken structure yields no
 * image, while a colour that can't be understood becomes opaque black and loading goes on.
 */
#include "veska/picture/image_xpm.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "veska/picture/svg/svg_values.hpp"

namespace veska {

namespace {

// The contents of every double-quoted string, comments skipped; nothing when a string
// or comment is left open.
std::optional<std::vector<std::string>> xpm_strings(std::string_view t) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t.compare(i, 2, "/*") == 0) {
            auto end = t.find("*/", i + 2);
            if (end == std::string_view::npos) return {};
            i = end + 2;
        } else if (t[i] == '"') {
            std::string s;
            ++i;
            while (true) {
                if (i >= t.size()) return {};
                if (t[i] == '"') break;
                // The backslash is dropped and the next character kept as it is: an escaped quote
                // doesn't end the string, and \n yields the letter n.
                if (t[i] == '\\') {
                    if (++i >= t.size()) return {};
                }
                s.push_back(t[i++]);
            }
            ++i;
            out.push_back(std::move(s));
        } else {
            ++i;
        }
    }
    return out;
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The results are views into s, so its text must outlive them.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        auto start = i;
        while (i < s.size() && !space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Accepts plain digits only, without a sign. The nine-digit cap keeps the value below
// 1,000,000,000, so the sum can't overflow.
std::optional<std::int64_t> small_number(std::string_view w) {
    if (w.empty() || w.size() > 9) return {};
    std::int64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return {};
        v = v * 10 + (c - '0');
    }
    return v;
}

// Lower case is enough because xpm_color lowers the value first.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::array<std::uint8_t, 4> xpm_color(std::string value) {
    std::ranges::transform(value, value.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (value == "none") return {0, 0, 0, 0};
    if (!value.empty() && value[0] == '#') {
        auto hex = std::string_view(value).substr(1);
        if (hex.size() != 3 && hex.size() != 6 && hex.size() != 9 && hex.size() != 12) return {0, 0, 0, 255};
        auto digits = hex.size() / 3;
        std::uint64_t max = (std::uint64_t{1} << (4 * digits)) - 1;
        std::array<std::uint8_t, 4> out{0, 0, 0, 255};
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint64_t v = 0;
            for (std::size_t k = 0; k < digits; ++k) {
                int d = hex_digit(hex[c * digits + k]);
                if (d < 0) return {0, 0, 0, 255};
                v = v * 16 + static_cast<std::uint64_t>(d);
            }
            // Scales a channel of any digit count to 0..255, rounding to nearest. For #8ff, digits
            // is 1 and max is 15, so red is (8 * 255 + 7) / 15 = 136.
            out[c] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
        }
        return out;
    }
    // Names of several words arrive joined by spaces, so "Light Blue" is looked up as "lightblue".
    std::erase(value, ' ');
    for (std::string_view grey : {"gray", "grey"}) {
        if (value.starts_with(grey)) {
            // A percentage: gray50 gives (50 * 255 + 50) / 100 = 128. A bare "gray" or a number
            // above 100 falls through to the name lookup.
            if (auto n = small_number(std::string_view(value).substr(4)); n && *n <= 100) {
                auto g = static_cast<std::uint8_t>((*n * 255 + 50) / 100);
                return {g, g, g, 255};
            }
        }
    }
    if (auto rgb = svg_color_name(value))
        return {static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                static_cast<std::uint8_t>(*rgb), 255};
    return {0, 0, 0, 255};
}

// These words end a colour value. "s" counts here too, though the loader never takes a colour from
// it.
bool key_word(std::string_view w) {
    return w == "c" || w == "g" || w == "g4" || w == "m" || w == "s";
}

}  // namespace

std::optional<Image> image_load_xpm(std::span<const std::uint8_t> data) {
    auto strings = xpm_strings({reinterpret_cast<const char*>(data.data()), data.size()});
    if (!strings || strings->empty()) return {};
    auto head = words((*strings)[0]);
    if (head.size() < 4) return {};
    std::array<std::int64_t, 4> v{};
    for (std::size_t k = 0; k < 4; ++k) {
        auto n = small_number(head[k]);
        if (!n) return {};
        v[k] = *n;
    }
    auto [w, h, colours, cpp] = v;
    if (w < 1 || w > 16384 || h < 1 || h > 16384 || colours < 1 || colours > 1'048'576 || cpp < 1 || cpp > 8) return {};
    // Each pixel needs cpp characters of input, so a short file can't claim a huge picture and
    // force a large allocation.
    if (w * h > image_pixels_max || w * h * cpp > static_cast<std::int64_t>(data.size())) return {};
    // Surplus strings after the rows are ignored.
    if (static_cast<std::int64_t>(strings->size()) < 1 + colours + h) return {};

    // The keys are views into strings, which must stay alive and unchanged while the table is
    // used.
    std::unordered_map<std::string_view, std::array<std::uint8_t, 4>> table;
    for (std::int64_t c = 0; c < colours; ++c) {
        std::string_view line = (*strings)[static_cast<std::size_t>(1 + c)];
        if (static_cast<std::int64_t>(line.size()) < cpp) return {};
        // Cut off by length before splitting into words, since a code may itself contain spaces.
        auto code = line.substr(0, static_cast<std::size_t>(cpp));
        auto ws = words(line.substr(static_cast<std::size_t>(cpp)));
        std::array<std::uint8_t, 4> colour{0, 0, 0, 0};
        // The first key of the order with a value; an empty value lets a later word of
        // the same key, then the next key, give it.
        std::string value;
        for (std::string_view key : {"c", "g", "g4", "m"}) {
            for (auto at = std::ranges::find(ws, key); at != ws.end() && value.empty();
                 at = std::find(at + 1, ws.end(), key)) {
                // The value runs to the next key word: "c light blue m black" gives "light blue".
                for (auto it = at + 1; it != ws.end() && !key_word(*it); ++it) {
                    if (!value.empty()) value.push_back(' ');
                    value.append(*it);
                }
            }
            if (!value.empty()) break;
        }
        if (!value.empty()) colour = xpm_color(std::move(value));
        // A repeated code takes its last colour.
        table[code] = colour;
    }
    Image img;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    // Zero is transparent, which is what pixels with an unknown code keep.
    img.pixels.assign(static_cast<std::size_t>(w * h * 4), 0);
    img.version = 1;
    for (std::int64_t y = 0; y < h; ++y) {
        std::string_view row = (*strings)[static_cast<std::size_t>(1 + colours + y)];
        // A longer row is fine; its tail is never read.
        if (static_cast<std::int64_t>(row.size()) < w * cpp) return {};
        for (std::int64_t x = 0; x < w; ++x) {
            auto it = table.find(row.substr(static_cast<std::size_t>(x * cpp), static_cast<std::size_t>(cpp)));
            if (it == table.end()) continue;
            std::ranges::copy(it->second, img.pixels.begin() + (y * w + x) * 4);
        }
    }
    return img;
}

}  // namespace veska
