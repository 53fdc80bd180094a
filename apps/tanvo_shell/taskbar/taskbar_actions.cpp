/*
 * Turns the messages of the taskbar's cells and popups into changes of State and a Cmd to carry
 * out. A handler given a group key looks the group up again through taskbar_find, since groups are
 * rebuilt on demand and the one on screen may be gone by now; it then does nothing to windows or
 * applications. What lasts between messages lives in State: the one open popup with its pictures,
 * and the launch bounces by group key. Windows_Changed brings both up to date with the current
 * windows.
 */
#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"

#include <algorithm>
#include <cmath>

#include "apps/appdb/exec.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_thumbs.hpp"

namespace tanvo_shell {

using platform::Toplevel_Action;

namespace {

Cmd toplevel(std::uint64_t id, Toplevel_Action a) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Toplevel)};
    c.core.id = id;
    c.core.toplevel_action = a;
    return c;
}

// No commands give a default Cmd and a single one is returned as it is; only two or more are
// wrapped in a Batch, in their order.
Cmd batch_of(std::vector<Cmd> cmds) {
    if (cmds.empty()) return {};
    if (cmds.size() == 1) return std::move(cmds.front());
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : cmds) b.core.cmds.push_back(std::move(c.core));
    return b;
}

constexpr std::int64_t bounce_limit_ms = 6000, hop_ms = 560;

const veska::Toplevel_Info* window_of(std::span<const veska::Toplevel_Info> windows, std::uint64_t id) {
    auto it = std::ranges::find(windows, id, &veska::Toplevel_Info::id);
    return it == windows.end() ? nullptr : &*it;
}

// The popup closes first, whatever the lookup finds. A window that closed after its card was drawn
// is no longer in the list, so the result is then an empty Cmd.
Cmd pick(State& s, std::uint64_t window, const Taskbar_World& w) {
    taskbar_menu_close(s.taskbar);
    const veska::Toplevel_Info* win = window_of(w.windows, window);
    return win ? window_raise(*win) : Cmd{};
}

bool open_here(const Taskbar_Popup& p, Taskbar_Menu kind, std::uint64_t group, std::uint64_t surface) {
    return p.menu == kind && p.menu_group == group && p.menu_surface == surface;
}

}  // namespace

Cmd window_raise(const veska::Toplevel_Info& w) {
    if (!w.minimized) return toplevel(w.id, Toplevel_Action::Activate);
    return veska::batch(toplevel(w.id, Toplevel_Action::Unminimize), toplevel(w.id, Toplevel_Action::Activate));
}

void taskbar_menu_toggle(Taskbar_Popup& p, Taskbar_Menu kind, std::uint64_t group, std::uint64_t surface) {
    // Tested before anything is closed, because closing resets the menu kind and the popup would
    // then always look shut.
    if (open_here(p, kind, group, surface)) {
        taskbar_menu_close(p);
        return;
    }
    taskbar_menu_close(p);
    p.menu = kind, p.menu_group = group, p.menu_surface = surface;
    // The popups mix this count into their keys, so each opening gets keys of its own.
    ++p.menu_generation;
}

// Only the kind and the pictures are reset. The group and surface stay, and handlers that close
// first and look up the group afterwards depend on that.
void taskbar_menu_close(Taskbar_Popup& p) {
    p.menu = Taskbar_Menu::None;
    for (auto& [id, img] : p.thumbs) veska::image_destroy(&img);
    p.thumbs.clear();
}

Cmd taskbar_launch(State& s, const Taskbar_Group& g, int action, std::int64_t now_ns) {
    const appdb::App* app = taskbar_app(s, g.id);
    if (!app) return {};
    // A duration of 0 means open-ended: bounce_settle sets the real one when a window shows up.
    // Launching again restarts a bounce still under way.
    s.bounces[g.key] = {.start = now_ns, .duration = 0};
    if (action < 0) return launch(app->exec);
    if (std::size_t(action) >= app->actions.size()) return {};
    return launch(app->actions[std::size_t(action)].exec);
}

