// Drags that cross a window's edge: a drag of files leaving its window is handed to the
// platform with a picture of what is dragged; a drag of files from another program
// becomes a drag of kind "files" whose drop asks the platform for the URI list; a drag
// that another window of this program handed out is taken over as a copy and dropped
// without any transfer; and the source hears how its handed-out drag ended.
#include <cmath>
#include <cstdio>
#include <memory_resource>
#include <new>
#include <utility>

#include "veska/clip/clip_later.hpp"
#include "veska/input/clipboard.hpp"
#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/paint/drag_picture.hpp"
#include "veska/run/runtime.hpp"
#include "veska/run/url.hpp"
#include "veska/surface/popup.hpp"

namespace veska {

namespace {

// The hooks carry the backend as a plain void pointer. The cast holds because drag_hooks_of stores
// a platform::Backend there.
platform::Backend& backend_of(void* b) {
    return *static_cast<platform::Backend*>(b);
}

// Used in on_drop when the platform reports no particular action. Both keys together must be
// tested before Ctrl alone, or they would count as a copy.
platform::Drag_Action action_of(Mods m) {
    if (m.has(Mod::Alt) || (m.has(Mod::Shift) && m.has(Mod::Ctrl))) return platform::Drag_Action::Ask;
    if (m.has(Mod::Ctrl)) return platform::Drag_Action::Copy;
    if (m.has(Mod::Shift)) return platform::Drag_Action::Move;
    return platform::Drag_Action::Default;
}

// The rest timer of a drag the platform moves, as for a pointer drag.
void rest_follow(Ui& ui, Drag_State& d, Vec2 pos) {
    Tree& t = ui.tree;
    // The wait goes on while the pointer stays within 4 pixels of where it came to rest on both
    // axes; going further starts it again. drag_turn fires the rest when it is due.
    if (d.rest_due != 0 && std::abs(pos.x - d.rest_at.x) <= 4 && std::abs(pos.y - d.rest_at.y) <= 4) return;
    d.rest_at = pos;
    d.rest_node = no_node;
    d.rest_epoch = 0;
    d.rest_fired = false;
    d.rest_due = t.now_ms + 700;
    wake_at(t, t.root, d.rest_due, false);
}

// The window whose handed-out drag this is.
Surface_Ctx* origin_of(Runtime& rt) {
    // A window that took the drag over is not found here: its state was reset on entry and
    // handed_out stays false in it. The result is null once the origin's drag has ended.
    for (auto& sc : rt.surfaces)
        if (sc->ui && sc->ui->input && sc->ui->input->drag_state.active && sc->ui->input->drag_state.handed_out)
            return sc.get();
    return nullptr;
}

// Null when the surface has no owner or the owner has no Ui, so callers can use sc->ui without a
// further test.
Surface_Ctx* surface_of(Runtime& rt, platform::Surface s) {
    Popup_Owner o = surface_owning(rt, s);
    return o.sc && o.sc->ui ? o.sc : nullptr;
}

Drag_State& drag_of(Surface_Ctx& sc) {
    return input_of(*sc.ui).drag_state;
}

// A platform drag left the surface `s` (none: whichever it was over); the moment the
// pointer and the drag have both left is kept.
void drag_surface_leave(Runtime& rt, Input_State& in, platform::Surface s) {
    // A leave that names another surface than the one the drag is over is ignored. If the enter
    // for a new surface comes before the leave for the old one, the late leave does not wipe out
    // the new surface.
    if (in.drag_surface == platform::Surface::None || (s != platform::Surface::None && s != in.drag_surface)) return;
    in.drag_surface = platform::Surface::None;
    if (in.pointer_surface == platform::Surface::None) in.left_at_ms = rt.now_ms;
}

// Without a finish hook there is no platform drag to report to, and the call does nothing.
void finish_platform(Input_State& in, bool dropped) {
    if (in.drag_hooks.finish) in.drag_hooks.finish(in.drag_hooks.backend, dropped);
}

// Sorts an arriving drag into three cases: one handed out by another window of the program, this
// window's own drag coming back, or files from another program. Returns true when the window took
// it and needs a new frame.
bool on_enter(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Drag_Enter& e) {
    Ui& ui = *sc.ui;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    const Vec2 pos{e.pos[0], e.pos[1]};
    in.drag_surface = e.surface;
    in.pointer_in = true;
    bool files = false;
    for (std::string_view m : e.mimes) files = files || m == "text/uri-list";
    if (e.own)
        if (Surface_Ctx* g = origin_of(rt); g && g != &sc) {
            // A window already busy with a drag does not take on a second one.
            if (d.active) return false;
            // o belongs to the other window's state, so resetting d on the next line leaves it
            // intact. The source node is not copied, because it means nothing in this window's
            // tree.
            const Drag_State& o = drag_of(*g);
            d = {};
            d.kind = o.kind;
            d.label = o.label;
            d.icon = o.icon;
            d.tag = o.tag;
            d.count = o.count;
            d.files_of = o.files_of;
            d.user = o.user;
            d.files = o.files;
            d.active = d.external = d.sibling = true;
            d.press_at = d.pos = pos;
            view_dirty(ui);
            return drag_ext_motion(ui, pos) || true;
        }
    if (d.active) return d.handed_out && drag_ext_motion(ui, pos);  // its own drag came back
    if (!files) return false;                                       // only drags of files are taken from other programs
    // Nothing is known yet but that files are coming; their paths are asked for at the drop.
    d = {};
    d.kind = d.label = "files";
    d.icon = Icon::Copy;
    d.active = d.external = true;
    d.press_at = d.pos = pos;
    view_dirty(ui);
    drag_ext_motion(ui, pos);
    return true;
}

// A drag from outside this window ends here. The window's own handed-out drag just loses its
// target and stays active, so it can come back or be closed by on_end.
bool on_leave(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Drag_Leave& e) {
    Ui& ui = *sc.ui;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    drag_surface_leave(rt, in, e.surface);
    in.pointer_in = false;
    if (!d.active) return false;
    if (d.external) return drag_finish(ui, false);
    drag_set_target(ui, no_node, Drop_Position::On);  // it goes on outside, with no target
    return true;
}

void on_drop(Runtime& rt, Surface_Ctx& sc, const platform::Ev_Drag_Drop& e) {
    Ui& ui = *sc.ui;
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    const Vec2 pos{e.pos[0], e.pos[1]};
    // The origin is looked up first, while the sibling mark and the origin's own state are still
    // there; the drop below clears both.
    Surface_Ctx* origin = d.sibling ? origin_of(rt) : nullptr;
    if (origin) origin->frame_wanted = true;
    drag_surface_leave(rt, in, e.surface);
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: drop %s at (%g, %g)\n",
                     origin ? "from another of our windows" : "from the compositor", double(pos.x), double(pos.y));
    // A second drop while the first one's data is still on its way is ignored.
    if (!d.active || d.awaiting_data) return;
    sc.frame_wanted = true;
    const Drop_Spot spot = drop_target_at(ui, pos);
    const Mods mods = mods_of(e.mods);
    if (!d.external || d.sibling) {  // the program's own drag: the data is at hand
        bool dropped = false;
        if (spot.target != no_node) {
            // The platform's choice of action comes first, and the modifier keys decide when it
            // made none.
            platform::Drag_Action action = e.action == platform::Drag_Action::Default ? action_of(mods) : e.action;
            drag_drop(ui, spot.target, spot.position, mods, action, pos);
            dropped = true;
            // Ends the origin's drag as dropped. With its state emptied, on_end later passes that
            // window by and sends no drag-out message for a drop that stayed within the program.
            if (origin && origin != &sc) drag_finish(*origin->ui, true);
        } else if (d.sibling) {
            // Just this window's copy ends; the origin's drag stays until on_end.
            drag_finish(ui, false);
        } else {
            drag_cancel(ui);
        }
        // The platform hears the result for either outcome, dropped or not.
        finish_platform(in, dropped);
        return;
    }
    // The contents of a foreign drag arrive later as an event of their own. When there is no
    // target or the request is turned down, both sides are told below that nothing was dropped.
    if (spot.target != no_node && in.drag_hooks.receive &&
        in.drag_hooks.receive(in.drag_hooks.backend, "text/uri-list")) {
        drag_set_target(ui, spot.target, spot.position);  // it stays highlighted while the data comes
        // The position, action and keys are kept because the data event brings none of them.
        d.awaiting_data = true;
        d.drop_at = pos;
        d.drop_action = e.action;
        d.drop_mods = mods;
        return;
    }
    drag_finish(ui, false);
    finish_platform(in, false);
}

// The event names no window, so each window whose drag is waiting for data handles it. Failed
// data, a missing target or an empty list ends the drag as not dropped.
void on_data(Runtime& rt, const platform::Ev_Drag_Data& e) {
    for (auto& sc : rt.surfaces) {
        if (!sc->ui || !sc->ui->input) continue;
        Ui& ui = *sc->ui;
        Input_State& in = *ui.input;
        Drag_State& d = in.drag_state;
        if (!d.active || !d.awaiting_data) continue;
        bool dropped = false;
        const Node target = d.target;
        const Handler<Drop>* h = in.drag.drop_handlers.find(target);
        // The view may have been rebuilt during the wait, so both the node and its handler are
        // checked again.
        if (e.ok && node_live(ui.tree, target) && h) {
            std::vector<std::string> paths =
                uri_list_decode({reinterpret_cast<const char*>(e.data.data()), e.data.size()});
            if (!paths.empty()) {
                Handler<Drop> on_drop = *h;
                in.action_at = d.drop_at;
                in.action_at_set = true;
                // Taken before the list is moved into the Drop.
                const auto count = static_cast<std::int64_t>(paths.size());
                handler_send(ui, on_drop,
                             Drop{.kind = d.kind,
                                  .tag = 0,
                                  .count = count,
                                  .position = d.target_pos,
                                  .source = no_node,
                                  .files = std::move(paths),
                                  .background = in.drag.grids.contains(target),
                                  .action = d.drop_action,
                                  .mods = d.drop_mods,
                                  .at = node_local(ui, target, d.drop_at)},
                             target);
                dropped = true;
            }
        }
        // Ends the wait in every case, so a failed transfer leaves no drag hanging in the window
        // or on the platform.
        drag_finish(ui, dropped);
        finish_platform(in, dropped);
        sc->frame_wanted = true;
    }
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: a drop's data: %zu bytes, ok %s\n", e.data.size(), e.ok ? "true" : "false");
}

// Closes what a platform drag left behind in every window. The source's handler hears of it if the
// drop was taken and the drag was not already finished by on_drop.
void on_end(Runtime& rt, const platform::Ev_Drag_End& e) {
    for (auto& sc : rt.surfaces) {
        if (!sc->ui || !sc->ui->input) continue;
        Ui& ui = *sc->ui;
        drag_surface_leave(rt, *ui.input, platform::Surface::None);
        Drag_State& d = ui.input->drag_state;
        if (!d.active) continue;
        // A copy that is still active here was never dropped in its window.
        if (d.sibling) {
            if (drag_finish(ui, false)) sc->frame_wanted = true;
            continue;
        }
        // Drags that were not handed to the platform are not ended by this event.
        if (!d.handed_out) continue;
        if (e.dropped && !d.drag_out.empty()) {
            std::vector<std::string> files;
            // The outgoing list is made afresh when the source has a function for it; otherwise
            // the paths gathered at the start are used.
            if (d.files_out) {
                std::pmr::monotonic_buffer_resource arena;
                for (const std::pmr::string& f : d.files_out(d.user, d.tag, d.count, &arena).paths)
                    files.emplace_back(f);
            } else {
                files = d.files;
            }
            const Handler<Drop> out = d.drag_out;
            Drop drop{.kind = d.kind,
                      .tag = d.tag,
                      .count = d.count,
                      .position = Drop_Position::On,
                      .source = d.source,
                      .files = std::move(files),
                      .background = false,
                      .action = e.action,
                      .mods = {},
                      .at = {}};
            // Running out of memory here loses the message, but the loop goes on and the drag is
            // still ended below.
            try {
                handler_deliver(out, drop, d.tag, ui.msgs, no_node);  // the drag's tag, no node
            } catch (const std::bad_alloc&) {
            }
        }
        if (drag_finish(ui, e.dropped)) sc->frame_wanted = true;
    }
}

}  // namespace

