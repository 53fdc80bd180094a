// Progressive JPEG pictures decoded a row of MCUs at a time. Each scan visits the blocks of
// its components in an order fixed by the frame (an interleaved scan MCU by MCU, padding blocks
// included; a scan of one component its real blocks row by row), so with a bit reader, DC
// predictors, an end-of-band run and a restart count for every scan, the scans can all be
// advanced together over one row of MCUs, in the order the file has them, after which that
// row's coefficients are final. The steps after the coefficients are the library's own at full
// size, so that the picture is the one it gives.
#include "veska/picture/jpeg_progressive.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "veska/picture/jpeg_smooth.hpp"
#include "veska/picture/rows.hpp"

namespace veska {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Zig-zag position to natural position, with entries past the end for a run that overshoots
// the band in damaged data.
constexpr std::uint8_t natural_order[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

std::uint32_t be16(Bytes d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}

// ---- Huffman tables ----

constexpr int lookahead_bits = 9;

struct Huffman_Table {
    // The next 9 bits to (code length << 8 | symbol); 0 for codes longer than 9 bits.
    std::array<std::uint16_t, 1 << lookahead_bits> fast{};
    std::array<std::int32_t, 18> max_code{};      // the largest code of each length, -1 for none
    std::array<std::int32_t, 17> value_offset{};  // a code's symbol index less the code
    std::array<std::uint8_t, 256> symbols{};
    int count = 0;
};

// The table of a DHT segment's counts and symbols; false for counts no code fits (more codes
// of a length than there is room for), as the library refuses them.
bool huffman_build(const std::uint8_t counts[16], Bytes symbols, Huffman_Table* t) {
    *t = Huffman_Table{};
    t->count = static_cast<int>(symbols.size());
    std::copy(symbols.begin(), symbols.end(), t->symbols.begin());
    std::int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        t->value_offset[length] = k - code;
        if (n && code + n >= (1 << length)) return false;  // the all-ones code is not one
        for (int i = 0; i < n; ++i, ++k, ++code) {
            if (length <= lookahead_bits) {
                const int spread = 1 << (lookahead_bits - length);
                for (int j = 0; j < spread; ++j)
                    t->fast[(code << (lookahead_bits - length)) + j] =
                        static_cast<std::uint16_t>(length << 8 | t->symbols[k]);
            }
        }
        t->max_code[length] = n ? code - 1 : -1;
        code <<= 1;
    }
    t->max_code[17] = 0x7FFFFFFF;
    return true;
}

// ---- reading a scan's bits ----

// The coded data of one scan, most significant bit first, with the stuffed zero after each
// 0xFF taken out. Past the data (a marker, the end of the file) the reader gives zero bits,
// as the library does, and counts them: a block that took any of them ran out of data.
struct Bit_Reader {
    const std::uint8_t* at = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t bits = 0;  // the next `count` bits at the top
    int count = 0;
    int padding = 0;  // of those, the zero bits past the data, at the bottom
    bool at_marker = false;
};

void refill(Bit_Reader* r) {
    while (r->count <= 56) {
        std::uint64_t byte = 0;
        if (!r->at_marker && r->at < r->end) {
            if (*r->at != 0xFF) {
                byte = *r->at++;
            } else {
                const std::uint8_t* q = r->at + 1;
                while (q < r->end && *q == 0xFF) ++q;
                if (q < r->end && *q == 0) {
                    byte = 0xFF;
                    r->at = q + 1;
                } else {
                    r->at_marker = true;  // left pointing at the marker
                    r->padding += 8;
                }
            }
        } else {
            r->padding += 8;
        }
        r->bits |= byte << (56 - r->count);
        r->count += 8;
    }
}

std::uint32_t get_bits(Bit_Reader* r, int n) {
    if (n == 0) return 0;
    if (r->count < n) refill(r);
    const auto v = static_cast<std::uint32_t>(r->bits >> (64 - n));
    r->bits <<= n;
    r->count -= n;
    return v;
}

bool ran_out(const Bit_Reader& r) {
    return r.count < r.padding;
}

// A value of `s` bits as the format extends it to a signed one.
std::int32_t extend(std::uint32_t v, int s) {
    return v < (1u << (s - 1)) ? static_cast<std::int32_t>(v) - (1 << s) + 1 : static_cast<std::int32_t>(v);
}

// The next symbol; a code no table entry has gives 0 after 16 bits and sets `*bad`.
inline int huffman_decode(Bit_Reader* r, const Huffman_Table& t, bool* bad) {
    if (r->count < 16) refill(r);
    const std::uint16_t e = t.fast[r->bits >> (64 - lookahead_bits)];
    if (e) {
        r->bits <<= e >> 8;
        r->count -= e >> 8;
        return e & 0xFF;
    }
    int length = lookahead_bits + 1;
    auto code = static_cast<std::int32_t>(r->bits >> (64 - length));
    while (length <= 16 && code > t.max_code[length]) code = static_cast<std::int32_t>(r->bits >> (64 - ++length));
    if (length > 16) {
        r->bits <<= 16;
        r->count -= 16;
        *bad = true;
        return 0;
    }
    r->bits <<= length;
    r->count -= length;
    const std::int32_t k = code + t.value_offset[length];
    if (k < 0 || k >= t.count) {
        *bad = true;
        return 0;
    }
    return t.symbols[static_cast<std::size_t>(k)];
}

// ---- the frame and its scans ----

struct Component {
    int id = 0, h = 1, v = 1, quant = 0;
    int width = 0, height = 0;              // samples, downsampled
    int blocks_wide = 0, blocks_high = 0;   // real blocks
    int band_blocks = 0;                    // blocks across a band: the MCUs' h each
    bool quant_latched = false;             // its table, taken when it first appears in a scan
    std::array<std::uint16_t, 64> table{};  // natural order
    Jpeg_Coefficient_Bits bits;             // of its first coefficients, after the last scan
    // Bands of v rows of band_blocks blocks (the last few when smoothed), the one being decoded
    // from block `band_at` on.
    std::vector<std::int16_t> coefficients;
    std::vector<std::uint64_t> nonzero;  // each block's nonzero AC coefficients, by zig-zag bit
    std::size_t band_at = 0;
    std::vector<std::uint8_t> samples[3];  // the last three bands' samples, v × 8 rows each
    std::size_t stride = 0;                // of a row of samples
};

struct Scan {
    int count = 0;
    int components[4] = {};  // indices into the frame's
    int ss = 0, se = 0, ah = 0, al = 0;
    Huffman_Table tables[4];  // each component's: DC for a first DC scan, AC for an AC scan
    int restart_interval = 0;
    Bit_Reader bits;
    std::int32_t predictors[4] = {};
    std::uint32_t end_of_bands = 0;
    int restarts_left = 0;
    bool out_of_data = false;  // until the next restart
    bool dead = false;         // out of data with no restart marker after it
};

struct Frame {
    int width = 0, height = 0, h_max = 1, v_max = 1;
    int mcus_wide = 0, mcus_high = 0;
    bool ended = false;  // by its end marker, not cut short
    std::vector<Component> components;
    std::vector<Scan> scans;
};

enum class Parse : std::uint8_t { Read, Not_Handled, Refused };

// The quantisation tables as the file defines them, in natural order.
struct Tables {
    std::array<std::uint16_t, 64> quant[4] = {};
    bool quant_defined[4] = {};
    Huffman_Table huffman[2][4];  // DC, AC
    bool huffman_defined[2][4] = {};
};

bool read_dqt(Bytes seg, Tables* t) {
    for (std::size_t p = 0; p < seg.size();) {
        const int precision = seg[p] >> 4, id = seg[p] & 15;
        if (precision > 1 || id > 3) return false;
        const std::size_t size = 1 + 64 * static_cast<std::size_t>(precision + 1);
        if (seg.size() - p < size) return false;
        for (int k = 0; k < 64; ++k)
            t->quant[id][natural_order[k]] =
                static_cast<std::uint16_t>(precision ? be16(seg, p + 1 + 2 * static_cast<std::size_t>(k))
                                                     : seg[p + 1 + static_cast<std::size_t>(k)]);
        t->quant_defined[id] = true;
        p += size;
    }
    return true;
}

bool read_dht(Bytes seg, Tables* t) {
    for (std::size_t p = 0; p < seg.size();) {
        if (seg.size() - p < 17) return false;
        const int kind = seg[p] >> 4, id = seg[p] & 15;
        if (kind > 1 || id > 3) return false;
        std::size_t total = 0;
        for (int i = 0; i < 16; ++i) total += seg[p + 1 + static_cast<std::size_t>(i)];
        if (total > 256 || seg.size() - p - 17 < total) return false;
        if (!huffman_build(&seg[p + 1], seg.subspan(p + 17, total), &t->huffman[kind][id])) return false;
        t->huffman_defined[kind][id] = true;
        p += 17 + total;
    }
    return true;
}

Parse read_sof(Bytes seg, Frame* f) {
    if (seg.size() < 6 || seg[0] != 8) return Parse::Not_Handled;
    f->height = static_cast<int>(be16(seg, 1));
    f->width = static_cast<int>(be16(seg, 3));
    const int n = seg[5];
    if ((n != 1 && n != 3) || seg.size() < 6 + 3 * static_cast<std::size_t>(n) || f->width == 0 || f->height == 0)
        return Parse::Not_Handled;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = 6 + 3 * static_cast<std::size_t>(i);
        Component c;
        c.id = seg[at], c.h = seg[at + 1] >> 4, c.v = seg[at + 1] & 15, c.quant = seg[at + 2];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return Parse::Not_Handled;
        for (const Component& o : f->components)
            if (o.id == c.id) return Parse::Not_Handled;
        f->h_max = std::max(f->h_max, c.h);
        f->v_max = std::max(f->v_max, c.v);
        f->components.push_back(c);
    }
    auto up = [](std::int64_t a, std::int64_t b) { return static_cast<int>((a + b - 1) / b); };
    f->mcus_wide = up(f->width, 8 * f->h_max);
    f->mcus_high = up(f->height, 8 * f->v_max);
    for (Component& c : f->components) {
        // Chroma at half or the same resolution across and down: the library's smooth upsampling.
        const int across = f->h_max / c.h, down = f->v_max / c.v;
        if (f->h_max % c.h || f->v_max % c.v || across > 2 || down > 2) return Parse::Not_Handled;
        c.width = up(std::int64_t{f->width} * c.h, f->h_max);
        c.height = up(std::int64_t{f->height} * c.v, f->v_max);
        c.blocks_wide = up(c.width, 8);
        c.blocks_high = up(c.height, 8);
        c.band_blocks = f->mcus_wide * c.h;
    }
    return Parse::Read;
}

