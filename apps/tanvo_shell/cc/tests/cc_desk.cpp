#include "apps/tanvo_shell/cc/tests/cc_desk.hpp"

#include <gtest/gtest.h>

namespace shelltest {

using namespace std::chrono_literals;

bool Cc_Desk::start_peer() {
    if (!bus) return why = bus.error(), false;
    auto p = start_shell1(bus->address, dir.path / "shell1.log");
    if (!p) return why = p.error(), false;
    peer = std::move(*p);
    auto c = dbus::connect_address(bus->address);
    if (!c) return why = "no connection to the session bus", false;
    control = std::move(*c);
    return true;
}

bool Cc_Desk::control_call(const std::string& member, std::vector<dbus::Value> args) {
    dbus::Message m =
        dbus::method_call("org.tanvo.Shell1", "/org/tanvo/Test", "org.tanvo.Test", member, std::move(args));
    return dbus::call(*control, m, 10000).error == dbus::Error::None;
}

// A refused value is recorded as a test failure, but the test goes on to its next line, since
// ADD_FAILURE does not return from the caller.
void Cc_Desk::set(const std::string& iface, const std::string& name, dbus::Value v) {
    if (!control_call("Set", {dbus::Value(iface), dbus::Value(name), dbus::variant(std::move(v))}))
        ADD_FAILURE() << "the stand-in didn't take " << iface << "." << name;
}

bool Cc_Desk::start_shell() {
    s = start(1,
              {{"panels.conf", "version = 3\norder = top\n"},
               {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\nend = control_centre\n"}});
    if (!s) return why = "no compositor", false;
    auto screens = s->screens();
    if (screens.size() != 1) return why = "not one screen", false;
    screen = screens[0].rect;
    screen_name = screens[0].name;
    // Taken before the shell starts, because the wait below recognises the bar by how far the
    // screen has moved from this picture.
    auto wallpaper = s->capture(screen_name);
    if (!wallpaper) return why = "no capture", false;
    if (!run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})) return why = "the shell didn't run", false;
    // The bar counts as drawn once more than 28 of its 32 rows' worth of pixels differ: on a
    // screen 1000 wide that is over 28000 of 32000. The capture that passes stays in bar for open
    // to use.
    if (!eventually([&] {
            bar = s->capture(screen_name);
            return bar && e2e::count_changed(*wallpaper, *bar, 0, 0, screen.w, bar_size, 2) > screen.w * 28;
        }))
        return why = "no bar: " + s->shell_log(), false;
    if (!eventually([&] { return peer_log().find("Notifications.List") != std::string::npos; }, 20s))
        return why = "the shell didn't read the daemon: " + peer_log(), false;
    return true;
}

// The first capture has nothing to compare with, so at least two are needed. Returns nullopt if
// the picture is still changing after 30 s.
std::optional<compipc::Picture> Cc_Desk::settled() {
    std::optional<compipc::Picture> last, now;
    bool ok = eventually(
        [&] {
            now = s->capture(screen_name);
            if (!now) return false;
            bool same = last && e2e::count_changed(*last, *now, 0, 0, now->w, now->h, 2) == 0;
            last = now;
            return same;
        },
        30s);
    return ok ? now : std::nullopt;
}

bool Cc_Desk::open() {
    // The chip is the last thing in the bar, so the click goes 20 px in from the right edge and
    // half way down, 16 px for a bar of 32.
    const std::string at = std::to_string(screen.x + screen.w - 20) + " " + std::to_string(screen.y + bar_size / 2);
    std::optional<compipc::Picture> now;
    bool ok = eventually(
        [&] {
            // A refused click is tried again, and so is one that brings no popover within 8 s,
            // until 40 s have passed.
            if (!s->command("seat click " + at)) return false;
            return eventually(
                [&] {
                    now = s->capture(screen_name);
                    if (!now) return false;
                    // The corners start beyond any pixel, so the first changed one sets all four.
                    // Both ends are inclusive, hence the + 1 below: columns 10 to 19 make a width
                    // of 10.
                    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
                    long changed = 0;
                    for (int y = bar_size; y < now->h; ++y)
                        for (int x = 0; x < now->w; ++x)
                            if (e2e::distance(now->at(x, y), bar->at(x, y)) > 30) {
                                x0 = std::min(x0, x), y0 = std::min(y0, y);
                                x1 = std::max(x1, x), y1 = std::max(y1, y);
                                ++changed;
                            }
                    popover = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
                    return changed > 60000;
                },
                8s);
        },
        40s);
    if (!ok) return why = "no popover: " + s->shell_log() + (now ? e2e::keep(*now, "shell-cc-open.png") : ""), false;
    // Measured again once it has finished opening.
    auto still = settled();
    if (!still) return why = "the popover never settled", false;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = bar_size; y < still->h; ++y)
        for (int x = 0; x < still->w; ++x)
            if (e2e::distance(still->at(x, y), bar->at(x, y)) > 30) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    popover = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    e2e::write_png(*still, e2e::artifact_dir() / "shell-cc-open.png");
    return true;
}

}  // namespace shelltest
