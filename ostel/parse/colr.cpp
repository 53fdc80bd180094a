// Colour glyph tables: CPAL palettes, COLR version 0 layers and the version 1 paint graph
// flattened into layers (with gradients and modes, or solid only).
#include <cmath>
#include <numbers>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

// Reads just the header; layers and paints are decoded from c.data when a glyph is asked for. The
// three further offsets exist from version 1 on, and an offset of 0 there means that the list is
// absent, so its count is not read.
std::expected<Colr, Error> new_colr(Bytes t) {
    Colr c{.data = t};
    if (!get16(t, 0, c.version)) return std::unexpected(Error::Malformed);
    if (c.version > 1) return std::unexpected(Error::Unsupported);
    if (!get16(t, 2, c.num_base_glyph_records) || !get32(t, 4, c.base_glyph_records_off) ||
        !get32(t, 8, c.layer_records_off) || !get16(t, 12, c.num_layer_records))
        return std::unexpected(Error::Malformed);
    if (c.version == 1) {
        if (!get32(t, 14, c.base_glyph_list_off) || !get32(t, 18, c.layer_list_off) || !get32(t, 22, c.clip_list_off))
            return std::unexpected(Error::Malformed);
        if (c.base_glyph_list_off != 0) c.v1_paint_count = at32(t, c.base_glyph_list_off);
        if (c.layer_list_off != 0) c.v1_layer_count = at32(t, c.layer_list_off);
    }
    return c;
}

