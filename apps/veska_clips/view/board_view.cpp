// The timeline board: lanes, clips with their names, fade ramps and key marks, the knife
// guide, the ruler, markers, the playhead, the box selection and the lanes' scroll bar.
#include <algorithm>
#include <array>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/lines.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Color;

const Color clip_video = veska::rgb(0x3d6fd6), clip_photo = veska::rgb(0x8b5bd4), clip_audio = veska::rgb(0x2f9a68),
            clip_bad = veska::rgb(0xb84040), clip_title = veska::rgb(0xc9832c), playhead_colour = veska::rgb(0xf05a4f),
            knife_red = veska::rgb(0xff5a5a);
using veska::Ui;
using veska::Vec2;

Msg tl_samples_msg(const veska::Ev<veska::Pointer_Samples>& e) {
    return msg::Tl_Samples{samples_of(e.value)};
}

Msg tl_scroll_msg(const veska::Ev<veska::Scroll>& e) {
    return msg::Tl_Scroll{e.value};
}

Msg board_drop_msg(const veska::Ev<veska::Drop>& e) {
    return msg::Dropped{e.value, true};
}

Color with_alpha(Color c, float a) {
    c[3] *= a;
    return c;
}

// A filled rectangle at a board place.
void rect(Ui& ui, float x, float y, float w, float h, Color c, float radius, std::uint64_t key) {
    veska::container(ui, {.width = w, .height = h, .bg = c, .radius = radius, .offset = {x, y}}, key);
    veska::end(ui);
}

// A line of text at a board place, at most w wide.
void label(Ui& ui, float x, float y, float w, std::string_view s, const veska::Text_Options& o, std::uint64_t key) {
    veska::container(ui, {.width = w, .offset = {x, y}}, key);
    veska::text(ui, s, o);
    veska::end(ui);
}

Color clip_colour(const State& s, const videocore::Clip& c, const videocore::Track& t) {
    if (c.title != 0 && videocore::find_title(s.project, c.title)) return clip_title;
    const videocore::Media* m = videocore::find_media(s.project, c.media);
    if (!m) return clip_bad;
    if (t.kind == videocore::Track_Kind::Audio) return clip_audio;
    return m->kind == videocore::Media_Kind::Image ? clip_photo : clip_video;
}

std::string clip_name(const State& s, const videocore::Clip& c) {
    if (c.title != 0)
        if (const videocore::Title* t = videocore::find_title(s.project, c.title))
            return "T  " + (t->text.empty() ? std::string("Title") : t->text.substr(0, t->text.find('\n')));
    const videocore::Media* m = videocore::find_media(s.project, c.media);
    return m ? m->name : "Missing";
}

void clip_view(State& s, Ui& ui, const videocore::Clip& c, const Lane& lane) {
    const videocore::Track* t = videocore::find_track(s.project, c.track);
    auto box = clip_box(s, c);
    if (!t || !box) return;
    const float left = std::max(box->x, 0.f), top = std::max(box->y, ruler_h);
    const float right = std::min(box->x + box->w, s.tl_width), bottom = std::min(box->y + box->h, s.tl_height);
    if (right - left < 1 || bottom - top < 1) return;
    const std::uint64_t key = 0x10000 + std::uint64_t(c.id) * 16;
    const float alpha = t->hidden ? 0.45f : c.muted ? 0.5f : 1;
    rect(ui, left, top, right - left, bottom - top, with_alpha(clip_colour(s, c, *t), alpha), 5, key);
    if (right - left > 24)
        label(ui, left + 5, top + 1, right - left - 8, clip_name(s, c),
              {.size = 11, .color = veska::rgb(0xffffff), .nowrap = true, .ellipsis = veska::Ellipsis::End,
               .weight = veska::Font_Weight::Semibold},
              key + 1);
    std::vector<std::array<Vec2, 2>> ends;
    const float k = s.px_per_sec / 1e6f;
    if (c.fade_in > 0) ends.push_back({Vec2{box->x, bottom - 1}, Vec2{box->x + float(c.fade_in) * k, top + 1}});
    if (c.fade_out > 0)
        ends.push_back({Vec2{box->x + box->w - float(c.fade_out) * k, top + 1}, Vec2{box->x + box->w, bottom - 1}});
    std::vector<veska::Polyline> ramps;
    for (const auto& e : ends) ramps.push_back({e});
    if (!ramps.empty())
        veska::lines(ui, ramps, {.thickness = 1.5f, .color = veska::rgb(0xffffff, 0.8f)}, key + 2);
    if (c.key_count > 0 && bottom - top > 20) {
        std::vector<std::array<Vec2, 4>> diamonds;
        const float row = bottom - 8;
        for (Time at : videocore::keys_shown(c)) {
            const float kx = float(x_of(s, at));
            if (kx < left - 5 || kx > right + 5) continue;
            diamonds.push_back({Vec2{kx, row - 5}, Vec2{kx + 5, row}, Vec2{kx, row + 5}, Vec2{kx - 5, row}});
        }
        std::vector<veska::Polyline> marks;
        for (const auto& d : diamonds) marks.push_back({d, true});
        if (!marks.empty()) veska::lines(ui, marks, {.thickness = 2.5f, .color = veska::rgb(0xffd23f)}, key + 3);
    }
    if (std::find(s.sel.begin(), s.sel.end(), c.id) != s.sel.end()) {
        const std::array<Vec2, 4> corners{Vec2{left + 1, top + 1}, Vec2{right - 1, top + 1},
                                          Vec2{right - 1, bottom - 1}, Vec2{left + 1, bottom - 1}};
        const veska::Polyline outline{corners, true};
        veska::lines(ui, std::span(&outline, 1), {.thickness = 2, .color = veska::rgb(0xffffff)}, key + 4);
    }
    (void)lane;
}

