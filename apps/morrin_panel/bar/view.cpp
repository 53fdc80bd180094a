// The bar's views: the surface's layout, the zones, the applet-button look and the applets.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/icons.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/checks/checks.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/morrin_panel/preview/preview.hpp"
#include "apps/morrin_panel/tray/tray.hpp"
#include "apps/morrin_panel/notes/notes.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/weather/weather.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "sys/prefix/prefix.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

using namespace morrin;

// Takes the children by value, so callers can move a finished list in. Alignment is not a
// parameter: callers that need it set it afterwards through std::get<View_Stack>.
View stack(Stack_Direction d, std::vector<View> children, float spacing, float padding) {
    View_Stack s;
    s.direction = d;
    s.spacing = spacing;
    s.padding = padding;
    s.children = std::move(children);
    return View{std::move(s)};
}
View rect(float w, float h, Color c, float radius) {
    return View{View_Rect{.size = {w, h}, .color = c, .radius = radius}};
}

using Views = std::vector<View>;

// Widget states are looked up with bit63 set, while callers here pass ids without it; the bit is
// added in this one place.
bool hovered(Ctx& ctx, Widget_ID id) {
    return widget_hovered(*ctx.widgets, id | bit63, ctx.input->mouse_pos);
}

// bg darkened 8 % when it is light, else lightened 8 %.
Color hover_fill(const Theme& t) {
    return color_tint(t.bg, 0.08f);
}

// The applet-button look around `content`.
View applet_box(Ctx& ctx, Panel& p, Views content, Color bg, float padding) {
    View_Stack s;
    s.direction = Stack_Direction::Row;
    s.padding = padding;
    // Every box is 8 lower than the bar, so a bar of 40 gives boxes of 32 that are centred in it.
    s.height = float(p.panel_height - 8);
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.radius = ctx.theme->radius_sm;
    s.bg = bg;
    s.children = std::move(content);
    return View{std::move(s)};
}

// A button of the bar: the look, hover and open fills, the click, an optional tooltip.
View bar_button(Ctx& ctx, Panel& p, Widget_ID id, Views content, bool open, Msg click, std::string tip) {
    const Theme& t = *ctx.theme;
    // An open pop-up's fill wins over the hover fill, so the button looks the same with and
    // without the pointer while its card is up.
    Color bg = open ? t.surface_hi : hovered(ctx, id) ? hover_fill(t) : Color{};
    View box = applet_box(ctx, p, std::move(content), bg, t.space_sm);
    View v = clickable_left(ctx, std::move(box), std::move(click), id);
    // The tooltip takes the id 0x100 above the button's, so two buttons' ids must not be that far
    // apart. It wraps the clickable view, whose own id stays unchanged.
    if (!tip.empty()) v = tooltip(ctx, std::move(v), std::move(tip), id + 0x100, p.frost ? 0 : -1);
    return v;
}

// The overload for cards whose height the caller knows. It can work out rect at once, without
// waiting for a layout as the overload without a height does.
View anchor_card(Ctx& ctx, Panel& p, Widget_ID button, float& x, Box& rect, float width, float height, View card,
                 std::int32_t surface_w) {
    // A negative x asks for a new place. The value written back is at least 8, so later frames
    // keep it until the caller makes it negative again.
    if (x < 0) {
        auto it = ctx.widgets->states.find(button);
        // The button may be stored under its plain id or with bit63 set, so both are tried before
        // falling back to the pointer's position.
        if (it == ctx.widgets->states.end()) it = ctx.widgets->states.find(button | bit63);
        float centre = it != ctx.widgets->states.end() ? it->second.last_rect.x + it->second.last_rect.w / 2
                                                       : ctx.input->mouse_pos[0];
        x = centre - width / 2;
    }
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not allow. On a surface 1000 wide, a card of 300 may start between 8 and 692.
    x = std::clamp(x, 8.f, std::max(8.f, float(surface_w) - width - 8));
    // With a bar of 40 at the bottom of a height of 800, a card 300 high starts at 800 - 40 - 300
    // - 4 = 456. Under a top bar it starts at 44.
    float top = p.panel_bottom ? float(wl::client().height - p.panel_height) - height - 4 : float(p.panel_height + 4);
    rect = {x, top, x + width, top + height};
    View row = stack(Stack_Direction::Row, {View{View_Spacer{x}}, std::move(card)});
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    // The spacer of 4 is the same gap that top was worked out with; changing one without the other
    // would part the drawn card from rect.
    View col = p.panel_bottom ? stack(Stack_Direction::Column, {std::move(row), View{View_Spacer{4}}})
                              : stack(Stack_Direction::Column, {View{View_Spacer{4}}, std::move(row)});
    std::get<View_Stack>(col.v).main_align = p.panel_bottom ? Main_Align::End : Main_Align::Start;
    return col;
}

