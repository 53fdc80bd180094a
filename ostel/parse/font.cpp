// Font loading: the table directory, the required tables, the outline flavour and the
// optional layout, colour and variation tables, into one Font record.
#include "ostel/parse/font.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ostel/parse/bytes.hpp"
#include "ostel/remake.hpp"
#include "ostel/shape/shape.hpp"

namespace ostel {
using namespace parse::detail;
using parse::Bytes;
using parse::make_tag;

// A value outside the enumeration falls past the switch and gives "?".
std::string_view name(Font_Error e) {
    switch (e) {
        case Font_Error::None: return "None";
        case Font_Error::Out_Of_Memory: return "Out_Of_Memory";
        case Font_Error::Malformed: return "Malformed";
        case Font_Error::Unsupported: return "Unsupported";
        case Font_Error::Not_Found: return "Not_Found";
        case Font_Error::Out_Of_Range: return "Out_Of_Range";
        case Font_Error::Missing_Table: return "Missing_Table";
    }
    return "?";
}

namespace {

// Starts inside out, so that the first point compared replaces all four limits. With no points it
// stays inside out, which is why font_glyph_outline skips it for an empty outline.
struct Point_Box {
    i32 x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};

// The least and greatest x and y of the points. Two points at a time, their x and y side by
// side in one vector, where one point at a time made four chains of a comparison and a
// move each waiting for the last.
Point_Box points_box(std::span<const parse::Outline_Point> pts) {
    Point_Box b;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (pts.size() >= 2) {
        // Loads 8 bytes from the address of x, which takes in y as well; the assertion keeps the
        // two fields side by side.
        const auto pair = [&](std::size_t k) {
            static_assert(offsetof(parse::Outline_Point, y) == offsetof(parse::Outline_Point, x) + 4);
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pts[k].x));
            const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pts[k + 1].x));
            return _mm_unpacklo_epi64(a, c);  // x, y of point k, then of point k + 1
        };
        // Each lane of a or c, chosen by a > c (SSE2 has no 32-bit minimum or maximum).
        const auto pick = [](__m128i a, __m128i c, bool greater_of) {
            const __m128i a_greater = _mm_cmpgt_epi32(a, c);
            // The same comparison serves both directions: for the lesser value its mask is
            // inverted, so a is taken where it is not greater.
            const __m128i take_a = greater_of ? a_greater : _mm_xor_si128(a_greater, _mm_set1_epi32(-1));
            return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, c));
        };
        __m128i lo = pair(0), hi = lo;
        // Stops when fewer than two points are left. With 5 points the vectors take 0 to 3 and the
        // plain loop below takes point 4; with 3 this loop doesn't run and point 2 is left over.
        for (i = 2; i + 2 <= pts.size(); i += 2) {
            const __m128i v = pair(i);
            lo = pick(lo, v, false);
            hi = pick(hi, v, true);
        }
        alignas(16) i32 l[4], h[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
        // Lanes 0 and 2 hold x values and lanes 1 and 3 hold y values, so each limit joins two
        // lanes.
        b = {std::min(l[0], l[2]), std::min(l[1], l[3]), std::max(h[0], h[2]), std::max(h[1], h[3])};
    }
#endif
    for (; i < pts.size(); ++i)
        b = {std::min(b.x0, pts[i].x), std::min(b.y0, pts[i].y), std::max(b.x1, pts[i].x), std::max(b.y1, pts[i].y)};
    return b;
}

// Errors without a counterpart become Malformed. A caller that wants to tell one of them apart has
// to look before converting, as font_glyph_outline does for Bad_Glyph.
Font_Error from_parse(parse::Error e) {
    switch (e) {
        case parse::Error::None: return Font_Error::None;
        case parse::Error::Out_Of_Memory: return Font_Error::Out_Of_Memory;
        case parse::Error::Unsupported: return Font_Error::Unsupported;
        case parse::Error::Missing_Table: return Font_Error::Missing_Table;
        default: return Font_Error::Malformed;
    }
}

// Turns a failed lookup into the error that ends the load; optional tables are looked up directly
// so that their absence does not.
std::expected<Bytes, Font_Error> required(const Font& f, parse::Tag tag) {
    auto t = parse::find_table(f._tables, f._data, tag);
    if (!t) return std::unexpected(from_parse(t.error()));
    return *t;
}

