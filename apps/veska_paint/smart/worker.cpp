// The finder's worker: one job thread that owns the subject finder, takes the smart tools'
// requests from a queue shared with the loop under a lock, keeps the subject mask it last
// found and the picture it last looked at, posts each result as `Finder_Done` and ends
// after a while without requests.
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/smart/finder.hpp"

namespace veska_paint {

namespace {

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
    std::string request = modelwire::picture_request(modelwire::Request::Subject, int(guide.w), int(guide.h));
    request.append(reinterpret_cast<const char*>(guide.rgb.data()), guide.rgb.size());
    Reply r = helper_ask(w.finder, modelwire::Request::Subject, request, stop, w.limit);
    if (!r.ok) {
        out.stopped = r.stopped;
        out.why = r.stopped ? "" : r.why;
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(r.data.data());
    if (!imagecore::subject_fit(std::span(bytes, r.data.size()), r.head.width, r.head.height, guide, req.pixels, req.w,
                                req.h, req.format, 2, false, out.mask)) {
        out.why = no_memory;
        return;
    }
    out.w = req.w, out.h = req.h;
    out.ok = true;
    if (whole) {
        w.subject = out.mask;
        w.subject_state = req.state;
        w.subject_w = req.w, w.subject_h = req.h;
    }
}

void forget_look(Worker_State& w) {
    w.looked = false;
    w.look_guide = {};
    w.look_pixels.clear();
    g_finder.looked.store(0, std::memory_order_release);
}

void look(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    forget_look(w);
    imagecore::Guide guide = imagecore::subject_guide(req.pixels, req.w, req.h, req.format);
    if (guide.rgb.empty()) {
        out.why = no_memory;
        return;
    }
    std::string request = modelwire::picture_request(modelwire::Request::Look, int(guide.w), int(guide.h));
    request.append(reinterpret_cast<const char*>(guide.rgb.data()), guide.rgb.size());
    Reply r = helper_ask(w.finder, modelwire::Request::Look, request, stop, w.limit);
    if (!r.ok) {
        out.stopped = r.stopped;
        out.why = r.stopped ? "" : r.why;
        return;
    }
    w.looked = true;
    w.look_guide = std::move(guide);
    w.look_pixels = std::move(req.pixels);
    w.look_w = req.w, w.look_h = req.h;
    w.look_format = req.format;
    w.look_state = req.state;
    g_finder.looked.store(req.state + 1, std::memory_order_release);
}

void click(Worker_State& w, Find_Req& req, Found& out, const std::atomic<bool>& stop) {
    if (!w.looked || w.look_state != req.state) {
        out.why = "The picture changed meanwhile: click again.";
        return;
    }
    std::vector<modelwire::Click_Point> points;
    for (const auto& p : req.points)
        points.push_back({p[0] / float(w.look_w), p[1] / float(w.look_h), int(p[2])});
    Reply r = helper_ask(w.finder, modelwire::Request::Click, modelwire::click_request(points), stop, w.limit);
    if (!r.ok) {
        out.stopped = r.stopped;
        out.why = r.stopped ? "" : r.why;
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(r.data.data());
    if (!imagecore::subject_fit(std::span(bytes, r.data.size()), r.head.width, r.head.height, w.look_guide,
                                w.look_pixels, w.look_w, w.look_h, w.look_format, 4, true, out.mask)) {
        out.why = no_memory;
        return;
    }
    out.w = w.look_w, out.h = w.look_h;
    out.ok = true;
}

}  // namespace

std::uint64_t finder_looked() {
    return g_finder.looked.load(std::memory_order_acquire);
}

Found finder_serve(Worker_State& w, Find_Req& req, const std::atomic<bool>& stop) {
    Found out{.kind = req.kind, .op = req.op, .state = req.state, .layer = req.layer};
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
        default:
            out.why = "The subject finder couldn't do it.";
            break;
    }
    out.missing = w.finder.missing;
    w.finder.missing = false;
    if (stop.load(std::memory_order_acquire)) {
        out.stopped = true;
        out.why.clear();
        out.ok = false;
        helper_end(w.finder);
        w.subject.clear();
        forget_look(w);
    }
    return out;
}

Queue_Cmd finder_queue(std::unique_ptr<Find_Req> req) {
    std::lock_guard lock(g_finder.m);
    g_finder.queue.push_back(std::move(req));
    const bool start = !g_finder.running;
    g_finder.running = true;
    g_finder.cv.notify_all();
    return {start};
}

std::int64_t finder_stop() {
    g_finder.stop.store(true, std::memory_order_release);
    std::lock_guard lock(g_finder.m);
    const auto n = std::int64_t(g_finder.queue.size());
    g_finder.queue.clear();
    g_finder.cv.notify_all();
    return n;
}

void finder_timing(std::chrono::milliseconds idle, std::chrono::milliseconds limit) {
    std::lock_guard lock(g_finder.m);
    g_finder.idle = idle;
    g_finder.limit = limit;
}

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
        while (g_finder.queue.empty() && !veska::job_stopped(j) && std::chrono::steady_clock::now() < deadline)
            g_finder.cv.wait_for(lock, std::chrono::milliseconds(500));
        if (g_finder.queue.empty()) {
            g_finder.running = false;
            lock.unlock();
            helper_end(w.finder);
            forget_look(w);
            return;
        }
        std::unique_ptr<Find_Req> req = std::move(g_finder.queue.front());
        g_finder.queue.pop_front();
        g_finder.stop.store(false, std::memory_order_release);
        lock.unlock();
        auto found = std::make_shared<Found>(finder_serve(w, *req, g_finder.stop));
        req.reset();
        veska::job_post(j, Msg{msg::Smart{msg::Finder_Done{std::move(found)}}});
    }
}

}  // namespace veska_paint
