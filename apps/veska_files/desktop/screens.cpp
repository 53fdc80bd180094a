// One desktop window per screen, and the compositor's primary screen, which shows the icons
// whose screen is gone.
#include <cstdlib>

#include "apps/compipc/compipc.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_files/desktop/desktop.hpp"

namespace veska_files {

// An unreadable reply, or one without a primary, leaves the earlier name in place. Programs
// started afterwards inherit the variable.
void desk_take_primary(State& s, std::string_view outputs_reply) {
    auto outs = screens::parse_outputs(outputs_reply);
    if (!outs) return;
    for (const screens::Output& o : *outs)
        if (o.primary) {
            s.desk_primary = o.name;
            ::setenv("VESKA_PRIMARY_OUTPUT", o.name.c_str(), 1);
            return;
        }
}

void desk_read_primary(State& s) {
    if (auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS)) desk_take_primary(s, *reply);
}

// Adds a window for each screen without one, then closes those whose screen is gone. An empty list
// changes nothing, and the last window is never closed.
Cmd desktop_sync(State& s, std::span<const veska::Screen> screens) {
    if (screens.empty()) return {};
    s.desk_screens.clear();
    for (const veska::Screen& sc : screens) s.desk_screens.push_back(sc.name);
    Window* was = s.win;
    Cmd out;
    for (const veska::Screen& sc : screens) {
        bool have = false;
        for (const auto& w : s.windows) have = have || w->screen == sc.name;
        if (have) continue;
        Window& w = win_add(s, s.desk_folder, "");
        w.desktop = true;
        w.screen = sc.name;
        w.grid = true;
        was = &w;
    }
    // Runs backwards so that removing a window does not shift those still to be checked.
    for (std::size_t i = s.windows.size(); i-- > 0 && s.windows.size() > 1;) {
        Window* w = s.windows[i].get();
        if (std::find(s.desk_screens.begin(), s.desk_screens.end(), w->screen) != s.desk_screens.end()) continue;
        // win_close is given only the State, so the window to close is made current first; the
        // right one is restored after the loop.
        s.win = w;
        if (was == w) was = nullptr;
        out = veska::batch(std::move(out), win_close(s));
    }
    s.win = was ? was : s.windows.front().get();
    return out;
}

// The primary and the screen list are updated before loading, because desk_shows decides by both.
Cmd desk_screens_changed(State& s, std::span<const veska::Screen> screens) {
    desk_read_primary(s);
    Cmd c = desktop_sync(s, screens);
    return veska::batch(std::move(c), load_all(s));
}

}  // namespace veska_files
