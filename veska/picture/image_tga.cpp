// TGA read a row at a time: the header checks, colour map, run-length packets and row
// order of the general decoder, so that its rows are the pixels it gives. Bytes past the
// end of the data read as zero, as there.
#include <cstring>

#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

int tga_le16(Bytes d, std::size_t at) {
    return byte_or_zero(d, at) | byte_or_zero(d, at + 1) << 8;
}

// Channels a stored pixel of `bits` gives (0: none); 15 and 16 bits are 5-5-5 colour
// unless grey and alpha.
int tga_channels(int bits, bool grey, bool* rgb16) {
    *rgb16 = false;
    switch (bits) {
        case 8:
            return 1;
        case 16:
            // Sixteen bits are a grey byte and an alpha byte here; otherwise they share the 5-5-5
            // case below.
            if (grey) return 2;
            [[fallthrough]];
        case 15:
            *rgb16 = true;
            return 3;
        case 24:
        case 32:
            return bits / 8;
        default:
            return 0;
    }
}

void rgb16_of(Bytes d, std::size_t at, std::uint8_t* out) {
    const int px = tga_le16(d, at);
    // Five bits are scaled to the full byte range, rounding down: 31 gives 255 and 16 gives 131.
    // The top bit is ignored.
    out[0] = static_cast<std::uint8_t>(((px >> 10) & 31) * 255 / 31);
    out[1] = static_cast<std::uint8_t>(((px >> 5) & 31) * 255 / 31);
    out[2] = static_cast<std::uint8_t>((px & 31) * 255 / 31);
}

// The stored pixel at `*at` (a map entry for an index), advancing past it.
void read_pixel(const Tga_Rows& t, std::size_t* at, std::uint8_t* out) {
    if (t.index_bytes) {
        int index = t.index_bytes == 1 ? byte_or_zero(t.data, *at) : tga_le16(t.data, *at);
        const auto channels = static_cast<std::size_t>(t.channels);
        // An index past the map takes entry 0, which exists because an empty map is refused at the
        // start.
        if (static_cast<std::size_t>(index) >= t.map.size() / channels) index = 0;
        std::memcpy(out, &t.map[static_cast<std::size_t>(index) * channels], channels);
    } else if (t.rgb16) {
        rgb16_of(t.data, *at, out);
    } else {
        for (int k = 0; k < t.channels; ++k) out[k] = byte_or_zero(t.data, *at + static_cast<std::size_t>(k));
    }
    *at += static_cast<std::size_t>(t.pixel_bytes);
}

void to_rgba(const Tga_Rows& t, const std::uint8_t* p, std::uint8_t* o) {
    switch (t.channels) {
        case 1:
            o[0] = o[1] = o[2] = p[0], o[3] = 255;
            break;
        case 2:
            o[0] = o[1] = o[2] = p[0], o[3] = p[1];
            break;
        default:
            // Stored blue first, but for 5-5-5 colour, which is unpacked in order.
            o[0] = t.rgb16 ? p[0] : p[2], o[1] = p[1], o[2] = t.rgb16 ? p[2] : p[0];
            o[3] = t.channels == 4 ? p[3] : 255;
    }
}

}  // namespace

