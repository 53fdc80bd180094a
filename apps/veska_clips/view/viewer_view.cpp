// The viewer: the picture area (the start screen while an empty editor has recent
// projects that were found on disk, else the composed picture) and the transport row
// under it.
#include <algorithm>
#include <vector>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;

// Lays out the viewer's region as a black picture area that takes the height left over by a
// 40-high transport row. The area holds either cards for recent projects or the frame, scaled to
// fit. viewer_view works out s.view_scale first, because handles_view multiplies by it to put its
// squares on the picture. Pointer samples on the frame leave as messages, while the drag and hover
// state kept in State comes back as the cursor, and as the hint beside the clock.
std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path without a slash is its own name, and an empty one becomes "." so that a card never
    // starts from an empty path's blank name.
    return path.empty() ? "." : name;
}

// Cuts the project suffix for display: "trip.clips" has 10 characters, loses 6 and shows as
// "trip". Other names pass unchanged. The result points into the caller's string, so it is good
// only while that lives.
std::string_view shown_name(std::string_view name) {
    constexpr std::string_view suffix = ".clips";
    return name.size() >= suffix.size() && name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size())
                                                                  : name;
}

// All four conditions must hold. A project path, a clip or a media item is each enough to bring
// the frame back.
bool start_screen_shows(const State& s) {
    return s.project_path.empty() && s.project.clips->empty() && s.project.media->empty() && !s.recent.empty();
}

void start_screen(State& s, Ui& ui, float width) {
    // Fixed light inks rather than the theme's, because the picture area behind them is black
    // under every theme.
    const veska::Color ink = veska::rgb(0xf2f2f2), quiet = veska::rgb(0xa0a4ab);
    veska::column(ui, {.gap = veska::Space{6}, .align = veska::Align::Stretch, .width = std::min(width - 56, 460.f)},
                  5);
    veska::text(ui, "Carry on with a project", {.color = ink, .weight = veska::Font_Weight::Semibold});
    // recent_there holds indexes into s.recent, and at most six of them become cards.
    const std::size_t n = std::min<std::size_t>(s.recent_there.size(), 6);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = std::size_t(s.recent_there[i]);
        // An index past the end of s.recent is passed over rather than read, so fewer than n cards
        // may appear.
        if (k >= s.recent.size()) continue;
        const std::string& path = s.recent[k];
        // The key and the message both use k, the place in s.recent, not the card's place on
        // screen. With recent_there of 0 and 2, the second card has key 12 and opens entry 2.
        veska::Node card = veska::column(ui,
                                         {.gap = veska::Space{1}, .padding = veska::Space{8},
                                          .align = veska::Align::Stretch, .bg = veska::rgb(0x1f2228), .radius = 8},
                                         k + 10);
        // The spoken label keeps the full file name, suffix included, while the visible title
        // drops it.
        const std::string access = "Open " + std::string(file_name(path));
        veska::clickable(ui, card, {.on_click = veska::box_msg(Msg{msg::Open_Recent{std::int64_t(k)}}), .label = access});
        veska::text(ui, shown_name(file_name(path)),
                    {.color = ink, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
        const auto slash = path.rfind('/');
        // The folder is what stands before the last slash; a bare file name has none and gets an
        // empty line. The ellipsis goes in the middle so both ends of a long folder stay readable.
        veska::text(ui, slash == std::string::npos ? std::string_view{} : std::string_view(path).substr(0, slash),
                    {.size = 12, .color = quiet, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .key = 2});
        veska::end(ui);
    }
    veska::text(ui, "Or drag videos, photos and sounds into Media to start a new one.", {.size = 12, .color = quiet});
    veska::end(ui);
}

Msg view_samples_msg(const veska::Ev<veska::Pointer_Samples>& e) {
    return msg::View_Samples{samples_of(e.value)};
}

// The selected picture's or title's handles over the frame: a square at each corner (or
// at each end of an arrow or a line), in screen pixels of the frame w × h.
void handles_view(const State& s, Ui& ui) {
    if (s.playing || s.zoom_clip) return;
    std::vector<Point> marks;
    // The ends are asked for first, so an arrow or a line gets two squares instead of four. With
    // neither ends nor corners the list stays empty and nothing is drawn.
    if (const auto e = sel_ends(s))
        marks.assign(e->begin(), e->end());
    else if (const auto q = sel_quad(s))
        marks.assign(q->begin(), q->end());
    constexpr float side = 9;
    const veska::Color ink = ui.tree.theme.color.primary;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Marks are in frame units; scaling takes them to the screen, and half a side centres the
        // square on the point. At a scale of 0.5, a mark at 400 lands at 200, so the square starts
        // at 195.5.
        const veska::Vec2 at{marks[i][0] * s.view_scale - side / 2, marks[i][1] * s.view_scale - side / 2};
        veska::container(ui,
                         {.width = side,
                          .height = side,
                          .bg = veska::rgb(0xffffff),
                          .radius = 2,
                          .border = ink,
                          .border_width = 2,
                          .offset = at},
                         10 + i);
        veska::end(ui);
    }
}

