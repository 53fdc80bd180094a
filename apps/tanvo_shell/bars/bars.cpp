/*
 * Turns the loaded bars and the shell's state into the list of surfaces that should exist.
 * surfaces hands the known screens to surfaces_for, which calls bar_surface for each bar on each
 * screen it belongs to and then adds the overlays whose state is on. For a dock, bar_surface asks
 * dock_cells and dock_length how much room the items need. bar_of_surface goes the other way, from
 * a surface's key to its bar, so both directions must build keys alike. Only load_bars changes the
 * state here.
 */
#include "apps/tanvo_shell/bars/bars.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"

namespace tanvo_shell {

using panelconf::Align;
using panelconf::Autohide;
using panelconf::Bar;
using panelconf::Edge;
using panelconf::Length;
using panelconf::Style;
namespace pf = platform;

// A layout that can't be read leaves the loaded bars as they were. A successful load replaces the
// records, so a Bar_Place or a pointer into `bars` must not be kept across it.
void load_bars(State& s) {
    panelconf::Layout layout = panelconf::load(s.conf_dir);
    if (!layout.found) {
        std::fprintf(stderr, "tanvo-shell: no bars: %s can't be read\n", s.panels_conf.c_str());
        return;
    }
    s.bars = std::move(layout.bars);
}

// "all" and "primary" count only as the whole setting; otherwise it is a list whose items must
// equal the screen's name exactly.
bool screens_take_in(std::string_view setting, std::string_view screen, std::string_view primary) {
    if (setting == "all") return true;
    if (setting == "primary") return screen == primary;
    for (std::string_view item : panelconf::split_list(setting))
        if (item == screen) return true;
    return false;
}

// The view points into the state or into `screens`, so it is valid only while those stay
// unchanged.
std::string_view primary_screen(const State& s, std::span<const veska::Screen> screens) {
    if (!s.primary.empty()) return s.primary;
    return screens.empty() ? std::string_view{} : std::string_view(screens.front().name);
}

// Rebuilds the key of each bar and screen and compares, since a key can't be turned back into
// names. With no screens known, the empty name is used, as surfaces_for does.
std::optional<Bar_Place> bar_of_surface(const State& s, std::uint64_t key, std::span<const veska::Screen> screens) {
    for (const Bar& b : s.bars) {
        if (screens.empty()) {
            if (bar_surface_key(b.name, "") == key) return Bar_Place{&b, {}};
            continue;
        }
        for (const veska::Screen& sc : screens)
            if (bar_surface_key(b.name, sc.name) == key) return Bar_Place{&b, sc.name};
    }
    return std::nullopt;
}

Magnify dock_magnify(const Bar& bar) {
    if (bar.style != Style::Dock) return {};
    auto on = panelconf::first_option(bar, "magnify");
    // Magnifying has to be asked for: a missing option, or one that isn't a boolean, counts as
    // off.
    if (!on || !conf::boolean(*on).value_or(false)) return {};
    float factor = 1.5f;
    if (auto m = panelconf::first_option(bar, "magnify_max")) {
        std::string v(conf::trim(*m));
        char* end = nullptr;
        float f = std::strtof(v.c_str(), &end);
        // Only a value that is a number to its last character replaces 1.5: "3" becomes 2, "1"
        // becomes 1.2, and "2x" leaves 1.5. NaN is caught first because clamp would pass it
        // through.
        if (!v.empty() && end == v.c_str() + v.size()) factor = std::isnan(f) ? 1.2f : std::clamp(f, 1.2f, 2.0f);
    }
    return {true, factor};
}

// A taskbar counts as its entries and other applets as one each: a launcher, a taskbar of four
// entries and a clock make 6.
int dock_items(const State& s, const Bar& bar, std::string_view screen, std::span<const veska::Toplevel_Info> windows) {
    int n = 0;
    for (const auto& zone : bar.zones)
        for (const std::string& kind : zone)
            n += kind == "taskbar" ? int(taskbar_entries(s, bar, screen, windows).size()) : 1;
    return n;
}

// Names the applets whose length along the dock depends on their content, so it has to be
// measured; the others take a cell of the base length.
bool dock_measures(std::string_view kind) {
    return kind != "taskbar" && kind != "launcher" && kind != "overview" && lane_kind(kind) != Lane_Kind::Icon;
}

// Lists the cells in the order they stand, zone by zone, with a taskbar spread into one growing
// cell per entry. dock_length needs them in this order, because its scales are matched by
// position.
std::vector<Dock_Item> dock_cells(const State& s, const Bar& bar, std::string_view screen,
                                  std::span<const veska::Toplevel_Info> windows) {
    const float base = float(bar.size - 8);
    const auto found = s.dock_measured.find(bar_surface_key(bar.name, screen));
    std::vector<Dock_Item> out;
    for (int z = 0; z < 3; ++z) {
        const auto& kinds = bar.zones[std::size_t(z)];
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string& kind = kinds[i];
            if (kind == "taskbar") {
                out.insert(out.end(), taskbar_entries(s, bar, screen, windows).size(), Dock_Item{base, true});
                continue;
            }
            Dock_Item item{base, kind == "launcher" || kind == "overview", dock_measures(kind)};
            // The lookup key takes the zone counted from 1 and the applet's place in it, and must
            // agree with the key the length was stored under. Until a length is known the base
            // stands, and a shorter one is raised to it: on a dock of size 64, a measured 40 gives
            // 56.
            if (item.measured && found != s.dock_measured.end())
                if (auto m = found->second.find(cell_key(kind, z + 1, int(i))); m != found->second.end())
                    item.length = std::max(base, m->second);
            out.push_back(item);
        }
    }
    return out;
}

