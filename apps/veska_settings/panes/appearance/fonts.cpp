// Fonts, icon and pointer themes: what is installed (the icon folders, fc-list), the
// choices kept in appearance.conf, compositor.conf and the GTK settings files, and the
// fixed-width and document fonts left for the desktop-interface settings at the settle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_settings {

namespace {

namespace fs = std::filesystem;

std::optional<long long> parse_int(std::string_view v) {
    return conf::whole_number(v);
}

// Folds ASCII letters only; bytes of other scripts pass through unchanged, so the result is for
// ordering names rather than for showing them.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A value that can stand on its settings line.
bool storable(std::string_view v) {
    // A line break would split the value over two settings lines, so such a value is refused along
    // with an empty one or one holding a #.
    return !v.empty() && v.find_first_of("\r\n#") == std::string_view::npos;
}

// Output that does not parse, including none at all, becomes an empty family, which the
// Fonts_Listed branch reads as "leave this slot alone".
Font_Name font_of(std::string_view output) {
    Font_Name f = parse_font_name(output);
    if (!f.ok) f = {};
    return f;
}

}  // namespace

// Version 3 gives gtk-3.0/settings.ini under the configuration folder.
std::string fonts_gtk_ini(int version) {
    return veskatheme::config_home() + "/gtk-" + std::to_string(version) + ".0/settings.ini";
}

// Defaults go in first and the files are laid over them, so a key that has gone from a file falls
// back to its default on a reload instead of keeping the old value.
void fonts_load(State& s) {
    Fonts& f = s.appearance.fonts;
    f.icon_theme = "Papirus";
    f.cursor_theme = "Breeze_Light";
    f.cursor_size = 24;
    f.smoothing = f.hinting = 1;
    f.slots[0] = {"Noto Sans", 11};
    // The fixed-width and document fonts are in neither file read here; they come from the listing
    // job or the user. A default goes in only while the slot is empty, so a reload keeps what was
    // found or chosen.
    if (f.slots[1].family.empty()) f.slots[1] = {"DejaVu Sans Mono", 11};
    if (f.slots[2].family.empty()) f.slots[2] = {"Noto Serif", 11};
    conf::Settings a = conf::read_all(s.appearance_conf);
    auto get = [](const conf::Settings& m, std::string_view key) -> const std::string* {
        auto it = m.find(key);
        return it == m.end() ? nullptr : &it->second;
    };
    if (auto* v = get(a, "cursor_theme"); v && !v->empty()) f.cursor_theme = *v;
    // The clamp works on the long long before the cast, so a huge number in the file ends as 64
    // rather than wrapping. Text that is no whole number leaves the default.
    if (auto* v = get(a, "cursor_size"))
        if (auto n = parse_int(*v)) f.cursor_size = int(std::clamp(*n, 16LL, 64LL));
    // A missing key clears the family, which stands for the built-in font.
    auto* ui = get(a, "ui_font");
    f.ui_family = ui ? *ui : std::string();
    if (auto* v = get(a, "font_aa"))
        if (auto n = parse_int(*v)) f.smoothing = int(std::clamp(*n, 0LL, 2LL));
    if (auto* v = get(a, "font_hint"))
        if (auto n = parse_int(*v)) f.hinting = int(std::clamp(*n, 0LL, 3LL));
    // The icon theme and the interface font are read back from the GTK 3 file alone, although
    // fonts_save_gtk writes them to the GTK 4 file as well.
    conf::Settings g = conf::read_all(fonts_gtk_ini(3));
    if (auto* v = get(g, "gtk-icon-theme-name"); v && !v->empty()) f.icon_theme = *v;
    if (auto* v = get(g, "gtk-font-name"))
        if (Font_Name n = parse_font_name(*v); n.ok) f.slots[0] = {n.family, n.size};
}

// Both configuration files receive the same two lines, so they must be written together to agree
// on the pointer. A theme name that cannot stand on a line stops the size from being written too.
void fonts_save_cursor(const State& s) {
    const Fonts& f = s.appearance.fonts;
    if (!storable(f.cursor_theme)) return;
    std::string text = "cursor_theme = " + f.cursor_theme + "\ncursor_size = " + std::to_string(f.cursor_size) + "\n";
    (void)conf::replace_keys(s.appearance_conf, {"cursor_theme", "cursor_size"}, text);
    (void)conf::replace_keys(s.compositor_conf, {"cursor_theme", "cursor_size"}, text);
}