// Builds a card from children that are ready. The size, spacing and alignment come from shape,
// while the fill and the shadow are the same for each card made here.
View card(Ctx& ctx, const Panel& p, std::vector<View> children, Card_Shape shape) {
    View_Stack c;
    c.width = shape.width;
    c.spacing = shape.spacing;
    c.padding = shape.padding;
    c.cross_align = shape.align;
    c.bg = tanvotheme::glass(ctx.theme->surface_hi, 0.86f);
    c.radius = shape.radius;
    c.shadow = p.frost ? 0 : 22;
    c.shadow_y = 6;
    c.children = std::move(children);
    return View{std::move(c)};
}

namespace {

// The four ids lie closer together than 0x100, so none of them meets another button's tooltip id
// in bar_button.
constexpr Widget_ID id_tanvo = 0x52C00001, id_clock = 0x52C00002, id_overview = 0x52C00003, id_settings = 0x52C00004;

using Applet = Views (*)(Ctx&, Panel&);

// ---- applets ----

Views applet_tanvo(Ctx& ctx, Panel& p) {
    // The button both shows and switches the launcher: launcher_open picks the colour, the fill
    // and which of the two messages a click sends.
    const Theme& t = *ctx.theme;
    Color c = p.launcher_open ? t.accent : t.fg_muted;
    Views content;
    struct stat st{};
    // The file is looked for on each build of the bar. Without it the applet falls back to a text
    // mark.
    if (::stat(prefix::data("branding-brisle-22.png").c_str(), &st) == 0) {
        // A weighted brightness of the background: a grey of 0.9 in all three channels gives 0.9,
        // which counts as light, and one of 0.2 does not.
        bool light = 0.299f * t.bg[0] + 0.587f * t.bg[1] + 0.114f * t.bg[2] > 0.5f;
        content.push_back(View{View_Image{
            .path = prefix::data(light ? "branding-brisle-22-light.png" : "branding-brisle-22.png"),
            .size = {22, 22}}});
        content.push_back(View{View_Spacer{t.space_sm}});
        content.push_back(text("Tanvo", c, t.text_sm));
    } else {
        content.push_back(text("◆ Tanvo", c, t.text_sm));
    }
    Msg m{.kind = p.launcher_open ? Kind::Launcher_Close : Kind::Launcher_Open};
    return {
        bar_button(ctx, p, id_tanvo, std::move(content), p.launcher_open, m, "Menu — apps, files, windows (Super)")};
}

Views applet_clock(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    // The time is read anew on each build, so the clock moves on only when the bar is built again.
    std::string now = wl::tq_strftime(std::string(p.clock_24h ? clock_format_24h : clock_format_12h).c_str());
    return {bar_button(ctx, p, id_clock, {text(now, t.fg, t.text_md)}, p.calendar_open, {.kind = Kind::Calendar_Toggle},
                       "Calendar")};
}

// The overview's mark: four tiles.
Views overview_mark(Color c) {
    // A lambda and not a shared value, because each pair is its own view. Two tiles of 6 with a
    // gap of 2 make a mark 14 wide and 14 high.
    auto pair = [&] { return stack(Stack_Direction::Row, {rect(6, 6, c, 1.5f), rect(6, 6, c, 1.5f)}, 2); };
    return {stack(Stack_Direction::Column, {pair(), pair()}, 2)};
}
// The settings' mark: three sliders.
Views settings_mark(Color c) {
    Views rows;
    // The value is the length of the line left of the knob. The rest is made up on the right, so
    // each row is 14 wide: 3 + 3 + 8 for the first and 8 + 3 + 3 for the second.
    for (float knob : {3.f, 8.f, 5.f})
        rows.push_back(
            stack(Stack_Direction::Row, {rect(knob, 2, c, 1), rect(3, 5, c, 1.5f), rect(11 - knob, 2, c, 1)}, 0));
    View col = stack(Stack_Direction::Column, std::move(rows), 1);
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Center;
    // Centring inside each row puts the lines, 2 high, at the middle of the knob, which is 5 high.
    for (View& r : std::get<View_Stack>(col.v).children) std::get<View_Stack>(r.v).cross_align = Cross_Align::Center;
    return {col};
}

Views applet_overview(Ctx& ctx, Panel& p) {
    // open is always false here, so this button changes its fill only under the pointer.
    return {bar_button(ctx, p, id_overview, overview_mark(ctx.theme->fg_muted), false, {.kind = Kind::Overview},
                       "Overview (Super+A)")};
}

Views applet_settings(Ctx& ctx, Panel& p) {
    return {bar_button(ctx, p, id_settings, settings_mark(ctx.theme->fg_muted), false, {.kind = Kind::Open_Settings},
                       "Settings")};
}

Views applet_workspaces(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    Views out;
    // The list is fetched on each build, and the labels, the order and the choice for this output
    // are settled by workspace_buttons.
    for (const Ws_Button& b : workspace_buttons(fetch_workspaces(p), p.my_output, p.workspace_count)) {
        Color bg = b.look == Ws_Button::Look::Focused ? t.accent : b.look == Ws_Button::Look::Busy ? t.surface : t.bg;
        Color fg = b.look == Ws_Button::Look::Focused ? t.on_accent
                   : b.look == Ws_Button::Look::Busy  ? t.fg
                                                      : t.fg_muted;
        View box = applet_box(ctx, p, {text(b.label, fg, t.text_sm)}, bg, t.space_sm);
        // The width equals the height that applet_box sets, so the button is square: 32 by 32 in a
        // bar of 40. The max keeps a very low bar from giving a negative width.
        std::get<View_Stack>(box.v).width = std::max(float(p.panel_height - 8), 0.f);
        // The id comes from the number and not the label, so renaming a workspace does not change
        // its widget's identity.
        Widget_ID id = key_id("wspill-" + std::to_string(b.num)) & ~bit63;
        Zone_Clicks clicks;
        out.push_back(zone_core(ctx, std::move(box), id, clicks));
        // clicks is filled by zone_core, so it can be read only after that call. The left button
        // acts when its click fires, the right one as soon as it is pressed.
        if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, Msg{.kind = Kind::Ws_Switch, .num = int(b.num)});
        if (clicks.right_pressed) send(ctx, Msg{.kind = Kind::Ws_Menu, .num = int(b.num)});
    }
    return out;
}

