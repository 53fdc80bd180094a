/*
 * Keeps a per-thread copy of the windows and workspaces a backend lists, and tells the backend
 * where the nodes standing for windows lie. toplevel_spot records a node while a view is built.
 * Later toplevel_rects_report gathers the rectangles of the surfaces through toplevel_spots_of,
 * compares them with rt.spot_rects through toplevel_rect_changes and sends the difference. Spots
 * are matched by id against the window list, so a window yields no rectangle until toplevels_take
 * has listed it.
 */
#include "veska/run/desktop_lists.hpp"

#include <algorithm>

#include "veska/run/runtime.hpp"

namespace veska {

namespace {

thread_local std::vector<Toplevel_Info> toplevel_list;
thread_local std::vector<Workspace_Info> workspace_list;

std::vector<std::string> clone_names(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

// Walks from the node itself up to the root, so a node inside a subtree that is leaving counts as
// leaving too.
bool exiting(const Tree& t, Node n) {
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, d->parent))
        if (d->has(Node_Flag::Exiting)) return true;
    return false;
}

bool same_place(const Spot_Rect& a, const Spot_Rect& b) {
    return a.id == b.id && a.surface == b.surface;
}

}  // namespace

// The span points into the calling thread's vector: the next toplevels_take or desktop_lists_free
// on that thread invalidates it.
std::span<const Toplevel_Info> known_toplevels() {
    return toplevel_list;
}

std::span<const Workspace_Info> known_workspaces() {
    return workspace_list;
}

void toplevels_take(platform::Backend* b) {
    toplevel_list.clear();
    if (!b || !b->toplevels) return;
    for (const platform::Toplevel& t : b->toplevels(*b))
        toplevel_list.push_back({t.id, t.handle, std::string(t.title), std::string(t.app_id), clone_names(t.outputs),
                                 t.parent, t.activated, t.maximized, t.minimized, t.fullscreen});
}

void workspaces_take(platform::Backend* b) {
    workspace_list.clear();
    if (!b || !b->workspaces) return;
    for (const platform::Workspace& w : b->workspaces(*b))
        workspace_list.push_back({w.id, std::string(w.stable_id), std::string(w.name), w.coordinate,
                                  clone_names(w.outputs), w.active, w.urgent, w.hidden, w.can_activate, w.can_assign});
}

void desktop_lists_free() {
    std::vector<Toplevel_Info>().swap(toplevel_list);
    std::vector<Workspace_Info>().swap(workspace_list);
}

void toplevel_spot(Ui& ui, Node node, std::uint64_t id) {
    if (id == 0 || !node_live(ui.tree, node)) return;
    // A second node for the same id replaces the first, so one Ui holds one spot per window.
    ui.toplevel_spots[id] = {node, ui.epoch};
}

void toplevel_spots_of(Ui& ui, platform::Surface surface, std::string_view output,
                       std::span<const Toplevel_Info> toplevels, std::vector<Spot_Rect>& out) {
    Tree& t = ui.tree;
    const Node_Data* root = node_get(t, t.root);
    std::uint32_t epoch = root ? root->epoch : 0;
    for (auto it = ui.toplevel_spots.begin(); it != ui.toplevel_spots.end();) {
        const auto& [id, spot] = *it;
        const Node_Data* d = node_get(t, spot.node);
        // The root's epoch marks the latest build. A node or a record with another epoch was not
        // declared in it, and its spot is dropped.
        if (!d || d->epoch != epoch || spot.epoch != epoch) {
            it = ui.toplevel_spots.erase(it);
            continue;
        }
        // Step on before the checks below, which skip a rectangle but keep the spot; id and spot
        // refer to the map's element, not to the iterator.
        ++it;
        auto window = std::ranges::find_if(toplevels, [&](const Toplevel_Info& w) { return w.id == id; });
        if (window == toplevels.end()) continue;  // not listed yet: asked again later
        // A spot skipped here that was reported earlier turns up as gone in the comparison.
        if (exiting(t, spot.node) || !(d->abs.w > 0) || !(d->abs.h > 0) || in_popup_surface(t, spot.node)) continue;
        bool on = !output.empty() && std::ranges::find(window->outputs, output) != window->outputs.end();
        out.push_back({id, surface, d->abs, on});
    }
}

// Id and surface together identify a rectangle. One that moved is listed as changed alone, and a
// different on_output with the same rectangle is no change.
Spot_Changes toplevel_rect_changes(std::span<const Spot_Rect> old, std::span<const Spot_Rect> now) {
    Spot_Changes c;
    for (const Spot_Rect& o : old)
        if (std::ranges::none_of(now, [&](const Spot_Rect& n) { return same_place(o, n); }))
            c.gone.push_back({o.id, o.surface, {}, false});
    // If window 7 changed on two surfaces, the one off its screens is listed first and the one on
    // them second, so the latter is sent last.
    for (bool on : {false, true})
        for (const Spot_Rect& n : now)
            if (n.on_output == on &&
                std::ranges::none_of(old, [&](const Spot_Rect& o) { return same_place(o, n) && o.rect == n.rect; }))
                c.changed.push_back(n);
    return c;
}

void toplevel_rects_report(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    if (!b.toplevel_set_rectangle) return;
    bool any = std::ranges::any_of(rt.surfaces, [](auto& sc) { return !sc->ui->toplevel_spots.empty(); });
    // With no spots left but rectangles still reported, the work goes on, because those must be
    // withdrawn.
    if (rt.spot_rects.empty() && !any) return;
    std::vector<Spot_Rect> now;
    for (auto& sc : rt.surfaces)
        if (!sc->ui->toplevel_spots.empty())
            toplevel_spots_of(*sc->ui, sc->surface, sc->on_output, known_toplevels(), now);
    Spot_Changes c = toplevel_rect_changes(rt.spot_rects, now);
    auto send = [&](const Spot_Rect& s) {
        b.toplevel_set_rectangle(b, s.id, s.surface, {s.rect.x, s.rect.y, s.rect.w, s.rect.h});
    };
    for (const Spot_Rect& s : c.gone) send(s);
    for (const Spot_Rect& s : c.changed) send(s);
    rt.spot_rects = std::move(now);
}

}  // namespace veska
