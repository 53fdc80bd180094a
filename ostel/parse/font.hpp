// One parsed font face: the record every other part of the text library reads a face
// through. The font bytes stay the caller's and must outlive the Font unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>

#include "ostel/parse/parse.hpp"
#include "ostel/raster/hint_metrics.hpp"

namespace ostel::shape {
struct Plan_Cache;
}

namespace ostel {

enum class Font_Error : std::uint8_t {
    None,
    Out_Of_Memory,
    Malformed,
    Unsupported,
    Not_Found,
    Out_Of_Range,
    Missing_Table,
};
std::string_view name(Font_Error e);

struct Font {
    std::uint16_t units_per_em = 0;
    std::uint16_t num_glyphs = 0;
    float ascent = 0, descent = 0, line_gap = 0;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;

    // The library's own fields; users pass the Font to library procedures.
    parse::Bytes _data;
    std::pmr::memory_resource* _allocator = nullptr;
    parse::Table_Index _tables;
    parse::Cmap _cmap;
    parse::Hmtx_Table _hmtx;
    parse::Loca _loca;
    parse::Glyf _glyf;
    parse::Cff _cff;
    bool _has_cff = false;
    parse::Cff2 _cff2;
    bool _has_cff2 = false;
    parse::Gsub _gsub;
    parse::Gpos _gpos;
    parse::Lookup_Index _gsub_lookups, _gpos_lookups;  // read once at load
    parse::Bytes _gdef;                                // empty without a GDEF table
    std::pmr::vector<std::uint16_t> _gdef_classes;  // both GDEF classes of each glyph, read once at load
    parse::Colr _colr;
    parse::Cpal _cpal;
    parse::Fvar _fvar;
    parse::Avar _avar;
    parse::Gvar _gvar;
    parse::Hvar _hvar;
    parse::Mvar _mvar;
    std::pmr::vector<float> _axis_values;
    std::pmr::vector<float> _gvar_weights;  // gvar's shared tuples weighed at _axis_values
    bool _has_gsub = false, _has_gpos = false, _has_colr = false, _has_fvar = false, _has_avar = false,
         _has_gvar = false, _has_hvar = false, _has_mvar = false;
    float _base_ascent = 0, _base_descent = 0, _base_line_gap = 0;
    parse::Index_To_Loc_Format _index_to_loc_format = parse::Index_To_Loc_Format::Short;
    raster::Hint_Metrics _hint_metrics;
    std::shared_ptr<shape::Plan_Cache> _plans;  // made at load; copies of the Font share it
};

// Parses one OpenType or TrueType font file held in memory. Collections are refused.
std::expected<Font, Font_Error> font_load(std::span<const std::uint8_t> data,
                                          std::pmr::memory_resource* mr = std::pmr::get_default_resource());
// Frees what loading allocated and leaves the Font all zero; safe on an all-zero Font.
void font_destroy(Font* font);

// Empties the outline (keeping its storage) and fills it with the glyph in font units.
Font_Error font_glyph_outline(const Font& font, std::uint16_t glyph, parse::Outline* outline);

// Sets one axis (user units) and updates ascent, descent and line gap; nothing changes on failure.
Font_Error font_set_variation(Font& font, parse::Tag axis, float value);

// Vertical references measured from the outlines of "H", "x", "l", "p", "o" and "O".
raster::Hint_Metrics sample_hint_metrics(const Font& font);

// A glyph's advance in font units: its hmtx advance plus, when the font varies from its
// default, the HVAR delta.
float font_glyph_advance(const Font& font, std::uint16_t glyph);

inline std::uint16_t font_glyph_index(const Font& font, std::uint32_t code_point) {
    return parse::cmap_lookup(font._cmap, code_point);
}

}  // namespace ostel
