/*
 * Works out clip and frame times, looks items up by id, and edits a project's media and track
 * lists. Lookups are linear searches, and changes go through `edit()` so that other copies of the
 * project keep their lists. New media and tracks take ids from the project's one counter. Lane
 * numbers rest on video tracks standing before audio tracks: track_add keeps that order, and
 * lane_of and at_lane count on it.
 */
#include "apps/videocore/model/project.hpp"

#include <algorithm>
#include <cmath>

#include "apps/videocore/edit/links.hpp"

namespace videocore {

double speed_factor(const Clip& c) {
    return c.speed > 0 ? double(c.speed) : 1.0;
}

Time clip_length(const Clip& c) {
    const Time span = c.src_out - c.src_in;
    const double f = speed_factor(c);
    if (f == 1.0) return span;
    // Adding 0.5 before the cast rounds a non-negative length to the nearest microsecond: a span
    // of 1,000,001 at speed 2 gives 500,001.
    return static_cast<Time>(double(span) / f + 0.5);
}

Time clip_end(const Clip& c) {
    return c.at + clip_length(c);
}

Time frame_length(const Project& p) {
    // A rate below 1 counts as 1, so the zero left by project_free can't become a divisor; 30 fps
    // gives 33,333.
    return std::llround(1'000'000.0 / std::max(p.fps, 1.0));
}

Time half_frame(const Project& p) {
    return frame_length(p) / 2;
}

Time source_span(const Clip& c, Time d) {
    const double f = speed_factor(c);
    if (f == 1.0) return d;
    return static_cast<Time>(double(d) * f + 0.5);
}

Project project_new() {
    Project p;
    track_add(p, Track_Kind::Video);
    track_add(p, Track_Kind::Video);
    track_add(p, Track_Kind::Audio);
    track_add(p, Track_Kind::Audio);
    return p;
}

Project project_clone(const Project& p) {
    return p;
}

void project_free(Project& p) {
    p = Project{};
    p.fps = 0;
    p.next_id = 0;
}

std::uint32_t take_id(Project& p) {
    return p.next_id++;
}

std::ptrdiff_t clip_index(const Project& p, std::uint32_t id) {
    const auto& cs = *p.clips;
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (cs[i].id == id) return std::ptrdiff_t(i);
    return -1;
}

const Clip* find_clip(const Project& p, std::uint32_t id) {
    const auto i = clip_index(p, id);
    // The pointer reaches into the shared item: after an erase or an edit it may dangle or show
    // old values, so look the clip up again.
    return i < 0 ? nullptr : &(*p.clips)[std::size_t(i)];
}

const Track* find_track(const Project& p, std::uint32_t id) {
    for (const auto& t : *p.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

const Media* find_media(const Project& p, std::uint32_t id) {
    for (const auto& m : *p.media)
        if (m.id == id) return &m;
    return nullptr;
}

const Title* find_title(const Project& p, std::uint32_t id) {
    for (const auto& t : *p.titles)
        if (t.id == id) return &t;
    return nullptr;
}

bool track_closed(const Project& p, std::uint32_t track) {
    const Track* t = find_track(p, track);
    return !t || t->locked;
}

static int count_video(const Project& p) {
    return int(
        std::count_if(p.tracks->begin(), p.tracks->end(), [](const Track& t) { return t.kind == Track_Kind::Video; }));
}

int lane_of(const Project& p, std::uint32_t track) {
    const int n_video = count_video(p);
    const auto& ts = *p.tracks;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (ts[i].id != track) continue;
        // For V2, V1, A1, A2 the video count is 2, so index 0 is video lane 1, index 1 is video
        // lane 0 and index 2 is audio lane 0.
        return ts[i].kind == Track_Kind::Video ? n_video - 1 - int(i) : int(i) - n_video;
    }
    return -1;
}

Media media_clone(const Media& m) {
    return m;
}

std::uint32_t media_add(Project& p, const Media& m) {
    for (const auto& have : *p.media)
        if (have.path == m.path) return have.id;
    Media copy = media_clone(m);
    copy.id = take_id(p);
    p.media.edit().push_back(std::move(copy));
    return p.media->back().id;
}

void track_add(Project& p, Track_Kind kind) {
    Track t;
    t.id = take_id(p);
    t.kind = kind;
    const auto same_kind =
        std::count_if(p.tracks->begin(), p.tracks->end(), [&](const Track& o) { return o.kind == kind; });
    t.name = (kind == Track_Kind::Video ? "V" : "A") + std::to_string(same_kind + 1);
    // Video goes in at the front as the new highest lane and audio at the end, so video stays
    // before audio and existing tracks keep their lanes.
    auto& ts = p.tracks.edit();
    if (kind == Track_Kind::Video)
        ts.insert(ts.begin(), std::move(t));
    else
        ts.push_back(std::move(t));
}

Edit_Result track_remove(Project& p, std::uint32_t track) {
    const Track* t = find_track(p, track);
    if (!t) return Edit_Result::Nothing;
    if (t->locked) return Edit_Result::Locked;
    const Track_Kind kind = t->kind;
    if (std::count_if(p.tracks->begin(), p.tracks->end(), [&](const Track& o) { return o.kind == kind; }) < 2)
        return Edit_Result::Nothing;
    // Clips go before their track, so none is left naming a missing one when tidy_links runs.
    p.clips.edit().erase_if([&](const Clip& c) { return c.track == track; });
    std::erase_if(p.tracks.edit(), [&](const Track& o) { return o.id == track; });
    tidy_links(p);
    return Edit_Result::Done;
}

std::uint32_t at_lane(Project& p, Track_Kind kind, int lane, bool grow) {
    if (lane < 0) return 0;
    auto count = [&] {
        return int(std::count_if(p.tracks->begin(), p.tracks->end(), [&](const Track& t) { return t.kind == kind; }));
    };
    while (lane >= count()) {
        if (!grow) return 0;
        track_add(p, kind);
    }
    const int n_video = count_video(p);
    // The inverse of lane_of, worked out after any growth because each added video track shifts
    // the indexes.
    const int index = kind == Track_Kind::Video ? n_video - 1 - lane : n_video + lane;
    return (*p.tracks)[std::size_t(index)].id;
}

std::vector<Clip> on_track(const Project& p, std::uint32_t track) {
    std::vector<Clip> out;
    for (const auto& c : *p.clips)
        if (c.track == track) out.push_back(c);
    std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.at < b.at; });
    return out;
}

