/*
 * Builds the bars of a preset layout in memory, writes them to the configuration folder, and tells
 * which preset the folder holds now. preset_bars serves both directions: apply_preset writes what
 * it returns, and preset_in_use compares it with what load reads back. A bar must therefore come
 * through writing and reading unchanged, or its preset would not be recognised after it was
 * applied.
 */
#include <algorithm>

#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

// Hands all three zones to zone_set, so a preset states each of them and {} stands for a zone
// without applets.
void zones(Bar& bar, std::vector<std::string_view> start, std::vector<std::string_view> center,
           std::vector<std::string_view> end) {
    zone_set(bar, Zone::Start, start);
    zone_set(bar, Zone::Center, center);
    zone_set(bar, Zone::End, end);
}

}  // namespace

std::vector<Bar> preset_bars(Preset preset) {
    std::vector<Bar> bars;
    // The reference points into the vector and the next call can move its elements, so each case
    // finishes one bar before it makes the next.
    auto bar = [&](std::string_view name, Style style) -> Bar& { return bars.emplace_back(bar_make(name, style)); };
    switch (preset) {
        case Preset::Traditional: {
            Bar& b = bar("panel", Style::Bar);
            zones(b, {"launcher", "taskbar"}, {}, {"tray", "backups", "control_centre", "clock"});
            set_option(b, "taskbar.mode", "icon_title");
            break;
        }
        case Preset::Centred: {
            Bar& b = bar("panel", Style::Bar);
            zones(b, {"weather"}, {"launcher", "taskbar"}, {"tray", "backups", "control_centre", "clock"});
            set_option(b, "taskbar.mode", "icon");
            break;
        }
        case Preset::Tanvo: {
            Bar& b = bar("panel", Style::Bar);
            b.edge = Edge::Top;
            zones(b, {"launcher", "workspaces", "taskbar"}, {"clock"},
                  {"tray", "backups", "control_centre", "notifications"});
            set_option(b, "taskbar.mode", "icon");
            Bar& d = bar("dock", Style::Dock);
            zones(d, {}, {"launcher", "taskbar"}, {});
            break;
        }
        case Preset::Side_Dock: {
            Bar& b = bar("panel", Style::Bar);
            b.edge = Edge::Top;
            b.size = 28;
            zones(b, {"workspaces"}, {"clock"}, {"tray", "backups", "control_centre", "notifications"});
            Bar& s = bar("side", Style::Dock);
            s.edge = Edge::Left;
            s.length = Length::Fill;
            s.align = Align::Start;
            // A new dock starts out floating, not exclusive and with Autohide::Overlap, so a fixed
            // side dock has to override all three.
            s.floating = false;
            s.exclusive = true;
            s.autohide = Autohide::Never;
            zones(s, {"launcher", "taskbar"}, {}, {});
            break;
        }
        case Preset::Magnifying_Dock: {
            Bar& b = bar("panel", Style::Bar);
            b.edge = Edge::Top;
            b.size = 28;
            zones(b, {"launcher"}, {}, {"tray", "backups", "control_centre", "clock"});
            Bar& d = bar("dock", Style::Dock);
            zones(d, {}, {"taskbar"}, {});
            set_option(d, "magnify", "true");
            break;
        }
        case Preset::Minimal: {
            Bar& b = bar("panel", Style::Bar);
            b.edge = Edge::Top;
            zones(b, {"launcher", "workspaces"}, {"clock"}, {"tray", "backups", "control_centre"});
            break;
        }
        case Preset::Side_Bar: {
            Bar& b = bar("side", Style::Bar);
            b.edge = Edge::Left;
            b.size = 36;
            b.lanes = 2;
            zones(b, {"launcher", "taskbar"}, {},
                  {"workspaces", "tray", "weather", "sysmon", "clock", "backups", "control_centre"});
            break;
        }
        case Preset::Pellet: {
            Bar& b = bar("panel", Style::Bar);
            b.edge = Edge::Top;
            b.size = 30;
            b.rounded = false;
            zones(b, {"workspaces", "taskbar"}, {},
                  {"recorder", "remote", "tray", "notifications", "backups", "control_centre", "clock"});
            set_option(b, "taskbar.mode", "icon");
            set_option(b, "workspaces.label", "numbers");
            set_option(b, "background", "dark");
            break;
        }
    }
    return bars;
}

// Writes the bar files first and panels.conf last, so the order is written once each bar it names
// is on disk. A failure stops at once and leaves the bar files written so far; bar files the
// preset has no use for are not removed.
bool apply_preset(const std::string& config_dir, Preset preset) {
    std::vector<std::string> order;
    for (const Bar& bar : preset_bars(preset)) {
        if (!write_bar(config_dir, bar)) return false;
        order.push_back(bar.name);
    }
    return write_order(config_dir, order);
}

// Compares whole bars in order, so one changed field, option or position means no match. A bar
// file that the order does not list has no part in it.
std::optional<Preset> preset_in_use(const std::string& config_dir) {
    const Layout now = load(config_dir);
    if (!now.found) return std::nullopt;
    for (std::size_t p = 0; p < preset_count; ++p)
        if (now.bars == preset_bars(Preset(p))) return Preset(p);
    return std::nullopt;
}

}  // namespace panelconf
