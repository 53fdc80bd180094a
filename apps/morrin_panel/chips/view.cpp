// The chips' views: recording, replay, system monitor, remote access, the tiling applet and
// menu, the replay menu and the shortcut sheet.
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/chips/chips.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "sys/files/small_file.hpp"
#include "wl/glue.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// The tooltip of a chip uses the chip's id plus 0x100 (see tip), so the recorder's 0x52C00009 also
// takes up 0x52C00109. A new id has to stay clear of both sets.
constexpr Widget_ID id_recorder = 0x52C00009, id_remote = 0x52C0000C, id_sysmon = 0x52C0000D, id_replay = 0x52C00012,
                    id_tiling = 0x52C00031;

struct Tile_Mode {
    // key is compared with the workspace's tile_mode and sent back in Tiling_Set, so it must be
    // spelled as the compositor spells it; label is only shown.
    std::string_view key, label;
};
constexpr Tile_Mode tile_modes[] = {
    {"master", "Master"}, {"grid", "Grid"}, {"columns", "Columns"}, {"monocle", "Monocle"}};

// A radius of 4.5 is half of the 9 by 9 square, which rounds it into a full circle.
View dot(Color c) {
    return rect(9, 9, c, 4.5f);
}

// A chip: a tinted box with a dot and a short label in one colour.
View chip_box(Ctx& ctx, Panel& p, Color c, std::string label) {
    const Theme& t = *ctx.theme;
    View box =
        applet_box(ctx, p, {dot(c), text(std::move(label), c, t.text_xs)}, tanvotheme::glass(c, 0.14f), t.space_sm);
    // applet_box takes no spacing here, so the gap between dot and label is set afterwards.
    // std::get throws if the view holds something other than a View_Stack.
    std::get<View_Stack>(box.v).spacing = t.space_xs;
    return box;
}

// Takes the id of the chip it wraps and derives its own from it, so that the two widgets don't
// share one.
View tip(Ctx& ctx, Panel& p, View v, std::string text, Widget_ID id) {
    return tooltip(ctx, std::move(v), std::move(text), id + 0x100, p.frost ? 0 : -1);
}

View heading(const Theme& t, std::string s) {
    return stack(Stack_Direction::Row, {text(std::move(s), t.fg_muted, t.text_xs)}, 0, t.space_sm);
}

// The parameter is a reference to an array of exactly 15, so a shortcut table of another length
// fails to compile rather than being cut short.
View sc_column(const Theme& t, const Shortcut (&entries)[15]) {
    std::vector<View> kids;
    for (const Shortcut& e : entries) {
        View_Stack cap;
        // One fixed width for the key box makes the descriptions beside it start at the same x in
        // each line, however short the keys are.
        cap.width = 190;
        cap.padding = t.space_sm;
        cap.radius = t.radius_sm;
        cap.bg = t.surface;
        cap.cross_align = Cross_Align::Center;
        cap.children = {text(std::string(e.keys), t.fg, t.text_sm)};
        View line = stack(Stack_Direction::Row,
                          {View{std::move(cap)}, View{View_Text{.str = std::string(e.does),
                                                                .color = t.fg_muted,
                                                                .size = t.text_sm,
                                                                .max_width = 300,
                                                                .overflow = Text_Overflow::Ellipsis}}},
                          t.space_md);
        std::get<View_Stack>(line.v).cross_align = Cross_Align::Center;
        kids.push_back(std::move(line));
        kids.push_back(View{View_Spacer{t.space_xs}});
    }
    return stack(Stack_Direction::Column, std::move(kids));
}

// True only when the capmode file could be read and holds "output", with surrounding whitespace
// ignored. An empty path skips the read and leaves ok false, so an unknown mode counts as not the
// whole screen.
bool whole_screen(const Replay_Paths& rp) {
    bool ok = false;
    std::string text = rp.capmode.empty() ? std::string() : files::read_small_file(rp.capmode, 4096, &ok);
    return ok && conf::trim(text) == "output";
}

}  // namespace

// With no recording under way the result is a single zero-sized spacer, not an empty list as in
// applet_replay.
std::vector<View> applet_recorder(Ctx& ctx, Panel& p) {
    auto rec = rec_info(rec_flag_path());
    if (!rec) return {View{View_Spacer{0}}};
    const Theme& t = *ctx.theme;
    View v = clickable_left(ctx, chip_box(ctx, p, t.danger, "REC"), Msg{.kind = Kind::Record_Stop}, id_recorder);
    return {tip(ctx, p, std::move(v), "Recording — click to stop", id_recorder)};
}