Parse read_sos(Bytes seg, const Tables& t, int restart_interval, Frame* f) {
    if (seg.empty()) return Parse::Not_Handled;
    const std::size_t n = seg[0];
    if (n < 1 || n > 4 || seg.size() < 4 + 2 * n) return Parse::Not_Handled;
    Scan s;
    s.count = static_cast<int>(n);
    s.ss = seg[1 + 2 * n], s.se = seg[2 + 2 * n], s.ah = seg[3 + 2 * n] >> 4, s.al = seg[3 + 2 * n] & 15;
    if (s.ss > s.se || s.se > 63 || s.ah > 13 || s.al > 13 || (s.ss == 0 && s.se != 0) || (s.ss > 0 && n != 1))
        return Parse::Not_Handled;
    for (std::size_t i = 0; i < n; ++i) {
        const int id = seg[1 + 2 * i], dc = seg[2 + 2 * i] >> 4, ac = seg[2 + 2 * i] & 15;
        const auto found =
            std::find_if(f->components.begin(), f->components.end(), [&](const Component& c) { return c.id == id; });
        if (found == f->components.end()) return Parse::Not_Handled;
        const int index = static_cast<int>(found - f->components.begin());
        for (std::size_t j = 0; j < i; ++j)
            if (s.components[j] == index) return Parse::Not_Handled;
        s.components[i] = index;
        Component& c = *found;
        if (!c.quant_latched) {
            if (!t.quant_defined[c.quant]) return Parse::Refused;
            c.table = t.quant[c.quant];
            c.quant_latched = true;
        }
        if (s.ss == 0 && s.ah != 0) continue;  // DC refinement reads bits, not codes
        const int kind = s.ss == 0 ? 0 : 1, table = s.ss == 0 ? dc : ac;
        if (table > 3 || !t.huffman_defined[kind][table]) return Parse::Refused;
        s.tables[i] = t.huffman[kind][table];
        // A DC difference is at most 15 bits; the library refuses a table coding more.
        if (kind == 0)
            for (int k = 0; k < s.tables[i].count; ++k)
                if (s.tables[i].symbols[static_cast<std::size_t>(k)] > 15) return Parse::Refused;
    }
    s.restart_interval = restart_interval;
    s.restarts_left = restart_interval;
    f->scans.push_back(std::move(s));
    return Parse::Read;
}

