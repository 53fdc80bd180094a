// The look for programs that can't read appearance.conf: GTK 3 and 4 settings.ini and
// their styles, kitty's colours and the desktop-interface gsettings keys (`--apply-gtk`).
//
// Every file is replaced whole (`files::write_atomic`), so a GTK program reading one sees
// the old or the new text. settings.ini keeps the user's own keys and sections, gtk.css the
// user's own lines.
//
// Open GTK programs reload their theme only when its name changes, and read gtk.css once as
// they start. So the style (light or dark) and GTK 3's accent are told by the theme's name:
// with an accent, a theme of the system's own in the user's data folder, named by the accent
// and the style ("Tanvo-Accent-3399ff-dark"), which imports GTK's built-in Adwaita and adds
// the accent; without one, Adwaita or Adwaita-dark. GTK 3 follows the name on Wayland through
// the desktop-interface key in GSettings and under X11 through the compositor's XSETTINGS,
// which serves GTK 3's settings.ini; GTK 4 through the desktop portal. GTK 4's built-in theme
// draws in colours of its own: the accent's theme gives it the links and focus rings in the
// accent, and its accent colours (for libadwaita, which loads no named theme) stay in
// "tanvo-accent.css", which its gtk.css pulls in with one @import line.
// prefer-dark stays off, since GTK reads it only as a program starts and a program started
// dark would keep it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/looktell/looktell.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string read(const std::string& path) {
    return files::read_small_file(path, conf::settings_file_max);
}

bool write(const std::string& path, std::string_view text) {
    return bool(files::write_atomic(path, text));
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        std::size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    return lines;
}