// Fills f in order of need: the directory, then head, maxp and hhea, whose values size and check
// what follows, then cmap, metrics, outlines and the optional tables. It returns at the first
// failure with f partly filled, and font_load cleans up.
Font_Error load_into(Font& f, Bytes data, std::pmr::memory_resource* mr) {
    f._data = data;
    f._allocator = mr;
    // A collection holds several fonts behind its own header, so it is told apart from a damaged
    // file.
    if (data.size() >= 4 && ld32(data.data()) == make_tag("ttcf")) return Font_Error::Unsupported;
    u32 version = 0;
    if (!get32(data, 0, version)) return Font_Error::Malformed;
    const bool otto = version == make_tag("OTTO");
    if (!otto && version != 0x00010000 && version != make_tag("true") && version != make_tag("typ1"))
        return Font_Error::Malformed;
    if (!fits(data, 0, 12)) return Font_Error::Malformed;
    const u16 num_tables = at16(data, 4);
    // The 12-byte header and 16 bytes a record must be present before the array is sized from the
    // file's count.
    if (!fits(data, 12, 16 * u64(num_tables))) return Font_Error::Malformed;
    f._tables.sfnt_version = version;
    remake(f._tables.records, mr);
    if (!try_resize(f._tables.records, num_tables)) return Font_Error::Out_Of_Memory;
    for (u64 i = 0; i < num_tables; ++i) {
        const u64 r = 12 + 16 * i;
        parse::Table_Record rec{at32(data, r), at32(data, r + 8), at32(data, r + 12)};
        // One table reaching past the data fails the whole font, even a table that is otherwise
        // optional.
        if (!fits(data, rec.offset, rec.length)) return Font_Error::Malformed;
        f._tables.records[i] = rec;
    }

    auto head = required(f, make_tag("head"));
    if (!head) return head.error();
    // The head table has a fixed size of 54 bytes, so this one check covers the reads from it
    // below.
    if (!fits(*head, 0, 54) || at32(*head, 12) != 0x5F0F3CF5) return Font_Error::Malformed;
    f.units_per_em = at16(*head, 18);
    if (f.units_per_em < 16 || f.units_per_em > 16384) return Font_Error::Malformed;
    f.x_min = ati16(*head, 36), f.y_min = ati16(*head, 38), f.x_max = ati16(*head, 40), f.y_max = ati16(*head, 42);
    const i16 loc_format = ati16(*head, 50);
    if (loc_format != 0 && loc_format != 1) return Font_Error::Malformed;
    if (ati16(*head, 52) != 0) return Font_Error::Unsupported;
    f._index_to_loc_format = parse::Index_To_Loc_Format(loc_format);

    auto maxp = required(f, make_tag("maxp"));
    if (!maxp) return maxp.error();
    u32 maxp_version = 0;
    if (!get32(*maxp, 0, maxp_version)) return Font_Error::Malformed;
    // Both versions keep the glyph count at byte 4, the one field used here.
    if (maxp_version != 0x00005000 && maxp_version != 0x00010000) return Font_Error::Unsupported;
    if (!get16(*maxp, 4, f.num_glyphs)) return Font_Error::Malformed;

    auto hhea = required(f, make_tag("hhea"));
    if (!hhea) return hhea.error();
    if (hhea->size() < 12) return Font_Error::Malformed;
    f.ascent = ati16(*hhea, 4), f.descent = ati16(*hhea, 6), f.line_gap = ati16(*hhea, 8);
    if (!fits(*hhea, 32, 4)) return Font_Error::Malformed;
    if (at16(*hhea, 32) != 0) return Font_Error::Unsupported;
    const u16 n_metrics = at16(*hhea, 34);

    auto cmap_bytes = required(f, make_tag("cmap"));
    if (!cmap_bytes) return cmap_bytes.error();
    auto cmap = parse::parse_cmap(*cmap_bytes, mr);
    if (!cmap) return from_parse(cmap.error());
    remake(f._cmap, std::move(*cmap));

    auto hmtx = required(f, make_tag("hmtx"));
    if (!hmtx) return hmtx.error();
    // Full metrics take 4 bytes each and the remaining glyphs have a 2-byte side bearing: 100
    // glyphs with 90 metrics need 360 + 20 = 380 bytes. At least one full metric is required,
    // since later glyphs share the last advance.
    if (n_metrics < 1 || n_metrics > f.num_glyphs ||
        hmtx->size() < 4 * u64(n_metrics) + 2 * (u64(f.num_glyphs) - n_metrics))
        return Font_Error::Malformed;
    f._hmtx = {*hmtx, n_metrics, f.num_glyphs};

    // The version tag picks the outline format: loca with glyf for the others, and for OTTO a CFF2
    // table ahead of "CFF ". The two flags set here steer font_glyph_outline later, and neither
    // set means glyf.
    if (!otto) {
        auto loca_bytes = required(f, make_tag("loca"));
        if (!loca_bytes) return loca_bytes.error();
        auto glyf = required(f, make_tag("glyf"));
        if (!glyf) return glyf.error();
        auto loca = parse::parse_loca(*loca_bytes, f._index_to_loc_format, f.num_glyphs, mr);
        if (!loca) return from_parse(loca.error());
        remake(f._loca, std::move(*loca));
        f._glyf = {*glyf};
    } else if (auto cff2 = parse::find_table(f._tables, data, make_tag("CFF2")); cff2) {
        auto t = parse::new_cff2(*cff2, mr);
        if (!t) return from_parse(t.error());
        remake(f._cff2, std::move(*t));
        f._has_cff2 = true;
    } else {
        auto cff_bytes = required(f, make_tag("CFF "));
        if (!cff_bytes) return cff_bytes.error();
        auto t = parse::new_cff(*cff_bytes, mr);
        if (!t) return from_parse(t.error());
        remake(f._cff, std::move(*t));
        f._has_cff = true;
    }

    // The parameter takes an array of five, that is, four tag characters and the closing zero.
    auto optional = [&](const char (&tag)[5]) { return parse::find_table(f._tables, data, make_tag(tag)); };
    // From here a missing or unreadable table mostly just leaves its flag unset and the font still
    // loads. The flags have to be tested before the matching member is used.
    if (auto t = optional("GSUB"))
        if (auto g = parse::new_gsub(*t)) f._gsub = *g, f._has_gsub = true;
    if (auto t = optional("GDEF")) f._gdef = *t, f._gdef_classes = parse::gdef_class_table(*t, f.num_glyphs, mr);
    if (auto t = optional("GPOS"))
        if (auto g = parse::new_gpos(*t)) f._gpos = *g, f._has_gpos = true;
    if (f._has_gsub) f._gsub_lookups = parse::index_lookups(f._gsub.data, f._gsub.lookup_list_off, false, mr);
    if (f._has_gpos) f._gpos_lookups = parse::index_lookups(f._gpos.data, f._gpos.lookup_list_off, true, mr);
    // Layers name their colours by palette index, so COLR is kept only together with a readable
    // CPAL.
    if (auto colr = optional("COLR"), cpal = optional("CPAL"); colr && cpal) {
        auto c = parse::new_colr(*colr);
        auto p = parse::new_cpal(*cpal);
        if (c && p) f._colr = *c, f._cpal = *p, f._has_colr = true;
    }
    if (auto t = optional("fvar")) {
        if (auto fv = parse::parse_fvar(*t, mr)) {
            // One normalised value per axis, with 0 as the default position. The array is made
            // before gvar is read below, which needs it for the weights.
            std::pmr::vector<float> zeros(mr);
            if (!try_resize(zeros, fv->axes.size())) return Font_Error::Out_Of_Memory;
            remake(f._fvar, std::move(*fv));
            remake(f._axis_values, std::move(zeros));
            f._has_fvar = true;
        }
    }
    if (f._has_fvar) {
        if (auto t = optional("avar"))
            if (auto a = parse::parse_avar(*t, mr)) remake(f._avar, std::move(*a)), f._has_avar = true;
        if (auto t = optional("gvar"))
            if (auto g = parse::parse_gvar(*t, mr)) {
                // The weights are computed while g is still whole; the next step moves it into the
                // font. Running out of memory ends the load, while another failure keeps gvar
                // without weights.
                auto w = parse::gvar_shared_weights(*g, f._axis_values, mr);
                if (!w && w.error() == parse::Error::Out_Of_Memory) return Font_Error::Out_Of_Memory;
                remake(f._gvar, std::move(*g)), f._has_gvar = true;
                if (w) remake(f._gvar_weights, std::move(*w));
            }
        if (auto t = optional("HVAR"))
            if (auto h = parse::parse_hvar(*t)) f._hvar = *h, f._has_hvar = true;
        if (auto t = optional("MVAR"))
            if (auto m = parse::parse_mvar(*t)) f._mvar = *m, f._has_mvar = true;
    }
    // Kept as the unvaried metrics, because font_set_variation adds its deltas to these and not to
    // the last result.
    f._base_ascent = f.ascent, f._base_descent = f.descent, f._base_line_gap = f.line_gap;
    // Comes last, as it maps characters and draws glyphs through f itself.
    f._hint_metrics = sample_hint_metrics(f);
    return Font_Error::None;
}

