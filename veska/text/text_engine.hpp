// The toolkit's text engine: the built-in faces and their stacks, the shape cache, the
// cache of laid-out lines, families and the measuring procedures the node tree calls.
// It belongs to the UI thread; nothing in it is locked.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostel/cache.hpp"
#include "ostel/ostel.hpp"
#include "ostel/raster/atlas.hpp"
#include "veska/draw/draw_caches.hpp"
#include "veska/text/font_index.hpp"
#include "veska/text/fonts/builtin_faces.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// Family ids 0xFF00 + role stand for the family of that text role.
inline constexpr Family_Id role_family_base = 0xFF00;

enum class Skin_Tone : std::uint8_t { None, Light, Medium_Light, Medium, Medium_Dark, Dark };

// The styles of a loaded family.
enum class Family_Face : std::uint8_t { Regular, Medium, Bold, Italic, Medium_Italic, Bold_Italic };
inline constexpr std::size_t family_face_count = 6;

// One loaded (or failed) family; `ok` once a Regular face exists.
struct Font_Family {
    std::pmr::string name, asked;
    bool pending = false;
    std::array<ostel::Font*, family_face_count> faces{};
    std::array<std::array<const ostel::Font*, 3>, family_face_count> stack{};
    std::pmr::vector<std::pmr::vector<std::uint8_t>> blobs;
    bool ok = false;
};

// A stack of fonts in order of preference; the built-in emoji face may be missing, so a
// stack holds up to three and says how many.
struct Font_Stack {
    std::array<const ostel::Font*, 3> fonts{};
    std::uint8_t count = 0;
    std::span<const ostel::Font* const> view() const { return {fonts.data(), count}; }
};

struct Lines_Key {
    std::pmr::string str;
    float size = 0, wrap_w = 0;
    Font_Weight weight = Font_Weight::Regular;
    bool mono = false, italic = false, no_liga = false, tabular = false;
    std::uint8_t tab = 0;
    Family_Id family = 0;
    friend bool operator==(const Lines_Key&, const Lines_Key&) = default;
};
struct Lines_Key_Hash {
    using is_transparent = void;
    std::size_t operator()(const Lines_Key& k) const;
};
struct Lines_Entry {
    std::pmr::vector<ostel::Line> lines;
    std::int64_t used = 0;
};

inline constexpr std::size_t lines_cache_limit = 256;

struct Glyph_Key {
    std::uint16_t font = 0;  // face id
    std::uint8_t subpx = 0;  // quarter-pixel phase 0-3
    std::uint16_t gid = 0;
    std::uint32_t size_q = 0;  // device pixels in quarters
    friend bool operator==(const Glyph_Key&, const Glyph_Key&) = default;
};
struct Glyph_Key_Hash {
    std::size_t operator()(const Glyph_Key& k) const {
        return std::hash<std::uint64_t>{}(std::uint64_t{k.font} << 48 ^ std::uint64_t{k.subpx} << 40 ^
                                          std::uint64_t{k.gid} << 24 ^ k.size_q);
    }
};
// Pages the glyph atlas may hold; past them it is emptied and glyphs are drawn again.
inline constexpr std::size_t glyph_atlas_page_limit = 8;

// Fonts found for characters the chosen stacks lack.
struct Theme_Icons;

struct Fallback_State {
    std::pmr::unordered_map<std::pmr::string, ostel::Font*> loaded;  // "path#face" → font, nil when it failed
    std::pmr::vector<std::pmr::vector<std::uint8_t>> blobs;
    std::pmr::unordered_map<std::uint8_t, const ostel::Font*> by_bit;
    std::pmr::unordered_map<std::int32_t, bool> missing;
    std::pmr::vector<ostel::Font*> fonts;
    std::pmr::unordered_map<std::uint8_t, std::pmr::vector<Font_Face_File>> ranked;
};

// A face of rich typesetting, cached by the family asked for (lower case), the weight
// (1 to 1000) and the slant. The family is the index's spelling, empty for the built-in
// face; the weight is the one used.
struct Typeset_Face_Key {
    std::pmr::string family;
    std::int32_t weight = 400;
    bool italic = false;
    friend bool operator==(const Typeset_Face_Key&, const Typeset_Face_Key&) = default;
};
struct Typeset_Face_Key_Hash {
    std::size_t operator()(const Typeset_Face_Key& k) const;
};
struct Typeset_Face {
    ostel::Font* font = nullptr;  // owned by the engine
    std::pmr::string family;
    std::int64_t weight = 400;
};