// Gives all of the hooks or none. Without the full set the start hook stays empty, so
// drag_leave_window returns false and drags remain inside the window. The backend is held by
// pointer and must outlive the hooks.
Drag_Hooks drag_hooks_of(platform::Backend& b, platform::Surface s) {
    if (!b.drag_start || !b.drag_accept || !b.drag_receive || !b.drag_finish) return {};
    return {
        .backend = &b,
        .surface = s,
        .start =
            [](void* u, platform::Surface on, std::span<const platform::Clip_Item> items, std::uint32_t serial,
               const platform::Drag_Icon* icon) {
                return backend_of(u).drag_start(backend_of(u), on, items, serial, icon);
            },
        .accept = [](void* u, bool accepted) { backend_of(u).drag_accept(backend_of(u), accepted); },
        .receive = [](void* u, std::string_view mime) { return backend_of(u).drag_receive(backend_of(u), mime); },
        .finish = [](void* u, bool dropped) { backend_of(u).drag_finish(backend_of(u), dropped); },
    };
}

// Lists the paths to hand out, preferring files_out to the paths gathered by drag_begin. The list
// is allocated from m, which must live as long as the result.
Files_Listed drag_paths_out(const Drag_State& d, std::pmr::memory_resource* m) {
    if (d.files_out) return d.files_out(d.user, d.tag, d.count, m);
    Files_Listed out{.paths = std::pmr::vector<std::pmr::string>(m)};
    for (const std::string& f : d.files) out.paths.emplace_back(f);
    return out;
}

