/*
 * Builds the widget tree of a shell surface from the state. view_surface sets the theme, then
 * picks the builder from the surface tag: single-purpose surfaces first, then desk information,
 * then the bar or dock that owns the tag. A bar goes through bar_frame, which opens the frame and
 * calls zone for start, center and end; zone calls applet for each entry, and applet sizes a box
 * and hands over to the view for that kind. Containers nest by call order, so each one opened must
 * be closed with veska::end before its parent. Edit mode adds drag, drop and remove controls along
 * this path.
 */
#include "apps/tanvo_shell/core/view.hpp"

#include <algorithm>
#include <cmath>

#include "apps/tanvo_shell/applets/applets.hpp"
#include "apps/tanvo_shell/applets/backups_applet.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/cc/cc_view.hpp"
#include "apps/tanvo_shell/applets/chip_views.hpp"
#include "apps/tanvo_shell/applets/chips.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_view.hpp"
#include "apps/tanvo_shell/core/clock.hpp"
#include "apps/tanvo_shell/applets/deskinfo.hpp"
#include "apps/tanvo_shell/applets/clock_applet.hpp"
#include "apps/tanvo_shell/cc/display.hpp"
#include "apps/tanvo_shell/taskbar/dock.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/launcher/launcher_view.hpp"
#include "apps/tanvo_shell/applets/notes_applet.hpp"
#include "apps/tanvo_shell/notifs/notifs_view.hpp"
#include "apps/tanvo_shell/overview/overview.hpp"
#include "apps/tanvo_shell/panel_edit/panel_edit_view.hpp"
#include "apps/tanvo_shell/applets/quick.hpp"
#include "apps/tanvo_shell/launcher/shortcut_sheet.hpp"
#include "apps/tanvo_shell/tray/status.hpp"
#include "apps/tanvo_shell/applets/sysmon.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"
#include "apps/tanvo_shell/overview/tiling.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "apps/tanvo_shell/overview/workspaces.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using panelconf::Bar;
using panelconf::Length;
using panelconf::Style;
using panelconf::Zone;

