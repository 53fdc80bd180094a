// The loop's upkeep around the update step: window-state reports and keyboard focus of
// surfaces, and what follows each build of a view: the drag preview, overlays not
// declared again, menu gutters, the pending Focus command, the ageing of reveal requests and the first focus.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/tree/scroll.hpp"

namespace veska {

namespace {

// The first node under n, depth first in child order, with this key that can take the
// focus: alive, focusable, enabled, and neither it nor an ancestor inert or hidden.
Node focus_target(Tree& t, Node n, std::uint64_t key) {
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Inert) || d->has(Node_Flag::Hidden)) return no_node;
    if (d->key == key && d->has(Node_Flag::Focusable) && !d->has(Node_Flag::Disabled)) return n;
    for (Node c = d->first; node_live(t, c); c = node_get(t, c)->next)
        if (Node f = focus_target(t, c, key); f != no_node) return f;
    return no_node;
}

bool same_state(const Window_State& a, const Window_State& b) {
    return a.tag == b.tag && a.size == b.size && a.keyboard == b.keyboard && a.maximized == b.maximized &&
           a.fullscreen == b.fullscreen && a.tiled == b.tiled && !std::isnan(a.scale) && a.scale == b.scale &&
           a.position == b.position;
}

}  // namespace

void window_states(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    for (auto& sc : rt.surfaces) {
        if (sc->desc.on_window_state.empty()) continue;
        Window_State st{sc->desc.tag, sc->size, sc->keyboard_focus, sc->maximized, sc->fullscreen, sc->tiled,
                        sc->scale, std::nullopt};
        if (st.size[0] == 0 && st.size[1] == 0) continue;  // not configured yet
        if (sc->platform_kind == platform::Surface_Kind::Window && b.surface_position) {
            platform::Surface_Pos p = b.surface_position(b, sc->surface);
            if (p.ok) st.position = p.pos;
        }
        if (sc->last_state && same_state(*sc->last_state, st)) continue;
        sc->last_state = st;
        handler_deliver(sc->desc.on_window_state, st, st.tag, rt.msgs);
    }
}

void platform_requests(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    for (auto& sc : rt.surfaces) {
        const Input_State* in = sc->ui->input.get();
        bool inhibit = in && in->inhibit_shortcuts, awake = in && in->keep_awake;
        // A value counts as sent even when the backend cannot take it: it is not asked every turn.
        if (inhibit != sc->inhibit_sent) {
            sc->inhibit_sent = inhibit;
            if (b.inhibit_shortcuts) b.inhibit_shortcuts(b, sc->surface, inhibit);
        }
        if (awake != sc->keep_awake_sent) {
            sc->keep_awake_sent = awake;
            if (b.keep_awake) b.keep_awake(b, sc->surface, awake);
        }
    }
}

namespace {

thread_local std::vector<Known_Surface> known;

}  // namespace

std::span<const Known_Surface> known_surfaces() { return known; }

void layer_places(Runtime& rt) {
    known.clear();
    for (auto& sc : rt.surfaces) {
        float w = sc->size[0], h = sc->size[1];
        if (sc->platform_kind != platform::Surface_Kind::Layer || sc->on_output.empty() || !(w > 0) || !(h > 0))
            continue;
        auto s = std::ranges::find_if(rt.screens, [&](const Screen& o) { return o.name == sc->on_output; });
        if (s == rt.screens.end()) continue;  // a screen not (yet) known: no guess
        float ow = float(s->size[0]), oh = float(s->size[1]);
        const platform::Layer_Placement& p = sc->desc.layer;
        using E = platform::Edge;
        float x = p.anchors.has(E::Left)    ? float(p.margins[3])
                  : p.anchors.has(E::Right) ? ow - float(p.margins[1]) - w
                                            : (ow - w) * 0.5f;
        float y = p.anchors.has(E::Top)      ? float(p.margins[0])
                  : p.anchors.has(E::Bottom) ? oh - float(p.margins[2]) - h
                                             : (oh - h) * 0.5f;
        known.push_back({sc->desc.tag, Rect{x, y, w, h}, sc->on_output});
    }
}