float dock_length(std::span<const Dock_Item> cells, std::span<const float> scales) {
    // Starts with 8 for the two ends together and 4 between neighbours; the empty case is split
    // off because size() - 1 would wrap. Three cells of 56 make 8 + 8 + 168 = 184.
    float along = 8 + 4 * float(cells.empty() ? 0 : cells.size() - 1);
    for (std::size_t i = 0; i < cells.size(); ++i)
        along += cells[i].grows && i < scales.size() ? cells[i].length * scales[i] : cells[i].length;
    return along;
}

namespace {

// The cast works only while both enums list their edges with the same values.
pf::Edge edge_of(Edge e) {
    return pf::Edge(std::uint8_t(e));
}

// The dark look is for the plain bar style and gives way to a high contrast theme.
bool dark_background(const State& s, const Bar& bar) {
    auto bg = panelconf::first_option(bar, "background");
    return bg && *bg == "dark" && bar.style == Style::Bar && s.theme.contrast != veska::Theme_Contrast::High;
}

}  // namespace

// Finds the corners that lie against the screen's border and so stay square. The bar's own edge
// gives two, and an alignment to one end adds those at that end. A top bar aligned to the start
// has top left, top right and bottom left square, leaving only bottom right rounded. A corner
// named twice sets the same bit again.
gpu::Corners bar_square_corners(const Bar& bar) {
    using C = gpu::Corner;
    gpu::Corners sq;
    auto add = [&](C c) { sq.bits |= std::uint8_t(1u << unsigned(c)); };
    bool across = bar.edge == Edge::Top || bar.edge == Edge::Bottom;
    switch (bar.edge) {
        case Edge::Top:
            add(C::Top_Left), add(C::Top_Right);
            break;
        case Edge::Bottom:
            add(C::Bottom_Right), add(C::Bottom_Left);
            break;
        case Edge::Left:
            add(C::Top_Left), add(C::Bottom_Left);
            break;
        case Edge::Right:
            add(C::Top_Right), add(C::Bottom_Right);
            break;
    }
    if (bar.align == Align::Start) {
        if (across)
            add(C::Top_Left), add(C::Bottom_Left);
        else
            add(C::Top_Left), add(C::Top_Right);
    } else if (bar.align == Align::End) {
        if (across)
            add(C::Top_Right), add(C::Bottom_Right);
        else
            add(C::Bottom_Right), add(C::Bottom_Left);
    }
    return sq;
}