// Accepts versions 0 and 1 and reads the same fields from both. The palette index array follows
// the 12-byte header, so palette_indices_off names the entry of the first palette.
std::expected<Cpal, Error> new_cpal(Bytes t) {
    Cpal c{.data = t};
    u16 version = 0;
    if (!get16(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version > 1) return std::unexpected(Error::Unsupported);
    if (t.size() < 8) return std::unexpected(Error::Malformed);
    c.num_entries = at16(t, 2), c.num_palettes = at16(t, 4);
    if (!get32(t, 8, c.color_records_off)) return std::unexpected(Error::Malformed);
    c.palette_indices_off = 12;
    return c;
}

// Gives the colour of entry i in the first palette, or 0 if it can't be had. Index 0xFFFF, which
// COLR uses for the text colour, also ends as 0, since num_entries can't exceed 0xFFFF; a caller
// has to handle that index before asking.
std::uint32_t cpal_lookup(const Cpal& c, std::uint16_t i) {
    u16 first = 0;
    if (c.num_palettes == 0 || i >= c.num_entries || c.palette_indices_off == 0 ||
        !get16(c.data, u64(c.palette_indices_off), first))
        return 0;
    const u64 r = u64(c.color_records_off) + 4 * u64(u16(first + i));
    if (!fits(c.data, r, 4)) return 0;
    const u8 b = c.data[r], g = c.data[r + 1], red = c.data[r + 2], a = c.data[r + 3];
    // Records are stored blue, green, red, alpha, while the result has red in its lowest byte. The
    // bytes 10 20 30 FF (hex) become 0xFF102030.
    return u32(red) | (u32(g) << 8) | (u32(b) << 16) | (u32(a) << 24);
}

// Binary search over the version 0 records, which must ascend by glyph id. A miss gives a default
// record, so callers test found before using the other fields.
Base_Glyph_Record find_base_glyph_record(const Colr& c, std::uint16_t g) {
    const u64 n = c.num_base_glyph_records;
    // The whole array is checked once here, which is why the reads inside the loop have no check
    // of their own.
    if (n == 0 || !fits(c.data, c.base_glyph_records_off, 6 * n)) return {};
    u64 lo = 0, hi = n;
    while (lo < hi) {
        const u64 mid = (lo + hi) / 2;
        const u64 r = c.base_glyph_records_off + 6 * mid;
        const u16 id = at16(c.data, r);
        if (id < g)
            lo = mid + 1;
        else if (id > g)
            hi = mid;
        else
            return {at16(c.data, r + 2), at16(c.data, r + 4), true};
    }
    return {};
}

// Lists a glyph's layers in table order. A glyph without a record gives an empty list, and a bad
// layer ends the list but keeps those before it: first layer 10, count 3 and 12 records in the
// table yield layers 10 and 11.
std::pmr::vector<Paint_Layer> colr_v0_layers(const Colr& c, std::uint16_t g, std::pmr::memory_resource* mr) {
    std::pmr::vector<Paint_Layer> out(mr);
    const Base_Glyph_Record b = find_base_glyph_record(c, g);
    if (!b.found) return out;
    for (u64 i = 0; i < b.layer_count; ++i) {
        const u64 idx = u64(b.first_layer) + i;
        const u64 r = c.layer_records_off + 4 * idx;
        if (idx >= c.num_layer_records || !fits(c.data, r, 4)) break;
        if (!try_push(out, Paint_Layer{at16(c.data, r), at16(c.data, r + 2)})) break;
    }
    return out;
}

// Finds the root paint of a version 1 glyph, as an offset from the start of the table that can go
// straight to walk_brush or walk_paint. 0 means that there is none.
std::uint32_t find_base_glyph_paint(const Colr& c, std::uint16_t g) {
    if (c.base_glyph_list_off == 0) return 0;
    u64 lo = 0, hi = c.v1_paint_count;
    while (lo < hi) {
        const u64 mid = lo + (hi - lo) / 2;
        const u64 r = u64(c.base_glyph_list_off) + 4 + 6 * mid;
        // The count comes unchecked from the file, so each probe is checked by itself.
        if (!fits(c.data, r, 6)) return 0;
        const u16 id = at16(c.data, r);
        // The ids have to ascend, as in the version 0 search.
        if (id < g)
            lo = mid + 1;
        else if (id > g)
            hi = mid;
        else
            return u32(std::min<u64>(u64(c.base_glyph_list_off) + at32(c.data, r + 2), UINT32_MAX));
    }
    return 0;
}

namespace {

constexpr int max_depth = 64;
// Paints one walk may visit: shared sub-graphs can fan out without ever forming a cycle.
constexpr int paint_budget = 1 << 14;

// State of one traversal, shared by the recursive calls of walk. One of the two output lists is
// set and the other is null, as brushes says. The glyph and depth travel as arguments instead, so
// they return to their old values when a call ends.
struct Walk {
    const Colr& colr;
    bool brushes;  // keep gradients and modes
    std::pmr::vector<Brush_Layer>* brush_out;
    std::pmr::vector<Paint_Layer>* solid_out;
    std::pmr::memory_resource* mr;
    u8 mode = 3;
    // Counted down once per visit and not given back on return, so it bounds the total work, where
    // max_depth bounds just the nesting.
    int budget = paint_budget;
    // Depth runs from 0 to max_depth inclusive, so at least max_depth + 1 places are needed.
    u32 path[max_depth + 2] = {};  // paint offsets from the root to the current paint
};

// Reads a gradient's stops: a 3-byte head with the count at byte 1, then 6 bytes a stop, so two
// stops take 15 bytes. An empty result stands for no stops, bytes out of range or a failed
// allocation alike, and walk then drops the fill.
std::pmr::vector<Color_Stop> read_color_line(const Walk& w, u64 off) {
    std::pmr::vector<Color_Stop> stops(w.mr);
    const Bytes t = w.colr.data;
    u16 n = 0;
    if (!get16(t, off + 1, n) || n == 0 || !fits(t, off, 3 + 6 * u64(n))) return stops;
    if (!try_resize(stops, n)) return {};
    for (u64 i = 0; i < n; ++i) {
        const u64 s = off + 3 + 6 * i;
        stops[i] = {f2dot14(at16(t, s)), at16(t, s + 2), f2dot14(at16(t, s + 4))};
    }
    return stops;
}

// Ends a path of the walk by pairing the current glyph with a fill. A fill met before a glyph was
// set has 0xFFFF and no shape to fill, so it is skipped.
void emit(Walk& w, u16 g, Brush&& brush) {
    if (g == 0xFFFF) return;
    if (w.brushes) {
        try_push(*w.brush_out, Brush_Layer{g, std::move(brush), w.mode});
        // The mode is used up by the first brush; later brushes of the same sub-graph get 3 again.
        w.mode = 3;
    } else {
        // A solid layer carries no alpha or mode, just the palette index.
        try_push(*w.solid_out, Paint_Layer{g, brush.palette_index});
    }
}

// Fixed size of each paint format's record, from its first byte.
u64 fixed_size(u8 format) {
    static constexpr u8 sizes[33] = {0, 6, 5,  9,  16, 20, 16, 20, 12, 16, 6,  3,  7,  7,  8,  12, 8,
                                     12, 12, 16, 6, 10, 10, 14, 6,  10, 10, 14, 8,  12, 12, 16, 8};
    return format <= 32 ? sizes[format] : 1;
}

// Visits the paint at offset f depth first, handing down the glyph that a fill will be clipped to.
// Paints that go too deep, run out of budget, leave the table or form a cycle end quietly, and
// layers already emitted stay.
void walk(Walk& w, u64 f, u16 g, int depth) {
    const Bytes t = w.colr.data;
    if (depth > max_depth || --w.budget < 0 || !fits(t, f, 1)) return;
    const u8 format = t[f];
    // This check covers the record's fixed fields, so the cases below read them without checking
    // again.
    if (!fits(t, f, fixed_size(format))) return;
    // Only the ancestors of this paint are compared, so two branches may share a paint without
    // being taken for a cycle.
    for (int i = 0; i < depth; ++i)
        if (w.path[i] == f) return;  // a cycle
    w.path[depth] = u32(f);
    // Child offsets are 24 bits wide and count from the first byte of the paint that holds them.
    auto child = [&](u64 at) { return f + at24(t, f + at); };
    switch (format) {
        case 1: {
            const u8 n = t[f + 1];
            const u32 first = at32(t, f + 2);
            if (w.colr.layer_list_off == 0) break;
            for (u32 i = 0; i < n; ++i) {
                // The list begins with a 4-byte count, then 4-byte offsets relative to the list:
                // first = 5 and i = 2 read the offset at list + 4 + 28.
                const u64 r = u64(w.colr.layer_list_off) + 4 + 4 * (u64(first) + i);
                if (!fits(t, r, 4)) break;
                walk(w, u64(w.colr.layer_list_off) + at32(t, r), g, depth + 1);
            }
            break;
        }
        case 2:
        case 3: {
            Brush b{.kind = Brush_Kind::Solid, .palette_index = at16(t, f + 1), .alpha = f2dot14(at16(t, f + 3)),
                    .stops = std::pmr::vector<Color_Stop>(w.mr)};
            emit(w, g, std::move(b));
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            auto stops = read_color_line(w, child(1));
            if (stops.empty()) break;
            // Members are initialised in the order written, so the first stop's index is read
            // before the vector is moved from. That index is also the one colour kept for the
            // gradient in solid mode.
            Brush b{.palette_index = stops[0].palette_index, .alpha = 1, .stops = std::move(stops)};
            auto fw = [&](u64 at) { return float(ati16(t, f + at)); };
            if (format <= 5) {
                b.kind = Brush_Kind::Linear;
                b.geometry[0] = fw(4), b.geometry[1] = fw(6), b.geometry[2] = fw(8), b.geometry[3] = fw(10);
            } else if (format <= 7) {
                b.kind = Brush_Kind::Radial;
                b.geometry[0] = fw(4), b.geometry[1] = fw(6), b.geometry[4] = float(at16(t, f + 8));
                b.geometry[2] = fw(10), b.geometry[3] = fw(12), b.geometry[5] = float(at16(t, f + 14));
            } else {
                b.kind = Brush_Kind::Sweep;
                b.geometry[0] = fw(4), b.geometry[1] = fw(6);
                b.geometry[6] = f2dot14(at16(t, f + 8)) * std::numbers::pi_v<float>;
                b.geometry[7] = f2dot14(at16(t, f + 10)) * std::numbers::pi_v<float>;
            }
            if (!w.brushes) b.palette_index = b.stops[0].palette_index;
            emit(w, g, std::move(b));
            break;
        }
        // The nested glyph replaces the one handed down, so the innermost glyph gives the shape.
        case 10: walk(w, child(1), at16(t, f + 4), depth + 1); break;
        case 11: {
            const u16 id = at16(t, f + 1);
            // Goes on at the root of another base glyph. A glyph that reaches itself this way is
            // stopped by the path check, as the root offset is already on the path.
            const u32 root = find_base_glyph_paint(w.colr, id);
            if (root != 0) walk(w, root, g, depth + 1);
            break;
        }
        case 32: {
            // The backdrop goes first so that its layers lie below the source. The mode is saved
            // after that, since an emit in the backdrop may have reset it, and then applies to the
            // first brush the source emits.
            walk(w, child(5), g, depth + 1);
            const u8 saved = w.mode;
            w.mode = t[f + 4];
            walk(w, child(1), g, depth + 1);
            w.mode = saved;
            break;
        }
        default:
            if (format >= 12 && format <= 27) walk(w, child(1), g, depth + 1);
            break;
    }
}

}  // namespace

// Starts without a glyph (0xFFFF), so a fill emits nothing until a glyph paint is passed. An
// offset outside the table gives an empty list.
std::pmr::vector<Brush_Layer> walk_brush(const Colr& c, std::uint32_t paint_off, std::pmr::memory_resource* mr) {
    std::pmr::vector<Brush_Layer> out(mr);
    Walk w{c, true, &out, nullptr, mr};
    walk(w, paint_off, 0xFFFF, 0);
    return out;
}

std::pmr::vector<Paint_Layer> walk_paint(const Colr& c, std::uint32_t paint_off, std::pmr::memory_resource* mr) {
    std::pmr::vector<Paint_Layer> out(mr);
    Walk w{c, false, nullptr, &out, mr};
    walk(w, paint_off, 0xFFFF, 0);
    return out;
}

void colr_brush_layers_destroy(std::pmr::vector<Brush_Layer>& layers) {
    // Assigning an empty vector on the same resource gives back the storage and the stops inside
    // each brush; clear() would keep the capacity.
    std::pmr::memory_resource* mr = layers.get_allocator().resource();
    layers = std::pmr::vector<Brush_Layer>(mr);
}

}  // namespace ostel::parse