// The lock the exports take, held while settings.ini is rewritten from this process; a
// holder that never lets go is waited for two seconds at most.
struct Gtk_Lock {
    int fd = -1;
    Gtk_Lock() {
        std::string path = looktell::apply_gtk_lock();
        if (path.empty()) return;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Gtk_Lock() {
        if (fd >= 0) ::close(fd);
    }
    Gtk_Lock(const Gtk_Lock&) = delete;
    Gtk_Lock& operator=(const Gtk_Lock&) = delete;
};

constexpr std::string_view css_header = "/* Tanvo accent — managed by Tanvo Settings";
constexpr std::string_view css_file = "tanvo-accent.css";
constexpr std::string_view css_import = "@import url(\"tanvo-accent.css\");";

constexpr std::string_view gtk4_accent =
    "/* Tanvo accent — managed by Tanvo Settings */\n"
    "@define-color accent_color @A;\n"
    "@define-color accent_bg_color @A;\n"
    "@define-color accent_fg_color #ffffff;\n"
    "@define-color theme_selected_bg_color @A;\n"
    "@define-color theme_selected_fg_color #ffffff;\n";
// GTK 4's rules in the accent, in the accent's theme, which open programs load again when its
// name changes (a rule of gtk.css, read once and ranked above the theme, would keep the first
// accent); in gtk.css's import only where no theme of the accent is named. A label takes its
// links' colours only when a style of its own changes: its caret in the accent changes one
// with every accent.
constexpr std::string_view gtk4_accent_rules =
    "*:link, *:visited { color: @A; }\n"
    "label { caret-color: @A; }\n"
    "*:focus-visible { outline-color: @A; }\n";
constexpr std::string_view gtk3_accent =
    "/* Tanvo accent — managed by Tanvo Settings */\n"
    "@define-color theme_selected_bg_color @A;\n"
    "@define-color theme_selected_fg_color #ffffff;\n"
    "@define-color accent_color @A;\n"
    "@define-color accent_bg_color @A;\n"
    "*:selected, *:selected:focus { background-color: @A; color: #ffffff; }\n"
    "check:checked, radio:checked { background-image: none; background-color: @A; border-color: @A; }\n"
    "switch:checked { background-color: @A; }\n"
    "switch:checked slider { background-color: #ffffff; }\n"
    "progressbar progress, levelbar block.filled { background-color: @A; }\n"
    "row:selected, list row:selected, .sidebar row:selected, .view:selected, treeview.view:selected, "
    "iconview:selected, flowboxchild:selected { background-color: @A; color: #ffffff; }\n"
    "headerbar, .titlebar { background-image: none; background-color: shade(@A, 0.5); color: #ffffff; "
    "border-bottom: 1px solid shade(@A, 0.35); }\n"
    "headerbar:backdrop, .titlebar:backdrop { background-color: shade(@A, 0.4); color: #cfcfcf; }\n"
    "headerbar button, .titlebar button, headerbar label, .titlebar label { color: #ffffff; }\n"
    "headerbar button:not(.suggested-action):not(.destructive-action), .titlebar "
    "button:not(.suggested-action):not(.destructive-action), headerbar button:disabled, .titlebar button:disabled "
    "{ background-image: none; background-color: "
    "alpha(#ffffff, 0.08); border-color: alpha(#000000, 0.3); box-shadow: none; text-shadow: none; }\n"
    "headerbar button:hover, .titlebar button:hover { background-color: alpha(#ffffff, 0.14); }\n"
    "*:link, *:visited { color: @A; }\n"
    "*:focus { outline-color: @A; }\n";
constexpr std::string_view selection_rules =
    "*:selected, *:selected:focus { background-color: @A; color: #ffffff; }\n"
    "row:selected, list row:selected, .sidebar row:selected, .view:selected, treeview.view:selected, "
    "iconview:selected, flowboxchild:selected { background-color: @A; color: #ffffff; }\n";
constexpr std::string_view header_plain = "/* Tanvo accent — managed by Tanvo Settings (the theme's own) */\n";
constexpr std::string_view header_pellet = "/* Tanvo accent — managed by Tanvo Settings (Pellet: the theme's own) */\n";
constexpr std::string_view pellet_comment =
    "\n/* Pellet's own colours, as the Pellet desktop style has them (Settings › Appearance › Desktop style) */\n";
constexpr std::string_view gtk3_pellet =
    "@define-color theme_bg_color @W;\n"
    "@define-color theme_fg_color @T;\n"
    "@define-color theme_base_color @V;\n"
    "@define-color theme_text_color @X;\n"
    "@define-color borders @B;\n"
    "window, .background, dialog { background-color: @W; color: @T; }\n"
    ".view, textview text, treeview.view, iconview, list, .content-view, entry { background-color: @V; color: @X; }\n"
    ".sidebar, placessidebar, placessidebar list, stacksidebar, .navigation-sidebar { background-color: @S; }\n"
    "menu, .menu, .context-menu, popover.background > contents { background-color: @P; color: @X; }\n"
    "headerbar, .titlebar { background-image: none; background-color: @F; color: @H; border-bottom: 1px solid @B; "
    "box-shadow: none; }\n"
    "headerbar:backdrop, .titlebar:backdrop { background-color: @U; color: @H; }\n"
    "headerbar button, .titlebar button, headerbar label, .titlebar label { color: @H; }\n";
constexpr std::string_view gtk4_pellet =
    "@define-color window_bg_color @W;\n"
    "@define-color window_fg_color @T;\n"
    "@define-color view_bg_color @V;\n"
    "@define-color view_fg_color @X;\n"
    "@define-color card_bg_color @V;\n"
    "@define-color card_fg_color @X;\n"
    "@define-color sidebar_bg_color @S;\n"
    "@define-color sidebar_fg_color @T;\n"
    "@define-color popover_bg_color @P;\n"
    "@define-color popover_fg_color @X;\n"
    "@define-color dialog_bg_color @W;\n"
    "@define-color dialog_fg_color @T;\n"
    "@define-color headerbar_bg_color @F;\n"
    "@define-color headerbar_fg_color @H;\n"
    "@define-color headerbar_backdrop_color @U;\n"
    ":root { --window-bg-color: @W; --window-fg-color: @T; --view-bg-color: @V; --view-fg-color: @X; "
    "--card-bg-color: @V; --card-fg-color: @X; --sidebar-bg-color: @S; --sidebar-fg-color: @T; "
    "--popover-bg-color: @P; --popover-fg-color: @X; --dialog-bg-color: @W; --dialog-fg-color: @T; "
    "--headerbar-bg-color: @F; --headerbar-fg-color: @H; --headerbar-backdrop-color: @U; }\n";

using Palette = std::array<std::string, 19>;

std::string pellet_fill(std::string t, const Palette& p) {
    static constexpr std::pair<std::string_view, int> slots[] = {{"@W", 0},  {"@V", 1}, {"@S", 2}, {"@P", 3},
                                                                 {"@T", 4},  {"@X", 5}, {"@B", 7}, {"@F", 10},
                                                                 {"@U", 11}, {"@H", 12}};
    for (auto [name, i] : slots) t = replace_all(std::move(t), name, "#" + p[std::size_t(i)]);
    return t;
}

// gtk.css with the one line that pulls the system's style in, the user's own text kept; a
// file an older export wrote whole is the system's and is replaced by the line alone.
std::string css_with_import(std::string_view old) {
    if (old.starts_with(css_header)) return std::string(css_import) + "\n";
    if (old.find(css_import) != std::string_view::npos) return std::string(old);
    return std::string(css_import) + "\n" + std::string(old);
}

// gtk.css without the system's lines: its import line gone, every line the user wrote kept;
// a file an older export wrote whole is left empty.
std::string css_without_import(std::string_view old) {
    if (old.starts_with(css_header)) return {};
    std::string out;
    for (std::string_view line : lines_of(old))
        if (conf::trim(line) != css_import) out += std::string(line) + "\n";
    return out;
}

// The accent's own theme for GTK 3, in the user's data folder: a name for each accent and
// style, so that open programs load it when it changes; the marker file tells the system's
// folders from a theme of the user's that happens to share the prefix.
constexpr std::string_view accent_theme_prefix = "Tanvo-Accent-";
constexpr std::string_view accent_theme_marker = "tanvo-accent";

std::string accent_theme_name(std::string_view accent, int style, bool pellet) {
    static constexpr std::string_view styles[] = {"light", "dim", "dark", "high-contrast"};
    std::string name(accent_theme_prefix);
    for (char c : accent.substr(0, 8))
        if (std::isalnum(static_cast<unsigned char>(c))) name += char(std::tolower(static_cast<unsigned char>(c)));
    name += "-";
    name += styles[std::size_t(std::clamp(style, 0, 3))];
    if (pellet) name += "-pellet";
    return name;
}

std::string css_import_of(std::string_view url) {
    return "@import url(\"" + std::string(url) + "\");\n";
}

// The theme the accent goes on, as GTK 3 and GTK 4 draw it by its name: Adwaita's built-in
// styles (GTK 4's dark one with its high-contrast form, as GTK 4 picks them), or the Pellet
// theme the system has.
std::string base_css(int gtk, const std::string& base) {
    const std::string system = "/usr/share/themes/" + base + "/gtk-" + std::to_string(gtk) + ".0/gtk.css";
    if (base.starts_with("Pellet") && exists(system)) return css_import_of("file://" + system);
    const bool dark = base.ends_with("-dark") || base.ends_with("-Dark");
    if (gtk == 3)
        return css_import_of(std::string("resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained") +
                             (dark ? "-dark" : "") + ".css");
    const std::string builtin = "resource:///org/gtk/libgtk/theme/Default/";
    if (!dark) return css_import_of(builtin + "gtk.css");
    return "@media (prefers-contrast: more) {\n  " + css_import_of(builtin + "Default-hc-dark.css") +
           "}\n@media (not (prefers-contrast: more)) {\n  " + css_import_of(builtin + "Default-dark.css") + "}\n";
}

// The accent's rules as a theme's: in the theme they meet Adwaita's own rules, many of them
// more particular (`row.activatable:selected:backdrop`), so each selector is given the
// weight of an id no widget has, and outranks them all as it did from gtk.css.
std::string outranking(std::string_view css) {
    constexpr std::string_view weight = ":not(#tanvo-accent)";
    std::string out;
    for (std::string_view line : lines_of(css)) {
        std::size_t brace = line.find('{');
        if (line.starts_with('@') || line.starts_with("/*") || brace == std::string_view::npos) {
            out += std::string(line) + "\n";
            continue;
        }
        std::string_view selectors = line.substr(0, brace);
        for (std::size_t at = 0; at <= selectors.size();) {
            std::size_t comma = std::min(selectors.find(',', at), selectors.size());
            std::string_view one = conf::trim(selectors.substr(at, comma - at));
            if (at > 0) out += ", ";
            out += std::string(one) + std::string(weight);
            at = comma + 1;
        }
        out += " " + std::string(line.substr(brace)) + "\n";
    }
    return out;
}

// GTK 4 loads a theme from the file of the colour scheme and contrast the program has as the
// name reaches it (a missing one is taken as a theme it hasn't, and it draws in its built-in
// one): each holds the same style, whose imports follow the scheme as GTK 4's own do.
constexpr std::string_view gtk4_theme_files[] = {"gtk.css", "gtk-dark.css", "gtk-hc.css", "gtk-hc-dark.css"};

bool write_accent_theme(const std::string& name, const std::string& base, std::string_view css3,
                        std::string_view css4) {
    const std::string dir = xdg::data_home() + "/themes/" + name;
    std::error_code ec;
    for (const char* sub : {"/gtk-3.0", "/gtk-4.0"}) fs::create_directories(dir + sub, ec);
    bool written = write(dir + "/" + std::string(accent_theme_marker),
                         "Made by Tanvo Settings for the accent colour; replaced at every change of it.\n") &&
                   write(dir + "/gtk-3.0/gtk.css", base_css(3, base) + outranking(css3));
    const std::string style4 = base_css(4, base) + outranking(css4);
    for (std::string_view file : gtk4_theme_files)
        written = written && write(dir + "/gtk-4.0/" + std::string(file), style4);
    return written;
}

// The system's accent themes other than `keep`: only folders of its name with its marker.
void remove_accent_themes(std::string_view keep) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(xdg::data_home() + "/themes", ec)) {
        const std::string name = e.path().filename().string();
        if (name == keep || !name.starts_with(accent_theme_prefix) || !e.is_directory(ec) || e.is_symlink(ec)) continue;
        if (!fs::is_regular_file(fs::symlink_status(e.path() / accent_theme_marker, ec))) continue;
        fs::remove_all(e.path(), ec);
        if (ec) std::fprintf(stderr, "tanvo-settings: %s: %s\n", e.path().c_str(), ec.message().c_str());
    }
}

