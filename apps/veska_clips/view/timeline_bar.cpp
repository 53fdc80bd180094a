// The row above the timeline (tools, edit buttons, snap, the overview strip, zoom, new
// tracks) and the track headers beside the lanes.
#include <algorithm>
#include <array>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/lines.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Icon;
using veska::Ui;

// The control sends the place of the button pressed. It is held to 0 to 2 before the cast, so no
// value outside the three tools can get into the state.
Msg tool_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Tool_Pick{Tool(std::clamp<std::int64_t>(e.value, 0, 2))};
}

// Turns the pointer samples on the strip into a message; the seeking itself is done where that
// message is handled, and nothing here changes the state.
Msg overview_msg(const veska::Ev<veska::Pointer_Samples>& e) {
    return msg::Overview_Samples{samples_of(e.value)};
}

// The whole project's colours in a thin strip, the visible part framed, the playhead marked;
// a press or a drag on it seeks.
void overview_view(State& s, Ui& ui) {
    // Three tenths of the board's width, between 80 and 420: a board of 1210 gives 363.
    const float w = std::min(std::max(0.3f * s.tl_width, 80.f), 420.f), h = 18;
    veska::Node strip = veska::container(
        ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = veska::rgb(0x18181c), .radius = 4}, 0x7a00);
    veska::set_name(ui.tree, strip, "Overview");
    // Set on the strip and not on the picture, so presses are sent even before there is a picture.
    veska::pointer_samples(ui, strip, veska::handler_fn<Msg>(overview_msg), false);
    veska::pointer_area(ui, strip, {.cursor = veska::Cursor::Pointer});
    // The end is in microseconds and is divided by below, so an empty project must not get past
    // this line.
    if (!s.overview.pixels.empty() && s.overview_end >= 1) {
        veska::image(ui, &s.overview,
                     {.width = w, .height = h, .radius = 4, .fit = veska::Image_Fit::Stretch, .key = 1});
        // Pixels of the strip for one second of the project: 363 px for 60 s is 6.05.
        const double k = w / (double(s.overview_end) / 1e6);
        // clamp passes a NaN straight through, because every comparison with it is false, so it is
        // caught first and drawn at the left end.
        const auto clamp_w = [&](double x) { return std::isnan(x) ? 0.f : float(std::clamp(x, 0.0, double(w))); };
        const float x0 = clamp_w(k * s.tl_left);
        // The board's width over its zoom is the number of seconds in view: 1210 / 40 = 30.25 s,
        // or about 183 px at 6.05 a second. The floor of 0.001 keeps a zoom of zero from dividing.
        const float x1 = clamp_w(k * (s.tl_left + s.tl_width / std::max(double(s.px_per_sec), 0.001)));
        // When the whole project is in view the frame would only trace the strip's border, so it
        // is left out.
        if (x1 - x0 < w - 1) {
            // The corners sit one pixel inside the 18 px strip so that the 1.5 px line isn't cut
            // off. The right side comes to x1 - 1.
            const std::array<veska::Vec2, 4> frame{veska::Vec2{x0 + 1, 1}, veska::Vec2{x0 + x1 - x0 - 1, 1},
                                                   veska::Vec2{x0 + x1 - x0 - 1, 17}, veska::Vec2{x0 + 1, 17}};
            const veska::Polyline run{frame, true};
            veska::lines(ui, std::span(&run, 1), {.thickness = 1.5f, .color = veska::rgb(0xffffff, 0.85f)}, 2);
        }
        // The mark is 2 px wide, so it stops at w - 2 and stays in sight when the playhead is at
        // the end or past it.
        const float ph = std::min(w - 2, std::max(float(k * double(s.playhead) / 1e6), 0.f));
        veska::container(ui, {.width = 2, .height = h, .bg = veska::rgb(0xf05a4f), .offset = {ph, 0}}, 3);
        // Closes the playhead's container; the strip itself is closed below, whether or not there
        // was a picture.
        veska::end(ui);
    }
    veska::end(ui);
}

Msg heads_scroll_msg(const veska::Ev<veska::Scroll>& e) {
    return msg::Heads_Scroll{e.value};
}

