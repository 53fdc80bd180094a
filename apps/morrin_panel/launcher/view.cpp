// The launcher's pop-up: a search card centred near the top over a dimmed backdrop, with
// the query and its mode, the results in their groups, and a footer; the result rows and
// the search field the start menu shares; and the app item menu drawn above either.
#include <sys/stat.h>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/desktop.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// Turns the panel's Launcher_State into a view tree each time it is called. launcher_overlay is
// the way in: it builds the body for the configured mode and adds the item menu when lmenu_idx
// names an app. Building also writes state: hovering moves the selection before the rows are made,
// the search field takes the keyboard focus, and launcher_rect and lmenu_rect record where the
// cards lie. Nothing is launched or pinned here; clicks and typing leave as Msg values that carry
// an index or the new text.
constexpr float launcher_card_w = 660, header_h = 62, results_h = 432, empty_h = 120, footer_h = 34,
                launcher_margin = 72;
// A row's id is id_result_row plus its index. id_results lies 0x10000 above that base, so the two
// cannot meet below 65,536 rows.
constexpr Widget_ID id_field = 0x11c00001, id_results = 0x1a010000, id_result_row = 0x1a000000;

// Strips spaces only, not tabs, and gives an empty view for a query of nothing but spaces. The
// result points into the caller's string, so it is valid only while that string is unchanged.
std::string_view trimmed(std::string_view q) {
    while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
    while (!q.empty() && q.back() == ' ') q.remove_suffix(1);
    return q;
}

// Changes only the bytes a to z, so UTF-8 letters pass through intact: "Café" becomes "CAFé".
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The word shown beside Enter on the selected row. Kinds without a case, such as App and File,
// read "open", so a new kind that does something else on Enter needs a case here.
std::string_view action_word(Hit_Kind k) {
    switch (k) {
        case Hit_Kind::Window:
            return "switch";
        case Hit_Kind::Emoji:
        case Hit_Kind::Calc:
            return "copy";
        case Hit_Kind::Web:
            return "search";
        case Hit_Kind::System:
        case Hit_Kind::Command:
            return "run";
        default:
            return "open";
    }
}

std::string_view kind_glyph(const Hit& h) {
    switch (h.kind) {
        case Hit_Kind::File:
            return h.glyph;
        case Hit_Kind::Window:
            return "\uf2d0";
        case Hit_Kind::System:
            return h.action != 0 ? "\uf011" : "\uf013";
        case Hit_Kind::Command:
            return "\uf120";
        case Hit_Kind::Web:
            return "\uf0ac";
        case Hit_Kind::Calc:
            return "\uf1ec";
        // App and Emoji normally get their picture in hit_icon before this is asked.
        default:
            return {};
    }
}

View centred(View child, float w, float h, Color bg, float radius) {
    View_Stack s;
    s.width = w;
    s.height = h;
    s.radius = radius;
    s.bg = bg;
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.children = {std::move(child)};
    return View{std::move(s)};
}

// The row's picture: the app's icon (its monogram without one), the emoji itself, or the
// kind's glyph on a tile.
View hit_icon(Ctx& ctx, const Hit& h, const appdb::App_List& apps) {
    const Theme& t = *ctx.theme;
    // The index is checked against the list before use. An app hit that does not fit falls through
    // to the last return, where kind_glyph has nothing for it and the tile stays blank.
    if (h.kind == Hit_Kind::App && h.app >= 0 && std::size_t(h.app) < apps.apps.size()) {
        const appdb::App& a = apps.apps[std::size_t(h.app)];
        if (!a.icon_path.empty()) return View{View_Image{.path = a.icon_path, .size = {36, 36}}};
        return app_monogram(ctx, a.name, 36);
    }
    if (h.kind == Hit_Kind::Emoji)
        return centred(text(h.text, t.fg, t.text_lg * 1.2f), 36, 36, tanvotheme::glass(t.fg, 0.045f), 9);
    if (h.kind == Hit_Kind::Calc)
        return centred(glyph_view(kind_glyph(h), t.accent, t.text_lg), 36, 36, tanvotheme::glass(t.accent, 0.18f), 9);
    return centred(glyph_view(kind_glyph(h), t.fg_muted, t.text_lg * 0.95f), 36, 36, tanvotheme::glass(t.fg, 0.05f), 9);
}