void ruler_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    rect(ui, 0, 0, s.tl_width, ruler_h, th.color.surface_variant, 0, 0x100);
    const double fps = std::max(s.project.fps, 1.0);
    const double step = ruler_step(fps, s.px_per_sec), tick = step / 5;
    const auto first = (long long)std::floor(s.tl_left / tick);
    const auto last = (long long)std::ceil((s.tl_width / s.px_per_sec + s.tl_left) / tick);
    for (long long i = first; i <= last; ++i) {
        const double t = double(i) * tick;
        if (t < 0) continue;
        const float x = float(std::round(s.px_per_sec * (t - s.tl_left)));
        const bool major = i % 5 == 0;
        const float h = major ? 10 : 5;
        rect(ui, x, ruler_h - h, 1, h, th.color.on_surface_muted, 0, 0x200 + std::uint64_t(i - first) * 2);
        if (major && x < s.tl_width - 40)
            label(ui, x + 3, 3, 80, clock(Time(t * 1e6), step < 1, fps),
                  {.size = 10, .color = th.color.on_surface_muted, .nowrap = true},
                  0x201 + std::uint64_t(i - first) * 2);
    }
}

void markers_view(State& s, Ui& ui) {
    std::uint64_t key = 0x8000;
    for (const auto& m : *s.project.markers) {
        const float x = float(x_of(s, m.at));
        if (x < -6 || x > s.tl_width + 6) continue;
        rect(ui, x - 1, 18, 2, s.tl_height - 18, veska::rgb(0xe8b73a, 0.8f), 0, key++);
        rect(ui, x - 6, 1, 12, 11, veska::rgb(0xe8b73a), 3, key++);
        if (!m.name.empty() && s.tl_width > x + 10) {
            veska::row(ui, {.padding = veska::Space{3}, .height = 13, .max_width = 160, .bg = veska::rgb(0xe8b73a),
                            .radius = 4, .offset = {x + 8, 0}},
                       key++);
            veska::text(ui, m.name,
                        {.size = 10, .color = veska::rgb(0x1a1a1a), .nowrap = true, .ellipsis = veska::Ellipsis::End,
                         .weight = veska::Font_Weight::Semibold});
            veska::end(ui);
        }
    }
}

void knife_guide(State& s, Ui& ui) {
    if (s.tool != Tool::Knife || !s.tl_inside || s.tl_pointer[1] < ruler_h) return;
    auto lane = lane_under(s, s.tl_pointer[1]);
    if (!lane) return;
    const float px = s.tl_pointer[0];
    for (const auto& c : *s.project.clips) {
        if (c.track != lane->track) continue;
        auto box = clip_box(s, c);
        if (!box || px < box->x || px >= box->x + box->w) continue;
        const float x = float(x_of(s, knife_time(s, px)));
        rect(ui, x - 1, lane->top, 2, lane->h, knife_red, 0, 0x7000);
        return;
    }
}

}  // namespace