// GTK 3 builds Adwaita's dark look in but finds it by that name only in a theme folder
// (GTK 4 knows the name itself): where no folder of the system or the user has one, the
// user's data folder gets the one line that names the built-in style.
constexpr std::string_view adwaita_dark_css =
    "/* Adwaita's dark look by its theme name — written by Tanvo Settings */\n"
    "@import url(\"resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css\");\n";

void provide_adwaita_dark() {
    const std::string own = xdg::data_home() + "/themes/Adwaita-dark/gtk-3.0/gtk.css";
    std::vector<std::string> places = {own, xdg::home() + "/.themes/Adwaita-dark/gtk-3.0/gtk.css"};
    for (const std::string& dir : xdg::data_dirs()) places.push_back(dir + "/themes/Adwaita-dark/gtk-3.0/gtk.css");
    if (std::ranges::any_of(places, exists)) return;
    std::error_code ec;
    fs::create_directories(fs::path(own).parent_path(), ec);
    write(own, adwaita_dark_css);
}

std::string gsettings_set(std::string_view key, std::string_view value) {
    return "gsettings set org.gnome.desktop.interface " + std::string(key) + " " + sh_quote(value) + " 2>/dev/null";
}

}  // namespace

namespace {

bool ini_rewrite(const std::string& path, std::span<const std::pair<std::string, std::string>> keys) {
    for (auto& [k, v] : keys)
        if (v.find_first_of("\r\n") != std::string::npos) return false;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string old = read(path);
    // The lines of [Settings] that set one of the keys go; the new ones end that section.
    std::string out;
    bool in_settings = false, placed = false;
    auto place = [&] {
        for (auto& [k, v] : keys) out += k + "=" + v + "\n";
        placed = true;
    };
    for (std::string_view raw : lines_of(old)) {
        std::string_view line = conf::trim(raw);
        if (line.starts_with('[')) {
            if (in_settings && !placed) place();
            in_settings = line == "[Settings]";
            out += std::string(raw) + "\n";
            continue;
        }
        if (in_settings) {
            if (line.empty()) continue;
            std::size_t eq = line.find('=');
            if (eq != std::string_view::npos && !line.starts_with('#')) {
                std::string_view key = conf::trim(line.substr(0, eq));
                if (std::ranges::any_of(keys, [&](auto& kv) { return kv.first == key; })) continue;
            }
        }
        out += std::string(raw) + "\n";
    }
    if (!placed) {
        if (!in_settings) {
            if (!out.empty() && !out.ends_with("\n\n")) out += "\n";
            if (out == "\n") out.clear();
            out += "[Settings]\n";
        }
        place();
    }
    return write(path, out);
}

}  // namespace

