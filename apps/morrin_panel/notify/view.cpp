// The views of the history: the bell, the notification centre, the toasts, the calendar
// and the applications' monograms. Built each frame from the panel's state; they change
// nothing and post messages.
#include <algorithm>
#include <cstdio>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/views.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "wl/process.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

using Views = std::vector<View>;


// The same key gives the same id in every frame, and bit 63 is kept clear. Keys must therefore
// differ between widgets, which is why callers put a notification's id or an application's name
// into them.
Widget_ID wid(const std::string& key) {
    return key_id(key) & ~bit63;
}

// Background, radius and shadow are overwritten whatever the caller set; size, padding and
// children are kept. With frost on, no shadow is drawn.
View card(Ctx& ctx, const Panel& p, View_Stack s) {
    const Theme& t = *ctx.theme;
    s.bg = tanvotheme::glass(t.surface_hi, 0.86f);
    s.radius = t.radius_md;
    s.shadow = p.frost ? 0 : 22;
    s.shadow_y = 6;
    return View{std::move(s)};
}

// A text on one line, cut with an ellipsis at `width`.
View line(std::string s, Color c, float size, float width) {
    View_Stack box;
    box.width = width;
    box.cross_align = Cross_Align::Stretch;
    box.children = {View{View_Text{.str = std::move(s), .color = c, .size = size, .overflow = Text_Overflow::Ellipsis}}};
    return View{std::move(box)};
}

// A text wrapped to `width`, every line of it shown.
View wrapped(std::string s, Color c, float size, float width) {
    View_Stack box;
    box.width = width;
    box.cross_align = Cross_Align::Stretch;
    box.children = {View{View_Text{.str = std::move(s), .color = c, .size = size, .max_width = width}}};
    return View{std::move(box)};
}

// A notification's body: one line, or for a question (one with action buttons) the whole
// text wrapped above the buttons, so that nothing of what is asked is cut off.
View body_of(const Notif& n, Color c, float size, float width) {
    // This is the same test by which action_row picks its buttons, so the text is wrapped exactly
    // when buttons appear under it. A lone "default" action still gives one line.
    const bool asks = std::ranges::any_of(n.actions, [](const auto& a) { return a.key != "default"; });
    return asks ? wrapped(n.body, c, size, width) : line(n.body, c, size, width);
}

View small_button(Ctx& ctx, std::string label, Msg m, const std::string& key, Color bg, Color fg, float size) {
    Button_Style st{.bg = bg, .fg = fg, .radius = ctx.theme->radius_sm, .padding = {8, 4}, .font_size = size};
    return button(ctx, std::move(label), std::move(m), wid(key), st);
}

// The action buttons of a notification: every action but "default".
std::optional<View> action_row(Ctx& ctx, const Notif& n) {
    const Theme& t = *ctx.theme;
    Views buttons;
    // The choice sent is the position in the whole action list, with "default" counted. For the
    // actions "default" and "reply" the only button sends 1, not 0, so the index must not be
    // renumbered after the skip.
    for (std::size_t i = 0; i < n.actions.size(); ++i) {
        if (n.actions[i].key == "default") continue;
        buttons.push_back(small_button(
            ctx, n.actions[i].label.empty() ? n.actions[i].key : n.actions[i].label,
            {.kind = Kind::Notif_Action, .choice = int(i), .notif_id = n.id},
            "notif-act-" + std::to_string(n.id) + "-" + std::to_string(i), t.accent, t.on_accent, t.text_xs));
    }
    // No value, rather than an empty row, lets the callers leave the column of words as it is.
    if (buttons.empty()) return std::nullopt;
    return stack(Stack_Direction::Row, std::move(buttons), 4);
}

// Only an empty path leads to the monogram; whether the image can be loaded is not checked here.
View icon_or_monogram(Ctx& ctx, const Notif& n, float size) {
    if (!n.icon.empty()) return View{View_Image{.path = n.icon, .size = {size, size}}};
    return app_monogram(ctx, n.app_name, size);
}

View centred_row(Views children, float spacing, float padding) {
    View r = stack(Stack_Direction::Row, std::move(children), spacing, padding);
    // std::get throws if the view holds anything but a View_Stack, so this relies on what stack()
    // returns.
    std::get<View_Stack>(r.v).cross_align = Cross_Align::Center;
    return r;
}

// Around spacer(0) it makes a filler that takes the free room of a row and pushes what follows to
// the far end.
View flex1(View v) {
    return View{View_Flex{.weight = 1, .child = view_ref(std::move(v))}};
}

