/*
 * Turns the launcher's state and the open windows into one flat list of hits, in the order they
 * are to be drawn. launcher_results leaves the state unchanged and decides by the trimmed query: a
 * pending confirmation wins, then an empty query, then the prefixes '>', '$' and ':', and the rest
 * goes through the full search. The hits of a group are pushed next to each other, since a heading
 * is drawn wherever the group changes. App and system hits carry a position in their table, so
 * they hold good while that table stays the same.
 */
#include "apps/tanvo_shell/launcher/launcher_results.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "apps/conf/conf.hpp"
#include "apps/launchsearch/calc.hpp"
#include "apps/launchsearch/files.hpp"
#include "apps/launchsearch/settings.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_shell {

using conf::trim;

using launchsearch::matches;
using launchsearch::system_entries;

namespace {

// Null while no app list is loaded; callers must test it before they use a position or the vector.
const std::vector<appdb::App>* app_list(const State& s) {
    return s.apps && s.apps->list ? &s.apps->list->apps : nullptr;
}

Hit app_hit(const appdb::App& a, int index, std::string_view group) {
    return {.kind = Hit_Kind::App,
            .group = std::string(group),
            .title = a.name,
            .detail = a.category.empty() ? "Application" : std::string(a.category),
            .icon = veska::Icon::Layout_Grid,
            .theme_icon = a.icon,
            .index = index};
}

Hit system_hit(const launchsearch::System_Entry& e, int index, std::string_view group) {
    return {.kind = Hit_Kind::System,
            .group = std::string(group),
            .title = std::string(e.name),
            .detail = std::string(e.description),
            .icon = action_icon(e.action),
            .index = index};
}

Hit emoji_hit(const Emoji_Row& r) {
    return {.kind = Hit_Kind::Emoji,
            .group = "Emoji",
            .title = std::string(r.name),
            .detail = "Copy to the clipboard",
            .glyph = std::string(r.emoji),
            .value = std::string(r.emoji)};
}

// Takes the first matches in table order, without ranking them, and stops once `most` are found,
// so the rest of the table is not tested.
void emoji_hits(std::vector<Hit>& out, std::string_view query_text, std::size_t most) {
    launchsearch::Query_Words query(query_text);
    std::size_t n = 0;
    for (const Emoji_Row& r : emoji_table()) {
        if (n == most) break;
        if (!matches(query, r.name)) continue;
        out.push_back(emoji_hit(r));
        ++n;
    }
}

// Cuts the name off the end of the path and keeps the slash before it: "/home/ann/Music/a.mp3"
// with "a.mp3" gives "/home/ann/Music/", shown as "~/Music/" when home is "/home/ann". A path
// shorter than the name gives an empty folder instead of a wrapped-around length.
std::string folder_text(std::string_view path, std::string_view name) {
    std::string folder(path.substr(0, path.size() >= name.size() ? path.size() - name.size() : 0));
    const std::string home = xdg::home();
    if (!home.empty() && folder.starts_with(home)) return "~" + folder.substr(home.size());
    return folder;
}

}  // namespace

veska::Icon action_icon(Power_Action a) {
    switch (a) {
        case Power_Action::Lock:
            return veska::Icon::Lock;
        case Power_Action::Suspend:
            return veska::Icon::Moon;
        case Power_Action::Log_Out:
            return veska::Icon::Log_Out;
        case Power_Action::Restart:
            return veska::Icon::Rotate_Ccw;
        case Power_Action::Shut_Down:
            return veska::Icon::Power;
        case Power_Action::None:
            break;
    }
    // Reached for None, the action of rows that stand for a program. The switch has no default, so
    // a compiler can warn when a new action is left out.
    return veska::Icon::Settings;
}

