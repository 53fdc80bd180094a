#include "veska/run/subs.hpp"

#include <algorithm>

#include "platform/backend.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace {

double period(std::int64_t every_ms) {
    return double(std::max<std::int64_t>(every_ms, 1));
}

template <class E, class Match>
E* first_unkept(std::vector<E>& list, Match match) {
    for (E& e : list)
        if (!e.kept && match(e)) return &e;
    return nullptr;
}

void signal_keep(std::vector<Signal_Sub>& list, Sub_Core& sub) {
    if (Signal_Sub* e = first_unkept(list, [&](const Signal_Sub& e) { return e.tag == sub.tag; })) {
        e->msg = std::move(sub.msg);
        e->kept = true;
        return;
    }
    list.push_back({sub.tag, std::move(sub.msg), true});
}

template <class E>
void drop_unkept(std::vector<E>& list) {
    std::erase_if(list, [](const E& e) { return !e.kept; });
}

}  // namespace

void sched_sync(Sched& s, std::vector<Sub_Core>& declared, double now, platform::Backend& b) {
    for (auto& e : s.timers) e.kept = false;
    for (auto& e : s.watches) e.kept = false;
    for (auto* l : {&s.outputs, &s.toplevels, &s.workspaces})
        for (auto& e : *l) e.kept = false;
    for (auto& e : s.frames) e.kept = false;

    for (Sub_Core& sub : declared) {
        switch (sub.kind) {
            case Sub_Kind::Every:
                if (Timer_Sub* t = first_unkept(
                        s.timers, [&](const Timer_Sub& t) { return t.every_ms == sub.every_ms && t.tag == sub.tag; })) {
                    t->msg = std::move(sub.msg);
                    t->kept = true;
                } else {
                    s.timers.push_back({sub.every_ms, sub.tag, std::move(sub.msg), now + period(sub.every_ms), true});
                }
                break;
            case Sub_Kind::Watch:
                if (Watch_Sub* w = first_unkept(
                        s.watches, [&](const Watch_Sub& w) { return w.path == sub.path && w.tag == sub.tag; })) {
                    w->on_change = std::move(sub.on_change);
                    w->kept = true;
                } else {
                    // A refused watch stays in the list so that it is not asked for every turn.
                    std::uint64_t token = ++s.next_token;
                    bool ok = b.watch && b.watch(b, sub.path, token);
                    s.watches.push_back({std::move(sub.path), sub.tag, token, std::move(sub.on_change), ok, true});
                }
                break;
            case Sub_Kind::Outputs: signal_keep(s.outputs, sub); break;
            case Sub_Kind::Toplevels: signal_keep(s.toplevels, sub); break;
            case Sub_Kind::Workspaces: signal_keep(s.workspaces, sub); break;
            case Sub_Kind::Frames:
                if (Frame_Sub* f = first_unkept(s.frames, [&](const Frame_Sub& f) { return f.tag == sub.tag; })) {
                    f->on_frame = std::move(sub.on_frame);
                    f->kept = true;
                } else {
                    s.frames.push_back({std::move(sub.on_frame), sub.tag, true});
                }
                break;
            default: break;  // None and unknown kinds are ignored
        }
    }

    drop_unkept(s.timers);
    drop_unkept(s.outputs);
    drop_unkept(s.toplevels);
    drop_unkept(s.workspaces);
    drop_unkept(s.frames);
    std::erase_if(s.watches, [&](const Watch_Sub& w) {
        if (w.kept) return false;
        if (w.ok && b.unwatch) b.unwatch(b, w.token);
        return true;
    });
}

void sched_due(Sched& s, double now, Msg_Queue& out) {
    std::erase_if(s.delays, [&](Delay_Entry& d) {
        if (d.at_ms > now) return false;
        out.push_back(std::move(d.msg));
        return true;
    });
    for (Timer_Sub& t : s.timers) {
        if (t.next_ms > now) continue;
        out.push_back(t.msg);
        // From now, not from the old due time: a late timer fires once. A period below
        // a millisecond still waits one, so a timer cannot spin.
        t.next_ms = now + period(t.every_ms);
    }
}

bool sched_next(const Sched& s, double& at_ms) {
    bool any = false;
    auto fold = [&](double t) {
        at_ms = any ? std::min(at_ms, t) : t;
        any = true;
    };
    for (const auto& d : s.delays) fold(d.at_ms);
    for (const auto& t : s.timers) fold(t.next_ms);
    return any;
}

void sched_signal(const std::vector<Signal_Sub>& lines, Msg_Queue& out) {
    for (const Signal_Sub& l : lines) out.push_back(l.msg);
}

void sched_event(Sched& s, const platform::Event& e, double now, Msg_Queue& out) {
    if (auto* w = std::get_if<platform::Ev_Watch>(&e)) {
        auto it = std::ranges::find_if(s.watches, [&](const Watch_Sub& x) { return x.token == w->token; });
        if (it == s.watches.end()) return;  // dropped meanwhile
        handler_deliver(it->on_change, File_Change{it->path, std::string(w->name), w->kind}, it->tag, out);
    } else if (auto* f = std::get_if<platform::Ev_Frame>(&e)) {
        for (const Frame_Sub& fs : s.frames)
            handler_deliver(fs.on_frame, Frame_Time{now, now + f->ahead_ms, f->refresh_ms, f->estimated}, fs.tag,
                            out);
    } else if (std::holds_alternative<platform::Ev_Outputs>(e) ||
               std::holds_alternative<platform::Ev_Surface_Output>(e)) {
        sched_signal(s.outputs, out);
    } else if (std::holds_alternative<platform::Ev_Toplevels>(e)) {
        sched_signal(s.toplevels, out);
    } else if (std::holds_alternative<platform::Ev_Workspaces>(e)) {
        sched_signal(s.workspaces, out);
    }
}

void sched_destroy(Sched& s, platform::Backend& b) {
    for (const Watch_Sub& w : s.watches)
        if (w.ok && b.unwatch) b.unwatch(b, w.token);
    s = {};
}

// ---- the run loop's side ----

void sync_subs(Runtime& rt) {
    if (!rt.app->subscriptions) return;
    rt.subs.clear();  // the capacity is reused from pass to pass
    rt.app->subscriptions(rt.app->user, rt.subs);
    platform::Backend& b = *rt.backend;
    sched_sync(rt.sched, rt.subs, loop_now(rt), b);
    rt.subs.clear();
    if (!b.frames_wanted) return;
    bool wanted = !rt.sched.frames.empty();
    for (auto& sc : rt.surfaces)
        if (sc->surface != platform::Surface::None) b.frames_wanted(b, sc->surface, wanted);
}

void sched_tick(Runtime& rt) {
    sched_due(rt.sched, rt.now_ms, rt.msgs);
}

}  // namespace veska
