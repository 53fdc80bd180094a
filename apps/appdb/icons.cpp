/*
 * Turns an Icon value into a picture file's path by probing fixed folder patterns with stat.
 * icon_places_for gathers themes, base folders and the cache folder, and resolve_icon walks them
 * theme by theme, then tries the pixmaps folder and, for names starting with steam_icon_, Steam's
 * library cache. PNG, JPEG and BMP files are returned where they lie, while an SVG goes through
 * rasterize_svg, whose PNG path is returned instead. The only state kept between calls is the
 * process-wide Icon_Places, built on first use.
 */
#include "apps/appdb/icons.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "apps/conf/conf.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace appdb {

namespace {

constexpr std::array<std::string_view, 4> fixed_themes = {"Papirus", "hicolor", "Adwaita", "gnome"};
// The order is preference, not size: with no minimum asked, a 64x64 picture wins over a 256x256
// one. Each entry must begin with its digits, since resolve_icon parses the pixel size from them.
constexpr std::array<std::string_view, 9> sizes = {"64x64", "48x48", "96x96", "128x128", "256x256",
                                                   "32x32", "24x24", "22x22", "16x16"};
constexpr std::array<std::string_view, 8> contexts = {"apps",      "status",  "panel",   "places",
                                                      "mimetypes", "actions", "devices", "categories"};

// stat follows links, so a link to a regular file counts and a dangling one does not.
bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name that would lead the lookup (or the cache file) out of its folders.
bool unsafe_name(std::string_view name) {
    // A NUL is refused because paths are passed on with c_str(), which would end there and name
    // another file. ".." is refused anywhere in the name, so "a..b" fails too.
    return name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// The first gtk-icon-theme-name line of the user's GTK 3 settings; no sections, comments
// or quotes are told apart.
std::string gtk_icon_theme(const std::string& home) {
    return conf::get(home + "/.config/gtk-3.0/settings.ini", "gtk-icon-theme-name",
                     {.unicode_space = true, .first_wins = true})
        .value_or("");
}

// Checks the characters only, lower case, and not the length: an empty string passes, so the
// caller must cut out the 40 characters itself.
bool hex40(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

Icon_Places icon_places_for(const std::string& home) {
    Icon_Places p;
    p.home = home;
    // With an empty home the settings path would become "/.config/...", so no file is read and
    // only the fixed themes are used.
    std::string user = home.empty() ? std::string() : gtk_icon_theme(home);
    if (!user.empty() && !unsafe_name(user)) p.themes.push_back(user);
    // The user's theme is not listed twice: with "Adwaita" chosen the order is Adwaita, Papirus,
    // hicolor, gnome.
    for (std::string_view t : fixed_themes)
        if (t != user) p.themes.emplace_back(t);
    if (!home.empty()) p.bases.push_back(home + "/.local/share/icons");
    // The data folders' icons, so a desktop installed under another prefix than /usr (or
    // staged by ./dev run) finds its own; /usr/share/icons last when they don't name it.
    for (const std::string& dir : xdg::data_dirs())
        if (std::string icons = dir + "/icons"; std::ranges::find(p.bases, icons) == p.bases.end())
            p.bases.push_back(std::move(icons));
    if (std::ranges::find(p.bases, "/usr/share/icons") == p.bases.end()) p.bases.emplace_back("/usr/share/icons");
    if (!home.empty()) p.cache = home + "/.cache/tanvo/icons";
    return p;
}

const Icon_Places& icon_places() {
    // A function-local static is initialised once, even when several threads call first, so a
    // later change of HOME or of the theme setting has no effect in this process.
    static const Icon_Places places = [] {
        return icon_places_for(xdg::home());
    }();
    return places;
}

bool is_raster_path(std::string_view path) {
    std::string lower = ostel::ucd::lower_case(path);
    std::string_view l = lower;
    return l.ends_with(".png") || l.ends_with(".jpg") || l.ends_with(".jpeg") || l.ends_with(".bmp");
}

std::string resolve_icon(std::string_view value) {
    return resolve_icon(icon_places(), value);
}

// At a minimum of 0 every size counts as large enough, so a theme's PNGs of any size come before
// its SVGs.
std::string resolve_icon(const Icon_Places& at, std::string_view value) {
    return resolve_icon(at, value, 0);
}

std::string resolve_icon(const Icon_Places& at, std::string_view value, int least_px) {
    if (value.empty()) return {};
    if (value.front() == '/') {
        std::string path(value);
        if (path.find('\0') != std::string::npos) return {};
        if (is_raster_path(path)) return is_file(path) ? path : std::string();
        if (value.ends_with(".svg") && is_file(path)) {
            // The cache name is the file name without its extension: "/opt/x/logo.svg" is cached
            // under "logo". The identity hash added by rasterize_svg keeps it apart from a
            // logo.svg in another folder.
            std::string_view file = value.substr(value.rfind('/') + 1);
            return rasterize_svg(at, file.substr(0, file.size() - 4), path);
        }
        return {};
    }
    if (unsafe_name(value)) return {};
    const std::string name(value);
    std::string path;
    // The theme's PNGs in the order of their sizes, those of at least `least_px` (or all)
    // first.
    const auto png = [&](const std::string& theme, bool large) {
        // The base folder is the outer loop, so a 48x48 picture in the user's own icons is found
        // before a 64x64 one in a system folder.
        for (const std::string& base : at.bases)
            for (std::string_view size : sizes) {
                int px = 0;
                std::from_chars(size.data(), size.data() + size.size(), px);
                // With least_px 48 the large pass tries 64, 48, 96, 128 and 256, and the other
                // pass 32, 24, 22 and 16. from_chars stops at the "x", so "48x48" gives 48.
                if ((px >= least_px) != large) continue;
                for (std::string_view context : contexts) {
                    // `path` is one buffer shared with the enclosing function: after a hit it
                    // holds the found file, which the caller returns.
                    path.assign(base).append("/").append(theme).append("/").append(size).append("/");
                    path.append(context).append("/").append(name).append(".png");
                    if (is_file(path)) return true;
                }
            }
        return false;
    };
    // Themes are the outermost order: even a small PNG of an earlier theme is taken before a large
    // one of a later theme.
    for (const std::string& theme : at.themes) {
        if (png(theme, true)) return path;
        for (const std::string& base : at.bases) {
            for (std::string_view size : sizes)
                for (std::string_view context : contexts) {
                    path.assign(base).append("/").append(theme).append("/").append(size).append("/");
                    path.append(context).append("/").append(name).append(".svg");
                    if (is_file(path)) return rasterize_svg(at, name, path);
                }
            for (std::string_view context : contexts) {
                path.assign(base).append("/").append(theme).append("/scalable/").append(context).append("/");
                path.append(name).append(".svg");
                if (is_file(path)) return rasterize_svg(at, name, path);
            }
        }
        // Skipped at a minimum of 0, where the first pass has already tried every size.
        if (least_px > 0 && png(theme, false)) return path;
    }
    path = at.pixmaps + "/" + name + ".png";
    if (is_file(path)) return path;
    path = at.pixmaps + "/" + name + ".svg";
    if (is_file(path)) return rasterize_svg(at, name, path);
    // The prefix is 11 characters long, so "steam_icon_440" asks for the app id "440".
    if (value.starts_with("steam_icon_")) return steam_librarycache_icon(at, value.substr(11));
    return {};
}

std::string steam_librarycache_icon(const Icon_Places& at, std::string_view app_id) {
    if (at.home.empty() || app_id.empty() || unsafe_name(app_id)) return {};
    for (std::string_view folder :
         {"/.local/share/Steam", "/.steam/debian-installation", "/.steam/steam", "/.steam/root"}) {
        const std::string cache = at.home + std::string(folder) + "/appcache/librarycache/" + std::string(app_id);
        // Two layouts are known: a folder per app id holding a hash-named JPEG, or a flat
        // "<id>_icon.jpg" file. The flat file is tried only when the folder can't be opened; a
        // folder without a match moves on to the next Steam location.
        if (DIR* d = ::opendir(cache.c_str())) {
            std::string found;
            while (dirent* e = ::readdir(d)) {
                std::string_view n = e->d_name;
                // 44 is 40 hash digits plus the four characters of ".jpg", which tells the icon
                // from other pictures in the folder.
                if (n.size() == 44 && n.ends_with(".jpg") && hex40(n.substr(0, 40))) {
                    found = cache + "/" + std::string(n);
                    break;
                }
            }
            ::closedir(d);
            if (!found.empty()) return found;
        } else if (is_file(cache + "_icon.jpg")) {
            return cache + "_icon.jpg";
        }
    }
    return {};
}

}  // namespace appdb