// ---- taskbar ----

int icon_size(const Panel& p) {
    // A bar of 40 gives icons of 22. A bar of 30 would give 12 and is raised to 16; one of 80
    // would give 62 and is cut to 48.
    return std::clamp(p.panel_height - 18, 16, 48);
}

// Looks in the cache, then at the application's entry, then in the icon places under the id
// itself. The result is an empty string when nothing is found.
std::string icon_path(Panel& p, const std::string& app_id) {
    if (app_id.empty()) return {};
    if (auto it = p.icon_cache.find(app_id); it != p.icon_cache.end()) return it->second;
    std::string path;
    if (auto list = appdb::apps())
        if (auto i = appdb::app_for_id(*list, app_id)) path = list->apps[std::size_t(*i)].icon_path;
    if (path.empty()) path = appdb::resolve_icon(appdb::icon_places(), app_id, app_icon_px);
    // An empty path is stored too, so an id without an icon is not searched for on every build.
    // This also means that an icon installed later is not seen while the entry stays in the cache.
    p.icon_cache.emplace(app_id, path);
    return path;
}

std::string app_name(const std::string& id) {
    // The list may be absent and the id may be unknown; in both cases the id itself serves as the
    // name.
    if (auto list = appdb::apps())
        if (auto i = appdb::app_for_id(*list, id)) return list->apps[std::size_t(*i)].name;
    return id;
}

