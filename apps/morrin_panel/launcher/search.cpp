/*
 * Turns a query and the lists it is searched in into one flat list of hits, cut into titled
 * groups. refilter trims the query and picks a mode: empty shows recents and all apps, ':'
 * searches emoji, '>' offers a shell command, and anything else goes through calculator, apps,
 * files, windows, system rows, emoji and web in that order. Each section appends its hits and then
 * calls Builder::group, which closes the range. Nothing is kept between calls, and a hit's
 * position in the flat list is the index used for selecting and running it.
 */
#include <algorithm>
#include <array>

#include "apps/appdb/appdb.hpp"
#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/conf/conf.hpp"

namespace morrin_panel {

namespace {

// A row has either a nonzero action or action 0 with a settings page; "Settings" itself has an
// empty page. Order matters, as refilter takes the first four matches from the top: a query
// matching all rows would show Lock Screen, Suspend, Log Out and Reboot. The size must follow the
// rows: too small fails to compile, too large leaves blank rows at the end.
constexpr std::array<System_Row, 28> system_table = {{
    {"Lock Screen", "Lock this session", "lock secure away", 1, ""},
    {"Suspend", "Sleep — resume where you left off", "sleep suspend zzz", 2, ""},
    {"Log Out", "End this session", "logout log out exit quit session", 3, ""},
    {"Reboot", "Restart the machine", "reboot restart", 4, ""},
    {"Shut Down", "Power off the machine", "shutdown shut down power off halt", 5, ""},
    {"Settings", "Open Tanvo Settings", "settings preferences control config options", 0, ""},
    {"Appearance Settings", "Accent, dark mode, fonts, icons",
     "appearance accent theme dark light font icons colour color", 0, "appearance"},
    {"Effects Settings", "Shadows, blur, glow, animations", "effects blur frost glow shadows animations transparency",
     0, "effects"},
    {"Panel Settings", "Bar position, height, applets", "panel bar applets taskbar tray", 0, "panel"},
    {"Dock Settings", "Shelf edge, size, visibility", "dock shelf pins", 0, "dock"},
    {"Wallpaper Settings", "Background image + slideshow", "wallpaper background slideshow", 0, "wallpaper"},
    {"Window Management Settings", "Tiling, gaps, modifier, snapping", "window management tiling gaps wm snap modifier",
     0, "wm"},
    {"Workspace Settings", "Names + per-output workspaces", "workspaces names", 0, "workspaces"},
    {"Window Rules Settings", "Per-app float/tile/workspace", "rules window rules float app", 0, "rules"},
    {"Keybinding Settings", "Shortcuts + custom binds", "keybinds keybindings shortcuts hotkeys keys", 0, "keybinds"},
    {"Autostart Settings", "Apps launched at login", "autostart startup login apps", 0, "autostart"},
    {"Display Settings", "Outputs, resolution, scale, night light", "display monitor outputs resolution scale hdmi night",
     0, "display"},
    {"Sound Settings", "Volume, devices, profiles", "sound audio volume output input microphone", 0, "sound"},
    {"Mouse & Touchpad Settings", "Speed, scrolling, tap to click", "mouse touchpad pointer scrolling tap natural", 0,
     "mouse"},
    {"Notification Settings", "Toasts, do not disturb, history", "notifications toasts dnd do not disturb", 0,
     "notifications"},
    {"Network Settings", "Wi-Fi + connections", "network wifi wireless ethernet vpn", 0, "network"},
    {"Remote Desktop Settings", "RDP access, password, approval",
     "remote desktop rdp vnc access screen share control connection", 0, "remote"},
    {"Power Settings", "Lock, suspend, lid, battery", "power battery lid suspend lock dpms", 0, "power"},
    {"Clipboard Settings", "History size + privacy", "clipboard history clip", 0, "clipboard"},
    {"Region & Language Settings", "Timezone + keyboard layout", "region language timezone keyboard layout locale", 0,
     "region"},
    {"Default Applications", "Browser, terminal, editor…", "default applications apps browser terminal mime", 0,
     "defaults"},
    {"Software Updates", "Check + install system updates", "updates upgrade software update apt packages", 0,
     "updates"},
    {"Game Recording Settings", "Tanvo Replay — ring, marks, game list",
     "game recording replay record capture clip video ring shadowplay gameplay", 0, "replay"},
}};

// Most hits per group. Emoji have two limits: emoji_shown for a ':' query and emoji_inline when
// they share the list with other groups. The full app list of an empty query has no limit.
constexpr std::size_t recent_shown = 6, apps_shown = 5, files_shown = 5, windows_shown = 4, system_shown = 4,
                      emoji_shown = 12, emoji_inline = 4;

// Glyphs of the icon font, as UTF-8.
constexpr std::string_view glyph_recent = "\uF017", glyph_apps = "\uF009", glyph_emoji = "\uF118",
                           glyph_command = "\uF120", glyph_calc = "\uF1EC", glyph_folder = "\uF07B",
                           glyph_windows = "\uF2D0", glyph_system = "\uF011", glyph_web = "\uF0AC";

// Collects hits and marks off groups; `first` is where the open group starts. With one calculator
// hit and then three apps, the groups become {first 0, count 1} and {first 1, count 3}, and
// `first` ends at 4.
struct Builder {
    Results r;
    int first = 0;
    void group(std::string_view title, std::string_view glyph) {
        int count = int(r.hits.size()) - first;
        // A section without hits gets no heading, so callers may call group unconditionally.
        if (count > 0) r.groups.push_back({title, glyph, first, count});
        first = int(r.hits.size());
    }
};

// Holds the best `cap` items, best first, by insertion: `better(a, b)` says a ranks before b.
template <class T, class Better>
void keep_best(std::vector<T>& best, std::size_t cap, T item, Better better) {
    // With cap 3, best [1, 4, 6] and item 2 where smaller is better: 2 beats 6 and replaces it,
    // giving [1, 4, 2], then one swap gives [1, 2, 4]. A tie neither displaces nor overtakes an
    // earlier item. cap must be at least 1, or back() would be called on an empty vector.
    if (best.size() < cap) {
        best.push_back(item);
    } else if (better(item, best.back())) {
        best.back() = item;
    } else {
        return;
    }
    for (std::size_t i = best.size() - 1; i > 0 && better(best[i], best[i - 1]); --i) std::swap(best[i], best[i - 1]);
}

std::string file_subtitle(const std::string& path, const std::string& home) {
    // The test for an empty home is needed because every path starts with an empty string and
    // would get a "~" in front. With home "/home/u", "/home/u/Notes/a.md" becomes "~/Notes/a.md".
    if (!home.empty() && path.starts_with(home)) return "~" + path.substr(home.size());
    return path;
}

Hit app_hit(const appdb::App& a, int index, std::string subtitle) {
    Hit h{.kind = Hit_Kind::App, .title = a.name, .subtitle = std::move(subtitle)};
    // The index is a position in the app list the hit was built from, so it means something only
    // against that list.
    h.app = index;
    return h;
}

}  // namespace

std::span<const System_Row> system_rows() {
    return system_table;
}

// Extensions are compared exactly, so the name must already be lower case. Only the part after the
// last dot counts: "backup.tar.gz" is looked up as "gz". A name with no dot or an unlisted
// extension gets the plain file glyph.
std::string_view file_glyph(std::string_view lower_name, bool dir) {
    if (dir) return glyph_folder;
    std::size_t dot = lower_name.rfind('.');
    if (dot == std::string_view::npos) return "\uF15B";
    std::string_view ext = lower_name.substr(dot + 1);
    auto in = [&](std::initializer_list<std::string_view> list) { return std::ranges::find(list, ext) != list.end(); };
    if (in({"png", "jpg", "jpeg", "webp", "gif", "bmp", "svg"})) return "\uF1C5";
    if (in({"mp3", "flac", "ogg", "wav", "m4a", "opus"})) return "\uF1C7";
    if (in({"mp4", "mkv", "webm", "avi", "mov"})) return "\uF1C8";
    if (ext == "pdf") return "\uF1C1";
    if (in({"zip", "tar", "gz", "xz", "7z", "rar", "bz2"})) return "\uF1C6";
    if (in({"c", "h", "odin", "py", "js", "ts", "go", "rs", "sh", "html", "css", "json", "toml", "yaml", "yml", "md"}))
        return "\uF1C9";
    return "\uF15B";
}

// An index outside the list, negative ones included, moves to the last row: sel 7 of 3 gives 2. An
// empty list gives 0, which is then no valid index, so callers must still check before using it.
int clamp_selection(int sel, std::size_t count) {
    if (sel >= 0 && std::size_t(sel) < count) return sel;
    return count == 0 ? 0 : int(count) - 1;
}

Results refilter(std::string_view query, const Search_Input& in) {
    Builder b;
    std::string_view q = conf::trim(query);
    // An empty list stands in when no app list is passed, so the other groups still work without a
    // null check at each use.
    static const appdb::App_List no_apps;
    const appdb::App_List& apps = in.apps ? *in.apps : no_apps;

    if (q.empty()) {
        std::size_t found = 0;
        for (const std::string& id : in.recent) {
            if (found == recent_shown) break;
            // The index is looked up by lower-case id. A recent app that is no longer installed is
            // skipped without using up one of the six places.
            auto it = apps.index.find(launchsearch::lower(id));
            if (it == apps.index.end()) continue;
            b.r.hits.push_back(app_hit(apps.apps[std::size_t(it->second)], int(it->second), "Recently used"));
            ++found;
        }
        b.group("Recent", glyph_recent);
        // All apps in list order, so one that is also under Recent appears twice.
        for (std::size_t i = 0; i < apps.apps.size(); ++i)
            b.r.hits.push_back(app_hit(apps.apps[i], int(i), apps.apps[i].id));
        b.group("Applications", glyph_apps);
        return b.r;
    }

    if (q.starts_with(':')) {
        // The marker is cut off and the rest trimmed, so ":  cat" searches for "cat". Matches come
        // in table order until emoji_shown is reached.
        launchsearch::Query_Words w(conf::trim(q.substr(1)));
        for (const Emoji_Row& e : in.emoji) {
            if (b.r.hits.size() == emoji_shown) break;
            if (launchsearch::matches(w, e.name))
                b.r.hits.push_back({.kind = Hit_Kind::Emoji, .title = std::string(e.name),
                                    .subtitle = "Copy to clipboard", .text = std::string(e.emoji)});
        }
        b.group("Emoji", glyph_emoji);
        return b.r;
    }

    if (q.starts_with('>')) {
        // A lone '>' gives an empty result with no group. Otherwise the command keeps its case and
        // inner spacing as typed.
        std::string_view cmd = conf::trim(q.substr(1));
        if (!cmd.empty())
            b.r.hits.push_back({.kind = Hit_Kind::Command, .title = std::string(cmd), .subtitle = "Run in shell",
                                .text = std::string(cmd)});
        b.group("Run Command", glyph_command);
        return b.r;
    }

    // A computed result comes first, which puts it at selection 0 where Enter runs it.
    if (auto c = try_compute(q))
        b.r.hits.push_back({.kind = Hit_Kind::Calc, .title = c->result, .subtitle = std::string(c->label),
                            .text = c->result});
    b.group("Calculator", glyph_calc);

    launchsearch::Query_Words words(q);
    // Position in the recents, or 999 for an app that isn't there. With recents [b, a], b ranks 0
    // and a ranks 1; the others tie at 999 and are ordered by name in abetter.
    auto rank = [&](std::size_t i) {
        auto it = std::ranges::find(in.recent, apps.apps[i].id);
        return it == in.recent.end() ? std::ptrdiff_t(999) : it - in.recent.begin();
    };
    auto abetter = [&](std::size_t a, std::size_t b2) {
        auto ra = rank(a), rb = rank(b2);
        if (ra != rb) return ra < rb;
        return apps.apps[a].name_lower < apps.apps[b2].name_lower;
    };
    std::vector<std::size_t> best_apps;
    std::string both;
    for (std::size_t i = 0; i < apps.apps.size(); ++i) {
        // Name and id are joined so that one match covers both.
        both = apps.apps[i].name + " " + apps.apps[i].id;
        if (launchsearch::matches(words, both)) keep_best(best_apps, apps_shown, i, abetter);
    }
    for (std::size_t i : best_apps) b.r.hits.push_back(app_hit(apps.apps[i], int(i), apps.apps[i].id));
    b.group("Applications", glyph_apps);

    // Files match on their names only; those starting with the first word first, then newest.
    std::string_view first_word = words.words.empty() ? std::string_view{} : words.words.front();
    // Points into in.files, which stays unchanged during the call, so that ranking doesn't copy
    // the file records.
    struct File_Pick {
        const Launcher_File* f;
        bool prefix;
    };
    auto fbetter = [](const File_Pick& a, const File_Pick& b2) {
        // For "rep", an old "report.pdf" comes before a newer "my-rep.txt"; between two names that
        // both start with "rep", the newer one wins.
        if (a.prefix != b2.prefix) return a.prefix;
        return a.f->mtime > b2.f->mtime;
    };
    std::vector<File_Pick> best_files;
    for (const Launcher_File& f : in.files) {
        if (!launchsearch::matches(words, f.name_lower)) continue;
        keep_best(best_files, files_shown, File_Pick{&f, f.name_lower.starts_with(first_word)}, fbetter);
    }
    for (const File_Pick& p : best_files)
        b.r.hits.push_back({.kind = Hit_Kind::File, .title = std::string(p.f->name()),
                            .subtitle = file_subtitle(p.f->path, in.home), .text = p.f->path,
                            .glyph = file_glyph(p.f->name_lower, p.f->dir)});
    b.group("Files & Folders", glyph_folder);

    std::size_t taken = 0;
    // Windows aren't ranked: the first four matches in the given order are shown. The id stored in
    // the hit is what identifies the window later.
    for (const Window& w : in.windows) {
        if (taken == windows_shown) break;
        if (!launchsearch::matches(words, w.title + " " + w.app_id)) continue;
        Hit h{.kind = Hit_Kind::Window, .title = w.title, .subtitle = w.app_id};
        h.window = w.id;
        b.r.hits.push_back(std::move(h));
        ++taken;
    }
    b.group("Open Windows", glyph_windows);

    taken = 0;
    for (const System_Row& s : system_table) {
        if (taken == system_shown) break;
        // Keywords are searched along with the title, so "reboot" finds its row and so does
        // "restart".
        if (!launchsearch::matches(words, std::string(s.title) + " " + std::string(s.keywords))) continue;
        Hit h{.kind = Hit_Kind::System, .title = std::string(s.title), .subtitle = std::string(s.subtitle)};
        h.action = s.action;
        h.page = s.page;
        b.r.hits.push_back(std::move(h));
        ++taken;
    }
    b.group("System", glyph_system);

    // Counted in bytes of the trimmed query: "ok" gets no emoji, while a single character of three
    // UTF-8 bytes does.
    if (q.size() >= 3) {
        taken = 0;
        for (const Emoji_Row& e : in.emoji) {
            if (taken == emoji_inline) break;
            if (!launchsearch::matches(words, e.name)) continue;
            b.r.hits.push_back({.kind = Hit_Kind::Emoji, .title = std::string(e.name), .subtitle = "Copy to clipboard",
                                .text = std::string(e.emoji)});
            ++taken;
        }
        b.group("Emoji", glyph_emoji);
    }

    // Last in the list, so it is the initial choice just when nothing else matched. With web
    // search on, a plain query always has at least this hit.
    if (in.web_search)
        b.r.hits.push_back({.kind = Hit_Kind::Web, .title = "Search the web for \"" + std::string(q) + "\"",
                            .subtitle = "Open in browser", .text = std::string(q)});
    b.group("Web Search", glyph_web);
    return b.r;
}

}  // namespace morrin_panel
