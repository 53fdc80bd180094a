// Layer-shell surfaces: panels, backgrounds and overlays placed inside their output,
// with exclusive zones and keyboard interactivity.
#include "comp/effects/bg_effect.hpp"
#include "comp/effects/glass.hpp"
#include "comp/server/server.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace comp {

namespace {

// Keeps each layer surface's scene position and keyboard focus in step with what its client
// commits. server_new_layer_surface creates the record and attaches the listeners; map, unmap,
// commit and destroy then lead to arrange_layers, which places surfaces through layer_place and
// cuts exclusive zones out of the output's usable box. Windows are laid out again only when that
// box changes. Map order and layer together decide which exclusive surface layer_keyboard_grab
// returns. Popups live in a scene tree of their own, so the handlers here must show, move and
// destroy it alongside the surface.
bool focused_on(tanvo_server* s, wlr_surface* surface) {
    return s->seat->keyboard_state.focused_surface == surface;
}

// Counts maps, not creations: a surface that unmaps and maps again gets a higher number and so
// ranks as the newest. The first map gets 1, and a record that has not mapped yet holds 0 from
// calloc.
std::uint64_t g_map_seq;

void layer_surface_map(wl_listener* l, void*) {
    tanvo_layer_surface* ls = wl_container_of(l, ls, map);
    tanvo_server* s = ls->server;
    ls->mapped_seq = ++g_map_seq;
    if (ls->layer_surface->current.layer != ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND) s->something_to_show = true;
    // The popup tree is not a child of the surface's own tree, so it does not follow the surface's
    // visibility and is switched here and in the unmap handler.
    wlr_scene_node_set_enabled(&ls->popups->node, true);
    // A surface created after a panel starts above it in the same tree, so the panels are raised
    // again whenever a top-layer surface maps. The list runs newest first, so among several panels
    // the oldest is raised last and ends on top.
    if (ls->layer_surface->current.layer == ZWLR_LAYER_SHELL_V1_LAYER_TOP) {
        tanvo_layer_surface* x;
        wl_list_for_each(x, &s->layer_surfaces, link) {
            if (x->layer_surface->current.layer == ZWLR_LAYER_SHELL_V1_LAYER_TOP && layer_is_panel(x))
                wlr_scene_node_raise_to_top(&x->scene->tree->node);
        }
    }
    // An exclusive zone counts only while its surface is mapped, so mapping can shrink the usable
    // box, and unmapping gives the space back.
    if (tanvo_output* o = output_of(s, ls->layer_surface->output); output_enabled(o)) arrange_layers(s, o);
    cursor_rebase(s);
}

void layer_surface_unmap(wl_listener* l, void*) {
    tanvo_layer_surface* ls = wl_container_of(l, ls, unmap);
    tanvo_server* s = ls->server;
    wlr_scene_node_set_enabled(&ls->popups->node, false);
    if (focused_on(s, ls->layer_surface->surface)) {
        // The keys go back to the surface under it that takes them all, else to a window.
        if (wlr_surface* under = layer_keyboard_grab(s, ls->layer_surface->surface)) {
            seat_keyboard_enter(s, under);
        } else {
            // focus_first_visible may leave the focus where it was, for instance with no window to
            // take it. The check after it then clears the keyboard, so that keys do not go on to
            // an unmapped surface.
            focus_first_visible(s);
            if (focused_on(s, ls->layer_surface->surface)) seat_keyboard_enter(s, nullptr);
        }
    }
    if (tanvo_output* o = output_of(s, ls->layer_surface->output); output_enabled(o)) arrange_layers(s, o);
    cursor_rebase(s);
}

void layer_surface_commit(wl_listener* l, void*) {
    tanvo_layer_surface* ls = wl_container_of(l, ls, commit);
    tanvo_server* s = ls->server;
    wlr_layer_surface_v1* lsurf = ls->layer_surface;
    // A ring of the last eight commit times: the ninth commit, with the counter at 8, writes slot
    // 0 again.
    ls->commit_ms[ls->commits++ % 8] = mono_ms();
    // The position is read before arranging, to tell below whether this commit moved the surface.
    // The cursor is rebased only for a move or a new size, not for commits that just change the
    // picture.
    int ox = ls->scene->tree->node.x, oy = ls->scene->tree->node.y;
    if (tanvo_output* o = output_of(s, lsurf->output); output_enabled(o)) arrange_layers(s, o);
    bool moved = ox != ls->scene->tree->node.x || oy != ls->scene->tree->node.y;
    int w = lsurf->surface->current.width, h = lsurf->surface->current.height;
    bool resized = w != ls->seen_w || h != ls->seen_h;
    if (resized) ls->seen_w = w, ls->seen_h = h;
    if ((moved || resized) && lsurf->surface->mapped) cursor_rebase(s);
    // While the session is locked the focus belongs to the lock surfaces, so a commit here must
    // neither take nor give away the keyboard.
    if (lsurf->surface->mapped && !s->locked) {
        auto ki = lsurf->current.keyboard_interactive;
        // Of two surfaces that take the keyboard exclusively, a commit of the one under the
        // other takes nothing from it.
        if (ki == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE && !focused_on(s, lsurf->surface)) {
            if (layer_keyboard_grab(s) == lsurf->surface) seat_keyboard_enter(s, lsurf->surface);
        } else if (ki == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE && focused_on(s, lsurf->surface)) {
            // The client gave up keyboard input while holding the focus. It goes to a window, or
            // to nothing if the focus did not move.
            focus_first_visible(s);
            if (focused_on(s, lsurf->surface)) seat_keyboard_enter(s, nullptr);
        }
    }
    layer_glass_update(ls);
}

void layer_surface_new_popup(wl_listener* l, void* data) {
    tanvo_layer_surface* ls = wl_container_of(l, ls, new_popup);
    popup_track(ls->server, ls->popups, static_cast<wlr_xdg_popup*>(data));
}

void layer_surface_destroy(wl_listener* l, void*) {
    tanvo_layer_surface* ls = wl_container_of(l, ls, destroy);
    tanvo_server* s = ls->server;
    // The listeners are embedded in the record, so they must leave their signals before it is
    // freed.
    for (wl_listener* x : {&ls->map, &ls->unmap, &ls->commit, &ls->new_popup, &ls->destroy}) listener_detach(x);
    wl_list_remove(&ls->link);
    wlr_scene_node_destroy(&ls->popups->node);
    // The output pointer is copied out because the record is freed before the rearrangement. The
    // record has already left the list by then, so its zone is no longer counted.
    wlr_output* wo = ls->layer_surface->output;
    std::free(ls);
    if (tanvo_output* o = output_of(s, wo); output_enabled(o)) arrange_layers(s, o);
}

}  // namespace