namespace {

// Takes the node out of move animation, so a layout change places it directly. Called right after
// a container is created; a node that is not in the tree is ignored.
void jump(veska::Ui& ui, veska::Node n) {
    if (veska::Node_Data* d = veska::node_get(ui.tree, n)) d->clear(veska::Node_Flag::Animate_Moves);
}

veska::Color with_alpha(veska::Color c, float a) {
    return {c[0], c[1], c[2], a};
}

bool has_kind(const std::vector<std::string>& zone, std::string_view kind) {
    return std::ranges::find(zone, kind) != zone.end();
}

// The bar must be a reference to an element of s.bars, not a copy, because its index is found by
// address below.
void bar_frame(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen) {
    Lane_Layout lane = bar_lane(bar);
    float spare = 0;
    veska::Node frame;
    if (lane.side) {
        frame = veska::container(ui, {.axis = veska::Axis::Column,
                                      .gap = veska::Space_Token::sm,
                                      .padding = 4.0f,
                                      .align = veska::Align::Center,
                                      .justify = veska::Justify::Start,
                                      .flex = 1});
    } else {
        float padding = bar_padding(bar);
        frame = veska::container(ui, {.axis = veska::Axis::Row,
                                      .gap = veska::Space_Token::sm,
                                      .padding = padding,
                                      .align = veska::Align::Center,
                                      .justify = veska::Justify::Start,
                                      .flex = 1});
        // Tops up the padding to 4 at both ends: a padding of 1 leaves 3 for each spacer. With a
        // padding of 4 or more, or on a side bar, spare is not positive and no spacer is made.
        spare = 4 - padding;
    }
    jump(ui, frame);
    if (spare > 0) veska::spacer(ui, spare, word("endspace"));
    // Stays -1 if the bar is not an element of s.bars. zone then treats the bar as not being
    // edited, since no drag number can be formed without an index.
    int index = -1;
    for (std::size_t i = 0; i < s.bars.size(); ++i)
        if (&s.bars[i] == &bar) index = int(i);
    const auto& start = bar.zone(Zone::Start);
    const auto& center = bar.zone(Zone::Center);
    const auto& end = bar.zone(Zone::End);
    // Receives the add button of each zone in the order start, center, end. The entries stay empty
    // nodes outside edit mode.
    std::array<veska::Node, 3> adds{};
    // A bar that fits its content lays the zones one after another. Otherwise the start and end
    // zones get boxes that stretch, and the center zone sits between them.
    if (bar.length == Length::Fit) {
        adds[0] = zone(s, ui, bar, screen, 1, start, lane, index);
        veska::spacer(ui, 0, word("fitgap1"));
        adds[1] = zone(s, ui, bar, screen, 2, center, lane, index);
        veska::spacer(ui, 0, word("fitgap2"));
        adds[2] = zone(s, ui, bar, screen, 3, end, lane, index);
    } else {
        // Equal flex splits the free length evenly between both sides. On a side bar with an empty
        // center, one side takes all of it: the end if it has the taskbar and the start has none,
        // otherwise the start. With launcher in start and taskbar in end the values become 0 and
        // 1.
        float start_flex = 1, end_flex = 1;
        if (lane.side && center.empty()) {
            bool end_takes = has_kind(end, "taskbar") && !has_kind(start, "taskbar");
            start_flex = end_takes ? 0 : 1;
            end_flex = end_takes ? 1 : 0;
        }
        // side_open leaves its container open, so the zone built next lands inside it until the
        // end call.
        side_open(ui, lane, veska::Justify::Start, 1, start_flex);
        adds[0] = zone(s, ui, bar, screen, 1, start, lane, index);
        veska::end(ui);
        adds[1] = zone(s, ui, bar, screen, 2, center, lane, index);
        side_open(ui, lane, veska::Justify::End, 3, end_flex);
        adds[2] = zone(s, ui, bar, screen, 3, end, lane, index);
        veska::end(ui);
    }
    // Runs while the frame is still open and after the three zones, as it needs their add buttons.
    panel_edit_view(s, ui, bar, frame, adds);
    if (spare > 0) veska::spacer(ui, spare, word("endspac2"));
    veska::end(ui);
}

}  // namespace

// Unpacks the number that identifies an applet in edit mode: the bar above bit 16, the zone in
// four bits, the place within the zone in twelve. The number is stored plus one so that 0 can mean
// no applet. For 73732, v is 73731, which gives bar 1, zone 2, place 3, the zone being counted
// from 0.
std::optional<Drag_Place> drag_place(std::int64_t index) {
    if (index <= 0) return std::nullopt;
    std::int64_t v = index - 1;
    return Drag_Place{int(v >> 16), int((v >> 12) & 0xf), int(v & 0xfff)};
}

// Returns a reference into the state, so the result must not outlive s. Docks and surfaces that
// are not bars get the normal theme.
const veska::Theme& surface_theme(const State& s, std::uint64_t tag, std::span<const veska::Screen> screens) {
    auto place = bar_of_surface(s, tag, screens);
    if (!place || place->bar->style != Style::Bar) return s.theme;
    auto bg = panelconf::first_option(*place->bar, "background");
    // High contrast takes precedence over a dark background option, so such a bar keeps the normal
    // theme.
    if (bg && *bg == "dark" && s.theme.contrast != veska::Theme_Contrast::High) return s.theme_dark;
    return s.theme;
}

