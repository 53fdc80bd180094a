// Preview frame assembly on the update thread.
#include "apps/veska_clips/compose/preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/video/ring.hpp"
#include "apps/videocore/look/layers.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

using videocore::Layer_Ref;

namespace {

// Assembles the preview picture for the playhead. show_frame sizes the composer, drops what
// belongs to deleted tracks and titles, and then turns each layer into a Compose_Layer through
// title_canvas, still_layer or video_layer. Video pictures come from decoders that are told what
// is wanted and then asked for what they have, while look_ahead warms up those needed soon.
// Alongside the layers it builds a list of Drawn records, and it composes only when that list or
// the output canvas has changed. Canvases live in Preview between frames until gpu_reset forgets
// them.
bool alive(veska::Gpu g, veska::Canvas c) {
    return c != 0 && veska::canvas_entry(g.host, c) != nullptr;
}

// Each track has two decoder keys, so both clips of a transition can be decoded at once: track 3
// uses 6, and 7 for the outgoing clip. Halving a key gives the track back, which show_frame relies
// on.
std::uint32_t dec_key(const videocore::Clip& c, const Layer_Ref& r) {
    return c.track * 2 + (r.tr_role == videocore::Tr_Role::Out ? 1 : 0);
}

// The key's canvas at exactly w × h.
bool track_canvas(veska::Gpu g, Shown& sh, int w, int h) {
    if (alive(g, sh.canvas) && sh.w == w && sh.h == h) return true;
    if (alive(g, sh.canvas)) veska::canvas_destroy(g.host, sh.canvas);
    sh.canvas = veska::canvas_create(g.host, w, h);
    sh.w = w;
    sh.h = h;
    // A new canvas holds no picture yet, so the old one must not count as shown until an upload
    // succeeds.
    sh.valid = false;
    return sh.canvas != 0;
}

// A video layer's picture from its decoder; false when there is none to show.
bool video_layer(State& s, Preview& pv, const Layer_Ref& r, const videocore::Clip& clip, const videocore::Media& m,
                 const Item* item, Compose_Layer& out, Drawn& drawn, Cmd& cmds) {
    const std::uint32_t key = dec_key(clip, r);
    Track_Dec* td = track_dec(s, key, cmds);
    Want w = want_of(r.media, m, item, r.src);
    // Play is set just for a clip running forwards; paused, reversed and held clips ask by
    // position alone.
    w.play = s.playing && !r.reverse && !r.hold;
    dec_want(*td, w);
    Time pts = 0;
    Yuv_Kind kind{};
    const bool got = dec_take(*td, std::int32_t(r.media), r.src, pv.frame_bytes, pts, kind);
    const int fw = w.size[0], fh = w.size[1];
    Shown& sh = pv.shown[key];
    // The bytes are used only if their count fits the size now wanted, so a picture decoded at
    // another size is passed over.
    if (got && pv.frame_bytes.size() == i420_size(fw, fh)) {
        // The upload is skipped when the canvas already holds this very picture, which is common
        // when the display runs faster than the video.
        const bool same = sh.valid && sh.media == r.media && sh.pts == pts && sh.thumb == -1 && sh.w == fw &&
                          sh.h == fh && alive(s.gpu, sh.canvas);
        if (!same) {
            if (track_canvas(s.gpu, sh, fw, fh) &&
                yuv_upload(pv.composer, sh.staging, sh.canvas, fw, fh, kind, pv.frame_bytes)) {
                sh.media = r.media;
                sh.pts = pts;
                sh.thumb = -1;
                sh.valid = true;
            } else {
                // The canvas may have been replaced or partly written by now, so its contents no
                // longer count as a picture.
                sh.valid = false;
            }
        }
    }
    // A late frame: the clip's last picture stays.
    if (!sh.valid || sh.media != r.media || !alive(s.gpu, sh.canvas)) {
        // Reached when this key has no picture yet, or one from a different media, which must not
        // appear in this clip's place.
        drawn.key_b = -2;
        return false;
    }
    out.canvas = sh.canvas;
    out.w = sh.w;
    out.h = sh.h;
    // The key is the time of the picture really shown, not the time asked for, so repeated display
    // frames of one picture compare equal.
    drawn.key_b = sh.thumb >= 0 ? -2 - sh.thumb : sh.pts;
    return true;
}

bool still_layer(State& s, Preview& pv, const Item& item, std::uint32_t media, Compose_Layer& out) {
    // The buffer must hold at least four bytes for each pixel of the stated size before it is
    // handed to canvas_write.
    if (item.picture.empty() || item.picture_w < 1 || item.picture_h < 1 ||
        item.picture.size() < std::size_t(item.picture_w) * std::size_t(item.picture_h) * 4)
        return false;
    Still& st = pv.stills[media];
    // The address of the pixel buffer serves as a cheap sign of change: a picture held in a new
    // buffer is uploaded again, even at the same size.
    if (!alive(s.gpu, st.c.canvas) || st.from != item.picture.data() || st.c.w != item.picture_w ||
        st.c.h != item.picture_h) {
        if (alive(s.gpu, st.c.canvas)) veska::canvas_destroy(s.gpu.host, st.c.canvas);
        st.c.canvas = veska::canvas_create(s.gpu.host, item.picture_w, item.picture_h);
        if (st.c.canvas == 0 ||
            !veska::canvas_write(s.gpu.host, st.c.canvas, 0, 0, item.picture_w, item.picture_h, item.picture)) {
            // Clearing the entry makes the next frame try again from the start.
            st = {};
            return false;
        }
        st.c.w = item.picture_w;
        st.c.h = item.picture_h;
        st.from = item.picture.data();
    }
    out.canvas = st.c.canvas;
    out.w = st.c.w;
    out.h = st.c.h;
    return true;
}

// Pre-rolls the clips that start within the next second while playing forward; withdraws
// the pre-roll of every other decoder.
void look_ahead(State& s, Cmd& cmds) {
    // Holds the decoder keys this pass has dealt with. When not playing forwards at normal speed
    // or faster it stays empty, so the loop at the end withdraws every pre-roll.
    std::set<std::uint32_t> taken;
    if (s.playing && s.rate >= 1) {
        std::vector<Time> times;
        const Time from = s.playhead, to = s.playhead + 1'000'000;
        for (const videocore::Clip& c : *s.project.clips) {
            if (c.at > from && c.at <= to) times.push_back(c.at);
            if (c.transition != videocore::Transition_Kind::None) {
                // A transition begins half its length before the cut, and the incoming clip is
                // needed from then on: a cut at 5,000,000 with a length of 1,000,000 needs it at
                // 4,500,000.
                const Time t = c.at - c.transition_len / 2;
                if (t > from && t <= to) times.push_back(t);
            }
        }
        // The first moment to reach a decoder key claims it below, so the times must run from
        // earliest to latest.
        std::ranges::sort(times);
        for (Time t : times)
            for (const Layer_Ref& r : videocore::layers_at(s.project, t, 0)) {
                if (r.title != 0 || r.hold || r.reverse) continue;
                const videocore::Media* m = videocore::find_media(s.project, r.media);
                const videocore::Clip* c = videocore::find_clip(s.project, r.clip);
                const auto it = s.items.find(r.media);
                if (!m || !c || m->kind != videocore::Media_Kind::Video || it == s.items.end() || !it->second ||
                    !it->second->proxy || it->second->missing)
                    continue;
                const std::uint32_t key = dec_key(*c, r);
                if (!taken.insert(key).second) continue;
                if (auto d = s.track_decs.find(key); d != s.track_decs.end()) {
                    std::lock_guard g(d->second->mu);
                    const Want& now = d->second->want;
                    // This decoder is already on the media within two seconds of the spot and
                    // needs no pre-roll. Its key is in taken by now, so an earlier request is not
                    // withdrawn either.
                    if (now.media == std::int32_t(r.media) && std::abs(now.src - r.src) <= 2'000'000) continue;
                }
                dec_ahead(*track_dec(s, key, cmds), want_of(r.media, *m, it->second.get(), r.src));
            }
    }
    for (auto& [key, td] : s.track_decs) {
        if (taken.count(key)) continue;
        bool asked = false;
        {
            // The flag is copied out under the lock, and dec_ahead is called once the lock is
            // released.
            std::lock_guard g(td->mu);
            asked = td->ahead.media != 0;
        }
        if (asked) dec_ahead(*td, Want{});
    }
}

}  // namespace

