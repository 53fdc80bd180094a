// The start menu: a card at the bar's launcher button with the search field, the category
// chips beside the chosen category's apps (or the results while a query is typed), the home
// folders, and a footer with the user's name and the settings and power buttons.
#include <cstdlib>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// Bases to which a row's index is added, spaced at least 65536 apart so that neighbouring ranges
// don't meet. id_button isn't drawn here: it is looked up to find the bar's launcher button, so it
// must equal the id used there. id_row must likewise be the base used for the hit rows.
constexpr Widget_ID id_button = 0x52c00001, id_list = 0x1a010000, id_chips = 0x1a080000, id_chip = 0x1a070000,
                    id_app = 0x1a030000, id_star = 0x1a060000, id_place = 0x1a050000, id_settings = 0x1a040001,
                    id_power = 0x1a040002, id_row = 0x1a000000;
// The category and app lists and the list of hits share body_h, so the body keeps its height when
// hits replace the lists.
constexpr float body_h = 384, chips_w = 132, apps_w = 355;

// The content must be a View_Stack, or std::get throws. The background is set before the content
// is moved into the clickable wrapper.
View hover_box(Ctx& ctx, View content, Widget_ID id, Msg m) {
    const Theme& t = *ctx.theme;
    if (hovered(ctx, id)) std::get<View_Stack>(content.v).bg = tanvotheme::glass(t.fg, 0.07f);
    return clickable_left(ctx, std::move(content), std::move(m), id);
}

View chip(Ctx& ctx, const Panel& p, int index) {
    const Theme& t = *ctx.theme;
    std::string_view name = start_categories[std::size_t(index)];
    bool chosen = name == p.launcher.category;
    Widget_ID id = id_chip + Widget_ID(index);
    View row = stack(Stack_Direction::Row,
                     {View{View_Text{.str = std::string(name), .color = chosen ? t.fg : t.fg_muted, .size = t.text_sm,
                                     .overflow = Text_Overflow::Ellipsis}}},
                     0, 8);
    View_Stack& s = std::get<View_Stack>(row.v);
    s.height = 32;
    s.radius = t.radius_sm;
    s.cross_align = Cross_Align::Center;
    // The chosen chip keeps its accent even under the pointer; a chip neither chosen nor hovered
    // gets the default colour.
    s.bg = chosen ? tanvotheme::glass(t.accent, 0.16f) : hovered(ctx, id) ? tanvotheme::glass(t.fg, 0.06f) : Color{};
    // While an item menu is open the chip is drawn without a click handler, so a click there can't
    // switch the category under the menu.
    if (p.launcher.lmenu_idx >= 0) return row;
    return clickable_left(ctx, std::move(row), Msg{.kind = Kind::Start_Category, .num = index}, id);
}

// One app with two click zones side by side: the label launches on a left click and opens the item
// menu on a right click, and the star toggles the favourite. `index` is the position in the app
// list, not in the visible rows; it goes into both the messages and the widget ids. With an item
// menu open, neither zone takes clicks.
View app_row(Ctx& ctx, const Panel& p, const appdb::App_List& apps, int index) {
    const Theme& t = *ctx.theme;
    const appdb::App& a = apps.apps[std::size_t(index)];
    Widget_ID zone = id_app + Widget_ID(index), star_id = id_star + Widget_ID(index);
    // Both zones count as hovering the row. With the label alone, the star of an unpinned app
    // would vanish as soon as the pointer reached it.
    bool hover = hovered(ctx, zone) || hovered(ctx, star_id);
    // Compared by exact id, as in toggle_start_pin, so the star shows what a click will undo.
    bool pinned = std::ranges::find(p.launcher.settings.pins, a.id) != p.launcher.settings.pins.end();
    bool menu_open = p.launcher.lmenu_idx >= 0;
    View icon = a.icon_path.empty() ? app_monogram(ctx, a.name, 24) : View{View_Image{.path = a.icon_path, .size = {24, 24}}};
    View label = stack(Stack_Direction::Row,
                       {std::move(icon), flex(View{View_Text{.str = a.name, .color = t.fg, .size = t.text_sm,
                                                             .overflow = Text_Overflow::Ellipsis}})},
                       t.space_md);
    std::get<View_Stack>(label.v).cross_align = Cross_Align::Center;
    std::vector<View> kids;
    // flex lets the label take the width left over, which keeps the star at the right edge.
    kids.push_back(flex(menu_open ? std::move(label)
                                  : clickable_lr(ctx, std::move(label), Msg{.kind = Kind::Launcher_Launch, .num = index},
                                                 Msg{.kind = Kind::Launcher_Item_Menu, .num = index}, zone)));
    // A pinned app shows its star at all times, in the accent colour; others show a muted one
    // while hovered.
    if (hover || pinned) {
        View star = stack(Stack_Direction::Column, {glyph_view("\uf005", pinned ? t.accent : t.fg_muted, t.text_xs)});
        View_Stack& s = std::get<View_Stack>(star.v);
        s.width = s.height = 26;
        s.main_align = Main_Align::Center;
        s.cross_align = Cross_Align::Center;
        kids.push_back(menu_open ? std::move(star)
                                 : clickable_left(ctx, std::move(star), Msg{.kind = Kind::Start_Pin, .num = index}, star_id));
    }
    View row = stack(Stack_Direction::Row, std::move(kids), 0, 6);
    View_Stack& rs = std::get<View_Stack>(row.v);
    rs.height = 38;
    rs.radius = t.radius_sm;
    rs.cross_align = Cross_Align::Center;
    if (hover) rs.bg = tanvotheme::glass(t.fg, 0.07f);
    return row;
}