// Runs one CFF or CFF2 charstring into the outline.
Font_Error charstring_outline(const Font& f, u16 glyph, parse::Outline& out) {
    const bool v2 = f._has_cff2;
    const parse::Cff_Index& cs = v2 ? f._cff2.charstrings_index : f._cff.charstrings_index;
    const i64 count = v2 ? f._cff2.num_glyphs : f._cff.num_glyphs;
    if (glyph >= count) return Font_Error::Not_Found;
    auto program = parse::cff_index_get(cs, glyph);
    if (!program) return from_parse(program.error());
    if (program->empty()) return Font_Error::None;

    parse::Cs_Context ctx;
    const std::pmr::vector<parse::Cff_Fd>& fds = v2 ? f._cff2.fdarray : f._cff.fdarray;
    const Bytes table = v2 ? f._cff2.data : f._cff.data;
    const u32 fdselect = v2 ? f._cff2.fdselect_off : f._cff.fdselect_off;
    ctx.global_subrs = v2 ? &f._cff2.global_subrs : &f._cff.global_subrs;
    ctx.global_subr_bias = v2 ? f._cff2.global_subr_bias : f._cff.global_subr_bias;
    // CFF2 and CID-keyed fonts keep local subroutines per font dictionary, chosen by glyph. With a
    // single dictionary, no selector or a selected number out of range, the first is used. Other
    // CFF fonts have one set for the whole font.
    if (v2 || (f._cff.is_cid && !fds.empty())) {
        std::size_t fd = 0;
        if (fdselect != 0 && fds.size() >= 2) {
            fd = parse::fdselect_lookup(table, fdselect, glyph);
            if (fd >= fds.size()) fd = 0;
        }
        if (!fds.empty()) ctx.local_subrs = &fds[fd].local_subrs, ctx.local_subr_bias = fds[fd].local_subr_bias;
    } else {
        ctx.local_subrs = &f._cff.local_subrs;
        ctx.local_subr_bias = f._cff.local_subr_bias;
    }
    std::array<std::byte, 256> buf;
    // Small scalar lists live in the stack buffer, and larger ones spill to the default resource.
    // The vector is declared after both, so it is destroyed before the memory it uses.
    std::pmr::monotonic_buffer_resource scratch(buf.data(), buf.size());
    std::pmr::vector<float> scalars(&scratch);
    if (v2) {
        ctx.is_cff2 = true;
        ctx.cff2 = &f._cff2;
        ctx.region_counts = f._cff2.region_counts;
        ctx.num_regions = f._cff2.default_num_regions;
        ctx.coords = f._axis_values;
        // With each axis at 0 no blending is needed, so the scalars are left empty and the default
        // outline is drawn.
        for (float v : f._axis_values) ctx.blend_active |= v != 0;
        ctx.scalars = &scalars;
        if (ctx.blend_active) parse::cff2_compute_scalars(f._cff2, 0, ctx.coords, scalars);
    }
    parse::Cs_State st;
    st.outline = &out;
    if (!parse::run_cs(ctx, st, *program, 0)) return Font_Error::Malformed;
    // The program may end with a contour still open. It is closed at the last point, so with 12
    // points the end is 11, but a contour that added no points gets no end.
    if (st.contour_open && i64(out.points.size()) > st.contour_start)
        if (!try_push(out.contour_ends, u16(out.points.size() - 1))) return Font_Error::Out_Of_Memory;
    // Without points the bounds in st mean nothing, so out keeps its cleared ones.
    if (st.has_points) out.x_min = st.x_min, out.y_min = st.y_min, out.x_max = st.x_max, out.y_max = st.y_max;
    return Font_Error::None;
}

}  // namespace