// The shorter side becomes 720 and the other keeps the proportion, rounded to the nearest pixel:
// 1080 × 1920 gives 720 × 1280.
std::array<int, 2> preview_size(videocore::Shape shape) {
    const auto [w, h] = videocore::SHAPE_SIZES[std::size_t(shape)];
    const double k = 720.0 / double(std::min(w, h));
    return {int(double(w) * k + 0.5), int(double(h) * k + 0.5)};
}

Cmd show_frame(State& s) {
    if (!s.preview) s.preview = std::make_shared<Preview>();
    Preview& pv = *s.preview;
    Composer& comp = pv.composer;
    comp.gpu = s.gpu;
    comp.resample = veska::Resample::Bilinear;
    const auto [vw, vh] = preview_size(s.project.shape);
    // This must be worked out before compose_frame, which makes the canvas match and would hide
    // the change. A new canvas is empty and needs composing even when the layers are the same as
    // before.
    const bool resized = !alive(s.gpu, comp.out) || comp.w != vw || comp.h != vh;
    if (!compose_frame(comp, vw, vh)) return {};
    s.view_canvas = comp.out;
    s.view_px = {comp.w, comp.h};
    Cmd cmds;

    // Decoders of deleted tracks end; rasters of deleted titles go.
    std::erase_if(s.track_decs, [&](auto& e) {
        if (videocore::find_track(s.project, e.first / 2)) return false;
        // The decoder is told to quit before its entry leaves the map.
        dec_quit(*e.second);
        pv.shown.erase(e.first);
        return true;
    });
    std::erase_if(pv.title_cache, [&](auto& e) {
        if (videocore::find_title(s.project, e.first)) return false;
        // The cache holds plain handles, so erasing an entry would not free its canvas by itself.
        if (alive(s.gpu, e.second.canvas)) veska::canvas_destroy(s.gpu.host, e.second.canvas);
        return true;
    });

    veska::Tree* fonts = s.the_ui ? &s.the_ui->tree : nullptr;
    bool title_later = false;
    std::vector<Compose_Layer> layers;
    std::vector<Drawn> drawn;
    for (const Layer_Ref& r : videocore::layers_at(s.project, s.playhead, s.playing ? 0 : s.shown_title_clip)) {
        const videocore::Clip* clip = videocore::find_clip(s.project, r.clip);
        if (!clip) continue;
        Compose_Layer l;
        l.ref = r;
        Drawn d{0, std::int64_t(r.media), -2, r};
        bool have = false;
        if (r.title != 0) {
            const videocore::Title* t = videocore::find_title(s.project, r.title);
            if (!t) continue;
            const videocore::Title shown = title_shown(*t, *clip, r.t);
            const auto raster = title_canvas(s.gpu, fonts, pv.title_cache, shown, vw, vh, r.chars);
            if (!raster) {
                // Before the window's first view there is no text engine to lay words out
                // with: the frame is asked for again shortly.
                if (!fonts && !videocore::shape_style(t->style)) title_later = true;
                continue;
            }
            l.canvas = raster->canvas;
            l.w = raster->w;
            l.h = raster->h;
            l.at = raster->at;
            l.pivot = raster->pivot;
            l.scale = raster->scale;
            l.title = true;
            l.tilt = t->tilt;
            l.region = t->style == videocore::Title_Style::Blur || t->style == videocore::Title_Style::Pixelate;
            l.pixelate = t->style == videocore::Title_Style::Pixelate;
            l.amount = t->amount;
            // The −1 sets titles apart from media numbers, so a raster key cannot be mistaken for
            // a video time. A raster with another key makes the frame compose again.
            d.key_a = -1;
            d.key_b = std::int64_t(raster->key);
            have = true;
        } else {
            const videocore::Media* m = videocore::find_media(s.project, r.media);
            const auto it = s.items.find(r.media);
            const Item* item = it != s.items.end() ? it->second.get() : nullptr;
            if (!m || !item) continue;
            if (m->kind == videocore::Media_Kind::Image) {
                have = still_layer(s, pv, *item, r.media, l);
                d.key_b = -1;
            } else if (!item->missing && m->width >= 1 && m->height >= 1) {
                have = video_layer(s, pv, r, *clip, *m, item, l, d, cmds);
            }
        }
        // A layer with no picture is left out and the rest of the frame is still composed.
        if (!have && !l.region) continue;
        d.canvas = l.canvas;
        // The keys name the picture; the times matter only to the grain, which moves with
        // them. So a picture held over several display frames is composed once.
        if (r.look.grain <= 0.001f) d.ref.t = d.ref.src = 0;
        // The composer gets the layer with its true times; only the record used for comparison had
        // them zeroed.
        layers.push_back(l);
        drawn.push_back(d);
        s.drawn_sizes[r.clip] = {l.w, l.h};
    }
    // Runs after the loop, so the wants of the current frame are in place before it compares
    // decoders with what comes next.
    look_ahead(s, cmds);
    if (resized || drawn != pv.drawn) {
        pv.drawn = std::move(drawn);
        compose(comp, layers);
    }
    s.frames_shown += 1;
    // The delayed message is joined to the commands gathered above, so those from starting
    // decoders are not lost.
    if (title_later) cmds = veska::batch(std::move(cmds), veska::delay<Msg>(100, Msg(msg::Frame_Ready{})));
    return cmds;
}

// The canvases went with the device, so the handles are dropped without being destroyed. Clearing
// the shown and still entries forces fresh uploads, and redraw asks for a new frame. The decoders
// are not touched here.
Cmd gpu_reset(State& s) {
    if (s.preview) {
        Preview& pv = *s.preview;
        compose_free(pv.composer, true);
        title_cache_free(s.gpu, pv.title_cache, true);
        pv.shown.clear();
        pv.stills.clear();
        pv.drawn.clear();
    }
    s.view_canvas = 0;
    s.view_px = {};
    s.redraw = true;
    return {};
}

void preview_quit(State& s) {
    decoders_quit(s);
}

}  // namespace veska_clips
