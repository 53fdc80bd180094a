// Lossy WebP (VP8 key frames): the boolean decoder, the frame header, modes and
// coefficients, intra prediction and the inverse transforms, the loop filter, and the
// conversion of the 4:2:0 planes to RGBA8, a row of macroblocks at a time: the planes hold
// only that row and the one above it, so a frame costs its width, not its area.
#include <algorithm>
#include <cstring>
#include <memory>

#include "veska/picture/image_webp.hpp"
#include "veska/picture/image_webp_vp8_tables.hpp"

namespace veska {

using namespace vp8_tables;

struct Vp8_Bool_Reader {
    Webp_Bytes data;
    std::size_t pos = 0;
    std::uint64_t value = 0;
    int bits = -8;
    std::uint32_t range = 254;  // range - 1
    bool eof = false;
};

struct Vp8_Filter {
    int limit = 0;
    int ilevel = 0;
    int hev_thresh = 0;
    bool inner = false;
};

struct Vp8_Mb {
    std::uint8_t modes[16] = {};
    std::uint8_t uv_mode = 0;
    std::uint8_t segment = 0;
    bool is_i4x4 = false;
    bool skip = false;
};

struct Vp8_Decoder {
    int width = 0, height = 0, mb_w = 0, mb_h = 0;
    Vp8_Bool_Reader br;
    Vp8_Bool_Reader parts[8];
    int num_parts = 1;
    bool use_segment = false, update_map = false, absolute_delta = true;
    int quantizer[4] = {}, filter_strength[4] = {};
    std::uint8_t segment_probs[3] = {255, 255, 255};
    bool simple = false;
    int level = 0, sharpness = 0;
    bool use_lf_delta = false;
    int ref_lf_delta[4] = {}, mode_lf_delta[4] = {};
    int filter_type = 0;
    int dqm[4][6] = {};  // luma DC, AC; second-order DC, AC; chroma DC, AC
    std::uint8_t coeff_probs[4][8][3][11] = {};
    bool use_skip_proba = false;
    int skip_p = 0;
    Vp8_Filter fstrengths[4][2];
    std::vector<std::uint8_t> intra_t;
    std::uint8_t intra_l[4] = {};
    std::vector<std::uint8_t> nz_top, nz_dc_top;
    std::uint8_t nz_left = 0, nz_dc_left = 0;
    std::vector<Vp8_Mb> mbs;
    std::vector<Vp8_Filter> f_info;
    std::int16_t coeffs[384] = {};
    std::uint8_t nz_counts[24] = {};
    bool non_zero = false;
    // The planes of two rows of macroblocks: the row above (luma lines 0-15, chroma 0-7)
    // and the row being decoded (16-31, 8-15). The loop filter of a row still changes the
    // three lines above it, and the chroma upsampling reads a line past the one it makes, so
    // after a row only the picture's lines down to its eighth are given out.
    std::vector<std::uint8_t> y, u, v, y_t, u_t, v_t;
    std::uint8_t yuv_b[832] = {};
    int mb_y = 0;                            // the next row of macroblocks
    int emitted = 0;                         // picture rows given out
    std::vector<std::uint8_t> band, us, vs;  // the rows given out last (RGBA), a row's chroma
};

void vp8_free(Vp8_Decoder* d) {
    delete d;
}

namespace {

constexpr int bps = 32;
constexpr int y_off = bps * 1 + 8, u_off = bps * 18 + 8, v_off = bps * 18 + 24;

// ---- boolean decoder ----

void bits_load(Vp8_Bool_Reader* br) {
    const std::size_t left = br->data.size() - br->pos;
    if (left >= 7) {
        std::uint64_t v = 0;
        for (int k = 0; k < 7; ++k) v = v << 8 | br->data[br->pos + static_cast<std::size_t>(k)];
        br->value = br->value << 56 | v;
        br->pos += 7;
        br->bits += 56;
    } else if (left > 0) {
        br->value = br->value << 8 | br->data[br->pos++];
        br->bits += 8;
    } else {
        br->value <<= 8;
        br->bits += 8;
        br->eof = true;
    }
}

void reader_init(Vp8_Bool_Reader* br, Webp_Bytes data) {
    *br = {};
    br->data = data;
    bits_load(br);
}

int get_bit(Vp8_Bool_Reader* br, int prob) {
    if (br->bits < 0) bits_load(br);
    std::uint32_t range = br->range;
    const std::uint32_t split = (range * static_cast<std::uint32_t>(prob)) >> 8;
    const auto value = static_cast<std::uint32_t>(br->value >> br->bits);
    int bit;
    if (value > split) {
        range -= split;
        br->value -= static_cast<std::uint64_t>(split + 1) << br->bits;
        bit = 1;
    } else {
        range = split + 1;
        bit = 0;
    }
    const int shift = 7 - (31 - __builtin_clz(range));
    range <<= shift;
    br->bits -= shift;
    br->range = range - 1;
    return bit;
}

// A coefficient's sign: a boolean of probability 128, as libwebp reads it, with `v` given that
// sign. Only a partition whose first byte is 0xFF, which no encoder writes (its value passes
// the range from the first decision on), tells the two apart; libwebp decides by the sign of
// split − value taken as a 32-bit number, and so does this, so that such a damaged frame draws
// as it does in the programs that decode through libwebp.
int get_sign(Vp8_Bool_Reader* br, int v) {
    if (br->bits < 0) bits_load(br);
    const int pos = br->bits;
    const std::uint32_t split = br->range >> 1;
    const auto value = static_cast<std::uint32_t>(br->value >> pos);
    const std::int32_t negative = static_cast<std::int32_t>(split - value) >> 31;  // -1 or 0
    // With probability 128 the range always takes one shift.
    br->bits -= 1;
    br->range = (br->range + static_cast<std::uint32_t>(negative)) | 1;
    br->value -= static_cast<std::uint64_t>((split + 1) & static_cast<std::uint32_t>(negative)) << pos;
    return (v ^ negative) - negative;
}

std::uint32_t get_literal(Vp8_Bool_Reader* br, int n) {
    std::uint32_t v = 0;
    while (n-- > 0) v = v << 1 | static_cast<std::uint32_t>(get_bit(br, 128));
    return v;
}

int get_signed_value(Vp8_Bool_Reader* br, int n) {
    const int v = static_cast<int>(get_literal(br, n));
    return get_bit(br, 128) ? -v : v;
}

int read_tree(Vp8_Bool_Reader* br, const std::int8_t* tree, const std::uint8_t* probs) {
    int i = 0;
    do {
        i = tree[i + get_bit(br, probs[i / 2])];
    } while (i > 0);
    return -i;
}

// ---- header ----

bool parse_header(Vp8_Decoder* d, Webp_Bytes first, Webp_Bytes rest) {
    Vp8_Bool_Reader* br = &d->br;
    reader_init(br, first);
    (void)get_bit(br, 128);  // colour space
    (void)get_bit(br, 128);  // clamping type
    d->use_segment = get_bit(br, 128);
    if (d->use_segment) {
        d->update_map = get_bit(br, 128);
        if (get_bit(br, 128)) {
            d->absolute_delta = get_bit(br, 128);
            for (int& q : d->quantizer) q = get_bit(br, 128) ? get_signed_value(br, 7) : 0;
            for (int& f : d->filter_strength) f = get_bit(br, 128) ? get_signed_value(br, 6) : 0;
        }
        if (d->update_map)
            for (auto& p : d->segment_probs) p = get_bit(br, 128) ? static_cast<std::uint8_t>(get_literal(br, 8)) : 255;
    }
    if (br->eof) return false;
    d->simple = get_bit(br, 128);
    d->level = static_cast<int>(get_literal(br, 6));
    d->sharpness = static_cast<int>(get_literal(br, 3));
    d->use_lf_delta = get_bit(br, 128);
    if (d->use_lf_delta && get_bit(br, 128)) {
        for (int& r : d->ref_lf_delta)
            if (get_bit(br, 128)) r = get_signed_value(br, 6);
        for (int& m : d->mode_lf_delta)
            if (get_bit(br, 128)) m = get_signed_value(br, 6);
    }
    d->filter_type = d->level == 0 ? 0 : d->simple ? 1 : 2;
    if (br->eof) return false;

    d->num_parts = 1 << get_literal(br, 2);
    const std::size_t table = 3 * static_cast<std::size_t>(d->num_parts - 1);
    if (rest.size() < table) return false;
    std::size_t at = table;
    for (int p = 0; p < d->num_parts; ++p) {
        std::size_t size = rest.size() - at;
        if (p < d->num_parts - 1) {
            const std::size_t k = 3 * static_cast<std::size_t>(p);
            size = std::min<std::size_t>(rest[k] | rest[k + 1] << 8 | rest[k + 2] << 16, size);
        } else if (size == 0) {
            return false;
        }
        reader_init(&d->parts[p], rest.subspan(at, size));
        at += size;
    }

    const int q0 = static_cast<int>(get_literal(br, 7));
    int deltas[5];
    for (int& dq : deltas) dq = get_bit(br, 128) ? get_signed_value(br, 4) : 0;
    auto clip = [](int q) { return std::clamp(q, 0, 127); };
    for (int s = 0; s < 4; ++s) {
        const int q = d->use_segment ? d->quantizer[s] + (d->absolute_delta ? 0 : q0) : q0;
        int* m = d->dqm[s];
        m[0] = dc_qlookup[clip(q + deltas[0])];
        m[1] = ac_qlookup[clip(q)];
        m[2] = 2 * dc_qlookup[clip(q + deltas[1])];
        m[3] = std::max(ac_qlookup[clip(q + deltas[2])] * 155 / 100, 8);
        m[4] = std::min<int>(dc_qlookup[clip(q + deltas[3])], 132);
        m[5] = ac_qlookup[clip(q + deltas[4])];
    }
    (void)get_bit(br, 128);  // refresh entropy probabilities
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int n = 0; n < 11; ++n)
                    d->coeff_probs[t][b][c][n] = get_bit(br, coeff_update_probs[t][b][c][n])
                                                     ? static_cast<std::uint8_t>(get_literal(br, 8))
                                                     : default_coeff_probs[t][b][c][n];
    d->use_skip_proba = get_bit(br, 128);
    if (d->use_skip_proba) d->skip_p = static_cast<int>(get_literal(br, 8));
    if (d->filter_type > 0) {
        for (int s = 0; s < 4; ++s) {
            for (int i4 = 0; i4 < 2; ++i4) {
                int base = d->use_segment ? d->filter_strength[s] + (d->absolute_delta ? 0 : d->level) : d->level;
                if (d->use_lf_delta) {
                    base += d->ref_lf_delta[0];
                    if (i4) base += d->mode_lf_delta[0];
                }
                const int level = std::clamp(base, 0, 63);
                Vp8_Filter& f = d->fstrengths[s][i4];
                f = {};
                if (level > 0) {
                    int ilevel = level;
                    if (d->sharpness > 0) {
                        ilevel >>= d->sharpness > 4 ? 2 : 1;
                        ilevel = std::min(ilevel, 9 - d->sharpness);
                    }
                    ilevel = std::max(ilevel, 1);
                    f.ilevel = ilevel;
                    f.limit = 2 * level + ilevel;
                    f.hev_thresh = level >= 40 ? 2 : level >= 15 ? 1 : 0;
                }
                f.inner = i4 != 0;
            }
        }
    }
    return true;
}

void alloc(Vp8_Decoder* d) {
    const auto w = static_cast<std::size_t>(d->mb_w);
    d->intra_t.assign(4 * w, 0);
    d->nz_top.assign(w, 0);
    d->nz_dc_top.assign(w, 0);
    d->mbs.assign(w, {});
    d->f_info.assign(w, {});
    d->y_t.assign(16 * w, 0);
    d->u_t.assign(8 * w, 0);
    d->v_t.assign(8 * w, 0);
    d->y.assign(2 * 256 * w, 0);
    d->u.assign(2 * 64 * w, 0);
    d->v.assign(2 * 64 * w, 0);
    const auto width = static_cast<std::size_t>(d->width);
    d->us.assign(width, 0);
    d->vs.assign(width, 0);
}

// ---- modes and coefficients ----

constexpr std::uint8_t ymode_to_bmode[4] = {0, 2, 3, 1};  // DC, V, H, TM

void parse_modes(Vp8_Decoder* d) {
    Vp8_Bool_Reader* br = &d->br;
    std::fill(std::begin(d->intra_l), std::end(d->intra_l), std::uint8_t{0});
    for (int x = 0; x < d->mb_w; ++x) {
        Vp8_Mb& mb = d->mbs[static_cast<std::size_t>(x)];
        mb.segment = 0;
        if (d->update_map)
            mb.segment = get_bit(br, d->segment_probs[0])
                             ? static_cast<std::uint8_t>(2 + get_bit(br, d->segment_probs[2]))
                             : static_cast<std::uint8_t>(get_bit(br, d->segment_probs[1]));
        mb.skip = d->use_skip_proba ? get_bit(br, d->skip_p) : false;
        std::uint8_t* top = &d->intra_t[4 * static_cast<std::size_t>(x)];
        const int ymode = read_tree(br, kf_ymode_tree, kf_ymode_prob);
        mb.is_i4x4 = ymode == 4;
        if (mb.is_i4x4) {
            for (int r = 0; r < 4; ++r) {
                std::uint8_t left = d->intra_l[r];
                for (int c = 0; c < 4; ++c) {
                    const auto m = static_cast<std::uint8_t>(read_tree(br, bmode_tree, kf_bmode_prob[top[c]][left]));
                    mb.modes[r * 4 + c] = m;
                    top[c] = left = m;
                }
                d->intra_l[r] = left;
            }
        } else {
            mb.modes[0] = static_cast<std::uint8_t>(ymode);
            const std::uint8_t b = ymode_to_bmode[ymode];
            std::fill(top, top + 4, b);
            std::fill(std::begin(d->intra_l), std::end(d->intra_l), b);
        }
        mb.uv_mode = static_cast<std::uint8_t>(read_tree(br, uv_mode_tree, kf_uv_mode_prob));
    }
}

int large_value(Vp8_Bool_Reader* br, const std::uint8_t* p) {
    if (!get_bit(br, p[3])) {
        if (!get_bit(br, p[4])) return 2;
        return 3 + get_bit(br, p[5]);
    }
    if (!get_bit(br, p[6])) {
        if (!get_bit(br, p[7])) return 5 + get_bit(br, 159);
        return 7 + 2 * get_bit(br, 165) + get_bit(br, 145);
    }
    const int bit1 = get_bit(br, p[8]);
    const int bit0 = get_bit(br, p[9 + bit1]);
    const int cat = 2 * bit1 + bit0;
    static constexpr const std::uint8_t* tables[4] = {pcat3, pcat4, pcat5, pcat6};
    int v = 0;
    for (const std::uint8_t* t = tables[cat]; *t; ++t) v = v * 2 + get_bit(br, *t);
    return v + 3 + (8 << cat);
}

int get_coeffs(Vp8_Bool_Reader* br, const std::uint8_t (*probs)[3][11], int ctx, int dc, int ac, int n,
               std::int16_t* out) {
    const std::uint8_t* p = probs[coeff_bands[n]][ctx];
    for (; n < 16; ++n) {
        if (!get_bit(br, p[0])) return n;
        while (!get_bit(br, p[1])) {
            p = probs[coeff_bands[++n]][0];
            if (n == 16) return 16;
        }
        int v;
        if (!get_bit(br, p[2])) {
            v = 1;
            p = probs[coeff_bands[n + 1]][1];
        } else {
            v = large_value(br, p);
            p = probs[coeff_bands[n + 1]][2];
        }
        out[zigzag[n]] = static_cast<std::int16_t>(get_sign(br, v) * (n > 0 ? ac : dc));
    }
    return 16;
}

void inverse_wht(const std::int16_t* in, std::int16_t* coeffs) {
    int t[16];
    for (int i = 0; i < 4; ++i) {
        const int a1 = in[i] + in[12 + i], b1 = in[4 + i] + in[8 + i];
        const int c1 = in[4 + i] - in[8 + i], d1 = in[i] - in[12 + i];
        t[i] = a1 + b1;
        t[4 + i] = c1 + d1;
        t[8 + i] = a1 - b1;
        t[12 + i] = d1 - c1;
    }
    for (int i = 0; i < 4; ++i) {
        const int* r = &t[4 * i];
        const int a1 = r[0] + r[3], b1 = r[1] + r[2], c1 = r[1] - r[2], d1 = r[0] - r[3];
        coeffs[16 * (4 * i + 0)] = static_cast<std::int16_t>((a1 + b1 + 3) >> 3);
        coeffs[16 * (4 * i + 1)] = static_cast<std::int16_t>((c1 + d1 + 3) >> 3);
        coeffs[16 * (4 * i + 2)] = static_cast<std::int16_t>((a1 - b1 + 3) >> 3);
        coeffs[16 * (4 * i + 3)] = static_cast<std::int16_t>((d1 - c1 + 3) >> 3);
    }
}

bool parse_residuals(Vp8_Decoder* d, int x, Vp8_Bool_Reader* tr) {
    const Vp8_Mb& mb = d->mbs[static_cast<std::size_t>(x)];
    std::uint8_t& top = d->nz_top[static_cast<std::size_t>(x)];
    std::uint8_t& dc_top = d->nz_dc_top[static_cast<std::size_t>(x)];
    if (d->use_skip_proba && mb.skip) {
        top = 0;
        d->nz_left = 0;
        if (!mb.is_i4x4) dc_top = d->nz_dc_left = 0;
        d->non_zero = false;
        std::fill(std::begin(d->nz_counts), std::end(d->nz_counts), std::uint8_t{0});
    } else {
        std::fill(std::begin(d->coeffs), std::end(d->coeffs), std::int16_t{0});
        const int* q = d->dqm[mb.segment];
        int first = 0;
        const std::uint8_t (*luma)[3][11] = d->coeff_probs[3];
        bool any = false;
        if (!mb.is_i4x4) {
            std::int16_t dc[16] = {};
            const int end = get_coeffs(tr, d->coeff_probs[1], dc_top + d->nz_dc_left, q[2], q[3], 0, dc);
            dc_top = d->nz_dc_left = end > 0;
            if (end > 1) {
                inverse_wht(dc, d->coeffs);
            } else {
                const auto v = static_cast<std::int16_t>((dc[0] + 3) >> 3);
                for (int i = 0; i < 16; ++i) d->coeffs[16 * i] = v;
            }
            first = 1;
            luma = d->coeff_probs[0];
        }
        std::uint8_t left = d->nz_left;
        std::uint8_t above = top;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int b = r * 4 + c;
                const int ctx = ((left >> r) & 1) + ((above >> c) & 1);
                const int end = get_coeffs(tr, luma, ctx, q[0], q[1], first, &d->coeffs[16 * b]);
                const int flag = end > first;
                left = static_cast<std::uint8_t>((left & ~(1 << r)) | flag << r);
                above = static_cast<std::uint8_t>((above & ~(1 << c)) | flag << c);
                d->nz_counts[b] = static_cast<std::uint8_t>(end);
                any = any || end > 1 || d->coeffs[16 * b] != 0;
            }
        }
        for (int plane = 0; plane < 2; ++plane) {
            const int shift = 4 + 2 * plane;
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 2; ++c) {
                    const int b = 16 + 4 * plane + r * 2 + c;
                    const int ctx = ((left >> (shift + r)) & 1) + ((above >> (shift + c)) & 1);
                    const int end = get_coeffs(tr, d->coeff_probs[2], ctx, q[4], q[5], 0, &d->coeffs[16 * b]);
                    const int flag = end > 0;
                    left = static_cast<std::uint8_t>((left & ~(1 << (shift + r))) | flag << (shift + r));
                    above = static_cast<std::uint8_t>((above & ~(1 << (shift + c))) | flag << (shift + c));
                    d->nz_counts[b] = static_cast<std::uint8_t>(end);
                    any = any || end > 1 || d->coeffs[16 * b] != 0;
                }
            }
        }
        d->nz_left = left;
        top = above;
        d->non_zero = any;
    }
    if (tr->eof) return false;
    if (d->filter_type > 0) {
        Vp8_Filter f = d->fstrengths[mb.segment][mb.is_i4x4];
        f.inner = f.inner || d->non_zero;
        d->f_info[static_cast<std::size_t>(x)] = f;
    }
    return true;
}