// Hands this window's drag to the platform once. On false the drag goes on inside the window, and
// a later move beyond the edge tries again.
bool drag_leave_window(Ui& ui) {
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    const Drag_Hooks& hk = in.drag_hooks;
    if (!d.active || d.keyboard || d.external || d.handed_out || d.returning || !hk.start) return false;
    std::pmr::monotonic_buffer_resource arena;
    Files_Listed listed = drag_paths_out(d, &arena);
    if (listed.paths.empty()) return false;
    std::vector<std::string> paths(listed.paths.begin(), listed.paths.end());
    // Paths that come with a wait become items that wait for it; the others become plain file
    // items.
    std::vector<platform::Clip_Item> items =
        listed.wait ? clip_files_waiting(paths, listed.wait) : clip_files_items(paths, false);
    Drag_Picture pic = drag_picture_make(ui.tree,
                                         {.label = d.label,
                                          .icon = d.icon,
                                          .theme_icon = d.theme_icon_name,
                                          .theme_icon_dir = d.theme_icon_dir,
                                          .picture = d.picture,
                                          .picture_size = d.picture_size,
                                          .count = d.count},
                                         hk.scale > 0 ? hk.scale : 1.0f);
    // Points at the pixels of pic, which therefore has to live until the start call returns. The
    // offset is the hotspot negated: (8, 6) becomes (-8, -6).
    const platform::Drag_Icon icon{pic.pixels, pic.width, pic.height, {-pic.hotspot[0], -pic.hotspot[1]}, pic.scale};
    const bool started = hk.start(hk.backend, hk.surface, items, in.press_serial, pic.width > 0 ? &icon : nullptr);
    // This function's hold on the items' later data is given up whether or not the start worked,
    // and each pointer is nulled as it is passed on.
    for (platform::Clip_Item& item : items) platform::clip_later_drop(std::exchange(item.later, nullptr));
    if (!started) return false;
    d.handed_out = true;
    drag_set_target(ui, no_node, Drop_Position::On);
    view_dirty(ui);  // the preview empties: the platform shows the drag now
    return true;
}