// Where the coded data from `at` on ends: the first marker other than a restart marker.
std::size_t scan_end(Bytes d, std::size_t at) {
    while (at < d.size()) {
        const void* ff = std::memchr(&d[at], 0xFF, d.size() - at);
        if (!ff) return d.size();
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - d.data());
        if (at + 1 >= d.size()) return d.size();
        const std::uint8_t next = d[at + 1];
        if (next == 0 || (next >= 0xD0 && next <= 0xD7))
            at += 2;
        else if (next == 0xFF)
            at += 1;
        else
            return at;
    }
    return d.size();
}

// The frame and every scan of a progressive picture, each scan's reader at its data. A file
// ending inside its markers after its first scan keeps the scans before.
Parse read_frame(Bytes d, Frame* f) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return Parse::Not_Handled;
    Tables tables;
    int restart_interval = 0;
    bool frame = false, jfif = false, adobe = false;
    int adobe_transform = -1;
    std::size_t p = 2;
    while (p + 1 < d.size()) {
        if (d[p] != 0xFF) {  // stray bytes before a marker, which the library skips
            ++p;
            continue;
        }
        const std::uint8_t m = d[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0xD9) {
            f->ended = true;
            break;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            p += 2;
            continue;
        }
        if (m == 0xD8) return Parse::Not_Handled;
        if (p + 4 > d.size()) break;
        const std::size_t length = be16(d, p + 2);
        if (length < 2 || length > d.size() - p - 2) {
            if (f->scans.empty()) return Parse::Not_Handled;
            break;
        }
        const Bytes seg = d.subspan(p + 4, length - 2);
        p += 2 + length;
        if (m == 0xC2) {
            if (frame) return Parse::Not_Handled;
            if (const Parse r = read_sof(seg, f); r != Parse::Read) return r;
            frame = true;
        } else if ((m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xDC) {
            return Parse::Not_Handled;  // another coding, or a height given after the data
        } else if (m == 0xC4) {
            if (!read_dht(seg, &tables)) return Parse::Refused;
        } else if (m == 0xDB) {
            if (!read_dqt(seg, &tables)) return Parse::Refused;
        } else if (m == 0xDD) {
            if (seg.size() < 2) return Parse::Refused;
            restart_interval = static_cast<int>(be16(seg, 0));
        } else if (m == 0xE0) {
            jfif = jfif || (seg.size() >= 5 && std::memcmp(seg.data(), "JFIF\0", 5) == 0);
        } else if (m == 0xEE) {
            if (seg.size() >= 12 && std::memcmp(seg.data(), "Adobe", 5) == 0) {
                adobe = true;
                adobe_transform = seg[11];
            }
        } else if (m == 0xDA) {
            if (!frame) return Parse::Not_Handled;
            if (static_cast<int>(f->scans.size()) >= jpeg_scans_max) return Parse::Refused;
            if (const Parse r = read_sos(seg, tables, restart_interval, f); r != Parse::Read) return r;
            const std::size_t end = scan_end(d, p);
            Bit_Reader& bits = f->scans.back().bits;
            bits.at = d.data() + p;
            bits.end = d.data() + end;
            p = end;
        }
    }
    if (!frame || f->scans.empty()) return Parse::Not_Handled;
    // Three components are YCbCr unless the file says they are RGB, as the library reads them.
    if (f->components.size() == 3 && !jfif) {
        const bool rgb = adobe ? adobe_transform == 0
                               : f->components[0].id == 'R' && f->components[1].id == 'G' && f->components[2].id == 'B';
        if (rgb) return Parse::Not_Handled;
    }
    return Parse::Read;
}

// ---- decoding the blocks of a row of MCUs ----

struct Band_Decode {
    Frame* frame;
    bool damaged = false;
    bool refused = false;  // a DC value past what the library takes
};

// The bits of zig-zag positions `from` to `to`.
std::uint64_t zigzag_range(int from, int to) {
    if (from > to || from > 63) return 0;
    const std::uint64_t up_to = to >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to + 1)) - 1;
    return up_to & ~((std::uint64_t{1} << from) - 1);
}

// A coefficient set at zig-zag position `z` (past the end in damaged data: the last one).
void set_coefficient(std::int16_t* block, std::uint64_t* nonzero, int z, std::int16_t value) {
    const int at = std::min(z, 63);
    block[natural_order[at]] = value;
    if (value)
        *nonzero |= std::uint64_t{1} << at;
    else
        *nonzero &= ~(std::uint64_t{1} << at);
}