// ---- reconstruction ----

// The per-pixel clamps compare by value: std::clamp takes references, which a sanitized
// build keeps in memory when the call is not inlined (a third of a large frame's time there).
std::uint8_t clip8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void true_motion(std::uint8_t* b, int at, int size) {
    const std::uint8_t* above = b + at - bps;
    const int corner = above[-1];
    for (int r = 0; r < size; ++r) {
        std::uint8_t* row = b + at + r * bps;
        const int left = row[-1];
        for (int c = 0; c < size; ++c) row[c] = clip8(left + above[c] - corner);
    }
}

void predict_block(std::uint8_t* b, int at, int size, int mode, int mb_x, int mb_y) {
    const std::uint8_t* above = b + at - bps;
    switch (mode) {
        case 0: {
            int sum = 0, shift = 0;
            const int log = size == 16 ? 4 : 3;
            if (mb_x > 0 && mb_y > 0) {
                for (int k = 0; k < size; ++k) sum += above[k] + b[at + k * bps - 1];
                sum += size;
                shift = log + 1;
            } else if (mb_y > 0) {
                for (int k = 0; k < size; ++k) sum += above[k];
                sum += size / 2;
                shift = log;
            } else if (mb_x > 0) {
                for (int k = 0; k < size; ++k) sum += b[at + k * bps - 1];
                sum += size / 2;
                shift = log;
            } else {
                sum = 128, shift = 0;
            }
            const auto v = static_cast<std::uint8_t>(sum >> shift);
            for (int r = 0; r < size; ++r) std::memset(b + at + r * bps, v, static_cast<std::size_t>(size));
            break;
        }
        case 1:
            for (int r = 0; r < size; ++r) std::memcpy(b + at + r * bps, above, static_cast<std::size_t>(size));
            break;
        case 2:
            for (int r = 0; r < size; ++r)
                std::memset(b + at + r * bps, b[at + r * bps - 1], static_cast<std::size_t>(size));
            break;
        default:
            true_motion(b, at, size);
            break;
    }
}