// Expects a trimmed query, since a leading space would hide the prefix. The prefixes are tested
// before the sum, so ">2+2" is a command and not a calculation.
std::string_view query_mode(std::string_view q) {
    if (q.starts_with('>')) return "Command";
    if (q.starts_with(':')) return "Emoji";
    if (!q.empty() && try_compute(q)) return "Calculator";
    return "Search";
}

// Matches the exact words query_mode returns; a mode renamed only there would get the search
// glyph.
std::string_view mode_glyph(std::string_view mode) {
    if (mode == "Command") return "\uf120";
    if (mode == "Emoji") return "\uf118";
    if (mode == "Calculator") return "\uf1ec";
    return "\uf002";
}

View launcher_popup(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    Launcher_State& l = p.launcher;
    const Results& r = l.results;
    std::string_view q = trimmed(l.query);

    // Must run before the rows are built, because hit_row reads l.sel for its highlight. It is
    // held back while the item menu is open, so that moving over the menu does not select rows
    // behind it.
    if (l.lmenu_idx < 0) hover_selects(ctx, id_result_row, r.hits.size(), l.sel, l.last_hover);
    if (!r.hits.empty()) reveal_selection(ctx, id_result_row, id_results, l.sel, l.revealed);

    std::string_view mode = query_mode(q);
    View field = launcher_field(ctx, p, "Search apps, windows, emoji…   > command   : emoji   2+2", t.text_lg * 1.05f);
    View_Stack pill;
    pill.padding = 5;
    pill.radius = t.radius_sm;
    pill.bg = tanvotheme::glass(t.fg, 0.05f);
    pill.children = {text(std::string(mode), t.fg_muted, t.text_xs)};
    View header = stack(Stack_Direction::Row,
                        {glyph_view(mode_glyph(mode), t.fg_muted, t.text_lg * 1.05f), flex(std::move(field)),
                         View{std::move(pill)}},
                        12, 12);
    // stack() hands back a View, so fields it takes no argument for are set through the variant;
    // std::get throws if it ever holds another type.
    std::get<View_Stack>(header.v).height = header_h;
    std::get<View_Stack>(header.v).cross_align = Cross_Align::Center;

    std::vector<View> card_kids;
    card_kids.push_back(std::move(header));
    card_kids.push_back(rect(0, 1, t.border));
    if (!r.hits.empty()) {
        std::vector<View> rows;
        for (const Hit_Group& g : r.groups) {
            View head = stack(Stack_Direction::Row,
                              {glyph_view(g.glyph, t.fg_muted, t.text_xs), text(upper_ascii(g.title), t.fg_muted, t.text_xs),
                               flex(View{View_Spacer{0}}), text(std::to_string(g.count), t.fg_muted, t.text_xs)},
                              8, 8);
            std::get<View_Stack>(head.v).cross_align = Cross_Align::Center;
            rows.push_back(std::move(head));
            // A group is a range in the one flat hit list: first 3 and count 2 draw hits 3 and 4.
            // Selection, row ids and messages use this flat index, so headings take no number.
            for (int i = g.first; i < g.first + g.count; ++i) rows.push_back(hit_row(ctx, p, i));
        }
        View col = stack(Stack_Direction::Column, std::move(rows), 1, 6);
        std::get<View_Stack>(col.v).cross_align = Cross_Align::Stretch;
        // The list area has a fixed height, so one hit makes the card as tall as fifty do; longer
        // lists scroll inside it.
        card_kids.push_back(scroll(ctx, {launcher_card_w, results_h}, std::move(col), id_results));
    } else {
        View empty = stack(Stack_Direction::Column,
                           {glyph_view("\uf002", t.fg_muted, 22),
                            text(q.starts_with('>') ? "Type a command to run, then press Enter" : "No results — try fewer words",
                                 t.fg_muted, t.text_md)},
                           12);
        View_Stack& es = std::get<View_Stack>(empty.v);
        es.height = empty_h;
        es.main_align = Main_Align::Center;
        es.cross_align = Cross_Align::Center;
        card_kids.push_back(std::move(empty));
    }
    card_kids.push_back(rect(0, 1, t.border));
    View footer = stack(Stack_Direction::Row,
                        {text("● Tanvo", t.fg_muted, t.text_xs),
                         text(std::to_string(r.hits.size()) + " results", t.fg_muted, t.text_xs),
                         flex(View{View_Spacer{0}}), text("↑↓ navigate", t.fg_muted, t.text_xs),
                         text("Enter open", t.fg_muted, t.text_xs), text("Esc close", t.fg_muted, t.text_xs)},
                        12, 8);
    std::get<View_Stack>(footer.v).height = footer_h;
    std::get<View_Stack>(footer.v).cross_align = Cross_Align::Center;
    card_kids.push_back(std::move(footer));

    // Centred by hand: an output 1920 wide gives 630, with the right edge at 1290.
    float left = (float(width) - launcher_card_w) / 2;
    // Only a bar at the top pushes the card down: a 40 px bar there gives 112, a bottom bar 72.
    float top = launcher_margin + (p.panel_bottom ? 0.f : float(p.panel_height));
    // Adds up the parts pushed into card_kids, the two 1s being the separator lines: 530 with
    // results, 218 without. A part added or resized above must be changed here too, or
    // launcher_rect no longer matches the drawn card.
    float h = header_h + 1 + (r.hits.empty() ? empty_h : results_h) + 1 + footer_h;
    p.launcher_rect = {left, top, left + launcher_card_w, top + h};

    View_Stack card = popup_card(t, p, launcher_card_w);
    // The height sum counts no gaps, so the card may have neither spacing nor padding.
    card.spacing = 0;
    card.padding = 0;
    // Opaque, unlike the small cards: a list of results must not show the window behind it.
    card.bg = tanvotheme::glass(t.surface_hi, 1.0f);
    card.children = std::move(card_kids);
    View_Stack backdrop;
    backdrop.padding = launcher_margin;
    backdrop.cross_align = Cross_Align::Center;
    backdrop.bg = Color{0, 0, 0, 0.45f};
    backdrop.children = {View{std::move(card)}};
    return View{std::move(backdrop)};
}