bool gtk_ini_set(const std::string& path, std::span<const std::pair<std::string, std::string>> keys) {
    Gtk_Lock lock;
    return ini_rewrite(path, keys);
}

std::string papirus_colour(std::string_view accent) {
    static constexpr std::pair<std::string_view, std::string_view> exact[] = {
        {"3399ff", "blue"}, {"33b7b3", "teal"}, {"4cbf73", "green"},  {"f2b340", "yellow"},  {"e8853d", "orange"},
        {"d96659", "red"},  {"e0668c", "pink"}, {"b373e6", "violet"}, {"64748b", "bluegrey"}};
    static constexpr std::pair<std::string_view, std::uint32_t> near[] = {
        {"blue", 0x5294e2}, {"teal", 0x009688}, {"green", 0x87bd3f},   {"yellow", 0xf9bd30},   {"orange", 0xff9800},
        {"red", 0xf44336},  {"pink", 0xf06292}, {"violet", 0x7e57c2},  {"bluegrey", 0x607d8b}, {"brown", 0xae8e6c},
        {"grey", 0x8e8e93}, {"cyan", 0x00bcd4}, {"magenta", 0xe91e63}, {"black", 0x4f4f4f}};
    for (auto [hex, name] : exact)
        if (hex == accent) return std::string(name);
    if (accent.size() != 6 || accent.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return "green";
    std::uint32_t c = std::uint32_t(std::stoul(std::string(accent), nullptr, 16));
    auto ch = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xff); };
    std::string_view best = "green";
    long best_d = -1;
    for (auto [name, v] : near) {
        long d = 0;
        for (int sh : {16, 8, 0}) d += long(ch(c, sh) - ch(v, sh)) * (ch(c, sh) - ch(v, sh));
        if (best_d < 0 || d < best_d) best = name, best_d = d;
    }
    return std::string(best);
}