int avg3(int a, int b, int c) {
    return (a + 2 * b + c + 2) >> 2;
}
int avg2(int a, int b) {
    return (a + b + 1) >> 1;
}

void predict_sub(std::uint8_t* b, int at, int mode) {
    const std::uint8_t* a = b + at - bps;  // above, a[4..7] above-right
    const int p = a[-1];
    const int l[4] = {b[at - 1], b[at + bps - 1], b[at + 2 * bps - 1], b[at + 3 * bps - 1]};
    const int e[9] = {l[3], l[2], l[1], l[0], p, a[0], a[1], a[2], a[3]};
    int out[4][4];
    switch (mode) {
        case 0: {
            int s = 4;
            for (int k = 0; k < 4; ++k) s += a[k] + l[k];
            for (auto& row : out) std::fill(row, row + 4, s >> 3);
            break;
        }
        case 1:
            true_motion(b, at, 4);
            return;
        case 2:
            for (int c = 0; c < 4; ++c) {
                const int v = avg3(c == 0 ? p : a[c - 1], a[c], a[c + 1]);
                for (auto& row : out) row[c] = v;
            }
            break;
        case 3: {
            const int v[4] = {avg3(p, l[0], l[1]), avg3(l[0], l[1], l[2]), avg3(l[1], l[2], l[3]),
                              avg3(l[2], l[3], l[3])};
            for (int r = 0; r < 4; ++r) std::fill(out[r], out[r] + 4, v[r]);
            break;
        }
        case 4:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    out[r][c] = r + c == 6 ? avg3(a[6], a[7], a[7]) : avg3(a[r + c], a[r + c + 1], a[r + c + 2]);
            break;
        case 5:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = avg3(e[3 - r + c], e[4 - r + c], e[5 - r + c]);
            break;
        case 6:
            out[3][0] = avg3(e[1], e[2], e[3]);
            out[2][0] = avg3(e[2], e[3], e[4]);
            out[3][1] = out[1][0] = avg3(e[3], e[4], e[5]);
            out[2][1] = out[0][0] = avg2(e[4], e[5]);
            out[3][2] = out[1][1] = avg3(e[4], e[5], e[6]);
            out[2][2] = out[0][1] = avg2(e[5], e[6]);
            out[3][3] = out[1][2] = avg3(e[5], e[6], e[7]);
            out[2][3] = out[0][2] = avg2(e[6], e[7]);
            out[1][3] = avg3(e[6], e[7], e[8]);
            out[0][3] = avg2(e[7], e[8]);
            break;
        case 7:
            out[0][0] = avg2(a[0], a[1]);
            out[1][0] = avg3(a[0], a[1], a[2]);
            out[2][0] = out[0][1] = avg2(a[1], a[2]);
            out[1][1] = out[3][0] = avg3(a[1], a[2], a[3]);
            out[2][1] = out[0][2] = avg2(a[2], a[3]);
            out[3][1] = out[1][2] = avg3(a[2], a[3], a[4]);
            out[2][2] = out[0][3] = avg2(a[3], a[4]);
            out[3][2] = out[1][3] = avg3(a[3], a[4], a[5]);
            out[2][3] = avg3(a[4], a[5], a[6]);
            out[3][3] = avg3(a[5], a[6], a[7]);
            break;
        case 8:
            out[3][0] = avg2(e[0], e[1]);
            out[3][1] = avg3(e[0], e[1], e[2]);
            out[2][0] = out[3][2] = avg2(e[1], e[2]);
            out[2][1] = out[3][3] = avg3(e[1], e[2], e[3]);
            out[2][2] = out[1][0] = avg2(e[2], e[3]);
            out[2][3] = out[1][1] = avg3(e[2], e[3], e[4]);
            out[1][2] = out[0][0] = avg2(e[3], e[4]);
            out[1][3] = out[0][1] = avg3(e[3], e[4], e[5]);
            out[0][2] = avg3(e[4], e[5], e[6]);
            out[0][3] = avg3(e[5], e[6], e[7]);
            break;
        default:
            out[0][0] = avg2(l[0], l[1]);
            out[0][1] = avg3(l[0], l[1], l[2]);
            out[0][2] = out[1][0] = avg2(l[1], l[2]);
            out[0][3] = out[1][1] = avg3(l[1], l[2], l[3]);
            out[1][2] = out[2][0] = avg2(l[2], l[3]);
            out[1][3] = out[2][1] = avg3(l[2], l[3], l[3]);
            out[2][2] = out[2][3] = out[3][0] = out[3][1] = out[3][2] = out[3][3] = l[3];
            break;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b[at + r * bps + c] = static_cast<std::uint8_t>(out[r][c]);
}

// The inverse transforms of a 4×4 block, added to its prediction. The coefficients an encoder
// writes keep every sum within 16 bits, and there the three forms are RFC 6386's inverse DCT;
// a damaged frame's may pass 16 bits, and then the pixels are what each form's own arithmetic
// makes of them. These are libwebp's forms, so that a damaged picture looks as it does in the
// programs that decode through it: a block whose coefficients end by position 1 takes its DC
// alone, one that ends by position 3 (the DC and the two first AC values) the short form in
// 32 bits, and any other, as every block of a chroma plane holding an AC value, the whole
// transform in 16-bit arithmetic (`Residual::Whole`).
enum class Residual : std::uint8_t { Dc, Three, Whole };

Residual residual_form(int end) {
    return end < 2 ? Residual::Dc : end < 4 ? Residual::Three : Residual::Whole;
}

int mul1(int a) {
    return ((a * 20091) >> 16) + a;
}
int mul2(int a) {
    return (a * 35468) >> 16;
}

// The same on 16-bit values, every result kept to 16 bits.
int wrap16(int a) {
    return static_cast<std::int16_t>(a);
}
int mul1_16(int a) {
    return wrap16(mul1(a));
}
int mul2_16(int a) {
    return wrap16(mul2(a));
}

void add_residual(std::uint8_t* b, int at, const std::int16_t* in, Residual form) {
    auto put = [&](int r, int c, int v) { b[at + r * bps + c] = clip8(b[at + r * bps + c] + v); };
    if (form == Residual::Dc) {
        if (in[0] == 0) return;
        const int dc = (in[0] + 4) >> 3;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) put(r, c, dc);
        return;
    }
    if (form == Residual::Three) {  // only in[0], in[1] and in[4] can be non-zero
        const int a = in[0] + 4, c1 = mul2(in[1]), d1 = mul1(in[1]);
        const int rows[4] = {a + mul1(in[4]), a + mul2(in[4]), a - mul2(in[4]), a - mul1(in[4])};
        for (int r = 0; r < 4; ++r) {
            put(r, 0, (rows[r] + d1) >> 3);
            put(r, 1, (rows[r] + c1) >> 3);
            put(r, 2, (rows[r] - c1) >> 3);
            put(r, 3, (rows[r] - d1) >> 3);
        }
        return;
    }
    int t[16];
    for (int i = 0; i < 4; ++i) {  // columns
        const int a1 = in[i] + in[8 + i], b1 = in[i] - in[8 + i];
        const int c1 = mul2_16(in[4 + i]) - mul1_16(in[12 + i]);
        const int d1 = mul1_16(in[4 + i]) + mul2_16(in[12 + i]);
        t[i] = wrap16(a1 + d1);
        t[12 + i] = wrap16(a1 - d1);
        t[4 + i] = wrap16(b1 + c1);
        t[8 + i] = wrap16(b1 - c1);
    }
    for (int r = 0; r < 4; ++r) {  // rows
        const int* s = &t[4 * r];
        const int dc = s[0] + 4;
        const int a1 = dc + s[2], b1 = dc - s[2];
        const int c1 = mul2_16(s[1]) - mul1_16(s[3]);
        const int d1 = mul1_16(s[1]) + mul2_16(s[3]);
        put(r, 0, wrap16(a1 + d1) >> 3);
        put(r, 3, wrap16(a1 - d1) >> 3);
        put(r, 1, wrap16(b1 + c1) >> 3);
        put(r, 2, wrap16(b1 - c1) >> 3);
    }
}

