// Titles and stickers: a title clip added with its style's starting look (or the look of
// the title of that style changed last), and a selected title turned into a sticker.
#include "apps/veska_clips/edit/titles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/input/drag.hpp"

namespace veska_clips {

using videocore::Edit_Result;
using videocore::Title_Style;

namespace {

// Both ranges leave out their end, so clips that only touch do not overlap: a clip from 0 to 4 s
// leaves the lane free for a title starting at 4 s.
bool overlaps(const videocore::Project& p, std::uint32_t track, Time from, Time to) {
    return std::ranges::any_of(*p.clips, [&](const videocore::Clip& c) {
        return c.track == track && c.at < to && videocore::clip_end(c) > from;
    });
}

// The list runs from the top lane down, so the first picture lane found is the highest. 0 means
// there is none.
std::uint32_t topmost_video(const videocore::Project& p) {
    for (const videocore::Track& t : *p.tracks)
        if (t.kind == videocore::Track_Kind::Video) return t.id;
    return 0;
}

// The look of an earlier title of the same style, carried into a new one.
void copy_look(videocore::Title& to, const videocore::Title& from) {
    // The words, position, id and style are left alone: a new title keeps its own. A look field
    // missing from this list would fall back to the style's default in the new title.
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
    // The area is carried for shapes that cover a region. Arrows and lines are not listed, so a
    // new one starts with its default length and direction.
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

// A font that is already set wins, so one carried over from an earlier title is not replaced. If
// no preferred family is installed, the font stays empty.
void pick_font(const State& s, videocore::Title& t) {
    if (!t.font.empty()) return;
    switch (t.style) {
        case Title_Style::Speech:
        case Title_Style::Thought:
        case Title_Style::Bang:
            if (has_font(s, "Comic Sans MS")) t.font = "Comic Sans MS";
            break;
        case Title_Style::Timer:
            // Listed by preference: the first installed family is taken, whatever its place in the
            // list of installed fonts.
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

// The lookup for writing: it goes through edit(), while find_title serves for reading. Null for an
// unknown id, so callers that dereference it straight away check the id with find_title first.
videocore::Title* title_of(videocore::Project& p, std::uint32_t id) {
    for (videocore::Title& t : p.titles.edit())
        if (t.id == id) return &t;
    return nullptr;
}

void sticker_pick(State& s, std::int64_t index) {
    // Anything that makes the pick impossible is turned down before the snapshot, so a refused
    // pick touches neither the project nor the history.
    if (s.sel.empty() || index < 0 || index >= std::int64_t(STICKERS.size())) return;
    const videocore::Clip* c = videocore::find_clip(s.project, s.sel.front());
    if (!c || !videocore::find_title(s.project, c->title)) return;
    videocore::Project before = videocore::project_clone(s.project);
    title_of(s.project, c->title)->text = std::string(STICKERS[std::size_t(index)]);
    // The title box has to show the sticker too; with the old words left in it, the next
    // Title_Text would write them back over the sticker.
    veska::document_set_text(&s.title_doc, STICKERS[std::size_t(index)]);
    s.redraw = true;
    if (videocore::commit(s.history, std::move(before), s.project, "Sticker", false)) changed(s);
}

void add_title_from(State& s, videocore::Project before, Title_Style style, std::string_view text,
                    std::uint32_t track, Time at);

bool arrow_like(Title_Style s) {
    return s == Title_Style::Arrow || s == Title_Style::Line;
}

// Height over width of the project's frame: an area's width made this times its height is
// as wide as it is high on screen.
float round_ratio(const videocore::Project& p) {
    // The minimum keeps a shape value above 3 from reading past the table. A 1920 by 1080 frame
    // gives 0.5625.
    const auto [w, h] = videocore::SHAPE_SIZES[std::min<std::size_t>(std::size_t(p.shape), 3)];
    return float(h) / float(w);
}

}  // namespace

// The comparison is exact, including upper and lower case: "comic sans ms" does not count as
// "Comic Sans MS".
bool has_font(const State& s, std::string_view family) {
    return std::ranges::find(s.fonts, family) != s.fonts.end();
}

void shape_kind(const State& s, videocore::Title& t, Title_Style to) {
    const Title_Style from = t.style;
    // The range test relies on the order of the enum: the shapes that can be turned into one
    // another lie together from Arrow to Spotlight.
    if (to == from || to < Title_Style::Arrow || to > Title_Style::Spotlight) return;
    const videocore::Title look = videocore::title_look(to);
    if (arrow_like(to) && !arrow_like(from)) {
        // An arrow's area is a signed direction, which a box's size cannot supply, so the new
        // style's own is taken. Between an arrow and a line the area is kept.
        t.area = look.area;
    } else if (arrow_like(from) && !arrow_like(to)) {
        // The signs are dropped and small sizes raised, so (0.16, -0.2) becomes (0.16, 0.2) and
        // 0.01 becomes 0.06. NaN needs its own test because std::max would return it here.
        for (float& v : t.area) v = std::isnan(v) ? 0.06f : std::max(std::fabs(v), 0.06f);
    }
    const auto round = [](Title_Style x) { return x == Title_Style::Circle || x == Title_Style::Spotlight; };
    // Runs after the signs are dropped, because the width is derived from the height: a height of
    // 0.3 on a 1920 by 1080 frame gives 0.16875. A change between circle and spotlight keeps the
    // width the user set.
    if (round(to) && !round(from)) t.area[0] = t.area[1] * round_ratio(s.project);
    // The other shapes share their colours and stroke when one becomes another. A spotlight uses
    // these fields for a look of its own, so they are replaced on the way in and on the way out.
    if (from == Title_Style::Spotlight || to == Title_Style::Spotlight) {
        t.color = look.color;
        t.outline = look.outline;
        t.outline_color = look.outline_color;
        t.outline_color[3] = 1;
        t.anim = look.anim;
        t.stroke = look.stroke;
    }
    // What follows comes from the new style whatever the old one was. The words, font, position
    // and id are not touched.
    t.size = look.size;
    t.weight = look.weight;
    t.box = look.box;
    t.box_color = look.box_color;
    t.align = look.align;
    t.shape = look.shape;
    t.tail = look.tail;
    t.tilt = look.tilt;
    t.shake = look.shake;
    t.amount = look.amount;
    t.blend = look.blend;
    t.count_down = t.tenths = false;
    t.style = to;
}

void title_text_changed(State& s) {
    if (s.sel.empty()) return;
    const videocore::Clip* c = videocore::find_clip(s.project, s.sel.front());
    const videocore::Title* t = c && c->title ? videocore::find_title(s.project, c->title) : nullptr;
    if (!t) return;
    std::string words = veska::document_text(s.title_doc);
    // Unchanged words return before a gesture is opened, so a message without an edit leaves
    // nothing to record.
    if (words == t->text) return;
    // Opened before the words are written, so that undo leads back to the old ones. While it stays
    // open, further changes join the same step.
    if (!s.gesture_before) gesture_begin(s, "Title Words");
    title_of(s.project, c->title)->text = std::move(words);
    s.redraw = true;
}

// False means the drop is not a title or sticker and is left to others. True means it was dealt
// with here, even if nothing was added, as for a sticker index out of range or while another drag
// holds a snapshot.
bool title_dropped(State& s, const veska::Drop& d) {
    const bool sticker = d.kind == DRAG_STICKER;
    if (!sticker && d.kind != DRAG_TITLE) return false;
    if ((sticker && d.tag >= STICKERS.size()) || holds_snapshot(s.drag)) return true;
    // The style is read from the low byte of the tag and capped at 16, so a tag of 200 becomes
    // style 16 instead of a value outside the enum.
    const Title_Style style = sticker ? Title_Style::Sticker : Title_Style(std::min<std::uint64_t>(d.tag & 0xff, 16));
    s.title_menu = false;
    // Taken before a lane may be added below, so that one undo removes the title and its lane
    // together.
    videocore::Project before = videocore::project_clone(s.project);
    std::uint32_t under = 0;
    const Time at = drop_place(s, false, under, d.at);
    int lane = under ? lane_at(s, videocore::Track_Kind::Video, d.at.y) : 0;
    std::uint32_t track = 0;
    // Climbs from the lane under the pointer, or from the lowest one if there is none, until a
    // lane is free for the title's whole length. at_lane gives 0 past the top lane, which ends the
    // search with track still 0.
    for (std::uint32_t t; (t = videocore::at_lane(s.project, videocore::Track_Kind::Video, lane, false)) != 0; ++lane)
        if (!overlaps(s.project, t, at, at + TITLE_LENGTH)) {
            track = t;
            break;
        }
    if (!track) {
        videocore::track_add(s.project, videocore::Track_Kind::Video);
        track = topmost_video(s.project);
    }
    add_title_from(s, std::move(before), style, sticker ? STICKERS[std::size_t(d.tag)] : std::string_view{}, track,
                   at);
    return true;
}

// The starting words of a style, used when the caller gives none. Styles that show no words of
// their own get an empty string.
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
    // The snapshot comes before a lane may be added, so the lane belongs to the title's undo step.
    videocore::Project before = videocore::project_clone(s.project);
    // A negative time stands for the playhead, and lane 0 for a lane chosen here. If the top lane
    // is taken within the title's length, one is added above it; a lane named by the caller is
    // kept even when it is taken, and its content is overwritten.
    if (at < 0) at = s.playhead;
    if (track == 0) {
        track = topmost_video(s.project);
        if (track != 0 && overlaps(s.project, track, at, at + TITLE_LENGTH)) {
            videocore::track_add(s.project, videocore::Track_Kind::Video);
            track = topmost_video(s.project);
        }
    }
    add_title_from(s, std::move(before), style, text, track, at);
}

namespace {

// The title made and recorded against the snapshot taken before any lane was added for it.
void add_title_from(State& s, videocore::Project before, Title_Style style, std::string_view text,
                    std::uint32_t track, Time at) {
    // Empty text asks for the style's own words, which are themselves empty for shapes and
    // effects.
    if (text.empty()) text = title_words(style);
    const videocore::Track* t = videocore::find_track(s.project, track);
    Edit_Result r = Edit_Result::Done;
    // The kind is tested before the lock, so a locked sound lane is reported as the wrong track.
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
        // The new clip already lies on the lane within the range being cleared, so it is named
        // here to be spared while the rest of the range is emptied for it.
        const std::array<std::uint32_t, 1> keep{clip_id};
        videocore::clear_range(s.project, track, at, at + TITLE_LENGTH, keep);
        // This comes before the earlier look is copied: if a last title of this style exists, its
        // area, perhaps stretched by the user, replaces the round one.
        if (style == Title_Style::Circle || style == Title_Style::Spotlight) {
            const auto [w, h] = videocore::SHAPE_SIZES[std::size_t(s.project.shape)];
            title.area[0] = title.area[1] * float(h) / float(w);
        }
        const std::size_t si = std::size_t(style);
        // The remembered id may belong to a title that has since been deleted or changed to
        // another style, so it is looked up and its style compared before anything is copied.
        if (si < s.style_last.size() && s.style_last[si] != 0)
            if (const videocore::Title* last = videocore::find_title(s.project, s.style_last[si]);
                last && last->style == style)
                copy_look(title, *last);
        // Last, because it fills in an empty font only and must see one carried over from the
        // earlier title.
        pick_font(s, title);
        s.project.titles.edit().push_back(std::move(title));
    }
    // A refusal goes through here as well, with the result as the reason. The new clip is selected
    // only if the step was accepted, since after a refusal clip_id is still 0.
    if (done(s, std::move(before), r, "Add Title")) select_only(s, clip_id);
}

}  // namespace

namespace handle {

Cmd on(State& s, msg::Add_Title& m) {
    // Lane 0 and time -1 leave both choices to add_title: the topmost picture lane and the
    // playhead.
    add_title(s, m.style, {}, 0, -1);
    return {};
}
Cmd on(State& s, msg::Title_Pick& m) {
    add_title(s, m.style, {}, 0, -1);
    return {};
}
Cmd on(State& s, msg::Sticker_Add& m) {
    // Checked here because add_title takes the sticker as text and could not tell a bad index; an
    // index out of range does nothing.
    if (m.index >= 0 && m.index < std::int64_t(STICKERS.size()))
        add_title(s, Title_Style::Sticker, STICKERS[std::size_t(m.index)], 0, -1);
    return {};
}
Cmd on(State& s, msg::Sticker_Pick& m) {
    sticker_pick(s, m.index);
    return {};
}
Cmd on(State& s, msg::Title_Text&) {
    title_text_changed(s);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