// The block's coefficients the scan codes; `nonzero` follows which AC ones are nonzero, so that
// a refinement's run of blocks with nothing new visits only those.
void decode_block(Band_Decode* b, Scan& s, int k, std::int16_t* block, std::uint64_t* nonzero) {
    Bit_Reader* r = &s.bits;
    if (s.ss == 0) {
        if (s.ah == 0) {
            const int size = huffman_decode(r, s.tables[k], &b->damaged);
            const std::int64_t dc = std::int64_t{s.predictors[k]} + (size ? extend(get_bits(r, size), size) : 0);
            if (dc > INT32_MAX || dc < INT32_MIN) {
                b->refused = true;
                return;
            }
            s.predictors[k] = static_cast<std::int32_t>(dc);
            block[0] = static_cast<std::int16_t>(static_cast<std::uint32_t>(dc) << s.al);
        } else if (get_bits(r, 1)) {
            block[0] = static_cast<std::int16_t>(block[0] | (1 << s.al));
        }
        return;
    }
    const Huffman_Table& t = s.tables[k];
    if (s.ah == 0) {
        if (s.end_of_bands > 0) {
            --s.end_of_bands;
            return;
        }
        for (int z = s.ss; z <= s.se; ++z) {
            const int rs = huffman_decode(r, t, &b->damaged), run = rs >> 4, size = rs & 15;
            if (size) {
                z += run;
                set_coefficient(
                    block, nonzero, z,
                    static_cast<std::int16_t>(static_cast<std::uint32_t>(extend(get_bits(r, size), size)) << s.al));
            } else if (run == 15) {
                z += 15;
            } else {
                s.end_of_bands = (1u << run) + get_bits(r, run) - 1;
                break;
            }
        }
        return;
    }
    // A refinement: one more bit of each coefficient already nonzero, and new ones of ±1.
    const int p1 = 1 << s.al, m1 = -(1 << s.al);
    auto refine = [&](std::int16_t* c) {
        if (get_bits(r, 1) && (*c & p1) == 0) *c = static_cast<std::int16_t>(*c + (*c >= 0 ? p1 : m1));
    };
    int z = s.ss;
    if (s.end_of_bands == 0) {
        for (; z <= s.se; ++z) {
            const int rs = huffman_decode(r, t, &b->damaged);
            int run = rs >> 4, value = 0;
            if (rs & 15) {
                if ((rs & 15) != 1) b->damaged = true;
                value = get_bits(r, 1) ? p1 : m1;
            } else if (run != 15) {
                s.end_of_bands = (1u << run) + get_bits(r, run);
                break;
            }
            do {
                std::int16_t* c = &block[natural_order[z]];
                if (*c != 0)
                    refine(c);
                else if (--run < 0)
                    break;
                ++z;
            } while (z <= s.se);
            if (value) set_coefficient(block, nonzero, z, static_cast<std::int16_t>(value));
        }
    }
    if (s.end_of_bands > 0) {
        for (std::uint64_t left = *nonzero & zigzag_range(z, s.se); left; left &= left - 1)
            refine(&block[natural_order[std::countr_zero(left)]]);
        --s.end_of_bands;
    }
}

// At a restart marker: the bits left before it are dropped, and the predictors and run start
// again. Without one (the data ended), the scan has nothing more.
void restart(Scan& s) {
    Bit_Reader& r = s.bits;
    const std::uint8_t* p = r.at;
    while (p + 1 < r.end && !(p[0] == 0xFF && p[1] != 0 && p[1] != 0xFF)) ++p;
    std::fill(std::begin(s.predictors), std::end(s.predictors), 0);
    s.end_of_bands = 0;
    s.restarts_left = s.restart_interval;
    if (p + 1 < r.end && p[1] >= 0xD0 && p[1] <= 0xD7) {
        r = Bit_Reader{.at = p + 2, .end = r.end};
        s.out_of_data = false;
    } else {
        s.dead = true;
    }
}

// Advances the scan over the blocks of MCU row `row`.
void decode_band(Band_Decode* b, Scan& s, int row) {
    Frame& f = *b->frame;
    auto mcu = [&](auto&& blocks) {
        if (s.restart_interval) {
            if (s.restarts_left == 0) restart(s);
            --s.restarts_left;
        }
        if (s.dead || s.out_of_data) return;
        blocks();
        if (ran_out(s.bits)) {
            s.out_of_data = true;
            b->damaged = true;
            if (!s.restart_interval) s.dead = true;
        }
    };
    if (s.count > 1) {
        for (int mx = 0; mx < f.mcus_wide && !s.dead && !b->refused; ++mx) {
            mcu([&] {
                for (int k = 0; k < s.count; ++k) {
                    Component& c = f.components[static_cast<std::size_t>(s.components[k])];
                    for (int by = 0; by < c.v; ++by)
                        for (int bx = 0; bx < c.h; ++bx) {
                            const std::size_t at =
                                static_cast<std::size_t>(by) * static_cast<std::size_t>(c.band_blocks) +
                                static_cast<std::size_t>(mx * c.h + bx);
                            decode_block(b, s, k, &c.coefficients[(c.band_at + at) * 64], &c.nonzero[c.band_at + at]);
                        }
                }
            });
        }
        return;
    }
    Component& c = f.components[static_cast<std::size_t>(s.components[0])];
    const int rows = std::min(c.v, c.blocks_high - row * c.v);
    const std::uint64_t band = zigzag_range(s.ss, s.se);
    for (int by = 0; by < rows && !s.dead && !b->refused; ++by)
        for (int bx = 0; bx < c.blocks_wide && !s.dead; ++bx) {
            // Inside a run of ended bands a first AC scan codes nothing, and a refinement only a bit
            // of each nonzero coefficient: blocks without any are passed over together.
            if (s.ss > 0 && s.end_of_bands > 0 && !s.restart_interval) {
                const std::size_t at = c.band_at +
                                       static_cast<std::size_t>(by) * static_cast<std::size_t>(c.band_blocks) +
                                       static_cast<std::size_t>(bx);
                if (s.ah == 0) {
                    const int n = static_cast<int>(
                        std::min<std::uint32_t>(s.end_of_bands, static_cast<std::uint32_t>(c.blocks_wide - bx)));
                    s.end_of_bands -= static_cast<std::uint32_t>(n);
                    bx += n - 1;
                    continue;
                }
                if ((c.nonzero[at] & band) == 0) {
                    --s.end_of_bands;
                    continue;
                }
            }
            mcu([&] {
                const std::size_t at = c.band_at +
                                       static_cast<std::size_t>(by) * static_cast<std::size_t>(c.band_blocks) +
                                       static_cast<std::size_t>(bx);
                decode_block(b, s, 0, &c.coefficients[at * 64], &c.nonzero[at]);
            });
        }
}

