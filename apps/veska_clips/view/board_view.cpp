// The timeline board: lanes, clips with their names, filmstrips, waveforms, fade ramps and
// handles, volume lines, key marks, transition pills and outlines; the knife guide, the
// ruler, markers, the playhead, the box selection and the lanes' scroll bar.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/lines.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Color;

const Color clip_video = veska::rgb(0x3d6fd6), clip_photo = veska::rgb(0x8b5bd4), clip_audio = veska::rgb(0x2f9a68),
            clip_bad_colour = veska::rgb(0xb84040), clip_title = veska::rgb(0xc9832c),
            playhead_colour = veska::rgb(0xf05a4f), knife_red = veska::rgb(0xff5a5a);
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

// Media absent from the project makes a clip bad at once. Media that is in the project but has no
// Item counts as good, since nothing then says its file is missing or too short.
bool clip_bad(const State& s, const videocore::Clip& c) {
    if (!videocore::find_media(s.project, c.media)) return true;
    const Item* item = item_of(s, c.media);
    return item && (item->missing || clip_lacks_footage(item, c));
}

// The order of the tests matters: a title is coloured before its media is looked up, and a bad
// clip is red whatever its track.
Color clip_colour(const State& s, const videocore::Clip& c, const videocore::Track& t) {
    if (c.title != 0 && videocore::find_title(s.project, c.title)) return clip_title;
    if (clip_bad(s, c)) return clip_bad_colour;
    if (t.kind == videocore::Track_Kind::Audio) return clip_audio;
    // clip_bad has already returned true for media that cannot be found, so the pointer is not
    // null on this line. A title test placed after this one would lose that order.
    return videocore::find_media(s.project, c.media)->kind == videocore::Media_Kind::Image ? clip_photo : clip_video;
}

// "%g" drops trailing zeros, so 2 gives "2" and 1.5 gives "1.5".
std::string speed_words(float speed) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(speed));
    return b;
}

// Picks a base name first, then adds the speed behind it and the marks in front. A reversed still
// at speed 2 reads "Still", the arrow, the name, then "2×", because the still mark is added last.
std::string clip_name(const State& s, const videocore::Clip& c) {
    const videocore::Title* t = c.title != 0 ? videocore::find_title(s.project, c.title) : nullptr;
    const videocore::Media* m = videocore::find_media(s.project, c.media);
    std::string name;
    // Relies on the order of the Title_Style values: styles up to Sticker show the first line of
    // their text, and later ones show their name from the table. Text without a newline is taken
    // whole, as find then returns npos.
    if (t && t->style <= videocore::Title_Style::Sticker)
        name = "T  " + (t->text.empty() ? std::string("Title") : t->text.substr(0, t->text.find('\n')));
    else if (t)
        name = std::string(videocore::TITLE_STYLE_NAMES[std::size_t(t->style)]);
    else if (!m)
        name = "Missing";
    else if (clip_bad(s, c))
        name = m->name + (clip_lacks_footage(item_of(s, c.media), c) ? " (past its file's end)" : " (missing)");
    else
        name = m->name;
    // A zero or negative speed counts as 1 and so adds nothing to the name.
    const float speed = c.speed > 0 ? c.speed : 1;
    if (speed != 1) name += "  \u00b7  " + speed_words(speed) + "\u00d7";
    if (c.reverse) name = "\u25c0 " + name;
    if (c.hold) name = "Still \u00b7 " + name;
    return name;
}