void fonts_save_rendering(const State& s) {
    const Fonts& f = s.appearance.fonts;
    (void)conf::replace_keys(
        s.appearance_conf, {"font_aa", "font_hint"},
        "font_aa = " + std::to_string(f.smoothing) + "\nfont_hint = " + std::to_string(f.hinting) + "\n");
}

void fonts_save_gtk(const State& s) {
    const Fonts& f = s.appearance.fonts;
    std::pair<std::string, std::string> keys[] = {
        {"gtk-icon-theme-name", f.icon_theme},
        {"gtk-font-name", f.slots[0].family + " " + std::to_string(f.slots[0].size)},
    };
    for (int v : {3, 4}) gtk_ini_set(fonts_gtk_ini(v), keys);
}

// Splits "family size" at the last space, since the family may hold spaces itself: 'Noto Sans 11'
// with its quotes gives Noto Sans and 11. Without a size from 1 to 1000 the result has ok false.
Font_Name parse_font_name(std::string_view text) {
    text = conf::trim(text);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    std::size_t sp = text.rfind(' ');
    if (sp == std::string_view::npos || sp == 0) return {};
    auto n = parse_int(text.substr(sp + 1));
    if (!n || *n <= 0 || *n > 1000) return {};
    return {std::string(conf::trim(text.substr(0, sp))), int(*n), true};
}

std::vector<std::string> parse_font_families(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // fc-list separates alternative names of a family with commas, and only the first is kept:
        // "Noto Sans,Noto Sans Light" yields Noto Sans. Many font files share a family, hence the
        // duplicate check.
        std::string_view name = conf::trim(line.substr(0, line.find(',')));
        if (!name.empty() && std::ranges::find(out, name) == out.end()) out.emplace_back(name);
    }
    std::ranges::sort(out);
    return out;
}

// The order matters: list_themes keeps the first usable folder of a given name, so a theme in the
// user's own folders wins over the system's copy.
std::vector<std::string> theme_roots() {
    std::string home = home_dir();
    return {home + "/.local/share/icons", home + "/.icons", "/usr/share/icons"};
}

std::vector<Theme_Entry> list_themes(std::span<const std::string> roots, bool cursors) {
    std::vector<Theme_Entry> out;
    std::vector<std::string> taken;
    for (const std::string& root : roots) {
        std::error_code ec;
        std::vector<fs::path> entries;
        // The error code forms keep a missing or unreadable root from throwing; it simply adds
        // nothing more.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // The file system returns entries in no set order; sorting makes the result repeatable.
        std::ranges::sort(entries);
        for (const fs::path& p : entries) {
            std::error_code e2;
            if (!fs::is_directory(p, e2) && !fs::is_symlink(p, e2)) continue;
            std::string dir = p.filename().string();
            if (std::ranges::find(taken, dir) != taken.end() || dir == "default" || dir == "hicolor" ||
                dir == "locolor")
                continue;
            // This folder is kept out of the icon choices; fonts_update treats it as Papirus when
            // it is the current theme.
            if (!cursors && dir == "Papirus-Tanvo") continue;
            bool read = false, hidden = false, has_dirs = false;
            std::string name = dir;
            std::string text = files::read_small_file((p / "index.theme").string(), 1u << 20, &read);
            if (read)
                for (const files::Ini_Line& l : files::ini_parse(text)) {
                    if (l.section != "Icon Theme") continue;
                    if (l.key == "Hidden" && l.value == "true") hidden = true;
                    if (l.key == "Directories" && !l.value.empty()) has_dirs = true;
                    if (l.key == "Name" && !l.value.empty()) name = std::string(l.value);
                }
            // A pointer theme needs a cursors folder and may lack an index.theme, in which case
            // its folder name is shown. An icon theme needs a readable index.theme with a
            // non-empty Directories entry. Hidden=true rules out either.
            bool ok = cursors ? !(read && hidden) && fs::is_directory(p / "cursors", e2) : read && has_dirs && !hidden;
            if (!ok) continue;
            out.push_back({dir, name});
            // Only accepted folders are recorded, so an incomplete theme in the user's folder does
            // not mask a usable one of the same name in a later root.
            taken.push_back(dir);
        }
    }
    // Stable, so themes whose names differ only in case keep the order in which the roots gave
    // them.
    std::ranges::stable_sort(out,
                             [](const Theme_Entry& a, const Theme_Entry& b) { return lower(a.name) < lower(b.name); });
    return out;
}