// Builds a font or returns an error. A null resource means the default one. On failure the
// half-filled record is emptied before the error goes out, and the shaping plan cache is made just
// for fonts that have GSUB or GPOS.
std::expected<Font, Font_Error> font_load(std::span<const std::uint8_t> data, std::pmr::memory_resource* mr) {
    if (!mr) mr = std::pmr::get_default_resource();
    Font f;
    if (Font_Error e = load_into(f, data, mr); e != Font_Error::None) {
        font_destroy(&f);
        return std::unexpected(e);
    }
    if (f._has_gsub || f._has_gpos) f._plans = shape::make_plan_cache();
    return f;
}

// Destroys the font in place and builds an empty one there, so the object stays valid: it may be
// destroyed again or go out of scope as usual. Null is ignored.
void font_destroy(Font* font) {
    if (!font) return;
    std::destroy_at(font);
    std::construct_at(font);
    font->_data = {};
}

// Replaces the contents of out, so one outline can be reused from glyph to glyph. On an error out
// may hold part of a glyph and should not be drawn.
Font_Error font_glyph_outline(const Font& f, std::uint16_t glyph, parse::Outline* out) {
    if (!out) return Font_Error::Malformed;
    parse::outline_clear(*out);
    if (f._has_cff2 || f._has_cff) return charstring_outline(f, glyph, *out);
    if (glyph >= f.num_glyphs) return Font_Error::Not_Found;
    bool varied = false;
    // A NaN is unequal to itself, so it counts as varied too, where a test against 0 alone would
    // leave that to chance reading.
    for (float v : f._axis_values) varied |= v != 0 || v != v;
    parse::Error e;
    if (f._has_gvar && varied) {
        e = parse::glyf_outline_var_impl(f._glyf, f._loca, f._gvar, f._axis_values, glyph, *out, 0, f._gvar_weights);
        if (e == parse::Error::None && !out->points.empty()) {
            // Deltas move the points, so the bounds are taken again from the points themselves.
            const Point_Box b = points_box(out->points);
            out->x_min = sat16(b.x0), out->y_min = sat16(b.y0), out->x_max = sat16(b.x1), out->y_max = sat16(b.y1);
        }
    } else {
        e = parse::glyf_outline_impl(f._glyf, f._loca, glyph, *out, 0);
    }
    // Has to come before from_parse, which would turn it into Malformed.
    if (e == parse::Error::Bad_Glyph) return Font_Error::Not_Found;
    return from_parse(e);
}