// ---- from coefficients to samples: the library's accurate integer IDCT ----

// A DC-only block's value to a sample, as the library's range limit does it (out-of-range
// values of damaged data wrap as there).
struct Range_Limit {
    std::uint8_t table[1024];
    Range_Limit() {
        for (int m = 0; m < 1024; ++m)
            table[m] = static_cast<std::uint8_t>(m < 128 ? m + 128 : m < 512 ? 255 : m < 896 ? 0 : m - 896);
    }
    std::uint8_t operator()(std::int64_t x) const { return table[static_cast<std::uint64_t>(x) & 1023]; }
};
const Range_Limit range_limit;

// By value, not through std::clamp's references: the sanitized build gives those a frame of
// their own at every pixel.
inline std::uint8_t clamp_sample(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

constexpr int const_bits = 13, pass1_bits = 2;
constexpr std::int32_t fix_0_298631336 = 2446, fix_0_390180644 = 3196, fix_0_541196100 = 4433, fix_0_765366865 = 6270,
                       fix_0_899976223 = 7373, fix_1_175875602 = 9633, fix_1_501321110 = 12299, fix_1_847759065 = 15137,
                       fix_1_961570560 = 16069, fix_2_053119869 = 16819, fix_2_562915447 = 20995,
                       fix_3_072711026 = 25172;

// The inputs of each pass are held to ±2^14, which no 8-bit picture's coefficients or first
// pass reach (a sample is within ±2^12 of them), so that 32-bit sums cannot overflow on damaged
// data and the eight columns go through at once.
constexpr std::int32_t idct_bound = 1 << 14;

// Eight 32-bit lanes: a row of a block, each lane a column, so that a 1-D pass over the eight
// columns is a few vector sums (two registers of four where the processor has no wider ones).
using Lanes = std::int32_t __attribute__((vector_size(32)));

// In place: a vector by value is passed in registers only where the processor has them.
inline void idct_bound_lanes(Lanes& v) {
    const Lanes low = Lanes{} - idct_bound, high = Lanes{} + idct_bound;
    v = v < low ? low : v;
    v = v > high ? high : v;
}

// One 1-D pass over the eight columns of `v` (rows are frequencies) at once, each result
// `(sum + round) >> shift`; the even and odd parts of the accurate integer IDCT.
inline void idct_columns(const Lanes (&v)[8], Lanes (&out)[8], std::int32_t round, int shift) {
    Lanes z2 = v[2], z3 = v[6];
    Lanes z1 = (z2 + z3) * fix_0_541196100;
    const Lanes t2 = z1 + z3 * -fix_1_847759065, t3 = z1 + z2 * fix_0_765366865;
    z2 = v[0], z3 = v[4];
    const Lanes t0 = (z2 + z3) * (1 << const_bits) + round, t1 = (z2 - z3) * (1 << const_bits) + round;
    const Lanes t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    Lanes o0 = v[7], o1 = v[5], o2 = v[3], o3 = v[1];
    z1 = o0 + o3, z2 = o1 + o2, z3 = o0 + o2;
    Lanes z4 = o1 + o3;
    const Lanes z5 = (z3 + z4) * fix_1_175875602;
    o0 *= fix_0_298631336, o1 *= fix_2_053119869, o2 *= fix_3_072711026, o3 *= fix_1_501321110;
    z1 *= -fix_0_899976223, z2 *= -fix_2_562915447, z3 *= -fix_1_961570560, z4 *= -fix_0_390180644;
    z3 += z5, z4 += z5;
    o0 += z1 + z3, o1 += z2 + z4, o2 += z2 + z3, o3 += z1 + z4;
    out[0] = (t10 + o3) >> shift, out[7] = (t10 - o3) >> shift;
    out[1] = (t11 + o2) >> shift, out[6] = (t11 - o2) >> shift;
    out[2] = (t12 + o1) >> shift, out[5] = (t12 - o1) >> shift;
    out[3] = (t13 + o0) >> shift, out[4] = (t13 - o0) >> shift;
}

// The eight rows of `m` as its columns.
inline void transpose(const Lanes (&m)[8], Lanes (&t)[8]) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t[x][y] = m[y][x];
}

// Where the processor may have wider vectors, the steps on lanes are made twice, for them and
// without, and the one that fits is taken when the program starts (not under the sanitizers,
// whose runtimes are not ready yet when the choice is made).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define NO_WIDER_LANES
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define NO_WIDER_LANES
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(NO_WIDER_LANES)
#define WIDER_LANES_TOO __attribute__((target_clones("avx2", "default")))
#else
#define WIDER_LANES_TOO
#endif

