// The placement of a clip's picture at the playhead, read and written through its keys or
// its plain look.
#include <algorithm>
#include <cstdlib>

#include "apps/veska_clips/look/look.hpp"
#include "apps/videocore/keys/keys.hpp"

namespace veska_clips {

using videocore::Title_Style;

// Keys win over the plain look. Without keys, a title's position comes from the title itself and
// its scale reads as 1.
videocore::Key picture_now(const State& s, const videocore::Clip& c) {
    if (c.key_count > 0) {
        videocore::Key k = videocore::keys_at(c, videocore::key_time(c, s.playhead));
        // A scale of 0 or less from the keys reads as 1, the same meaning 0 has in the plain look.
        if (k.scale <= 0) k.scale = 1;
        return k;
    }
    videocore::Key k = videocore::keys_at(c, 0);
    if (c.title)
        if (const videocore::Title* t = videocore::find_title(s.project, c.title)) {
            k.pos = t->pos;
            k.scale = 1;
        }
    return k;
}

// False means no such clip, or a key that key_set wouldn't take. On a title without keys only
// opacity and position are written; scale and rotation are dropped.
bool picture_set(State& s, std::uint32_t clip, const videocore::Key& k) {
    const videocore::Clip* c = videocore::find_clip(s.project, clip);
    if (!c) return false;
    if (c->key_count > 0) return videocore::key_set(s.project, clip, s.playhead, k) == videocore::Edit_Result::Done;
    // Read before clip_edit opens the clips for writing, so nothing is read through c after that.
    const std::uint32_t title = c->title;
    videocore::Clip& e = clip_edit(s, clip);
    e.opacity = k.opacity;
    if (title) {
        if (videocore::Title* t = title_edit(s, title)) t->pos = k.pos;
        return true;
    }
    e.look.pos = k.pos;
    if (k.scale != (e.look.scale > 0 ? e.look.scale : 1)) e.look.scale = k.scale;  // 0 stays for 1
    e.look.rotate = k.rotate;
    return true;
}

// The nearest key within one frame of the playhead, in source time, or -1. With 40 ms frames, keys
// 30 ms before and 20 ms after give the later one; a tie keeps the lower index.
std::ptrdiff_t key_at_playhead(const State& s, const videocore::Clip& c) {
    const Time src = videocore::key_time(c, s.playhead);
    const Time frame = videocore::frame_length(s.project);
    std::ptrdiff_t best = -1;
    for (std::int64_t i = 0; i < std::clamp<std::int64_t>(c.key_count, 0, videocore::MAX_KEYS); ++i) {
        const Time d = std::llabs(c.keys[std::size_t(i)].src - src);
        if (d <= frame && (best < 0 || d < std::llabs(c.keys[std::size_t(best)].src - src))) best = i;
    }
    return best;
}

// The id has to be in the project, as the index is used unchecked; picture_set looks the clip up
// first.
videocore::Clip& clip_edit(State& s, std::uint32_t id) {
    return s.project.clips.edit()[std::size_t(videocore::clip_index(s.project, id))];
}

videocore::Title* title_edit(State& s, std::uint32_t id) {
    if (!id) return nullptr;
    for (videocore::Title& t : s.project.titles.edit())
        if (t.id == id) return &t;
    return nullptr;
}

// The array is static, so the span stays good after the return.
std::span<const Title_Style> word_styles() {
    static constexpr std::array styles{Title_Style::Plain,    Title_Style::Lower_Third, Title_Style::Big,
                                       Title_Style::Subtitle, Title_Style::Speech,      Title_Style::Thought,
                                       Title_Style::Bang,     Title_Style::Sticker,     Title_Style::Timer};
    return styles;
}

}  // namespace veska_clips