// An unlisted current theme is put in front, which shifts every label by one against the list:
// with three themes there are four labels, and label 2 is list[1]. Callers must undo this when
// current_first is set.
Theme_Choices theme_choices(const std::vector<Theme_Entry>& list, std::string_view current) {
    Theme_Choices c;
    int found = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].dir == current) found = int(i);
    if (found < 0) {
        c.labels.emplace_back(current);
        c.current_first = true;
    }
    for (const Theme_Entry& e : list) c.labels.push_back(e.name);
    c.index = found < 0 ? 0 : found;
    return c;
}

std::vector<std::string> fonts_choices(const State& s) {
    const Fonts& f = s.appearance.fonts;
    if (f.chooser_ours) {
        std::vector<std::string> out{std::string(own_font_label)};
        // Inter is left out because the first entry already stands for it.
        for (const std::string& fam : f.families)
            if (fam != "Inter") out.push_back(fam);
        return out;
    }
    return f.chooser_slot == Font_Slot::Mono ? f.fixed : f.families;
}

// The job works without the State: everything it finds goes back in one Fonts_Listed message, and
// fonts_update puts it in place.
void fonts_list_work(veska::Job& job) {
    Font_Lists out;
    auto roots = theme_roots();
    out.icon_themes = list_themes(roots, false);
    out.cursor_themes = list_themes(roots, true);
    out.families = parse_font_families(capture("fc-list : family"));
    out.fixed = parse_font_families(capture("fc-list :spacing=mono family"));
    Font_Name mono = font_of(capture("gsettings get org.gnome.desktop.interface monospace-font-name"));
    Font_Name doc = font_of(capture("gsettings get org.gnome.desktop.interface document-font-name"));
    out.mono = {mono.family, mono.size};
    out.doc = {doc.family, doc.size};
    veska::job_post(job, Msg{Fonts_Listed{carry(std::move(out))}});
}

Cmd fonts_list(State&) {
    return veska::job<Msg>(fonts_list_work, nullptr, {});
}

