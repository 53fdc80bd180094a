// What the taskbar and the workspace buttons show, from the compositor's lists.
#include <algorithm>
#include <map>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "morrin/text.hpp"

namespace morrin_panel {

// Groups come out in the order their first window appears in the list. An empty my_output takes
// the windows of every output.
std::vector<Tb_Group> group_windows(const std::vector<Window>& windows, std::string_view my_output) {
    std::vector<Tb_Group> groups;
    std::map<std::string, std::size_t, std::less<>> by_key;
    for (const Window& w : windows) {
        if (!my_output.empty() && w.output != my_output) continue;
        std::string key = w.app_id.empty() ? w.title : w.app_id;
        auto it = by_key.find(key);
        if (it == by_key.end()) {
            // The map holds indexes, not pointers, because push_back can move the groups. The
            // index is taken before the push, so it is the new group's own.
            it = by_key.emplace(key, groups.size()).first;
            groups.push_back({.app_id = w.app_id, .title = w.title, .act_window = w.id, .oldest_window = w.id});
        }
        Tb_Group& g = groups[it->second];
        ++g.count;
        g.oldest_window = std::min(g.oldest_window, w.id);
        // A focused window takes act_window whenever it comes; an urgent one takes it only while
        // no focused window has been seen. So the focus wins in either order, and among several
        // urgent windows the last.
        if (w.focused) {
            g.focused = true;
            g.act_window = w.id;
        }
        if (w.urgent) {
            g.urgent = true;
            if (!g.focused) g.act_window = w.id;
        }
    }
    return groups;
}

// Pins come first in their own order, as a running group or a launcher; the groups no pin claimed
// follow. The items hold indexes into groups, so they are valid only with that same vector.
std::vector<Tb_Item> taskbar_order(const std::vector<Tb_Group>& groups, const std::vector<std::string>& pinned) {
    std::vector<Tb_Item> out;
    std::vector<bool> shown(groups.size());
    for (const std::string& pin : pinned) {
        std::optional<std::size_t> found;
        // All groups are tried for an exact key before any looser match, otherwise a pin "firefox"
        // could claim an earlier "org.mozilla.firefox" while a plain "firefox" group is running.
        for (std::size_t i = 0; i < groups.size() && !found; ++i)
            if (groups[i].key() == pin) found = i;
        for (std::size_t i = 0; i < groups.size() && !found; ++i)
            if (!groups[i].app_id.empty() && appdb::ids_match(groups[i].app_id, pin)) found = i;
        if (found) {
            if (shown[*found]) continue;  // two pins of one application: one button
            shown[*found] = true;
            out.push_back({.group = found});
        } else {
            out.push_back({.pin = pin});
        }
    }
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!shown[i]) rest.push_back(i);
    // Sorting by the lowest window id keeps a button's place when the focus changes or further
    // windows with higher ids open.
    std::ranges::sort(rest, {}, [&](std::size_t i) { return groups[i].oldest_window; });
    for (std::size_t i : rest) out.push_back({.group = i});
    return out;
}

Msg taskbar_click(const Tb_Group& g) {
    // The key and not the app id is sent, so a group formed by title can be named too.
    if (g.count >= 2) return {.kind = Kind::Window_Preview_Toggle, .name = g.key()};
    return {.kind = g.focused ? Kind::Window_Minimize : Kind::Window_Focus, .win_id = g.act_window};
}

std::vector<Ws_Button> workspace_buttons(const std::vector<Workspace>& list, std::string_view my_output,
                                         std::int64_t count) {
    std::vector<std::int64_t> nums;
    if (!my_output.empty()) {
        // The primary output is the one holding the lowest-numbered workspace that is on an
        // output. Its panel also takes the workspaces that neither are on an output nor prefer one
        // in use.
        const Workspace* primary = nullptr;
        for (const Workspace& w : list)
            if (!w.output.empty() && (!primary || w.num < primary->num)) primary = &w;
        auto on_some_output = [&](std::string_view name) {
            return std::ranges::any_of(list, [&](const Workspace& w) { return w.output == name; });
        };
        for (const Workspace& w : list) {
            bool show;
            if (!w.output.empty())
                show = w.output == my_output;
            else if (!w.pref_output.empty() && on_some_output(w.pref_output))
                show = w.pref_output == my_output;
            else
                show = !primary || primary->output == my_output;
            if (show) nums.push_back(w.num);
        }
    } else {
        // A panel without an output shows an unbroken run from 1: a list holding only workspace 6
        // with a count of 4 gives six buttons.
        std::int64_t n = count;
        for (const Workspace& w : list) n = std::max(n, w.num);
        for (std::int64_t i = 1; i <= n; ++i) nums.push_back(i);
    }
    std::vector<Ws_Button> out;
    for (std::int64_t n : nums) {
        Ws_Button b{.num = n, .label = std::to_string(n)};
        auto it = std::ranges::find(list, n, &Workspace::num);
        // A number the list does not hold keeps its digits as the label and the button's default
        // look.
        if (it != list.end()) {
            if (!it->name.empty()) b.label = it->name;
            b.look = it->focused             ? Ws_Button::Look::Focused
                     : it->window_count >= 1 ? Ws_Button::Look::Busy
                                             : Ws_Button::Look::Empty;
        }
        out.push_back(std::move(b));
    }
    return out;
}

// The top bit is set here; callers in the bar that need a plain widget id clear it again with
// ~bit63.
std::uint64_t key_id(std::string_view key) {
    return morrin::fnv1a(key) | (1ull << 63);
}

}  // namespace morrin_panel
