// The debug state line: with TQ_CLIPS_DEBUG=1 the update cycle prints, after every message
// that changed it, one line that sums up the project, the bin, playback, the dialogs and the
// selected clip, so that a script can follow the editor from outside.
#include "apps/veska_clips/core/debug.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <iterator>
#include <mutex>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/video/ring.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/look/looks.hpp"
#include "apps/videocore/track/follow.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

namespace {

// Sums up the editor's state in one line of text and prints it when it has changed. debug_line
// lets four functions append to the same string in a fixed order: project, views, selection,
// dialogs. debug_follow compares the result with the line kept in the state and prints and stores
// it if they differ. Apart from that stored line the state is just read, with a lock held where
// decoders share their counters. Times are kept in microseconds and printed as whole milliseconds
// with the rest cut off, so 1999 prints as 1.
std::int64_t ms(Time t) {
    return t / 1000;
}

// std::format has no formatter for scoped enums, so they are printed as their numbers. Reordering
// such an enum changes what a script reads.
template <class E>
int num(E e) {
    return int(e);
}

// What the decoders have done: pictures from proxies and from the media files, and the
// pictures waiting in their rings.
struct Decoded {
    // Sums over the decoders now in track_decs, so proxy and file can also fall when a decoder
    // leaves the map.
    std::int64_t proxy = 0, file = 0, ahead = 0;
};

Decoded decoded(const State& s) {
    Decoded d;
    for (const auto& [key, td] : s.track_decs) {
        if (!td) continue;
        // The lock makes the three numbers of one decoder agree with each other. Decoders are
        // locked one after another, so the sums aren't a picture of a single moment.
        std::lock_guard lock(td->mu);
        d.proxy += td->from_proxy;
        d.file += td->from_file;
        d.ahead += td->n;
    }
    return d;
}

// A clip's length on the timeline: its source span at its speed, rounded.
Time shown_length(const videocore::Clip& c) {
    const Time span = c.src_out - c.src_in;
    // A 4 s span at speed 2 shows as 2 s. A speed of zero or less counts as 1, which also avoids
    // dividing by zero.
    return c.speed > 0 && c.speed != 1 ? Time(std::llround(double(span) / c.speed)) : span;
}

// Starts the line, so it must be the first piece. An empty undo history prints an empty name, and
// dirty means that the history's version differs from the saved one.
void project_piece(const State& s, std::string& out) {
    const videocore::Project& p = s.project;
    const std::string_view undo = s.history.undo.empty() ? std::string_view{} : s.history.undo.back().name;
    std::format_to(std::back_inserter(out),
                   "clips-state media={} clips={} sel={} head={} playing={} undo={} dirty={} path={} pps={:.3f} "
                   "t0={:.3f} fps={} tracks={}",
                   p.media->size(), p.clips->size(), s.sel.size(), ms(s.playhead), s.playing, undo,
                   s.history.version != s.saved_version, s.project_path, s.px_per_sec, s.tl_left, p.fps,
                   p.tracks->size());
    // One group per track in project order, each clip as start plus length: a clip at 1.5 s that
    // lasts 2 s prints [1500+2000]. A track without clips still prints its name.
    for (const videocore::Track& t : *p.tracks) {
        std::format_to(std::back_inserter(out), " {}:", t.name);
        for (const videocore::Clip& c : videocore::on_track(p, t.id))
            std::format_to(std::back_inserter(out), "[{}+{}]", ms(c.at), ms(shown_length(c)));
    }
    for (const auto& [id, item] : s.items) {
        if (!item) continue;
        std::format_to(std::back_inserter(out), " item{}={}{}{}{}", id, num(item->step), item->proxy ? " proxy" : "",
                       item->sound ? " sound" : "", item->missing ? " missing" : "");
    }
    // Entries that aren't valid are left out. A thumb index of zero or more means that the picture
    // shown comes from the strip, a negative one that it is a frame.
    if (s.preview)
        for (const auto& [key, sh] : s.preview->shown)
            if (sh.valid)
                std::format_to(std::back_inserter(out), " view{}={}", sh.media, sh.thumb >= 0 ? "strip" : "frame");
    // Appears while an export job exists, so a script can take its absence as no export running.
    if (s.export_job)
        std::format_to(std::back_inserter(out), " export={}:{}/{}{}", num(s.export_job->phase), s.export_job->done,
                       s.export_job->frames, s.export_job->paused.load() ? " paused" : "");
}

void views_piece(const State& s, std::string& out) {
    const std::int64_t titles = std::ranges::count_if(*s.project.clips, [](const auto& c) { return c.title != 0; });
    std::format_to(std::back_inserter(out),
                   " sounds={} mine={} trying={} recoveries={} shape={} palette={} ptr={:.0f},{:.0f} drag={} menu={} "
                   "busy={} help={} titles={}",
                   s.snd_results.size(), s.mine.size(), s.snd_trying, s.recovery.size(), num(s.project.shape),
                   s.palette_open, s.tl_pointer[0], s.tl_pointer[1], num(s.drag), s.menu.open, s.snd_searching,
                   s.help, titles);
    const std::int64_t stills = std::ranges::count_if(*s.project.clips, [](const auto& c) { return c.hold; });
    std::format_to(std::back_inserter(out),
                   " steady={}:{} voice={} stills={} frames={} full={}:{} markers={} mmenu={} exporting={} part={}",
                   s.steady_clip, s.steady_pct, s.voice_on, stills, s.frames_shown, s.full, s.full_entered,
                   s.project.markers->size(), s.menu.marker, videocore::PRESET_NAMES[std::size_t(s.export_as)],
                   s.export_part);
    std::format_to(std::back_inserter(out), " track_open={}", s.track_menu);
    const Decoded dec = decoded(s);
    // The second field of space= is the measuring flag turned round: true means that no
    // measurement is awaited.
    std::format_to(std::back_inserter(out), " space={}:{}:{}:{} tidied={} decoded=proxy:{},file:{}", s.space_sized,
                   !s.space_measuring, s.space_total, s.space_freeable, s.space_tidied, dec.proxy, dec.file);
    // True for an untouched editor, with no path, clips or media, that also has recent projects to
    // offer; without those it stays false.
    const bool start = s.project_path.empty() && s.project.clips->empty() && s.project.media->empty() &&
                       !s.recent_there.empty();
    std::format_to(std::back_inserter(out), " loud={} recent={} start={} versions={}:{} vhover={} vk={:.3f}",
                   s.export_loud, s.recent_there.size(), start, s.versions_open, s.versions.size(), s.handle_hover,
                   s.view_scale);
    std::format_to(std::back_inserter(out), " nudging={} report={}:{} cpu={}", nudging(s), s.report_open,
                   num(s.report_trouble), s.export_cpu);
    // Printed when the selection has a quad. Corners 0 and 2 are given, after the pointer's place
    // in the view.
    if (const auto q = sel_quad(s))
        std::format_to(std::back_inserter(out), " vat={:.0f},{:.0f} quad={:.0f},{:.0f}/{:.0f},{:.0f}",
                       s.view_pointer[0], s.view_pointer[1], (*q)[0][0], (*q)[0][1], (*q)[2][0], (*q)[2][1]);
    if (const auto e = sel_ends(s))
        std::format_to(std::back_inserter(out), " ends={:.0f},{:.0f}/{:.0f},{:.0f}", (*e)[0][0], (*e)[0][1], (*e)[1][0],
                       (*e)[1][1]);
    // Names and times are two lists in the same marker order, so the third name belongs to the
    // third time. Each entry ends in a comma, and without markers both lists are empty.
    out += " mnames=";
    for (const videocore::Marker& m : *s.project.markers) std::format_to(std::back_inserter(out), "{},", m.name);
    out += " mtimes=";
    for (const videocore::Marker& m : *s.project.markers) std::format_to(std::back_inserter(out), "{},", ms(m.at));
}

// The selected clip's look and timing, its placement now and its key times.
void clip_piece(const State& s, const videocore::Clip& c, std::string& out) {
    const std::int64_t titles = std::ranges::count_if(*s.project.clips, [](const auto& k) { return k.title != 0; });
    // pos_x and pos_y below come from this, the placement at the present moment, while pos is the
    // value stored in the clip's look. The two can differ on a clip with keys.
    const videocore::Key now = picture_now(s, c);
    // The values are matched to the text by position alone, and pos_y comes before pos_x, so a new
    // field needs its argument at the same place in the list.
    std::format_to(std::back_inserter(out),
                   " fx=fit:{},scale:{:.2f},bw:{},speed:{:.2f},tr:{},fade:{}/{},titles:{},pos:{:.2f},key:{},rev:{}"
                   ",keys:{},src:{},clean:{},follow:{},vol:{:.1f},len:{},flip:{}{},pos_y:{:.4f},pos_x:{:.4f},kt:",
                   num(c.look.fit), c.look.scale, c.look.bw, c.speed > 0 ? c.speed : 1.f, num(c.transition),
                   ms(c.fade_in), ms(c.fade_out), titles, c.look.pos[0], c.look.key, c.reverse, c.key_count,
                   ms(c.src_in), c.clean, c.follow != 0, c.volume_db, ms(shown_length(c)), c.look.flip_x ? "x" : "",
                   c.look.flip_y ? "y" : "", now.pos[1], now.pos[0]);
    for (Time t : videocore::keys_shown(c)) std::format_to(std::back_inserter(out), "{}/", ms(t));
    // Gives a whole-pixel point on the volume line, at the middle of the clip's box, that a script
    // can aim the pointer at. It is left out when the clip has no box.
    if (const auto box = clip_box(s, c))
        std::format_to(std::back_inserter(out), ",vline:{}@{}", int(std::lround(vol_line_y(*box, c.volume_db))),
                       int(std::lround(box->x + box->w / 2)));
    for (const videocore::Follow& f : *s.project.follows)
        if (c.follow != 0 && f.id == c.follow) {
            // The playhead is turned into the clip's key time first, as follow_at is asked in that
            // time and not in timeline time.
            const auto at = videocore::follow_at(f, videocore::key_time(c, s.playhead));
            std::format_to(std::back_inserter(out), ",fpos:{:.3f}/{:.3f}", at[0], at[1]);
        }
    const auto [named, is_named] = videocore::colour_look_of(c.look);
    if (is_named)
        std::format_to(std::back_inserter(out), ",look:{}", num(named));
    else
        out += ",look:own";
    // A title id of 0 means no title; an id that find_title doesn't know is left out as well.
    if (const videocore::Title* t = c.title ? videocore::find_title(s.project, c.title) : nullptr)
        std::format_to(std::back_inserter(out),
                       ",anim:{},shake:{},style:{},area:{:.2f}x{:.2f},amount:{:.2f},stroke:{:.3f}", num(t->anim),
                       t->shake, num(t->style), t->area[0], t->area[1], t->amount, t->stroke);
}

// Covers the whole selection for the span but describes just its first clip in detail.
void selection_piece(const State& s, std::string& out) {
    Time from = 0, to = 0;
    bool any = false;
    for (std::uint32_t id : s.sel) {
        const videocore::Clip* c = videocore::find_clip(s.project, id);
        if (!c) continue;
        // The first clip found sets both ends, otherwise the initial 0 would win as the start.
        // Clips [1000+2000] and [2500+3000] give span=1000:5500. Ids without a clip are skipped.
        from = any ? std::min(from, c->at) : c->at;
        to = any ? std::max(to, c->at + shown_length(*c)) : c->at + shown_length(*c);
        any = true;
    }
    if (any) std::format_to(std::back_inserter(out), " span={}:{}", ms(from), ms(to));
    // room is cut at 0 for a timeline lower than its ruler; top may go negative as heads_top
    // grows.
    std::format_to(std::back_inserter(out), " top={:.0f} room={:.0f}", ruler_h - s.heads_top,
                   std::max(s.tl_height - ruler_h, 0.f));
    if (const Bar bar = vbar(s); bar.exists)
        std::format_to(std::back_inserter(out), " vbar={:.0f},{:.0f},{:.0f},{:.0f}/{:.0f}", bar.thumb.x, bar.thumb.y,
                       bar.thumb.w, bar.thumb.h, lanes_height(s));
    out += " lanes=";
    for (const Lane& l : lanes(s)) {
        const videocore::Track* t = videocore::find_track(s.project, l.track);
        // A lane whose track isn't found keeps its place in the list with an empty name.
        std::format_to(std::back_inserter(out), "{}@{:.0f},", t ? std::string_view(t->name) : "", l.top);
    }
    // Asks decoded() a second time, so ahead may be from a slightly later moment than the decoded=
    // counts.
    std::format_to(std::back_inserter(out),
                   " tool={} tracking={}:{} picking={} zooming={} ahead={} ducks=", num(s.tool), s.follow_clip,
                   s.follow_pct, s.follow_pick != 0, s.zoom_clip != 0, decoded(s).ahead);
    for (const videocore::Track& t : *s.project.tracks)
        if (t.duck) std::format_to(std::back_inserter(out), "{},", t.name);
    if (const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front()))
        clip_piece(s, *c, out);
    if (!s.last_export.empty()) std::format_to(std::back_inserter(out), " exported={}", s.last_export);
}