// The advance from hmtx plus the HVAR delta when some axis is off its default. Without HVAR the
// default advance is returned at each setting.
float font_glyph_advance(const Font& f, std::uint16_t glyph) {
    float a = float(parse::hmtx_glyph_metric(f._hmtx, glyph).advance);
    if (f._has_hvar && std::any_of(f._axis_values.begin(), f._axis_values.end(), [](float v) { return v != 0; }))
        a += float(parse::hvar_advance_delta(f._hvar, glyph, f._axis_values));
    return a;
}

// Sets one axis, given in the font's own units, and brings the gvar weights and line metrics into
// step. An unknown axis or a value outside its limits is refused, not clamped, and leaves the font
// unchanged.
Font_Error font_set_variation(Font& f, parse::Tag axis, float value) {
    if (!f._has_fvar || f._axis_values.size() != f._fvar.axes.size()) return Font_Error::Unsupported;
    std::size_t i = 0;
    while (i < f._fvar.axes.size() && f._fvar.axes[i].tag != axis) ++i;
    if (i == f._fvar.axes.size()) return Font_Error::Not_Found;
    const parse::Variation_Axis& a = f._fvar.axes[i];
    if (!std::isfinite(value) || value < a.min_value || value > a.max_value) return Font_Error::Out_Of_Range;
    // Scales each side of the default on its own to -1..0 or 0..1. With limits 100 and 900 and
    // default 400, 650 gives 250 / 500 = 0.5 and 250 gives -150 / 300 = -0.5.
    float v = 0;
    if (value < a.default_value) {
        const float span = a.default_value - a.min_value;
        v = span > 0 ? (value - a.default_value) / span : 0;
    } else if (value > a.default_value) {
        const float span = a.max_value - a.default_value;
        v = span > 0 ? (value - a.default_value) / span : 0;
    }
    // The avar map bends the normalised value, so it must come after the scaling above.
    if (f._has_avar && i < f._avar.segment_maps.size()) v = parse::avar_map(f._avar.segment_maps[i], v);
    if (!std::isfinite(v)) v = 0;
    // The weights are computed from the whole axis array, so the new value has to be in place
    // first. The old one is kept to undo the change if memory runs out.
    const float before = f._axis_values[i];
    f._axis_values[i] = v;
    if (f._has_gvar) {
        std::pmr::memory_resource* mr = f._allocator ? f._allocator : std::pmr::get_default_resource();
        auto w = parse::gvar_shared_weights(f._gvar, f._axis_values, mr);
        if (!w && w.error() == parse::Error::Out_Of_Memory) {
            f._axis_values[i] = before;
            return Font_Error::Out_Of_Memory;
        }
        // A table whose axes are not the font's keeps none: its glyphs fail as they are read.
        remake(f._gvar_weights, w ? std::move(*w) : std::pmr::vector<float>(mr));
    }
    bool varied = false;
    for (float c : f._axis_values) varied |= c != 0;
    // Starting again from the loaded metrics keeps repeated calls from adding up their deltas, and
    // brings back the originals when the axes return to 0.
    f.ascent = f._base_ascent, f.descent = f._base_descent, f.line_gap = f._base_line_gap;
    if (f._has_mvar && varied) {
        f.ascent += float(parse::mvar_lookup_delta(f._mvar, make_tag("hasc"), f._axis_values));
        f.descent += float(parse::mvar_lookup_delta(f._mvar, make_tag("hdsc"), f._axis_values));
        f.line_gap += float(parse::mvar_lookup_delta(f._mvar, make_tag("hlgp"), f._axis_values));
    }
    return Font_Error::None;
}