// A block, `ac` when any of its AC coefficients is nonzero.
WIDER_LANES_TOO void idct_block(const std::int16_t* c, bool ac, const std::uint16_t* q, std::uint8_t* out,
                                std::size_t stride) {
    if (!ac) {  // what the full IDCT gives a block of its DC alone
        const std::int64_t dc = std::int64_t{c[0]} * q[0] * (1 << pass1_bits);
        const std::uint8_t v = range_limit((dc + (1 << (pass1_bits + 2))) >> (pass1_bits + 3));
        const std::uint64_t eight = 0x0101010101010101u * v;
        for (int y = 0; y < 8; ++y) std::memcpy(out + stride * static_cast<std::size_t>(y), &eight, 8);
        return;
    }
    using Shorts = std::int16_t __attribute__((vector_size(16)));
    using Steps = std::uint16_t __attribute__((vector_size(16)));
    Lanes v[8], work[8];
    for (int y = 0; y < 8; ++y) {
        Shorts row;
        Steps step;
        std::memcpy(&row, c + y * 8, sizeof row);
        std::memcpy(&step, q + y * 8, sizeof step);
        v[y] = __builtin_convertvector(row, Lanes) * __builtin_convertvector(step, Lanes);
        idct_bound_lanes(v[y]);
    }
    // Columns, then the rows as columns of the transposed first pass. The rounding of the final
    // shift rides on the DC term.
    idct_columns(v, work, 1 << (const_bits - pass1_bits - 1), const_bits - pass1_bits);
    for (Lanes& w : work) idct_bound_lanes(w);
    transpose(work, v);
    idct_columns(v, work, 1 << (const_bits + pass1_bits + 2), const_bits + pass1_bits + 3);
    const Lanes low = Lanes{}, high = Lanes{} + 255;
    for (Lanes& w : work) {
        w += 128;
        w = w < low ? low : w;
        w = w > high ? high : w;
    }
    for (int y = 0; y < 8; ++y) {
        std::uint8_t* row = out + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < 8; ++x) row[x] = static_cast<std::uint8_t>(work[x][y]);
    }
}

// ---- from samples to pixels: the library's upsampling and colour conversion ----