void surface_focus_event(Runtime& rt, const platform::Ev_Focus& e) {
    Popup_Owner owner = surface_owning(rt, e.surface);
    if (!owner.sc) return;
    Surface_Ctx& sc = *owner.sc;
    if (e.focused)
        sc.keyboard_surface = e.surface;
    else if (sc.keyboard_surface == e.surface)
        sc.keyboard_surface = platform::Surface::None;
    // A popup that holds the keyboard keeps Tab inside its overlay.
    if (owner.popup) {
        Input_State& in = input_of(*sc.ui);
        sc.focus_popup = e.focused ? e.surface : platform::Surface{};
        in.keyboard_popup = e.focused ? owner.popup->node : no_node;
        if (!e.focused) in.popup_left_since_build = true;
    }
    bool has = sc.keyboard_surface != platform::Surface::None;
    if (has != sc.keyboard_focus) {
        sc.keyboard_focus = has;
        if (has) {
            keyboard_gained(sc);
        } else {
            surface_keyboard_restore(rt, sc);
            // Another window took the keyboard: a menu of this one closes, as the press there
            // would have closed it here. A panel's menus are popups the compositor closes.
            if (sc.kind == platform::Surface_Kind::Window) menus_close(*sc.ui, "the window lost the keyboard");
        }
        Tree& t = sc.ui->tree;
        if (t.keyboard_on != has) {
            t.keyboard_on = has;
            if (node_live(t, t.focus)) mark_paint_dirty(t, t.focus);  // its ring follows the keyboard
        }
        want_view(sc);
    }
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: keyboard %s surface %u\n", e.focused ? "entered" : "left",
                     unsigned(e.surface));
}

namespace {

// A Focus command waiting for its node: served by the first build that has it, dropped
// after the third that does not.
void focus_asked_serve(Surface_Ctx& sc) {
    if (sc.focus_asked == 0) return;
    Ui& ui = *sc.ui;
    Tree& t = ui.tree;
    Node n = focus_target(t, t.root, sc.focus_asked);
    if (n == no_node) n = focus_target(t, t.overlay, sc.focus_asked);
    if (n != no_node) {
        set_focus(ui, n, t.focus_visible);
        if (const Node_Data* d = node_get(t, n)) scroll_rect_into_view(ui, n, false, d->abs);
        sc.focus_asked = 0;
        sc.focus_tries = 0;
    } else if (++sc.focus_tries > 2) {
        sc.focus_asked = 0;
        sc.focus_tries = 0;
    }
}

// Offers each ask to at most three builds; true when one that is kept wants a view.
template <class Ask>
bool asks_age(std::pmr::vector<Ask>& asks) {
    bool wants = false;
    std::erase_if(asks, [&](Ask& a) {
        if (++a.age >= 3) return true;
        wants = wants || a.wants_view;
        return false;
    });
    return wants;
}

// The reveal requests no view took grow older; one that wants a view keeps the surface
// building until it is taken or dropped.
void reveal_sweep(Ui& ui) {
    if (asks_age(ui.reveal_asks)) view_dirty(ui);
}
// The same for the hold requests.
void hold_sweep(Ui& ui) {
    if (asks_age(ui.holds)) view_dirty(ui);
}

}  // namespace

void after_view(Runtime&, Surface_Ctx& sc) {
    Ui& ui = *sc.ui;
    drag_after_view(ui);
    overlays_sweep(ui);
    menu_leads_settle(ui);
    focus_asked_serve(sc);
    if (ui.reveal_fence != 0) {
        std::fprintf(stderr, "veska: a widget left %d view(s) of its own open; the reveal fence is reset\n",
                     ui.reveal_fence);
        ui.reveal_fence = 0;
    }
    reveal_sweep(ui);
    hold_sweep(ui);
    if (ui.input) {
        focus_after_build(ui);
        ime_sync(ui);
    }
}

}  // namespace veska