// The name a group's application goes by, as on the dock: its entry's, else the title.
std::string window_name(const Tb_Group& g) {
    return appdb::window_app_name(*appdb::apps(), g.app_id, g.title);
}

// The application's picture, or its initial on a tile.
View app_icon(Ctx& ctx, Panel& p, const std::string& app_id, const std::string& name, float size) {
    const Theme& t = *ctx.theme;
    std::string path = icon_path(p, app_id);
    // An empty path is the sign that no picture was found, and it leads to the tile below.
    if (!path.empty()) return View{View_Image{.path = path, .size = {size, size}}};
    const std::string initial = appdb::name_initial(name);
    View_Stack tile;
    tile.width = tile.height = size;
    tile.main_align = Main_Align::Center;
    tile.cross_align = Cross_Align::Center;
    tile.bg = t.accent;
    tile.radius = size / 4;
    // The letter and the corners scale with the tile: a size of 22 gives text of 13.2 and a radius
    // of 5.5.
    tile.children = {text(initial, t.on_accent, size * 0.6f)};
    return View{std::move(tile)};
}

// Shortens to at most n code points, the ellipsis included: "abcdef" cut to 4 becomes "abc…",
// while "abcd" comes back unchanged.
std::string cut(const std::string& s, std::size_t n) {
    // By code points.
    std::size_t count = 0, i = 0;
    for (; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n) break;
    // The loop ran to the end, so the text has no more than n code points.
    if (i >= s.size()) return s;
    std::size_t keep = i;
    // Room for the ellipsis: one code point less.
    while (keep > 0 && (static_cast<unsigned char>(s[--keep]) & 0xC0) == 0x80) {
    }
    // keep is at the first byte of a code point, because the loop above steps back over
    // continuation bytes; cutting elsewhere could leave half a character.
    return s.substr(0, keep) + "…";
}

