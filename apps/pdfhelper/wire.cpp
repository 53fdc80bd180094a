/*
 * Cuts a request line into fields, turns field text into typed values, and builds the bytes of an
 * answer. The number readers share two scanners that take a cursor and move it only on success;
 * the list, box and picture readers call them in turn and check the separator at the cursor
 * themselves. Readers that return an optional refuse bad text, while the others fall back to zero,
 * black or the part of the list read so far. The output functions append to the caller's string,
 * and nothing is kept between calls.
 */
#include "apps/pdfhelper/wire.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace pdfhelper {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_blanks(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    return pos;
}

// A decimal integer at `pos` as strtol reads it (blanks, a sign, digits), saturated at the
// int range; none when no digit follows. `pos` moves past what was read.
std::optional<int> scan_int(std::string_view s, std::size_t& pos) {
    // Works on a copy of the cursor, so that a failed read leaves `pos` where it was.
    std::size_t p = skip_blanks(s, pos);
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    if (p >= s.size() || !is_digit(s[p])) return std::nullopt;
    // The running value is capped at 2^32, which keeps a long run of digits from overflowing 64
    // bits yet stays above the int range, so the final clamp still saturates.
    std::int64_t v = 0;
    for (; p < s.size() && is_digit(s[p]); ++p)
        v = std::min<std::int64_t>(v * 10 + (s[p] - '0'), std::int64_t{1} << 32);
    pos = p;
    v = negative ? -v : v;
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A real at `pos` as strtod reads one in the C locale (blanks, a sign, digits, a point,
// an exponent); `pos` moves past it.
std::optional<double> scan_real(std::string_view s, std::size_t& pos) {
    std::size_t p = skip_blanks(s, pos);
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    // from_chars takes a minus sign itself but neither leading blanks nor a plus, hence the
    // handling above. Without this check "+-1" would be read as a number.
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), v, std::chars_format::general);
    // A value too large for a double, such as 1e999, ends here as no number; "inf" and "nan" get
    // through, so callers that need finite values must check.
    if (ec != std::errc{}) return std::nullopt;
    pos = static_cast<std::size_t>(end - s.data());
    return negative ? -v : v;
}


}  // namespace

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        // Advancing `i` here uses up both characters of the pair, so an escaped backslash cannot
        // start another escape.
        char next = text[++i];
        out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next);
    }
    return out;
}

// The inverse of unescape. A CR passes through unchanged, unlike in append_escaped.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

Request split_request(std::string_view line) {
    Request r;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        std::string_view piece =
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        // Unescaping comes after the cut, so a TAB that was sent escaped ends up inside its field
        // and does not split it.
        r.field[static_cast<std::size_t>(r.n++)] = unescape(piece);
        if (tab == std::string_view::npos || r.n == max_fields) break;
        // After a TAB at the end of the line, `start` equals the line's length; the next pass then
        // finds no TAB and adds one empty field.
        start = tab + 1;
    }
    return r;
}

// Shifting the bytes out makes the order independent of the host: 0x01020304 goes out as 4, 3, 2,
// 1.
std::array<std::uint8_t, 8> answer_header(Status status, std::uint32_t length) {
    return {static_cast<std::uint8_t>(status),
            0,
            0,
            0,
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 24)};
}

void append_cleaned(std::string& out, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) out.push_back(*p == '\t' || *p == '\n' || *p == '\r' ? ' ' : *p);
}

void append_escaped(std::string& out, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                // Reading p[1] stays within the text, since at the last character it is the
                // terminating zero.
                if (p[1] != '\n') out += "\\n";  // a CR before an LF is dropped; the LF says it
                break;
            default:
                out.push_back(*p);
        }
    }
}

// No argument may point into `out`: the long path resizes it before formatting, which can move its
// buffer.
void appendf(std::string& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so the second pass for long text needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // vsnprintf returns the full length without the terminating zero, so 255 characters still fit
    // in `small` and 256 do not.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
    } else {
        std::size_t at = out.size();
        // One extra byte makes room for the zero that vsnprintf writes; the second resize takes it
        // off again.
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// Sends the float's bit pattern in the byte order of put_u32.
void put_f32(std::string& out, float v) {
    put_u32(out, std::bit_cast<std::uint32_t>(v));
}

std::optional<int> read_whole(std::string_view text) {
    // The largest int has ten digits, so longer text is refused, even if it is only padded with
    // zeros. Ten digits cannot overflow the 64-bit sum, and the range check follows the loop.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

int read_int(std::string_view text) {
    std::size_t pos = 0;
    return scan_int(text, pos).value_or(0);
}

double read_real(std::string_view text) {
    std::size_t pos = 0;
    return scan_real(text, pos).value_or(0.0);
}

std::optional<Box> read_box(std::string_view text, std::size_t* used) {
    double v[4];
    std::size_t pos = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != ',') return std::nullopt;
            ++pos;
        }
        auto r = scan_real(text, pos);
        if (!r || !std::isfinite(*r)) return std::nullopt;
        v[k] = *r;
    }
    // Written only on success. Text after the fourth number is not an error here; `used` lets
    // read_boxes see what follows.
    if (used) *used = pos;
    return Box{v[0], v[1], v[2], v[3]};
}

