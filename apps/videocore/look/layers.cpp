/*
 * Turns a project and a time into the list of pictures to draw. layers_at() walks the video tracks
 * from last to first, finds the clip under the time on each, and decides whether a transition with
 * a neighbour calls for two layers instead of one. layer_of() then settles one clip: keys come
 * first, then following, then the source time, and last the effects that move with time, which a
 * still clip skips. Titles gather their movement in `offset`, while media clips change `pos`
 * directly.
 */
#include "apps/videocore/look/layers.hpp"

#include <algorithm>
#include <cmath>

#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/track/follow.hpp"
#include "ostel/ucd/ucd.hpp"

namespace videocore {

namespace {

float smooth(float x) {
    return x * x * (3 - 2 * x);
}
float clamp01(double x) {
    return float(std::clamp(x, 0.0, 1.0));
}

const Follow* find_follow(const Project& p, std::uint32_t id) {
    if (!id) return nullptr;
    for (const auto& f : *p.follows)
        if (f.id == id) return &f;
    return nullptr;
}

// The byte length of the first `count` characters of a text.
std::int64_t bytes_of_chars(std::string_view text, std::int64_t count) {
    // Steps with the same decoder as char_count(), so a count from there ends exactly at the end
    // of the text. A larger count stops there too.
    std::size_t pos = 0;
    for (std::int64_t i = 0; i < count && pos < text.size(); ++i) pos += ostel::ucd::decode_strict(text, pos).size;
    return std::int64_t(pos);
}

std::int64_t char_count(std::string_view text) {
    std::int64_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) pos += ostel::ucd::decode_strict(text, pos).size;
    return n;
}

}  // namespace