void view_surface(State& s, veska::Ui& ui, std::span<const veska::Screen> screens, std::int64_t now_ns) {
    // While the surface has the keyboard, each build renews this time.
    if (ui.tree.keyboard_on) s.focus_seen = now_ns;
    std::uint64_t tag = ui.surface_tag;
    const veska::Theme& chosen = surface_theme(s, tag, screens);
    // Themes are compared by name, so a surface that already has the chosen one skips the copy and
    // the finishing step. The copy is needed because chosen refers to the shared state, which must
    // not be altered for one surface.
    if (ui.tree.theme_asked.name != chosen.name) {
        veska::Theme t = chosen;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t);
    }
    // The single-purpose surfaces are built by their own features.
    if (tag == tag_toasts) return notifications_toasts_view(s, ui);
    if (tag == tag_osd) return osd_view(s, ui);
    if (tag == tag_launcher) return launcher_view(s, ui, veska::known_toplevels());
    if (tag == tag_clipboard) return clipboard_dialog(s, ui);
    if (tag == tag_shortcuts) return shortcuts_view(s, ui);
    if (tag == tag_panel_pill) return panel_pill_view(s, ui);
    if (tag == tag_panel_sheet) return panel_sheet_view(s, ui, screens);
    // Returns true when it has built the surface itself. It has to be asked before the bar lookup,
    // which returns without drawing for a tag that belongs to no bar.
    if (deskinfo_view(s, ui, screens)) return;
    auto place = bar_of_surface(s, tag, screens);
    if (!place) return;
    // While panels are edited a dock is laid out as a bar, so its zones can be edited.
    if (place->bar->style == Style::Dock && !s.editing)
        return dock_view(s, ui, *place->bar, place->screen, veska::known_toplevels());
    bar_frame(s, ui, *place->bar, place->screen);
}

// Supplies the live screens and the current time; view_surface takes both as arguments and so can
// be called with chosen ones.
void view(State& s, veska::Ui_Of<Msg> ui) {
    view_surface(s, *ui.core, veska::known_outputs(), mono_raw_ns());
}

// The container is left open and the caller must close it with veska::end. The key has to differ
// between the two sides of one frame: 1 is used for the start and 3 for the end.
veska::Node side_open(veska::Ui& ui, const Lane_Layout& lane, veska::Justify justify, std::uint32_t key, float flex) {
    veska::Node n = veska::container(ui,
                                     {.axis = lane.side ? veska::Axis::Column : veska::Axis::Row,
                                      .gap = veska::Space_Token::sm,
                                      .align = veska::Align::Center,
                                      .justify = justify,
                                      .flex = flex},
                                     word("side") << 32 | key);
    jump(ui, n);
    return n;
}

// Picks one bar to show the remote chip when remote is on and no bar lists that applet. The first
// bar of style Bar hosts it; if there are only docks, the first one does. With a dock followed by
// two bars, the second entry is chosen. The comparison is by address, so a copied bar would not
// match.
bool hosts_remote_chip(const State& s, const Bar& bar) {
    if (!s.chips.remote_on || s.editing || bars_have(s, "remote")) return false;
    for (const Bar& b : s.bars)
        if (b.style == Style::Bar) return &b == &bar;
    return !s.bars.empty() && &s.bars.front() == &bar;
}