// The number is both the message's payload and part of the widget id, so two places must not share
// one.
View place(Ctx& ctx, std::string_view label, int number) {
    const Theme& t = *ctx.theme;
    View row = stack(Stack_Direction::Row,
                     {glyph_view("\uf07b", t.fg_muted, t.text_sm), text(std::string(label), t.fg, t.text_xs)}, 6, 7);
    std::get<View_Stack>(row.v).radius = t.radius_sm;
    std::get<View_Stack>(row.v).cross_align = Cross_Align::Center;
    return hover_box(ctx, std::move(row), id_place + Widget_ID(number), Msg{.kind = Kind::Launcher_Folder, .num = number});
}

View foot_button(Ctx& ctx, std::string_view glyph, Kind kind, Widget_ID id) {
    const Theme& t = *ctx.theme;
    View box = stack(Stack_Direction::Column, {glyph_view(glyph, t.fg_muted, t.text_md)});
    View_Stack& s = std::get<View_Stack>(box.v);
    s.width = s.height = 38;
    s.radius = t.radius_sm;
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    return hover_box(ctx, std::move(box), id, Msg{.kind = kind});
}

// Categories and apps, with an empty query.
View browse(Ctx& ctx, const Panel& p, const appdb::App_List& apps) {
    const Theme& t = *ctx.theme;
    std::vector<View> chips;
    // Chips get their index in start_categories, not their place in the column: when empty
    // categories are left out, the two differ, and the Start_Category message needs the former.
    for (int i : shown_categories(apps)) chips.push_back(chip(ctx, p, i));
    View chip_col = stack(Stack_Direction::Column, std::move(chips), 2);
    std::get<View_Stack>(chip_col.v).cross_align = Cross_Align::Stretch;

    std::vector<View> rows;
    // The values are app list indexes too: if category_apps gives {4, 9}, the second row sends 9.
    for (int i : category_apps(apps, p.launcher.category, p.launcher.settings.pins)) rows.push_back(app_row(ctx, p, apps, i));
    // Only the favourites get a hint on how to fill them. Categories after the first two have a
    // chip only when they have apps.
    if (rows.empty() && p.launcher.category == start_categories[0])
        rows.push_back(stack(Stack_Direction::Row,
                             {text("No favourites yet — hover an app and tap the star.", t.fg_muted, t.text_xs)}, 0, 10));
    View app_col = stack(Stack_Direction::Column, std::move(rows), 1, 4);
    std::get<View_Stack>(app_col.v).cross_align = Cross_Align::Stretch;

    View row = stack(Stack_Direction::Row,
                     {scroll(ctx, {chips_w, body_h}, std::move(chip_col), id_chips), rect(1, body_h, t.border),
                      scroll(ctx, {apps_w, body_h}, std::move(app_col), id_list)},
                     8);
    std::get<View_Stack>(row.v).height = body_h;
    return row;
}

// The results, with a query.
View results(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    const Launcher_State& l = p.launcher;
    // Reached when web search is off and nothing matched, or when a ':' or '>' query has no hit.
    if (l.results.hits.empty()) {
        View none = stack(Stack_Direction::Column, {text("No results", t.fg_muted, t.text_md)});
        View_Stack& s = std::get<View_Stack>(none.v);
        s.height = 90;
        s.main_align = Main_Align::Center;
        s.cross_align = Cross_Align::Center;
        return none;
    }
    std::vector<View> rows;
    // i is the position in the flat hit list, the same index that the selection and run_hit use.
    for (int i = 0; i < int(l.results.hits.size()); ++i) rows.push_back(hit_row(ctx, p, i));
    View col = stack(Stack_Direction::Column, std::move(rows), 1, 4);
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Stretch;
    // Shares id_list with the app list in browse. That works because a draw contains one or the
    // other, and it is the list that reveal_selection is given.
    return scroll(ctx, {startmenu_card_w - 2 * 8, body_h}, std::move(col), id_list);
}

}  // namespace

