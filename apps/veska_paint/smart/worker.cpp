// The finder's worker: one job thread that owns the subject finder, takes the smart tools'
// requests from a queue shared with the loop under a lock, keeps the subject mask it last
// found and the picture it last looked at, posts each result as `Finder_Done` and ends
// after a while without requests.
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/smart/erase.hpp"
#include "apps/veska_paint/smart/finder.hpp"

namespace veska_paint {

namespace {

// The mutex guards `queue`, `running`, `idle` and `limit`. The two atomics are read without it:
// `stop` while a request is being served, `looked` through finder_looked. `looked` holds the
// picture's state plus one, so that 0 can mean that no picture has been looked at.
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<Find_Req>> queue;
    bool running = false;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> looked{0};
    std::chrono::milliseconds idle{300'000}, limit = finder_limit;
};
Shared g_finder;

constexpr std::string_view no_memory = "There wasn't the memory to make the selection.";

// The header carries the guide's size and the colour bytes follow it. They are appended with an
// explicit length, since zero bytes among them must not end the string.
std::string guide_request(modelwire::Request r, const imagecore::Guide& guide) {
    std::string request = modelwire::picture_request(r, int(guide.w), int(guide.h));
    request.append(reinterpret_cast<const char*>(guide.rgb.data()), guide.rgb.size());
    return request;
}

// A view and not a copy: the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// A stop is not an error, so it leaves no words to show.
void failed(const Reply& r, Found& out) {
    out.stopped = r.stopped;
    out.why = r.stopped ? "" : r.why;
}

// Asks SUBJECT with the guide and fits its mask to the picture; the words on failure.
std::string find_subject(Worker_State& w, const imagecore::Guide& guide, std::span<const std::uint8_t> pixels,
                         std::int64_t pw, std::int64_t ph, gpu::Canvas_Format format,
                         const std::atomic<bool>& stop, std::vector<std::uint8_t>& mask, bool& stopped) {
    // An empty return means either success or a stop. Callers have to look at `stopped` as well
    // before they use the mask.
    Reply r = helper_ask(w.finder, modelwire::Request::Subject, guide_request(modelwire::Request::Subject, guide),
                         stop, w.limit);
    stopped = r.stopped;
    if (!r.ok) return r.stopped ? "" : r.why;
    if (!imagecore::subject_fit(bytes_of(r.data), r.head.width, r.head.height, guide, pixels, pw, ph, format, 2,
                                false, mask))
        return std::string(no_memory);
    return "";
}

// The state and size are stored with the mask because later requests compare all three before they
// reuse it.
void keep_subject(Worker_State& w, const std::vector<std::uint8_t>& mask, std::uint64_t state, std::int64_t mw,
                  std::int64_t mh) {
    w.subject = mask;
    w.subject_state = state;
    w.subject_w = mw, w.subject_h = mh;
}

// Layer 0 stands for the whole picture, and that mask alone is cached. A repeated request for the
// same state and size is answered from the cache without asking the helper. Another layer's mask
// is neither taken from the cache nor put there, as it would pass for the picture's.
void subject(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    const bool whole = req.layer == 0;
    if (whole && !w.subject.empty() && w.subject_state == req.state && w.subject_w == req.w && w.subject_h == req.h) {
        out.mask = w.subject;
        out.w = req.w, out.h = req.h;
        out.ok = true;
        return;
    }
    const imagecore::Guide guide = imagecore::subject_guide(req.pixels, req.w, req.h, req.format);
    if (guide.rgb.empty()) {
        out.why = no_memory;
        return;
    }
    out.why = find_subject(w, guide, req.pixels, req.w, req.h, req.format, stop, out.mask, out.stopped);
    // A stop leaves `why` empty, so both have to be tested, or a stopped request would be marked
    // as done.
    if (!out.why.empty() || out.stopped) return;
    out.w = req.w, out.h = req.h;
    out.ok = true;
    if (whole) keep_subject(w, out.mask, req.state, req.w, req.h);
}

// Also withdraws the published state, so finder_looked stops naming a picture whose guide and
// pixels are gone.
void forget_look(Worker_State& w) {
    w.looked = false;
    w.look_guide = {};
    w.look_pixels.clear();
    g_finder.looked.store(0, std::memory_order_release);
}

void forget_erase(Worker_State& w) {
    w.erase_mask.clear();
    w.erase_rect = {};
    w.erase_mark = 0;
}

// Prepares for clicks and hovers: the helper looks at the picture, and the guide and pixels are
// kept to fit later masks to it. The old look is dropped before the new one is asked for, so a
// failure leaves no look rather than a stale one.
void look(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    // The subject mask follows the picture into its next look: kept for the same picture,
    // and across a Magic Erase of the picture it belonged to with the erased area cleared.
    bool kept = !w.subject.empty() && w.subject_state == req.state && w.subject_w == req.w && w.subject_h == req.h;
    // The mask may cross an erase when it belonged to the picture the erase started from. With a
    // mask of state 7, an erase of state 7 sets `erase_mark` to 8; a look whose request carries
    // mark 8 then meets 7 + 1 = 8 and keeps the mask.
    if (!kept && req.erase_mark != 0 && req.erase_mark == w.erase_mark && !w.subject.empty() &&
        w.subject_state + 1 == w.erase_mark && w.subject_w == req.w && w.subject_h == req.h && !w.erase_mask.empty()) {
        const imagecore::Rect& r = w.erase_rect;
        for (std::int64_t y = 0; y < r.h; ++y)
            for (std::int64_t x = 0; x < r.w; ++x) {
                // The erase mask covers just the rectangle, row by row, so its index uses r.w
                // while the subject's uses the picture's width. The rectangle may reach over the
                // edge: with r.x at -2 the first two columns are skipped.
                const std::int64_t px = r.x + x, py = r.y + y;
                if (px < 0 || py < 0 || px >= req.w || py >= req.h) continue;
                if (w.erase_mask[std::size_t(y * r.w + x)]) w.subject[std::size_t(py * req.w + px)] = 0;
            }
        kept = true;
    }
    // This and the two calls below have to come after the loop above, which still reads the erase
    // mask and rectangle.
    if (!kept) w.subject.clear();
    forget_look(w);
    forget_erase(w);
    imagecore::Guide guide = imagecore::subject_guide(req.pixels, req.w, req.h, req.format);
    if (guide.rgb.empty()) {
        out.why = no_memory;
        return;
    }
    Reply r = helper_ask(w.finder, modelwire::Request::Look, guide_request(modelwire::Request::Look, guide), stop,
                         w.limit);
    if (!r.ok) {
        w.subject.clear();
        failed(r, out);
        return;
    }
    // From here the guide and the pixels belong to the worker. The request's own are moved from,
    // so the code below has to use the kept ones.
    w.looked = true;
    w.look_guide = std::move(guide);
    w.look_pixels = std::move(req.pixels);
    w.look_w = req.w, w.look_h = req.h;
    w.look_format = req.format;
    w.look_state = req.state;
    if (kept) {
        // The mask has been carried over, so it now counts for the new state; otherwise the next
        // request would find it outdated.
        w.subject_state = req.state;
    } else {
        std::vector<std::uint8_t> mask;
        bool stopped = false;
        // The look has already succeeded, and finding the subject is an extra whose failure is not
        // reported. The helper's `missing` flag is put back afterwards so that this second request
        // doesn't alter what the look reports.
        const bool missing = w.finder.missing;
        if (find_subject(w, w.look_guide, w.look_pixels, w.look_w, w.look_h, w.look_format, stop, mask, stopped)
                .empty() &&
            !stopped)
            keep_subject(w, mask, req.state, req.w, req.h);
        w.finder.missing = missing;
        if (stopped) {
            out.stopped = true;
            return;
        }
    }
    // Published last, once the kept data is complete. State 0 is stored as 1, which keeps it apart
    // from "none".
    g_finder.looked.store(req.state + 1, std::memory_order_release);
}

// Clicks are answered from the last look, so the request must name the same state; otherwise the
// points would fall on another picture.
void click(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    if (!w.looked || w.look_state != req.state) {
        out.why = "The picture changed meanwhile: click again.";
        return;
    }
    // The helper takes positions as fractions of the picture: x = 320 in a picture 1280 wide is
    // sent as 0.25. The third number of each point is passed on as an integer.
    std::vector<modelwire::Click_Point> points;
    for (const auto& p : req.points)
        points.push_back({p[0] / float(w.look_w), p[1] / float(w.look_h), int(p[2])});
    Reply r = helper_ask(w.finder, modelwire::Request::Click, modelwire::click_request(points), stop, w.limit);
    if (!r.ok) {
        failed(r, out);
        return;
    }
    if (!imagecore::subject_fit(bytes_of(r.data), r.head.width, r.head.height, w.look_guide, w.look_pixels, w.look_w,
                                w.look_h, w.look_format, 4, true, out.mask)) {
        out.why = no_memory;
        return;
    }
    out.w = w.look_w, out.h = w.look_h;
    // The subject mask may refine the object's mask, but only while it belongs to the picture
    // looked at, and not when the click takes away from the selection. If object_detail returns
    // false, the fitted mask stays as it was.
    if (req.op != imagecore::Select_Op::Subtract && !w.subject.empty() && w.subject_state == w.look_state &&
        w.subject_w == w.look_w && w.subject_h == w.look_h) {
        std::vector<std::uint8_t> refined;
        const veska::Mask m{{0, 0}, {int(out.w), int(out.h)}, out.mask};
        if (imagecore::object_detail(m, w.subject, out.w, out.h, refined)) out.mask = std::move(refined);
    }
    // For an erase the mask first goes through the outline step and the area is measured after
    // that. An empty area is reported in words, and `ok` stays false.
    if (req.erase) {
        erase_outline(out.mask, out.w, out.h, req.outline, req.keep);
        out.bounds = erase_area(veska::Mask{{0, 0}, {int(out.w), int(out.h)}, out.mask}, req.reach);
        if (out.bounds.w <= 0 || out.bounds.h <= 0) {
            out.bounds = {};
            out.why = erase_nothing_found;
            return;
        }
    }
    out.ok = true;
}

// A hover that can't be answered returns quietly: with no look, a changed picture or no point,
// `ok` stays false and there are no words. Only the first point is used.
void hover(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    if (!w.looked || w.look_state != req.state || req.points.empty()) return;
    const modelwire::Click_Point point{req.points[0][0] / float(w.look_w), req.points[0][1] / float(w.look_h), 1};
    Reply r = helper_ask(w.finder, modelwire::Request::Click, modelwire::click_request(std::span(&point, 1)), stop,
                         w.limit);
    if (!r.ok) {
        // A reply that makes no sense is passed over without words here, while other failures are
        // reported as usual.
        if (r.why != finder_nonsense) failed(r, out);
        return;
    }
    Preview p = hover_preview(bytes_of(r.data), r.head.width, r.head.height, w.look_w, w.look_h, req.erase, req.reach);
    if (p.alpha.empty()) return;
    // This mask has the preview's own size, so `w` and `h` come from the preview and not from the
    // picture.
    out.mask = std::move(p.alpha);
    out.w = p.w, out.h = p.h;
    out.ok = true;
}

// The request is a header for a square of `erase_side`, then the colours, then the fill mask.
// Either the helper's answer or the program's own fill changes req.pixels in place, and both ways
// meet at the end, where the pixels are handed back.
void erase(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    const Erase_Data data = erase_data(req.pixels, req.w, req.h, req.format, req.mask);
    std::string request = modelwire::picture_request(modelwire::Request::Erase, modelwire::erase_side,
                                                     modelwire::erase_side);
    request.append(reinterpret_cast<const char*>(data.rgb.data()), data.rgb.size());
    request.append(reinterpret_cast<const char*>(data.fill.data()), data.fill.size());
    Reply r = helper_ask(w.finder, modelwire::Request::Erase, request, stop, w.limit);
    // Taken only when the models are missing and nobody asked to stop; other failures are
    // reported. The seed is the state with its lowest bit set, so it is never 0, and the same
    // state gives the same fill.
    if (!r.ok && w.finder.missing && !r.stopped) {
        // Without the models the program's own patch fill takes the finder's place.
        imagecore::Fix fix{.kind = imagecore::Fix_Kind::Fill, .r = {0, 0, req.w, req.h}, .format = req.format,
                           .seed = std::int64_t(req.state | 1)};
        // The selection has four bytes to a pixel, and the mask goes into the first of them: mask
        // entry 5 sets byte 20. Pixels beyond the end of a short mask stay unselected.
        fix.sel.assign(std::size_t(req.w * req.h) * 4, 0);
        for (std::size_t i = 0; i < std::size_t(req.w * req.h) && i < req.mask.size(); ++i)
            fix.sel[i * 4] = req.mask[i] ? 255 : 0;
        if (!imagecore::fix_run(req.pixels, fix)) {
            out.why = "There's too little round it to fill from. Try a smaller area.";
            return;
        }
    } else if (!r.ok) {
        failed(r, out);
        return;
    } else if (const std::string_view why = erase_lay_back(req.pixels, req.w, req.h, req.format, req.mask,
                                                           bytes_of(r.data), r.head.width, r.head.height, req.state);
               !why.empty()) {
        out.why = why;
        return;
    }
    out.pixels = std::move(req.pixels);
    out.w = req.w, out.h = req.h;
    out.ok = true;
    // Remembered for the next look, which clears this area from the subject mask. An erase of
    // state 7 leaves mark 8.
    w.erase_mask = std::move(req.mask);
    w.erase_rect = req.rect;
    w.erase_mark = req.state + 1;
}

}  // namespace

// Returns the state looked at plus one, or 0 for none. The acquire pairs with the release stores
// in look and forget_look, and no lock is taken.
std::uint64_t finder_looked() {
    return g_finder.looked.load(std::memory_order_acquire);
}

// Copies the request's identity into the result first, so that even a failure can be matched to
// what was asked, then runs the procedure for its kind.
Found finder_serve(Worker_State& w, Find_Req& req, const std::atomic<bool>& stop) {
    Found out{.kind = req.kind, .op = req.op, .state = req.state, .layer = req.layer, .erase = req.erase,
              .rect = req.rect};
    switch (req.kind) {
        case Find_Kind::Subject:
            subject(w, req, out, stop);
            break;
        case Find_Kind::Look:
            look(w, req, out, stop);
            break;
        case Find_Kind::Click:
            click(w, req, out, stop);
            break;
        case Find_Kind::Hover:
            hover(w, req, out, stop);
            break;
        case Find_Kind::Erase:
            erase(w, req, out, stop);
            break;
    }
    // The flag is handed over and reset, so each result speaks for its own request.
    out.missing = w.finder.missing;
    w.finder.missing = false;
    // Looked at after the work too, so a request that finished just as the stop came is still
    // reported as stopped. The helper is ended and the kept subject, look and erase are dropped,
    // so the next request starts afresh.
    if (stop.load(std::memory_order_acquire)) {
        out.stopped = true;
        out.why.clear();
        out.ok = false;
        helper_end(w.finder);
        w.subject.clear();
        forget_look(w);
        forget_erase(w);
    }
    return out;
}

// Returns whether the caller must start the worker. `running` is set here under the lock, not by
// the worker, so two requests in quick succession start one job: the first call returns true, the
// second false.
Queue_Cmd finder_queue(std::unique_ptr<Find_Req> req) {
    std::lock_guard lock(g_finder.m);
    g_finder.queue.push_back(std::move(req));
    const bool start = !g_finder.running;
    g_finder.running = true;
    g_finder.cv.notify_all();
    return {start};
}

// The flag is raised before the lock is taken, so that a request in progress can notice it at
// once. The return value counts the waiting requests that were dropped, without hovers: two clicks
// and a hover give 2. The request being served has left the queue and isn't counted.
std::int64_t finder_stop() {
    g_finder.stop.store(true, std::memory_order_release);
    std::lock_guard lock(g_finder.m);
    const auto n = std::ranges::count_if(g_finder.queue, [](const auto& r) { return r->kind != Find_Kind::Hover; });
    g_finder.queue.clear();
    g_finder.cv.notify_all();
    return n;
}

bool finder_stopping() {
    return g_finder.stop.load(std::memory_order_acquire);
}

// The worker reads both values at the top of its loop, so a change applies from its next wait and
// not to the request it is serving.
void finder_timing(std::chrono::milliseconds idle, std::chrono::milliseconds limit) {
    std::lock_guard lock(g_finder.m);
    g_finder.idle = idle;
    g_finder.limit = limit;
}

// Serves one request after another until the queue has been empty for the idle time or the job is
// stopped. The Worker_State is local to this thread and needs no lock. SIGPIPE is blocked because
// a write to a helper that has died would otherwise end the whole program; the write then fails
// with an error instead.
void finder_work(veska::Job& j) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Worker_State w;
    while (true) {
        std::unique_lock lock(g_finder.m);
        w.limit = g_finder.limit;
        const auto deadline = std::chrono::steady_clock::now() + g_finder.idle;
        // The wait is cut into half seconds so that a stopped job is noticed even when nobody
        // signals the condition.
        while (g_finder.queue.empty() && !veska::job_stopped(j) && std::chrono::steady_clock::now() < deadline)
            g_finder.cv.wait_for(lock, std::chrono::milliseconds(500));
        // `running` is cleared under the same lock that found the queue empty. A request queued
        // earlier is therefore seen here, and one queued later starts a new worker. The helper is
        // ended after the unlock, so the loop isn't kept waiting for it.
        if (g_finder.queue.empty()) {
            g_finder.running = false;
            lock.unlock();
            helper_end(w.finder);
            forget_look(w);
            forget_erase(w);
            return;
        }
        std::unique_ptr<Find_Req> req = std::move(g_finder.queue.front());
        g_finder.queue.pop_front();
        // Lowered as a request is taken; a stop meant for an earlier one would otherwise end this
        // one as well.
        g_finder.stop.store(false, std::memory_order_release);
        // Serving can take long, so it runs without the lock, and the loop can go on queueing
        // requests or stop this one.
        lock.unlock();
        auto found = std::make_shared<Found>(finder_serve(w, *req, g_finder.stop));
        req.reset();
        veska::job_post(j, Msg{msg::Smart{msg::Finder_Done{std::move(found)}}});
    }
}

}  // namespace veska_paint