// Builds the applets of one zone, numbered 1 to 3 from start to end, and returns the add button,
// or an empty node outside edit mode. On a plain horizontal bar that is not being edited no box is
// opened, so the applets become direct children of whatever container the caller has open.
veska::Node zone(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, int zone_no,
                 const std::vector<std::string>& kinds, const Lane_Layout& lane, int bar_index) {
    bool editing = s.editing && bar_index >= 0;
    const veska::Theme& th = ui.tree.theme;
    veska::Color tint = editing ? with_alpha(th.color.primary, 0.12f) : veska::Color{};
    float radius = editing ? th.radius.lg * 8 / 12 : 0;
    std::uint64_t key = word("zone") << 8 | std::uint64_t(zone_no);
    bool opened = false;
    veska::Node box;
    // Lanes need a box that wraps. A side bar wraps along rows and has its width fixed to the lane
    // thickness; an across lane wraps along columns and has its height fixed. An empty zone is
    // skipped here unless it is edited, when it must stay visible as a place to drop.
    if (lane.side || lane.across) {
        if (kinds.empty() && !editing) return {};
        veska::Container_Opts o{.axis = lane.side ? veska::Axis::Wrap : veska::Axis::Wrap_Column,
                                .gap = 4.0f,
                                .align = veska::Align::Center,
                                .justify = veska::Justify::Center,
                                .bg = tint,
                                .radius = radius};
        (lane.side ? o.width : o.height) = lane.thickness;
        box = veska::container(ui, o, key);
        opened = true;
    } else if (editing) {
        box = veska::container(ui,
                               {.axis = veska::Axis::Row,
                                .gap = veska::Space_Token::sm,
                                .padding = 2.0f,
                                .align = veska::Align::Center,
                                .justify = veska::Justify::Start,
                                .bg = tint,
                                .radius = radius},
                               key);
        opened = true;
    }
    // opened records whether a box exists, and the same test guards the closing call, since an
    // unmatched end would close the caller's container.
    if (opened) jump(ui, box);
    const auto& end_zone = bar.zone(Zone::End);
    // The hosted chip comes before the listed applets of the end zone. Its place 0xfff is the
    // highest that fits in twelve bits, which keeps its key apart from those of listed applets,
    // and the drag number 0 gives it no edit controls.
    if (zone_no == 3 && hosts_remote_chip(s, bar))
        applet(s, ui, bar, screen, cell_key("remote", zone_no, 0xfff), "remote", lane, 0, End_Slot::None);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string& kind = kinds[i];
        End_Slot slot = End_Slot::None;
        // End slots mark the outermost applets, the first of the start zone and the last of the
        // end zone, which applet may draw as square caps.
        if (zone_no == 3 && i + 1 == end_zone.size()) slot = End_Slot::Last;
        if (zone_no == 1 && i == 0) slot = End_Slot::First;
        // The zone is passed counted from 0 here, as drag_place returns it. The 0 used outside
        // edit mode is what applet takes as not editing.
        std::int64_t drag = editing ? drag_index(bar_index, zone_no - 1, int(i)) : 0;
        applet(s, ui, bar, screen, cell_key(kind, zone_no, int(i)), kind, lane, drag, slot);
    }
    veska::Node add{};
    if (editing) {
        add = veska::button(ui, "Add applets",
                            veska::box_msg(Msg{Panel_Event{.kind = Panel_Kind::Gallery, .value = zone_no - 1}}),
                            {.variant = veska::Button_Variant::Ghost,
                             .icon = veska::Icon::Plus,
                             .icon_only = true,
                             .size = veska::Button_Size::Small,
                             .key = key ^ word("add")});
        // An empty zone has no applets to drop before or after, so the box itself accepts the drop
        // and stands for the end of the zone.
        if (kinds.empty() && opened)
            veska::drop_target(ui, box, veska::handler_fn(panel_on_drop), "applet",
                               veska::drop_bit(veska::Drop_Position::On), {},
                               std::uint64_t(zone_end_target(bar_index, zone_no)));
    }
    if (opened) veska::end(ui);
    return add;
}

