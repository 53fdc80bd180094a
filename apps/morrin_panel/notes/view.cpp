// The notes applet's bar button and pop-up.
#include "morrin/view.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notes/notes.hpp"
#include "apps/notestore/notestore.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

constexpr Widget_ID id_notes = 0x52C00008;

}  // namespace

std::vector<View> applet_notes(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    Notes_Window w = notes_win(p);
    bool on = w.id >= 0 && w.focused;
    Color bg = on ? t.surface_hi : hovered(ctx, id_notes) ? hover_fill(t) : Color{};
    Zone_Clicks clicks;
    View v = zone_core(ctx, applet_box(ctx, p, {text("\u25a4", on ? t.accent : t.fg_muted, t.text_md)}, bg, t.space_sm),
                       id_notes, clicks);
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, Msg{.kind = Kind::Notes_App, .num = int(w.id)});
    // The list of notes: a right click.
    if (clicks.right_pressed) send(ctx, Msg{.kind = p.notes_open ? Kind::Notes_Close : Kind::Notes_Open});
    return {tooltip(ctx, std::move(v), "Notes", id_notes + 0x100, p.frost ? 0 : -1)};
}

View notes_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    Notes_Window w = notes_win(p);
    int win = int(w.id);
    auto small = [&](std::string label, Msg m, std::string key) {
        return button(ctx, std::move(label), std::move(m), key_id(key),
                      Button_Style{.bg = t.surface_hi,
                                   .fg = t.fg,
                                   .radius = t.radius_sm,
                                   .padding = {t.space_sm, t.space_xs},
                                   .font_size = t.text_xs});
    };
    std::vector<View> kids{
        text("Notes", t.fg, t.text_lg),
        stack(Stack_Direction::Row,
              {small("New note", Msg{.kind = Kind::Notes_New, .num = win}, "nt-new"),
               small(w.id < 0 ? "Open" : "Hide", Msg{.kind = Kind::Notes_App, .num = win}, "nt-app")},
              t.space_sm)};
    std::vector<Note_Entry> notes = list_note_entries(notestore::notes_dir());
    if (notes.empty()) kids.push_back(text("No notes yet — create one!", t.fg_muted, t.text_sm));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        View row = stack(Stack_Direction::Row, {text(notes[i].title, t.fg, t.text_sm)}, t.space_sm, t.space_xs);
        View_Stack& s = std::get<View_Stack>(row.v);
        s.cross_align = Cross_Align::Center;
        if (i % 2 == 0) {
            s.bg = tanvotheme::glass(t.fg, 0.04f);
            s.radius = t.radius_sm;
        }
        kids.push_back(clickable_left(ctx, std::move(row),
                                      Msg{.kind = Kind::Notes_Open_Note, .num = win, .name = notes[i].name},
                                      key_id("nt-open-" + notes[i].name) & ~bit63));
    }
    float h = 90 + 28 * float(notes.empty() ? 1 : notes.size());
    return anchor_card(ctx, p, id_notes, p.notes_x, p.notes_rect, 300, h, card(ctx, p, std::move(kids), {.width = 300}),
                       width);
}

}  // namespace morrin_panel
