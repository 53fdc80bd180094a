// The placement of a clip's picture at the playhead, read and written through its keys or
// its plain look.
#include "apps/veska_clips/look/look.hpp"
#include "apps/videocore/keys/keys.hpp"

namespace veska_clips {

using videocore::Title_Style;

videocore::Key picture_now(const State& s, const videocore::Clip& c) {
    if (c.key_count > 0) {
        videocore::Key k = videocore::keys_at(c, videocore::key_time(c, s.playhead));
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

bool picture_set(State& s, std::uint32_t clip, const videocore::Key& k) {
    const videocore::Clip* c = videocore::find_clip(s.project, clip);
    if (!c) return false;
    if (c->key_count > 0) return videocore::key_set(s.project, clip, s.playhead, k) == videocore::Edit_Result::Done;
    const std::uint32_t title = c->title;
    videocore::Clip& e = s.project.clips.edit()[std::size_t(videocore::clip_index(s.project, clip))];
    e.opacity = k.opacity;
    if (title) {
        for (videocore::Title& t : s.project.titles.edit())
            if (t.id == title) t.pos = k.pos;
        return true;
    }
    e.look.pos = k.pos;
    if (k.scale != (e.look.scale > 0 ? e.look.scale : 1)) e.look.scale = k.scale;  // 0 stays for 1
    e.look.rotate = k.rotate;
    return true;
}

std::span<const Title_Style> word_styles() {
    static constexpr std::array styles{Title_Style::Plain,  Title_Style::Lower_Third, Title_Style::Big,
                                       Title_Style::Subtitle, Title_Style::Speech,    Title_Style::Thought,
                                       Title_Style::Bang,   Title_Style::Sticker,     Title_Style::Timer};
    return styles;
}

}  // namespace veska_clips