// Builds the card for one draw and updates launcher state on the way: selection, anchor and
// launcher_rect. The selection is settled first, so the rows built later in the same draw already
// show it.
View startmenu_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    Launcher_State& l = p.launcher;
    auto apps = appdb::apps();
    bool searching = false;
    // A query of spaces alone still shows the categories, in line with refilter, which trims it to
    // an empty query.
    for (char c : l.query) searching = searching || c != ' ';
    // Hovering must not move the selection while an item menu is open over the list.
    if (searching && l.lmenu_idx < 0) hover_selects(ctx, id_row, l.results.hits.size(), l.sel, l.last_hover);
    // With no hits, sel is 0 but there is no row to bring into view.
    if (searching && !l.results.hits.empty()) reveal_selection(ctx, id_row, id_list, l.sel, l.revealed);

    // open_launcher leaves this at -1. Once it is zero or more it is kept, so the card stays put
    // while the launcher is open.
    if (l.start_anchor < 0) {
        // The lookup key is the button's id with bit63 added. If no state is found, the empty Rect
        // has width 0, and startmenu_anchor centres on the pointer instead.
        auto it = ctx.widgets->states.find(id_button | bit63);
        Rect b = it != ctx.widgets->states.end() ? it->second.last_rect : Rect{};
        l.start_anchor = startmenu_anchor(b.x, b.w, ctx.input->mouse_pos[0]);
    }
    Card_Rect at = startmenu_rect(l.start_anchor, float(width), float(height), float(p.panel_height), p.panel_bottom);
    // Records the card's area for use outside this function. The drawing below takes just x0 from
    // it; the vertical place comes from main_align.
    p.launcher_rect = {at.x0, at.y0, at.x1, at.y1};

    View search = stack(Stack_Direction::Row,
                        {glyph_view("\uf002", t.fg_muted, t.text_md),
                         flex(launcher_field(ctx, p, "Search for apps and settings…", t.text_md))},
                        8, 12);
    View_Stack& ss = std::get<View_Stack>(search.v);
    ss.height = 46;
    ss.radius = t.radius_md;
    ss.cross_align = Cross_Align::Center;
    ss.bg = tanvotheme::glass(t.fg, 0.05f);

    View places = stack(Stack_Direction::Row,
                        {place(ctx, "Documents", 1), place(ctx, "Downloads", 2), place(ctx, "Pictures", 3),
                         flex(View{View_Spacer{0}})},
                        4);
    const char* user = std::getenv("USER");
    // An unset or empty USER falls back to "user", so the monogram and the label always have text.
    std::string name = user && *user ? user : "user";
    View footer = stack(Stack_Direction::Row,
                        {app_monogram(ctx, name, 28), text(name, t.fg, t.text_sm), flex(View{View_Spacer{0}}),
                         foot_button(ctx, "\uf013", Kind::Open_Settings, id_settings),
                         foot_button(ctx, "\uf011", Kind::Power_Open, id_power)},
                        8, 8);
    std::get<View_Stack>(footer.v).height = 48;
    std::get<View_Stack>(footer.v).cross_align = Cross_Align::Center;

    View_Stack card = popup_card(t, p, startmenu_card_w);
    card.spacing = card.padding = t.space_sm;
    // Top to bottom: search, body, a one-pixel line, places, footer. Apart from the body, the
    // parts are the same with and without a query.
    card.children = {std::move(search), searching ? results(ctx, p) : browse(ctx, p, *apps), rect(0, 1, t.border),
                     std::move(places), std::move(footer)};
    // The spacer of width x0 pushes the card to its horizontal place.
    View row = stack(Stack_Direction::Row, {View{View_Spacer{at.x0}}, View{std::move(card)}});
    View body = stack(Stack_Direction::Column, {std::move(row)});
    // With a bottom panel the card is packed against the lower end, otherwise against the top, on
    // the panel's side as in startmenu_rect.
    std::get<View_Stack>(body.v).main_align = p.panel_bottom ? Main_Align::End : Main_Align::Start;
    return body;
}

}  // namespace morrin_panel