void apply_gtk() {
    State s = init();
    std::string home = xdg::env("HOME");
    if (home.empty()) return;
    // Where GTK and kitty read them: the configuration folder (XDG_CONFIG_HOME, else
    // HOME/.config), the one the fonts pane reads settings.ini from.
    const std::string config = veskatheme::config_home();
    const std::string g3 = config + "/gtk-3.0", g4 = config + "/gtk-4.0";
    std::error_code ec;
    fs::create_directories(g3, ec);
    fs::create_directories(g4, ec);
    const Look& l = s.appearance.look;
    const Fonts& f = s.appearance.fonts;
    int theme = int(l.style);
    bool dark = theme != 0;
    // The recoloured Papirus copy is named only once it is there.
    std::string icon = f.icon_theme.empty() ? std::string("Adwaita") : f.icon_theme;
    bool papirus = icon == "Papirus" || icon == "Papirus-Tanvo";
    const std::string recoloured = home + "/.local/share/icons/Papirus-Tanvo/index.theme";
    if (papirus) icon = exists(recoloured) ? "Papirus-Tanvo" : "Papirus";
    std::string gtk_theme = dark ? "Adwaita-dark" : "Adwaita";
    if (l.pellet_palette && theme != 3) {
        std::string want = theme == 0 ? "Pellet" : "Pellet-Dark";
        if (exists("/usr/share/themes/" + want + "/gtk-3.0/gtk.css")) gtk_theme = want;
    }
    std::string ui_family = f.slots[0].family.empty() ? std::string("Inter") : f.slots[0].family;
    int ui_size = std::clamp(f.slots[0].size, 8, 16);
    std::string cursor = f.cursor_theme.empty() ? std::string("Adwaita") : f.cursor_theme;
    int cursor_size = std::clamp(f.cursor_size, 16, 64);
    std::string_view accent_raw = l.accent;
    if (accent_raw.starts_with('#')) accent_raw.remove_prefix(1);
    std::string accent = "#" + std::string(accent_raw);
    Palette pal{};
    if (l.pellet_palette) {
        int mode = theme >= 2 ? 2 : theme == 0 ? 0 : 1;
        for (std::size_t i = 0; i < 19; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06x", unsigned(veskatheme::pellet_colors[i][mode]));
            pal[i] = hex;
        }
    }
    bool recent = remembered::remember_recent();

    // GTK 3's accent, in a theme named by it; GTK 4's colours in gtk.css's import, its rules
    // in that theme.
    std::string css3, css4, rules4;
    if (accent_raw.empty()) {
        css3 = css4 = std::string(header_plain);
    } else {
        css4 = replace_all(std::string(gtk4_accent), "@A", accent);
        rules4 = replace_all(std::string(gtk4_accent_rules), "@A", accent);
        css3 = replace_all(std::string(gtk3_accent), "@A", accent);
        if (l.pellet_palette) {
            if (!gtk_theme.starts_with("Pellet"))
                css3 += pellet_fill(std::string(pellet_comment) + std::string(gtk3_pellet), pal);
            else if (accent_raw == "8a8a8a")
                css3 = std::string(header_pellet);
            else
                css3 = std::string(header_pellet) + replace_all(std::string(selection_rules), "@A", accent);
            css4 += pellet_fill(std::string(pellet_comment) + std::string(gtk4_pellet), pal);
        }
    }
    // Without rules of its own the accent needs no theme: the base one is named.
    if (css3 != header_plain && css3 != header_pellet) {
        std::string name = accent_theme_name(accent_raw, theme, l.pellet_palette);
        if (write_accent_theme(name, gtk_theme, css3, rules4)) {
            gtk_theme = std::move(name);
            rules4.clear();
        } else {
            std::fprintf(stderr, "tanvo-settings: can't write the theme %s\n", name.c_str());
        }
    }
    css4 += rules4;

    std::pair<std::string, std::string> keys[] = {
        {"gtk-application-prefer-dark-theme", "0"},
        {"gtk-theme-name", gtk_theme},
        {"gtk-icon-theme-name", icon},
        {"gtk-font-name", ui_family + " " + std::to_string(ui_size)},
        {"gtk-cursor-theme-name", cursor},
        {"gtk-cursor-theme-size", std::to_string(cursor_size)},
        {"gtk-xft-antialias", f.smoothing == 2 ? "0" : "1"},
        {"gtk-xft-hinting", f.hinting == 0 ? "0" : "1"},
        {"gtk-xft-hintstyle", f.hinting == 0   ? "hintnone"
                              : f.hinting == 1 ? "hintslight"
                              : f.hinting == 2 ? "hintmedium"
                                               : "hintfull"},
        {"gtk-xft-rgba", f.smoothing == 0 ? "rgb" : "none"},
        {"gtk-decoration-layout", ":minimize,maximize,close"},
        {"gtk-recent-files-enabled", recent ? "1" : "0"},
    };
    // The caller holds the lock (`flock -o`): the files are written without taking it.
    for (const std::string& dir : {g3, g4}) ini_rewrite(dir + "/settings.ini", keys);
    if (gtk_theme == "Adwaita-dark") provide_adwaita_dark();

    write(g4 + "/" + std::string(css_file), css4);
    for (auto [dir, with_import] : {std::pair{&g4, true}, std::pair{&g3, false}}) {
        const std::string path = *dir + "/gtk.css";
        std::string user = read(path);
        std::string want = with_import ? css_with_import(user) : css_without_import(user);
        if (want == user) continue;
        if (!want.empty())
            write(path, want);
        else
            ::unlink(path.c_str());
    }
    // GTK 3's style of an older export, which nothing imports any more.
    if (read(g3 + "/" + std::string(css_file)).starts_with(css_header))
        ::unlink((g3 + "/" + std::string(css_file)).c_str());

    std::string script;
    if (!papirus) {
        script += "for d in \"$HOME/.local/share/icons/\"" + sh_quote(icon) + " /usr/share/icons/" + sh_quote(icon) +
                  "; do [ -d \"$d\" ] && [ -w \"$d\" ] && [ ! -e \"$d/icon-theme.cache\" ] && "
                  "gtk-update-icon-cache -q -f -t \"$d\" 2>/dev/null && break; done\n";
    } else {
        std::string a(conf::trim(l.accent));
        if (a.starts_with('#')) a.erase(0, 1);
        for (char& c : a)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        script += "tanvo-papirus-accent " + sh_quote(papirus_colour(a)) + " 2>/dev/null\n";
    }
    script += gsettings_set("color-scheme", dark ? "prefer-dark" : "default") + "\n";
    script += gsettings_set("gtk-theme", gtk_theme) + "\n";
    script += gsettings_set("icon-theme", icon) + "\n";
    script += gsettings_set("font-name", ui_family + " " + std::to_string(ui_size)) + "\n";
    script += gsettings_set("cursor-theme", cursor) + "\n";
    script += "gsettings set org.gnome.desktop.interface cursor-size " + std::to_string(cursor_size) + " 2>/dev/null\n";
    script += gsettings_set("font-antialiasing", f.smoothing == 0   ? "rgba"
                                                 : f.smoothing == 1 ? "grayscale"
                                                                    : "none") +
              "\n";
    script += gsettings_set("font-hinting", f.hinting == 0   ? "none"
                                            : f.hinting == 1 ? "slight"
                                            : f.hinting == 2 ? "medium"
                                                             : "full") +
              "\n";
    script += "gsettings set org.gnome.desktop.wm.preferences button-layout ':minimize,maximize,close' 2>/dev/null\n";
    script += gtk_recent_gsetting(recent) + "\n";
    if (!f.slots[1].family.empty())
        script += "gsettings set org.gnome.desktop.interface monospace-font-name " +
                  sh_quote(f.slots[1].family + " " + std::to_string(f.slots[1].size)) + " 2>/dev/null\n";
    if (!f.slots[2].family.empty())
        script += "gsettings set org.gnome.desktop.interface document-font-name " +
                  sh_quote(f.slots[2].family + " " + std::to_string(f.slots[2].size)) + " 2>/dev/null\n";
    if (exists(config + "/kitty")) {
        std::string bg = dark ? "#1c1f1c" : "#fbfbf9", fg = dark ? "#e6e8e6" : "#20231f";
        std::string k = "# Tanvo colours — managed by Tanvo Settings. Don't edit; kitty.conf includes it.\n";
        k += "background " + bg + "\nforeground " + fg + "\ncursor " + accent + "\nselection_background " + accent +
             "\nselection_foreground " + bg + "\nurl_color " + accent + "\nactive_tab_background " + accent +
             "\nactive_tab_foreground " + bg + "\n";
        write(config + "/kitty/tanvo-colours.conf", k);
    }
    run_wait("sh -c " + sh_quote(script));
    // This session's desktop icons start again with the new look: its compositor ends the
    // program it started and starts it again. Another session's (a second login of this
    // user) is its own compositor's.
    if (auto c = compipc::connect()) (void)compipc::command(*c, "restart desktop-icons");
    // Open programs have the new name by now, or read it from the new files.
    remove_accent_themes(gtk_theme);
}

}  // namespace veska_settings