// `t` may lie outside the clip: during a transition layers_at() also asks for the neighbour that
// has ended or not yet begun. The fades and animations below therefore clamp their fractions.
Layer_Ref layer_of(const Project& p, const Clip& c, Time t, bool still) {
    const Time len = clip_length(c);
    const Time end = c.at + len;
    const Title* title = c.media ? nullptr : find_title(p, c.title);
    const Time key_t = key_time(c, t);

    Layer_Ref l;
    Look look = c.look;
    float opacity = std::clamp(c.opacity, 0.0f, 1.0f);
    float scale = look.scale > 0 ? look.scale : 1.0f;
    std::array<float, 2> pos = look.pos, offset{};
    float rotate = look.rotate;
    std::int64_t chars = -1;
    if (title && shape_style(title->style)) look.flip_x = look.flip_y = false;

    std::array<float, 2> base = title ? title->pos : std::array<float, 2>{};
    if (c.key_count > 0) {
        const Key k = keys_at(c, key_t);
        if (title) {
            // A key holds an absolute position, whereas a title's layer carries the distance from
            // its own pos. Scale and rotation add to the look's here, but replace them for a media
            // clip below.
            offset = {k.pos[0] - title->pos[0], k.pos[1] - title->pos[1]};
            scale *= k.scale > 0 ? k.scale : 1.0f;
            rotate += k.rotate;
            base = k.pos;
        } else if (c.media) {
            pos = k.pos;
            scale = k.scale > 0 ? k.scale : 1.0f;
            rotate = k.rotate;
        }
        opacity = std::clamp(k.opacity, 0.0f, 1.0f);
    }
    if (const Follow* f = find_follow(p, c.follow)) {
        const auto at = follow_at(*f, key_t);
        if (title) {
            // Replaces the keyed position instead of adding to it: with the title at 0.5 and its
            // key at 0.6 the offset is 0.1, and a followed point at 0.7 adds 0.1 more, giving 0.2,
            // which is 0.7 - 0.5.
            offset[0] += at[0] - base[0];
            offset[1] += at[1] - base[1];
        } else if (c.media) {
            pos = at;
        }
    }
    Time src = c.hold ? c.src_in : key_t;
    // Stops one frame length before the end of the video, since a reversed clip can start at
    // src_out, where no frame may follow. The inner max keeps the upper bound from falling below
    // 0, which std::clamp does not allow.
    if (const Media* m = find_media(p, c.media); m && m->kind == Media_Kind::Video)
        src = std::clamp<Time>(src, 0, std::max<Time>(m->duration - frame_length(p), 0));

    if (!still) {
        // Fades multiply, so they combine with the keyed opacity and with each other when they
        // overlap. A quarter second into a one-second fade the factor is 0.25.
        if (c.fade_in > 0) opacity *= clamp01(double(t - c.at) / double(c.fade_in));
        if (c.fade_out > 0) opacity *= clamp01(double(end - t) / double(c.fade_out));
        if (look.kb) {
            // A clip of length 0 or 1 counts as fully zoomed, which also avoids dividing by zero.
            const float s = len < 2 ? 1.0f : clamp01(double(t - c.at) / double(len));
            const float e = smooth(s);
            pos[0] += look.kb_from.pos[0] + e * (look.kb_to.pos[0] - look.kb_from.pos[0]);
            pos[1] += look.kb_from.pos[1] + e * (look.kb_to.pos[1] - look.kb_from.pos[1]);
            const float a = look.kb_from.scale > 0 ? look.kb_from.scale : 1.0f;
            const float b = look.kb_to.scale > 0 ? look.kb_to.scale : 1.0f;
            scale *= a + e * (b - a);
        }
        if (title && title->anim != Title_Anim::None) {
            const float in = clamp01(double(t - c.at) / 400000.0), out = clamp01(double(end - t) / 400000.0);
            // The nearer end decides, so one value serves both entry and exit. A title of length
            // 600000 gets no further than 0.75 at its middle and is never fully opaque with Fade.
            const float edge = std::min(in, out);
            switch (title->anim) {
                case Title_Anim::Fade:
                    opacity *= smooth(edge);
                    break;
                case Title_Anim::Slide:
                    opacity *= smooth(edge);
                    offset[1] += (1 - smooth(edge)) * 0.04f;
                    break;
                case Title_Anim::Pop: {
                    const float a = clamp01(double(t - c.at) / 350000.0), b = clamp01(double(end - t) / 150000.0);
                    const float y = a - 1;
                    // Grows from 0 at a = 0 to 1 at a = 1, passing above 1 on the way: a = 0.5
                    // gives 1.1125. smooth(b) shrinks it again at the end.
                    scale *= smooth(b) * (1 + 2.9f * y * y * y + 1.9f * y * y);
                    opacity *= std::min(std::clamp(4 * a, 0.0f, 1.0f), b);
                    break;
                }
                case Title_Anim::Typewriter: {
                    // Typed a character at a time, so the text is never cut inside one.
                    const std::int64_t n = char_count(title->text);
                    // At most 60000 per character and 1000000 for the whole text: 10 characters
                    // take 600000 in all, while 50 take 20000 each. The inner max avoids dividing
                    // by zero for an empty text.
                    const double step = std::min(1'000'000.0 / double(std::max<std::int64_t>(n, 1)), 60000.0);
                    const auto typed = std::clamp<std::int64_t>(std::int64_t(double(t - c.at) / step), 0, n);
                    chars = bytes_of_chars(title->text, typed);
                    opacity *= smooth(out);
                    break;
                }
                case Title_Anim::Draw: {
                    const auto st = title->style;
                    if (st == Title_Style::Arrow || st == Title_Style::Line || st == Title_Style::Box ||
                        st == Title_Style::Circle) {
                        const float w = 1 - clamp01(double(t - c.at) / 600000.0);
                        // Drawing starts fast and slows down: at 300000 w is 0.5, so 0.875 is
                        // drawn and chars becomes 875. At 1000 it turns to -1, the value for a
                        // complete shape.
                        const float drawn = 1 - w * w * w;
                        const auto thousandths = std::int64_t(drawn * 1000 + 0.5f);
                        chars = thousandths < 1000 ? thousandths : -1;
                        opacity *= smooth(out);
                    } else {
                        opacity *= smooth(edge);
                    }
                    break;
                }
                case Title_Anim::None:
                    break;
            }
        }
        if (title && title->shake) {
            // Depends on the timeline time alone, so the same `t` gives the same displacement
            // whenever it is drawn. The offset stays within 0.005 either way and the rotation
            // within 2.
            const double s = double(t) / 1'000'000.0;
            offset[0] += float(0.0025 * (std::sin(113 * s) + std::sin(71 * s)));
            offset[1] += float(0.0025 * (std::cos(131 * s) + std::sin(89 * s)));
            rotate += float(2 * std::sin(23 * s));
        }
    }

    look.pos = pos;
    look.scale = scale;
    look.rotate = rotate;
    l.clip = c.id;
    l.media = c.media;
    l.title = c.media ? 0 : c.title;
    l.src = src;
    l.opacity = opacity;
    l.look = look;
    l.offset = offset;
    l.speed = float(speed_factor(c));
    l.reverse = c.reverse;
    l.hold = c.hold;
    l.chars = chars;
    l.t = t;
    return l;
}