void reconstruct(Vp8_Decoder* d, int x, int y) {
    std::uint8_t* b = d->yuv_b;
    const Vp8_Mb& mb = d->mbs[static_cast<std::size_t>(x)];
    if (x == 0) {
        for (int r = 0; r < 16; ++r) b[y_off + r * bps - 1] = 129;
        for (int r = 0; r < 8; ++r) b[u_off + r * bps - 1] = b[v_off + r * bps - 1] = 129;
        if (y > 0) {
            b[y_off - bps - 1] = b[u_off - bps - 1] = b[v_off - bps - 1] = 129;
        } else {
            std::memset(b + y_off - bps - 1, 127, 16 + 4 + 1);
            std::memset(b + u_off - bps - 1, 127, 8 + 1);
            std::memset(b + v_off - bps - 1, 127, 8 + 1);
        }
    } else {
        for (int r = -1; r < 16; ++r) std::memcpy(b + y_off + r * bps - 4, b + y_off + r * bps + 12, 4);
        for (int r = -1; r < 8; ++r) {
            std::memcpy(b + u_off + r * bps - 4, b + u_off + r * bps + 4, 4);
            std::memcpy(b + v_off + r * bps - 4, b + v_off + r * bps + 4, 4);
        }
    }
    const auto col = static_cast<std::size_t>(x);
    if (y > 0) {
        std::memcpy(b + y_off - bps, &d->y_t[16 * col], 16);
        std::memcpy(b + u_off - bps, &d->u_t[8 * col], 8);
        std::memcpy(b + v_off - bps, &d->v_t[8 * col], 8);
    }
    if (mb.is_i4x4) {
        std::uint8_t* above_right = b + y_off - bps + 16;
        if (y > 0) {
            if (x < d->mb_w - 1)
                std::memcpy(above_right, &d->y_t[16 * col + 16], 4);
            else
                std::memset(above_right, d->y_t[16 * col + 15], 4);
        }
        for (int r = 3; r < 12; r += 4) std::memcpy(b + y_off + r * bps + 16, above_right, 4);
        for (int k = 0; k < 16; ++k) {
            const int at = y_off + (k / 4) * 4 * bps + (k % 4) * 4;
            predict_sub(b, at, mb.modes[k]);
            if (d->non_zero) add_residual(b, at, &d->coeffs[16 * k], residual_form(d->nz_counts[k]));
        }
    } else {
        predict_block(b, y_off, 16, mb.modes[0], x, y);
        if (d->non_zero)
            for (int k = 0; k < 16; ++k)
                add_residual(b, y_off + (k / 4) * 4 * bps + (k % 4) * 4, &d->coeffs[16 * k],
                             residual_form(d->nz_counts[k]));
    }
    predict_block(b, u_off, 8, mb.uv_mode, x, y);
    predict_block(b, v_off, 8, mb.uv_mode, x, y);
    if (d->non_zero) {
        for (const int plane : {16, 20}) {
            const std::uint8_t* ends = &d->nz_counts[plane];
            const bool ac = std::any_of(ends, ends + 4, [](std::uint8_t e) { return e > 1; });
            for (int k = 0; k < 4; ++k) {
                const int off = (plane == 16 ? u_off : v_off) + (k / 2) * 4 * bps + (k % 2) * 4;
                add_residual(b, off, &d->coeffs[16 * (plane + k)], ac ? Residual::Whole : Residual::Dc);
            }
        }
    }
    // Into the window's second row of macroblocks.
    const auto ys = static_cast<std::size_t>(16 * d->mb_w), cs = static_cast<std::size_t>(8 * d->mb_w);
    for (std::size_t r = 0; r < 16; ++r) std::memcpy(&d->y[(16 + r) * ys + 16 * col], b + y_off + r * bps, 16);
    for (std::size_t r = 0; r < 8; ++r) {
        std::memcpy(&d->u[(8 + r) * cs + 8 * col], b + u_off + r * bps, 8);
        std::memcpy(&d->v[(8 + r) * cs + 8 * col], b + v_off + r * bps, 8);
    }
}