// Each bounce goes through two stages: open-ended until a top window of its key exists, then a
// fixed length after which a later call removes it. One that never sees a window is dropped after
// bounce_limit_ms.
void bounce_settle(State& s, std::span<const veska::Toplevel_Info> windows, std::int64_t now_ns) {
    if (s.bounces.empty()) return;
    std::vector<std::uint64_t> running;
    for (const veska::Toplevel_Info& w : windows)
        if (w.parent == 0) running.push_back(taskbar_key(window_key(w)));
    std::erase_if(s.bounces, [&](auto& kv) {
        Bounce& b = kv.second;
        std::int64_t elapsed = (now_ns - b.start) / 1000000;
        if (elapsed >= bounce_limit_ms) return true;
        if (b.duration > 0) return elapsed >= b.duration;
        // Rounds the elapsed time up to whole hops, so the bounce never stops in mid-hop: 700 ms
        // gives (700 + 559) / 560 = 2 hops, or 1120 ms. At 5700 ms the 11 hops would take 6160 ms,
        // so the limit cuts them to 6000.
        if (std::ranges::find(running, kv.first) != running.end())
            b.duration = std::min(bounce_limit_ms, hop_ms * ((elapsed + hop_ms - 1) / hop_ms));
        return false;
    });
}

// Rebuilds the bar's groups and returns the match by value, so the result outlives the temporary
// list. Nullopt means that the surface belongs to no bar or that the bar no longer has such a
// group.
std::optional<Taskbar_Group> taskbar_find(const State& s, std::uint64_t from, std::uint64_t group,
                                          std::span<const veska::Screen> screens,
                                          std::span<const veska::Toplevel_Info> windows) {
    auto place = bar_of_surface(s, from, screens);
    if (!place) return std::nullopt;
    for (Taskbar_Group& g : taskbar_entries(s, *place->bar, place->screen, windows))
        if (g.key == group) return std::move(g);
    return std::nullopt;
}

Cmd taskbar_update(State& s, const Taskbar_Click& m, const Taskbar_World& w) {
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    if (!g) return {};
    if (g->windows.empty()) return taskbar_launch(s, *g, -1, w.now_ns);
    if (g->windows.size() == 1) {
        taskbar_menu_close(s.taskbar);
        const veska::Toplevel_Info& only = g->windows.front();
        if (only.activated && !only.minimized) return toplevel(only.id, Toplevel_Action::Minimize);
        return window_raise(only);
    }
    taskbar_menu_toggle(s.taskbar, Taskbar_Menu::Windows, g->key, w.from);
    // The toggle may just have closed the list; pictures are fetched only when it is now open.
    return s.taskbar.menu == Taskbar_Menu::Windows ? taskbar_thumbs_fetch(*g) : Cmd{};
}

Cmd taskbar_update(State& s, const Taskbar_Middle& m, const Taskbar_World& w) {
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    return g ? taskbar_launch(s, *g, -1, w.now_ns) : Cmd{};
}

Cmd taskbar_update(State& s, const Taskbar_Rest& m, const Taskbar_World& w) {
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    if (!g || g->windows.empty()) return {};
    if (g->windows.size() == 1) {
        taskbar_menu_close(s.taskbar);
        return window_raise(g->windows.front());
    }
    // Resting must not close a list that is already open, as the toggle would.
    if (open_here(s.taskbar, Taskbar_Menu::Windows, g->key, w.from)) return {};
    taskbar_menu_toggle(s.taskbar, Taskbar_Menu::Windows, g->key, w.from);
    return taskbar_thumbs_fetch(*g);
}

Cmd taskbar_update(State& s, const Taskbar_Scroll& m, const Taskbar_World& w) {
    // The second axis wins and the first counts only when it is 0. Just the sign matters later, so
    // one message moves by one window however large the step.
    std::int64_t step = m.steps[1] != 0 ? m.steps[1] : m.steps[0];
    if (step == 0) return {};
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    if (!g || g->windows.size() < 2) return {};
    const auto& ws = g->windows;
    std::size_t n = ws.size(), current = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (ws[i].activated && !ws[i].minimized) current = i;
    // Adding n before subtracting keeps the unsigned value from wrapping: with 3 windows and
    // current 0, scrolling back gives (0 + 3 - 1) % 3 = 2. Without an active window current stays
    // 0, so scrolling on raises the second window.
    std::size_t next = step > 0 ? (current + 1) % n : (current + n - 1) % n;
    return window_raise(ws[next]);
}