// Works out the box of one surface from its anchors, margins and desired size, moves its node
// there and sends a configure if the size is news to the client. A zone of -1 means the surface
// ignores other surfaces' zones and is placed in the full output box.
void layer_place(wlr_layer_surface_v1* ls, wlr_scene_node* node, const wlr_box* full, const wlr_box* usable) {
    const auto& st = ls->current;
    const wlr_box b = st.exclusive_zone == -1 ? *full : *usable;
    const std::uint32_t a = st.anchor;
    const bool L = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, R = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    const bool T = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, B = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    int w = static_cast<int>(st.desired_width), h = static_cast<int>(st.desired_height), x, y;
    if (w > 0) {
        // Equal flags mean anchored to both sides or to neither: the surface is centred and its
        // margins are not used. In a box at x 0 that is 1920 wide, a width of 800 gives x = 960 -
        // 400 = 560.
        if (L == R) x = b.x + b.width / 2 - w / 2;
        else if (L) x = b.x + st.margin.left;
        else x = b.x + b.width - w - st.margin.right;
    } else {
        // A desired width of 0 asks to be stretched between the margins: with 10 on each side of a
        // 1920 box, x is 10 and the width 1900. The height below works alike.
        x = b.x + st.margin.left;
        w = b.width - st.margin.left - st.margin.right;
    }
    if (h > 0) {
        if (T == B) y = b.y + b.height / 2 - h / 2;
        else if (T) y = b.y + st.margin.top;
        else y = b.y + b.height - h - st.margin.bottom;
    } else {
        y = b.y + st.margin.top;
        h = b.height - st.margin.top - st.margin.bottom;
    }
    wlr_scene_node_set_position(node, x, y);
    // Margins larger than the box give a negative size, which would turn into a huge unsigned one.
    // A height of 30 with margins of 20 and 20 gives -10, sent as 0.
    std::uint32_t cw = w < 0 ? 0 : static_cast<std::uint32_t>(w), ch = h < 0 ? 0 : static_cast<std::uint32_t>(h);
    bool send;
    // With no configure waiting for an ack, the size is compared with the one in effect, otherwise
    // with the newest one sent. Since each commit leads here, sending unconditionally would have
    // client and compositor answer each other without end.
    if (wl_list_empty(&ls->configure_list)) {
        send = !ls->configured || cw != ls->current.actual_width || ch != ls->current.actual_height;
    } else {
        struct wlr_layer_surface_v1_configure* newest = wl_container_of(ls->configure_list.prev, newest, link);
        send = cw != newest->width || ch != newest->height;
    }
    // The layer-shell protocol has the client commit once before its first configure, so nothing
    // is sent until the surface is initialised.
    if (send && ls->initialized) wlr_layer_surface_v1_configure(ls, cw, ch);
}

