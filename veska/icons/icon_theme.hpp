// Freedesktop icon themes: the search roots, theme indexes and GTK icon caches, change
// stamps, and the lookup of an icon file by name, size and scale. A set belongs to one
// thread and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

enum class Icon_Dir_Type : std::uint8_t { Threshold, Fixed, Scalable };

enum class Icon_Ext : std::uint8_t { Png, Svg, Xpm };
using Icon_Ext_Set = std::uint8_t;  // bit 0 Png, bit 1 Svg, bit 2 Xpm

constexpr Icon_Ext_Set icon_ext_bit(Icon_Ext e) {
    return static_cast<Icon_Ext_Set>(1u << static_cast<unsigned>(e));
}

// One icon directory of a theme; slot j of `paths` and `cached` is theme folder j.
struct Icon_Dir {
    std::vector<std::string> paths;
    std::vector<int> cached;  // position in folder j's cache, -1 when unlisted
    int size = 0, scale = 1, min_size = 0, max_size = 0, threshold = 2;
    Icon_Dir_Type type = Icon_Dir_Type::Threshold;
};

// One theme as found under the roots.
struct Icon_Theme_Info {
    std::vector<std::string_view> parents;  // views into the index text the set keeps
    std::vector<Icon_Dir> dirs;
    std::vector<std::span<const std::uint8_t>> caches;  // per theme folder; empty when none
};

struct Icon_Themes_Disk;  // everything derived from the disk, rebuilt by a reset
struct Icon_Themes_Disk_Free {
    void operator()(Icon_Themes_Disk* d) const;
};

struct Icon_Themes {
    std::pmr::memory_resource* allocator = nullptr;
    std::vector<std::string> bases;    // theme search roots, in order
    std::vector<std::string> pixmaps;  // loose-icon folders, searched last
    std::string theme;                 // current theme; empty means start at "hicolor"
    std::unique_ptr<Icon_Themes_Disk, Icon_Themes_Disk_Free> disk;
    std::int64_t checked = 0;             // monotonic ns of the last stamp comparison
    std::int64_t (*mono_ns)() = nullptr;  // clock for the recheck gate; the steady clock when unset
};

struct Icon_Lookup {
    std::string_view path;  // valid until the set's next reset
    bool ok = false;
};

void icon_themes_init(Icon_Themes& set, std::pmr::memory_resource* allocator = std::pmr::get_default_resource());
void icon_themes_destroy(Icon_Themes& set);
void icon_themes_use(Icon_Themes& set, std::string_view name);
// Compares the stamps with the disk at most every two seconds; true when rebuilt.
bool icon_themes_recheck(Icon_Themes& set);
// The same, saying why it rebuilt: a stamped path changed (or came or went), or only
// stamps taken too soon after their path's last change, whose readings may have missed
// part of that change (nothing may have changed at all).
enum class Icon_Rebuild : std::uint8_t { None, Changed, Stamped_Early };
Icon_Rebuild icon_themes_recheck_why(Icon_Themes& set);
// The desktop's icon theme name from the GTK 4, GTK 3 and KDE settings, or empty.
std::string icon_theme_default();
Icon_Lookup icon_theme_lookup(Icon_Themes& set, std::string_view name, int size, int scale, std::string_view dir = {});

// A theme's record under the set's roots (and `dir` first), or null when no such theme
// exists. Valid until the next reset.
const Icon_Theme_Info* icon_theme_info(Icon_Themes& set, std::string_view name, std::string_view dir = {});

// Bounds on what a theme may declare, far above what real themes carry: the folders an
// index lists, the themes one inherits (and a lookup's whole chain), and the images a
// cache lists for one icon. What lies beyond them is not read.
inline constexpr std::size_t icon_theme_max_dirs = 4096;
inline constexpr std::size_t icon_theme_max_parents = 1024;
inline constexpr std::int64_t icon_cache_max_images = 4096;

// GTK "icon-theme.cache" bytes, read in place and bounded by their size.
struct Icon_Cache_Images {
    std::int64_t first = 0;  // offset of the first 8-byte image
    std::int64_t count = 0;
};
std::int64_t icon_be32(std::span<const std::uint8_t> data, std::int64_t at);  // -1 outside or 0xFFFFFFFF
bool icon_cache_header_ok(std::span<const std::uint8_t> data);
std::uint32_t icon_cache_hash(std::string_view name);
// Directory name → position in the directory list.
std::vector<std::pair<std::string_view, int>> icon_cache_dirs(std::span<const std::uint8_t> data);
Icon_Cache_Images icon_cache_images(std::span<const std::uint8_t> data, std::string_view name);
struct Icon_Cache_Image {
    int dir = 0;
    std::uint8_t flags = 0;  // 1 xpm, 2 svg, 4 png
};
Icon_Cache_Image icon_cache_image(std::span<const std::uint8_t> data, Icon_Cache_Images list, std::int64_t i);

}  // namespace veska