// The drawer's or the toasts' place in the area beside the bar: pushed to the right end and
// to the bar's edge.
View at_corner(const Panel& p, View content) {
    View_Stack row;
    row.direction = Stack_Direction::Row;
    row.padding = 18;
    row.cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    row.children = {flex1(spacer(0)), std::move(content)};
    return View{std::move(row)};
}

// The first `n` characters of a UTF-8 text, whole.
std::string first_chars(std::string_view s, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n && at < s.size(); ++k) {
        // Only the length of the returned character is used, so its capitalising does no harm. The
        // rest is not empty here, so each step moves on by at least one byte. For "Šo" and two
        // characters the steps are 2 and 1, and three bytes are kept.
        at += monogram_letter(s.substr(at)).size();
    }
    return std::string(s.substr(0, std::min(at, s.size())));
}

// The number of colours must agree with the remainder taken in monogram_colour, since app_monogram
// indexes this array without a check.
const std::array<Color, 8> monogram_palette = {{{0.36f, 0.46f, 0.94f, 1},
                                                 {0.91f, 0.30f, 0.24f, 1},
                                                 {0.18f, 0.74f, 0.44f, 1},
                                                 {0.95f, 0.61f, 0.07f, 1},
                                                 {0.61f, 0.35f, 0.81f, 1},
                                                 {0.20f, 0.66f, 0.86f, 1},
                                                 {0.95f, 0.45f, 0.20f, 1},
                                                 {0.10f, 0.74f, 0.61f, 1}}};

// The bell: a dome, its rim and the clapper; a bar across it while do-not-disturb is on.
View bell_mark(Color c, bool muted) {
    // The three parts stack to 14 wide and 15 high: 9, 2 and 2 with two gaps of 1. When muted, the
    // bar and its gap add 3 to the width, so the applet grows a little.
    View dome = rect(10, 9, c, 4.5f);
    View rim = rect(14, 2, c, 1);
    View clapper = rect(4, 2, c, 1);
    View col = stack(Stack_Direction::Column, {std::move(dome), std::move(rim), std::move(clapper)}, 1);
    std::get<View_Stack>(col.v).cross_align = Cross_Align::Center;
    if (!muted) return col;
    View slash = stack(Stack_Direction::Column, {rect(2, 16, c, 1)}, 0);
    View r = stack(Stack_Direction::Row, {std::move(col), std::move(slash)}, 1);
    std::get<View_Stack>(r.v).cross_align = Cross_Align::Center;
    return r;
}

}  // namespace

// Only ASCII letters are capitalised; "é" stays as it is. The result is a whole character, not a
// byte, and first_chars counts on it never being empty for a name that isn't.
std::string monogram_letter(std::string_view name) {
    if (name.empty()) return "?";
    unsigned char c = (unsigned char)name[0];
    if (c >= 'a' && c <= 'z') return std::string(1, char(c - 32));
    // The lead byte tells the length: 0xC3 means two bytes, 0xE2 three. A stray continuation byte
    // counts as one, and a character cut off at the end of the name is limited to the bytes that
    // are there.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::string(name.substr(0, std::min(n, name.size())));
}

// A hash kept to eight bits, so it wraps at 256 on purpose, and a name has the same colour in each
// run. For "ab": 97, then 97 * 31 + 98 = 3105, which wraps to 33, and 33 % 8 gives colour 1. An
// empty name gives 0. The cast to unsigned char makes bytes above 127 count alike whether or not
// char is signed.
int monogram_colour(std::string_view name) {
    std::uint8_t h = 0;
    for (char b : name) h = std::uint8_t(h * 31 + (unsigned char)b);
    return h % 8;
}

View app_monogram(Ctx& ctx, std::string_view name, float size) {
    View_Stack s;
    s.width = s.height = size;
    // Corner and letter scale with the size: at 20 the radius is 5.6 and the letter 10.
    s.radius = 0.28f * size;
    s.bg = monogram_palette[std::size_t(monogram_colour(name))];
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.children = {text(monogram_letter(name), ctx.theme->on_accent, 0.5f * size)};
    return View{std::move(s)};
}

std::string bell_label(const Panel& p) {
    int missed = missed_count(p);
    return missed > 0 ? std::to_string(missed) : std::string();
}

