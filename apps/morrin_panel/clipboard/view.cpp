// The clipboard applet and its pop-up. Without the icon font, the marks are drawn or are
// characters of the panel's text font.
#include <algorithm>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "wl/glue.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// The row, delete, save and pin ids are bases to which the row number is added. The closest bases
// are 0x10000 apart, so they stay distinct for up to 65536 rows.
constexpr Widget_ID id_applet = 0x52C00026, id_search = 0x11C00002, id_list = 0x1A020000, id_row = 0x1A030000,
                    id_delete = 0x1A040000, id_save = 0x1A060000, id_pin = 0x1A070000;
constexpr float card_w = 460;

// A clipboard: a board with a clip on top and lines of writing cut out of it in `paper`.
View clipboard_mark(Color c, Color paper, float size) {
    // The clip takes 0.15 of the height and the board 0.85, with no gap, so the mark is exactly
    // `size` high: at 16 the board is 12 by 13.6 and the clip 6 by 2.4. `paper` has to be the
    // colour behind the mark for the lines to look cut out.
    float w = size * 0.75f, h = size;
    View_Stack board{.width = w, .height = h * 0.85f, .main_align = Main_Align::Center,
                     .cross_align = Cross_Align::Center, .bg = c, .radius = 2};
    board.spacing = 2;
    for (int i = 0; i < 3; ++i) board.children.push_back(rect(w * 0.55f, 1.5f, paper));
    View col = stack(Stack_Direction::Column, {rect(w * 0.5f, h * 0.15f, c, 1), View{std::move(board)}}, 0);
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Center;
    return col;
}

// A small icon button: the glyph muted at rest, in `c` on a tint of it under the pointer.
View clip_btn(Ctx& ctx, const std::string& glyph, Msg m, Widget_ID id, Color c) {
    const Theme& t = *ctx.theme;
    // Has to be the same id that clickable_left gets below, or the tint would not follow the
    // pointer over this button.
    bool hover = hovered(ctx, id);
    View_Stack box;
    box.width = 34;
    box.height = 40;
    box.radius = t.radius_sm;
    box.main_align = Main_Align::Center;
    box.cross_align = Cross_Align::Center;
    if (hover) box.bg = tanvotheme::glass(c, 0.18f);
    box.children = {text(glyph, hover ? c : t.fg_muted, t.text_sm)};
    return clickable_left(ctx, View{std::move(box)}, std::move(m), id);
}

}  // namespace

std::vector<View> applet_clipboard(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    bool paused = clip_paused(p.clip);
    // Open outranks paused: the accent shows while the card is up, and the danger colour only once
    // it is closed.
    Color c = p.clip_open ? t.accent : paused ? t.danger : t.fg_muted;
    // The message is picked from the state at the time of drawing, so one button both opens and
    // closes the card.
    return {bar_button(ctx, p, id_applet, {clipboard_mark(c, t.bg, 16)}, p.clip_open,
                       Msg{.kind = p.clip_open ? Kind::Clip_Close : Kind::Clip_Open},
                       paused ? "Clipboard — capture paused" : "Clipboard history")};
}