namespace {

// Holds what the layer surfaces share; callers add margins, keyboard, backdrop and shape. They are
// transparent by default, so cards and rounded shapes can leave the rest clear.
veska::Surface_Desc layer_desc(std::uint64_t tag, std::string title, pf::Vec2 size, std::uint32_t layer,
                               pf::Edges anchors, std::string_view screen) {
    veska::Surface_Desc d;
    d.tag = tag;
    d.kind = pf::Surface_Kind::Layer;
    d.title = std::move(title);
    d.size = size;
    d.layer.layer = layer;
    d.layer.anchors = anchors;
    d.layer_output = std::string(screen);
    d.transparent = true;
    return d;
}

// Higher layers are stacked above lower ones: the desktop card lies at the bottom, bars above it,
// and the overlays on top.
constexpr std::uint32_t layer_bottom = 1, layer_top = 2, layer_overlay = 3;
constexpr std::uint32_t keyboard_exclusive = 1, keyboard_on_demand = 2;
constexpr std::array<float, 4> veil{0.03f, 0.04f, 0.06f, 0.45f};
const pf::Edges all_edges{pf::Edge::Top, pf::Edge::Bottom, pf::Edge::Left, pf::Edge::Right};

}  // namespace

// Works out size first, then anchors, then looks. Thickness is measured away from the screen's
// edge and length along it, and the two are swapped into width and height only at the end.
veska::Surface_Desc bar_surface(const State& s, const Bar& bar, std::string_view screen) {
    int lanes = effective_lanes(bar);
    bool side = bar.edge == Edge::Left || bar.edge == Edge::Right;
    float size = float(bar.size);
    // Each lane takes size - 8, with 4 between lanes and 8 around them; adding 0.5 before floor
    // rounds. Two lanes at size 48 give 4 + 80 + 8 = 92, and one lane on a side gives 48 again.
    float thickness =
        lanes >= 2 || side ? std::floor(float(lanes - 1) * 4 + float(lanes) * (size - 8) + 8 + 0.5f) : size;
    // Taken before the dock's thickness is raised below, so windows give way to the resting bar
    // and not to the room kept for magnified icons.
    int exclusive = bar.exclusive ? int(thickness) : 0;
    bool magnifying = bar.style == Style::Dock && !s.editing;
    float length = bar.length == Length::Fit ? -1 : 0;
    if (magnifying) {
        float m = dock_magnify(bar).factor;
        // The room for the largest item is set aside from the start, so the surface needn't be
        // resized while the pointer moves. At size 64 and factor 1.5 the thickness is 64 + 28 =
        // 92, and a fitted length gains 2 * 38 = 76.
        thickness = size + std::ceil((size - 8) * (m - 1));
        if (bar.length == Length::Fit)
            length = dock_length(dock_cells(s, bar, screen)) + 2 * std::ceil((size - 4) * (m - 1) * 1.25f);
        else
            length = 0;
    }
    pf::Edges anchors;
    // The bar's own edge is set in each case. Filling adds both ends, start or end adds one, and
    // otherwise neither is set, which leaves the bar centred along its edge.
    anchors.set(edge_of(bar.edge));
    bool fill = bar.length == Length::Fill;
    if (!side) {
        anchors.set(pf::Edge::Left, fill || bar.align == Align::Start);
        anchors.set(pf::Edge::Right, fill || bar.align == Align::End);
    } else {
        anchors.set(pf::Edge::Top, fill || bar.align == Align::Start);
        anchors.set(pf::Edge::Bottom, fill || bar.align == Align::End);
    }
    pf::Vec2 extent = side ? pf::Vec2{thickness, length} : pf::Vec2{length, thickness};
    veska::Surface_Desc d =
        layer_desc(bar_surface_key(bar.name, screen), "Tanvo bar", extent, layer_top, anchors, screen);
    d.layer.exclusive_zone = exclusive;
    d.layer.keyboard = keyboard_on_demand;
    // A bar aligned to one end is anchored to a corner, where the anchors alone don't say which
    // edge the reserved room belongs to.
    d.layer.exclusive_edge.set(edge_of(bar.edge));
    if (bar.floating) d.layer.margins = {6, 6, 6, 6};
    // The dark bar paints its own tint in place of the blur, nearly black and opaque when
    // transparency is reduced.
    if (dark_background(s, bar)) {
        d.clear =
            s.reduce_transparency ? std::array<float, 4>{0.1f, 0.1f, 0.1f, 1} : std::array<float, 4>{0, 0, 0, 0.4f};
    } else {
        d.backdrop = pf::Backdrop::Blur;
    }
    // Corners are rounded only where the bar's ends show. A magnifying dock is left out because
    // its surface also holds the empty room beyond the plate.
    if (!magnifying && bar.rounded && (bar.floating || bar.length == Length::Fit)) {
        d.shape.radius = std::clamp(size * 0.3f, 10.0f, 18.0f);
        if (!bar.floating) d.shape.square = bar_square_corners(bar);
    }
    // Hiding is suspended while panels are edited, so the bar stays in reach. The covered flag
    // matters in overlap mode alone, and a bar without a record counts as uncovered.
    if (bar.autohide != Autohide::Never && !s.editing) {
        d.hide.mode = bar.autohide == Autohide::Always ? veska::Hide_Mode::Always : veska::Hide_Mode::Overlap;
        auto it = s.hide_covered.find(d.tag);
        d.hide.overlapped = bar.autohide == Autohide::Overlap && it != s.hide_covered.end() && it->second;
    }
    d.input_areas = magnifying;
    d.backdrop_areas = magnifying;  // only the dock's plate is glass, not the room above it
    return d;
}