// ---- loop filter ----

int clamp127(int v) {
    return v < -128 ? -128 : v > 127 ? 127 : v;
}
int clamp16(int v) {
    return v < -16 ? -16 : v > 15 ? 15 : v;
}

bool edge_test(const std::uint8_t* p, std::ptrdiff_t s, int thresh) {
    return 4 * std::abs(p[-s] - p[0]) + std::abs(p[-2 * s] - p[s]) <= 2 * thresh + 1;
}

void simple_adjust(std::uint8_t* p, std::ptrdiff_t s) {
    const int p1 = p[-2 * s], p0 = p[-s], q0 = p[0], q1 = p[s];
    const int a = clamp127(p1 - q1) + 3 * (q0 - p0);
    p[0] = clip8(q0 - clamp16((a + 4) >> 3));
    p[-s] = clip8(p0 + clamp16((a + 3) >> 3));
}

void filter_simple(std::uint8_t* plane, std::ptrdiff_t at, std::ptrdiff_t s, std::ptrdiff_t step, int thresh) {
    for (int k = 0; k < 16; ++k) {
        std::uint8_t* p = plane + at + k * step;
        if (edge_test(p, s, thresh)) simple_adjust(p, s);
    }
}

void filter_normal(std::uint8_t* plane, std::ptrdiff_t at, std::ptrdiff_t s, std::ptrdiff_t step, int count, int thresh,
                   int ithresh, int hev_thresh, bool mb_edge) {
    for (int k = 0; k < count; ++k) {
        std::uint8_t* p = plane + at + k * step;
        const int p3 = p[-4 * s], p2 = p[-3 * s], p1 = p[-2 * s], p0 = p[-s];
        const int q0 = p[0], q1 = p[s], q2 = p[2 * s], q3 = p[3 * s];
        if (!edge_test(p, s, thresh)) continue;
        if (std::abs(p3 - p2) > ithresh || std::abs(p2 - p1) > ithresh || std::abs(p1 - p0) > ithresh ||
            std::abs(q3 - q2) > ithresh || std::abs(q2 - q1) > ithresh || std::abs(q1 - q0) > ithresh)
            continue;
        if (std::abs(p1 - p0) > hev_thresh || std::abs(q1 - q0) > hev_thresh) {
            simple_adjust(p, s);
            continue;
        }
        if (mb_edge) {
            const int a = clamp127(clamp127(p1 - q1) + 3 * (q0 - p0));
            const int w0 = (27 * a + 63) >> 7, w1 = (18 * a + 63) >> 7, w2 = (9 * a + 63) >> 7;
            p[-s] = clip8(p0 + w0), p[0] = clip8(q0 - w0);
            p[-2 * s] = clip8(p1 + w1), p[s] = clip8(q1 - w1);
            p[-3 * s] = clip8(p2 + w2), p[2 * s] = clip8(q2 - w2);
        } else {
            const int a = 3 * (q0 - p0);
            const int f1 = clamp16((a + 4) >> 3), f2 = clamp16((a + 3) >> 3), f3 = (f1 + 1) >> 1;
            p[0] = clip8(q0 - f1), p[-s] = clip8(p0 + f2);
            p[s] = clip8(q1 - f3), p[-2 * s] = clip8(p1 + f3);
        }
    }
}

