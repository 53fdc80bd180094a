// Titles and stickers: a title clip added with its style's starting look (or the look of
// the title of that style changed last), and a selected title turned into a sticker.
#include "apps/veska_clips/edit/titles.hpp"

#include <algorithm>
#include <array>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/look/looks.hpp"

namespace veska_clips {

using videocore::Edit_Result;
using videocore::Title_Style;

namespace {

bool overlaps(const videocore::Project& p, std::uint32_t track, Time from, Time to) {
    return std::ranges::any_of(*p.clips, [&](const videocore::Clip& c) {
        return c.track == track && c.at < to && videocore::clip_end(c) > from;
    });
}

std::uint32_t topmost_video(const videocore::Project& p) {
    for (const videocore::Track& t : *p.tracks)
        if (t.kind == videocore::Track_Kind::Video) return t.id;
    return 0;
}

bool has_font(const State& s, std::string_view family) {
    return std::ranges::find(s.fonts, family) != s.fonts.end();
}

// The look of an earlier title of the same style, carried into a new one.
void copy_look(videocore::Title& to, const videocore::Title& from) {
    to.font = from.font;
    to.size = from.size;
    to.weight = from.weight;
    to.color = from.color;
    to.outline = from.outline;
    to.outline_color = from.outline_color;
    to.box = from.box;
    to.box_color = from.box_color;
    to.align = from.align;
    to.anim = from.anim;
    to.tilt = from.tilt;
    to.shake = from.shake;
    to.amount = from.amount;
    to.stroke = from.stroke;
    switch (to.style) {
        case Title_Style::Blur:
        case Title_Style::Pixelate:
        case Title_Style::Box:
        case Title_Style::Circle:
        case Title_Style::Spotlight:
        case Title_Style::Colour:
            to.area = from.area;
            break;
        default:
            break;
    }
}

void pick_font(const State& s, videocore::Title& t) {
    if (!t.font.empty()) return;
    switch (t.style) {
        case Title_Style::Speech:
        case Title_Style::Thought:
        case Title_Style::Bang:
            if (has_font(s, "Comic Sans MS")) t.font = "Comic Sans MS";
            break;
        case Title_Style::Timer:
            for (std::string_view f : {"JetBrains Mono", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"})
                if (has_font(s, f)) {
                    t.font = std::string(f);
                    break;
                }
            break;
        default:
            break;
    }
}

videocore::Title* title_of(videocore::Project& p, std::uint32_t id) {
    for (videocore::Title& t : p.titles.edit())
        if (t.id == id) return &t;
    return nullptr;
}

void sticker_pick(State& s, std::int64_t index) {
    if (s.sel.empty() || index < 0 || index >= std::int64_t(STICKERS.size())) return;
    const videocore::Clip* c = videocore::find_clip(s.project, s.sel.front());
    if (!c || !videocore::find_title(s.project, c->title)) return;
    videocore::Project before = videocore::project_clone(s.project);
    title_of(s.project, c->title)->text = std::string(STICKERS[std::size_t(index)]);
    s.redraw = true;
    if (videocore::commit(s.history, std::move(before), s.project, "Sticker", false)) changed(s);
}

}  // namespace

std::string_view title_words(Title_Style style) {
    switch (style) {
        case Title_Style::Plain:
        case Title_Style::Lower_Third:
        case Title_Style::Big:
        case Title_Style::Subtitle:
            return "Your title";
        case Title_Style::Speech:
            return "Hello!";
        case Title_Style::Thought:
            return "Hmm\u2026";
        case Title_Style::Bang:
            return "BANG!";
        case Title_Style::Sticker:
            return "\u2B50";
        default:
            return "";
    }
}

void add_title(State& s, Title_Style style, std::string_view text, std::uint32_t track, Time at) {
    s.title_menu = false;
    videocore::Project before = videocore::project_clone(s.project);
    if (at < 0) at = s.playhead;
    if (track == 0) {
        track = topmost_video(s.project);
        if (track != 0 && overlaps(s.project, track, at, at + TITLE_LENGTH)) {
            videocore::track_add(s.project, videocore::Track_Kind::Video);
            track = topmost_video(s.project);
        }
    }
    if (text.empty()) text = title_words(style);
    const videocore::Track* t = videocore::find_track(s.project, track);
    Edit_Result r = Edit_Result::Done;
    if (!t || t->kind != videocore::Track_Kind::Video)
        r = Edit_Result::Wrong_Track;
    else if (t->locked)
        r = Edit_Result::Locked;
    std::uint32_t clip_id = 0;
    if (r == Edit_Result::Done) {
        videocore::Title title = videocore::title_look(style);
        title.id = videocore::take_id(s.project);
        title.text = std::string(text);
        videocore::Clip c;
        c.id = clip_id = videocore::take_id(s.project);
        c.title = title.id;
        c.track = track;
        c.at = std::max<Time>(at, 0);
        c.src_out = TITLE_LENGTH;
        c.opacity = 1;
        s.project.clips.edit().push_back(c);
        const std::array<std::uint32_t, 1> keep{clip_id};
        videocore::clear_range(s.project, track, at, at + TITLE_LENGTH, keep);
        if (style == Title_Style::Circle || style == Title_Style::Spotlight) {
            const auto [w, h] = videocore::SHAPE_SIZES[std::size_t(s.project.shape)];
            title.area[0] = title.area[1] * float(h) / float(w);
        }
        const std::size_t si = std::size_t(style);
        if (si < s.style_last.size() && s.style_last[si] != 0)
            if (const videocore::Title* last = videocore::find_title(s.project, s.style_last[si]);
                last && last->style == style)
                copy_look(title, *last);
        pick_font(s, title);
        s.project.titles.edit().push_back(std::move(title));
    }
    if (done(s, std::move(before), r, "Add Title")) select_only(s, clip_id);
}

namespace handle {

Cmd on(State& s, msg::Add_Title& m) {
    add_title(s, m.style, {}, 0, -1);
    return {};
}
Cmd on(State& s, msg::Title_Pick& m) {
    add_title(s, m.style, {}, 0, -1);
    return {};
}
Cmd on(State& s, msg::Sticker_Add& m) {
    if (m.index >= 0 && m.index < std::int64_t(STICKERS.size()))
        add_title(s, Title_Style::Sticker, STICKERS[std::size_t(m.index)], 0, -1);
    return {};
}
Cmd on(State& s, msg::Sticker_Pick& m) {
    sticker_pick(s, m.index);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