struct Text_Engine {
    std::pmr::memory_resource* allocator = nullptr;
    std::array<ostel::Font*, font_slot_count> fonts{};
    // The bytes the built-in fonts were parsed from; each font refers to them.
    std::array<std::pmr::vector<std::uint8_t>, font_slot_count> font_data;
    Font_Stack stack, stack_bold, stack_mono, stack_italic, stack_bold_italic, stack_medium, stack_medium_italic;
    ostel::Cache cache;
    std::int64_t shaped = 0;  // paragraph layouts run, one per lines-cache miss

    Font_Index font_index;
    Font_Scanner font_scanner;

    std::pmr::vector<Font_Family> families;
    std::pmr::unordered_map<std::pmr::string, Family_Id> family_ids;
    std::pmr::unordered_map<const ostel::Font*, std::uint16_t> face_ids;
    Family_Id ui_family = 0, mono_family = 0;
    std::pmr::string ui_name, mono_name;
    std::array<Family_Id, text_role_count> role_family{};
    std::array<std::pmr::string, text_role_count> role_names;
    Fallback_State fallback;
    std::pmr::string lang;

    // Rich typesetting's faces, the bytes of each face file ("path#face") they were made
    // from, and fonts of faces dropped from the cache that typeset results may still use.
    std::pmr::unordered_map<Typeset_Face_Key, Typeset_Face, Typeset_Face_Key_Hash> typeset_faces;
    std::pmr::unordered_map<std::pmr::string, std::pmr::vector<std::uint8_t>> typeset_blobs;
    std::pmr::vector<ostel::Font*> typeset_retired;

    ostel::raster::Atlas atlas;  // the glyph atlas, 1024 x 1024 pages
    std::int64_t atlas_resets = 0;  // times the full atlas was emptied; its pages must be uploaded anew
    std::pmr::unordered_map<Glyph_Key, Glyph_Entry, Glyph_Key_Hash> glyphs;
    std::pmr::unordered_map<Lines_Key, Lines_Entry, Lines_Key_Hash> lines;
    Lines_Key lines_probe;  // the key a lookup is made with, kept so that a hit allocates nothing
    std::int64_t tick = 0;
    Draw_Caches draw;  // the render step's pages and caches
    Theme_Icons* theme_icons = nullptr;  // the icon loader thread and the theme icon cache
    bool ok = false;
};

// Destroys a font made with `mem` and frees it; nothing for nil.
void font_free(std::pmr::memory_resource* mem, ostel::Font* f);

// Loads the built-in faces and makes the caches. False when a required face does not
// load ("veska: " message on stderr), with the engine already destroyed. The engine must
// stay where it is while it lives (its fonts are referred to by address).
bool text_engine_init(Text_Engine& e, std::pmr::memory_resource* allocator);
// Frees everything; safe on a partly built or destroyed engine. Leaves it as made.
void text_engine_destroy(Text_Engine& e);

// The tree's engine once its faces have loaded; nil before (and without one).
inline Text_Engine* ready_text_engine(Tree& t) {
    return t.text && t.text->ok ? t.text : nullptr;
}

float text_line_height(const Text_Engine& e, bool mono, Family_Id family, float size);
float text_ascent(const Text_Engine& e, bool mono, Family_Id family, float size);

// Sets up the font scanner: the wake hook the scan thread calls after publishing an index
// (nil without a run loop) and the cache file's path. Starts no thread.
void fonts_start(Text_Engine& e, void (*wake)(void* user), void* user);
// The current index of installed fonts; on first use it is read from the cache file and
// a background scan checks it (without a wake hook the index is built here and now).
// It may be empty and not built while the first scan runs.
const Font_Index& font_index(Text_Engine& e);
// Installs an index the scan has finished, on the UI thread once per loop turn; true when
// the fonts changed (laid-out lines are dropped: trees must lay out again).
bool fonts_take(Text_Engine& e);

// The id of a family by name (any letter case); 0 when the engine is not ready or the
// name is empty. A family not (yet) found still gets an id; it is retried when a new
// index arrives, and text in it uses the engine's own fonts meanwhile.
Family_Id text_family(Text_Engine& e, std::string_view name);
// Loads a family's six styles from the installed faces that suit them best.
Font_Family family_load(Text_Engine& e, std::string_view name);
void family_destroy(Text_Engine& e, Font_Family& f);
// The bytes of one installed face as a stand-alone font, made with the engine's allocator.
bool font_file_bytes(Text_Engine& e, const Font_Face_File& face, std::pmr::vector<std::uint8_t>& out);
// Resolves the UI, monospace and role family names into ids.
void theme_families_look(Text_Engine& e);