// One row of a component at the picture's resolution from its row `in` (`width` samples) and
// the row above or below it (`near`), for a component at half resolution across (`across`
// 2), down (`down` 2) or both; `lower` for the second output row of a pair.
void upsample_row(const std::uint8_t* in, const std::uint8_t* near, int width, int across, int down, bool lower,
                  std::uint8_t* out) {
    if (across == 1) {
        const int bias = lower ? 2 : 1;
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((in[x] * 3 + near[x] + bias) >> 2);
    } else if (width <= 2) {  // too narrow for the smooth filter: the library repeats samples
        for (int x = 0; x < width; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    } else if (down == 1) {
        out[0] = in[0];
        out[1] = static_cast<std::uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
        for (int x = 1; x < width - 1; ++x) {
            const int v = in[x] * 3;
            out[2 * x] = static_cast<std::uint8_t>((v + in[x - 1] + 1) >> 2);
            out[2 * x + 1] = static_cast<std::uint8_t>((v + in[x + 1] + 2) >> 2);
        }
        const int last = width - 1;
        out[2 * last] = static_cast<std::uint8_t>((in[last] * 3 + in[last - 1] + 1) >> 2);
        out[2 * last + 1] = in[last];
    } else {
        int previous = 0, current = in[0] * 3 + near[0], next = in[1] * 3 + near[1];
        out[0] = static_cast<std::uint8_t>((current * 4 + 8) >> 4);
        out[1] = static_cast<std::uint8_t>((current * 3 + next + 7) >> 4);
        for (int x = 1; x < width - 1; ++x) {
            previous = current, current = next, next = in[x + 1] * 3 + near[x + 1];
            out[2 * x] = static_cast<std::uint8_t>((current * 3 + previous + 8) >> 4);
            out[2 * x + 1] = static_cast<std::uint8_t>((current * 3 + next + 7) >> 4);
        }
        previous = current, current = next;
        out[2 * width - 2] = static_cast<std::uint8_t>((current * 3 + previous + 8) >> 4);
        out[2 * width - 1] = static_cast<std::uint8_t>((current * 4 + 7) >> 4);
    }
}

struct Colour_Tables {
    int cr_r[256], cb_b[256];
    std::int32_t cr_g[256], cb_g[256];
    Colour_Tables() {
        constexpr int scale_bits = 16;
        constexpr std::int32_t half = 1 << (scale_bits - 1);
        auto fix = [](double v) { return static_cast<std::int32_t>(v * (1 << scale_bits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            cr_r[i] = (fix(1.40200) * x + half) >> scale_bits;
            cb_b[i] = (fix(1.77200) * x + half) >> scale_bits;
            cr_g[i] = -fix(0.71414) * x;
            cb_g[i] = -fix(0.34414) * x + half;
        }
    }
};
const Colour_Tables colour;

// The tables' sums worked out for eight pixels at once (the same integers, so the same pixels),
// each pixel's four bytes made as one little-endian word.
WIDER_LANES_TOO int ycc_to_rgba_eights(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                                       std::uint8_t* rgba) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    using Eight = std::uint8_t __attribute__((vector_size(8)));
    using Words = std::uint32_t __attribute__((vector_size(32)));
    constexpr int scale_bits = 16;
    constexpr std::int32_t half = 1 << (scale_bits - 1);
    constexpr auto fix = [](double v) { return static_cast<std::int32_t>(v * (1 << scale_bits) + 0.5); };
    constexpr std::int32_t r_cr = fix(1.40200), b_cb = fix(1.77200), g_cr = -fix(0.71414), g_cb = -fix(0.34414);
    const Lanes low = Lanes{}, high = Lanes{} + 255;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        Eight l8, b8, r8;
        std::memcpy(&l8, y + x, 8);
        std::memcpy(&b8, cb + x, 8);
        std::memcpy(&r8, cr + x, 8);
        const Lanes l = __builtin_convertvector(l8, Lanes), b = __builtin_convertvector(b8, Lanes) - 128,
                    r = __builtin_convertvector(r8, Lanes) - 128;
        Lanes red = l + ((r_cr * r + half) >> scale_bits);
        Lanes green = l + ((g_cb * b + half + g_cr * r) >> scale_bits);
        Lanes blue = l + ((b_cb * b + half) >> scale_bits);
        for (Lanes* c : {&red, &green, &blue}) {
            *c = *c < low ? low : *c;
            *c = *c > high ? high : *c;
        }
        const Words px = reinterpret_cast<const Words&>(red) | reinterpret_cast<const Words&>(green) << 8 |
                         reinterpret_cast<const Words&>(blue) << 16 | 0xFF000000u;
        std::memcpy(rgba + 4 * static_cast<std::size_t>(x), &px, sizeof px);
    }
    return x;
}

void ycc_to_rgba(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width, std::uint8_t* rgba) {
    const int done = ycc_to_rgba_eights(y, cb, cr, width, rgba);
    rgba += 4 * static_cast<std::size_t>(done);
    for (int x = done; x < width; ++x, rgba += 4) {
        const int l = y[x], b = cb[x], r = cr[x];
        rgba[0] = clamp_sample(l + colour.cr_r[r]);
        rgba[1] = clamp_sample(l + ((colour.cb_g[b] + colour.cr_g[r]) >> 16));
        rgba[2] = clamp_sample(l + colour.cb_b[b]);
        rgba[3] = 255;
    }
}

// A row of a component's samples, clamped to its real rows as the library repeats the first
// and last ones for the filter's neighbours.
const std::uint8_t* sample_row(const Component& c, int y) {
    y = y < 0 ? 0 : y >= c.height ? c.height - 1 : y;
    const int band_rows = 8 * c.v, band = y / band_rows;
    return &c.samples[band % 3][static_cast<std::size_t>(y % band_rows) * c.stride];
}

// ---- block smoothing ----

// Whether the picture is smoothed as the library smooths it: it is whole (to its end marker),
// every component's DC was coded and its table divides, and some component's first
// coefficients have low bits no scan coded. Sets each component's bits.
bool smoothed(Frame& f) {
    for (Component& c : f.components) c.bits.fill(-1);
    for (const Scan& s : f.scans)
        for (int i = 0; i < s.count; ++i) {
            Component& c = f.components[static_cast<std::size_t>(s.components[i])];
            for (int k = s.ss; k <= std::min(s.se, jpeg_smoothed_count - 1); ++k)
                c.bits[static_cast<std::size_t>(k)] = s.al;
        }
    bool useful = false;
    for (const Component& c : f.components)
        if (!jpeg_smoothing_possible(c.bits, c.table.data(), &useful)) return false;
    return f.ended && useful;
}

// The first block of band `row` in a component's ring of `ring` bands.
std::size_t band_start(const Component& c, int row, int ring) {
    return static_cast<std::size_t>(row % ring) * static_cast<std::size_t>(c.v) *
           static_cast<std::size_t>(c.band_blocks);
}

// Block row `by` of band `row` (of `rows` real block rows) into samples, each block smoothed
// from the DC values of the 5 × 5 blocks around it as the library takes them: the block rows
// two above and two below, repeating the picture's first and last (which the last band reckons
// by its own real rows), and the columns two to each side, repeating the first and last.
void idct_smoothed_row(const Frame& f, const Component& c, int row, int rows, int by, int ring, std::uint8_t* out) {
    const int y = row * c.v + by, at = row * rows + by, all = rows * f.mcus_high;
    int near[5];
    near[2] = y;
    near[1] = at > 0 ? y - 1 : y;
    near[0] = at > 1 ? y - 2 : near[1];
    near[3] = at < all - 1 ? y + 1 : y;
    near[4] = at < all - 2 ? y + 2 : near[3];
    const std::int16_t* lines[5];
    for (int r = 0; r < 5; ++r)
        lines[r] = &c.coefficients[(band_start(c, near[r] / c.v, ring) +
                                    static_cast<std::size_t>(near[r] % c.v) * static_cast<std::size_t>(c.band_blocks)) *
                                   64];
    const int last = c.blocks_wide - 1;
    const std::size_t first =
        band_start(c, row, ring) + static_cast<std::size_t>(by) * static_cast<std::size_t>(c.band_blocks);
    int dc[5][5];
    std::int16_t block[64];
    for (int bx = 0; bx <= last; ++bx) {
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 5; ++k)
                dc[r][k] = lines[r][static_cast<std::size_t>(std::clamp(bx + k - 2, 0, last)) * 64];
        const std::size_t at_block = first + static_cast<std::size_t>(bx);
        std::memcpy(block, &c.coefficients[at_block * 64], sizeof block);
        bool ac = c.nonzero[at_block] != 0;
        if (jpeg_smooth_block(dc, c.bits, c.table.data(), block))
            for (int k = 1; k < 64 && !ac; ++k) ac = block[k] != 0;
        idct_block(block, ac, c.table.data(), out + static_cast<std::size_t>(bx) * 8, c.stride);
    }
}