// Draws one group in the panel's taskbar mode and turns the clicks on it into messages. The
// windows themselves are not touched here.
View running_button(Ctx& ctx, Panel& p, const Tb_Group& g) {
    const Theme& t = *ctx.theme;
    float s = float(icon_size(p));
    Color fg = g.focused ? t.fg : g.urgent ? t.accent : t.fg_muted;
    // The app id makes the button's id, so it stays the same as windows of the application come
    // and go. A group without one goes by its act_window. pinned_button hashes its pin in the same
    // way, so a launcher keeps its id when a window with that exact app id opens.
    Widget_ID id = (g.app_id.empty() ? key_id("tbwin" + std::to_string(g.act_window)) : key_id(g.app_id)) & ~bit63;
    Views content;
    if (p.taskbar_mode == Taskbar_Mode::Icon_Title) {
        content = {app_icon(ctx, p, g.app_id, window_name(g), s), View{View_Spacer{t.space_xs}},
                   text(cut(g.title, 16), fg, t.text_xs)};
    } else if (p.taskbar_mode == Taskbar_Mode::Title) {
        content = {text(cut(g.title, 16), fg, t.text_xs)};
    } else {
        // The 4 taken off make room for the gap of 1 and the mark of 3 below: an icon size of 22
        // gives 18 + 1 + 3 = 22. The icon does not go below 16.
        View icon = app_icon(ctx, p, g.app_id, window_name(g), std::max(s - 4, 16.f));
        // The number is shown only when a click would open the preview, as taskbar_click uses the
        // same limit of two.
        if (g.count >= 2)
            icon = stack(Stack_Direction::Row, {icon, text(std::to_string(g.count), t.fg_muted, t.text_xs)}, 3);
        View col = stack(Stack_Direction::Column, {icon, rect(10, 3, g.focused ? t.accent : t.fg_muted, 1.5f)}, 1);
        std::get<View_Stack>(col.v).cross_align = Cross_Align::Center;
        content = {col};
    }
    bool hover = hovered(ctx, id);
    // Records the group's key in the panel for others to read. This function does not clear it
    // when the pointer leaves.
    if (hover) p.hover_key = g.key();
    // The focus wins over urgency and urgency over the pointer, so hovering changes the fill only
    // of a button that is neither focused nor urgent.
    Color bg = g.focused  ? t.surface_hi
               : g.urgent ? tanvotheme::glass(t.accent, 0.3f)
               : hover    ? hover_fill(t)
                          : Color{};
    Zone_Clicks clicks;
    View v = zone_core(ctx, applet_box(ctx, p, std::move(content), bg, t.space_xs), id, clicks);
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, taskbar_click(g));
    // The app id is sent as it is, even when empty. The menu then leaves out the rows about the
    // application and keeps only the one that closes.
    if (clicks.right_pressed) send(ctx, Msg{.kind = Kind::Task_Menu_Open, .win_id = g.act_window, .name = g.app_id});
    // A middle click starts the application again, which needs an app id; a group formed by title
    // ignores it.
    if (clicks.fired[std::size_t(Mouse_Button::Middle)] && !g.app_id.empty())
        send(ctx, Msg{.kind = Kind::Pinned_Launch, .name = g.app_id});
    return v;
}

View pinned_button(Ctx& ctx, Panel& p, const std::string& pin) {
    const Theme& t = *ctx.theme;
    Widget_ID id = key_id(pin) & ~bit63;
    Color bg = hovered(ctx, id) ? hover_fill(t) : Color{};
    Zone_Clicks clicks;
    View v =
        zone_core(ctx, applet_box(ctx, p, {app_icon(ctx, p, pin, app_name(pin), float(icon_size(p)))}, bg, t.space_xs),
                  id, clicks);
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, Msg{.kind = Kind::Pinned_Launch, .name = pin});
    // A win_id of 0 stands for no window: the menu then offers "Launch" instead of "New window"
    // and has no close row.
    if (clicks.right_pressed) send(ctx, Msg{.kind = Kind::Task_Menu_Open, .win_id = 0, .name = pin});
    return v;
}

Views applet_taskbar(Ctx& ctx, Panel& p) {
    // The groups must outlive the loop below, whose items point into them by index.
    std::vector<Tb_Group> groups = group_windows(fetch_windows(p, false), p.my_output);
    Views out;
    for (const Tb_Item& item : taskbar_order(groups, p.pinned))
        out.push_back(item.group ? running_button(ctx, p, groups[*item.group]) : pinned_button(ctx, p, item.pin));
    return out;
}

// Ties a name used in the configured zones to the function that builds its views. An applet may
// return several views, or none while it has nothing to show.
struct Applet_Entry {
    std::string_view name;
    Applet build;
};
// Both zone_views and applet_known search this table, so a new applet needs one row here to be
// accepted and drawn.
constexpr Applet_Entry applets[] = {
    {"workspaces", applet_workspaces}, {"taskbar", applet_taskbar},   {"clock", applet_clock},
    {"tanvo", applet_tanvo},           {"overview", applet_overview}, {"settings", applet_settings},
    {"volume", applet_volume},         {"display", applet_display},   {"clipboard", applet_clipboard},
    {"bell", applet_bell},             {"tray", applet_tray},
    {"power", applet_power},           {"battery", applet_battery},   {"tiling", applet_tiling},
    {"sysmon", applet_sysmon},         {"remote", applet_remote},     {"recorder", applet_recorder},
    {"replay", applet_replay},         {"notes", applet_notes},       {"weather", applet_weather},
};