Cmd taskbar_update(State& s, const Taskbar_Open_Files& m, const Taskbar_World& w) {
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    if (!g) return {};
    const appdb::App* app = taskbar_app(s, g->id);
    if (!app) return {};
    appdb::App entry{.name = app->name, .exec_raw = app->exec_raw, .terminal = app->terminal, .icon = app->icon};
    std::vector<std::string> lines = appdb::open_commands(entry, m.files);
    if (lines.empty()) return {};
    taskbar_menu_close(s.taskbar);
    // Bounces only when no window is there yet, since the bounce waits for a first window to
    // appear.
    if (g->windows.empty()) s.bounces[g->key] = {.start = w.now_ns, .duration = 0};
    std::vector<Cmd> cmds;
    // The files may need several command lines, each launched on its own and then batched.
    for (const std::string& line : lines) cmds.push_back(launch(line));
    return batch_of(std::move(cmds));
}

Cmd taskbar_update(State& s, const Taskbar_Context& m, const Taskbar_World& w) {
    auto g = taskbar_find(s, w.from, m.group, w.screens, w.windows);
    if (g) taskbar_menu_toggle(s.taskbar, Taskbar_Menu::Context, g->key, w.from);
    return {};
}

Cmd taskbar_update(State& s, const Taskbar_Menu_Close&, const Taskbar_World&) {
    taskbar_menu_close(s.taskbar);
    return {};
}

Cmd taskbar_update(State& s, const Taskbar_Pick& m, const Taskbar_World& w) {
    return pick(s, m.window, w);
}

Cmd taskbar_update(State& s, const Taskbar_Rest_Pick& m, const Taskbar_World& w) {
    return pick(s, m.window, w);
}

Cmd taskbar_update(State& s, const Taskbar_Launch& m, const Taskbar_World& w) {
    taskbar_menu_close(s.taskbar);
    // The group is sought on the bar the menu was opened from, not on w.from; menu_surface is
    // still set after the close.
    auto g = taskbar_find(s, s.taskbar.menu_surface, m.group, w.screens, w.windows);
    // The clamp makes the narrowing to int lossless. Any negative action becomes -1, the
    // application itself, and one past the action list starts nothing.
    return g ? taskbar_launch(s, *g, int(std::clamp<std::int64_t>(m.action, -1, 1 << 20)), w.now_ns) : Cmd{};
}

Cmd taskbar_update(State& s, const Taskbar_Close& m, const Taskbar_World& w) {
    taskbar_menu_close(s.taskbar);
    auto g = taskbar_find(s, s.taskbar.menu_surface, m.group, w.screens, w.windows);
    if (!g) return {};
    std::vector<Cmd> cmds;
    for (const veska::Toplevel_Info& win : g->windows) cmds.push_back(toplevel(win.id, Toplevel_Action::Close));
    return batch_of(std::move(cmds));
}

Cmd taskbar_update(State& s, const Taskbar_More&, const Taskbar_World& w) {
    taskbar_menu_toggle(s.taskbar, Taskbar_Menu::More, taskbar_more_group, w.from);
    return {};
}

Cmd taskbar_update(State& s, const Taskbar_More_Pick& m, const Taskbar_World& w) {
    const std::uint64_t surface = s.taskbar.menu_surface;
    // A window of 0 stands for the whole group. Its windows are read afresh, so the entry raises
    // the first one if there is any now and launches the application otherwise.
    if (m.window != 0) return pick(s, m.window, w);
    taskbar_menu_close(s.taskbar);
    auto g = taskbar_find(s, surface, m.group, w.screens, w.windows);
    if (!g) return {};
    if (!g->windows.empty()) return window_raise(g->windows.front());
    return taskbar_launch(s, *g, -1, w.now_ns);
}

Cmd taskbar_update(State& s, Taskbar_Thumb& m, const Taskbar_World&) {
    taskbar_thumb_take(s.taskbar, m);
    return {};
}

Cmd taskbar_update(State& s, const Windows_Changed&, const Taskbar_World& w) {
    bounce_settle(s, w.windows, w.now_ns);
    const Taskbar_Popup& p = s.taskbar;
    // The More menu is not checked here, as it belongs to no single group.
    if ((p.menu == Taskbar_Menu::Windows || p.menu == Taskbar_Menu::Context) &&
        !taskbar_find(s, p.menu_surface, p.menu_group, w.screens, w.windows))
        taskbar_menu_close(s.taskbar);
    return {};
}

}  // namespace tanvo_shell