Cmd fonts_update(State& s, Msg& m) {
    Fonts& f = s.appearance.fonts;
    if (auto* set = std::get_if<Fonts_Set>(&m)) {
        int v = set->value;
        bool restyle = true;
        switch (set->field) {
            case Fonts_Field::Icons:
            case Fonts_Field::Pointer: {
                bool icons = set->field == Fonts_Field::Icons;
                const auto& list = icons ? f.icon_themes : f.cursor_themes;
                std::string cur = icons ? f.icon_theme : f.cursor_theme;
                // The labels must be rebuilt from the same current name as the choice was shown
                // with, or the index below is off by one.
                if (icons && cur == "Papirus-Tanvo") cur = "Papirus";
                Theme_Choices c = theme_choices(list, cur);
                // With the current theme leading the labels, choosing label 0 gives -1 and returns
                // below without saving anything.
                int entry = c.current_first ? v - 1 : v;
                if (entry < 0 || std::size_t(entry) >= list.size() || !storable(list[std::size_t(entry)].dir))
                    return {};
                if (icons) {
                    f.icon_theme = list[std::size_t(entry)].dir;
                    fonts_save_gtk(s);
                } else {
                    f.cursor_theme = list[std::size_t(entry)].dir;
                    fonts_save_cursor(s);
                }
                break;
            }
            case Fonts_Field::Pointer_Size:
                // The value is an index: 1 selects size 32.
                f.cursor_size = CURSOR_SIZES[std::clamp(v, 0, 2)];
                fonts_save_cursor(s);
                break;
            case Fonts_Field::Smoothing:
                f.smoothing = std::clamp(v, 0, 2);
                fonts_save_rendering(s);
                break;
            case Fonts_Field::Hinting:
                f.hinting = std::clamp(v, 0, 3);
                fonts_save_rendering(s);
                break;
        }
        return look_settle_later(s, restyle);
    }
    if (auto* c = std::get_if<Fonts_Choose>(&m)) {
        switch (c->kind) {
            case Fonts_Choose_Kind::Open:
                f.chooser_open = true;
                f.chooser_slot = c->slot;
                f.chooser_ours = false;
                f.chooser_family = f.slots[std::size_t(c->slot)].family;
                f.chooser_size = f.slots[std::size_t(c->slot)].size;
                veska::text_set(f.chooser_search, "");
                return {};
            case Fonts_Choose_Kind::Open_Ours:
                f.chooser_open = true;
                f.chooser_ours = true;
                // An empty ui_family is shown as the label, and Use turns the label back into an
                // empty family.
                f.chooser_family = f.ui_family.empty() ? std::string(own_font_label) : f.ui_family;
                veska::text_set(f.chooser_search, "");
                return {};
            case Fonts_Choose_Kind::Close:
                f.chooser_open = false;
                return {};
            case Fonts_Choose_Kind::Search:
                return {};
            case Fonts_Choose_Kind::Pick: {
                // The index counts in the whole list; the search text plays no part here.
                auto choices = fonts_choices(s);
                if (c->index >= 0 && std::size_t(c->index) < choices.size())
                    f.chooser_family = choices[std::size_t(c->index)];
                return {};
            }
            case Fonts_Choose_Kind::Size:
                // Rounds to the nearest whole size, 11.5 becoming 12, then keeps it between 8 and
                // the slot's own maximum.
                f.chooser_size =
                    std::clamp(int(std::trunc(c->size + 0.5f)), 8, FONT_SLOT_MAX[std::size_t(f.chooser_slot)]);
                return {};
            case Fonts_Choose_Kind::Use: {
                f.chooser_open = false;
                if (f.chooser_family.empty()) return {};
                if (f.chooser_ours) {
                    if (f.chooser_family == own_font_label) {
                        f.ui_family.clear();
                        (void)conf::replace_keys(s.appearance_conf, {"ui_font"}, "");
                    } else {
                        // Checked before ui_family changes, so a refused name leaves both memory
                        // and file as they were.
                        if (!storable(f.chooser_family)) return {};
                        f.ui_family = f.chooser_family;
                        (void)conf::replace_keys(s.appearance_conf, {"ui_font"}, "ui_font = " + f.ui_family + "\n");
                    }
                    return look_settle_later(s, false);
                }
                auto slot = std::size_t(f.chooser_slot);
                // Clamped again because Open copies the slot's size, which may come from a file:
                // an interface font of 24 is used at 16.
                int size = std::clamp(f.chooser_size, 8, FONT_SLOT_MAX[slot]);
                f.slots[slot] = {f.chooser_family, size};
                // From here on a listing that arrives late cannot overwrite the user's choice.
                f.chosen[slot] = true;
                std::string text = f.chooser_family + " " + std::to_string(size);
                // The interface font is written to the GTK files at once; the other two wait as
                // text for the settle, and a second choice before then replaces the first.
                if (f.chooser_slot == Font_Slot::UI)
                    fonts_save_gtk(s);
                else if (f.chooser_slot == Font_Slot::Mono)
                    f.mono_untold = text;
                else
                    f.doc_untold = text;
                return look_settle_later(s, true);
            }
        }
        return {};
    }
    if (auto* listed = std::get_if<Fonts_Listed>(&m)) {
        auto l = take_carried<Font_Lists>(listed->lists);
        if (!l) return {};
        f.icon_themes = std::move(l->icon_themes);
        f.cursor_themes = std::move(l->cursor_themes);
        f.families = std::move(l->families);
        f.fixed = std::move(l->fixed);
        // The desktop's own setting replaces the default only if it was readable and the user has
        // not chosen a font in this window.
        if (!l->mono.family.empty() && !f.chosen[1]) f.slots[1] = l->mono;
        if (!l->doc.family.empty() && !f.chosen[2]) f.slots[2] = l->doc;
        f.listed = true;
        return {};
    }
    return {};
}

}  // namespace veska_settings