// An icon-only small button carrying its label as tooltip and name.
veska::Node tool_button(Ui& ui, std::string_view label, Icon icon, Msg m, std::uint64_t key, bool disabled = false,
                        std::optional<bool> pressed = std::nullopt) {
    // With the text hidden the label is all that tells what the button does, so it serves as both
    // name and tooltip. Plain actions leave pressed empty; the hide, solo and lock buttons pass
    // the track's state.
    veska::Node b = veska::button(ui, label, veska::box_msg(std::move(m)),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .disabled = disabled,
                                   .icon = icon,
                                   .icon_only = true,
                                   .size = veska::Button_Size::Small,
                                   .pressed = pressed,
                                   .key = key});
    veska::tooltip(ui, b, label);
    return b;
}

void divider(Ui& ui, std::uint64_t key) {
    veska::box(ui, {.width = 1, .height = 22, .bg = ui.tree.theme.color.outline_variant, .key = key});
}

bool step_named(const std::vector<videocore::Step>& steps) {
    // Only the latest step counts: if it has no name, the button is greyed out even with named
    // steps below it. The test for empty has to come first, since back() on an empty list is
    // undefined.
    return !steps.empty() && !std::string_view(steps.back().name).empty();
}

}  // namespace

void toolbar_view(State& s, Ui& ui) {
    // Everything up to the closing end() is a child of this row, and the keys tell the children
    // apart. They don't follow the order on screen, so a new button needs a number not yet used
    // here.
    veska::row(ui,
               {.gap = veska::Space{4},
                .padding = veska::Space{4},
                .align = veska::Align::Center,
                .height = 40,
                .bg = ui.tree.theme.color.surface_variant},
               1);
    // The order must be that of the Tool values, because the place in this list is cast to a Tool
    // in tool_msg and back again on the next line.
    static constexpr std::string_view tools[] = {"Select", "Knife", "Slip"};
    veska::Node group = veska::segmented(ui, std::int64_t(s.tool), tools, veska::handler_fn<Msg>(tool_msg),
                                         {.label = "Tool", .key = 20});
    veska::tooltip(ui, group,
                   "Select (V): move and trim clips · Knife (C): click a clip to cut it there (Shift: every track) · "
                   "Slip (Y): drag inside a clip to change which part it shows");
    divider(ui, 21);
    tool_button(ui, "Undo (Ctrl+Z)", Icon::Undo_2, msg::Undo{}, 1, !step_named(s.history.undo));
    tool_button(ui, "Redo (Ctrl+Shift+Z)", Icon::Redo_2, msg::Redo{}, 2, !step_named(s.history.redo));
    divider(ui, 3);
    tool_button(ui, "Split at the playhead (S)", Icon::Scissors, msg::Split_Here{}, 4);
    // False leaves the gap open; the variant that closes it is on the keyboard only, which is why
    // the tooltip tells of it.
    tool_button(ui, "Delete (Delete; Shift+Delete closes the gap)", Icon::Trash, msg::Delete_Sel{false}, 5,
                s.sel.empty());
    tool_button(ui, "Unlink the picture and sound", Icon::Link, msg::Unlink_Sel{}, 6, s.sel.empty());
    tool_button(ui, "Marker at the playhead (M; M again on one takes it away)", Icon::Bookmark, msg::Marker_Here{}, 7);
    tool_button(ui, "Record a voice-over: talk over the video from the playhead (R)", Icon::Mic, msg::Voice_Toggle{},
                19);
    veska::Node title = veska::button(
        ui, "Title", veska::box_msg(Msg{msg::Title_Menu{}}),
        {.variant = veska::Button_Variant::Ghost, .icon = Icon::Plus, .size = veska::Button_Size::Small, .key = 17});
    veska::tooltip(ui, title,
                   "Add a title, a bubble, a patch or a shape (an arrow, a box, a spotlight) at the playhead (Ctrl+T: "
                   "a plain title)");
    divider(ui, 8);
    veska::Node snap = veska::button(
        ui, "Snap", veska::box_msg(Msg{msg::Snap_Toggle{}}),
        {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .pressed = s.snap, .key = 9});
    veska::tooltip(ui, snap, "Snap to cuts, the playhead and markers (hold Shift while dragging not to)");
    veska::spacer(ui, 0, 10);
    overview_view(s, ui);
    veska::spacer(ui, 0, 22);
    // The same messages as the Minus and Plus keys send, so buttons and keys zoom by equal steps.
    tool_button(ui, "Zoom out (−)", Icon::Zoom_Out, msg::Zoom_Step{-1}, 11);
    tool_button(ui, "Zoom in (+)", Icon::Zoom_In, msg::Zoom_Step{1}, 12);
    tool_button(ui, "Fit the project (Shift+Z)", Icon::Maximize, msg::Zoom_Fit{}, 13);
    divider(ui, 14);
    veska::button(
        ui, "Video track", veska::box_msg(Msg{msg::Add_Track{videocore::Track_Kind::Video}}),
        {.variant = veska::Button_Variant::Ghost, .icon = Icon::Plus, .size = veska::Button_Size::Small, .key = 15});
    veska::button(
        ui, "Audio track", veska::box_msg(Msg{msg::Add_Track{videocore::Track_Kind::Audio}}),
        {.variant = veska::Button_Variant::Ghost, .icon = Icon::Plus, .size = veska::Button_Size::Small, .key = 16});
    veska::end(ui);
}

