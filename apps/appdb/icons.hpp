// Icons of desktop entries as picture files a program decodes directly: a fixed search
// through a few icon themes (no index.theme, no icon caches), with SVG icons turned into
// 64 × 64 PNG files kept in the user's cache, made once per SVG for all programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appdb {

// Where icons are looked for.
struct Icon_Places {
    std::string home;                 // empty: no user folders, no SVG cache, no Steam icons
    std::vector<std::string> themes;  // the user's GTK icon theme first, then Papirus, hicolor, Adwaita, gnome
    std::vector<std::string> bases;   // home's .local/share/icons, each data folder's icons, /usr/share/icons
    std::string pixmaps = "/usr/share/pixmaps";
    std::string cache;  // home's .cache/tanvo/icons (XDG_CACHE_HOME is not consulted)
};
// The places for a home folder; its gtk-3.0/settings.ini names the user's theme.
Icon_Places icon_places_for(const std::string& home);
// The process's places, from HOME at the first call.
const Icon_Places& icon_places();

// The picture file for an Icon value (a theme icon name, or an absolute path to a PNG,
// JPEG, BMP or SVG file); empty when none is found. A name holding "/" or ".." names
// nothing.
std::string resolve_icon(std::string_view value);
std::string resolve_icon(const Icon_Places& at, std::string_view value);
// The same for a picture drawn up to `least_px` on a side: within a theme, a PNG of a
// smaller size comes after its SVGs (which are made at 64 × 64), so it is not enlarged.
std::string resolve_icon(const Icon_Places& at, std::string_view value, int least_px);

// The path names a PNG, JPEG or BMP file by its extension, in any letter case.
bool is_raster_path(std::string_view path);
// A Steam game's icon from the library cache, empty when there is none.
std::string steam_librarycache_icon(const Icon_Places& at, std::string_view app_id);

// The cached 64 × 64 PNG of an SVG icon, converted with rsvg-convert when it is not cached
// yet; empty when the conversion fails (and then nothing is cached).
std::string rasterize_svg(const Icon_Places& at, std::string_view name, const std::string& svg_path);
// The SVG's identity for the cache: its path, a zero byte, and a link's target.
std::string svg_identity(const std::string& svg_path);
// 32-bit FNV-1a.
std::uint32_t fnv1a(std::string_view bytes);
// The SVG a cached PNG was made from is drawn in one grey or the current text colour, so
// a program may tint it (recorded by rasterize_svg; false when unknown).
bool icon_is_mono(const std::string& cache_path);
bool svg_text_is_mono(std::string_view svg);

}  // namespace appdb