// The pointer over the frame: what a press would grab, or the drag under way.
veska::Cursor viewer_cursor(const State& s) {
    if (s.zoom_clip || s.follow_pick) return veska::Cursor::Crosshair;
    // A drag outranks the hover: drag 1 maps to 4, the grabbing hand, and any other drag to 2, the
    // resize arrows. Only with no drag (0) does handle_hover decide.
    switch (s.handle_drag ? std::int64_t(s.handle_drag == 1 ? 4 : 2) : s.handle_hover) {
        case 1:
            return veska::Cursor::Move;
        case 2:
            return veska::Cursor::Resize_NWSE;
        case 3:
            return veska::Cursor::Crosshair;
        case 4:
            return veska::Cursor::Grabbing;
        default:
            return veska::Cursor::Default;
    }
}

// Asks the same two questions as handles_view, but not whether playback hides the squares; the
// caller checks that itself.
bool has_handles(const State& s) {
    return sel_quad(s) || sel_ends(s);
}

}  // namespace

void viewer_view(State& s, Ui& ui, float width, float height) {
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui, {.align = veska::Align::Stretch, .width = width, .height = height}, 5);
    veska::Node picture = veska::row(ui,
                                     {.align = veska::Align::Center, .justify = veska::Justify::Center, .flex = 1,
                                      .bg = veska::rgb(0x000000)},
                                     1);
    veska::set_name(ui.tree, picture, "Viewer");
    if (start_screen_shows(s)) {
        start_screen(s, ui, width);
    } else {
        // The frame's place: the composed picture in it, its pointer driving the handles of the
        // selected picture.
        const auto [fw, fh] = frame_size(s);
        // The smaller ratio makes the whole frame fit once 40 is set aside for the transport row.
        // A 1920 by 1080 frame in 960 by 640 gives min(0.5, 600/1080), so 0.5 and a 960 by 540
        // picture. The lower bounds keep the scale above zero in a very low region.
        s.view_scale = std::max(std::min(width / fw, std::max(height - 40, 1.f) / fh), 0.0001f);
        const float w = fw * s.view_scale, h = fh * s.view_scale;
        const veska::Node frame = veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h}, 3);
        veska::pointer_samples(ui, frame, veska::handler_fn<Msg>(view_samples_msg), true);
        veska::pointer_area(ui, frame, {.cursor = viewer_cursor(s)});
        // Until there is a canvas with a real size, the frame stays empty and shows no handles,
        // though it already takes the pointer. The canvas comes before the handles so that they
        // stack on top of it.
        if (s.view_canvas != 0 && s.view_px[0] > 0 && s.view_px[1] > 0) {
            veska::canvas(ui, s.gpu, s.view_canvas,
                          {.width = w, .height = h, .label = "Picture", .fit = veska::Image_Fit::Contain});
            handles_view(s, ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::row(ui,
               {.gap = veska::Space{4}, .padding = veska::Space{4}, .align = veska::Align::Center, .height = 40,
                .bg = th.color.surface},
               2);
    veska::button(ui, s.playing ? "Pause (Space)" : "Play (Space)", veska::box_msg(Msg{msg::Play_Toggle{}}),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = s.playing ? veska::Icon::Pause : veska::Icon::Play,
                   .icon_only = true,
                   .size = veska::Button_Size::Small,
                   .key = 1});
    // The rate is held to at least 1, so a project with no frame rate yet never hands clock a
    // zero.
    veska::text(ui, clock(s.playhead, true, std::max(s.project.fps, 1.0)),
                {.nowrap = true, .tabular = true, .key = 2});
    // The hint is for resting over the movable picture, hover 1. has_handles comes last, so the
    // corners are worked out only when the plain flags have already passed.
    if (s.handle_hover == 1 && !s.handle_drag && !s.playing && has_handles(s))
        veska::text(ui, "Drag to move it, or Alt and the arrow keys: a pixel at a time (with Shift, ten)",
                    {.size = 12, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End, .flex = 1, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_clips