// The capture mode is looked up only once a replay is known to be running. It picks the chip's
// colour and is handed to the label and the tooltip, so the three agree.
std::vector<View> applet_replay(Ctx& ctx, Panel& p) {
    Replay_Paths rp = replay_paths();
    Replay_Info r = replay_info(rp);
    if (!r.running) return {};
    const Theme& t = *ctx.theme;
    bool screen = whole_screen(rp);
    View v = clickable_left(ctx, chip_box(ctx, p, screen ? t.warning : t.accent, replay_label(r, screen)),
                            Msg{.kind = Kind::Replay_Menu}, id_replay);
    return {tip(ctx, p, std::move(v), replay_tooltip(r, screen), id_replay)};
}

std::vector<View> applet_sysmon(Ctx& ctx, Panel& p) {
    // Has to come before the labels are built, since they read sm_cpu and sm_mem_used from the
    // panel's state.
    sysmon_sample(p, wl::tq_now_ms());
    const Theme& t = *ctx.theme;
    char cpu[16];
    std::snprintf(cpu, sizeof cpu, "%.0f%%", double(p.chips.sm_cpu));
    // The colour is chosen from the unrounded figure and the text from the rounded one: 79.6 reads
    // "80%" but keeps the normal colour, and 80.0 turns to the warning colour.
    std::vector<View> kids{text(cpu, p.chips.sm_cpu >= 80 ? t.warning : t.fg, t.text_sm),
                           text("·", t.fg_muted, t.text_sm),
                           text(sysmon_mem_label(p.chips.sm_mem_used), t.fg, t.text_sm)};
    View box = applet_box(ctx, p, std::move(kids), hovered(ctx, id_sysmon) ? hover_fill(t) : Color{}, t.space_sm);
    std::get<View_Stack>(box.v).spacing = t.space_xs;
    View v = clickable_left(ctx, std::move(box), Msg{.kind = Kind::Open_Tasks}, id_sysmon);
    return {tip(ctx, p, std::move(v), "Open Task Manager", id_sysmon)};
}

// A left click opens the remote settings page and a right click sends Remote_Signal, which
// chips_update turns into ending the session. Without a client the chip shrinks to an empty
// spacer.
std::vector<View> applet_remote(Ctx& ctx, Panel& p) {
    auto who = remote_client(remote_session_path());
    if (!who) return {View{View_Spacer{0}}};
    const Theme& t = *ctx.theme;
    View v = clickable_lr(ctx, chip_box(ctx, p, t.danger, "Remote"), Msg{.kind = Kind::Open_Remote_Settings},
                          Msg{.kind = Kind::Remote_Signal}, id_remote);
    return {tip(
        ctx, p, std::move(v),
        "Remote desktop session active — connected from " + *who + ".\nClick to manage · right-click to disconnect.",
        id_remote)};
}

std::vector<View> applet_tiling(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    auto ws = tiling_current(p, fetch_workspaces(p));
    // With no current workspace ws is empty, and the applet then looks the same as for a floating
    // one.
    bool tiled = ws && ws->tiling;
    // The message is fixed while the view is built, from the state at that time, so the button
    // acts as a toggle without a toggle message of its own.
    Msg m{.kind = p.tiling_open ? Kind::Tiling_Close : Kind::Tiling_Open};
    return {bar_button(ctx, p, id_tiling,
                       {glyph_view(tiled ? "\uf009" : "\uf2d0", p.tiling_open ? t.accent : t.fg_muted, t.text_md)},
                       p.tiling_open, m, tiled ? "Tiling — auto-tile on" : "Tiling layout")};
}

// Builds the menu from the workspace's present state on each call, so the marks follow the
// compositor and not the last row clicked.
View tiling_overlay(Ctx& ctx, Panel& p, std::int32_t width) {
    const Theme& t = *ctx.theme;
    auto ws = tiling_current(p, fetch_workspaces(p));
    bool tiled = ws && ws->tiling;
    int num = ws ? int(ws->num) : 0;
    // The Floating row leaves mode unset, which chips_update reads as the request for a floating
    // layout. The auto-tile rows below carry their key instead.
    std::vector<View> rows{
        heading(t, "Layout"),
        menu_row(ctx, tiling_mark(!tiled, "Floating"), Msg{.kind = Kind::Tiling_Set, .num = num}, false, "tl.float"),
        View{View_Spacer{t.space_xs}}, heading(t, "Auto-tile")};
    // ws is dereferenced only behind tiled, which is true only when ws holds a workspace. While
    // the workspace floats no mode is marked, even if it still has a tile_mode.
    for (const Tile_Mode& mode : tile_modes)
        rows.push_back(menu_row(ctx, tiling_mark(tiled && ws->tile_mode == mode.key, mode.label),
                                Msg{.kind = Kind::Tiling_Set, .num = num, .mode = std::string(mode.key)}, false,
                                "tl." + std::string(mode.key)));
    return anchor_card(ctx, p, id_tiling, p.chips.tiling_x, p.tiling_rect, 240 + 2 * t.space_sm, 260,
                       card(ctx, p, std::move(rows), menu_shape), width);
}