void heads_view(State& s, Ui& ui, float height) {
    const veska::Theme& th = ui.tree.theme;
    // A stack, so each header is put at its own offset. The offsets come from lanes(), which the
    // board's clips are placed by too, and that keeps the headers level with their lanes while
    // scrolling.
    veska::Node column = veska::container(
        ui, {.axis = veska::Axis::Stack, .width = 150, .height = height, .bg = th.color.surface_variant}, 1);
    veska::pointer_area(ui, column, {.on_scroll = veska::handler_fn<Msg>(heads_scroll_msg)});
    const auto all = lanes(s);
    for (const Lane& l : all) {
        // Lanes scrolled wholly under the ruler or below the bottom are left out: with a top of
        // -20 and a height of 50 a lane ends at 30 and is skipped. One that is partly in view is
        // still drawn in full.
        if (l.top + l.h <= 30 || l.top >= height) continue;
        const videocore::Track* t = videocore::find_track(s.project, l.track);
        if (!t) continue;
        // Taken from the track's id and not its place, so a header keeps its identity when tracks
        // are added or moved. The factor 8 keeps track 1 and up clear of the ruler block's key 2
        // below.
        const std::uint64_t key = std::uint64_t(t->id) * 8;
        // Two pixels shorter than the lane and one pixel down, which leaves a thin line of
        // background between neighbours.
        veska::row(ui,
                   {.gap = veska::Space{2},
                    .padding = veska::Space{4},
                    .align = veska::Align::Center,
                    .width = 149,
                    .height = l.h - 2,
                    .bg = th.color.surface_high,
                    .offset = {0, l.top + 1}},
                   key);
        veska::Node name = veska::text(ui, t->name,
                                       {.nowrap = true,
                                        .ellipsis = veska::Ellipsis::End,
                                        .weight = veska::Font_Weight::Semibold,
                                        .flex = 1,
                                        .key = 1});
        // A plain click sends a message that asks for nothing; the track's menu opens on a right
        // click or a double click.
        veska::clickable(ui, name,
                         {.on_click = veska::box_msg(Msg{msg::Nothing{}}),
                          .label = "Track " + t->name,
                          .on_context = veska::box_msg(Msg{msg::Track_Menu{t->id}}),
                          .on_double_click = veska::box_msg(Msg{msg::Track_Menu{t->id}})});
        // Sound tracks use the same hidden flag and the same message for mute as picture tracks do
        // for hide. Both buttons can have key 2 because a row gets only one of them.
        if (t->kind == videocore::Track_Kind::Audio) {
            tool_button(ui, t->hidden ? "Unmute" : "Mute", t->hidden ? Icon::Volume_X : Icon::Volume_2,
                        msg::Track_Hide{t->id}, 2, false, t->hidden);
            tool_button(ui, "Solo", Icon::Headphones, msg::Track_Solo{t->id}, 3, false, t->solo);
        } else {
            tool_button(ui, t->hidden ? "Show" : "Hide", t->hidden ? Icon::Eye_Off : Icon::Eye, msg::Track_Hide{t->id},
                        2, false, t->hidden);
        }
        tool_button(ui, t->locked ? "Unlock" : "Lock", t->locked ? Icon::Lock : Icon::Lock_Open, msg::Track_Lock{t->id},
                    4, false, t->locked);
        veska::end(ui);
    }
    // Comes after the headers so that it lies over them and covers a header that has slid up
    // beside the ruler.
    veska::container(ui, {.width = 150, .height = ruler_h, .bg = th.color.surface_variant}, 2);
    veska::end(ui);
    // The first end() closed the ruler block and this one closes the column; one too few would
    // leave whatever is drawn next inside the headers.
    veska::end(ui);
}

}  // namespace veska_clips