// Pass 0 places mapped surfaces with a positive zone, each shrinking the box for the next; pass 1
// places the rest in what remains. Overlay goes first and background last, and the reversed list
// gives the oldest surface the outer edge. Two top panels with zones 30 and 20 on a 1080 high
// output land at y 0 and y 30, leaving y 50 and height 1030.
void arrange_layers(tanvo_server* s, tanvo_output* o) {
    if (!output_enabled(o)) return;
    wlr_box full;
    output_box(o, &full);
    wlr_box usable = full;
    for (int pass = 0; pass < 2; ++pass) {
        for (int layer = 3; layer >= 0; --layer) {
            tanvo_layer_surface* ls;
            wl_list_for_each_reverse(ls, &s->layer_surfaces, link) {
                wlr_layer_surface_v1* l = ls->layer_surface;
                if (l->output != o->wlr_output || static_cast<int>(l->current.layer) != layer) continue;
                // Surfaces still unmapped are placed too, in pass 1, because that is how they get
                // the configure they need before they can map.
                if (!l->initialized) continue;
                bool exclusive = l->current.exclusive_zone > 0 && l->surface->mapped;
                if ((pass == 0) != exclusive) continue;
                layer_place(l, &ls->scene->tree->node, &full, &usable);
                // Its popups are positioned relative to the surface.
                wlr_scene_node_set_position(&ls->popups->node, ls->scene->tree->node.x, ls->scene->tree->node.y);
                if (pass != 0) continue;
                const auto& st = l->current;
                const std::uint32_t a = st.anchor;
                const bool L = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, R = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
                const bool T = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, B = a & ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
                int z = st.exclusive_zone;
                // The exclusive edge: anchored to one edge, or to one edge and both of its neighbours.
                if (T && !B) {
                    // A top or left zone moves the origin as well as shrinking the box, while a
                    // bottom or right one only shrinks it. A zone of 30 with a top margin of 5
                    // takes 35. Anchors to all four edges, to none or to just an opposite pair
                    // match no branch and cut nothing.
                    usable.y += z + st.margin.top;
                    usable.height -= z + st.margin.top;
                } else if (B && !T) {
                    usable.height -= z + st.margin.bottom;
                } else if (L && !R) {
                    usable.x += z + st.margin.left;
                    usable.width -= z + st.margin.left;
                } else if (R && !L) {
                    usable.width -= z + st.margin.right;
                }
                // Zones that add up to more than the output leave an empty box, not one with a
                // negative size.
                if (usable.width < 0) usable.width = 0;
                if (usable.height < 0) usable.height = 0;
            }
        }
    }
    // This runs on each commit of a layer surface, so the windows are arranged again only if the
    // box really differs.
    bool changed = o->usable.x != usable.x || o->usable.y != usable.y || o->usable.width != usable.width ||
                   o->usable.height != usable.height;
    o->usable = usable;
    if (changed && o->current_ws) arrange_workspace(o->current_ws);
}