// A font of the installed ones that maps `cp`, or nil; remembered per Unicode range.
const ostel::Font* fallback_for(Text_Engine& e, std::int32_t cp);
// The OS/2 range bit of a code point; 255 outside every range.
std::uint8_t unicode_range_bit(std::int32_t cp);
// How well a face serves as fallback for a range bit.
int fallback_score(const Text_Engine& e, std::string_view family, const Font_Face_File& face, std::uint8_t bit);
int blocks_claimed(const Font_Face_File& face);
// The ranked candidates for a range bit: at most 16, at most 2 per family.
std::pmr::vector<Font_Face_File> fallback_ranked(Text_Engine& e, std::uint8_t bit);
// Forgets what depends on the font index (not the fonts already loaded).
void fallback_forget_index(Text_Engine& e);
// Drops the typesetting faces that fell back to the built-in face although they named a
// family, so the next typesetting looks in the new index; their fonts stay alive.
void typeset_faces_retry(Text_Engine& e);
// Frees the typesetting faces, their bytes and the retired fonts.
void typeset_faces_destroy(Text_Engine& e);

// Makes a tree take in changed fonts: it notes the engine's families, and every live
// node is laid out and painted again and every layer redrawn.
void tree_fonts_changed(Tree& t);
// Makes the engine follow the family names of the tree's asked theme (UI, monospace and
// one per text role); the tree takes in changed fonts when the families it uses moved.
void tree_fonts_follow(Tree& t);

struct Face_Style {
    std::int64_t weight = 400;
    std::array<std::int64_t, 2> weights{};
    bool italic = false, variable = false;
    friend bool operator==(const Face_Style&, const Face_Style&) = default;
};
// The distinct styles of an installed family (any letter case): upright first, then by
// weight, static before variable. False while the index is not built yet.
bool font_faces(Tree& t, std::string_view family, std::pmr::vector<Face_Style>& out);

// The face id of a font for glyph caches: 0 for none; ids start at 1 and never change.
std::uint16_t face_id(Text_Engine& e, const ostel::Font* font);
// The stack of a loaded family for a weight and slant; empty when there is none.
std::span<const ostel::Font* const> family_stack(const Text_Engine& e, Family_Id family, Font_Weight weight,
                                                 bool italic);

// Laid-out lines of `text`, cached; empty on failure. The lines belong to the engine and
// hold until a later call evicts them or the engine goes: use them at once.
std::span<const ostel::Line> text_lines(Text_Engine& e, std::string_view text, Font_Weight weight, bool mono,
                                        std::uint8_t tab, float size, float wrap_w, bool italic, bool no_liga,
                                        Family_Id family, bool tabular);
// One paragraph through the text library, with fallback fonts for characters the stack
// lacks; the status of the layout (0 success).
std::uint8_t text_layout(Text_Engine& e, std::string_view text, const ostel::Layout_Options& options,
                         std::pmr::memory_resource* mem, std::pmr::vector<ostel::Line>& out);
// The atlas slot of a glyph at a device-pixel size and quarter-pixel phase, rasterised the
// first time; false (and a zeroed slot) when there is nothing to draw.
bool glyph_slot(Text_Engine& e, const ostel::Font* font, std::uint16_t gid, std::uint8_t subpx,
                ostel::raster::Atlas_Slot& out, float size);
// Control characters take no room; tabs advance to the next stop of `tab` cells (0 = 4).
void control_advances(Text_Engine& e, std::string_view text, std::span<ostel::Line> lines, bool mono, float size,
                      std::uint8_t tab);
// Width of `text` as one unwrapped line.
float prefix_width(Text_Engine& e, std::string_view text, bool mono, std::uint8_t tab, Font_Weight weight, float size,
                   bool no_liga, Family_Id family, bool tabular);
// The x intervals, from the line's left edge, covered by the byte range [lo, hi).
std::pmr::vector<std::array<float, 2>> line_ranges(std::span<const ostel::Paragraph_Glyph> glyphs, std::uint32_t lo,
                                                   std::uint32_t hi, std::pmr::memory_resource* mem);

// The entry's emoji with the tone's modifier after its first code point, written into
// `buf`; the entry's own text when it takes no tone or the result would not fit.
std::string_view emoji_with_tone(std::string_view emoji, bool takes_tone, Skin_Tone tone, std::span<char, 64> buf);

// The measuring table the node tree calls (`text_measure` of the tree goes through its
// `measure`); `text_engine_attach` plugs an engine into a tree, which lays its text out
// at the engine's measures from then on.
extern const Text_Engine_Ops text_engine_ops;
void text_engine_attach(Tree& t, Text_Engine& e);

}  // namespace veska