// The app item menu, pinned at its place above the launcher or the start menu.
View item_menu_view(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    Launcher_State& l = p.launcher;
    auto apps = appdb::apps();
    // A negative index means the menu is closed, and one past the end of the list names no app.
    // Both give an empty spacer, so launcher_overlay can add the result without asking.
    if (l.lmenu_idx < 0 || std::size_t(l.lmenu_idx) >= apps->apps.size()) return View{View_Spacer{0}};
    const appdb::App& app = apps->apps[std::size_t(l.lmenu_idx)];
    struct stat st{};
    // The dock's pins, the panel's pins and the desktop shortcut are looked up on each build, so
    // the rows follow the current state. Any stat failure counts as no shortcut.
    Item_Menu menu = item_menu(app, read_dock_conf(), p.pinned, ::stat(desktop_shortcut_path(app.id).c_str(), &st) == 0);
    // The same rectangle sets the overlay's anchor and lmenu_rect, which keeps the recorded place
    // and the drawn menu together.
    Card_Rect at = item_menu_rect(l.lmenu_x, l.lmenu_y, menu.height, float(width), float(height));
    p.lmenu_rect = {at.x0, at.y0, at.x1, at.y1};

    constexpr float row_w = item_menu_w - 2 * 8;
    std::vector<View> rows = {stack(Stack_Direction::Row, {text(ellipsize(app.name, 26), t.fg_muted, t.text_xs)}, 0, t.space_sm)};
    for (const Item_Row& row : menu.rows) {
        // A disabled row is plain text without a message, so a click on it triggers no action.
        if (!row.enabled) {
            rows.push_back(stack(Stack_Direction::Row, {text(std::string(row.label), t.fg_muted, t.text_sm)}, 0, 8));
            continue;
        }
        // The last branch catches every action not named before it, so a new Item_Action without
        // its own branch would send the panel pin message. num is the app's index, not a hit's.
        Msg m{.kind = row.action == Item_Action::Launch      ? Kind::Launcher_Launch
                      : row.action == Item_Action::Dock_Pin  ? Kind::Launcher_Item_Dock_Pin
                      : row.action == Item_Action::Desktop   ? Kind::Launcher_Item_Desktop
                                                              : Kind::Launcher_Item_Panel_Pin,
              .num = l.lmenu_idx};
        rows.push_back(menu_row(ctx, std::string(row.label), std::move(m), false, row.key, row_w));
    }
    Card_Shape shape = menu_shape;
    shape.width = item_menu_w;
    View c = card(ctx, p, std::move(rows), shape);
    // Holds the card to the height it was placed with, whatever its rows would add up to.
    std::get<View_Stack>(c.v).height = menu.height;
    return View{View_Overlay{.anchor = {at.x0, at.y0, 0, 0}, .child = view_ref(std::move(c)), .no_shadow = true, .pin = true}};
}

}  // namespace