veska::Icon launcher_file_icon(std::string_view name, bool dir) {
    // Tested before the extension, so a folder called "shots.png" still shows as a folder.
    if (dir) return veska::Icon::Folder;
    std::size_t dot = name.rfind('.');
    // Only the part after the last dot counts: "photo.JPG" gives "jpg" and an image, "a.tar.gz"
    // gives "gz" and the plain text icon. A name without a dot is compared whole.
    std::string ext = launchsearch::lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
    auto in = [&](std::initializer_list<std::string_view> list) { return std::ranges::find(list, ext) != list.end(); };
    if (in({"png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "heic"})) return veska::Icon::Image;
    if (in({"mp3", "flac", "ogg", "opus", "wav", "m4a"})) return veska::Icon::Music;
    if (in({"mp4", "mkv", "webm", "mov", "avi"})) return veska::Icon::Video;
    if (in({"c",    "h",   "py",   "rs",  "go",  "js",    "ts",  "sh",  "json",  "toml", "cpp",  "hpp",   "cc",
            "cxx",  "hh",  "java", "kt",  "rb",  "php",   "lua", "zig", "swift", "cs",   "css",  "html",  "xml",
            "yaml", "yml", "tsx",  "jsx", "sql", "cmake", "mk",  "pl",  "hs",    "ml",   "dart", "scala", "vue"}))
        return veska::Icon::File_Code;
    return veska::Icon::File_Text;
}

std::vector<int> launcher_apps_by_name(const App_Db* db) {
    std::vector<int> out;
    if (!db || !db->list) return out;
    const auto& apps = db->list->apps;
    // Pairs each lower-cased name with its position, so a name is lowered once and not again in
    // each comparison of the sort. The result holds positions in the app table, not the apps
    // themselves.
    std::vector<std::pair<std::string, int>> keyed;
    keyed.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) keyed.emplace_back(launchsearch::lower(apps[i].name), int(i));
    std::ranges::sort(keyed, {}, &std::pair<std::string, int>::first);
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}

std::vector<Hit> launcher_results(const State& s, std::span<const veska::Toplevel_Info> windows) {
    const Launcher_State& l = s.launcher;
    std::vector<Hit> out;
    out.reserve(32);
    std::string_view q = trim(l.query);
    const std::vector<appdb::App>* apps = app_list(s);
    // Pointer distance from the start of the table, so it needs a loaded list and an app that lies
    // in that same vector.
    auto index_of = [&](const appdb::App* a) { return int(a - apps->data()); };

    // Tested before the query, so text left in the search box cannot hide the question. An index
    // outside the table is passed over and the normal results follow.
    if (l.confirm >= 0 && std::size_t(l.confirm) < system_entries.size()) {
        const launchsearch::System_Entry& e = system_entries[std::size_t(l.confirm)];
        // Actions other than the three below keep the entry's own name as the title.
        std::string title(e.name);
        if (e.action == Power_Action::Log_Out) title = "Log out now?";
        if (e.action == Power_Action::Restart) title = "Restart now?";
        if (e.action == Power_Action::Shut_Down) title = "Shut down now?";
        out.push_back({.kind = Hit_Kind::Confirm,
                       .group = "Confirm",
                       .title = title,
                       .detail = "Unsaved work in open apps may be lost",
                       .icon = action_icon(e.action),
                       .index = l.confirm});
        out.push_back({.kind = Hit_Kind::Cancel,
                       .group = "Confirm",
                       .title = "Cancel",
                       .detail = "Go back",
                       .icon = veska::Icon::Arrow_Up});
        return out;
    }
    // Recent apps first, then the whole table by name. A recent app is listed in both groups; the
    // group is what tells the two rows apart.
    if (q.empty()) {
        if (!apps) return out;
        int n = 0;
        for (const std::string& id : l.recent) {
            if (n == 6) break;
            // An id that no longer resolves to an app is skipped and does not use up one of the
            // six places.
            if (const appdb::App* a = apps_lookup(s, id)) {
                out.push_back(app_hit(*a, index_of(a), "Recent"));
                ++n;
            }
        }
        for (int i : launcher_apps_by_name(s.apps.get()))
            out.push_back(app_hit((*apps)[std::size_t(i)], i, "Applications"));
        return out;
    }
    // Returns even when nothing follows the prefix, so a bare ">" gives an empty list and not a
    // search for that sign. "> ls -l" gives one row that holds "ls -l".
    if (q.starts_with('>') || q.starts_with('$')) {
        std::string_view cmd = trim(q.substr(1));
        if (!cmd.empty())
            out.push_back({.kind = Hit_Kind::Command,
                           .group = "Run command",
                           .title = std::string(cmd),
                           .detail = "Run in its own session",
                           .icon = veska::Icon::Terminal,
                           .value = std::string(cmd)});
        return out;
    }
    // An emoji search alone: twelve rows at most and no other group.
    if (q.starts_with(':')) {
        emoji_hits(out, trim(q.substr(1)), 12);
        return out;
    }

    // A result does not end the search; the calculator row just comes first and the groups below
    // still follow.
    if (auto calc = launchsearch::calculate(q))
        out.push_back({.kind = Hit_Kind::Calc,
                       .group = "Calculator",
                       .title = calc->text,
                       .detail = std::string(calc->label),
                       .glyph = "=",
                       .value = calc->text});

    launchsearch::Query_Words words(q);
    // A program whose name starts with the query comes first: the apps so named, and the
    // desktop's own programs of the system rows (Settings), which then join the apps.
    const std::string lowered = launchsearch::lower(q);
    // Compares against the lowered query, so "fire" names "Firefox" but not "Campfire".
    auto named = [&](std::string_view name) { return launchsearch::lower(name).starts_with(lowered); };
    auto program_row = [](const launchsearch::System_Entry& e) { return e.action == Power_Action::None; };
    // The system rows the query finds, four at most (the program row it names joins the apps).
    std::vector<Hit> system_rows;
    // Set when a collected system row is a real action whose name starts with the query; this
    // later decides where the system rows go.
    bool action_named = false;
    for (std::size_t i = 0; i < system_entries.size() && system_rows.size() < 4; ++i) {
        const launchsearch::System_Entry& e = system_entries[i];
        // Left out here because the loop over the program rows below lists it under Applications;
        // without this it would appear twice.
        if (program_row(e) && named(e.name)) continue;
        // The description and the keywords are searched too, so a row can be found by a word that
        // its name does not contain.
        std::string text = std::string(e.name) + " " + std::string(e.description) + " " + std::string(e.keywords);
        if (!matches(words, text)) continue;
        system_rows.push_back(system_hit(e, int(i), "System"));
        action_named |= !program_row(e) && named(e.name);
    }
    // An action named by the query comes before an app that only holds it ("lock": Lock Screen
    // before Clock), unless an app is named by it too.
    const bool actions_first =
        action_named && !(apps && std::ranges::any_of(*apps, [&](const appdb::App& a) { return named(a.name); }));
    // Moves the rows out of system_rows. The second move near the end runs under the opposite
    // condition, so the rows land in the list exactly once.
    if (actions_first) std::ranges::move(system_rows, std::back_inserter(out));
    for (std::size_t i = 0; i < system_entries.size(); ++i)
        if (program_row(system_entries[i]) && named(system_entries[i].name))
            out.push_back(system_hit(system_entries[i], int(i), "Applications"));
    if (apps) {
        struct Ranked {
            int index;
            bool named;
            std::size_t recent;
            std::string name;
        };
        std::vector<Ranked> ranked;
        for (std::size_t i = 0; i < apps->size(); ++i) {
            const appdb::App& a = (*apps)[i];
            if (!matches(words, a.name + " " + a.id)) continue;
            // Eight stands for "not among the eight newest" and sorts behind the real positions 0
            // to 7.
            std::size_t pos = 8;
            for (std::size_t r = 0; r < l.recent.size() && r < 8; ++r)
                if (l.recent[r] == a.id) {
                    pos = r;
                    break;
                }
            ranked.push_back({int(i), named(a.name), pos, launchsearch::lower(a.name)});
        }
        // Named apps first, then the more recently used, then by name. If "fi" finds Files (named,
        // recent 3), Firefox (named, recent 0) and Profiler (not named, recent 1), the order is
        // Firefox, Files, Profiler.
        std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
            if (a.named != b.named) return a.named;
            if (a.recent != b.recent) return a.recent < b.recent;
            return a.name < b.name;
        });
        // Cut after the sort, so the five kept are the best ranked and not the first in the table.
        for (std::size_t i = 0; i < ranked.size() && i < 5; ++i)
            out.push_back(app_hit((*apps)[std::size_t(ranked[i].index)], ranked[i].index, "Applications"));
    }

    // Null until an index has been taken; the group is then simply absent. An icon name the
    // toolkit does not know falls back to the settings icon.
    if (l.settings)
        for (const launchsearch::Settings_Result& r : launchsearch::settings_results(l.settings->entries, q))
            out.push_back({.kind = Hit_Kind::Setting,
                           .group = "Settings",
                           .title = r.title,
                           .detail = r.detail,
                           .icon = veska::icon_named(r.icon).value_or(veska::Icon::Settings),
                           .value = settings_cmd(r.page, r.row)});

    // Also absent until its index is there. The row shows the name and the shortened folder, while
    // the value keeps the full path to open.
    if (l.files)
        for (const launchsearch::File_Entry* e : launchsearch::files_search(*l.files, q))
            out.push_back({.kind = Hit_Kind::File,
                           .group = "Files & Folders",
                           .title = std::string(e->name()),
                           .detail = folder_text(e->path, e->name()),
                           .icon = launcher_file_icon(e->name(), e->dir),
                           .value = e->path});

    int wins = 0;
    for (const veska::Toplevel_Info& w : windows) {
        if (wins == 4) break;
        // The app id is matched along with the title, so a window can be found by its program when
        // its title does not mention it.
        if (!matches(words, w.title + " " + w.app_id)) continue;
        Hit h{.kind = Hit_Kind::Window,
              .group = "Open Windows",
              .title = w.title.empty() ? "Untitled window" : w.title,
              .detail = w.app_id,
              .icon = veska::Icon::Layout_Grid,
              .window = w.id};
        // When the window's app id resolves to a known app, the app's readable name and own icon
        // replace the raw id and the generic icon.
        if (const appdb::App* a = apps_lookup(s, w.app_id)) {
            h.detail = a->name;
            h.theme_icon = a->icon;
        }
        out.push_back(std::move(h));
        ++wins;
    }

    // The usual place of the system rows, behind the windows.
    if (!actions_first) std::ranges::move(system_rows, std::back_inserter(out));

    // The size is in bytes: one or two ASCII letters find no emoji here, while a single three-byte
    // UTF-8 character is enough. The ':' form has no such limit.
    if (q.size() >= 3) emoji_hits(out, q, 4);

    // Pushed whatever else was found, so with web search on a plain query yields at least this
    // row.
    if (l.web_search)
        out.push_back({.kind = Hit_Kind::Web,
                       .group = "Web Search",
                       .title = "Search the web for “" + std::string(q) + "”",
                       .detail = "Open in the browser",
                       .icon = veska::Icon::Search,
                       .value = std::string(q)});
    return out;
}

}  // namespace tanvo_shell
