/*
 * Builds the taskbar's groups from the pinned ids and the open windows, and works out a group's
 * name, icon, badge and pin id. Pins become groups first; each window that passes the filters then
 * joins the earliest matching group or opens a new one. The functions for a single group look its
 * id up in the application list and fall back to the id or a window title. The state is only read,
 * and the groups are built anew on each call.
 */
#include "apps/tanvo_shell/taskbar/taskbar.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "apps/tanvo_shell/notifs/notifs.hpp"
#include "ostel/ucd/ucd.hpp"

namespace tanvo_shell {

// FNV-1a over the lower-cased bytes, so spellings that differ only in case share a key. A hash of
// 0 becomes 1, so 0 is never a group's key.
std::uint64_t taskbar_key(std::string_view id) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : ostel::ucd::lower_case(id)) h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
    return h ? h : 1;
}

std::string window_key(const veska::Toplevel_Info& w) {
    if (!w.app_id.empty()) return w.app_id;
    if (!w.title.empty()) return "title:" + w.title;
    return "window:" + std::to_string(w.id);
}

bool anonymous_key(std::string_view id) {
    return id.starts_with("title:") || id.starts_with("window:");
}

const appdb::App* taskbar_app(const State& s, std::string_view id) {
    return anonymous_key(id) ? nullptr : apps_lookup(s, id);
}

namespace {

// The first group each window joins, found through maps of the groups' lower-cased ids and
// of their last parts, with the same answers as trying appdb::ids_match on each in turn.
struct Group_Finder {
    // Values are indices into the list of groups. `try_emplace` keeps the first index stored under
    // a name, so the earlier group wins.
    std::unordered_map<std::string, std::size_t> by_id, by_last, exact;

    void add(std::string_view id, std::size_t at) {
        exact.try_emplace(std::string(id), at);
        if (id.empty()) return;
        std::string low = ostel::ucd::lower_case(id);
        // Must run before `low` is moved into `by_id` below.
        if (auto part = appdb::last_part(low)) by_last.try_emplace(std::string(*part), at);
        by_id.try_emplace(std::move(low), at);
    }
    std::optional<std::size_t> find(const veska::Toplevel_Info& w, const std::string& key) const {
        std::optional<std::size_t> best;
        auto take = [&](const std::unordered_map<std::string, std::size_t>& m, const std::string& k) {
            if (auto it = m.find(k); it != m.end() && (!best || it->second < *best)) best = it->second;
        };
        take(exact, key);
        if (w.app_id.empty()) return best;
        const std::string low = ostel::ucd::lower_case(w.app_id);
        take(by_id, low);
        // A whole id may match another's last part, in either direction, but two last parts are
        // never compared: ids that share only their last part stay apart.
        take(by_last, low);
        if (auto part = appdb::last_part(low)) take(by_id, std::string(*part));
        return best;
    }
};

}  // namespace

std::vector<Taskbar_Group> taskbar_entries(const State& s, const panelconf::Bar& bar, std::string_view screen,
                                           std::span<const veska::Toplevel_Info> windows) {
    const bool everywhere = screen.empty() || panelconf::option_on(bar, "taskbar.all_workspaces");
    std::vector<Taskbar_Group> groups;
    Group_Finder finder;
    for (const std::string& pin : s.pins) {
        finder.add(pin, groups.size());
        groups.push_back({.key = taskbar_key(pin), .id = pin, .pinned = true});
    }
    // The finder's indices must stay valid throughout this loop, so groups are only erased and
    // sorted after it.
    for (const veska::Toplevel_Info& w : windows) {
        if (w.parent != 0) continue;
        if (!everywhere && std::ranges::find(w.outputs, screen) == w.outputs.end()) continue;
        std::string key = window_key(w);
        std::optional<std::size_t> at = finder.find(w, key);
        if (!at) {
            at = groups.size();
            // The key is registered before it is moved into the new group.
            finder.add(key, *at);
            groups.push_back({.key = taskbar_key(key), .id = std::move(key)});
        }
        Taskbar_Group& g = groups[*at];
        g.windows.push_back(w);
        // The lowest window id in the group, with 0 meaning none yet.
        if (g.first == 0 || g.first > w.id) g.first = w.id;
        g.active = g.active || w.activated;
    }
    std::erase_if(groups,
                  [&](const Taskbar_Group& g) { return g.pinned && g.windows.empty() && !taskbar_app(s, g.id); });
    // Pins keep their own order at the front; the rest are ordered by lowest window id, whatever
    // order the windows were listed in.
    auto unpinned = std::ranges::find_if(groups, [](const Taskbar_Group& g) { return !g.pinned; });
    std::stable_sort(unpinned, groups.end(),
                     [](const Taskbar_Group& a, const Taskbar_Group& b) { return a.first < b.first; });
    if (panelconf::option_value(bar, "taskbar.group") != "window") return groups;
    std::vector<Taskbar_Group> each;
    for (Taskbar_Group& g : groups) {
        if (g.windows.size() < 2) {
            each.push_back(std::move(g));
            continue;
        }
        for (std::size_t i = 0; i < g.windows.size(); ++i) {
            const veska::Toplevel_Info& w = g.windows[i];
            // The first window keeps the group's key and the others mix in their window id, so
            // three windows of one application give three entries with the same `id` but separate
            // keys.
            each.push_back({.key = i == 0 ? g.key : g.key ^ (w.id * 0x9e3779b97f4a7c15ull),
                            .id = g.id,
                            .pinned = g.pinned,
                            .windows = {w},
                            .first = w.id,
                            .active = w.activated});
        }
    }
    return each;
}

Taskbar_Names taskbar_names(const State& s, const Taskbar_Group& g) {
    Taskbar_Names n;
    if (const appdb::App* app = taskbar_app(s, g.id))
        n.name = app->name;
    else if (g.id.starts_with("title:"))
        n.name = g.id.substr(6);
    if (n.name.empty()) n.name = "Window";
    // A single titled window is labelled by its title; several windows, or none, by the
    // application's name.
    n.label = g.windows.size() == 1 && !g.windows[0].title.empty() ? g.windows[0].title : n.name;
    return n;
}

std::string taskbar_icon(const State& s, const Taskbar_Group& g) {
    if (const appdb::App* app = taskbar_app(s, g.id); app && !app->icon.empty()) return app->icon;
    return anonymous_key(g.id) ? std::string() : g.id;
}

std::string taskbar_pin_id(const State& s, const Taskbar_Group& g) {
    // An id made from a title or window number names no application, so there is nothing to pin
    // and the result is empty.
    if (anonymous_key(g.id)) return {};
    if (const appdb::App* app = taskbar_app(s, g.id); app && !app->id.empty()) return app->id;
    return g.id;
}

std::optional<App_Badge> taskbar_badge(const State& s, const Taskbar_Group& g) {
    if (!s.services || s.services->badges.empty()) return std::nullopt;
    const appdb::App* app = taskbar_app(s, g.id);
    std::string_view name = app && !app->id.empty() ? std::string_view(app->id) : std::string_view(g.id);
    // Badge ids are compared without the suffix and without regard to case: "Mail.desktop" matches
    // a badge for "mail".
    if (name.size() >= 8 && name.ends_with(".desktop")) name.remove_suffix(8);
    const std::string want = ostel::ucd::lower_case(name);
    for (const App_Badge& b : s.services->badges)
        if (ostel::ucd::lower_case(b.id) == want) return b;
    return std::nullopt;
}

}  // namespace tanvo_shell