// Edges in board coordinates, not a width and height: the part of a clip's box below the ruler and
// inside the board. The box itself keeps its full extent, because times are measured from its true
// left edge.
struct Visible {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The filmstrip's tiles across the visible part, each the thumbnail at or before the
// source time of its centre.
void strip_view(const State& s, Ui& ui, const videocore::Clip& c, const Box& b, const Visible& v, Item& item,
                std::uint64_t key) {
    const videocore::Thumbs& th = item.thumbs;
    const float vh = v.bottom - v.top;
    // Without thumbnails, a drawable strip image or more than 23 pixels of height, the clip keeps
    // its plain colour.
    if (th.count <= 0 || th.w <= 0 || th.h <= 0 || vh <= 23 || !veska::image_drawable(item.strip)) return;
    // 17 pixels are kept for the name row and margins. Once the clip's top is scrolled more than
    // 15 pixels out of view, the pictures take that room too, and the name is drawn over them.
    const float sh = b.y + 15 < v.top ? vh - 2 : vh - 17;
    // Keeps the thumbnail's proportions: a 160 by 90 thumbnail at a height of 45 gives tiles 80
    // wide.
    const float tw = float(th.w) * sh / float(th.h);
    if (tw < 4) return;
    // The strip image holds its thumbnails in rows of at most 16, so index 20 is found in row 1,
    // column 4.
    const int per_row = std::min(th.count, 16);
    const float top = v.bottom - 1 - sh;
    // Tiles are numbered from the clip's true left edge, so they move with the clip as the view
    // scrolls. With b.x at -200, tiles 80 wide and a visible part from 0 to 300, first is 2 and
    // last is 7, which draws tiles 2 to 6.
    const auto first = (long long)std::floor((v.left - b.x) / tw), last = (long long)std::ceil((v.right - b.x) / tw);
    for (long long i = first; i < last; ++i) {
        // Cuts the end tiles to the visible part. In the same example tile 2 spans -40 to 40 and
        // is drawn from 0 to 40.
        const float x0 = std::max(b.x + float(i) * tw, v.left), x1 = std::min(b.x + float(i + 1) * tw, v.right);
        if (x1 <= x0) continue;
        Time src = c.src_in;
        // A held clip shows one moment throughout, so its tiles all keep src_in.
        if (!c.hold) {
            // Pixels over pixels per second give seconds, and 1e6 turns them into the microseconds
            // of Time. Tile 2 of width 80 at 100 pixels a second has its centre 2 s into the clip;
            // at speed 2 that is 4 s of source, counted back from src_out when reversed.
            Time d = Time((double(i) + 0.5) * tw / s.px_per_sec * 1e6);
            if (c.speed > 0 && c.speed != 1) d = Time(std::llround(double(d) * c.speed));
            src = c.reverse ? c.src_out - d : c.src_in + d;
        }
        // The division rounds down to the thumbnail at or before src. An interval of 0 is raised
        // to 1 to avoid dividing by zero, and the clamp keeps times outside the strip on its first
        // or last picture.
        const long long index = std::clamp<long long>(src / std::max<Time>(th.every, 1), 0, th.count - 1);
        const float scale = float(th.w) / tw;
        // A tile cut on its left must start inside its thumbnail or the picture would shift. At
        // scale 2, a cut of 40 board pixels moves the source 80 image pixels right.
        const float sx = float(index % per_row) * float(th.w) + (x0 - (b.x + float(i) * tw)) * scale;
        veska::container(ui, {.width = x1 - x0, .height = sh, .offset = {x0, top}}, key + std::uint64_t(i - first));
        veska::image(ui, &item.strip,
                     {.width = x1 - x0,
                      .height = sh,
                      .fit = veska::Image_Fit::Stretch,
                      .source = {sx, float(index / per_row) * float(th.h), (x1 - x0) * scale, float(th.h)},
                      .key = 1});
        veska::end(ui);
    }
}

// "peaks.bin" of the item's cache folder, read once.
void peaks_load(Item& item) {
    if (item.peaks_tried) return;
    // Set before the file is opened, so an absent or unreadable file is not tried again each
    // frame. A file that appears later is read only if this flag is cleared.
    item.peaks_tried = true;
    std::ifstream in(item.dir + "/peaks.bin", std::ios::binary);
    if (!in) return;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (auto p = videocore::peaks_read(bytes)) {
        item.peaks = std::move(*p);
        item.peaks_ok = true;
    }
}

// The waveform: one segment a pixel column, the loudest peak of its span, from the level
// whose peaks are no longer than a column.
void wave_view(const State& s, Ui& ui, const videocore::Clip& c, const Box& b, const Visible& v, Item& item,
               std::uint64_t key) {
    if (!item.sound || v.bottom - v.top <= 21) return;
    // Loading waits until a waveform is first drawn, so the file is read during that frame.
    peaks_load(item);
    if (!item.peaks_ok) return;
    // Samples in one pixel column at 48000 a second: 480 at 100 pixels a second.
    const double per_px = 48000.0 / s.px_per_sec;
    std::size_t k = 0;
    // Takes the last level that fits, which is the coarsest one as long as levels run from fine to
    // coarse. If none fits, level 0 stays and neighbouring columns share a peak. With 480 samples
    // a column, levels of 100 and 1000 would give the first.
    for (std::size_t i = 0; i < item.peaks.levels.size(); ++i)
        if (item.peaks.levels[i].every <= per_px) k = i;
    const videocore::Peaks_Level& level = item.peaks.levels[k];
    const auto n = (long long)level.data.size();
    const float top = v.top + 15, h = v.bottom - v.top - 17;
    if (n == 0 || level.every <= 0 || h < 4) return;
    const float centre = top + h / 2;
    std::vector<std::array<Vec2, 2>> segments;
    for (float col = std::floor(v.left); col < v.right; col += 1) {
        const double t = double(c.src_in) / 1e6 + (col - b.x) / s.px_per_sec;
        const long long a = (long long)std::floor(t * 48000) / level.every;
        // Columns run left to right, so once one lies past the last peak the rest do too. Columns
        // before the start of the data are skipped instead, since later ones may reach it.
        if (a >= n) break;
        if (a < 0) continue;
        // The end is at least a + 1, so max_element never gets an empty range, and at most n, so
        // it stays within the data.
        const long long e =
            std::clamp<long long>((long long)std::floor((t + 1 / s.px_per_sec) * 48000) / level.every, a + 1, n);
        const std::uint8_t top_v = *std::max_element(level.data.begin() + a, level.data.begin() + e);
        // The square root lifts quiet sound: a peak of 64 out of 255 is about a quarter but draws
        // at about half height. The floor of 0.5 leaves silence as a line one pixel high.
        const float half = std::max(std::sqrt(float(top_v) / 255) * h * 0.5f, 0.5f);
        // The half pixel puts the one-pixel line on the middle of its column.
        segments.push_back({Vec2{col + 0.5f, centre - half}, Vec2{col + 0.5f, centre + half}});
    }
    // Built only after segments is complete, because another push_back could move the arrays the
    // polylines are made from.
    std::vector<veska::Polyline> runs;
    runs.reserve(segments.size());
    for (const auto& seg : segments) runs.push_back({seg});
    if (!runs.empty()) veska::lines(ui, runs, {.thickness = 1, .color = veska::rgb(0xffffff, 0.75f)}, key);
}

// A sound clip's volume line, with its value while it is dragged.
void volume_view(const State& s, Ui& ui, const videocore::Clip& c, const Box& b, const Visible& v, std::uint64_t key) {
    const float y = vol_line_y(b, c.volume_db);
    // The height comes from the whole box, so the line can fall outside the visible part. The
    // value is then left out as well, even during a drag.
    if (y < v.top || y > v.bottom) return;
    const bool dragged = s.drag == Drag_Kind::Volume && s.drag_clip == c.id;
    const std::array<Vec2, 2> ends{Vec2{v.left + 2, y}, Vec2{v.right - 2, y}};
    const veska::Polyline line{ends};
    veska::lines(ui, std::span(&line, 1),
                 {.thickness = dragged ? 2.f : 1.5f, .color = veska::rgb(0xffd23f, dragged ? 0.95f : 0.75f)}, key);
    if (!dragged) return;
    char words[32];
    // Zero has its own case because "%+.1f" would print it as "+0.0 dB".
    if (c.volume_db == 0)
        std::snprintf(words, sizeof words, "0 dB");
    else
        std::snprintf(words, sizeof words, "%+.1f dB", double(c.volume_db));
    // The value follows the pointer 12 pixels to its right but starts no further than 60 pixels
    // before the visible right end. On a narrow clip that right limit wins over the left one.
    veska::row(ui,
               {.padding = veska::Space{3},
                .bg = veska::rgb(0x000000, 0.7f),
                .radius = 4,
                .offset = {std::min(std::max(v.left, s.drag_to[0] + 12), v.right - 60), y - 22}},
               key + 1);
    veska::text(ui, words, {.size = 11, .color = veska::rgb(0xffffff), .nowrap = true});
    veska::end(ui);
}

// The pill of a transition from the clip that ends where this one starts.
void transition_view(const State& s, Ui& ui, const videocore::Clip& c, const Box& b, const Visible& v,
                     std::uint64_t key) {
    if (c.transition == videocore::Transition_Kind::None || c.transition_len <= 0) return;
    const Time half_frame = videocore::half_frame(s.project);
    for (const auto& o : *s.project.clips) {
        // Looks for a clip on the same track ending within half a frame of this start, so rounding
        // of times does not break the join. At 25 frames a second the tolerance is 20 ms. Without
        // such a neighbour no pill is drawn, though the transition stays set.
        if (o.id == c.id || o.track != c.track || std::llabs(videocore::clip_end(o) - c.at) > half_frame) continue;
        // Half the length goes to each side of the cut: 1 s at 100 pixels a second reaches 50
        // pixels both ways. The limits are the board's and not this clip's, as the pill also lies
        // over the earlier clip.
        const float half = float(double(c.transition_len) / 2e6 * s.px_per_sec);
        const float x0 = std::max(b.x - half, 0.f), x1 = std::min(b.x + half, s.tl_width);
        if (x1 - x0 > 2) rect(ui, x0, v.bottom - 13, x1 - x0, 12, veska::rgb(0xffffff, 0.85f), 6, key);
        return;
    }
}

// The selected clips and their link ids, sorted, made once a frame.
struct Picked {
    // Both lists must stay sorted, since the lookups below are binary searches.
    std::vector<std::uint32_t> ids, links;
    bool has(std::uint32_t id) const { return std::ranges::binary_search(ids, id); }
    // A partner of a selected clip, outlined as it moves with it.
    bool partner(const videocore::Clip& c) const { return c.link != 0 && std::ranges::binary_search(links, c.link); }
};

// Works on a copy of the selection, so the order in the state is untouched. The ids are sorted
// before the loop because has() searches them there. A link id may be listed twice when both
// partners are selected, which does not affect the search.
Picked picked(const State& s) {
    Picked p{s.sel, {}};
    std::ranges::sort(p.ids);
    // While drag_alone is set the links stay empty, so no partner is outlined.
    if (!s.drag_alone)
        for (const auto& c : *s.project.clips)
            if (c.link != 0 && p.has(c.id)) p.links.push_back(c.link);
    std::ranges::sort(p.links);
    return p;
}

// Draws one clip from the bottom up: body, pictures or waveform, name, fades, volume line,
// handles, key marks, transition pill and outline. A clip with no track or no box is skipped.
void clip_view(State& s, Ui& ui, const videocore::Clip& c, const Picked& sel) {
    const videocore::Track* t = videocore::find_track(s.project, c.track);
    auto box = clip_box(s, c);
    if (!t || !box) return;
    const Box& b = *box;
    const Visible v{std::max(b.x, 0.f), std::max(b.y, ruler_h), std::min(b.x + b.w, s.tl_width),
                    std::min(b.y + b.h, s.tl_height)};
    const float left = v.left, top = v.top, right = v.right, bottom = v.bottom;
    // A clip scrolled out of view has a visible width or height of zero or less, so this also
    // skips those.
    if (right - left < 1 || bottom - top < 1) return;
    const std::uint64_t key = 0x10000 + std::uint64_t(c.id) * 16;
    // A hidden track decides the fading first, so a muted clip on it gets 0.45 and not both
    // factors.
    const float alpha = t->hidden ? 0.45f : c.muted ? 0.5f : 1;
    const bool sound = t->kind == videocore::Track_Kind::Audio;
    rect(ui, left, top, right - left, bottom - top, with_alpha(clip_colour(s, c, *t), alpha), 5, key);
    // Title clips get neither pictures nor a waveform, even when their media id has an entry.
    if (auto it = s.items.find(c.media); it != s.items.end() && it->second && c.title == 0) {
        if (sound)
            wave_view(s, ui, c, b, v, *it->second, key + 6);
        else
            strip_view(s, ui, c, b, v, *it->second, key + 5);
    }
    // Placed from the visible left edge, so the name stays in sight while the clip's start is
    // scrolled away.
    if (right - left > 24)
        label(ui, left + 5, top + 1, right - left - 8, clip_name(s, c),
              {.size = 11,
               .color = veska::rgb(0xffffff),
               .nowrap = true,
               .ellipsis = veska::Ellipsis::End,
               .weight = veska::Font_Weight::Semibold},
              key + 1);
    std::vector<std::array<Vec2, 2>> ends;
    // Pixels per microsecond: at 100 pixels a second, a fade of 500000 is 50 pixels long.
    const float k = s.px_per_sec / 1e6f;
    // Horizontally the ramps use the whole box, not the visible part, so scrolling does not change
    // where a fade begins or ends.
    if (c.fade_in > 0) ends.push_back({Vec2{b.x, bottom - 1}, Vec2{b.x + float(c.fade_in) * k, top + 1}});
    if (c.fade_out > 0) ends.push_back({Vec2{b.x + b.w - float(c.fade_out) * k, top + 1}, Vec2{b.x + b.w, bottom - 1}});
    std::vector<veska::Polyline> ramps;
    for (const auto& e : ends) ramps.push_back({e});
    if (!ramps.empty()) veska::lines(ui, ramps, {.thickness = 1.5f, .color = veska::rgb(0xffffff, 0.8f)}, key + 2);
    if (sound) volume_view(s, ui, c, b, v, key + 7);
    const bool is_selected = sel.has(c.id);
    // Handles need a selected clip at least 24 pixels wide whose top is not more than 2 pixels
    // under the ruler or board edge.
    if (is_selected && b.w >= 24 && b.y + 2 >= top) {
        // Each handle sits where its ramp reaches full level. With no fade it is held 5 pixels
        // inside the clip's edge, half its own width, so it does not stick out.
        const float in_x = std::max(b.x + 5, b.x + float(c.fade_in) * k);
        const float out_x = std::min(b.x + b.w - 5, b.x + b.w - float(c.fade_out) * k);
        if (in_x >= left && in_x <= right) rect(ui, in_x - 5, b.y + 1, 10, 10, veska::rgb(0xffffff), 5, key + 9);
        if (out_x >= left && out_x <= right) rect(ui, out_x - 5, b.y + 1, 10, 10, veska::rgb(0xffffff), 5, key + 10);
    }
    if (c.key_count > 0 && bottom - top > 20) {
        std::vector<std::array<Vec2, 4>> diamonds;
        const float row = bottom - 8;
        for (Time at : videocore::keys_shown(c)) {
            const float kx = float(x_of(s, at));
            // The 5 pixels are half a diamond, so a mark is still drawn while part of it overlaps
            // the visible clip.
            if (kx < left - 5 || kx > right + 5) continue;
            diamonds.push_back({Vec2{kx, row - 5}, Vec2{kx + 5, row}, Vec2{kx, row + 5}, Vec2{kx - 5, row}});
        }
        std::vector<veska::Polyline> marks;
        for (const auto& d : diamonds) marks.push_back({d, true});
        if (!marks.empty()) veska::lines(ui, marks, {.thickness = 2.5f, .color = veska::rgb(0xffd23f)}, key + 3);
    }
    transition_view(s, ui, c, b, v, key + 11);
    if (is_selected || sel.partner(c)) {
        const std::array<Vec2, 4> corners{Vec2{left + 1, top + 1}, Vec2{right - 1, top + 1},
                                          Vec2{right - 1, bottom - 1}, Vec2{left + 1, bottom - 1}};
        const veska::Polyline outline{corners, true};
        veska::lines(ui, std::span(&outline, 1),
                     is_selected ? veska::Lines_Opts{.thickness = 2, .color = veska::rgb(0xffffff)}
                                 : veska::Lines_Opts{.thickness = 1, .color = veska::rgb(0xffffff, 0.6f)},
                     key + 4);
    }
}

void ruler_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    rect(ui, 0, 0, s.tl_width, ruler_h, th.color.surface_variant, 0, 0x100);
    // Keeps a project rate of 0 from reaching ruler_step and clock.
    const double fps = std::max(s.project.fps, 1.0);
    const double step = ruler_step(fps, s.px_per_sec), tick = step / 5;
    // Ticks are counted from time zero, not from the left of the view. With a tick of 1 s and the
    // view starting at 12.3 s, the first is 12, just off the left edge.
    const auto first = (long long)std::floor(s.tl_left / tick);
    const auto last = (long long)std::ceil((s.tl_width / s.px_per_sec + s.tl_left) / tick);
    for (long long i = first; i <= last; ++i) {
        const double t = double(i) * tick;
        if (t < 0) continue;
        // Rounded to a whole pixel so that the one-pixel ticks stay sharp.
        const float x = float(std::round(s.px_per_sec * (t - s.tl_left)));
        // As i counts from time zero, the long ticks stay on the same times while the view
        // scrolls.
        const bool major = i % 5 == 0;
        const float h = major ? 10 : 5;
        // Each tick takes two keys, the even one for its line and the odd one for its label.
        rect(ui, x, ruler_h - h, 1, h, th.color.on_surface_muted, 0, 0x200 + std::uint64_t(i - first) * 2);
        // No label starts in the last 40 pixels, where it would be cut off.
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
        // The margin of 6 is half the flag's width, so a flag leaves only once it is wholly out of
        // view.
        if (x < -6 || x > s.tl_width + 6) continue;
        rect(ui, x - 1, 18, 2, s.tl_height - 18, veska::rgb(0xe8b73a, 0.8f), 0, key++);
        rect(ui, x - 6, 1, 12, 11, veska::rgb(0xe8b73a), 3, key++);
        if (!m.name.empty() && s.tl_width > x + 10) {
            veska::row(ui,
                       {.padding = veska::Space{3},
                        .height = 13,
                        .max_width = 160,
                        .bg = veska::rgb(0xe8b73a),
                        .radius = 4,
                        .offset = {x + 8, 0}},
                       key++);
            veska::text(ui, m.name,
                        {.size = 10,
                         .color = veska::rgb(0x1a1a1a),
                         .nowrap = true,
                         .ellipsis = veska::Ellipsis::End,
                         .weight = veska::Font_Weight::Semibold});
            veska::end(ui);
        }
    }
}