void filter_row(Vp8_Decoder* d, int y) {
    const std::ptrdiff_t ys = 16 * d->mb_w, cs = 8 * d->mb_w;
    for (int x = 0; x < d->mb_w; ++x) {
        const Vp8_Filter& f = d->f_info[static_cast<std::size_t>(x)];
        if (f.limit == 0) continue;
        const int L = f.limit;
        const std::ptrdiff_t yat = 16 * ys + 16 * x, cat = 8 * cs + 8 * x;  // the window's second row
        if (d->filter_type == 1) {
            std::uint8_t* p = d->y.data();
            if (x > 0) filter_simple(p, yat, 1, ys, L + 4);
            if (f.inner)
                for (int k = 4; k < 16; k += 4) filter_simple(p, yat + k, 1, ys, L);
            if (y > 0) filter_simple(p, yat, ys, 1, L + 4);
            if (f.inner)
                for (int k = 4; k < 16; k += 4) filter_simple(p, yat + k * ys, ys, 1, L);
            continue;
        }
        const int I = f.ilevel, H = f.hev_thresh;
        std::uint8_t *py = d->y.data(), *pu = d->u.data(), *pv = d->v.data();
        if (x > 0) {
            filter_normal(py, yat, 1, ys, 16, L + 4, I, H, true);
            filter_normal(pu, cat, 1, cs, 8, L + 4, I, H, true);
            filter_normal(pv, cat, 1, cs, 8, L + 4, I, H, true);
        }
        if (f.inner) {
            for (int k = 4; k < 16; k += 4) filter_normal(py, yat + k, 1, ys, 16, L, I, H, false);
            filter_normal(pu, cat + 4, 1, cs, 8, L, I, H, false);
            filter_normal(pv, cat + 4, 1, cs, 8, L, I, H, false);
        }
        if (y > 0) {
            filter_normal(py, yat, ys, 1, 16, L + 4, I, H, true);
            filter_normal(pu, cat, cs, 1, 8, L + 4, I, H, true);
            filter_normal(pv, cat, cs, 1, 8, L + 4, I, H, true);
        }
        if (f.inner) {
            for (int k = 4; k < 16; k += 4) filter_normal(py, yat + k * ys, ys, 1, 16, L, I, H, false);
            filter_normal(pu, cat + 4 * cs, cs, 1, 8, L, I, H, false);
            filter_normal(pv, cat + 4 * cs, cs, 1, 8, L, I, H, false);
        }
    }
}