// Every build takes the focus again, so call this only while the launcher should get the keys. The
// text shown is launcher.query, and an edit comes back as a Launcher_Query message with the new
// string.
View launcher_field(Ctx& ctx, Panel& p, std::string placeholder, float size) {
    const Theme& t = *ctx.theme;
    // Typing goes to the search field while the launcher is open.
    ctx.widgets->focused_id = id_field | bit63;
    View field = text_input_simple<Msg>(
        ctx, p.launcher.query, [](std::string s) { return Msg{.kind = Kind::Launcher_Query, .name = std::move(s)}; },
        id_field, {.placeholder = std::move(placeholder), .font_size = size, .fg = t.fg});
    // Bare on the card: the field's box and outline are the card's.
    auto& box = std::get<View_Text_Input>(field.v);
    box.color_bg = box.color_border = box.color_border_idle = Color{};
    // The field has the focus from the start, so a hint hidden by focus would never be seen.
    box.placeholder_focused = true;
    return field;
}

// index must lie within the current hits; it is used without a check.
View hit_row(Ctx& ctx, Panel& p, int index) {
    const Theme& t = *ctx.theme;
    const Launcher_State& l = p.launcher;
    const Hit& h = l.results.hits[std::size_t(index)];
    auto apps = appdb::apps();
    bool sel = l.sel == index;
    View titles = stack(Stack_Direction::Column,
                        {View{View_Text{.str = ellipsize(h.title, 52), .color = t.fg,
                                        .size = h.kind == Hit_Kind::Calc ? t.text_lg : t.text_md,
                                        .overflow = Text_Overflow::Ellipsis}},
                         View{View_Text{.str = ellipsize(h.subtitle, 64), .color = t.fg_muted, .size = t.text_xs,
                                        .overflow = Text_Overflow::Ellipsis}}},
                        1);
    // The 3 px strip is in each row and merely has no colour when unselected, so icon and titles
    // do not shift as the selection moves.
    std::vector<View> kids = {rect(3, 36, sel ? t.accent : Color{}, 3), hit_icon(ctx, h, *apps), flex(std::move(titles))};
    if (sel) {
        kids.push_back(text(std::string(action_word(h.kind)), t.fg_muted, t.text_xs));
        View_Stack pill;
        pill.padding = 3;
        pill.radius = 5;
        pill.bg = tanvotheme::glass(t.fg, 0.07f);
        pill.children = {text("Enter", t.fg_muted, t.text_xs * 0.9f)};
        kids.push_back(View{std::move(pill)});
    }
    View row = stack(Stack_Direction::Row, std::move(kids), 12, 9);
    View_Stack& rs = std::get<View_Stack>(row.v);
    // Grows with the theme's text but never below 54: sizes 14 and 11 add up to 51 and give 54,
    // sizes 20 and 16 give 62.
    rs.height = std::max(54.f, t.text_md + t.text_xs + 26);
    rs.radius = t.radius_md;
    rs.cross_align = Cross_Align::Center;
    rs.bg = sel ? tanvotheme::glass(t.accent, 0.16f) : Color{};
    // While the item menu is open, clicks reach only the menu.
    if (l.lmenu_idx >= 0) return row;
    // The two messages count differently: a left click sends the position among the hits, a right
    // click the app's index in the app list. The first hit may well be app 17.
    Msg run{.kind = Kind::Launcher_Run, .num = index};
    if (h.kind == Hit_Kind::App)
        return clickable_lr(ctx, std::move(row), run, Msg{.kind = Kind::Launcher_Item_Menu, .num = h.app},
                            id_result_row + Widget_ID(index));
    // hover_selects and reveal_selection are given the same base id, so the id has to stay base
    // plus index.
    return clickable_left(ctx, std::move(row), run, id_result_row + Widget_ID(index));
}

View launcher_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    View body = p.launcher.settings.mode == Launcher_Mode::Start_Menu ? startmenu_overlay(ctx, p, width, height)
                                                                       : launcher_popup(ctx, p, width);
    // The body can take the full height, because the item menu is either an empty spacer or an
    // overlay pinned at its own place.
    View col = stack(Stack_Direction::Column, {flex(std::move(body)), item_menu_view(ctx, p, width, height)});
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Stretch;
    return col;
}

}  // namespace morrin_panel