veska::Cursor board_cursor(const State& s) {
    using veska::Cursor;
    const Drag_Kind d = s.drag;
    if (d == Drag_Kind::Bar || (d == Drag_Kind::None && s.hover_bar)) return Cursor::Default;
    if (d == Drag_Kind::Trim || d == Drag_Kind::Fade || s.hover_edge) return Cursor::Resize_EW;
    if (d == Drag_Kind::Volume || s.hover_volume) return Cursor::Resize_NS;
    if (d == Drag_Kind::Slip) return Cursor::Grabbing;
    if ((d == Drag_Kind::Move || d == Drag_Kind::Marker || d == Drag_Kind::Key) && s.drag_moved) return Cursor::Grabbing;
    if (d == Drag_Kind::None && s.hover_key) return Cursor::Grab;
    return s.tool == Tool::Knife ? Cursor::Crosshair : s.tool == Tool::Slip ? Cursor::Resize_EW : Cursor::Default;
}

void board_view(State& s, Ui& ui, Vec2 size) {
    const veska::Theme& th = ui.tree.theme;
    s.tl_width = size.x;
    s.tl_height = size.y;
    clamp_view(s);
    veska::Node board = veska::container(
        ui, {.axis = veska::Axis::Stack, .width = size.x, .height = size.y, .bg = th.color.surface}, 6);
    veska::context_area(ui, board, veska::box_msg(Msg(msg::Board_Context{})));
    veska::set_name(ui.tree, board, "Timeline");
    veska::pointer_samples(ui, board, veska::handler_fn<Msg>(tl_samples_msg), true);
    veska::pointer_area(ui, board, {.on_scroll = veska::handler_fn<Msg>(tl_scroll_msg), .cursor = board_cursor(s)});
    veska::drop_target(ui, board, veska::handler_fn<Msg>(board_drop_msg), "", veska::drop_bit(veska::Drop_Position::On),
                       {}, 0);
    const auto all = lanes(s);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const float top = std::max(all[i].top, ruler_h), bottom = std::min(all[i].top + all[i].h, s.tl_height);
        if (top >= bottom) continue;
        const bool video = all[i].kind == videocore::Track_Kind::Video;
        rect(ui, 0, top, s.tl_width, bottom - top - 1, video ? th.color.surface_variant : th.color.surface_high, 0,
             0x1000 + i);
    }
    for (const auto& c : *s.project.clips)
        for (const Lane& l : all)
            if (l.track == c.track) clip_view(s, ui, c, l);
    knife_guide(s, ui);
    ruler_view(s, ui);
    markers_view(s, ui);
    const float ph = float(x_of(s, s.playhead));
    if (ph >= -2 && ph <= s.tl_width + 2) {
        rect(ui, ph - 1, 0, 2, s.tl_height, playhead_colour, 0, 0x7100);
        rect(ui, ph - 6, 15, 12, 12, playhead_colour, 3, 0x7101);
    }
    if (s.drag == Drag_Kind::Box) {
        const float x = std::min(s.drag_from[0], s.drag_to[0]), y = std::min(s.drag_from[1], s.drag_to[1]);
        rect(ui, x, y, std::fabs(s.drag_from[0] - s.drag_to[0]), std::fabs(s.drag_from[1] - s.drag_to[1]),
             with_alpha(th.color.primary, 0.18f), 0, 0x7200);
    }
    if (s.project.clips->empty())
        label(ui, 24, 52, std::max(s.tl_width - 48, 40.f),
              "Drag videos, photos and sounds here from the media on the left, or from Files.", {.muted = true},
              0x7300);
    const Bar bar = vbar(s);
    if (bar.exists) {
        const bool hot = s.hover_bar || s.drag == Drag_Kind::Bar;
        rect(ui, bar.track.x, bar.track.y, bar.track.w, bar.track.h, with_alpha(th.color.on_surface, 0.06f),
             bar.track.w / 2, 0x7400);
        rect(ui, bar.thumb.x, bar.thumb.y, bar.thumb.w, bar.thumb.h,
             hot ? th.color.on_surface : with_alpha(th.color.on_surface_muted, 0.85f), bar.thumb.w / 2, 0x7401);
    }
    veska::end(ui);
}

}  // namespace veska_clips