// ---- colour ----

std::uint8_t conv(int v) {
    return v < 0 ? 0 : v >= 16384 ? 255 : static_cast<std::uint8_t>(v >> 6);
}

// One chroma line of the picture's width, upsampled from the `near` line and the `far` one.
void upsample(const std::uint8_t* n, const std::uint8_t* f, std::size_t w, std::uint8_t* o) {
    o[0] = static_cast<std::uint8_t>((3 * n[0] + f[0] + 2) >> 2);
    for (std::size_t j = 1; j <= (w - 1) / 2; ++j) {
        const std::size_t a = j - 1, b = j;
        o[2 * j - 1] = static_cast<std::uint8_t>((((3 * f[a] + 3 * n[b] + f[b] + n[a] + 8) >> 3) + n[a]) >> 1);
        o[2 * j] = static_cast<std::uint8_t>((((3 * f[b] + 3 * n[a] + f[a] + n[b] + 8) >> 3) + n[b]) >> 1);
    }
    if (w % 2 == 0) {
        const std::size_t last = (w - 1) / 2;
        o[w - 1] = static_cast<std::uint8_t>((3 * n[last] + f[last] + 2) >> 2);
    }
}

// The picture's rows from `emitted` up to `upto` into the band, as RGBA: the window's first
// line is the picture's line 16 × (mb_y − 1), where mb_y is the row of macroblocks just made.
void emit_rows(Vp8_Decoder* d, int upto) {
    const auto w = static_cast<std::size_t>(d->width);
    const auto cs = static_cast<std::size_t>(8 * d->mb_w), ys = static_cast<std::size_t>(16 * d->mb_w);
    const int c_last = (d->height + 1) / 2 - 1;
    const int luma_top = 16 * (d->mb_y - 1), chroma_top = 8 * (d->mb_y - 1);
    d->band.resize(static_cast<std::size_t>(upto - d->emitted) * w * 4);
    std::uint8_t* o = d->band.data();
    for (int r = d->emitted; r < upto; ++r, o += w * 4) {
        const int near = r >> 1;
        const int far = r == 0 ? 0 : r % 2 == 1 ? std::min(near + 1, c_last) : near - 1;
        const auto nr = static_cast<std::size_t>(near - chroma_top) * cs,
                   fr = static_cast<std::size_t>(far - chroma_top) * cs;
        upsample(&d->u[nr], &d->u[fr], w, d->us.data());
        upsample(&d->v[nr], &d->v[fr], w, d->vs.data());
        const std::uint8_t* yr = &d->y[static_cast<std::size_t>(r - luma_top) * ys];
        for (std::size_t x = 0; x < w; ++x) {
            const int y1 = (yr[x] * 19077) >> 8, U = d->us[x], V = d->vs[x];
            o[4 * x] = conv(y1 + ((V * 26149) >> 8) - 14234);
            o[4 * x + 1] = conv(y1 - ((U * 6419) >> 8) - ((V * 13320) >> 8) + 8708);
            o[4 * x + 2] = conv(y1 + ((U * 33050) >> 8) - 17685);
            o[4 * x + 3] = 255;
        }
    }
    d->emitted = upto;
}

