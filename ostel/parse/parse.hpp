// OpenType table readers: every read is bounds-checked against the table's bytes, every
// count from the file is checked against the bytes before anything is allocated. Table
// records are views into the caller's font bytes; only the arrays a parser builds are
// allocated, from the allocator it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

namespace ostel::parse {

using Bytes = std::span<const std::uint8_t>;

// Four ASCII letters read as one big-endian number: "cmap" is 0x636D6170.
using Tag = std::uint32_t;
constexpr Tag make_tag(const char (&s)[5]) {
    return (Tag(std::uint8_t(s[0])) << 24) | (Tag(std::uint8_t(s[1])) << 16) | (Tag(std::uint8_t(s[2])) << 8) |
           Tag(std::uint8_t(s[3]));
}

enum class Error : std::uint8_t { None, Out_Of_Memory, Malformed, Unsupported, Missing_Table, Bad_Glyph };
std::string_view name(Error e);

// ---- Reader and table directory ----------------------------------------------------------

struct Reader {
    Bytes data;
    std::int64_t pos = 0;
};
std::expected<std::uint8_t, Error> read_u8(Reader& r);
std::expected<std::uint16_t, Error> read_u16(Reader& r);
std::expected<std::int16_t, Error> read_i16(Reader& r);
std::expected<std::uint32_t, Error> read_u32(Reader& r);

struct Table_Record {
    Tag tag = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
struct Table_Index {
    std::uint32_t sfnt_version = 0;
    std::pmr::vector<Table_Record> records;
};
// The first record with the tag; Missing_Table with an empty view when there is none.
std::expected<Bytes, Error> find_table(const Table_Index& index, Bytes font, Tag tag);

// ---- Character maps -----------------------------------------------------------------------

enum class Cmap_Format : std::uint8_t { Unknown, Format_4, Format_12 };
struct Cmap_Group {
    std::uint32_t start_char = 0, end_char = 0, start_glyph = 0;
};
struct Cmap {
    Cmap_Format format = Cmap_Format::Unknown;
    std::pmr::vector<std::uint16_t> seg_end, seg_start;
    std::pmr::vector<std::int16_t> seg_delta;
    std::pmr::vector<std::uint16_t> seg_offset;  // 0: no glyph array, else 1 + index into glyph_id_array
    std::pmr::vector<std::uint16_t> glyph_id_array;
    std::pmr::vector<Cmap_Group> groups;
    bool seg_ends_sorted = false;  // format 4 segments in ascending order (searched, not walked)
    std::pmr::vector<std::uint16_t> first_glyphs;  // the glyphs of code points below cmap_first_glyphs
    // Format 12: for each block of 4096 code points up to U+10FFFF, the first group that
    // ends in it or after, so that a search reads only the groups of one block.
    std::pmr::vector<std::uint32_t> group_blocks;
};
// Latin to Tibetan, with Greek, Cyrillic, Hebrew, Arabic and the Indic scripts between.
inline constexpr std::uint32_t cmap_first_glyphs = 0x1000;
std::expected<Cmap, Error> parse_cmap(Bytes table, std::pmr::memory_resource* mr);
// Glyph id of a code point, 0 when unmapped. Allocates nothing.
std::uint16_t cmap_lookup(const Cmap& cmap, std::uint32_t code_point);

// ---- Metrics and variation tables ---------------------------------------------------------

struct Hmtx_Table {
    Bytes data;
    std::uint16_t number_of_h_metrics = 0;
    std::uint16_t num_glyphs = 0;
};
struct Glyph_Metric {
    std::uint16_t advance = 0;
    std::int16_t left_side_bearing = 0;
};
Glyph_Metric hmtx_glyph_metric(const Hmtx_Table& hmtx, std::uint16_t glyph);

struct Variation_Axis {
    Tag tag = 0;
    float min_value = 0, default_value = 0, max_value = 0;
    std::uint16_t flags = 0, name_id = 0;
};
struct Fvar {
    std::pmr::vector<Variation_Axis> axes;
};
struct Avar_Segment {
    float from = 0, to = 0;
};
struct Avar {
    std::pmr::vector<std::pmr::vector<Avar_Segment>> segment_maps;
};
struct Hvar {
    Bytes data;
    std::uint32_t ivs_off = 0;
    std::uint32_t advance_mapping_off = 0;
};
struct Mvar {
    Bytes data;
    std::uint16_t value_record_size = 0, value_record_count = 0;
    std::uint32_t value_records_off = 0, ivs_off = 0;
};
std::expected<Fvar, Error> parse_fvar(Bytes table, std::pmr::memory_resource* mr);
std::expected<Avar, Error> parse_avar(Bytes table, std::pmr::memory_resource* mr);
std::expected<Hvar, Error> parse_hvar(Bytes table);
std::expected<Mvar, Error> parse_mvar(Bytes table);
// Piecewise-linear avar segment map applied to one normalised coordinate.
float avar_map(std::span<const Avar_Segment> map, float v);
std::int32_t hvar_advance_delta(const Hvar& hvar, std::uint16_t glyph, std::span<const float> coords);
std::int32_t mvar_lookup_delta(const Mvar& mvar, Tag value_tag, std::span<const float> coords);
std::int32_t ivs_lookup_delta(Bytes table, std::uint32_t ivs_off, std::uint16_t outer, std::uint16_t inner,
                              std::span<const float> coords);

// ---- Outlines -------------------------------------------------------------------------------

struct Outline_Point {
    std::int32_t x = 0, y = 0;
    bool on_curve = false;
};
// All contours of all components, one after another; contour_ends index into points.
struct Outline {
    std::pmr::vector<Outline_Point> points;
    std::pmr::vector<std::uint16_t> contour_ends;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
void outline_destroy(Outline& outline);
// Empties an outline, keeping its storage.
void outline_clear(Outline& outline);

enum class Index_To_Loc_Format : std::int16_t { Short = 0, Long = 1 };
struct Loca {
    std::pmr::vector<std::uint32_t> offsets;  // glyph count + 1 byte offsets into glyf
};
struct Glyf {
    Bytes data;
};
std::expected<Loca, Error> parse_loca(Bytes table, Index_To_Loc_Format format, std::uint16_t num_glyphs,
                                      std::pmr::memory_resource* mr);

struct Gvar {
    Bytes data;
    std::uint16_t axis_count = 0;
    std::uint32_t shared_tuples_off = 0;
    std::uint16_t shared_tuple_count = 0;
    std::pmr::vector<std::uint32_t> glyph_offsets;  // relative to glyph_data_off, short form doubled
    std::uint32_t glyph_data_off = 0;
};
std::expected<Gvar, Error> parse_gvar(Bytes table, std::pmr::memory_resource* mr);
struct Point_Deltas {
    std::pmr::vector<float> x, y;  // n + 4 entries; the last four are the phantom points
};
// The weight at the coordinates of each shared tuple that lies within the table, in order:
// made once for an instance, for all its glyphs (a glyph naming a tuple past them is damaged).
std::expected<std::pmr::vector<float>, Error> gvar_shared_weights(const Gvar& gvar, std::span<const float> coords,
                                                                  std::pmr::memory_resource* mr);
// Point deltas of one glyph at the coordinates. For a composite, points and ends are empty
// and n is its component count. shared_weights: gvar_shared_weights at the same coordinates,
// or empty to weigh each tuple the glyph names.
std::expected<Point_Deltas, Error> gvar_point_deltas(const Gvar& gvar, std::uint16_t glyph,
                                                     std::span<const float> coords,
                                                     std::span<const Outline_Point> points,
                                                     std::span<const std::uint16_t> ends, std::size_t n,
                                                     std::pmr::memory_resource* mr,
                                                     std::span<const float> shared_weights = {});

// Decodes one glyf glyph, appending to the outline. depth is 0 for a top-level call.
Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, std::uint16_t glyph, Outline& out, int depth);
// shared_weights as gvar_point_deltas takes them.
Error glyf_outline_var_impl(const Glyf& glyf, const Loca& loca, const Gvar& gvar, std::span<const float> coords,
                            std::uint16_t glyph, Outline& out, int depth, std::span<const float> shared_weights = {});

// ---- CFF and CFF2 -------------------------------------------------------------------------

struct Cff_Index {
    std::int64_t count = 0;
    std::pmr::vector<std::uint32_t> offsets;  // count + 1, 1-based as stored
    Bytes data;
};
struct Cff_Fd {
    Cff_Index local_subrs;
    std::int64_t local_subr_bias = 107;
};
struct Cff {
    Bytes data;
    std::int64_t num_glyphs = 0;
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    std::int64_t global_subr_bias = 107;
    Cff_Index local_subrs;
    std::int64_t local_subr_bias = 107;
    std::int64_t charstring_type = 2;
    bool is_cid = false;
    std::pmr::vector<Cff_Fd> fdarray;
    std::uint32_t fdselect_off = 0;
};
struct Cff2 {
    Bytes data;
    std::int64_t num_glyphs = 0;
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    std::int64_t global_subr_bias = 107;
    std::pmr::vector<Cff_Fd> fdarray;
    std::uint32_t fdselect_off = 0;
    std::uint8_t fdselect_format = 0;
    std::int64_t default_num_regions = 1;
    std::pmr::vector<std::uint16_t> region_counts;
    std::uint32_t ivs_body_off = 0;
    std::pmr::vector<std::uint32_t> ivd_offsets;
};
std::int64_t subr_bias(std::int64_t count);
std::expected<Cff, Error> new_cff(Bytes table, std::pmr::memory_resource* mr);
std::expected<Cff2, Error> new_cff2(Bytes table, std::pmr::memory_resource* mr);
void cff2_destroy(Cff2& cff2);
std::expected<Bytes, Error> cff_index_get(const Cff_Index& index, std::int64_t i);
void cff2_compute_scalars(const Cff2& cff2, std::int64_t vsindex, std::span<const float> coords,
                          std::pmr::vector<float>& scalars);
std::uint16_t fdselect_lookup(Bytes table, std::uint32_t fdselect_off, std::uint16_t glyph);

// Inputs of one charstring run.
struct Cs_Context {
    const Cff_Index* global_subrs = nullptr;
    std::int64_t global_subr_bias = 107;
    const Cff_Index* local_subrs = nullptr;
    std::int64_t local_subr_bias = 107;
    bool is_cff2 = false;
    const Cff2* cff2 = nullptr;
    std::span<const std::uint16_t> region_counts;
    std::int64_t vsindex = 0;
    std::int64_t num_regions = 0;
    bool blend_active = false;
    std::span<const float> coords;
    std::pmr::vector<float>* scalars = nullptr;
};
inline constexpr int cs_max_stack = 513;
struct Cs_State {
    float x = 0, y = 0;
    float stack[cs_max_stack] = {};
    std::int64_t stack_len = 0;
    bool overflow = false;
    std::int64_t stem_count = 0;
    Outline* outline = nullptr;
    bool contour_open = false;
    std::int64_t contour_start = 0;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    bool has_points = false;
    bool width_seen = false;
    std::int64_t budget = 0;  // operators and points left before the run gives up; 0 = default
};
// Runs one charstring (depth 0 for the glyph's own), appending to state.outline.
bool run_cs(Cs_Context& ctx, Cs_State& st, Bytes charstring, int depth);

// ---- Colour tables ----------------------------------------------------------------------

struct Colr {
    Bytes data;
    std::uint16_t version = 0;
    std::uint16_t num_base_glyph_records = 0;
    std::uint32_t base_glyph_records_off = 0;
    std::uint32_t layer_records_off = 0;
    std::uint16_t num_layer_records = 0;
    std::uint32_t base_glyph_list_off = 0;
    std::uint32_t layer_list_off = 0;
    std::uint32_t clip_list_off = 0;
    std::uint32_t v1_paint_count = 0;
    std::uint32_t v1_layer_count = 0;
};
struct Cpal {
    Bytes data;
    std::uint16_t num_entries = 0, num_palettes = 0;
    std::uint32_t color_records_off = 0;
    std::int64_t palette_indices_off = 0;
};
struct Paint_Layer {
    std::uint16_t glyph_id = 0;
    std::uint16_t palette_index = 0;  // 0xFFFF: the text colour
};
struct Color_Stop {
    float offset = 0;
    std::uint16_t palette_index = 0;
    float alpha = 1;
};
enum class Brush_Kind : std::uint8_t { Solid = 0, Linear = 1, Radial = 2, Sweep = 3 };
struct Brush {
    Brush_Kind kind = Brush_Kind::Solid;
    std::uint16_t palette_index = 0;
    float alpha = 1;
    float geometry[8] = {};
    std::pmr::vector<Color_Stop> stops;
};
struct Brush_Layer {
    std::uint16_t glyph_id = 0;
    Brush brush;
    std::uint8_t composite_mode = 3;
};
struct Base_Glyph_Record {
    std::uint16_t first_layer = 0, layer_count = 0;
    bool found = false;
};
std::expected<Colr, Error> new_colr(Bytes table);
std::expected<Cpal, Error> new_cpal(Bytes table);
// Palette 0 entry as red | green << 8 | blue << 16 | alpha << 24; 0 when absent.
std::uint32_t cpal_lookup(const Cpal& cpal, std::uint16_t entry);
Base_Glyph_Record find_base_glyph_record(const Colr& colr, std::uint16_t glyph);
// Version 0 layers of a glyph, in order.
std::pmr::vector<Paint_Layer> colr_v0_layers(const Colr& colr, std::uint16_t glyph, std::pmr::memory_resource* mr);
// Absolute offset of a glyph's version 1 root paint, 0 when it has none.
std::uint32_t find_base_glyph_paint(const Colr& colr, std::uint16_t glyph);
// Flatten the paint graph under a root paint: with gradients and modes, or solid only.
std::pmr::vector<Brush_Layer> walk_brush(const Colr& colr, std::uint32_t paint_off, std::pmr::memory_resource* mr);
std::pmr::vector<Paint_Layer> walk_paint(const Colr& colr, std::uint32_t paint_off, std::pmr::memory_resource* mr);
void colr_brush_layers_destroy(std::pmr::vector<Brush_Layer>& layers);

// ---- OpenType layout common tables ----------------------------------------------------------

struct Lookup_Info {
    std::uint16_t lookup_type = 0, lookup_flag = 0, mark_filtering_set = 0;
    std::pmr::vector<std::uint32_t> subtables;  // absolute offsets
    bool owns_subtables = false;
};
struct Extension_Target {
    std::uint16_t lookup_type = 0;
    std::uint32_t offset = 0;
    bool ok = false;
};
std::expected<std::pmr::vector<std::uint16_t>, Error> resolve_feature_lookups(Bytes table, std::uint16_t script_list_off,
                                                                              std::uint16_t feature_list_off, Tag script,
                                                                              Tag language, Tag feature,
                                                                              std::pmr::memory_resource* mr);
std::expected<Lookup_Info, Error> read_lookup_info(Bytes table, std::uint16_t lookup_list_off, std::uint16_t index,
                                                   std::pmr::memory_resource* mr);
std::int32_t coverage_index(Bytes table, std::uint32_t coverage_off, std::uint16_t glyph);
std::int32_t class_def_lookup(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);  // -1: no match
std::uint16_t class_of(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);         // 0: not covered
Extension_Target resolve_extension(Bytes table, std::uint32_t subtable_off);

// A glyph-set digest: one 64-bit mask of the glyph id at each of three shifts. A glyph
// that misses a mask is certainly not in the set; one that hits all three may be.
struct Glyph_Digest {
    static constexpr unsigned shifts[3] = {0, 4, 9};
    std::uint64_t masks[3] = {};
    bool may_contain(std::uint16_t glyph) const {
        return ((masks[0] >> (glyph & 63u)) & (masks[1] >> ((glyph >> 4) & 63u)) & (masks[2] >> ((glyph >> 9) & 63u)) &
                1u) != 0;
    }
    void add(std::uint16_t glyph) {
        masks[0] |= std::uint64_t(1) << (glyph & 63u);
        masks[1] |= std::uint64_t(1) << ((glyph >> 4) & 63u);
        masks[2] |= std::uint64_t(1) << ((glyph >> 9) & 63u);
    }
    // False when the two sets certainly share no glyph.
    bool intersects(const Glyph_Digest& o) const {
        return (masks[0] & o.masks[0]) && (masks[1] & o.masks[1]) && (masks[2] & o.masks[2]);
    }
    void add_range(std::uint16_t first, std::uint16_t last);
    void add_all();
    void merge(const Glyph_Digest& other);
};
// The digest of a Coverage table; a table that cannot be read gives the full digest.
Glyph_Digest coverage_digest(Bytes table, std::uint32_t coverage_off);

// Every lookup of a GSUB or GPOS table read once: its type (through Extension wrappers),
// flag, mark filtering set, subtables, and the digest of the glyphs each subtable and the
// whole lookup can start a match at. Only lookups that can apply somewhere are kept: a
// lookup of an unknown type, or whose subtables are all of unknown formats, is left out.
// The table's own size bounds what is read: every subtable record takes two bytes of it,
// so a table whose lookups claim more records than it holds (lookups pointed into other
// data) is damaged, and the lookups past what it can hold are refused.
struct Indexed_Subtable {
    std::uint32_t offset = 0;
    std::uint32_t coverage = 0;  // the Coverage it tests the first glyph against (0: layout unknown)
    Glyph_Digest digest;
};
struct Indexed_Lookup {
    std::uint16_t type = 0, flag = 0, mark_set = 0;
    std::uint32_t first = 0, count = 0;  // its subtables in Lookup_Index::subtables
    Glyph_Digest digest;
};
struct Lookup_Index {
    std::pmr::vector<std::uint32_t> slots;  // per lookup index: 1 + its place in lookups, 0 for none
    std::pmr::vector<Indexed_Lookup> lookups;
    std::pmr::vector<Indexed_Subtable> subtables;
    bool clipped = false;  // lookups were refused for asking more than the table holds
};
// The lookup at an index of the lookup list; null when it never applies.
inline const Indexed_Lookup* indexed_lookup(const Lookup_Index& index, std::uint16_t lookup) {
    if (lookup >= index.slots.size() || index.slots[lookup] == 0) return nullptr;
    return &index.lookups[index.slots[lookup] - 1];
}
// GDEF's glyph class (low byte) and mark attachment class (high byte) of every glyph
// below num_glyphs, as class_of gives them; empty without a version 1 GDEF.
std::pmr::vector<std::uint16_t> gdef_class_table(Bytes gdef, std::uint16_t num_glyphs, std::pmr::memory_resource* mr);

// gpos picks the table's Extension type (9) and its subtable layouts; otherwise GSUB's (7).
Lookup_Index index_lookups(Bytes table, std::uint16_t lookup_list_off, bool gpos, std::pmr::memory_resource* mr);

// ---- GSUB and GPOS --------------------------------------------------------------------------

struct Gsub {
    Bytes data;
    std::uint16_t script_list_off = 0, feature_list_off = 0, lookup_list_off = 0;
};
struct Gpos {
    Bytes data;
    std::uint16_t script_list_off = 0, feature_list_off = 0, lookup_list_off = 0;
};
std::expected<Gsub, Error> new_gsub(Bytes table);
std::expected<Gpos, Error> new_gpos(Bytes table);

// Applies one GSUB feature to the run; each removed glyph's index at removal is appended
// to the removal log when one is given.
void gsub_apply_feature(const Gsub& gsub, std::vector<std::uint16_t>& run, Tag script, Tag language, Tag feature,
                        std::vector<std::ptrdiff_t>* removals = nullptr);
std::expected<Lookup_Info, Error> gsub_get_lookup(const Gsub& gsub, std::uint16_t index, std::pmr::memory_resource* mr);
bool apply_single(Bytes table, std::uint32_t subtable_off, std::span<std::uint16_t> run, std::size_t pos);

// One glyph's positioning adjustment in font units, y up.
struct Glyph_Adjust {
    std::int16_t x_offset = 0, y_offset = 0, x_advance = 0, y_advance = 0;
};
// Applies one GPOS feature, adding to the adjustments. nominal_advances, when given (one per
// glyph, font units), enter the pen distance between an attached mark and its base.
void gpos_apply_feature(const Gpos& gpos, std::span<const std::uint16_t> run, std::span<Glyph_Adjust> adjust,
                        Tag script, Tag language, Tag feature, std::span<const std::int32_t> nominal_advances = {});

}  // namespace ostel::parse
