// The Displays applet and its popover: the other screens relative to the one this bar is
// on, each with Mirror / Extend / Off and a window shown alone, the saved layouts, Identify
// and Display settings.
#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/cc/display.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

using veska::Node;

namespace {

// The handlers are plain function pointers and can carry no data, so the row number is part of the
// type. The value is clamped to 0 to 2 before the cast, which keeps it within the three modes.
template <int Row>
Msg row_set(const veska::Ev<std::int64_t>& ev) {
    return Display_Event{
        .kind = Display_Kind::Set, .row = Row, .mode = Display_Mode(std::clamp<std::int64_t>(ev.value, 0, 2))};
}

Msg display_msg(Display_Kind kind, std::uint64_t screen = 0, std::int64_t index = 0, Display_Mode mode = {}) {
    return Display_Event{.kind = kind, .screen = screen, .mode = mode, .index = index};
}

// Falls back to the connector name when the screen isn't in the list, so a mirrored screen that
// has gone still gets a name.
std::string label_of(const std::vector<Screen>& list, std::string_view name) {
    for (const Screen& x : list)
        if (x.name == name) return screen_label(x);
    return std::string(name);
}

}  // namespace

// The choosers of rows 1 to 4.
Msg (*const display_row_handlers[4])(const veska::Ev<std::int64_t>&) = {row_set<1>, row_set<2>, row_set<3>, row_set<4>};