// Measures a few letters to find the heights hinting lines up to, in font units. H, x, l and p are
// required, and so is one of o and O; otherwise the result is a default record in which valid has
// not been set here.
raster::Hint_Metrics sample_hint_metrics(const Font& f) {
    struct Box {
        bool ok = false;
        float y_min = 0, y_max = 0;
    };
    parse::Outline o;
    // Copies the bounds out, because the next call draws over the shared outline. An unmapped
    // letter, a failed outline or one without contours counts as not measured.
    auto measure = [&](char c) {
        Box b;
        const u16 g = parse::cmap_lookup(f._cmap, u8(c));
        if (g == 0 || font_glyph_outline(f, g, &o) != Font_Error::None || o.contour_ends.empty()) return b;
        return Box{true, float(o.y_min), float(o.y_max)};
    };
    const Box H = measure('H'), x = measure('x'), l = measure('l'), p = measure('p'), lo = measure('o'),
              O = measure('O');
    parse::outline_destroy(o);
    // Each round letter stands in for the other. If round_low is measured then round_cap is too,
    // so the test below needs to check just one of them.
    const Box& round_low = lo.ok ? lo : O;
    const Box& round_cap = O.ok ? O : lo;
    if (!H.ok || !x.ok || !l.ok || !p.ok || !round_low.ok) return {};
    raster::Hint_Metrics m;
    // Flat letters give the plain heights, and the round ones give how far curves reach past the
    // baseline, x height and cap height.
    m.cap_height = H.y_max, m.x_height = x.y_max, m.ascender = l.y_max, m.descender = p.y_min;
    m.round_bottom = round_low.y_min, m.round_x_height = round_low.y_max, m.round_cap_height = round_cap.y_max;
    m.baseline = 0;
    m.valid = true;
    return m;
}

}  // namespace ostel