std::vector<View> applet_bell(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    // A fixed id rather than a hashed key; the tooltip takes the one 0x100 above it, so both must
    // stay free of other widgets.
    constexpr Widget_ID id = 0x52C00010;
    Color c = p.dnd ? t.warning : t.fg_muted;
    Views content{bell_mark(c, p.dnd)};
    if (std::string count = bell_label(p); !count.empty()) {
        content.push_back(spacer(4));
        content.push_back(text(count, c, t.text_md));
    }
    View_Stack s;
    s.direction = Stack_Direction::Row;
    s.padding = t.space_sm;
    s.height = float(p.panel_height - 8);
    s.main_align = Main_Align::Center;
    s.cross_align = Cross_Align::Center;
    s.radius = t.radius_sm;
    // An open centre outweighs hovering, so the bell stays lit while the drawer is shown.
    s.bg = p.center_open ? t.surface_hi : hovered(ctx, id) ? color_tint(t.bg, 0.08f) : Color{};
    s.children = std::move(content);
    View v = clickable_left(ctx, View{std::move(s)}, Msg{.kind = Kind::Center_Toggle}, id);
    return {tooltip(ctx, std::move(v), p.dnd ? "Notifications — Do Not Disturb on" : "Notifications", id + 0x100,
                    p.frost ? 0 : -1)};
}

// The history is walked from its end, where the newest entry is, and a group is made when its
// application is first met. That alone gives both orders: for A1, B2, A3 the groups are A with 3
// and 1, then B with 2. The entries point into the history, so the result must not be kept once
// the history changes.
std::vector<Center_Group> center_groups(const Panel& p) {
    std::vector<Center_Group> out;
    const auto& h = p.notif.history;
    for (auto it = h.rbegin(); it != h.rend(); ++it) {
        // An application whose entries have all been popped gets no group on this tab.
        if (p.notif.center_tab == 0 && it->popped) continue;
        auto g = std::ranges::find(out, it->app_name, &Center_Group::app_name);
        if (g == out.end()) {
            out.push_back({.app_name = it->app_name});
            // push_back may move the groups and leaves the old end iterator invalid, so g is set
            // again.
            g = out.end() - 1;
        }
        g->entries.push_back(&*it);  // newest first
    }
    return out;
}

View center_drawer(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    // Its column at the right edge, beside the bar: a press there does not close it.
    float band0 = p.panel_bottom ? 0 : float(p.panel_height), band1 = p.panel_bottom ? float(height - p.panel_height)
                                                                                    : float(height);
    // The rectangle spans the whole height beside the bar, however short the drawer is. The 18 is
    // at_corner's padding, and 404 is the 380 of the rows plus 24 for the card's two paddings;
    // these must change together. At a width of 1920 it runs from 1498 to 1902.
    p.center_rect = {float(width) - 18 - 404, band0, float(width) - 18, band1};
    const Theme& t = *ctx.theme;
    auto tab = [&](const char* label, int which, Kind k) {
        // The keys are made from the labels, so renaming a tab also changes its widget id.
        bool on = p.notif.center_tab == which;
        return small_button(ctx, label, {.kind = k}, std::string("center-tab-") + label, on ? t.accent : t.surface,
                            on ? t.on_accent : t.fg_muted, t.text_xs);
    };
    Views header{tab("Notifications", 0, Kind::Center_Tab_Notifications), tab("Log", 1, Kind::Center_Tab_Log),
                 flex1(spacer(0)),
                 small_button(ctx, "Clear all", {.kind = Kind::Notif_Clear_All}, "center-clear", t.surface, t.fg_muted,
                              t.text_xs),
                 small_button(ctx, "Settings", {.kind = Kind::Open_Notification_Settings}, "center-settings", t.surface,
                              t.fg_muted, t.text_xs)};
    View head = centred_row(std::move(header), t.space_sm, 0);
    std::get<View_Stack>(head.v).width = 380;
    Views rows{std::move(head)};
    // The new state handed to the callback is ignored, because the message's handler flips p.dnd
    // itself.
    rows.push_back(
        toggle<Msg>(ctx, p.dnd, "Do Not Disturb", [](bool) { return Msg{.kind = Kind::Dnd_Toggle}; }, wid("center-dnd")));

    std::vector<Center_Group> groups = center_groups(p);
    for (const Center_Group& g : groups) {
        std::uint32_t oldest = g.entries.back()->id;
        bool muted = std::ranges::find(p.notif.muted, g.app_name) != p.notif.muted.end();
        // The count covers all entries of the group on this tab, even those past the row limit:
        // with 12 entries it says 12 above 8 rows.
        std::string count = std::to_string(g.entries.size()) + (muted ? " · muted" : "");
        View gh = centred_row({app_monogram(ctx, g.app_name, 20), text(g.app_name, t.fg, t.text_sm),
                               text(count, t.fg_muted, t.text_xs), flex1(spacer(0)),
                               small_button(ctx, muted ? "Unmute" : "Mute",
                                            {.kind = Kind::Notif_Mute_App, .notif_id = oldest},
                                            "center-mute-" + g.app_name, t.surface, t.fg_muted, t.text_xs),
                               small_button(ctx, "Clear", {.kind = Kind::Notif_Clear_App, .notif_id = oldest},
                                            "center-clear-" + g.app_name, t.surface, t.fg_muted, t.text_xs)},
                              t.space_sm, 0);
        std::get<View_Stack>(gh.v).width = 380;
        rows.push_back(std::move(gh));
        for (std::size_t i = 0; i < g.entries.size() && i < max_rows_per_group; ++i) {
            const Notif& n = *g.entries[i];
            // Of the 380 of a row, 270 go to the words; the rest is for the icon, the dismiss
            // button, the gaps and the padding.
            Views words{line(n.summary, t.fg, t.text_sm, 270), body_of(n, t.fg_muted, t.text_xs, 270)};
            if (auto acts = action_row(ctx, n)) words.push_back(std::move(*acts));
            View entry = centred_row(
                {icon_or_monogram(ctx, n, 30), stack(Stack_Direction::Column, std::move(words), 2), flex1(spacer(0)),
                 small_button(ctx, "×", {.kind = Kind::Notif_Dismiss, .notif_id = n.id},
                              "center-dismiss-" + std::to_string(n.id), t.surface_hi, t.fg_muted, t.text_md)},
                t.space_sm, t.space_sm);
            auto& es = std::get<View_Stack>(entry.v);
            es.width = 380;
            es.bg = t.surface;
            es.radius = t.radius_sm;
            rows.push_back(std::move(entry));
        }
    }
    // On the first tab this also happens with a full history when every entry has been popped,
    // hence the two wordings.
    if (groups.empty())
        rows.push_back(text(p.notif.center_tab == 1 ? "No notifications" : "You're all caught up", t.fg_muted,
                            t.text_sm));
    View_Stack col;
    col.spacing = t.space_sm;
    col.padding = t.space_md;
    col.cross_align = Cross_Align::Stretch;
    col.children = std::move(rows);
    return at_corner(p, card(ctx, p, std::move(col)));
}

