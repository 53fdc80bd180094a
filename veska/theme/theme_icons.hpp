// Theme icons on the UI thread: pictures the loader thread made, kept in the glyph atlas
// by name, folder, size and colour, with stand-ins while they load; the nodes that show
// them and their drawing.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostel/raster/atlas.hpp"
#include "veska/paint/paint.hpp"
#include "veska/icons/theme_icon.hpp"
#include "veska/theme/theme_icon_use.hpp"

namespace veska {

struct Text_Engine;
struct Tree;
struct Ui;
struct Render_State;

enum class Theme_Icon_State : std::uint8_t { Loading, Missing, Mask, Colour, Recolour };

struct Theme_Icon_Entry {
    Theme_Icon_State state = Theme_Icon_State::Loading;
    ostel::raster::Atlas_Slot slot;
};

// One loaded picture of an icon.
struct Theme_Icon_Size {
    int px = 0;
    ostel::raster::Atlas_Slot slot;
    ostel::raster::Atlas_Format format = ostel::raster::Atlas_Format::Alpha8;
    bool recolour = false;              // made for one draw colour
    std::array<std::uint8_t, 3> rgb{};  // that colour
};

// All pictures of one name and folder.
struct Theme_Icon_Family {
    std::vector<Theme_Icon_Size> sizes;  // in order of arrival
    bool missing = false;                // the theme lacks this icon
};

struct Theme_Icon_Cache {
    std::unordered_map<std::string, Theme_Icon_Entry> icons;       // entry and colour-variant keys
    std::unordered_map<std::string, Theme_Icon_Family> families;   // of the current theme
    std::unordered_map<std::string, Theme_Icon_Family> stale;      // of the previous theme, lent meanwhile
    std::string key, variant_key;  // the keys of the icon last looked up, their room kept
};

// The answer for a theme icon at px device pixels: a slot to draw (possibly of another
// size), the icon missing from the theme, or neither (nothing to draw yet).
struct Theme_Icon_Answer {
    ostel::raster::Atlas_Slot slot;
    bool ok = false, is_colour = false, missing = false;
};

// The loader thread and the UI side's cache, one per text engine.
struct Theme_Icons {
    Icon_Loader loader;
    Theme_Icon_Cache cache;
    bool taken_early = false;  // a first frame took results: every surface repaints its icons next turn
};
// Made with the engine; stopping the loader's thread when destroyed.
Theme_Icons* theme_icons_create();
void theme_icons_destroy(Theme_Icons* ti);

// The cache key of a picture: name, NUL, folder, NUL, decimal px.
std::string theme_icon_key(std::string_view name, std::string_view dir, int px);
void theme_icon_key_into(std::string& key, std::string_view name, std::string_view dir, int px);
// Appends NUL and the colour's six lower-case hex digits.
std::string theme_icon_variant_key(std::string_view key, std::array<std::uint8_t, 3> rgb);
void theme_icon_variant_key_into(std::string& out, std::string_view key, std::array<std::uint8_t, 3> rgb);
// The key cut before its second NUL (the whole key when it has fewer).
std::string_view theme_icon_family_key(std::string_view key);
// A linear colour's sRGB bytes.
std::array<std::uint8_t, 3> theme_icon_rgb(Color c);

Theme_Icon_Answer theme_icon_slot(Text_Engine& e, const Tree& t, const Draw_Theme_Icon& cmd, int size, int scale,
                                  int px);
Theme_Icon_Answer theme_icon_stand_in(Text_Engine& e, std::string_view key, int px, std::array<std::uint8_t, 3> rgb);
// Queues the loader's work for a key (the UI side never queues a pending key twice).
void theme_icons_request(Text_Engine& e, const Tree& t, const std::string& key, const Draw_Theme_Icon& cmd, int size,
                         int scale, int px, std::array<std::uint8_t, 3> rgb);
// Once per loop turn: packs the loader's results; true when theme icon nodes must repaint.
bool theme_icons_take(Text_Engine* e);
void theme_icon_answered(Text_Engine& e, std::string_view key, const Theme_Icon_Size& size, bool found);
// Forgets every entry and family (families become stand-ins of the previous theme).
void theme_icons_forget(Text_Engine& e);
// Switches the icon theme; true when it changed.
bool theme_icons_use(Text_Engine* e, std::string_view name);
// Marks every live node of the tree that shows a theme icon for repainting.
void theme_icons_dirty(Tree& t);

// A node showing the desktop theme's icon `name` at `size` logical pixels (16 when 0 or
// less) in `color` (all zero: the theme's on_surface), `fallback` when the theme lacks it.
Node theme_icon(Ui& ui, std::string_view name, float size, Color color, Icon fallback, std::uint64_t key = 0,
                std::source_location loc = std::source_location::current());
void paint_theme_icon(Tree& t, Node n, Node_Data& nd, Layer& out);
void render_theme_icon(Text_Engine& e, Render_State& st, const Draw_Theme_Icon& cmd);

}  // namespace veska