// The chosen screen is used only while it is connected; otherwise notifications go to the primary
// one.
std::string notif_output(const State& s, std::span<const veska::Screen> screens) {
    for (const veska::Screen& sc : screens)
        if (sc.name == s.notifications_output) return sc.name;
    return std::string(primary_screen(s, screens));
}

void surfaces_for(const State& s, std::span<const veska::Screen> screens, std::vector<veska::Surface_Desc>& out) {
    std::string_view primary = primary_screen(s, screens);
    for (const Bar& bar : s.bars) {
        // Before a screen is known, each bar still gets one surface with an empty screen name,
        // whatever its outputs setting.
        if (screens.empty()) {
            out.push_back(bar_surface(s, bar, ""));
            continue;
        }
        for (const veska::Screen& sc : screens)
            if (screens_take_in(bar.outputs, sc.name, primary)) out.push_back(bar_surface(s, bar, sc.name));
    }

    if (s.deskinfo_on) {
        auto card = [&](std::uint64_t tag, std::string_view screen) {
            // Text scales below 1 don't narrow the card: size 1 gives 240 at scales 1 and 0.8, and
            // 298 at 1.25.
            float width = std::max(s.text_scale, 1.0f) * (s.deskinfo_size * 232) + 8;
            veska::Surface_Desc d = layer_desc(tag, "Tanvo desktop info", {width, -1}, layer_bottom,
                                               {pf::Edge::Top, pf::Edge::Right}, screen);
            d.layer.margins = {22, 8, 0, 0};
            d.backdrop = pf::Backdrop::Measure;
            d.input_areas = true;
            d.clear = std::array<float, 4>{0, 0, 0, 0};
            out.push_back(std::move(d));
        };
        if (screens.empty()) {
            card(tag_deskinfo, "");
        } else {
            bool any = false;
            for (const veska::Screen& sc : screens)
                if (screens_take_in(s.deskinfo_outputs, sc.name, primary)) {
                    card(deskinfo_key(sc.name), sc.name);
                    any = true;
                }
            // When the setting matches no connected screen, the card falls back to the primary one
            // instead of vanishing.
            if (!any) card(primary.empty() ? tag_deskinfo : deskinfo_key(primary), primary);
        }
    }

    // The surface outlives the last toast for as long as `lingering` is set.
    if (!s.toasts.empty() || s.lingering) {
        const std::string screen = notif_output(s, screens);
        veska::Surface_Desc d =
            layer_desc(tag_toasts, "Notifications", {418, -1}, layer_overlay, {pf::Edge::Top, pf::Edge::Right}, screen);
        // The toasts fit the room the bars leave: their height is the screen's less the margins,
        // and a margin at the bottom edge, which they are not anchored to, moves nothing (the
        // compositor puts them under the top bars), so it takes what the bars at the top and
        // the bottom of that screen keep for themselves.
        for (const Bar& bar : s.bars)
            if ((bar.edge == Edge::Top || bar.edge == Edge::Bottom) &&
                (screens.empty() || screens_take_in(bar.outputs, screen, primary))) {
                // The bar's description is built again just to read the room it reserves, so this
                // sum follows bar_surface's own rules.
                const veska::Surface_Desc b = bar_surface(s, bar, screen);
                // Margins run top, right, bottom, left, so 0 and 2 pick the side by which the bar
                // stands off its edge. A floating top bar that reserves 48 adds 48 + 6 = 54.
                const std::size_t edge = bar.edge == Edge::Top ? 0 : 2;
                if (b.layer.exclusive_zone > 0) d.layer.margins[2] += b.layer.exclusive_zone + b.layer.margins[edge];
            }
        // Only the cards are glass: without the desktop's blur each draws its own rounded
        // tint, and the column between and around them stays clear.
        d.backdrop = pf::Backdrop::Blur;
        d.backdrop_areas = true;
        d.input_areas = true;
        out.push_back(std::move(d));
    }
    if (s.osd_shown) {
        veska::Surface_Desc d = layer_desc(tag_osd, s.osd_kind >= 2 ? "Dictation" : "Volume and brightness", {-1, 44},
                                           layer_overlay, {pf::Edge::Bottom}, s.osd_output);
        d.layer.margins[2] = 56;
        d.backdrop = pf::Backdrop::Blur;
        d.input_areas = true;
        // 22 is half the height of 44 and gives round ends; a theme with a smaller full radius
        // lowers it.
        d.shape.radius = std::min(22.0f, s.theme.radius.full);
        out.push_back(std::move(d));
    }
    // A launcher that names another surface is not given one of its own.
    if (s.launcher.shown && s.launcher.surface == 0) {
        veska::Surface_Desc d =
            layer_desc(tag_launcher, "Launcher", {0, 0}, layer_overlay, all_edges, s.launcher.output);
        // With -1 the surface ignores the room bars reserve and, anchored to the four edges,
        // covers the whole screen.
        d.layer.exclusive_zone = -1;
        d.layer.keyboard = keyboard_exclusive;
        d.backdrop = pf::Backdrop::Blur;
        d.clear = veil;
        // A close that comes from outside the shell's own controls is reported as a message, so
        // the state drops the launcher too; otherwise the next call would list it again.
        veska::set_on_close(d, Msg{Launcher_Event{Launcher_Kind::Close}});
        out.push_back(std::move(d));
    }
    // The clipboard may be shown elsewhere; only its own tag asks for this full-screen surface,
    // which has neither veil nor blur.
    if (s.clip_surface == tag_clipboard) {
        veska::Surface_Desc d = layer_desc(tag_clipboard, "Clipboard", {0, 0}, layer_overlay, all_edges, s.clip_output);
        d.layer.exclusive_zone = -1;
        d.layer.keyboard = keyboard_exclusive;
        veska::set_on_close(d, Msg{Clip_Event{Clip_Action::Close, {}}});
        out.push_back(std::move(d));
    }
    if (s.shortcuts_open) {
        veska::Surface_Desc d =
            layer_desc(tag_shortcuts, "Keyboard shortcuts", {0, 0}, layer_overlay, all_edges, s.shortcuts_output);
        d.layer.exclusive_zone = -1;
        d.backdrop = pf::Backdrop::Blur;
        d.input_areas = true;
        d.clear = veil;
        out.push_back(std::move(d));
    }
    if (s.editing) {
        veska::Surface_Desc d =
            layer_desc(tag_panel_pill, "Editing panels", {-1, 48}, layer_overlay, {pf::Edge::Top}, s.edit_output);
        d.layer.margins[0] = 16;
        d.layer.keyboard = keyboard_on_demand;
        d.backdrop = pf::Backdrop::Blur;
        d.shape.radius = 24;
        out.push_back(std::move(d));
    }
    // The panel's sheet wins when both owners are set, and the close message below makes the same
    // choice, so closing ends the sheet that is shown.
    if (std::uint64_t owner = s.panel_sheet ? s.panel_sheet : s.options_sheet) {
        // If the owning bar or its screen is gone, the key matches nothing and the sheet isn't
        // listed.
        if (auto place = bar_of_surface(s, owner, screens)) {
            veska::Surface_Desc d =
                layer_desc(tag_panel_sheet, "Panel settings", {-1, -1}, layer_overlay, {}, place->screen);
            d.layer.keyboard = keyboard_on_demand;
            d.backdrop = pf::Backdrop::Blur;
            d.shape.radius = 18;
            veska::set_on_close(d, Msg{Panel_Event{.kind = s.panel_sheet ? Panel_Kind::Sheet_Close
                                                                         : Panel_Kind::Applet_Options_Close}});
            out.push_back(std::move(d));
        }
    }
}

// Supplies the screens known at this moment; surfaces_for takes them as an argument, so it can be
// called with another set.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    surfaces_for(s, veska::known_outputs(), out);
}

}  // namespace tanvo_shell