bool tga_rows_begin(Tga_Rows* t, Bytes d, std::int64_t max_pixels) {
    *t = Tga_Rows{};
    if (d.size() < 18 || d[1] > 1) return false;
    const bool mapped = d[1] == 1;
    const int type = d[2], bits = d[16];
    // The run-length types are the raw ones plus 8, so 9, 10 and 11 stand for 1, 2 and 3.
    if (mapped ? type != 1 && type != 9 : type != 2 && type != 3 && type != 10 && type != 11) return false;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    const int map_start = tga_le16(d, 3), map_entries = tga_le16(d, 5), map_bits = d[7];
    const int w = tga_le16(d, 12), h = tga_le16(d, 14);
    if (w < 1 || h < 1 || std::int64_t{w} * h > max_pixels) return false;
    // Only a view is kept, so the caller's bytes must stay in place until the last row is read.
    t->data = d;
    t->width = w, t->height = h;
    t->run_length = type >= 8;
    // With this bit clear the first stored row is the bottom of the picture.
    t->bottom_up = (d[17] & 0x20) == 0;
    std::size_t at = 18 + std::size_t{d[0]};
    if (mapped) {
        if (bits != 8 && bits != 16) return false;
        if (map_bits != 8 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
        t->channels = tga_channels(map_bits, false, &t->rgb16);
        if (map_entries == 0) return false;
        at += static_cast<std::size_t>(map_start);
        const auto channels = static_cast<std::size_t>(t->channels);
        t->map.resize(static_cast<std::size_t>(map_entries) * channels);
        // A 5-5-5 entry takes two bytes in the file but three in the map, so these are unpacked
        // one by one, and missing bytes read as zero.
        if (t->rgb16) {
            for (std::size_t e = 0; e < static_cast<std::size_t>(map_entries); ++e, at += 2)
                rgb16_of(d, at, &t->map[e * channels]);
        } else {
            // Other entries are copied in one block, so they must all be there. Testing `at` first
            // keeps the subtraction from wrapping.
            if (at > d.size() || d.size() - at < t->map.size()) return false;
            std::memcpy(t->map.data(), &d[at], t->map.size());
            at += t->map.size();
        }
        // A nonzero `index_bytes` is what tells read_pixel to go through the map.
        t->index_bytes = t->pixel_bytes = bits / 8;
    } else {
        // Clearing the run-length bit lets types 3 and 11 both count as grey.
        t->channels = tga_channels(bits, (type & ~8) == 3, &t->rgb16);
        t->pixel_bytes = t->rgb16 ? 2 : t->channels;
    }
    if (t->channels == 0) return false;
    t->pixels_at = at;
    const auto width = static_cast<std::size_t>(w);
    if (!t->run_length) {
        // Raw rows of true colour or grey are copied whole, so each must be there.
        const std::size_t row = width * static_cast<std::size_t>(t->pixel_bytes);
        // Dividing by the row size avoids a product that could overflow. Mapped and 5-5-5 rows may
        // be cut short, their missing bytes reading as zero.
        return mapped || t->rgb16 || (at <= d.size() && (d.size() - at) / row >= static_cast<std::size_t>(h));
    }
    // The packets, counted through to each row's start.
    t->starts.resize(static_cast<std::size_t>(h));
    // A packet may cross the end of a row, so each start keeps the position, the pixels left and
    // the repeated pixel. With rows of 4 pixels, a repeat of 6 leaves the second row starting with
    // 2 still to give. This is what lets tga_row take rows in any order.
    Tga_Rows::Row_Start s{.at = at};
    for (auto& start : t->starts) {
        start = s;
        for (int x = 0; x < w;) {
            if (s.left == 0) {
                const std::uint8_t command = byte_or_zero(d, s.at++);
                // The low seven bits hold the count less one and the top bit marks a repeat: 0x85
                // repeats one pixel 6 times, and 0x03 is followed by 4 separate pixels.
                s.left = 1 + (command & 127);
                s.repeating = command >> 7;
                if (s.repeating) read_pixel(*t, &s.at, s.pixel);
            }
            const int n = std::min(s.left, w - x);
            // Literal pixels are only stepped over here; a repeated one was already passed when
            // its packet was opened.
            if (!s.repeating) s.at += static_cast<std::size_t>(n) * static_cast<std::size_t>(t->pixel_bytes);
            s.left -= n, x += n;
        }
    }
    return true;
}

// Picture row `y` counts from the top whatever the stored order. The state is only read, so a row
// may be asked for again.
bool tga_row(Tga_Rows* t, int y, std::uint8_t* rgba) {
    if (y < 0 || y >= t->height) return false;
    // In a bottom-up picture of 10 rows, row 0 is stored row 9.
    const int stored = t->bottom_up ? t->height - 1 - y : y;
    const auto width = static_cast<std::size_t>(t->width);
    std::uint8_t pixel[4] = {};
    if (!t->run_length) {
        std::size_t at =
            t->pixels_at + static_cast<std::size_t>(stored) * width * static_cast<std::size_t>(t->pixel_bytes);
        for (std::size_t x = 0; x < width; ++x, rgba += 4) {
            read_pixel(*t, &at, pixel);
            to_rgba(*t, pixel, rgba);
        }
        return true;
    }
    // Worked on as a copy, so the saved start stays good for another call.
    Tga_Rows::Row_Start s = t->starts[static_cast<std::size_t>(stored)];
    for (std::size_t x = 0; x < width; ++x, rgba += 4) {
        if (s.left == 0) {
            const std::uint8_t command = byte_or_zero(t->data, s.at++);
            s.left = 1 + (command & 127);
            s.repeating = command >> 7;
            if (s.repeating) read_pixel(*t, &s.at, s.pixel);
        }
        // A literal packet reads a new pixel each time, while a repeat keeps the one read with its
        // command, or the one saved in the row's start. This must step through packets just as
        // tga_rows_begin does, or the saved starts would not match.
        if (!s.repeating) read_pixel(*t, &s.at, s.pixel);
        --s.left;
        to_rgba(*t, s.pixel, rgba);
    }
    return true;
}

}  // namespace veska
