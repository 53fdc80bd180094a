// The search index against the panes as drawn: every entry opens a row its pane draws,
// under one key, so a search result or --row lands on a row that is there.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;

namespace {

// The states a pane is drawn in so that each of its rows shows in one of them: the
// machine's devices, a battery, a bar and a dock, screens, backups set up.
std::vector<std::function<void(State&)>> states_of(Pane pane) {
    switch (pane) {
        case Pane::Sound:
            return {[](State& s) {
                s.sound.snap.ok = s.sound.snap.out_ok = s.sound.snap.in_ok = true;
                s.sound.snap.modes = {
                    {.card = "c", .card_label = "Card", .profile = "a", .label = "Stereo", .current = true},
                    {.card = "c", .card_label = "Card", .profile = "b", .label = "Headset"}};
            }};
        case Pane::Network:
            return {[](State& s) {
                s.network.snap.ok = s.network.snap.available = true;
                s.network.snap.tunnels = {{.id = "t", .name = "Office", .kind = "wireguard", .state = "down"}};
            }};
        case Pane::Devices:
            return {[](State& s) {
                s.devices.inputs = {{.kind = "keyboard"},
                                    {.kind = "mouse"},
                                    {.kind = "touchpad"},
                                    {.kind = "tablet"},
                                    {.kind = "touchscreen"}};
                s.devices.bt.available = s.devices.bt.powered = true;
            }};
        case Pane::Power:
            return {[](State& s) {
                s.power.snap.ok = s.power.snap.present = s.power.snap.can_suspend = true;
                s.power.snap.profiles = {"power-saver", "balanced"};
                s.power.snap.profile = "balanced";
                s.devices.inputs = {{.kind = "switch", .name = "Lid Switch"}};
            }};
        case Pane::Apps:
            return {[](State& s) {
                s.apps.apps_loaded = true;
                s.apps.startup_theirs = {{.command = "x", .name = "Chat", .path = "/a/chat.desktop"}};
            }};
        case Pane::Snapshots:
            return {[](State& s) { s.snapshots.snap_possible = s.snapshots.snap_listed = true; }};
        case Pane::Displays:
            return {[](State& s) {
                screens::Output o{.name = "DP-1", .active = true, .primary = true, .rect = {0, 0, 1920, 1080}};
                o.mode = {.width = 1920, .height = 1080, .refresh = 60000};
                o.modes = {o.mode, {.width = 1280, .height = 720, .refresh = 60000}};
                screens::Output other = o;
                other.name = "HDMI-A-1";
                other.primary = false;
                other.rect = {1920, 0, 1920, 1080};
                s.displays.screens = {o, other};
                s.displays.loaded = true;
                s.displays.chosen = "DP-1";
                s.displays.more_open = true;
            }};
        case Pane::Panels: {
            auto with = [](panelconf::Style style, panelconf::Edge edge, panelconf::Length length) {
                return [=](State& s) {
                    s.panels.bars = {panelconf::Bar{.name = "main", .style = style, .edge = edge, .length = length}};
                    s.panels.bars_loaded = true;
                    s.panels.bar_selected = 0;
                };
            };
            // A bar down one side that fits its applets, and a dock.
            return {with(panelconf::Style::Bar, panelconf::Edge::Left, panelconf::Length::Fit),
                    with(panelconf::Style::Dock, panelconf::Edge::Bottom, panelconf::Length::Fit)};
        }
        case Pane::Privacy:
            return {[](State& s) {
                s.privacy.clip.loaded = s.privacy.opened.loaded = true;
                s.privacy.remote.remote = {.read = true,
                                           .installed = true,
                                           .on = true,
                                           .running = true,
                                           .user = "alice",
                                           .has_pw = true,
                                           .address = "192.168.1.20"};
            }};
        case Pane::Backups:
            return {[](State& s) {
                s.backups.loaded = true;
                s.backups.cfg.enabled = true;
                s.backups.cfg.path = "/media/backups";
            }};
        default:
            return {[](State&) {}};
    }
}

// Panes whose own view tests go through every entry of theirs, with the screens and the
// settings their rows depend on.
const std::set<Pane> tested_with_their_view = {Pane::Appearance, Pane::Accessibility, Pane::Windows, Pane::Shortcuts,
                                               Pane::System};
// Rows drawn only where the machine has what they are about.
const std::set<int> machine_only = {
    107,  // the video codec: only with a render node for the hardware encoders
};

}  // namespace

TEST(Index_Rows, EveryEntryOpensOneRowOfItsPane) {
    Config_Dir config;
    for (std::size_t p = 0; p < pane_count; ++p) {
        const Pane pane = Pane(p);
        if (tested_with_their_view.contains(pane)) continue;
        std::map<int, std::size_t> drawn;  // row → the most times one state drew it
        for (const auto& setup : states_of(pane)) {
            State s;
            s.pane = pane;
            setup(s);
            Pane_Tree t(pane_view);
            t.build(s);
            for (const Setting_Row& r : SETTING_ROWS)
                if (r.pane == pane) drawn[r.row] = std::max(drawn[r.row], t.keyed(std::uint64_t(r.row)).size());
        }
        for (const Setting_Row& r : SETTING_ROWS) {
            if (r.pane != pane || machine_only.contains(r.row)) continue;
            EXPECT_EQ(drawn[r.row], 1u) << pane_info(pane).page << " " << r.row << " " << r.label;
        }
    }
}