// Shows a guide only when the pointer is over a clip, and draws it over the whole lane.
void knife_guide(State& s, Ui& ui) {
    if (s.tool != Tool::Knife || !s.tl_inside || s.tl_pointer[1] < ruler_h) return;
    auto lane = lane_under(s, s.tl_pointer[1]);
    if (!lane) return;
    const float px = s.tl_pointer[0];
    for (const auto& c : *s.project.clips) {
        if (c.track != lane->track) continue;
        auto box = clip_box(s, c);
        // The right edge is excluded, so where clips at 100 to 200 and 200 to 300 meet, a pointer
        // at 200 belongs to the second.
        if (!box || px < box->x || px >= box->x + box->w) continue;
        // Placed at the time knife_time returns, not at the pointer itself, so the line can stand
        // a little apart from the pointer.
        const float x = float(x_of(s, knife_time(s, px)));
        rect(ui, x - 1, lane->top, 2, lane->h, knife_red, 0, 0x7000);
        return;
    }
}

}  // namespace

// The first match wins, so the order is the priority: the scroll bar, then clip edges, volume,
// slipping, moving and keys, with the tool's own cursor last. Hovering over the bar counts only
// while nothing is dragged.
veska::Cursor board_cursor(const State& s) {
    using veska::Cursor;
    const Drag_Kind d = s.drag;
    if (d == Drag_Kind::Bar || (d == Drag_Kind::None && s.hover_bar)) return Cursor::Default;
    if (d == Drag_Kind::Trim || d == Drag_Kind::Fade || s.hover_edge) return Cursor::Resize_EW;
    if (d == Drag_Kind::Volume || s.hover_volume) return Cursor::Resize_NS;
    if (d == Drag_Kind::Slip) return Cursor::Grabbing;
    // Waits for drag_moved, so a plain press does not flash the grabbing hand.
    if ((d == Drag_Kind::Move || d == Drag_Kind::Marker || d == Drag_Kind::Key) && s.drag_moved)
        return Cursor::Grabbing;
    if (d == Drag_Kind::None && s.hover_key) return Cursor::Grab;
    return s.tool == Tool::Knife ? Cursor::Crosshair : s.tool == Tool::Slip ? Cursor::Resize_EW : Cursor::Default;
}

