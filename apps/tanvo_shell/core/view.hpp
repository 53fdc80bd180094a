// The one view of every shell surface: it notes keyboard activity, gives the surface its
// theme and builds what the surface's tag names. Bars are built here: their row or
// column, three zones, and a cell per applet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/app.hpp"
#include "veska/surface/surface.hpp"

namespace tanvo_shell {

void view(State& s, veska::Ui_Of<Msg> ui);
void view_surface(State& s, veska::Ui& ui, std::span<const veska::Screen> screens, std::int64_t now_ns);

// The theme a surface draws with: the dark one for a bar of style Bar whose first
// "background" option is exactly "dark", unless the theme is high contrast.
const veska::Theme& surface_theme(const State& s, std::uint64_t tag, std::span<const veska::Screen> screens);

// One applet place on the bars, as the panel editor drags them: 0 none, else
// 1 + (bar × 65536 + zone × 4096 + item) with zones 0 start, 1 center, 2 end, and item
// 0xfff after the last applet of its zone.
struct Drag_Place {
    int bar = 0, zone = 0, item = 0;
    friend bool operator==(const Drag_Place&, const Drag_Place&) = default;
};
constexpr std::int64_t drag_index(int bar, int zone, int item) {
    return (std::int64_t(bar) << 16 | std::int64_t(zone) << 12 | std::int64_t(item)) + 1;
}
// The drop target of an empty zone (zones 1 to 3 here): read back it is that zone's end.
constexpr std::int64_t zone_end_target(int bar, int zone) {
    return std::int64_t(bar) << 16 | std::int64_t(zone) << 12;
}
std::optional<Drag_Place> drag_place(std::int64_t index);

enum class End_Slot : std::uint8_t { None, First, Last };
// Builds one zone of a bar (1 start, 2 center, 3 end); the "Add applets" button while
// panels are edited, else the empty node.
veska::Node zone(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen, int zone,
                 const std::vector<std::string>& kinds, const Lane_Layout& lane, int bar_index);
// Opens the container of the start or end zone of a bar that fills its edge.
veska::Node side_open(veska::Ui& ui, const Lane_Layout& lane, veska::Justify justify, std::uint32_t key, float flex);

enum class Split : std::uint8_t { Auto, Never, Always };
// Where a text breaks into two lines on a narrow side bar: at its first space, else its
// first colon (dropped); nullopt when it holds neither.
std::optional<std::pair<std::string_view, std::string_view>> split_two(std::string_view text);
struct Side_Text {
    std::string_view text;
    veska::Text_Role role = veska::Text_Role::Label;
    std::uint64_t key = 0;
    veska::Color color{};
    bool muted = false;
    std::optional<veska::Font_Weight> weight;
    Split split = Split::Auto;
};
// An applet's text on a bar as one line or two; the last text node.
veska::Node side_lines(veska::Ui& ui, const Lane_Layout& lane, const Side_Text& t);

// One applet of a bar in its cell, drawn by the view of its kind.
// While someone views or controls the desktop its chip (with Disconnect) shows in every
// layout: one whose bars don't hold the remote applet shows it at the start of the end zone
// of its first bar.
bool hosts_remote_chip(const State& s, const panelconf::Bar& bar);
void applet(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::string_view screen, std::uint64_t key,
            std::string_view kind, const Lane_Layout& lane, std::int64_t drag, End_Slot end);

}  // namespace tanvo_shell