// Keeps the order of the names and puts all views of an applet next to each other. A name that is
// not in the table adds nothing.
Views zone_views(Ctx& ctx, Panel& p, const std::vector<std::string>& names) {
    Views out;
    for (const std::string& n : names)
        for (const Applet_Entry& a : applets)
            if (a.name == n) {
                for (View& v : a.build(ctx, p)) out.push_back(std::move(v));
                break;
            }
    return out;
}

}  // namespace

// The id comes from key, or from the label when key is empty. Rows that have the same label and
// can be on screen together therefore need different keys.
View menu_row(Ctx& ctx, std::string label, Msg m, bool danger, std::string_view key, float width) {
    const Theme& t = *ctx.theme;
    Button_Style st{.bg = t.surface_hi, .fg = danger ? t.danger : t.fg, .width = width, .text_align = Cross_Align::Start};
    // Has to come before the next line, which moves the label away.
    Widget_ID id = key_id(key.empty() ? "tb:" + label : std::string(key)) & ~bit63;
    return button(ctx, std::move(label), std::move(m), id, st);
}

namespace {

// ---- the window menu ----


View separator(const Theme& t) {
    // The line is narrower than the menu's inner width of 240 by space_sm on each side, and it is
    // centred.
    View s = stack(Stack_Direction::Row, {rect(240 - 2 * t.space_sm, 1, t.border)}, 0, t.space_xs);
    std::get<View_Stack>(s.v).main_align = Main_Align::Center;
    return s;
}

View tbmenu_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    Views rows;
    // The rows and separators are counted as they are added because the card's height is worked
    // out from them before any layout. A row added without its count would put the menu and its
    // rectangle in the wrong place.
    int n_rows = 0, n_seps = 0;
    std::vector<Window> windows = fetch_windows(p, false);
    const appdb::App* app = nullptr;
    // Held until the function ends, because app points into this list.
    auto list = appdb::apps();
    if (list && !p.tbmenu_app.empty())
        if (auto i = appdb::app_for_id(*list, p.tbmenu_app)) app = &list->apps[std::size_t(*i)];
    if (!p.tbmenu_app.empty()) {
        rows.push_back(stack(Stack_Direction::Row,
                             {text(cut(app ? app->name : p.tbmenu_app, 28), t.fg_muted, t.text_xs)}, 0, t.space_sm));
        ++n_rows;
        if (app)
            for (std::size_t i = 0; i < app->actions.size(); ++i, ++n_rows)
                rows.push_back(menu_row(ctx, app->actions[i].name,
                                        {.kind = Kind::Task_Menu_Launch, .exec = app->actions[i].exec}, false));
        // An application that lists actions of its own gets those rows instead of this general
        // one. An app id without an entry gets it too.
        if (!app || app->actions.empty()) {
            rows.push_back(menu_row(ctx, p.tbmenu_win ? "New window" : "Launch",
                                    {.kind = Kind::Pinned_Launch, .name = p.tbmenu_app}, false));
            ++n_rows;
        }
        rows.push_back(separator(t));
        ++n_seps;
        // Compares by ids_match and not by equal strings, so a pin stored in another form of the
        // same id still offers "Unpin".
        bool pinned =
            std::ranges::any_of(p.pinned, [&](const std::string& s) { return appdb::ids_match(s, p.tbmenu_app); });
        rows.push_back(menu_row(ctx, pinned ? "Unpin from taskbar" : "Pin to taskbar",
                                {.kind = Kind::Task_Pin_Toggle, .name = p.tbmenu_app}, false));
        ++n_rows;
    }
    if (p.tbmenu_win) {
        // Counts the windows with exactly this app id, on all outputs. It stays 0 without an app
        // id, which keeps the label at "Close" for a window that has none.
        long same = p.tbmenu_app.empty() ? 0 : std::ranges::count(windows, p.tbmenu_app, &Window::app_id);
        rows.push_back(separator(t));
        ++n_seps;
        rows.push_back(menu_row(ctx, same >= 2 ? "Close all" : "Close", {.kind = Kind::Task_Close}, true));
        ++n_rows;
    }
    // For an application without actions and with a window there are four rows and two separators:
    // 26 + 176 + 24 = 226.
    float H = 13.f * float(n_seps) + 44.f * float(n_rows) + 24;
    // The pointer's place is taken once, on the first build after opening, so the menu does not
    // follow the pointer afterwards.
    if (p.tbmenu_x < 0) p.tbmenu_x = ctx.input->mouse_pos[0];
    Menu_Place m = menu_place(p.tbmenu_x, float(width), float(height), p.panel_height, p.panel_bottom, H);
    // Uses the same placement that place_menu draws with, and is kept in the panel beyond this
    // build.
    p.tbmenu_rect = {m.x0, m.y0, m.x1, m.y1};
    View_Stack card = menu_card(t, p);
    card.children = std::move(rows);
    return place_menu(p, m, View{std::move(card)});
}