void dialogs_piece(const State& s, std::string& out) {
    // Three cases: "-" before there is a UI, "none" when no node has the focus, otherwise the
    // node's kind as a number and its name.
    if (!s.the_ui) {
        out += " focus=-";
    } else if (const veska::Node_Data* d = veska::node_get(s.the_ui->tree, s.the_ui->tree.focus)) {
        // {:?} quotes and escapes the name, so spaces or a line break in it can't split the line.
        std::format_to(std::back_inserter(out), " focus={}:{:?}", d->kind.index(), std::string_view(d->access.name));
    } else {
        out += " focus=none";
    }
    // The bar marks where export_to ends, since a path may hold spaces.
    std::format_to(std::back_inserter(out), " keys={} save_here={}:{} export_open={} export_to={}|", s.has_keyboard,
                   s.save_here_open, num(s.save_here_for), s.export_open, s.export_dest);
    if (s.save_here_open)
        std::format_to(std::back_inserter(out), " here_folder={} here_problem={}|",
                       veska::text_view(s.save_here_folder), s.save_here_problem);
    // The notice is free text and comes last, so it can be read up to the end of the line.
    std::format_to(std::back_inserter(out), " notice={}", s.notice);
}

}  // namespace

bool debug_on() {
    // A static local is set up once, at the first call, so changing the variable later has no
    // effect.
    static const bool on = [] {
        const char* v = std::getenv("TQ_CLIPS_DEBUG");
        return v && std::string_view(v) == "1";
    }();
    return on;
}

std::string debug_line(const State& s) {
    std::string out;
    project_piece(s, out);
    views_piece(s, out);
    selection_piece(s, out);
    dialogs_piece(s, out);
    return out;
}

// Doesn't ask debug_on() itself, so the caller has to. Since the whole line is compared, one
// changed field prints all of it again.
void debug_follow(State& s) {
    std::string line = debug_line(s);
    if (line == s.debug_state) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    s.debug_state = std::move(line);
}

}  // namespace veska_clips
