// The bar: three zones of applets on the panel surface, the one overlay shown below it, the
// applet-button look, and the applets of this package (workspaces, taskbar, clock, the
// start, overview and settings buttons). What the taskbar and the workspace buttons show
// is worked out by plain procedures over the compositor's lists, so it can be checked
// without drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/morrin_panel/core/lists.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

// ---- taskbar ----

struct Tb_Group {
    std::string app_id, title;
    std::int64_t act_window = 0, oldest_window = 0, count = 0;
    bool focused = false, urgent = false;
    std::string key() const { return app_id.empty() ? title : app_id; }
};
// This output's windows (all outputs for an empty name) grouped by application id, or by
// title for windows without one, in the order the list first names them.
std::vector<Tb_Group> group_windows(const std::vector<Window>& windows, std::string_view my_output);
// One taskbar place: a running group, or a pinned application that is not running.
struct Tb_Item {
    std::optional<std::size_t> group;  // index into the groups
    std::string pin;                   // the pinned id when no group runs for it
};
// Pins first, in their order (each its group, exactly by key or else by `appdb::ids_match`,
// or a launcher); then the other groups, oldest window first.
std::vector<Tb_Item> taskbar_order(const std::vector<Tb_Group>& groups, const std::vector<std::string>& pinned);
// The message a left click on a running group sends.
struct Msg;
Msg taskbar_click(const Tb_Group& g);

// ---- workspaces ----

struct Ws_Button {
    std::int64_t num = 0;
    std::string label;
    enum class Look : std::uint8_t { Focused, Busy, Empty } look = Look::Empty;
};
// The buttons of this output's panel (every number up to the larger of `count` and the
// highest for a panel without an output).
std::vector<Ws_Button> workspace_buttons(const std::vector<Workspace>& list, std::string_view my_output,
                                         std::int64_t count);

// ---- the view ----

inline constexpr std::string_view clock_format_24h = "%a %e %b   %H:%M";
inline constexpr std::string_view clock_format_12h = "%a %e %b   %l:%M %p";
std::uint64_t key_id(std::string_view key);  // FNV-1a 64 with the top bit set
inline constexpr std::uint64_t bit63 = 1ull << 63;

// Small view makers the panel's views share.
morrin::View stack(morrin::Stack_Direction d, std::vector<morrin::View> children, float spacing = 0, float padding = 0);
using morrin::text;
morrin::View rect(float w, float h, morrin::Color c, float radius = 0);

// A menu row: a start-aligned button 240 wide, its widget keyed by `key` (else the label).
morrin::View menu_row(morrin::Ctx& ctx, std::string label, Msg m, bool danger, std::string_view key = {},
                      float width = 240);
// A pop-up card under (or, for a bottom panel, above) its bar button `anchor`: centred under
// the button on the first build after opening (`x` below 0), kept inside the surface, and
// staying there while open; `rect` gets the card's place as last laid out.
morrin::View anchor_card(morrin::Ctx& ctx, Panel& p, morrin::Widget_ID anchor, float& x, Box& rect, float width,
                         morrin::View card, std::int32_t surface_w, std::int32_t surface_h);
// A menu card 240 wide at the pointer: `x` its offset from the surface's left (the anchor
// less 24, kept inside the surface), the rectangle below (or above) the bar.
struct Menu_Place {
    float x = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Menu_Place menu_place(float anchor_x, float width, float height, int panel_height, bool bottom, float card_h);
// The menus' card look: a column, spacing 2 and padding 8, radius 8, the card colour at 0.86.
morrin::View_Stack menu_card(const morrin::Theme& t, const Panel& p);
// The menu card at its place: a row with padding 8 holding the gap and the card.
morrin::View place_menu(const Panel& p, const Menu_Place& m, morrin::View card);
// The pop-up card's look: a column, spacing 8 and padding 12, the card colour at 0.86,
// radius 12, the shadow unless the bar is frosted.
morrin::View_Stack popup_card(const morrin::Theme& t, const Panel& p, float width);

// ---- sound, displays, the workspace menu and the clipboard ----
std::vector<morrin::View> applet_volume(morrin::Ctx& ctx, Panel& p);
morrin::View audio_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
std::vector<morrin::View> applet_display(morrin::Ctx& ctx, Panel& p);
morrin::View display_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
morrin::View mirrorpicker_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
morrin::View modepicker_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
morrin::View wsmenu_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
std::vector<morrin::View> applet_clipboard(morrin::Ctx& ctx, Panel& p);
morrin::View clipboard_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// The look every bar button shares: hovered (by its id, top bit clear), the hover fill, the
// box as tall as the bar less 8, and the button with its click and tooltip.
bool hovered(morrin::Ctx& ctx, morrin::Widget_ID id);
morrin::Color hover_fill(const morrin::Theme& t);
morrin::View applet_box(morrin::Ctx& ctx, Panel& p, std::vector<morrin::View> content, morrin::Color bg, float padding);
morrin::View bar_button(morrin::Ctx& ctx, Panel& p, morrin::Widget_ID id, std::vector<morrin::View> content, bool open,
                        Msg click, std::string tip = {});
// A pop-up card of `width` (and about `height`) under the bar button `button`: `x` its
// remembered left edge (below 0: placed anew under the button), `rect` where it lies.
morrin::View anchor_card(morrin::Ctx& ctx, Panel& p, morrin::Widget_ID button, float& x, Box& rect, float width,
                         float height, morrin::View card, std::int32_t surface_w);
// A pop-up card: a column of `children` on the card colour at 0.86 with the shadow unless
// frosted; a pop-up's card by default, `menu_shape` for a menu.
struct Card_Shape {
    float width = 0, spacing = 8, padding = 12, radius = 12;
    morrin::Cross_Align align = morrin::Cross_Align::Stretch;
};
inline constexpr Card_Shape menu_shape{.spacing = 2, .padding = 8, .radius = 8};
morrin::View card(morrin::Ctx& ctx, const Panel& p, std::vector<morrin::View> children, Card_Shape shape = {});

// The list pop-ups' selection: the pointer moving onto another row of `count` (ids `first_row`
// + k) selects it once, so a row resting under the pointer leaves the keys be; and a new
// selection is scrolled into the area `list` once both were laid out.
void hover_selects(morrin::Ctx& ctx, morrin::Widget_ID first_row, std::size_t count, int& sel, int& last_hover);
void reveal_selection(morrin::Ctx& ctx, morrin::Widget_ID first_row, morrin::Widget_ID list, int sel, int& revealed);

// An icon-font glyph (a Font Awesome code point): the battery levels as a drawn battery
// filled by level, the others in the framework's icon face.
morrin::View glyph_view(std::string_view glyph, morrin::Color c, float size);

// The launcher for the area below the bar: the search card over a dimmed backdrop, or the
// start menu at the bar's launcher button; with the app item menu above either.
morrin::View launcher_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// The launcher's shared pieces: a result row, and the search field (focused while open).
morrin::View hit_row(morrin::Ctx& ctx, Panel& p, int index);
morrin::View launcher_field(morrin::Ctx& ctx, Panel& p, std::string placeholder, float size);
morrin::View startmenu_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);

// The surface's root view: the bar and the overlay area.
morrin::View view_inner(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// The names the zones may hold that this panel builds.
bool applet_known(std::string_view name);
// The picture file of an application's icon, looked up once per application.
std::string taskbar_icon_path(Panel& p, const std::string& app_id);

}  // namespace morrin_panel