// Which toasts appear, and in what order, is decided by shown_toasts; this only lays them out.
// Each one has a card of its own, unlike the drawer, where one card holds all the rows.
View toast_region(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    Views cards;
    for (const Notif* n : shown_toasts(p)) {
        // From urgency 2 up the summary takes the danger colour; the body keeps its muted one.
        Views words{line(n->summary, n->urgency >= 2 ? t.danger : t.fg, t.text_md, 224),
                    body_of(*n, t.fg_muted, t.text_sm, 224)};
        if (auto acts = action_row(ctx, *n)) words.push_back(std::move(*acts));
        View_Stack c;
        c.direction = Stack_Direction::Row;
        c.width = 340;
        c.spacing = t.space_sm;
        c.padding = t.space_md;
        c.cross_align = Cross_Align::Center;
        c.children = {icon_or_monogram(ctx, *n, 36), stack(Stack_Direction::Column, std::move(words), 2),
                      flex1(spacer(0)),
                      small_button(ctx, "×", {.kind = Kind::Toast_Hide, .notif_id = n->id},
                                   "toast-hide-" + std::to_string(n->id), t.surface_hi, t.fg_muted, t.text_md)};
        cards.push_back(card(ctx, p, std::move(c)));
    }
    View column = stack(Stack_Direction::Column, std::move(cards), 8);
    std::get<View_Stack>(column.v).cross_align = Cross_Align::End;
    return at_corner(p, std::move(column));
}

Calendar_Grid calendar_grid(const wl::Month_Info& m, int week_start) {
    Calendar_Grid g;
    // The number of empty cells before the 1st. The remainder of a negative number is negative in
    // C++, hence the added 7: a first weekday of 0 with the week starting at 1 gives -1, then 6.
    // At most 6 empty cells and 31 days need 37 cells, so 42 are enough for any month.
    int lead = ((m.first_weekday - week_start) % 7 + 7) % 7;
    for (int i = 0; i < 42; ++i) {
        int day = i - lead + 1;
        g.days[std::size_t(i)] = day >= 1 && day <= m.days ? day : 0;
    }
    return g;
}

