/*
 * Draws the popup of a taskbar cell from the state that the taskbar's message handlers keep.
 * taskbar_cell_popups is called for a cell and builds something only if the open popup is that
 * cell's, as a context menu or as a list of window cards. Nothing is changed here: items and cards
 * carry messages, and the handlers act on them and close the popup. Node keys are derived from the
 * cell key and the popup's generation.
 */
#include "apps/tanvo_shell/taskbar/taskbar_menus.hpp"

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"

namespace tanvo_shell {

// Walks the characters once and remembers where the n-th one starts, as the cut is needed only if
// another follows. With n = 3, "abcd" sets cut to 2 and becomes "ab…", while "abc" comes back
// whole. For n = 0 any text gives an empty string.
std::string short_text(std::string_view text, std::size_t n) {
    // The byte offset of each character's start; a lead byte takes its continuation bytes.
    auto next = [&](std::size_t i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading bits give the length: 110 is 2 bytes, 1110 is 3 and 11110 is 4. A sequence
        // that is cut off or lacks a continuation byte counts as one byte, so the walk always
        // advances and never reads past the end.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > text.size()) return i + 1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return i + 1;
        return i + len;
    };
    std::size_t count = 0, cut = 0;
    for (std::size_t i = 0; i < text.size(); i = next(i)) {
        if (count + 1 == n) cut = i;
        if (++count > n) return n == 0 ? std::string() : std::string(text.substr(0, cut)) + "…";
    }
    return std::string(text);
}

namespace {

void context_menu(State& s, veska::Ui& ui, const Taskbar_Group& g, const Cell_Anchor& at) {
    // The generation gives each opening a new key, and the final 1 here against 2 in window_list
    // keeps the two popups of one cell apart.
    const std::uint64_t key = at.key ^ (s.taskbar.menu_generation << 40) ^ 1;
    if (!veska::menu(ui, at.button, true, veska::box_msg(Msg{Taskbar_Menu_Close{}}),
                     {.placement = at.side, .key = key}))
        return;
    std::uint64_t item = key ^ 0x100;
    const appdb::App* app = taskbar_app(s, g.id);
    // A separator only between parts: a menu of just the close item starts with it.
    if (app) {
        for (std::size_t i = 0; i < app->actions.size(); ++i)
            veska::menu_item(ui, app->actions[i].name, veska::box_msg(Msg{Taskbar_Launch{g.key, std::int64_t(i)}}),
                             {.theme_icon = app->actions[i].icon, .key = ++item});
        // Stands in for an empty action list; -1 starts the application's main command.
        if (app->actions.empty())
            veska::menu_item(ui, g.windows.empty() ? "Open" : "New window",
                             veska::box_msg(Msg{Taskbar_Launch{g.key, -1}}), {.theme_icon = app->icon, .key = ++item});
    }
    // An anonymous key names no application, so there is nothing a pin could start later.
    if (!anonymous_key(g.id)) {
        if (app) veska::separator(ui, ++item);
        veska::menu_item(ui, g.pinned ? "Unpin from taskbar" : "Pin to taskbar",
                         veska::box_msg(Msg{Taskbar_Pin{g.key}}), {.key = ++item});
    }
    if (!g.windows.empty()) {
        if (app || !anonymous_key(g.id)) veska::separator(ui, ++item);
        veska::menu_item(ui, g.windows.size() == 1 ? "Close window" : "Close all windows",
                         veska::box_msg(Msg{Taskbar_Close{g.key}}), {.key = ++item});
    }
    veska::end(ui);
}

void window_list(State& s, veska::Ui& ui, const Taskbar_Group& g, const Cell_Anchor& at) {
    const std::uint64_t key = at.key ^ (s.taskbar.menu_generation << 40) ^ 2;
    if (!veska::popover(ui, at.button, true, veska::box_msg(Msg{Taskbar_Menu_Close{}}),
                        {.placement = at.side, .key = key}))
        return;
    const veska::Theme& th = ui.tree.theme;
    // In a side bar the cards stack downwards and scroll beyond 660; otherwise they lie in a row.
    // Either container is closed by the first of the two ends after the loop, the popover by the
    // second.
    if (at.vertical)
        veska::scroll(ui, {.gap = 8.0f, .padding = 8.0f, .max_height = 660}, key ^ 0x10);
    else
        veska::container(ui, {.axis = veska::Axis::Row, .gap = 8.0f, .padding = 8.0f}, key ^ 0x10);
    const std::string icon = taskbar_icon(s, g);
    for (const veska::Toplevel_Info& w : g.windows) {
        // Keyed by window id rather than position, so a card keeps its key when another window
        // closes. The odd multiplier maps different ids to different values and spreads them over
        // the high bits, away from the small numbers mixed in below.
        const std::uint64_t card_key = key ^ (w.id * 0x9e3779b97f4a7c15ull) ^ 0x20;
        const std::string title = w.title.empty() ? std::string("Untitled window") : w.title;
        veska::Node card = veska::container(ui,
                                            {.gap = 6.0f,
                                             .padding = 6.0f,
                                             .align = veska::Align::Stretch,
                                             .width = 200,
                                             .bg = th.color.fill,
                                             .radius = th.radius.lg * 10 / 12},
                                            card_key);
        // 188 is the card's 200 less 6 of padding on each side. The fixed size keeps a card the
        // same whether it holds a picture or the icon.
        veska::container(ui,
                         {.axis = veska::Axis::Stack,
                          .align = veska::Align::Center,
                          .justify = veska::Justify::Center,
                          .width = 188,
                          .height = 120,
                          .bg = th.color.surface_variant,
                          .radius = th.radius.lg * 6 / 12},
                         card_key ^ 1);
        // The node gets a pointer into the popup's picture map, whose images taskbar_menu_close
        // destroys. A window without a picture yet shows the application's icon.
        if (auto pic = s.taskbar.thumbs.find(w.id); pic != s.taskbar.thumbs.end())
            veska::image(ui, &pic->second,
                         {.width = 188, .height = 120, .radius = th.radius.lg * 6 / 12, .key = card_key ^ 2});
        else
            veska::theme_icon(ui, icon, 32, {}, veska::Icon::Circle, card_key ^ 3);
        veska::end(ui);
        // Only the visible caption is shortened; the clickable's label keeps the full title.
        veska::text(ui, short_text(title, 28),
                    {.role = veska::Text_Role::Caption, .nowrap = true, .key = card_key ^ 4});
        veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{Taskbar_Pick{w.id}}), .label = title});
        // A drag resting on the card raises its window too, through the same steps as a click.
        veska::drag_rest(ui, card, veska::handler_msg<veska::Drag_Rest>(Msg{Taskbar_Rest_Pick{w.id}}), "", false);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void taskbar_cell_popups(State& s, veska::Ui& ui, const Taskbar_Group& g, const Cell_Anchor& at) {
    const Taskbar_Popup& p = s.taskbar;
    // The surface must match as well, because an application can have the same group key on
    // several bars.
    if (p.menu_group != g.key || p.menu_surface != ui.surface_tag) return;
    if (p.menu == Taskbar_Menu::Context) context_menu(s, ui, g, at);
    if (p.menu == Taskbar_Menu::Windows) window_list(s, ui, g, at);
}

}  // namespace tanvo_shell
