// Popup surfaces: which overlays become popups, what each needs of the backend, their
// opening, moving and closing in the frame step, their configures, frame callbacks and
// dismissals, and the fallback to drawing overlays inside the surface.
#include "veska/surface/popup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/renderer.hpp"
#include "veska/input/input.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace pf = platform;

namespace {

unsigned long long ull(std::uint64_t v) {
    return static_cast<unsigned long long>(v);
}

Popup_Ctx* popup_for(Surface_Ctx& sc, Node n) {
    for (auto& p : sc.popups)
        if (p->node == n) return p.get();
    return nullptr;
}

// Returns the list's size when p is not in it, an index popup_close ignores. Only addresses are
// compared, so p may already be destroyed.
std::size_t index_of(const Surface_Ctx& sc, const Popup_Ctx* p) {
    for (std::size_t i = 0; i < sc.popups.size(); ++i)
        if (sc.popups[i].get() == p) return i;
    return sc.popups.size();
}

// A popup counts as its own descendant. close_with_children relies on that to close the root too,
// and popup_event has to exclude the popup itself.
bool descends_from(const Popup_Ctx* p, const Popup_Ctx* ancestor) {
    for (const Popup_Ctx* up = p; up; up = up->parent)
        if (up == ancestor) return true;
    return false;
}

// The room around a card for its shadow.
float shadow_margin(const Style& st) {
    // A shadow offset by (0, 4) with blur 12 reaches 4 + 18 + 1 = 23, so the margin is 24. A card
    // without a visible shadow still gets 8.
    if (!(st.shadow.color[3] > 0)) return 8;
    float d = std::max(std::abs(st.shadow.offset.x), std::abs(st.shadow.offset.y)) + 1.5f * st.shadow.blur + 1;
    return std::max(8.0f, 1 + std::ceil(d));
}

// The right and bottom edges are outside, so a point on the border between two touching cards
// belongs to one of them.
bool contains_point(Rect r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

// Asks for the popup's next frame callback once.
void ask_popup_frame(Runtime& rt, Popup_Ctx& p) {
    pf::Backend& b = *rt.backend;
    // frame_asked stays set until the callback is handled, which keeps repeated calls down to one
    // request.
    if (p.frame.frame_asked || !b.surface_request_frame) return;
    b.surface_request_frame(b, p.surface);
    p.frame.frame_asked = true;
}

// The popup's surface size and pixels once the compositor has placed its card.
void popup_target(Runtime& rt, Surface_Ctx& sc, Popup_Ctx& p, Vec2 card) {
    // A card of 200 by 100 with margin 8 makes a surface of 216 by 116, or 324 by 174 pixels at
    // scale 1.5. Where the backend reports a geometry with positive pixels, that replaces this
    // estimate.
    float m = p.desc.margin, scale = sc.scale > 0 ? sc.scale : 1;
    pf::Vec2 size{card.x + 2 * m, card.y + 2 * m};
    pf::Vec2u px{std::uint32_t(std::ceil(size[0] * scale)), std::uint32_t(std::ceil(size[1] * scale))};
    pf::Backend& b = *rt.backend;
    if (b.surface_geometry) {
        pf::Geometry g = b.surface_geometry(b, p.surface);
        if (g.size_px[0] > 0 && g.size_px[1] > 0) {
            size = g.size;
            px = {std::uint32_t(g.size_px[0]), std::uint32_t(g.size_px[1])};
        }
    }
    gpu::Target_Fault why = frame_configure(p.frame, p.drawable, size, px, scale);
    if (why == gpu::Target_Fault::None) {
        if (std::uint32_t(p.frame.target) == 0) return;
        rt.target_made = true;
        ask_popup_frame(rt, p);  // its first frame does not wait for the surface to be drawn again
        return;
    }
    target_warn_popup(sc, why);
    // Set before closing, so that popups_decide turns popups off for this surface and its overlays
    // are drawn inside it. popup_close destroys p, so nothing may use it afterwards.
    sc.popups_off = true;
    popup_close(rt, sc, index_of(sc, &p));
}

// Creates the backend surface first, then its drawable when there is a renderer, and registers the
// popup with the surface and the tree only after both succeed. Either failure sets popups_off, and
// a failed drawable also gives the new surface back, so no half-made popup enters the list.
void popup_open(Runtime& rt, Surface_Ctx& sc, Node n, Popup_Ctx* parent, const pf::Popup_Desc& desc) {
    pf::Backend& b = *rt.backend;
    Tree& t = sc.ui->tree;
    // A grabbing popup opened for a reader's click answers no key or button the display server
    // saw: the program may vouch for it first, once.
    const auto now = std::chrono::steady_clock::now();
    // A default time point stands for no click. It is cleared before the callback, so a second
    // popup within the same second is not vouched for again.
    if (desc.grab && sc.reader_click != decltype(now){} && now - sc.reader_click < std::chrono::seconds(1)) {
        sc.reader_click = {};
        if (rt.app->reader_popup) rt.app->reader_popup(rt.app->user);
    }
    pf::Surface s = b.popup_create(b, desc);
    if (s == pf::Surface::None) {
        std::fprintf(stderr, "veska: surface %llu: a popup could not be opened; its popovers draw inside it\n",
                     ull(sc.desc.tag));
        sc.popups_off = true;
        return;
    }
    pf::Vk_Surface drawable{};
    if (rt.renderer) {
        if (b.drawable_create) drawable = b.drawable_create(b, s, rt.renderer->inst);
        if (!drawable.ok) {
            if (b.surface_destroy) b.surface_destroy(b, s);
            sc.popups_off = true;
            return;
        }
    }
    auto p = std::make_unique<Popup_Ctx>();
    p->node = n;
    p->surface = s;
    p->parent = parent;
    p->drawable = drawable;
    p->desc = desc;
    Surface_Frame& f = p->frame;
    // The popup draws the same ui with the same renderer as its surface. It also needs the same
    // clock epoch, because popups_draw_due compares a time read from the popup's frame with
    // moved_ms, which was read from the surface's frame.
    const Surface_Frame& own = sc.frame;
    f.ui = own.ui;
    f.renderer = own.renderer;
    f.host = own.host;
    f.backend = own.backend;
    f.surface = s;
    f.scale = own.scale;
    f.debug_events = own.debug_events;
    f.debug_frames = own.debug_frames;
    f.epoch_ns = own.epoch_ns;
    f.transparent = true;
    f.popup = n;
    set_layer(t, n, true);
    Popup_Place place;
    place.glass = desc.backdrop == pf::Backdrop::Blur;
    // Until its own reading comes, the popup starts from the one of the popup it was opened from,
    // or else from the surface's. It waits 100 ms for a first reading of its own.
    const Popup_Place* from = parent ? t.popups.find(parent->node) : nullptr;
    place.known = from ? from->known : t.glass.known;
    place.backdrop = from ? from->backdrop : t.glass.backdrop;
    place.wait_until = surface_clock_ms(own) + 100;
    t.popups[n] = place;
    t.popup_themes.erase(n);
    sc.popups.push_back(std::move(p));
}

// Where a configured popup's card sits in the surface's coordinates.
void popup_place(Surface_Ctx& sc, Popup_Ctx& p) {
    // placed_at is relative to the parent popup, so the parent must be placed first. With the
    // parent at (100, 40) and the child placed at (20, 10), the card's origin is (120, 50); a
    // margin of 8 then puts the corner of the popup's surface at (112, 42).
    if (!p.configured) return;
    Tree& t = sc.ui->tree;
    Vec2 origin = p.placed_at;
    if (p.parent)
        if (const Popup_Place* pp = t.popups.find(p.parent->node))
            origin = {origin.x + pp->origin.x, origin.y + pp->origin.y};
    Popup_Place& place = t.popups[p.node];
    place.origin = origin;
    place.placed = true;
    p.frame.popup_origin = {origin.x - p.desc.margin, origin.y - p.desc.margin};
}

// Closes the popup at i and every popup opened from it, the last first.
void close_with_children(Runtime& rt, Surface_Ctx& sc, std::size_t i) {
    const Popup_Ctx* root = sc.popups[i].get();
    // A child is always added after its parent, so it sits at a higher index. Walking down to i
    // closes children first, keeps the remaining indices valid, and leaves root alive until the
    // last step.
    for (std::size_t k = sc.popups.size(); k-- > i;)
        if (descends_from(sc.popups[k].get(), root)) popup_close(rt, sc, k);
}

}  // namespace

bool popup_candidate(const Tree& t, Node n) {
    // Overlays that cover, lie over their anchor or are bound to an edge stay inside the surface,
    // as do those without a rule.
    if (!t.popups_on) return false;
    const Overlay_Rule* r = t.overlay_rules.find(n);
    return r && !r->cover && r->placement != Placement::Over && r->edge == Overlay_Edge::None;
}

// parent and grab are left out, so a change in either alone neither moves nor reopens a popup.
bool popup_desc_same(const pf::Popup_Desc& a, const pf::Popup_Desc& b) {
    return a.anchor.x == b.anchor.x && a.anchor.y == b.anchor.y && a.anchor.w == b.anchor.w &&
           a.anchor.h == b.anchor.h && a.card == b.card && a.placement == b.placement && a.align == b.align &&
           a.gap == b.gap && a.offset == b.offset && a.margin == b.margin && a.inset == b.inset &&
           a.radius == b.radius && a.backdrop == b.backdrop;
}

// Turns a laid-out overlay into the request sent to the backend. It reads node rectangles, so
// layout must have run before it, as both callers see to. A result that is not ready means the
// card has no size, its anchor is gone or its parent is not placed yet; callers leave the popup as
// it is and ask again later.
Popup_Want popup_desc_of(Surface_Ctx& sc, Node n, const Popup_Ctx* existing) {
    Tree& t = sc.ui->tree;
    const Node_Data* d = node_get(t, n);
    if (!d || !(d->rect.w > 0) || !(d->rect.h > 0)) return {};
    Overlay_Rule rule;
    if (const Overlay_Rule* r = t.overlay_rules.find(n)) rule = *r;
    Popup_Want w;
    pf::Popup_Desc& desc = w.desc;
    if (!rule.fixed) {
        const Node_Data* a = node_get(t, rule.anchor);
        if (!a) return {};
        Node holder = overlay_of(t, rule.anchor);
        // An anchor inside another popup makes that popup the parent. Its origin is unknown until
        // it is configured, and the anchor could not be converted to its coordinates before then.
        if (holder != no_node && holder != n && popup_candidate(t, holder)) {
            w.parent = popup_for(sc, holder);
            if (!w.parent || !w.parent->configured) return {};  // the child waits for its parent
        }
        desc.anchor = {a->abs.x, a->abs.y, a->abs.w, a->abs.h};
        desc.placement = static_cast<pf::Popup_Placement>(rule.placement);
        desc.align = rule.align == Align::Center ? pf::Popup_Align::Center
                     : rule.align == Align::End  ? pf::Popup_Align::End
                                                 : pf::Popup_Align::Start;
        desc.gap = rule.gap;
    } else {
        desc.anchor = {rule.at.x, rule.at.y, 1, 1};
        desc.placement = pf::Popup_Placement::At;
        desc.align = pf::Popup_Align::Start;
        // An open popup keeps its parent, whatever now lies under the point.
        if (existing) {
            w.parent = existing->parent;
        } else {
            // Searches from the newest popup down, so that where cards overlap the one opened last
            // becomes the parent. Cards with the same key as this node are passed over.
            for (std::size_t i = sc.popups.size(); i-- > 0;) {
                Popup_Ctx& p = *sc.popups[i];
                const Node_Data* pd = node_get(t, p.node);
                if (!p.configured || p.node == n || !pd || pd->key == d->key) continue;
                if (contains_point(pd->abs, rule.at)) {
                    w.parent = &p;
                    break;
                }
            }
        }
    }
    if (w.parent) {
        // The backend takes the anchor relative to the parent: x 130 in the surface is 30 in a
        // parent whose origin is at 100.
        if (const Popup_Place* pp = t.popups.find(w.parent->node)) {
            desc.anchor.x -= pp->origin.x;
            desc.anchor.y -= pp->origin.y;
        }
        desc.parent = w.parent->surface;
    } else {
        desc.parent = sc.surface;
    }
    // Off the screen edge the surface hugs.
    if (!w.parent && sc.edge_known && desc.placement != pf::Popup_Placement::At) {
        desc.gap = 8;
        float vw = t.viewport.x, vh = t.viewport.y;
        pf::Rect& an = desc.anchor;
        // Stretches the anchor to the side of the surface facing away from the screen edge, so the
        // card clears the whole surface and not just the control. On a top panel 40 high, an
        // anchor at y 10 with height 20 grows to height 30 and ends at 40; the gap of 8 puts the
        // card at 48. On a bottom panel the same anchor becomes y 0 with height 30.
        switch (sc.edge) {
            case pf::Edge::Top:
                desc.placement = pf::Popup_Placement::Below;
                an.h = vh - an.y;
                break;
            case pf::Edge::Bottom:
                desc.placement = pf::Popup_Placement::Above;
                an.h = an.y + an.h;
                an.y = 0;
                break;
            case pf::Edge::Left:
                desc.placement = pf::Popup_Placement::Right;
                an.w = vw - an.x;
                break;
            case pf::Edge::Right:
                desc.placement = pf::Popup_Placement::Left;
                an.w = an.x + an.w;
                an.x = 0;
                break;
            default:
                desc.placement = pf::Popup_Placement::Below;
                break;
        }
    }
    desc.card = {d->rect.w, d->rect.h};
    desc.offset = {rule.nudge.x, rule.nudge.y};
    desc.margin = shadow_margin(d->style);
    desc.inset = 8;
    desc.radius = d->style.radius;
    const Input_State* in = input_find(*sc.ui);
    // Only an overlay that can be dismissed grabs input. Blur needs both the surface's leave for
    // glass popups and a blurred material on the card.
    desc.grab = in && in->dismiss_rules.contains(n);
    desc.backdrop = t.glass.popups && d->style.material.blur > 0 ? pf::Backdrop::Blur : pf::Backdrop::None;
    w.ready = true;
    return w;
}

void popups_decide(Runtime& rt, Surface_Ctx& sc) {
    pf::Backend& b = *rt.backend;
    Tree& t = sc.ui->tree;
    bool panel = sc.desc.kind == pf::Surface_Kind::Layer || sc.kind == pf::Surface_Kind::Applet;
    // Needs a panel or applet surface, a backend that can make popups, and no earlier failure on
    // this surface.
    bool on = panel && b.popup_create && b.caps.has(pf::Cap::Popups) && !sc.popups_off;
    if (on == t.popups_on) return;
    t.popups_on = on;
    // A switch moves overlays between surfaces of their own and the inside of this one, so the
    // overlay layer has to be laid out and painted afresh.
    mark_layout_dirty(t, t.overlay);
    if (Node_Data* o = node_get(t, t.overlay)) {
        o->set(Node_Flag::Dirty_Paint);
        o->clear(Node_Flag::Blink_Only);
        o->set(Node_Flag::Layer_Dirty);
    }
    sc.frame.repaint_all = true;
}

// Brings the open popups in line with the overlay tree, after a layout that gives current sizes.
// Stale marks are set from oldest to newest, so a parent's mark reaches its children in the same
// loop, and closing runs the other way. When popups are switched off no overlay is a candidate any
// more, so the existing ones all close before the early return.
void popup_pass(Runtime& rt, Surface_Ctx& sc) {
    Ui& ui = *sc.ui;
    Tree& t = ui.tree;
    pf::Backend& b = *rt.backend;
    layout(ui, view_size(sc));
    // A popup that grabbed goes as soon as its overlay starts to leave, not when the fade
    // ends: while it stays, the compositor takes the next press anywhere as its dismissal.
    for (auto& p : sc.popups)
        p->stale = !node_live(t, p->node) || !popup_candidate(t, p->node) || (p->parent && p->parent->stale) ||
                   (p->desc.grab && node_has(t, p->node, Node_Flag::Exiting));
    for (std::size_t i = sc.popups.size(); i-- > 0;)
        if (sc.popups[i]->stale) popup_close(rt, sc, i);
    if (!t.popups_on) return;
    const Node_Data* o = node_get(t, t.overlay);
    for (Node c = o ? o->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next) {
        if (!popup_candidate(t, c) || sc.popups_off) continue;
        Popup_Ctx* p = popup_for(sc, c);
        if (!p && cd->has(Node_Flag::Exiting)) continue;  // a leaving overlay gets no new popup
        Popup_Want w = popup_desc_of(sc, c, p);
        if (!w.ready) continue;
        if (!p) {
            popup_open(rt, sc, c, w.parent, w.desc);
            continue;
        }
        // A popup whose last move is still unanswered gets no second one; a later pass compares
        // again.
        if (popup_desc_same(p->desc, w.desc) || p->waiting) continue;
        // A popup already on screen moves in its Ev_Redraw handling, where the move and the new
        // content can be timed together. Once the backend has refused such a move, settled sends
        // the popup on to the direct attempt below, and if that fails too it is closed and opened
        // anew.
        if (b.popup_reposition && std::uint32_t(p->frame.target) != 0 && !p->settled) {
            ask_popup_frame(rt, *p);  // the move goes at its frame callback
            continue;
        }
        if (b.popup_reposition && b.popup_reposition(b, p->surface, w.desc)) {
            p->desc = w.desc;
            continue;
        }
        close_with_children(rt, sc, index_of(sc, p));
        // The parent may have been closed along with p, so it is looked up by address before
        // popup_open can use it.
        if (w.parent && index_of(sc, w.parent) == sc.popups.size()) continue;  // its parent went too
        popup_open(rt, sc, c, w.parent, w.desc);
    }
}

void popups_draw_due(Surface_Ctx& sc) {
    for (auto& p : sc.popups) {
        if (!p->frame_due) continue;
        double now = surface_clock_ms(p->frame);
        // A frame held back for a move is drawn once the configure clears waiting, or after 50 ms
        // without one. For a move sent at 1000, it still waits at 1030 and is drawn at 1050.
        if (p->waiting && now - p->moved_ms < 50) continue;
        // Drawn for the moment the move was worked out, so that an animated card matches the size
        // that was asked for.
        p->frame.frame_now_ms = p->moved_ms;
        p->waiting = p->frame_due = false;
        p->frame.frame_asked = false;
        do_frame(p->frame);
    }
}

void popups_follow(Surface_Ctx& sc) {
    pf::Backend* b = sc.frame.backend;
    if (!b || !b->surface_request_frame) return;
    for (auto& p : sc.popups)
        if (std::uint32_t(p->frame.target) != 0 && !p->frame.frame_asked) {
            b->surface_request_frame(*b, p->surface);
            p->frame.frame_asked = true;
        }
}

// Removes one popup and every reference to it in the input state, the surface and the tree. An
// index past the end does nothing, so a result of index_of can be passed straight in. Children are
// not closed here: callers that want them gone close them first or right after.
void popup_close(Runtime& rt, Surface_Ctx& sc, std::size_t i) {
    if (i >= sc.popups.size()) return;
    // A popup that held the keyboard lets it go as if the compositor had taken it away: the
    // compositor says by an enter whether the surface gets it back (no leave comes for a
    // surface destroyed), so until then the surface does not hold it.
    if (sc.keyboard_surface == sc.popups[i]->surface)
        surface_focus_event(rt, platform::Ev_Focus{.surface = sc.popups[i]->surface, .focused = false});
    Popup_Ctx& p = *sc.popups[i];
    Tree& t = sc.ui->tree;
    if (Input_State* in = sc.ui->input.get()) {
        if (in->pointer_scope == p.node) in->pointer_scope = no_node;
        if (in->keyboard_popup == p.node) in->keyboard_popup = no_node;
    }
    if (sc.pointer_popup == p.surface) {
        sc.pointer_popup = {};
        // The surface's entry time restarts only when neither a hovered nor a dragged popup is
        // left.
        if (sc.drag_popup == pf::Surface::None) sc.entered_ms = surface_clock_ms(sc.frame);
    }
    if (sc.drag_popup == p.surface) {
        sc.drag_popup = {};
        if (sc.pointer_popup == pf::Surface::None) sc.entered_ms = surface_clock_ms(sc.frame);
    }
    if (sc.focus_popup == p.surface) sc.focus_popup = {};
    // Its target (after the device idles), or its drawable when no target holds it.
    if (rt.renderer)
        gpu::target_remove(*rt.renderer, p.frame.target,
                           p.drawable.ok ? VkSurfaceKHR(p.drawable.surface) : VK_NULL_HANDLE);
    pf::Backend& b = *rt.backend;
    // Comes after the target's removal, because a Vulkan surface and its swapchain must go before
    // the window surface they were made on.
    if (b.surface_destroy) b.surface_destroy(b, p.surface);
    t.popups.erase(p.node);
    t.popup_themes.erase(p.node);
    // Clears the children's pointers before the erase below destroys p, since descends_from and
    // popup_place follow them.
    for (auto& q : sc.popups)
        if (q->parent == &p) q->parent = nullptr;  // closed just after, last first
    sc.popups.erase(sc.popups.begin() + std::ptrdiff_t(i));
}

// Closes from the end, so children go before the popups they were opened from.
void popups_close_all(Runtime& rt, Surface_Ctx& sc) {
    while (!sc.popups.empty()) popup_close(rt, sc, sc.popups.size() - 1);
}

// For a surface of its own the popup is null; for a popup both pointers are set; for None or an
// unknown id both are null. The pointers last only until the popup or surface is closed.
Popup_Owner surface_owning(Runtime& rt, pf::Surface s) {
    if (s == pf::Surface::None) return {};
    for (auto& sc : rt.surfaces) {
        if (sc->surface == s) return {sc.get(), nullptr};
        for (auto& p : sc->popups)
            if (p->surface == s) return {sc.get(), p.get()};
    }
    return {};
}

// The earliest time at which popups_draw_due must draw without a configure, or 0 when no frame is
// held back. Moves sent at 1000 and 1020 give 1050. The 50 ms here and there have to agree.
double popups_wait_until(const Surface_Ctx& sc) {
    double at = 0;
    for (const auto& p : sc.popups)
        if (p->waiting && p->frame_due) at = at == 0 ? p->moved_ms + 50 : std::min(at, p->moved_ms + 50);
    return at;
}

// Returns true when the event is dealt with. Popup configures and dismissals end here even if the
// popup has already closed, while configures and redraws of other surfaces return false and are
// left to the caller.
bool popup_event(Runtime& rt, const pf::Event& e) {
    pf::Backend& b = *rt.backend;
    if (auto* c = std::get_if<pf::Ev_Popup_Configure>(&e)) {
        Popup_Owner o = surface_owning(rt, c->surface);
        if (!o.popup) return true;
        Surface_Ctx& sc = *o.sc;
        Popup_Ctx& p = *o.popup;
        Tree& t = sc.ui->tree;
        const Popup_Place* place = t.popups.find(p.node);
        // A glass popup asks for a new view at its first configure, as it only now gets a place.
        // The test has to come before configured is set, or it would never hold.
        if (!p.configured && place && place->glass && t.glass.popups && !sc.view_wanted) {
            sc.view_wanted = true;
            sc.view_why = std::source_location::current();
        }
        p.placed_at = {c->pos[0], c->pos[1]};
        p.configured = true;
        p.waiting = false;
        popup_place(sc, p);
        mark_layout_dirty(t, p.node);
        // Children are placed relative to this popup, so their origins move with it. They follow
        // their parents in the list, so each one reads an origin that is already updated.
        for (auto& q : sc.popups)
            if (q.get() != &p && descends_from(q.get(), &p)) {
                popup_place(sc, *q);
                mark_layout_dirty(t, q->node);
            }
        sc.frame_wanted = true;
        if (rt.debug_events)
            std::fprintf(stderr, "veska/events: popup %u placed at (%g, %g), card (%g, %g)\n", unsigned(p.surface),
                         double(c->pos[0]), double(c->pos[1]), double(c->size[0]), double(c->size[1]));
        // Comes last because a failed target closes the popup and destroys p.
        popup_target(rt, sc, p, {c->size[0], c->size[1]});
        return true;
    }
    if (auto* c = std::get_if<pf::Ev_Configure>(&e)) {
        // The popup surface's own size: its target follows, and the backend may now apply
        // the window geometry it keeps for the card.
        Popup_Owner o = surface_owning(rt, c->surface);
        if (!o.popup) return false;
        Surface_Ctx& sc = *o.sc;
        Popup_Ctx& p = *o.popup;
        gpu::Target_Fault why = frame_configure(p.frame, p.drawable, c->size, c->size_px, c->scale);
        // Acknowledged even when the target failed, while the surface still exists; popup_close
        // may destroy it just below.
        if (b.surface_ack_configure) b.surface_ack_configure(b, c->surface);
        if (why != gpu::Target_Fault::None) {
            target_warn_popup(sc, why);
            sc.popups_off = true;
            popup_close(rt, sc, index_of(sc, &p));
        }
        return true;
    }
    if (auto* d = std::get_if<pf::Ev_Popup_Done>(&e)) {
        Popup_Owner o = surface_owning(rt, d->surface);
        if (!o.popup) return true;
        Ui& ui = *o.sc->ui;
        Input_State& in = input_of(ui);
        // The popup is not closed here. A dismiss rule is fired, or a pending tip is recorded as
        // hidden, and popup_pass closes the popup once its overlay leaves.
        if (in.dismiss_rules.contains(o.popup->node))
            fire_dismiss(ui, o.popup->node, "the compositor dismissed its popup", false);
        else if (ui.tree.tip_due != no_node) {
            in.tip_hidden = ui.tree.tip_due;
            ui.tree.tip_due = no_node;
            view_dirty(ui);
        }
        // Hands the ui's dirty mark over as a view request for this surface and clears it, so that
        // it is not asked for twice.
        if (in.view_dirty) {
            in.view_dirty = false;
            want_view(*o.sc, in.view_dirty_at);
        }
        o.sc->frame_wanted = true;
        return true;
    }
    if (auto* r = std::get_if<pf::Ev_Redraw>(&e)) {
        Popup_Owner o = surface_owning(rt, r->surface);
        if (!o.popup) return false;
        Surface_Ctx& sc = *o.sc;
        Popup_Ctx& p = *o.popup;
        p.frame.frame_asked = false;
        // The callback came before the answer to a move. It is kept as a due frame for
        // popups_draw_due, and frame_asked is set again so that no further callback is requested
        // meanwhile.
        if (p.waiting) {
            p.frame_due = p.frame.frame_asked = true;
            return true;
        }
        if (b.popup_reposition && !p.settled) {
            Ui& ui = *sc.ui;
            double now = surface_clock_ms(sc.frame);
            // Animations advance before the layout, so the description has the card's size and
            // place for this very frame. If it changed, the move is sent and the drawing held
            // back, so the old placement is not shown with new content. If the move is refused,
            // settled is set and the frame is drawn now.
            anim_tick(ui, now);
            layout(ui, view_size(sc));
            Popup_Want w = popup_desc_of(sc, p.node, &p);
            if (w.ready && !popup_desc_same(w.desc, p.desc)) {
                if (b.popup_reposition(b, p.surface, w.desc)) {
                    p.desc = w.desc;
                    p.waiting = p.frame_due = true;
                    p.moved_ms = now;
                    p.frame.frame_asked = true;
                    return true;
                }
                p.settled = true;
            }
        }
        do_frame(p.frame);
        return true;
    }
    return false;
}

std::string_view target_why(gpu::Target_Fault f) {
    switch (f) {
        case gpu::Target_Fault::Slots:
            return "all 64 GPU targets are in use";
        case gpu::Target_Fault::Drawable:
            return "there is nothing for the GPU to draw into";
        case gpu::Target_Fault::Device:
            return "no GPU device could be made for it";
        case gpu::Target_Fault::Surface:
            return "the GPU cannot present to it";
        case gpu::Target_Fault::Objects:
            return "its swapchain could not be made";
        default:
            return "the renderer did not say";
    }
}

void target_warn_popup(Surface_Ctx& sc, gpu::Target_Fault why) {
    // target_warn_surface shares this flag, so whichever warns first silences the other for this
    // surface.
    if (sc.target_warned) return;
    sc.target_warned = true;
    std::string_view w = target_why(why);
    // A string_view need not end in a null character, so its length is passed along.
    std::fprintf(stderr, "veska: surface %llu: no GPU target for a popup (%.*s); its popovers draw inside it\n",
                 ull(sc.desc.tag), int(w.size()), w.data());
}

void target_warn_surface(Surface_Ctx& sc, gpu::Target_Fault why) {
    if (sc.target_warned) return;
    sc.target_warned = true;
    std::string_view w = target_why(why);
    std::fprintf(stderr, "veska: surface %llu: no GPU target yet (%.*s); it draws nothing until one frees up\n",
                 ull(sc.desc.tag), int(w.size()), w.data());
}

// Only prints, and does so whether or not a warning was given before; stopping is left to the
// caller.
void target_fail_surface(Surface_Ctx& sc, gpu::Target_Fault why) {
    std::string_view w = target_why(why);
    std::fprintf(stderr,
                 "veska: surface %llu cannot be drawn on: %.*s. Nothing would ever show in it, so the app stops "
                 "here.\n",
                 ull(sc.desc.tag), int(w.size()), w.data());
}

}  // namespace veska