// Splits at the first space, or at the first colon if there is no space. The separator is dropped
// and blanks around the second part are trimmed: "12:45" gives 12 and 45, while "Mon 12:45" gives
// Mon and 12:45. A trailing space yields an empty second part. Both views point into the argument,
// which must outlive them.
std::optional<std::pair<std::string_view, std::string_view>> split_two(std::string_view text) {
    std::size_t p = text.find(' ');
    if (p == std::string_view::npos) p = text.find(':');
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(p + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    return std::pair{text.substr(0, p), rest};
}

// Writes text into a narrow lane on one line or two and returns the node of the last line made.
veska::Node side_lines(veska::Ui& ui, const Lane_Layout& lane, const Side_Text& t) {
    veska::Text_Options o{
        .role = t.role, .color = t.color, .muted = t.muted, .nowrap = true, .weight = t.weight, .key = t.key};
    // With Auto, text that fits stays whole. Six units of the thickness are held back, so a lane
    // of 48 allows 42.
    if (t.split == Split::Auto && side_fits(ui, t.text, t.role, t.weight, lane.thickness - 6).fits)
        return veska::text(ui, t.text, o);
    o.ellipsis = veska::Ellipsis::End;
    // Never keeps a single line and so does text without a separator; the ellipsis then shortens
    // what is too long.
    auto two = t.split == Split::Never ? std::nullopt : split_two(t.text);
    if (!two) return veska::text(ui, t.text, o);
    veska::text(ui, two->first, o);
    // The second line needs a key of its own, as both texts are siblings.
    o.key = t.key ^ 2;
    return veska::text(ui, two->second, o);
}

namespace {

// The mark of the launcher end cap: the first loaded picture of the variant at least
// `m` pixels, else the largest loaded one; none when none is loaded.
veska::Image* launcher_mark(State& s, bool light_background, float m) {
    // Holds the last loaded picture smaller than m. It is the largest one only because the slots
    // run from small to large, an order that the early return below relies on too.
    veska::Image* largest = nullptr;
    for (std::size_t i = 0; i < 4; ++i) {
        // Each size has two neighbouring slots, the second for light backgrounds. The loop reads
        // slots 2, 4, 6, 8 for a dark fill and 3, 5, 7, 9 for a light one.
        std::size_t slot = 2 + 2 * i + (light_background ? 1 : 0);
        if (!s.branding.loaded[slot]) continue;
        veska::Image& img = s.branding.images[slot];
        if (float(img.width) >= m) return &img;
        largest = &img;
    }
    return largest;
}

// Draws the launcher as a filled block across the whole width of the lane, at most 56 high.
void launcher_cap(State& s, veska::Ui& ui, const Lane_Layout& lane, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    // A launcher surface of 0 matches any surface, so the caps on all bars light up; otherwise
    // just the one on the matching surface does.
    bool active = s.launcher.shown && (s.launcher.surface == 0 || s.launcher.surface == ui.surface_tag);
    float side = std::min(lane.thickness, 56.0f);
    veska::Color fill = active ? th.color.primary : th.color.primary_container;
    veska::Node cap = veska::container(ui,
                                       {.axis = veska::Axis::Row,
                                        .align = veska::Align::Center,
                                        .justify = veska::Justify::Center,
                                        .width = lane.thickness,
                                        .height = side,
                                        .bg = fill,
                                        .radius = th.radius.lg * 14 / 12},
                                       key ^ word("cap"));
    jump(ui, cap);
    // Rounding half the size and doubling it keeps the mark an even number wide. A side of 48
    // gives 14.4, rounded to 14, hence 28; the maximum of 56 gives 34.
    float m = 2 * std::round(0.3f * side);
    // Weighs the channels by perceived brightness, green most and blue least. Above one half the
    // fill counts as light and the matching picture variant is chosen.
    bool light = 0.299f * fill[0] + 0.587f * fill[1] + 0.114f * fill[2] > 0.5f;
    if (veska::Image* mark = launcher_mark(s, light, m))
        veska::image(ui, mark, {.width = m, .height = m, .fit = veska::Image_Fit::Contain, .key = key ^ 1});
    else
        veska::icon(
            ui, veska::Icon::Layout_Grid,
            {.size = 0.7f * m, .color = active ? th.color.on_primary : th.color.on_primary_container, .key = key ^ 1});
    veska::clickable(ui, cap,
                     {.on_click = veska::box_msg(Msg{Launcher_Event{Launcher_Kind::Toggle}}), .label = "Apps"});
    // The start menu opens in a popover of the cap with the launcher.
    veska::end(ui);
}

// A node that cannot be found counts as empty. Any child makes it non-empty, even one that draws
// nothing.
bool node_empty(veska::Ui& ui, veska::Node n) {
    const veska::Node_Data* d = veska::node_get(ui.tree, n);
    return !d || !veska::node_get(ui.tree, d->first);
}

}  // namespace

// Builds one applet. A nonzero drag number means edit mode and nests the boxes: a stack outside,
// the applet in an inner cell, then the placeholder and the remove badge over it. Outside edit
// mode there is at most the inner cell, whose need and size depend on the lane kind.
void applet(State& s, veska::Ui& ui, const Bar& bar, std::string_view screen, std::uint64_t key, std::string_view kind,
            const Lane_Layout& lane, std::int64_t drag, End_Slot end) {
    bool editing = drag != 0;
    // A launcher at the very start or a control centre at the very end of a side bar with square
    // ends fills the corner. It is then handled as content, so its box gets the full thickness of
    // the lane.
    bool cap = lane.side && !lane.dock && panelconf::ends_square(bar) &&
               ((kind == "launcher" && end == End_Slot::First) || (kind == "control_centre" && end == End_Slot::Last));
    Lane_Kind lk = cap ? Lane_Kind::Content : lane_kind(kind);
    float e = 0;
    bool wrapper = false;
    switch (lk) {
        case Lane_Kind::List:
            // A list lays itself out, so it gets a box in edit mode and none otherwise.
            e = editing ? lane.thickness : 0, wrapper = editing;
            break;
        case Lane_Kind::Content:
            // A thickness of 0 means the bar has no lane; the applet then goes straight into the
            // parent.
            e = lane.thickness, wrapper = e > 0 || editing;
            break;
        case Lane_Kind::Icon:
            e = lane.lane, wrapper = true;
            break;
    }
    veska::Node outer{}, cell{};
    if (editing) {
        // A stack lets the badge lie over the applet, not beside it.
        outer = veska::container(ui, {.axis = veska::Axis::Stack}, key ^ word_padded("editbox"));
        jump(ui, outer);
    }
    if (wrapper) {
        veska::Container_Opts o{
            .axis = veska::Axis::Row, .align = veska::Align::Center, .justify = veska::Justify::Center};
        // The size is fixed across the lane and left open along it, so the content decides the
        // length.
        if (lane.side || lane.dock) o.width = e;
        if (lane.across) o.height = e;
        cell = veska::container(ui, o, key ^ word_padded(editing ? "editinn" : "lanebox"));
        jump(ui, cell);
        // The applet does not react while it is edited; dragging, dropping and the menu belong to
        // the outer box.
        if (editing) veska::set_inert(ui.tree, cell);
    }

    // The cap has to be tested before the plain launcher, which has the same kind.
    if (cap && kind == "launcher") {
        launcher_cap(s, ui, lane, key);
    } else if (kind == "launcher") {
        // In a dock the button grows with its cell.
        float magnify = lane.dock ? lane.dock->scale : bar.style == Style::Dock ? 1.0f : 0.0f;
        launcher_button_view(s, ui, bar, key, magnify, veska::known_toplevels());
    } else if (kind == "settings") {
        settings_view(ui, key);
    } else if (kind == "taskbar") {
        taskbar_view(s, ui, bar, screen, key, lane, veska::known_toplevels(), mono_raw_ns());
    } else if (kind == "notifications") {
        notifications_view(s, ui, bar, key);
    } else if (kind == "tray") {
        tray_view(s, ui, bar, screen, key, lane);
    } else if (kind == "workspaces") {
        workspaces_view(s, ui, bar, screen, key, lane);
    } else if (kind == "tiling") {
        tiling_view(s, ui, bar, key);
    } else if (kind == "overview") {
        overview_view(ui, bar, key, lane);
    } else if (kind == "volume") {
        volume_view(s, ui, bar, key);
    } else if (kind == "microphone") {
        microphone_view(s, ui, bar, key);
    } else if (kind == "display") {
        display_view(s, ui, bar, key);
    } else if (kind == "clipboard") {
        clipboard_view(s, ui, bar, key);
    } else if (kind == "control_centre") {
        cc_view(s, ui, bar, cap ? lane.thickness : 0, key);
    } else if (kind == "power") {
        power_view(s, ui, bar, key);
    } else if (kind == "battery") {
        battery_view(s, ui, bar, key, lane.side || lane.dock);
    } else if (kind == "sysmon") {
        sysmon_view(s, ui, bar, key, lane);
    } else if (kind == "backups") {
        backups_view(s, ui, bar, key);
    } else if (kind == "recorder") {
        recorder_view(s, ui, key, lane);
    } else if (kind == "focus") {
        focus_view(s, ui, key, lane);
    } else if (kind == "remote") {
        remote_view(s, ui, bar, key, lane.side || bar.style == Style::Dock);
    } else if (kind == "notes") {
        notes_view(s, ui, bar, key);
    } else if (kind == "clock") {
        clock_view(s, ui, bar, key, lane);
    } else if (kind == "weather") {
        weather_view(s, ui, bar, key, lane);
    } else if (!is_shell_applet(kind)) {
        applets_view(s, ui, kind, key);
    }
    // The built-in kinds are drawn by their own views as they come.

    if (wrapper) {
        // Runs after the view has added its content, since it works on the icons inside the cell.
        if (!editing && lk == Lane_Kind::Icon)
            lane_icons(ui, cell, std::nullopt, {}, lane_icon_size(float(bar.size - 8), 0.66f));
        // Read before the cell is closed and before the placeholder is made, so it reflects what
        // the applet itself drew.
        bool empty = node_empty(ui, cell);
        veska::end(ui);
        // An applet with nothing to show is hidden with its box. Setting the flag on each build
        // brings the box back once content returns.
        if (!editing) veska::set_hidden(ui.tree, cell, empty);
        // In edit mode an empty applet still needs something to grab, so an icon box stands in for
        // it. The cell is already closed, which makes this box its sibling in the stack.
        if (editing && empty) {
            const veska::Theme& th = ui.tree.theme;
            // A bar size of 48 gives a base of 40, and with no lane size the placeholder is 40 by
            // 40.
            float base = float(bar.size - 8), ex = e > 0 ? e : base;
            veska::Node ph = veska::container(ui,
                                              {.axis = veska::Axis::Row,
                                               .align = veska::Align::Center,
                                               .justify = veska::Justify::Center,
                                               .width = lane.side ? ex : base,
                                               .height = lane.across ? ex : base},
                                              key ^ word_padded("editph"));
            jump(ui, ph);
            veska::icon(ui, veska::Icon::Layout_Grid, {.size = 16, .color = with_alpha(th.color.on_surface, 0.55f)});
            veska::end(ui);
        }
    }
    if (editing) {
        const veska::Theme& th = ui.tree.theme;
        std::uint64_t badge_key = key ^ word_padded("editx");
        // A radius of half the side makes the badge a circle. It is created last so that it lies
        // on top.
        veska::Node badge = veska::container(ui,
                                             {.axis = veska::Axis::Row,
                                              .align = veska::Align::Center,
                                              .justify = veska::Justify::Center,
                                              .width = 16,
                                              .height = 16,
                                              .bg = th.color.surface_high,
                                              .radius = 8},
                                             badge_key);
        jump(ui, badge);
        veska::icon(ui, veska::Icon::X, {.size = 10, .color = th.color.on_surface, .key = badge_key ^ 1});
        std::string label = "Remove " + std::string(kind);
        // The drag number travels in the message, so it names the bar, zone and place of the
        // applet as they were at this build.
        veska::clickable(
            ui, badge,
            {.on_click = veska::box_msg(Msg{Panel_Event{.kind = Panel_Kind::Remove_Applet, .value = drag}}),
             .label = label});
        veska::end(ui);
        veska::set_name(ui.tree, outer, kind);
        veska::draggable(ui, outer, "applet", std::uint64_t(drag), 1, nullptr, nullptr, {}, nullptr);
        // Accepts drops before or after this applet but not on it, since an occupied place cannot
        // take a second applet.
        veska::drop_target(ui, outer, veska::handler_fn(panel_on_drop), "applet",
                           veska::drop_bit(veska::Drop_Position::Before) | veska::drop_bit(veska::Drop_Position::After),
                           {}, std::uint64_t(drag));
        veska::context_area(ui, outer,
                            veska::box_msg(Msg{Panel_Event{.kind = Panel_Kind::Applet_Menu, .value = drag}}));
        // Closes the outer stack; the cell, placeholder and badge have each been closed above.
        veska::end(ui);
    }
}

}  // namespace tanvo_shell