std::vector<Box> read_boxes(std::string_view text) {
    std::vector<Box> boxes;
    std::size_t pos = 0;
    // `pos` may equal the size after a final ";". The empty rest then makes no box and ends the
    // loop, so "0,0,1,1;" gives one box.
    while (pos <= text.size()) {
        std::size_t used = 0;
        auto box = read_box(text.substr(pos), &used);
        if (!box) break;
        boxes.push_back(*box);
        pos += used;
        if (pos >= text.size() || text[pos] != ';') break;
        ++pos;
    }
    return boxes;
}

Colour16 read_colour(std::string_view text) {
    std::size_t p = skip_blanks(text, 0);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // The prefix is skipped only when a hex digit follows it; otherwise just its 0 is read.
    if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        hex_digit(text[p + 2]) >= 0)
        p += 2;
    // Saturates at 32 bits, so an overlong number such as "100000000" reads as white. Only the low
    // 24 bits become channels: "12345678" gives 0x34, 0x56 and 0x78.
    std::uint64_t v = 0;
    for (; p < text.size() && hex_digit(text[p]) >= 0; ++p)
        v = std::min<std::uint64_t>(v * 16 + static_cast<std::uint64_t>(hex_digit(text[p])), 0xffffffffull);
    // A minus sign wraps around in 32 bits: "-1" becomes 0xffffffff, which is white.
    if (negative) v = static_cast<std::uint32_t>(-static_cast<std::int64_t>(v));
    auto wide = [](std::uint64_t c) { return static_cast<std::uint16_t>((c & 0xff) * 257); };
    return {wide(v >> 16), wide(v >> 8), wide(v)};
}

std::optional<Picture> read_picture(std::string_view text) {
    std::size_t pos = 0;
    auto w = scan_int(text, pos);
    if (!w || pos >= text.size() || text[pos] != ',') return std::nullopt;
    ++pos;
    auto h = scan_int(text, pos);
    if (!h || pos >= text.size() || text[pos] != ',') return std::nullopt;
    ++pos;
    if (*w < 1 || *w > max_picture_side || *h < 1 || *h > max_picture_side) return std::nullopt;
    // The sides are checked first, so this is at most 4096 × 4096 pixels.
    const std::size_t pixels = static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h);
    std::string_view data = text.substr(pos);
    // Base64 is four characters for three bytes: a length that cannot hold the pixels is
    // turned away before anything is allocated.
    if (data.size() != (pixels * 4 + 2) / 3 * 4) return std::nullopt;
    std::vector<std::uint8_t> rgba(pixels * 4);
    std::size_t got = 0;
    // With no characters to ignore and no end pointer, decoding fails on any foreign character.
    // The size still has to be compared: for two pixels the 12 characters could also hold 7 bytes,
    // depending on the padding.
    if (sodium_base642bin(rgba.data(), rgba.size(), data.data(), data.size(), nullptr, &got, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        got != rgba.size())
        return std::nullopt;
    Picture pic{.width = *w, .height = *h, .argb = std::vector<std::uint32_t>(pixels)};
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2], a = rgba[4 * i + 3];
        // The division rounds down, and a colour byte never exceeds its alpha, as premultiplied
        // pixels require: 100 at alpha 128 gives 12800 / 255 = 50.
        pic.argb[i] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
    return pic;
}

std::vector<int> read_choices(std::string_view text, int items) {
    std::vector<int> picked;
    std::size_t pos = 0;
    while (true) {
        auto index = scan_int(text, pos);
        if (!index) break;
        // An index out of range is dropped but reading goes on. Order and duplicates are kept as
        // sent.
        if (*index >= 0 && *index < items) picked.push_back(*index);
        if (pos >= text.size() || text[pos] != ',') break;
        ++pos;
    }
    return picked;
}

}  // namespace pdfhelper