View calendar_card(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    wl::Month_Info m = wl::tq_month_info_off(p.cal_offset);
    wl::Date today = wl::tq_today();
    auto nav = [&](const char* glyph, Kind k, const char* key) {
        View_Stack s;
        s.width = 26;
        s.height = 26;
        s.main_align = Main_Align::Center;
        s.cross_align = Cross_Align::Center;
        s.radius = t.radius_sm;
        s.children = {text(glyph, t.fg_muted, t.text_sm)};
        return clickable_left(ctx, View{std::move(s)}, Msg{.kind = k}, wid(key));
    };
    char title[96];
    // The title is limited to the buffer; a longer one would be cut but still terminated.
    std::snprintf(title, sizeof title, "%s %d", wl::tq_month_name(m.month).c_str(), m.year);
    View_Stack title_box;
    // The 228 used throughout is the width of a week: seven cells of 30 and six gaps of 3.
    title_box.width = 228 - 2 * 26;  // between the two buttons
    title_box.direction = Stack_Direction::Row;
    title_box.main_align = Main_Align::Center;
    title_box.cross_align = Cross_Align::Center;
    title_box.children = {text(title, t.fg, t.text_md)};
    View head = centred_row({nav("‹", Kind::Calendar_Prev_Month, "cal-prev"),
                             flex1(clickable_left(ctx, View{std::move(title_box)},
                                                  Msg{.kind = Kind::Calendar_This_Month}, wid("cal-title"))),
                             nav("›", Kind::Calendar_Next_Month, "cal-next")},
                            0, 0);
    auto cell = [&](std::string s, Color bg, Color fg) {
        View_Stack c;
        c.width = 30;
        c.height = 26;
        c.radius = t.radius_sm;
        c.main_align = Main_Align::Center;
        c.cross_align = Cross_Align::Center;
        c.bg = bg;
        // An empty cell keeps its size without a text, so the days after it stay under their
        // weekdays.
        if (!s.empty()) c.children = {text(std::move(s), fg, t.text_sm)};
        return View{std::move(c)};
    };
    Views rows{std::move(head)};
    int start = wl::tq_week_start();
    Views names;
    for (int i = 0; i < 7; ++i) {
        // Cut by characters, not bytes, so that a name with accented letters isn't split inside
        // one.
        names.push_back(cell(first_chars(wl::tq_wday_short(start + i), 2), t.surface_hi, t.fg_muted));
    }
    rows.push_back(stack(Stack_Direction::Row, std::move(names), 3));
    Calendar_Grid g = calendar_grid(m, start);
    bool this_month = p.cal_offset == 0;
    for (int r = 0; r < 6; ++r) {
        Views week;
        for (int c = 0; c < 7; ++c) {
            int d = g.days[std::size_t(r * 7 + c)];
            // Without this_month the same day number would be marked in every month paged to.
            bool is_today = this_month && d == today.day && d > 0;
            week.push_back(cell(d ? std::to_string(d) : "", is_today ? t.accent : t.surface_hi,
                                is_today ? t.on_accent : t.fg));
        }
        rows.push_back(stack(Stack_Direction::Row, std::move(week), 3));
    }
    View_Stack col;
    col.spacing = t.space_sm;
    col.padding = t.space_md;
    col.width = 2 * t.space_md + 228;
    col.children = std::move(rows);
    View c = card(ctx, p, std::move(col));
    // Under the clock: kept where the click opened it.
    if (p.calendar_x < 0) p.calendar_x = ctx.input->mouse_pos[0];
    float w = 2 * t.space_md + 228;
    // Centred on the click, but 8 from either edge. The inner max keeps the upper limit from
    // falling below the lower one on a narrow screen, where std::clamp would be undefined. With w
    // at 252 on a width of 1920, a click at 1900 asks for 1774 and gets 1660.
    float x = std::clamp(p.calendar_x - w / 2, 8.f, std::max(float(width) - w - 8, 8.f));
    // This comes to 288. The gaps and padding are written out as 8 and 12 while the card takes
    // them from the theme, so a change to either side must be made in both.
    constexpr float card_h = 8 * 26 + 7 * 8 + 2 * 12;  // title, weekdays, six weeks
    // With a height of 1080 and a bar of 40 the top is 748 for a bar at the bottom, and 44 for one
    // at the top.
    float top = p.panel_bottom ? float(height) - float(p.panel_height) - 4 - card_h : float(p.panel_height) + 4;
    // The row below has a padding of 4, which shifts the card to x + 4; the rectangle must include
    // it to match what is drawn.
    p.calendar_rect = {x + 4, top, x + 4 + w, top + card_h};
    View row = stack(Stack_Direction::Row, {spacer(x), std::move(c)}, 0, 4);
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    return row;
}

}  // namespace morrin_panel