void server_new_layer_surface(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_layer_surface);
    auto* lsurf = static_cast<wlr_layer_surface_v1*>(data);
    // The client may leave the choice of output to the compositor: the one under the cursor, else
    // the first enabled one. With none enabled the surface is closed before a record or listener
    // exists for it.
    if (!lsurf->output) {
        tanvo_output* o = output_at(s, s->cursor->x, s->cursor->y);
        if (!output_enabled(o)) {
            o = nullptr;
            tanvo_output* x;
            wl_list_for_each(x, &s->outputs, link) if (output_enabled(x)) {
                o = x;
                break;
            }
        }
        if (!o) {
            wlr_layer_surface_v1_destroy(lsurf);
            return;
        }
        lsurf->output = o->wlr_output;
    }
    // The client has not committed yet, so the layer comes from the pending state. The limit of 3
    // keeps the index within the four layers, background to overlay.
    int layer = lsurf->pending.layer > 3 ? 3 : static_cast<int>(lsurf->pending.layer);
    auto* ls = static_cast<tanvo_layer_surface*>(std::calloc(1, sizeof(tanvo_layer_surface)));
    ls->server = s;
    ls->layer_surface = lsurf;
    ls->scene = wlr_scene_layer_surface_v1_create(s->layers[layer], lsurf);
    ls->popups = wlr_scene_tree_create(s->layer_popups);
    lsurf->data = ls;
    lsurf->surface->data = ls->scene->tree;
    listen(&lsurf->surface->events.map, &ls->map, layer_surface_map);
    listen(&lsurf->surface->events.unmap, &ls->unmap, layer_surface_unmap);
    listen(&lsurf->surface->events.commit, &ls->commit, layer_surface_commit);
    listen(&lsurf->events.new_popup, &ls->new_popup, layer_surface_new_popup);
    listen(&lsurf->events.destroy, &ls->destroy, layer_surface_destroy);
    // Inserted at the head, so the list runs newest first. arrange_layers relies on this when it
    // walks in reverse to serve older surfaces first.
    wl_list_insert(&s->layer_surfaces, &ls->link);
    wlr_log(WLR_INFO, "tanvo-comp: layer surface '%s' on layer %d", lsurf->namespace_ ? lsurf->namespace_ : "?",
            layer);
}

// Returns the highest mapped surface on the top or overlay layer that wants the keyboard
// exclusively, or null. The surface passed as leaving is skipped, which lets the unmap handler ask
// who comes next.
wlr_surface* layer_keyboard_grab(tanvo_server* s, wlr_surface* leaving) {
    tanvo_layer_surface *l, *best = nullptr;
    wl_list_for_each(l, &s->layer_surfaces, link) {
        const wlr_layer_surface_v1* ls = l->layer_surface;
        if (ls->surface == leaving || !ls->surface->mapped ||
            ls->current.keyboard_interactive != ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE ||
            (ls->current.layer != ZWLR_LAYER_SHELL_V1_LAYER_TOP &&
             ls->current.layer != ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY))
            continue;
        const auto above = [](const tanvo_layer_surface* a, const tanvo_layer_surface* b) {
            const auto la = a->layer_surface->current.layer, lb = b->layer_surface->current.layer;
            // The layer decides first and the later map breaks ties: an overlay mapped 2nd beats a
            // top surface mapped 9th, and of two top surfaces mapped 4th and 7th the 7th wins.
            return la != lb ? la > lb : a->mapped_seq > b->mapped_seq;
        };
        if (!best || above(l, best)) best = l;
    }
    return best ? best->layer_surface->surface : nullptr;
}

bool layer_is_panel(const tanvo_layer_surface* l) {
    const char* ns = l->layer_surface->namespace_;
    return ns && std::strcmp(ns, "tanvo-panel") == 0;
}

void layer_glass_update(tanvo_layer_surface* l) {
    if (!l->scene) return;
    wlr_surface* surface = l->layer_surface->surface;
    const pixman_region32_t* region = nullptr;
    const bool asked = bg_effect_wanted(surface, &region);
    bool on = glass_on() && asked;
    // On the top layer a panel gets the glass without asking for it, and the whole layer goes
    // without while a fullscreen window is shown. Surfaces on other layers get it only on request.
    if (l->layer_surface->current.layer == ZWLR_LAYER_SHELL_V1_LAYER_TOP)
        on = glass_on() && !fullscreen_shown() && (asked || layer_is_panel(l));
    effects_set_blur_surface(&l->scene->tree->node, surface, on, region);
}

// For changes that no commit announces, such as glass being switched or a fullscreen window coming
// or going.
void layers_glass_update(tanvo_server* s) {
    tanvo_layer_surface* l;
    wl_list_for_each(l, &s->layer_surfaces, link) layer_glass_update(l);
}

}  // namespace comp