View bar_view(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    // Only the alignment along the row differs between the three zones; the spacing and the
    // centring across the bar are shared.
    auto zone = [&](Views v, Main_Align align) {
        View s = stack(Stack_Direction::Row, std::move(v), t.space_sm);
        std::get<View_Stack>(s.v).main_align = align;
        std::get<View_Stack>(s.v).cross_align = Cross_Align::Center;
        return s;
    };
    View left = zone(zone_views(ctx, p, p.conf.zones[0]), Main_Align::Start);
    View center = zone(zone_views(ctx, p, p.conf.zones[1]), Main_Align::Center);
    Views right_views = zone_views(ctx, p, p.conf.zones[2]);
    // While someone views or controls the desktop its chip (right-click disconnects) shows
    // whether or not a zone holds it: first in the right zone.
    if (std::ranges::none_of(p.conf.zones, [](const std::vector<std::string>& z) {
            // All three zones are searched, so a chip placed by the configuration is not shown a
            // second time.
            return std::ranges::find(z, "remote") != z.end();
        })) {
        Views chip = applet_remote(ctx, p);
        right_views.insert(right_views.begin(), std::make_move_iterator(chip.begin()), std::make_move_iterator(chip.end()));
    }
    View right = zone(std::move(right_views), Main_Align::End);
    View_Stack bar;
    bar.direction = Stack_Direction::Row;
    bar.padding = t.space_sm;
    bar.height = float(p.panel_height);
    bar.cross_align = Cross_Align::Center;
    bar.bg = t.bg;
    // The side zones have equal weights and share the space the centre zone leaves, which holds
    // the centre in the middle of the bar even when the sides hold different amounts.
    bar.children = {View{View_Flex{.weight = 1, .child = view_ref(std::move(left))}}, std::move(center),
                    View{View_Flex{.weight = 1, .child = view_ref(std::move(right))}}};
    return View{std::move(bar)};
}

}  // namespace

std::string taskbar_icon_path(Panel& p, const std::string& app_id) {
    // Gives callers outside this file's unnamed namespace the same look-up and the same cache as
    // the taskbar's own buttons.
    return icon_path(p, app_id);
}

bool applet_known(std::string_view name) {
    return std::ranges::any_of(applets, [&](const Applet_Entry& a) { return a.name == name; });
}