// Moves a drag that the platform steers. Marking the pointer as inside lets drag_turn fire rests
// and scroll near edges for it as well.
bool drag_ext_motion(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    Drag_State& d = in.drag_state;
    if (!d.active) return false;
    d.pos = pos;
    in.pointer_in = true;
    rest_follow(ui, d, pos);
    if (!d.external) drag_move_ghost(ui);
    const Node before = d.target;
    const Drop_Spot spot = drop_target_at(ui, pos);
    drag_set_target(ui, spot.target, spot.position);
    // The answer is skipped when the same node stays the target. Going from node A to B answers
    // yes again, leaving A for nothing answers no, and each further motion over nothing repeats
    // the no.
    if (d.external && in.drag_hooks.accept && !(spot.target == before && spot.target != no_node))
        in.drag_hooks.accept(in.drag_hooks.backend, spot.target != no_node);
    return true;
}

// Returns true for every kind of drag event, even when no window owns its surface, and false for
// other events.
bool drag_event(Runtime& rt, const platform::Event& e) {
    if (auto* en = std::get_if<platform::Ev_Drag_Enter>(&e)) {
        if (Surface_Ctx* sc = surface_of(rt, en->surface)) {
            // The tree's clock is set first because the rest timer started on entry counts from
            // it.
            sc->ui->tree.now_ms = rt.now_ms;
            if (on_enter(rt, *sc, *en)) sc->frame_wanted = true;
        }
    } else if (auto* mo = std::get_if<platform::Ev_Drag_Motion>(&e)) {
        if (Surface_Ctx* sc = surface_of(rt, mo->surface)) {
            sc->ui->tree.now_ms = rt.now_ms;
            if (drag_ext_motion(*sc->ui, {mo->pos[0], mo->pos[1]})) sc->frame_wanted = true;
        }
    } else if (auto* lv = std::get_if<platform::Ev_Drag_Leave>(&e)) {
        if (Surface_Ctx* sc = surface_of(rt, lv->surface))
            if (on_leave(rt, *sc, *lv)) sc->frame_wanted = true;
    } else if (auto* dr = std::get_if<platform::Ev_Drag_Drop>(&e)) {
        if (Surface_Ctx* sc = surface_of(rt, dr->surface)) {
            sc->ui->tree.now_ms = rt.now_ms;
            on_drop(rt, *sc, *dr);
        }
    } else if (auto* da = std::get_if<platform::Ev_Drag_Data>(&e)) {
        // Data and end events carry no surface here, so their handlers look through all windows
        // themselves.
        on_data(rt, *da);
    } else if (auto* end = std::get_if<platform::Ev_Drag_End>(&e)) {
        on_end(rt, *end);
    } else {
        return false;
    }
    return true;
}

}  // namespace veska
