// Run shaping: one run of one script and one font to positioned glyphs, through cmap,
// the script stage (Arabic joining, Indic syllables), GSUB features and GPOS positioning.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/parse/parse.hpp"

namespace ostel {

struct Font;

// One OpenType feature request: the tag's four letters in a u32 (first letter in the most
// significant byte) and a value, 0 meaning off.
struct Feature_Setting {
    std::uint32_t tag = 0;
    std::uint32_t value = 0;
};

}  // namespace ostel

namespace ostel::shape {

// The feature plans a font's shaping has made (the lookups of every stage, per script,
// language and features asked), shared by the threads that shape with the font.
struct Plan_Cache;
std::shared_ptr<Plan_Cache> make_plan_cache();

struct Shaped_Glyph {
    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;  // byte offset of the glyph's first code point in the run
    float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
};

// Optional features a caller may switch off as a set.
enum class Feature : std::uint8_t { Ligatures, Contextual_Ligatures, Contextual_Alternates };

struct Feature_Set {
    std::uint8_t bits = 0;
    constexpr bool has(Feature f) const { return bits & (1u << static_cast<unsigned>(f)); }
    constexpr Feature_Set with(Feature f) const { return {static_cast<std::uint8_t>(bits | (1u << static_cast<unsigned>(f)))}; }
    friend constexpr bool operator==(Feature_Set, Feature_Set) = default;
};

// The parsed tables that shaping reads; absent tables are null.
struct Font_View {
    const parse::Cmap* cmap = nullptr;
    const parse::Hmtx_Table* hmtx = nullptr;
    const parse::Gsub* gsub = nullptr;
    const parse::Gpos* gpos = nullptr;
    const parse::Hvar* hvar = nullptr;
    const parse::Lookup_Index* gsub_lookups = nullptr;  // null: read from the table on each run
    const parse::Lookup_Index* gpos_lookups = nullptr;
    parse::Bytes gdef;  // empty when the font has none
    std::span<const std::uint16_t> gdef_classes;  // per glyph (parse::gdef_class_table); may be empty
    std::span<const float> coords;
    std::uint16_t units_per_em = 0;
    Plan_Cache* plans = nullptr;  // null: every run finds its lookups again
};

Font_View font_view(const Font& font);

struct Shape_Request {
    std::uint32_t script = 0;    // OpenType script tag, such as "latn"
    std::uint32_t language = 0;  // OpenType language tag; "dflt" for none
    std::span<const Feature_Setting> features;
    Feature_Set feature_flags;  // members present are switched off
};

// Appends the run's glyphs, in logical order, to out (never cleared). size is pixels per em.
void shape_run(const Font_View& font, const Shape_Request& request, std::string_view text,
               std::vector<Shaped_Glyph>& out, float size);

// Default_Ignorable code points and the controls other than tab: drawn as nothing.
bool is_hidden(std::int32_t cp);

// The 21 OpenType tags of the Indic stage.
bool is_indic_tag(std::uint32_t script);

}  // namespace ostel::shape