// Draws the applet's button on each call and the popover only on the bar that holds it. The
// popover shows either the window picker, while a screen is picked, or the list of other screens;
// saved layouts and the settings button follow in both cases. Besides drawing, it writes row_keys,
// which display_update needs to tell which screen a chooser belongs to.
void display_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                  const veska::Msg_Box& context) {
    Display_State& d = s.display;
    const Display_Loaded& cur = d.current;
    const veska::Theme& th = ui.tree.theme;
    // Zero in display_surface means closed, so it is ruled out before the tags are compared.
    bool open = d.display_surface != 0 && d.display_surface == ui.surface_tag;
    // Counts a screen that shows a single window as well as one that copies another screen. It is
    // as fresh as the last load.
    bool mirroring = std::ranges::any_of(cur.screens, [](const Screen& x) { return !x.mirror.empty(); });
    Node b = veska::button(ui, "Displays", veska::box_msg(Msg{display_msg(Display_Kind::Toggle)}),
                           {.variant = veska::Button_Variant::Ghost,
                            .icon = veska::Icon::Monitor,
                            .icon_only = true,
                            .pressed = open,
                            .on_context = context,
                            .key = key});
    if (mirroring) {
        veska::button_options(ui, b, {.badge = veska::Button_Badge{.dot = true}});
        veska::set_describe(ui.tree, b, "Mirroring to another screen");
    }
    // display_opened grows with each opening, so every opening gives the popover's widgets a new
    // set of keys. The keys below are this base with small numbers mixed in, and each number must
    // stay unique among widgets shown together.
    const std::uint64_t base = key ^ (d.display_opened << 40) ^ 1;
    if (!veska::popover(ui, b, open, veska::box_msg(Msg{display_msg(Display_Kind::Close)}),
                        {.placement = popup_side(bar.edge), .key = base}))
        return;
    veska::container(ui, {.gap = 8.0f, .padding = 12.0f, .align = veska::Align::Stretch, .width = 392}, base ^ 2);
    // Set from the moment a change is asked for until a load at least as new has come back.
    // display_update refuses further changes in that time, and the controls that would send them
    // are drawn disabled to match.
    const bool busy = d.busy_gen != 0;
    // Opens a row and leaves it open; the caller closes it with veska::end.
    auto row_of = [&](std::uint64_t k) {
        return veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .align = veska::Align::Center}, k);
    };

    if (!d.picked.empty()) {
        row_of(base ^ 3);
        veska::button(ui, "Back", veska::box_msg(Msg{display_msg(Display_Kind::Pick_Close)}),
                      {.variant = veska::Button_Variant::Ghost,
                       .icon = veska::Icon::Chevron_Left,
                       .icon_only = true,
                       .key = base ^ 4});
        veska::text(ui, "Show a window on " + label_of(cur.screens, d.picked),
                    {.role = veska::Text_Role::Title, .key = base ^ 5});
        veska::end(ui);
        veska::text(ui, "Only that window appears there. The rest of this screen stays private.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 6});
        // Until a load as new as the pick arrives, the windows in hand may be old or never asked
        // for, so an empty list can't yet be told from no windows.
        if (cur.gen < d.pick_gen) {
            veska::text(ui, "Looking for windows\u2026", {.muted = true, .key = base ^ 7});
        } else {
            // Windows flagged skip are left out, and the empty message and the height below go by
            // what remains.
            std::vector<const Mirror_Window*> shown;
            for (const Mirror_Window& w : cur.windows)
                if (!w.skip) shown.push_back(&w);
            if (shown.empty()) {
                veska::text(ui, "No windows are open.", {.muted = true, .key = base ^ 7});
            } else {
                // Allows 48 for each row and 4 over, up to 320: three windows give 148, while
                // seven would give 340 and are held to 320, with the rest reached by scrolling.
                veska::scroll(
                    ui, {.align = veska::Align::Stretch, .height = std::min(float(shown.size()) * 48 + 4, 320.0f)},
                    base ^ 8);
                for (const Mirror_Window* w : shown) {
                    // Stays null when the app list isn't loaded or doesn't know the id; the row
                    // then uses the general window icon and shows the raw app_id as its detail.
                    const appdb::App* app = nullptr;
                    if (s.apps && s.apps->list)
                        if (auto i = appdb::app_for_id(*s.apps->list, w->app_id))
                            app = &s.apps->list->apps[std::size_t(*i)];
                    std::string_view name = app ? std::string_view(app->name) : std::string_view();
                    // The window's title comes first, then the app's name, then a fixed text, so a
                    // row is never blank.
                    std::string_view label = !w->title.empty() ? std::string_view(w->title)
                                             : !name.empty()   ? name
                                                               : "Untitled window";
                    veska::list_row(ui, label,
                                    {.on_click = veska::box_msg(Msg{display_msg(Display_Kind::Show_Window, 0, w->id)}),
                                     .icon = veska::Icon::App_Window,
                                     .theme_icon = app ? std::string_view(app->icon) : std::string_view(),
                                     .detail = !name.empty() ? name : std::string_view(w->app_id),
                                     .disabled = busy,
                                     .key = base ^ 0x100 ^ (std::uint64_t(w->id) << 12)});
                }
                veska::end(ui);
            }
        }
    } else {
        row_of(base ^ 3);
        veska::text(ui, "Displays", {.role = veska::Text_Role::Title, .key = base ^ 9});
        veska::box(ui, {.flex = 1, .key = base ^ 10});
        veska::button(ui, "Identify", veska::box_msg(Msg{display_msg(Display_Kind::Identify)}),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Info, .key = base ^ 11});
        veska::end(ui);
        // The same call display_update makes for Set, so the screen named here is the one the
        // commands mirror.
        const Screen* self = display_this(s, d.display_surface);
        std::vector<const Screen*> others;
        if (self)
            for (const Screen& x : cur.screens)
                if (x.name != self->name) others.push_back(&x);
        // Asked before cur.ok, since until the first result cur holds only its defaults and would
        // look like a compositor that didn't answer.
        if (!d.have_loaded) {
            veska::text(ui, "Looking for screens\u2026", {.muted = true, .key = base ^ 12});
        } else if (!cur.ok) {
            veska::text(ui, "The compositor didn't say which screens are connected.",
                        {.muted = true, .key = base ^ 12});
        } else if (others.empty()) {
            veska::container(ui, {.gap = 4.0f, .padding = 8.0f, .align = veska::Align::Center}, base ^ 13);
            veska::icon(ui, veska::Icon::Monitor, {.size = 26, .color = th.color.on_surface_muted, .key = base ^ 14});
            veska::text(ui, "No other screen connected", {.key = base ^ 15});
            veska::text(ui, "Connect a screen or projector to mirror or extend to it.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 16});
            veska::end(ui);
        } else {
            // self can be dereferenced here because others is filled only when self was found.
            veska::text(ui, "From " + screen_label(*self) + ", other screens:",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 17});
            // Cleared first so that rows no longer drawn hold 0, which screen_key never returns,
            // and a late event from one of them finds no screen.
            d.row_keys = {};
            // The order must match Display_Mode, because row_set casts the chosen number straight
            // to it.
            static constexpr std::string_view modes[] = {"Mirror", "Extend", "Off"};
            static constexpr veska::Icon mode_icons[] = {veska::Icon::Copy, veska::Icon::Maximize, veska::Icon::Power};
            // Stops at four because row_keys and display_row_handlers have an entry for rows 1 to
            // 4 only.
            for (std::size_t r = 0; r < others.size() && r < 4; ++r) {
                const Screen& t = *others[r];
                // Built from the screen's name rather than its row, so a screen keeps its keys
                // when another is plugged in or removed. The shift by 8 leaves the low bits for
                // the numbers 1 to 7 used inside the row.
                const std::uint64_t k = screen_key(t.name), rk = base ^ 0x200 ^ (k << 8);
                d.row_keys[r] = k;
                // True for a copy of any screen, not just this bar's; the status line says which
                // one.
                bool mirrors = t.mirror == "screen", window = t.mirror == "window";
                std::string status = mirrors    ? "Mirrors " + label_of(cur.screens, t.mirror_output)
                                     : window   ? "Shows one window"
                                     : t.active ? "Extends the desktop"
                                                : "Off";
                std::string label = screen_label(t);
                veska::container(ui, {.gap = 6.0f, .align = veska::Align::Stretch}, rk);
                row_of(rk ^ 1);
                veska::icon(
                    ui, veska::Icon::Monitor,
                    {.size = 20, .color = t.active ? th.color.primary : th.color.on_surface_muted, .key = rk ^ 2});
                veska::container(ui, {.align = veska::Align::Start}, rk ^ 3);
                veska::text(ui, label, {.key = rk ^ 4});
                veska::text(ui, status + " \u00b7 " + t.name,
                            {.role = veska::Text_Role::Caption, .muted = true, .key = rk ^ 5});
                veska::end(ui);
                veska::end(ui);
                std::string what = "What " + label + " shows";
                // No segment stands for showing a single window, so -1 leaves all three
                // unselected. Otherwise mirroring comes before the on state: a screen that is on
                // and mirrors gives 0, one that is on by itself 1, one that is off 2.
                veska::segmented(ui,
                                 mirrors    ? 0
                                 : window   ? -1
                                 : t.active ? 1
                                            : 2,
                                 modes, veska::handler_fn(display_row_handlers[r]),
                                 {.icons = mode_icons, .label = what, .width = 344, .disabled = busy, .key = rk ^ 6});
                // Ending the window is the same as asking for Extend: for a screen that is on,
                // display_commands then gives just "mirror off". The button sends the screen's
                // key, not a row.
                if (window)
                    veska::button(ui, "Stop showing the window",
                                  veska::box_msg(Msg{display_msg(Display_Kind::Set, k, 0, Display_Mode::Extend)}),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .disabled = busy,
                                   .icon = veska::Icon::X,
                                   .key = rk ^ 7});
                else
                    veska::button(ui, "Show one window instead\u2026",
                                  veska::box_msg(Msg{display_msg(Display_Kind::Pick, k)}),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .disabled = busy,
                                   .icon = veska::Icon::App_Window,
                                   .key = rk ^ 7});
                veska::end(ui);
            }
            if (others.size() > 4)
                veska::text(ui, "More screens are in Display settings.",
                            {.role = veska::Text_Role::Caption, .muted = true, .key = base ^ 18});
        }
    }
    if (!cur.layouts.empty()) {
        veska::text(ui, "Saved layouts", {.role = veska::Text_Role::Label, .key = base ^ 19});
        // Each row sends its position in the list, which display_update turns back into the
        // layout's name. Shifting the position by 12 keeps the row keys apart: the second row
        // mixes in 0x1000, the third 0x2000.
        for (std::size_t i = 0; i < cur.layouts.size(); ++i)
            veska::list_row(ui, cur.layouts[i].name,
                            {.on_click = veska::box_msg(Msg{display_msg(Display_Kind::Layout, 0, std::int64_t(i))}),
                             .icon = veska::Icon::Layout_Grid,
                             .disabled = busy,
                             .key = base ^ 0x300 ^ (std::uint64_t(i) << 12)});
    }
    row_of(base ^ 20);
    veska::box(ui, {.flex = 1, .key = base ^ 21});
    veska::button(ui, "Display settings", veska::box_msg(Msg{display_msg(Display_Kind::Settings)}),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Settings, .key = base ^ 22});
    // The three ends close the footer row, the column and the popover, in that order.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