Time duration(const Project& p) {
    Time end = 0;
    for (const auto& c : *p.clips) end = std::max(end, clip_end(c));
    return end;
}

Time frame_step(const Project& p, Time t, std::int64_t count) {
    const double f = std::max(p.fps, 1.0);
    // Steps in whole frame numbers so that rounding doesn't add up: at 30 fps, 40,000 is nearest
    // frame 1, and one step on is frame 2 at 66,667. Thirty steps from 0 reach exactly 1,000,000.
    const double k = std::round(double(t) * f / 1'000'000.0);
    const double m = std::max(k + double(count), 0.0);
    return static_cast<Time>(std::round(m * 1'000'000.0 / f));
}

double rate_of(double x) {
    struct Rate {
        double rate, tolerance;  // 0.5 % of the rate
    };
    static constexpr Rate rates[] = {{23.976, 0.11988}, {24, 0.12}, {25, 0.125}, {29.97, 0.14985},
                                     {30, 0.15},        {48, 0.24}, {50, 0.25},  {59.94, 0.2997},
                                     {60, 0.3},         {90, 0.45}, {120, 0.6}};
    double best = 0, best_d = 0;
    bool found = false;
    for (auto [r, tol] : rates) {
        const double d = std::fabs(x - r);
        // The ranges of neighbours overlap, so the nearest rate wins, not the first match: 23.98
        // fits both 23.976 and 24 and becomes 23.976.
        if (d <= tol && (!found || d < best_d)) {
            best = r;
            best_d = d;
            found = true;
        }
    }
    if (found) return best;
    // Written as a negated test so that NaN also gives 30.
    if (!(x > 0)) return 30;
    return std::clamp(std::round(x), 10.0, 120.0);
}

Licence licence_of(std::string_view code) {
    std::string lower(code);
    for (auto& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (lower.empty()) return Licence::Unknown;
    // The index is cast straight to Licence, so LICENCE_CODES and the enum must keep the same
    // order; index 0 is the Unknown fallback.
    for (std::size_t i = 1; i < LICENCE_CODES.size(); ++i)
        if (lower == LICENCE_CODES[i]) return Licence(i);
    return Licence::Unknown;
}

}  // namespace videocore