View view_inner(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    if (p.checks.selftest)  // one button over the point (640, 22)
        return button(ctx, "selftest", Msg{.kind = Kind::Selftest_Click}, 0x5E1F7E57,
                      Button_Style{.bg = ctx.theme->accent, .fg = ctx.theme->on_accent, .padding = {0, 16},
                                   .width = float(width)});
    // The first condition that holds decides, so one overlay at most is drawn and the order is the
    // priority. The launcher hides everything else, and toasts appear only when nothing above them
    // is open. A new overlay's place in the chain settles what it covers.
    View overlay = p.launcher_open                             ? launcher_overlay(ctx, p, width, height)
                   : p.tbmenu_open                             ? tbmenu_overlay(ctx, p, width, height)
                   : p.tray.menu >= 0                          ? traymenu_overlay(ctx, p, width, height)
                   : p.wsmenu_open                             ? wsmenu_overlay(ctx, p, width, height)
                   : p.power_open                              ? power_overlay(ctx, p, width)
                   : p.power.battery_open                      ? battery_overlay(ctx, p, width)
                   : p.tiling_open                             ? tiling_overlay(ctx, p, width)
                   : p.chips.rpmenu_open                       ? rpmenu_overlay(ctx, p, width, height)
                   : p.notes_open                              ? notes_overlay(ctx, p, width)
                   : p.weather.open                            ? weather_overlay(ctx, p, width)
                   : p.audio_open                              ? audio_overlay(ctx, p, width, height)
                   : !p.modepick.empty()                       ? modepicker_overlay(ctx, p, width, height)
                   : !p.mirror_pick.empty()                    ? mirrorpicker_overlay(ctx, p, width, height)
                   : p.display_open                            ? display_overlay(ctx, p, width, height)
                   : p.clip_open                               ? clipboard_overlay(ctx, p, width, height)
                   : p.center_open                             ? center_drawer(ctx, p, width, height)
                   : p.calendar_open                           ? calendar_card(ctx, p, width, height)
                   : !p.pop_app.empty()                        ? popover_overlay(ctx, p, width, height)
                   : p.shortcuts_open                          ? shortcut_sheet(ctx, p)
                   : p.checks.osd.kind                         ? osd_view(ctx, p)
                   : p.notif.show && !shown_toasts(p).empty() ? toast_region(ctx, p)
                                                               : View{View_Spacer{0}};
    // Built after the overlay, so what a bar button writes into the panel, such as hover_key,
    // reaches an overlay only with the next build.
    View bar = bar_view(ctx, p);
    // The weight lets the overlay take all the height the bar leaves. The empty spacer does the
    // same, so the bar stays at its edge when nothing is open.
    View area = View{View_Flex{.weight = 1, .child = view_ref(std::move(overlay))}};
    View_Stack col;
    col.direction = Stack_Direction::Column;
    col.cross_align = Cross_Align::Stretch;
    col.width = float(width);
    col.height = float(height);
    // The order of the children alone puts the bar at the bottom or the top.
    if (p.panel_bottom)
        col.children = {std::move(area), std::move(bar)};
    else
        col.children = {std::move(bar), std::move(area)};
    return View{std::move(col)};
}

}  // namespace morrin_panel

namespace morrin_panel {

View glyph_view(std::string_view glyph, Color c, float size) {
    // The battery's levels: a drawn battery, filled by level.
    static constexpr std::string_view levels[] = {"\uf244", "\uf243", "\uf242", "\uf241", "\uf240"};
    // The position in the list is the level, from 0 for the first glyph to 4 for the last. Any
    // glyph that is not one of the five falls through to the text below.
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        if (glyph != levels[i]) continue;
        // A size of 20 gives a body 22 wide and 12 high with 18 inside, once the padding of 2 on
        // both sides is taken off.
        float h = size * 0.6f, w = size * 1.1f, inner = w - 4;
        View_Stack body;
        body.direction = Stack_Direction::Row;
        body.width = w;
        body.height = h;
        body.padding = 2;
        body.radius = 2;
        // The body has the same colour at about a third of its opacity, so the filled part stands
        // out against it.
        body.bg = Color{c[0], c[1], c[2], c[3] * 0.35f};
        // At a size of 20 the third level fills 18 × 2 / 4 = 9. The lowest would fill nothing, and
        // the max leaves a sliver of 2 visible.
        body.children = {rect(std::max(inner * float(i) / 4.f, 2.f), h - 4, c, 1)};
        View tip = rect(2, h * 0.4f, c, 1);
        View s = stack(Stack_Direction::Row, {View{std::move(body)}, std::move(tip)}, 1);
        std::get<View_Stack>(s.v).cross_align = Cross_Align::Center;
        return s;
    }
    // Other marks: the icon face the framework carries.
    return text(std::string(glyph), c, size);
}

}  // namespace morrin_panel
