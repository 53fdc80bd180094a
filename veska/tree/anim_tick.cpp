// The once-per-frame step: timers, smooth scrolls and flings, tweens, animated pictures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Fires due timers (their nodes repaint) and sets `wake_at_ms` to the earliest left.
void fire_timers(Tree& t, double now) {
    // Zero stands for no timer waiting. The loop rebuilds the value from the timers that stay, so
    // it can't keep the time of one that has fired.
    t.wake_at_ms = 0;
    for (std::size_t i = 0; i < t.timers.size();) {
        Timer tm = t.timers[i];
        if (tm.at_ms > now || std::isnan(tm.at_ms)) {  // a NaN time never fires
            if (!std::isnan(tm.at_ms) && (t.wake_at_ms == 0 || tm.at_ms < t.wake_at_ms)) t.wake_at_ms = tm.at_ms;
            ++i;
            continue;
        }
        // The last timer fills the gap and `i` stays put, so the moved one is examined next. `tm`
        // is a copy because this slot is overwritten.
        t.timers[i] = t.timers.back();
        t.timers.pop_back();
        if (Node_Data* d = node_get(t, tm.node)) {
            // Read before the node is marked: a node already waiting for a full repaint must not
            // be narrowed to its blink.
            bool full = d->has(Node_Flag::Dirty_Paint) && !d->has(Node_Flag::Blink_Only);
            mark_paint_dirty(t, tm.node);
            if (tm.blink && !full) d->set(Node_Flag::Blink_Only);
        }
    }
}

// Steps smooth scrolls and flings by dt seconds; true while any runs.
bool step_scrolls(Ui& ui, float dt) {
    Tree& t = ui.tree;
    // The nodes are gathered first and each state is looked up again after a scroll call, so no
    // iterator or pointer into `scrolls` is held across one.
    std::vector<Node> areas;
    for (auto& [n, s] : t.scrolls)
        if (s.smooth || s.fling) areas.push_back(n);
    if (areas.empty()) return false;
    // Exponential factors make the motion independent of frame rate: two steps of dt/2 leave the
    // same remainder as one of dt. At dt = 0.1, `k` is about 0.80, so a scroll from 0 to 100 goes
    // to about 80, then 96.
    float k = 1 - std::exp(-16 * dt), decay = std::exp(-4.5f * dt);
    bool going = false;
    for (Node n : areas) {
        Scroll_State* s = t.scrolls.find(n);
        if (!s) continue;
        bool live = node_live(t, n);
        if (s->smooth) {
            if (!live) {
                s->smooth = false;
                continue;
            }
            Vec2 target = s->target;
            Vec2 d{target.x - s->offset.x, target.y - s->offset.y};
            Vec2 next = std::abs(d.x) > 0.5f || std::abs(d.y) > 0.5f
                            ? Vec2{s->offset.x + d.x * k, s->offset.y + d.y * k}
                            : target;
            // A step too small to move the offset, or a target the content shrank away
            // from, ends the scroll where clamping puts the target.
            if (!scroll_to(ui, n, next)) scroll_to(ui, n, target);
            s = t.scrolls.find(n);
            // The scroll goes on only if the offset landed exactly on `next`; a clamped step ends
            // it. Flag and target are written again so that they hold whatever `scroll_to` left
            // there.
            if (s && s->offset != target && s->offset == next) {
                s->smooth = true;
                s->target = target;
                going = true;
            } else if (s) {
                s->smooth = false;
            }
        } else if (s->fling) {
            if (!live) {
                s->fling = false;
                continue;
            }
            Vec2 v = s->velocity;
            bool moved = scroll_by(ui, n, {v.x * dt, v.y * dt});
            s = t.scrolls.find(n);
            if (!s) continue;
            s->velocity = {v.x * decay, v.y * decay};
            // A fling ends when it can't move any further or when its speed, summed over both
            // axes, falls below 40 pixels a second.
            if (!moved || std::abs(s->velocity.x) + std::abs(s->velocity.y) < 40) {
                s->fling = false;
                s->velocity = {};
            }
            going = true;
        }
    }
    return going;
}