View rpmenu_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    Replay_Info r = replay_info(replay_paths());
    std::string head = "Tanvo Replay · recording";
    if (r.marks > 0) head += " · " + std::to_string(r.marks) + " mark(s)";
    View divider = stack(Stack_Direction::Row, {rect(240 - 2 * t.space_sm, 1, t.border)}, 0, t.space_xs);
    std::get<View_Stack>(divider.v).main_align = Main_Align::Center;
    std::vector<View> rows{heading(t, head),
                           menu_row(ctx, "Save replay", {.kind = Kind::Replay_Save}, false, "rp:save"),
                           menu_row(ctx, "Mark this moment", {.kind = Kind::Replay_Mark}, false, "rp:mark"),
                           menu_row(ctx, "Open Replay Studio", {.kind = Kind::Replay_Studio}, false, "rp:studio"),
                           menu_row(ctx, "Recording settings", {.kind = Kind::Replay_Settings}, false, "rp:set"),
                           std::move(divider),
                           menu_row(ctx, "Stop recording", {.kind = Kind::Replay_Stop}, true, "rp:stop")};
    // H is the card's assumed height; nothing here measures the rows. It places the menu above a
    // bottom bar and sets the bottom of rpmenu_rect, so adding or removing a row means adjusting
    // it.
    const float P = t.space_sm, H = 301;
    // The pointer's x is taken once per opening and then kept. Read on each build, it would make
    // the menu slide along with the mouse.
    if (p.chips.rpmenu_x < 0) p.chips.rpmenu_x = ctx.input->mouse_pos[0];
    // Starts 24 left of the pointer and is held inside the screen. With width 1920, P 8 and the
    // pointer at 1900, 1876 is cut to 1920 - 256 - 12 = 1652. The inner max with 0 keeps a very
    // narrow output from giving a negative limit.
    float x = std::min(std::max(p.chips.rpmenu_x - 24, 0.f), std::max(float(width) - (2 * P + 240) - 12, 0.f));
    // On an output 1080 high with a bar of 40, a bottom bar gives 1080 - 40 - 301 - 4 = 735, and a
    // top bar gives 44.
    float y = p.panel_bottom ? float(height - p.panel_height) - H - 4 : float(p.panel_height + 4);
    // Records where the card is taken to lie, worked out from the same x, y and H. A change to the
    // card's width or offset has to be repeated here.
    p.rpmenu_rect = {x + P, y, x + P + 240 + 2 * P, y + H};
    View row = stack(Stack_Direction::Row, {View{View_Spacer{x}}, card(ctx, p, std::move(rows), menu_shape)}, 0, P);
    // Puts the card at the end of the row next to the bar: the lower one for a bottom bar, the
    // upper one otherwise.
    std::get<View_Stack>(row.v).cross_align = p.panel_bottom ? Cross_Align::End : Cross_Align::Start;
    return row;
}

View shortcut_sheet(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    View columns = stack(Stack_Direction::Row,
                         {sc_column(t, shortcuts_left), View{View_Spacer{t.space_xl}}, sc_column(t, shortcuts_right)});
    View sheet = card(
        ctx, p,
        {text("Keyboard shortcuts", t.fg, t.text_lg), View{View_Spacer{t.space_sm}}, std::move(columns),
         View{View_Spacer{t.space_sm}},
         text("Release Super to close  ·  full list & rebinding in Settings → Keybindings", t.fg_muted, t.text_xs)},
        {.spacing = 0, .padding = t.space_xl, .align = Cross_Align::Start});
    // The scrim is a black layer at 0.45 opacity whose only child is the sheet, centred along both
    // axes, so the sheet needs no coordinates of its own.
    View_Stack scrim;
    scrim.main_align = Main_Align::Center;
    scrim.cross_align = Cross_Align::Center;
    scrim.bg = tanvotheme::glass(Color{0, 0, 0, 1}, 0.45f);
    scrim.children = {std::move(sheet)};
    return View{std::move(scrim)};
}

}  // namespace morrin_panel
