// The launcher's pop-up: a search card centred near the top over a dimmed backdrop, with
// the query and its mode, the results in their groups, and a footer.
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

constexpr float card_w = 660, header_h = 62, results_h = 432, empty_h = 120, footer_h = 34, margin = 72;
constexpr Widget_ID id_results = 0x1a010000, id_row = 0x1a000000;

Color tinted(Color c, float a) {
    c[3] *= a;
    return c;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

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

// The row's tile: the first letter of its title (an emoji is its own picture).
View tile(const Theme& t, const Hit& h) {
    std::string mark = h.kind == Hit_Kind::Emoji ? h.text : ellipsize(h.title, 1);
    if (mark.ends_with("…")) mark.resize(mark.size() - std::string_view("…").size());
    Color bg = h.kind == Hit_Kind::Calc ? tinted(t.accent, 0.18f) : tinted(t.fg, 0.05f);
    Color fg = h.kind == Hit_Kind::Calc ? t.accent : t.fg_muted;
    View_Stack s;
    s.width = s.height = 36;
    s.radius = 9;
    s.bg = bg;
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.children = {text(mark, fg, t.text_lg)};
    return View{std::move(s)};
}

View hit_row(Ctx& ctx, Panel& p, int index) {
    const Theme& t = *ctx.theme;
    const Hit& h = p.launcher.results.hits[std::size_t(index)];
    bool sel = p.launcher.sel == index;
    View titles = stack(Stack_Direction::Column,
                        {View{View_Text{.str = ellipsize(h.title, 52), .color = t.fg,
                                        .size = h.kind == Hit_Kind::Calc ? t.text_lg : t.text_md,
                                        .overflow = Text_Overflow::Ellipsis}},
                         View{View_Text{.str = ellipsize(h.subtitle, 64), .color = t.fg_muted, .size = t.text_xs,
                                        .overflow = Text_Overflow::Ellipsis}}},
                        1);
    std::vector<View> kids = {rect(3, 36, sel ? t.accent : Color{}, 3), tile(t, h),
                              View{View_Flex{.weight = 1, .child = view_ref(std::move(titles))}}};
    if (sel) {
        kids.push_back(text(std::string(action_word(h.kind)), t.fg_muted, t.text_xs));
        View_Stack pill;
        pill.padding = 3;
        pill.radius = 5;
        pill.bg = tinted(t.fg, 0.07f);
        pill.children = {text("Enter", t.fg_muted, t.text_xs * 0.9f)};
        kids.push_back(View{std::move(pill)});
    }
    View_Stack row;
    row.direction = Stack_Direction::Row;
    row.padding = 9;
    row.spacing = 12;
    row.height = std::max(54.f, t.text_md + t.text_xs + 26);
    row.radius = t.radius_md;
    row.cross_align = Cross_Align::Center;
    row.bg = sel ? tinted(t.accent, 0.16f) : Color{};
    row.children = std::move(kids);
    return clickable_left(ctx, View{std::move(row)}, Msg{.kind = Kind::Launcher_Run, .num = index},
                          id_row + Widget_ID(index));
}

std::string_view query_mode(std::string_view q) {
    if (q.starts_with('>')) return "Command";
    if (q.starts_with(':')) return "Emoji";
    if (!q.empty() && try_compute(q)) return "Calculator";
    return "Search";
}

}  // namespace