View clipboard_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    Clip_State& c = p.clip;
    // Comes before anything reads the entries, since a reread can replace both `entries` and the
    // `view` positions that point into it. It also keeps an open card up to date with new copies.
    clip_poll(c, wl::tq_now_ms());
    bool paused = clip_paused(c);

    // Typing goes to the search field while the card is open.
    ctx.widgets->focused_id = id_search | bit63;
    // The field shows c.query and doesn't change it: an edit travels as a Clip_Query message to
    // clip_update, which sets the query and with it the shown rows.
    View field = text_input_simple<Msg>(
        ctx, c.query, [](std::string s) { return Msg{.kind = Kind::Clip_Query, .text = std::move(s)}; }, id_search,
        {.placeholder = "Search clipboard…"});
    View header = stack(Stack_Direction::Row, {clipboard_mark(paused ? t.danger : t.fg_muted, t.surface_hi, 18), flex(std::move(field))},
                        8, 8);
    std::get<View_Stack>(header.v).cross_align = Cross_Align::Center;

    // Comes before the rows are built, because each row's look depends on c.sel, which is handed
    // over here.
    hover_selects(ctx, id_row, c.view.size(), c.sel, c.last_hover);

    std::vector<View> rows;
    for (std::size_t l = 0; l < c.view.size(); ++l) {
        // Two numbers are in play: `l` is the row, used for widget ids and the selection, and `m`
        // the position in `entries`, which the messages carry because the actions take that. A
        // pinned entry at position 2 shown first has the id id_row + 0 and sends index 2.
        int m = c.view[l];
        const Clip_Entry& e = c.entries[std::size_t(m)];
        bool selected = int(l) == c.sel;
        // The strip is there in unselected rows too, so the contents don't shift sideways when the
        // selection moves.
        View lead = rect(3, 40, selected ? t.accent : Color{}, 3);
        View mark = e.image ? View{View_Image{.path = e.path, .size = {40, 40}, .radius = 4}}
                            : clipboard_mark(selected ? t.accent : t.fg_muted, t.surface_hi, 16);
        std::string label = e.image ? "Image · " + std::to_string(e.size) + " bytes" : e.preview;
        // A preview can hold several lines of text, but a row has room for one.
        std::ranges::replace(label, '\n', ' ');
        std::ranges::replace(label, '\t', ' ');
        // The label is limited twice: to 46 by ellipsize, then to a width of 336, which catches
        // text made of wide letters.
        View preview = stack(Stack_Direction::Row,
                             {mark, View{View_Text{.str = ellipsize(label, 46), .color = t.fg, .size = t.text_sm,
                                                   .max_width = 336, .overflow = Text_Overflow::Ellipsis}}},
                             8);
        std::get<View_Stack>(preview.v).cross_align = Cross_Align::Center;
        std::get<View_Stack>(preview.v).height = 40;
        // Only the preview is clickable for copying. The buttons stand beside it, not inside it,
        // so pressing Pin or Delete doesn't also copy the entry and close the card.
        std::vector<View> kids = {
            lead, flex(clickable_left(ctx, std::move(preview), Msg{.kind = Kind::Clip_Copy, .index = m}, id_row + l)),
            clip_btn(ctx, e.pinned ? "Unpin" : "Pin", Msg{.kind = Kind::Clip_Pin, .index = m}, id_pin + l,
                     e.pinned ? t.accent : t.fg_muted)};
        // Only pictures get the button, as clip_save refuses a text entry.
        if (e.image) kids.push_back(clip_btn(ctx, "Save", Msg{.kind = Kind::Clip_Save, .index = m}, id_save + l, t.accent));
        kids.push_back(clip_btn(ctx, "×", Msg{.kind = Kind::Clip_Delete, .index = m}, id_delete + l, t.danger));
        View row = stack(Stack_Direction::Row, std::move(kids), 6);
        View_Stack& rs = std::get<View_Stack>(row.v);
        rs.width = 446;
        rs.cross_align = Cross_Align::Center;
        rs.radius = t.radius_sm;
        if (selected) rs.bg = tanvotheme::glass(t.accent, 0.16f);
        rows.push_back(std::move(row));
    }

    // With no rows, c.sel is still a number but names no row to scroll to.
    if (!c.view.empty()) reveal_selection(ctx, id_row, id_list, c.sel, c.revealed);

    View list = View{View_Spacer{0}};
    if (!c.view.empty()) {
        View col = stack(Stack_Direction::Column, std::move(rows), 2, 8);
        list = scroll(ctx, {card_w, 420}, std::move(col), id_list, {.wheel_step = 40});
    } else {
        // Tells an empty history from a search that left out every entry.
        View empty = stack(Stack_Direction::Row,
                           {text(c.entries.empty() ? "Clipboard history is empty" : "No matching entries", t.fg_muted,
                                 t.text_sm)},
                           0, 16);
        std::get<View_Stack>(empty.v).main_align = Main_Align::Center;
        list = std::move(empty);
    }

    Button_Style priv = paused ? Button_Style{.bg = t.danger, .fg = t.on_accent, .radius = t.radius_sm, .font_size = t.text_xs}
                               : Button_Style{.bg = t.surface, .fg = t.fg_muted, .radius = t.radius_sm, .font_size = t.text_xs};
    // The flexible spacer takes the spare width and so pushes Clear to the far end, away from the
    // private button.
    View footer = stack(
        Stack_Direction::Row,
        {button(ctx, paused ? "Recording paused" : "Private", Msg{.kind = Kind::Clip_Private}, 0, priv),
         flex(View{View_Spacer{0}}),
         button(ctx, "Clear", Msg{.kind = Kind::Clip_Clear}, 0,
                {.bg = t.surface, .fg = t.danger, .radius = t.radius_sm, .font_size = t.text_xs})},
        8, 8);
    std::get<View_Stack>(footer.v).cross_align = Cross_Align::Center;

    // The card's own padding and spacing are dropped so that nothing parts the dividers from the
    // sections; header, list and footer bring their own padding.
    View_Stack card = popup_card(t, p, card_w);
    card.spacing = 0;
    card.padding = 0;
    card.children = {std::move(header), rect(0, 1, t.border), std::move(list), rect(0, 1, t.border), std::move(footer)};
    // id_applet is also the id of the bar button, which ties the card to the applet.
    return anchor_card(ctx, p, id_applet, p.clip_x, p.clip_rect, card_w, View{std::move(card)}, width, height);
}

}  // namespace morrin_panel
