// How a bar's applets lie: across one lane of a top or bottom bar, stacked across
// several, or down a side bar that may be thicker than one cell. The lane record every
// applet view gets, the bar's padding, the container of a group of cells, icon sizes in
// a cell, the one-line fit of a text and the chip that restacks itself on a narrow side
// bar; and the converters of the panel editor's widget events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// What the dock view tells the cells of a dock-style bar, made afresh each pass: every
// cell takes the next of `scales` in order.
struct Dock_Layout {
    std::vector<float> scales;  // one per cell, 1 when not magnified
    int next = 0;               // the index of the next scale to take
    float scale = 1;            // the scale of the cell being built
    float cell = 0, icon = 0;   // the base cell and icon sizes
    int hovered = -1;           // the cell under the pointer
    bool magnify = false;
    bool vertical = false;                      // on a side edge
    veska::Align align = veska::Align::Center;  // End on the bottom or right edge: cells hug it
};

struct Lane_Layout {
    bool side = false;    // the bar lies on a side edge: cells run down it
    bool across = false;  // a top or bottom bar of two or more lanes: cells stack across it
    int lanes = 1;
    float thickness = 0;  // all lanes with their gaps
    float lane = 0;       // one lane: the bar's size less 8
    Dock_Layout* dock = nullptr;
};

// The lanes in force: the bar's, else 2 for a bar of style Bar on a side edge, else 1.
int effective_lanes(const panelconf::Bar& bar);
Lane_Layout bar_lane(const panelconf::Bar& bar);
// Padding along the ends of the bar's row: 4, or less on a thin one-lane top or bottom bar.
float bar_padding(const panelconf::Bar& bar);

enum class Lane_Kind : std::uint8_t { Icon = 0, Content = 1, List = 2 };
Lane_Kind lane_kind(std::string_view kind);

struct Lane_Group {
    veska::Node node;
    float cell = 0;  // the cross size of each cell; 0 where cells take their own
};
// Opens the container of a group of `count` cells across the lanes (closed with `end`).
Lane_Group lane_group(veska::Ui& ui, const Lane_Layout& lane, int count, std::uint64_t key, veska::Justify justify);
// Every button below `node` but `skip` (and its subtree) gets icons of `size`, and the
// quiet look when asked.
void lane_icons(veska::Ui& ui, veska::Node node, std::optional<bool> quiet, veska::Node skip, float size);

struct Text_Fit {
    bool fits = false;
    veska::Vec2 size;
};
// Whether the text fits on one line in `width` with the role's style (Label, else Caption).
Text_Fit side_fits(veska::Ui& ui, std::string_view text, veska::Text_Role role,
                   std::optional<veska::Font_Weight> weight, float width);

struct Chip {
    std::string_view label;
    veska::Msg_Box on_click;
    veska::Icon icon = veska::Icon::None;
    veska::Color icon_color{};  // all zero: the button's ink
    std::string_view theme_icon;
    bool pressed = false, disabled = false, icon_only = false;
    std::uint64_t key = 0;
};
// An applet shown as a button with an icon and a label; on a side bar where the label
// does not fit beside the icon, the icon over the label.
veska::Node side_chip(veska::Ui& ui, const Lane_Layout& lane, const Chip& chip);

// The side of its bar a popup of a bar on `edge` opens on: away from the screen's edge.
veska::Placement popup_side(panelconf::Edge edge);

// An icon size along the lane: 2 × round(lane × f / 2), between 16 and 48.
float lane_icon_size(float lane, float f);

// The panel editor's widget events as `Panel_Event`; the controls' tags are the fields
// they edit, the applet cells' and drop targets' tags their drag indices.
Msg panel_on_segment(const veska::Ev<std::int64_t>& ev);
Msg panel_on_toggle(const veska::Ev<bool>& ev);
Msg panel_on_size(const veska::Ev<float>& ev);
Msg panel_on_drop(const veska::Ev<veska::Drop>& ev);
Msg panel_on_search(const veska::Ev<std::string_view>& ev);

}  // namespace tanvo_shell