std::vector<Layer_Ref> layers_at(const Project& p, Time t, std::uint32_t still) {
    std::vector<Layer_Ref> out;
    const auto& tracks = *p.tracks;
    const auto& clips = *p.clips;
    const Time half = half_frame(p);
    const auto add = [&](const Clip& c, Transition_Kind tr, float progress, Tr_Role role) {
        Layer_Ref l = layer_of(p, c, t, c.id == still);
        l.tr = tr;
        l.tr_p = progress;
        l.tr_role = role;
        out.push_back(l);
    };
    // The test comes before the decrement, so index 0 is visited and the unsigned counter does not
    // wrap inside the loop. The last track comes out first, as the bottom layer.
    for (std::size_t ti = tracks.size(); ti-- > 0;) {
        const Track& track = tracks[ti];
        if (track.kind != Track_Kind::Video || track.hidden) continue;
        const Clip* m = nullptr;
        // There is no break, so the last of several overlapping clips in the list wins. The end is
        // exclusive: on a cut the later clip is picked.
        for (const auto& c : clips)
            if (c.track == track.id && c.at <= t && t < clip_end(c)) m = &c;
        if (!m) continue;

        const Time len = m->transition_len;
        // A transition belongs to the incoming clip and is centred on the cut. With a cut at 10 s
        // and a length of 2 s it runs from 9 s to 11 s; this branch covers the part after the cut,
        // where 10.5 s gives a progress of 0.75.
        if (m->transition != Transition_Kind::None && len > 0 && t < m->at + len / 2) {
            const Clip* before = nullptr;
            // Clips count as neighbours with a gap or overlap of up to half a frame. If none is
            // found, the clip's own transition is ignored and the code goes on to the checks
            // below.
            for (const auto& c : clips)
                if (&c != m && c.track == track.id && std::llabs(clip_end(c) - m->at) <= half) {
                    before = &c;
                    break;
                }
            if (before) {
                const float progress = clamp01(double(t - m->at + len / 2) / double(len));
                add(*before, m->transition, progress, Tr_Role::Out);
                add(*m, m->transition, progress, Tr_Role::In);
                continue;
            }
        }
        const Clip* next = nullptr;
        const Time m_end = clip_end(*m);
        for (const auto& c : clips)
            if (&c != m && c.track == track.id && std::llabs(c.at - m_end) <= half) {
                next = &c;
                break;
            }
        // The part before the cut: the clip under `t` is still the outgoing one, so the transition
        // is read from the next clip. In the example above, 9.5 s gives 0.25.
        if (next && next->transition != Transition_Kind::None && next->transition_len >= 1 &&
            t >= next->at - next->transition_len / 2) {
            const Time ln = next->transition_len;
            const float progress = clamp01(double(t - next->at + ln / 2) / double(ln));
            add(*m, next->transition, progress, Tr_Role::Out);
            add(*next, next->transition, progress, Tr_Role::In);
            continue;
        }
        add(*m, Transition_Kind::None, 0, Tr_Role::None);
    }
    return out;
}

}  // namespace videocore
