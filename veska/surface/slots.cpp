// Applet slots: registration from the view, the frame's slot step and the compositor's
// slot events.
#include "veska/surface/slots.hpp"

#include <cstdio>
#include <vector>

#include "veska/run/runtime.hpp"

namespace veska {

namespace {

namespace pf = platform;

bool slots_possible(const pf::Backend& b) {
    return b.caps.has(pf::Cap::Applet_Slots) && b.slot_create && b.slot_set_geometry && b.slot_destroy;
}

// Clears the handle even when the backend cannot destroy slots. The place itself stays, so
// slots_sync can make a new slot once the node shows again.
void give_back(Slot_Place& p, pf::Backend& b, bool possible) {
    if (possible && p.slot != pf::Slot::None) b.slot_destroy(b, p.slot);
    p.slot = pf::Slot::None;
}

bool same(const pf::Rect& a, const pf::Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

const char* kind_name(pf::Slot_Event_Kind k) {
    switch (k) {
        case pf::Slot_Event_Kind::Token:
            return "Token";
        case pf::Slot_Event_Kind::Attached:
            return "Attached";
        case pf::Slot_Event_Kind::Detached:
            return "Detached";
        case pf::Slot_Event_Kind::Size_Hint:
            return "Size_Hint";
    }
    return "?";
}

}  // namespace

Applet_Slots* slots_find(Tree& t) {
    return family_find<Applet_Slots>(t, Family::Slots);
}

// try_emplace keeps the place of a node already registered, since a fresh one on every view pass
// would lose the handle of its slot. The listener is overwritten, so events go to the newest
// handler and key.
void applet_slot(Ui& ui, Node n, std::uint64_t key, const Handler<Slot_Event>& on_event) {
    if (!node_live(ui.tree, n)) return;
    Applet_Slots& s = family_state<Applet_Slots>(ui.tree, Family::Slots);
    s.places.try_emplace(n);
    s.listeners[n] = {on_event, key};
}

void slots_sync(Surface_Ctx& sc, pf::Backend& b) {
    Applet_Slots* s = slots_find(sc.ui->tree);
    if (!s || s->places.empty()) return;
    Tree& t = sc.ui->tree;
    bool possible = slots_possible(b);
    // Without a known edge the shape decides: a surface 1200 by 40 counts as Top, one 40 by 1200
    // as Left.
    pf::Edge edge = sc.edge_known ? sc.edge : sc.size[0] >= sc.size[1] ? pf::Edge::Top : pf::Edge::Left;
    for (auto it = s->places.begin(); it != s->places.end();) {
        Slot_Place& p = it->second;
        const Node_Data* d = node_get(t, it->first);
        if (!d) {
            give_back(p, b, possible);
            it = s->places.erase(it);
            continue;
        }
        // Advanced here, before the early exits below; the branch above takes its next iterator
        // from erase instead.
        ++it;
        if (d->has(Node_Flag::Hidden)) {
            give_back(p, b, possible);
            continue;
        }
        // Below one pixel no slot is made, and one that exists keeps the geometry last sent.
        if (!possible || d->abs.w < 1 || d->abs.h < 1) continue;
        pf::Rect r{d->abs.x, d->abs.y, d->abs.w, d->abs.h};
        if (p.slot != pf::Slot::None) {
            if (!same(r, p.rect) || edge != p.edge) {
                b.slot_set_geometry(b, p.slot, edge, r);
                p.rect = r;
                p.edge = edge;
            }
        } else if (!p.failed) {
            // A refusal is remembered in the place, so the request is not repeated every frame. It
            // is forgotten only when the node dies and its place is erased.
            pf::Slot_Result made = b.slot_create(b, sc.surface, edge, r);
            if (made.ok) {
                p.slot = made.slot;
                p.rect = r;
                p.edge = edge;
            } else {
                p.failed = true;
            }
        }
    }
}

// The places stay with empty handles, so after a reopen the next slots_sync makes the slots again
// on the new surface. A place marked failed stays so.
void slots_release(Surface_Ctx& sc, pf::Backend& b) {
    Applet_Slots* s = sc.ui ? slots_find(sc.ui->tree) : nullptr;
    if (!s) return;
    bool possible = slots_possible(b);
    for (auto& [n, p] : s->places) give_back(p, b, possible);
}

void slot_event(Runtime& rt, const pf::Ev_Slot& e) {
    for (auto& sc : rt.surfaces) {
        Applet_Slots* s = slots_find(sc->ui->tree);
        if (!s || e.slot == pf::Slot::None) continue;
        Node n{};
        // Events carry only the slot handle, so the node is found by searching the places of each
        // surface in turn.
        for (auto& [node, p] : s->places)
            if (p.slot == e.slot) n = node;
        if (n == no_node) continue;
        if (const Slot_Listener* l = s->listeners.find(n)) {
            Slot_Event ev;
            switch (e.kind) {
                case pf::Slot_Event_Kind::Token:
                    ev = Slot_Token{l->key, std::string(e.token)};
                    break;
                case pf::Slot_Event_Kind::Attached:
                    ev = Slot_Attached{l->key, e.pid};
                    break;
                case pf::Slot_Event_Kind::Detached:
                    ev = Slot_Detached{l->key};
                    break;
                case pf::Slot_Event_Kind::Size_Hint:
                    ev = Slot_Size_Hint{l->key, float(e.least), float(e.preferred)};
                    break;
            }
            handler_send(*sc->ui, l->handler, ev, n);
        }
        // A slot belongs to one surface, so the search ends here even when its node has no
        // listener left.
        break;
    }
    // The token lets a program attach to the slot: the trace gives only its length.
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: slot %u: %s (a token of %zu bytes) pid %u hint %u..%u\n", unsigned(e.slot),
                     kind_name(e.kind), e.token.size(), e.pid, e.least, e.preferred);
}

}  // namespace veska