// Steps every active tween; true while one still runs.
bool step_tweens(Tree& t, double now) {
    bool running = false;
    // Erased after the loop, since erasing during it would disturb the iteration.
    std::vector<Node> dead;
    for (auto& [n, a] : t.anims) {
        Node_Data* d = node_get(t, n);
        if (!d) {
            dead.push_back(n);
            continue;
        }
        bool stepped = false;
        for (int i = 0; i < anim_prop_count; ++i) {
            Tween& tw = a.props[static_cast<std::size_t>(i)].tween;
            if (!tw.active) continue;
            stepped = true;
            Anim_Prop p = static_cast<Anim_Prop>(i);
            // The step that ends a tween still counts as `stepped`, so its final value is painted,
            // and a final height is laid out.
            if (tween_step(tw, now))
                running = true;
            else if (p == Anim_Prop::Move)
                d->move_from = {};
            if (p == Anim_Prop::Height) mark_layout_dirty(t, n);
        }
        if (stepped) mark_paint_dirty(t, n);
    }
    for (Node n : dead) t.anims.erase(n);
    return running;
}

// Moves animated pictures on to the frame the clock names; true when any is animating.
bool step_pictures(Tree& t, double now) {
    if (t.theme.motion.reduce) return false;
    bool any = false;
    for (auto& [n, p] : t.picture_slots) {
        if (p.frames < 2 || p.released || std::ssize(p.delays) != p.frames) continue;
        const Node_Data* d = node_get(t, n);
        if (!d || d->has(Node_Flag::Hidden) || !(d->abs.w > 0) || !(d->abs.h > 0)) continue;
        const Rect& r = d->abs;
        if (!(r.x < t.viewport.x && r.y < t.viewport.y && r.x + r.w > 0 && r.y + r.h > 0)) continue;
        // Set even if the frame doesn't change, so ticks continue until the next one is due.
        // Pictures out of view don't count; the clock picks their frame when they return.
        any = true;
        std::int64_t total = 0;
        for (std::uint16_t ms : p.delays) total += ms;
        int frame = 0;
        if (total > 0) {
            // With delays 100, 50 and 100, 370 ms after the start wraps to 120; the running sums
            // 100 and 150 then pick frame 1.
            double at = std::fmod(std::max(now - p.started_ms, 0.0), static_cast<double>(total));
            frame = p.frames - 1;
            std::int64_t sum = 0;
            for (int i = 0; i < p.frames; ++i) {
                sum += p.delays[static_cast<std::size_t>(i)];
                if (static_cast<double>(sum) > at) {
                    frame = i;
                    break;
                }
            }
        }
        if (frame == p.frame) continue;
        p.frame = frame;
        int cols = std::max(p.cols, 1);
        // Rounds up: 5 frames in 3 columns need 2 rows, and frame 4 sits in column 1 of row 1.
        int rows = std::max((p.frames - 1 + cols) / cols, 1);
        float cw = static_cast<float>(p.size[0] / cols), ch = static_cast<float>(p.size[1] / rows);
        p.source = {static_cast<float>(frame % cols) * cw, static_cast<float>(frame / cols) * ch, cw, ch};
        mark_paint_dirty(t, n);
    }
    return any;
}

}  // namespace

bool anim_tick(Ui& ui, double now_ms) {
    Tree& t = ui.tree;
    // Zero on the first tick or when the clock steps back, and at most 0.1 s, so scrolls don't
    // leap after a pause. Tweens and pictures read `now_ms` itself.
    float dt = t.now_ms > 0 ? static_cast<float>(std::clamp((now_ms - t.now_ms) / 1000, 0.0, 0.1)) : 0.0f;
    if (std::isnan(dt)) dt = 0;
    t.now_ms = now_ms;
    fire_timers(t, now_ms);
    bool scrolling = dt > 0 && step_scrolls(ui, dt);
    bool tweening = step_tweens(t, now_ms);
    bool pictures = step_pictures(t, now_ms);
    // Each step has already run into its own variable, so the short-circuit skips none. Waiting
    // timers don't count here; they are reported through `wake_at_ms`.
    t.anim_active = pictures || scrolling || tweening;
    return t.anim_active;
}

}  // namespace veska