View launcher_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    Launcher_State& l = p.launcher;
    const Results& r = l.results;
    std::string_view q = l.query;
    while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
    while (!q.empty() && q.back() == ' ') q.remove_suffix(1);

    // The pointer moving onto another row selects it.
    int hovered = -1;
    for (int i = 0; i < int(r.hits.size()); ++i)
        if (widget_hovered(*ctx.widgets, id_row + Widget_ID(i), ctx.input->mouse_pos)) {
            hovered = i;
            break;
        }
    if (hovered >= 0 && hovered != l.last_hover) l.sel = hovered;
    l.last_hover = hovered;

    View field = l.query.empty()
                     ? text("Search apps, windows, emoji…   > command   : emoji   2+2", t.fg_muted, t.text_lg * 1.05f)
                     : text(l.query, t.fg, t.text_lg * 1.05f);
    View_Stack pill;
    pill.padding = 5;
    pill.radius = t.radius_sm;
    pill.bg = tinted(t.fg, 0.05f);
    pill.children = {text(std::string(query_mode(q)), t.fg_muted, t.text_xs)};
    View_Stack header;
    header.direction = Stack_Direction::Row;
    header.height = header_h;
    header.padding = 12;
    header.spacing = 12;
    header.cross_align = Cross_Align::Center;
    header.children = {View{View_Flex{.weight = 1, .child = view_ref(std::move(field))}}, View{std::move(pill)}};

    std::vector<View> card_kids;
    card_kids.push_back(View{std::move(header)});
    card_kids.push_back(rect(0, 1, t.border));
    if (!r.hits.empty()) {
        std::vector<View> rows;
        for (const Hit_Group& g : r.groups) {
            View gap{View_Spacer{0}};
            View head = stack(Stack_Direction::Row,
                              {text(upper_ascii(g.title), t.fg_muted, t.text_xs),
                               View{View_Flex{.weight = 1, .child = view_ref(std::move(gap))}},
                               text(std::to_string(g.count), t.fg_muted, t.text_xs)},
                              8, 8);
            rows.push_back(std::move(head));
            for (int i = g.first; i < g.first + g.count; ++i) rows.push_back(hit_row(ctx, p, i));
        }
        View_Stack col;
        col.spacing = 1;
        col.padding = 6;
        col.cross_align = Cross_Align::Stretch;
        col.children = std::move(rows);
        card_kids.push_back(scroll(ctx, {card_w, results_h}, View{std::move(col)}, id_results));
    } else {
        View_Stack empty;
        empty.height = empty_h;
        empty.spacing = 12;
        empty.main_align = Main_Align::Center;
        empty.cross_align = Cross_Align::Center;
        empty.children = {text(q.starts_with('>') ? "Type a command to run, then press Enter"
                                                  : "No results — try fewer words",
                               t.fg_muted, t.text_md)};
        card_kids.push_back(View{std::move(empty)});
    }
    card_kids.push_back(rect(0, 1, t.border));
    View gap{View_Spacer{0}};
    View footer = stack(Stack_Direction::Row,
                        {text("● Tanvo", t.fg_muted, t.text_xs),
                         text(std::to_string(r.hits.size()) + " results", t.fg_muted, t.text_xs),
                         View{View_Flex{.weight = 1, .child = view_ref(std::move(gap))}},
                         text("↑↓ navigate", t.fg_muted, t.text_xs), text("Enter open", t.fg_muted, t.text_xs),
                         text("Esc close", t.fg_muted, t.text_xs)},
                        12, 8);
    std::get<View_Stack>(footer.v).height = footer_h;
    std::get<View_Stack>(footer.v).cross_align = Cross_Align::Center;
    card_kids.push_back(std::move(footer));

    float left = (float(width) - card_w) / 2;
    float top = margin + (p.panel_bottom ? 0.f : float(p.panel_height));
    float h = header_h + 1 + (r.hits.empty() ? empty_h : results_h) + 1 + footer_h;
    p.launcher_rect = {left, top, left + card_w, top + h};

    View_Stack card;
    card.width = card_w;
    card.cross_align = Cross_Align::Stretch;
    card.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    card.radius = t.radius_lg;
    card.shadow = p.frost ? 0 : 22;
    card.shadow_y = 6;
    card.children = std::move(card_kids);
    View_Stack backdrop;
    backdrop.padding = margin;
    backdrop.cross_align = Cross_Align::Center;
    backdrop.bg = Color{0, 0, 0, 0.45f};
    backdrop.children = {View{std::move(card)}};
    return View{std::move(backdrop)};
}

}  // namespace morrin_panel