void board_view(State& s, Ui& ui, Vec2 size) {
    const veska::Theme& th = ui.tree.theme;
    // The size must be stored before clamp_view and the drawing below, which read it from the
    // state. Drawing the board therefore also changes the state.
    s.tl_width = size.x;
    s.tl_height = size.y;
    clamp_view(s);
    // The children of a Stack lie over one another in the order they are added, so the order of
    // the calls below decides what covers what.
    veska::Node board = veska::container(
        ui, {.axis = veska::Axis::Stack, .width = size.x, .height = size.y, .bg = th.color.surface}, 6);
    veska::context_area(ui, board, veska::box_msg(Msg(msg::Board_Context{})));
    veska::key_area(ui, board, "Timeline");  // playing, stepping, cutting and the other editing keys act on it
    veska::pointer_samples(ui, board, veska::handler_fn<Msg>(tl_samples_msg), true);
    veska::pointer_area(ui, board, {.on_scroll = veska::handler_fn<Msg>(tl_scroll_msg), .cursor = board_cursor(s)});
    veska::drop_target(ui, board, veska::handler_fn<Msg>(board_drop_msg), "", veska::drop_bit(veska::Drop_Position::On),
                       {}, 0);
    const auto all = lanes(s);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Lanes are cut to the space between the ruler and the board's lower edge, and those with
        // nothing left are skipped. The fill is one pixel short, which leaves a thin gap between
        // lanes.
        const float top = std::max(all[i].top, ruler_h), bottom = std::min(all[i].top + all[i].h, s.tl_height);
        if (top >= bottom) continue;
        const bool video = all[i].kind == videocore::Track_Kind::Video;
        rect(ui, 0, top, s.tl_width, bottom - top - 1, video ? th.color.surface_variant : th.color.surface_high, 0,
             0x1000 + i);
    }
    // Sorted once here and shared, so the clips need not each search an unsorted selection.
    const Picked sel = picked(s);
    for (const auto& c : *s.project.clips) clip_view(s, ui, c, sel);
    knife_guide(s, ui);
    // Drawn after the clips so it covers what reaches into its strip, and before the markers and
    // playhead, whose heads lie on it.
    ruler_view(s, ui);
    markers_view(s, ui);
    const float ph = float(x_of(s, s.playhead));
    if (ph >= -2 && ph <= s.tl_width + 2) {
        rect(ui, ph - 1, 0, 2, s.tl_height, playhead_colour, 0, 0x7100);
        rect(ui, ph - 6, 15, 12, 12, playhead_colour, 3, 0x7101);
    }
    if (s.drag == Drag_Kind::Box) {
        // The drag may go in any direction, so the corner is the smaller of each pair and the size
        // is the difference without its sign. From (200, 150) to (120, 100) gives a box at (120,
        // 100), 80 wide and 50 high.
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
        // A drag keeps the thumb bright even when the pointer slips off the bar.
        const bool hot = s.hover_bar || s.drag == Drag_Kind::Bar;
        rect(ui, bar.track.x, bar.track.y, bar.track.w, bar.track.h, with_alpha(th.color.on_surface, 0.06f),
             bar.track.w / 2, 0x7400);
        rect(ui, bar.thumb.x, bar.thumb.y, bar.thumb.w, bar.thumb.h,
             hot ? th.color.on_surface : with_alpha(th.color.on_surface_muted, 0.85f), bar.thumb.w / 2, 0x7401);
    }
    veska::end(ui);
}

}  // namespace veska_clips
