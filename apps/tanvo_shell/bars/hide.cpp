/*
 * Works out which bars set to hide on overlap lie under a window. A job asks the compositor for
 * its windows, reduces the JSON reply to the few fields needed and posts a message when that list
 * changes. hide_update stores the list in the state and judges the bars against it, leaving one
 * flag per bar and screen in hide_covered under the bar's surface key. hide_watch gates all of
 * this: while it is false no list is stored and no bar is judged. The job itself never touches the
 * state.
 */
#include "apps/tanvo_shell/bars/hide.hpp"

#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "apps/compipc/compipc.hpp"
#include "apps/tanvo_shell/core/keys.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;
using panelconf::Autohide;

// Acts only when the need for a watch changes, so repeated calls with the same bars start no
// second job. hide_watch flips before the command is returned, so the caller must run that
// command: if it were dropped, the next call would see nothing to do.
Cmd hide_sync(State& s) {
    bool wanted = std::ranges::any_of(s.bars, [](const panelconf::Bar& b) { return b.autohide == Autohide::Overlap; });
    if (wanted == s.hide_watch) return {};
    s.hide_watch = wanted;
    if (wanted) return veska::job<Msg>(hide_windows_work, nullptr, {}, job_hide);
    // Flags left at true would stay so, since hide_covered_all returns early once the watch is
    // off.
    s.hide_windows.clear();
    s.hide_covered.clear();
    return veska::cancel<Msg>(job_hide);
}

Cmd hide_update(State& s, Hide_Windows m, std::span<const veska::Screen> screens,
                std::span<const veska::Known_Surface> places) {
    if (s.debug_msgs)
        std::fprintf(stderr, "tanvo-shell: hide %zu windows (polling %s)\n", m.windows.size(),
                     s.hide_watch ? "true" : "false");
    // A list posted before the cancel can still arrive after it; storing it would refill what
    // hide_sync has just cleared.
    if (!s.hide_watch) return {};
    s.hide_windows = std::move(m.windows);
    hide_covered_all(s, true, screens, places);
    return {};
}

// Window positions are in the coordinates all screens share, the surface's in its own screen's.
// With the origin at 1920,0 a window at 1920,40 becomes 0,40: a 40 px bar at the top ends where it
// begins, and as the comparisons are strict, touching is not covering. At y 39 it covers.
bool covers(const Hide_Window& w, std::string_view screen, platform::Vec2i origin, const veska::Rect& r) {
    if (w.output != screen || w.minimized) return false;
    // Decided before the rectangle is read, so a fullscreen window whose reply had no usable size
    // still counts.
    if (w.fullscreen) return true;
    float wx = w.x - float(origin[0]), wy = w.y - float(origin[1]);
    return r.x + r.w > wx && wx + w.width > r.x && r.y + r.h > wy && wy + w.height > r.y;
}

void hide_covered_all(State& s, bool log, std::span<const veska::Screen> screens,
                      std::span<const veska::Known_Surface> places) {
    if (!s.hide_watch) return;
    bool trace = s.debug_msgs;
    for (const panelconf::Bar& bar : s.bars) {
        if (bar.autohide != Autohide::Overlap) continue;
        for (const veska::Screen& sc : screens) {
            std::uint64_t key = bar_surface_key(bar.name, sc.name);
            auto place = std::ranges::find(places, key, &veska::Known_Surface::tag);
            // A bar without a surface on this screen has nothing to compare, so its flag is reset
            // instead of keeping the last answer.
            if (place == places.end() || place->output != sc.name) {
                s.hide_covered[key] = false;
                if (trace && log)
                    std::fprintf(stderr, "tanvo-shell: hide %s: no rect for %llx on %s (output \"%s\")\n",
                                 bar.name.c_str(), (unsigned long long)key, sc.name.c_str(),
                                 place == places.end() ? "" : place->output.c_str());
                continue;
            }
            const veska::Rect& r = place->rect;
            bool covered = std::ranges::any_of(s.hide_windows,
                                               [&](const Hide_Window& w) { return covers(w, sc.name, sc.pos, r); });
            auto old = s.hide_covered.find(key);
            // A key with no entry yet counts as uncovered: without `log`, a first judgement is
            // traced only when it finds the bar covered.
            if (trace && (log || (old != s.hide_covered.end() ? old->second != covered : covered))) {
                std::fprintf(stderr, "tanvo-shell: hide %s on %s at %g,%g %gx%g: covered %s of %zu windows\n",
                             bar.name.c_str(), sc.name.c_str(), double(r.x), double(r.y), double(r.w), double(r.h),
                             covered ? "true" : "false", s.hide_windows.size());
                for (const Hide_Window& w : s.hide_windows)
                    std::fprintf(stderr, "    window on \"%s\" at %g,%g %gx%g %d,%d fullscreen %s minimised %s\n",
                                 w.output.c_str(), double(w.x), double(w.y), double(w.width), double(w.height),
                                 sc.pos[0], sc.pos[1], w.fullscreen ? "true" : "false", w.minimized ? "true" : "false");
            }
            s.hide_covered[key] = covered;
        }
    }
}

std::optional<std::vector<Hide_Window>> parse_windows(std::string_view json) {
    yyjson_doc* doc = yyjson_read(json.data(), json.size(), 0);
    if (!doc) return std::nullopt;
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_arr(root)) {
        yyjson_doc_free(doc);
        return std::nullopt;
    }
    // A missing member or one that is not a number reads as 0, so a malformed window does not
    // reject the whole list.
    auto num = [](yyjson_val* o, const char* k) {
        yyjson_val* v = yyjson_obj_get(o, k);
        return yyjson_is_num(v) ? float(yyjson_get_num(v)) : 0.0f;
    };
    std::vector<Hide_Window> out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w)) continue;
        Hide_Window h;
        yyjson_val* o = yyjson_obj_get(w, "output");
        // Copied out, because the string belongs to the document freed below.
        if (yyjson_is_str(o)) h.output.assign(yyjson_get_str(o), yyjson_get_len(o));
        h.fullscreen = yyjson_get_bool(yyjson_obj_get(w, "fullscreen"));
        h.minimized = yyjson_get_bool(yyjson_obj_get(w, "minimized"));
        yyjson_val* r = yyjson_obj_get(w, "rect");
        if (yyjson_is_obj(r)) {
            h.x = num(r, "x");
            h.y = num(r, "y");
            h.width = num(r, "width");
            h.height = num(r, "height");
        }
        out.push_back(std::move(h));
    }
    yyjson_doc_free(doc);
    return out;
}

void hide_windows_work(veska::Job& job) {
    // The list carries counters that change with every frame a window draws (commits,
    // idle time): a new list is posted only when what auto-hide reads of it changed.
    std::optional<std::vector<Hide_Window>> last;
    while (!veska::job_stopped(job)) {
        // A failed request or unreadable reply skips this round and keeps `last`, so the same
        // windows coming back post nothing. The first good list is posted even when empty, as
        // `last` holds none yet.
        if (auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS))
            if (auto list = parse_windows(*reply); list && list != last) {
                // The copy has to come first: the next line moves the list away.
                last = list;
                veska::job_post(job, Msg{Hide_Windows{std::move(*list)}});
            }
        // Four short sleeps let a stop be noticed between them; the time the request takes comes
        // on top of this pause.
        for (int i = 0; i < 4 && !veska::job_stopped(job); ++i) {
            timespec ts{0, 100'000'000};
            nanosleep(&ts, nullptr);
        }
    }
}

}  // namespace tanvo_shell