// The next row of macroblocks decoded, filtered and the rows it finishes made into the band;
// the row then moves up in the window for the next.
bool decode_mb_row(Vp8_Decoder* d) {
    const auto ys = static_cast<std::size_t>(16 * d->mb_w), cs = static_cast<std::size_t>(8 * d->mb_w);
    const int y = d->mb_y;
    parse_modes(d);
    if (d->br.eof) return false;
    d->nz_left = d->nz_dc_left = 0;
    Vp8_Bool_Reader* tr = &d->parts[y & (d->num_parts - 1)];
    for (int x = 0; x < d->mb_w; ++x) {
        if (!parse_residuals(d, x, tr)) return false;
        reconstruct(d, x, y);
    }
    // Prediction reads the row above as it was before the loop filter.
    std::memcpy(d->y_t.data(), &d->y[31 * ys], ys);
    std::memcpy(d->u_t.data(), &d->u[15 * cs], cs);
    std::memcpy(d->v_t.data(), &d->v[15 * cs], cs);
    if (d->filter_type > 0) filter_row(d, y);
    emit_rows(d, y == d->mb_h - 1 ? d->height : std::min(d->height, 16 * y + 8));
    std::memcpy(d->y.data(), &d->y[16 * ys], 16 * ys);
    std::memcpy(d->u.data(), &d->u[8 * cs], 8 * cs);
    std::memcpy(d->v.data(), &d->v[8 * cs], 8 * cs);
    ++d->mb_y;
    return true;
}

}  // namespace

bool vp8_rows_begin(Vp8_Rows* rows, Webp_Bytes data) {
    *rows = {};
    if (data.size() < 10) return false;
    const std::uint32_t tag = data[0] | data[1] << 8 | data[2] << 16;
    if ((tag & 1) || (tag & 8) || !(tag & 16)) return false;
    const std::size_t first_size = tag >> 5;
    if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return false;
    const int width = (data[6] | data[7] << 8) & 0x3FFF, height = (data[8] | data[9] << 8) & 0x3FFF;
    if (width == 0 || height == 0 || std::int64_t{width} * height > webp_frame_pixels_max) return false;
    if (first_size > data.size() - 10) return false;
    rows->d.reset(new Vp8_Decoder);
    Vp8_Decoder* d = rows->d.get();
    d->width = width;
    d->height = height;
    d->mb_w = (width + 15) / 16;
    d->mb_h = (height + 15) / 16;
    if (!parse_header(d, data.subspan(10, first_size), data.subspan(10 + first_size))) {
        *rows = {};
        return false;
    }
    alloc(d);
    rows->width = width;
    rows->height = height;
    return true;
}

bool vp8_rows_next(Vp8_Rows* rows, std::span<const std::uint8_t>* band) {
    *band = {};
    Vp8_Decoder* d = rows->d.get();
    if (!d) return false;
    if (d->mb_y >= d->mb_h) return true;
    if (!decode_mb_row(d)) return false;
    *band = d->band;
    return true;
}

}  // namespace veska