void idct_band(Frame& f, int row, int ring, bool smooth) {
    for (Component& c : f.components) {
        std::uint8_t* samples = c.samples[row % 3].data();
        const int rows = std::min(c.v, c.blocks_high - row * c.v);
        const std::size_t band = band_start(c, row, ring);
        for (int by = 0; by < rows; ++by) {
            std::uint8_t* out = samples + static_cast<std::size_t>(by) * 8 * c.stride;
            if (smooth) {
                idct_smoothed_row(f, c, row, rows, by, ring, out);
                continue;
            }
            for (int bx = 0; bx < c.blocks_wide; ++bx) {
                const std::size_t at = band + static_cast<std::size_t>(by) * static_cast<std::size_t>(c.band_blocks) +
                                       static_cast<std::size_t>(bx);
                idct_block(&c.coefficients[at * 64], c.nonzero[at] != 0, c.table.data(),
                           out + static_cast<std::size_t>(bx) * 8, c.stride);
            }
        }
    }
}

// The picture's rows of MCU row `row` into the shrinker, or straight into `whole` (the
// picture's pixels, when it is asked at its own size and the same way up).
void emit_band(Frame& f, int row, std::vector<std::uint8_t>* planes, std::uint8_t* rgba, Row_Shrink* shrink,
               std::uint8_t* whole) {
    const int first = row * 8 * f.v_max, last = std::min(f.height, first + 8 * f.v_max);
    const std::size_t plane = planes->size() / f.components.size();
    for (int y = first; y < last; ++y) {
        if (whole) rgba = whole + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) * 4;
        const std::uint8_t* p[3] = {};
        for (std::size_t k = 0; k < f.components.size(); ++k) {
            const Component& c = f.components[k];
            const int across = f.h_max / c.h, down = f.v_max / c.v;
            const int in_y = y / down;
            const bool lower = down == 2 && y % 2 == 1;
            const std::uint8_t* in = sample_row(c, in_y);
            if (across == 1 && down == 1) {  // at the picture's resolution already
                p[k] = in;
                continue;
            }
            const std::uint8_t* near = down == 2 ? sample_row(c, lower ? in_y + 1 : in_y - 1) : in;
            std::uint8_t* out = planes->data() + k * plane;
            upsample_row(in, near, c.width, across, down, lower, out);
            p[k] = out;
        }
        if (f.components.size() == 1) {
            for (int x = 0; x < f.width; ++x) {
                rgba[4 * x] = rgba[4 * x + 1] = rgba[4 * x + 2] = p[0][x];
                rgba[4 * x + 3] = 255;
            }
        } else {
            ycc_to_rgba(p[0], p[1], p[2], f.width, rgba);
        }
        if (!whole) row_shrink_add(shrink, rgba);
    }
}

}  // namespace

std::optional<Image> jpeg_progressive_fitted(Bytes data, int target, int orientation, std::int64_t max_pixels,
                                             bool* handled, bool* damaged) {
    *handled = false;
    if (damaged) *damaged = false;
    Frame f;
    const Parse parsed = read_frame(data, &f);
    if (parsed == Parse::Not_Handled) return std::nullopt;
    *handled = true;
    if (parsed == Parse::Refused || std::int64_t{f.width} * f.height > std::min(max_pixels, image_pixels_max))
        return std::nullopt;
    // A smoothed band is turned into samples once the two after it are decoded, beside the two
    // before it.
    const bool smooth = smoothed(f);
    const int ring = smooth ? 5 : 1, delay = smooth ? 2 : 0;
    for (Component& c : f.components) {
        c.nonzero.assign(
            static_cast<std::size_t>(ring) * static_cast<std::size_t>(c.v) * static_cast<std::size_t>(c.band_blocks),
            0);
        c.coefficients.assign(c.nonzero.size() * 64, 0);
        c.stride = static_cast<std::size_t>(c.band_blocks) * 8;
        for (auto& band : c.samples) band.assign(c.stride * 8 * static_cast<std::size_t>(c.v), 0);
    }
    // Each component upsampled into a row of the picture's width, rounded up to whole pairs.
    const std::size_t plane = static_cast<std::size_t>(f.mcus_wide) * 8 * static_cast<std::size_t>(f.h_max);
    std::vector<std::uint8_t> planes(plane * f.components.size());
    // Asked at its own size the same way up, the picture is opaque and the shrinker would give
    // back its rows unchanged: they are written where they go.
    const bool as_is = (orientation < 2 || orientation > 8) && std::max(f.width, f.height) <= target;
    std::vector<std::uint8_t> rgba(as_is ? 0 : static_cast<std::size_t>(f.width) * 4);
    Row_Shrink shrink;
    Image whole;
    if (as_is) {
        whole.width = f.width, whole.height = f.height, whole.version = 1;
        whole.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) * 4);
    } else {
        row_shrink_begin(&shrink, f.width, f.height, target, orientation);
    }
    std::uint8_t* const direct = as_is ? whole.pixels.data() : nullptr;
    Band_Decode b{.frame = &f};
    auto show = [&](int row) {
        idct_band(f, row, ring, smooth);
        if (row > 0) emit_band(f, row - 1, &planes, rgba.data(), &shrink, direct);
    };
    for (int row = 0; row < f.mcus_high; ++row) {
        for (Component& c : f.components) {
            c.band_at = band_start(c, row, ring);
            const std::size_t blocks = static_cast<std::size_t>(c.v) * static_cast<std::size_t>(c.band_blocks);
            std::fill_n(c.coefficients.begin() + static_cast<std::ptrdiff_t>(c.band_at * 64), blocks * 64, 0);
            std::fill_n(c.nonzero.begin() + static_cast<std::ptrdiff_t>(c.band_at), blocks, 0);
        }
        for (Scan& s : f.scans)
            if (!s.dead) decode_band(&b, s, row);
        if (b.refused) return std::nullopt;
        if (row >= delay) show(row - delay);
    }
    for (int row = std::max(0, f.mcus_high - delay); row < f.mcus_high; ++row) show(row);
    emit_band(f, f.mcus_high - 1, &planes, rgba.data(), &shrink, direct);
    if (damaged) *damaged = b.damaged || !f.ended;
    if (as_is) return whole;
    return row_shrink_end(&shrink);
}

}  // namespace veska
