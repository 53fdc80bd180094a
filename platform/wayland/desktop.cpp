// The desktop's windows (wlr-foreign-toplevel-management) and workspaces
// (ext-workspace-v1): live protocol records, flattened on demand into the lists the
// toolkit reads, one change event per batch the compositor ends with done.
#include <algorithm>
#include <cmath>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Must pair with new_object on the same s.alloc, which is how the records in this file are made.
template <class T>
void destroy_record(State& s, T* r) {
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(r);
}

// Keeps each output at most once, so the single removal in remove_output is enough.
void add_output(std::pmr::vector<wl::Wl_Output*>& list, wl::Wl_Output* o) {
    if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
}

// Fills the gap with the last entry, so order isn't kept: removing A from A, B, C leaves C, B. An
// output that isn't listed is ignored.
void remove_output(std::pmr::vector<wl::Wl_Output*>& list, wl::Wl_Output* o) {
    auto it = std::find(list.begin(), list.end(), o);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

// Translates output proxies into names, skipping outputs with no record or no name yet. The
// results are views, not copies, so they hold only while the output records keep their names.
void fill_names(State& s, const std::pmr::vector<wl::Wl_Output*>& outputs, std::pmr::vector<std::string_view>& out) {
    out.clear();
    for (auto* o : outputs)
        if (Output_State* rec = output_of(s, o); rec && !rec->name.empty()) out.push_back(rec->name);
}

// Foreign toplevels

Toplevel_State& top(void* data) {
    // The pointer is the record that on_toplevel gave to add_listener.
    return *static_cast<Toplevel_State*>(data);
}

void on_top_title(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, const char* t) {
    top(data).title = t ? t : "";
}
void on_top_app_id(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, const char* t) {
    top(data).app_id = t ? t : "";
}
void on_top_output_enter(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, wl::Wl_Output* o) {
    if (o) add_output(top(data).outputs, o);
}
void on_top_output_leave(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, wl::Wl_Output* o) {
    remove_output(top(data).outputs, o);
}
// The event carries the whole set of states, so the flags are cleared first and whatever isn't
// listed is off. An 8-byte array holding 0 and 2 leaves the window maximized and activated only;
// unknown values are skipped.
void on_top_state(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, wl_array* states) {
    Toplevel_State& t = top(data);
    t.maximized = t.minimized = t.activated = t.fullscreen = false;
    if (!states) return;
    auto* v = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        switch (v[i]) {
            case 0:
                t.maximized = true;
                break;
            case 1:
                t.minimized = true;
                break;
            case 2:
                t.activated = true;
                break;
            case 3:
                t.fullscreen = true;
                break;
            default:
                break;
        }
    }
}
// The other handlers change the record at once; this one marks the batch as complete, and
// desktop_lists_report later turns the mark into an event.
void on_top_done(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*) {
    top(data).backend->toplevels_changed = true;
}
// Frees the window's record, so nothing may touch t afterwards; that is why s is taken from it
// first. The change is flagged here because a destroyed handle gets no done event.
void on_top_closed(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1* handle) {
    Toplevel_State* t = &top(data);
    State& s = *t->backend;
    // Children hold the parent's handle as a bare pointer. Left in place it would dangle, and
    // could match a new handle made at the same address.
    for (auto* other : s.toplevel_list)
        if (other->parent == handle) other->parent = nullptr;
    std::erase(s.toplevel_list, t);
    wl::zwlr_foreign_toplevel_handle_v1_destroy(handle);
    destroy_record(s, t);
    s.toplevels_changed = true;
}
// A null parent means the window has none. Only the handle is kept; backend_toplevels turns it
// into an id.
void on_top_parent(void* data, wl::Zwlr_Foreign_Toplevel_Handle_V1*, wl::Zwlr_Foreign_Toplevel_Handle_V1* parent) {
    top(data).parent = parent;
}

// libwayland calls these slots by event number, so their order must be that of the protocol's
// events.
const wl::Zwlr_Foreign_Toplevel_Handle_V1_Listener top_listener{on_top_title,        on_top_app_id, on_top_output_enter,
                                                                on_top_output_leave, on_top_state,  on_top_done,
                                                                on_top_closed,       on_top_parent};

// Records are freed in any case, but their proxies are destroyed only while there is a display to
// own them.
void toplevels_free(State& s) {
    for (auto* t : s.toplevel_list) {
        if (s.display) wl::zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        destroy_record(s, t);
    }
    s.toplevel_list.clear();
}

// The record joins the list before its title, app id or states have arrived, so those start out
// empty. The listener is added within this handler because events for a proxy without one are
// lost.
void on_toplevel(void* data, wl::Zwlr_Foreign_Toplevel_Manager_V1*, wl::Zwlr_Foreign_Toplevel_Handle_V1* handle) {
    State& s = state_data(data);
    auto* t = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Toplevel_State>(s.alloc);
    t->backend = &s;
    t->handle = handle;
    // The counter only rises, so the id of a closed window isn't given to a later one, and
    // requests that still use it find nothing.
    t->id = ++s.toplevel_counter;
    wl::add_listener(handle, &top_listener, t);
    s.toplevel_list.push_back(t);
}

// The compositor has ended the list, so every window goes with it. Clearing the pointer lets
// toplevels_bind bind again and keeps desktop_lists_release from destroying the manager twice.
void on_toplevels_finished(void* data, wl::Zwlr_Foreign_Toplevel_Manager_V1* manager) {
    State& s = state_data(data);
    toplevels_free(s);
    wl::lib().wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    s.toplevel_manager = nullptr;
    s.toplevels_changed = true;
}

const wl::Zwlr_Foreign_Toplevel_Manager_V1_Listener toplevel_manager_listener{on_toplevel, on_toplevels_finished};

// Returns null for an unknown id, which callers treat as a window that has since closed.
Toplevel_State* toplevel_by_id(State& s, std::uint64_t id) {
    for (auto* t : s.toplevel_list)
        if (t->id == id) return t;
    return nullptr;
}

const char* toplevel_action_name(Toplevel_Action a) {
    static const char* const names[] = {"Activate",   "Minimize",   "Unminimize",   "Maximize",
                                        "Unmaximize", "Fullscreen", "Unfullscreen", "Close"};
    auto i = static_cast<std::size_t>(a);
    return i < std::size(names) ? names[i] : "?";
}

// Workspaces

Workspace_Group& group(void* data) {
    return *static_cast<Workspace_Group*>(data);
}
Workspace_State& ws(void* data) {
    return *static_cast<Workspace_State*>(data);
}

// Unused, but the slot must be filled, since libwayland calls through it when the event comes.
void on_group_capabilities(void*, wl::Ext_Workspace_Group_Handle_V1*, std::uint32_t) {}
void on_group_output_enter(void* data, wl::Ext_Workspace_Group_Handle_V1*, wl::Wl_Output* o) {
    if (o) add_output(group(data).outputs, o);
}
void on_group_output_leave(void* data, wl::Ext_Workspace_Group_Handle_V1*, wl::Wl_Output* o) {
    remove_output(group(data).outputs, o);
}
// The event names a handle, so the workspace's record is searched for. A workspace has one group
// at a time and the latest enter wins.
void on_group_workspace_enter(void* data, wl::Ext_Workspace_Group_Handle_V1*, wl::Ext_Workspace_Handle_V1* w) {
    Workspace_Group* g = &group(data);
    for (auto* x : g->backend->workspace_list)
        if (x->handle == w) x->group = g;
}
void on_group_workspace_leave(void* data, wl::Ext_Workspace_Group_Handle_V1*, wl::Ext_Workspace_Handle_V1* w) {
    Workspace_Group* g = &group(data);
    // Cleared only if the workspace still belongs to this group: when it enters B before leaving
    // A, the late leave from A must not undo B.
    for (auto* x : g->backend->workspace_list)
        if (x->handle == w && x->group == g) x->group = nullptr;
}
// Workspaces are detached first, so none keeps a pointer to the freed group. The record goes last
// because its handle is still read above.
void group_free(State& s, Workspace_Group* g) {
    for (auto* x : s.workspace_list)
        if (x->group == g) x->group = nullptr;
    std::erase(s.workspace_groups, g);
    if (s.display) wl::ext_workspace_group_handle_v1_destroy(g->handle);
    destroy_record(s, g);
}
// Raises no change flag; the manager's done event does that for the whole batch. The same holds
// for on_ws_removed.
void on_group_removed(void* data, wl::Ext_Workspace_Group_Handle_V1*) {
    Workspace_Group* g = &group(data);
    group_free(*g->backend, g);
}

const wl::Ext_Workspace_Group_Handle_V1_Listener group_listener{on_group_capabilities,    on_group_output_enter,
                                                                on_group_output_leave,    on_group_workspace_enter,
                                                                on_group_workspace_leave, on_group_removed};

void on_ws_id(void* data, wl::Ext_Workspace_Handle_V1*, const char* id) {
    ws(data).stable_id = id ? id : "";
}
void on_ws_name(void* data, wl::Ext_Workspace_Handle_V1*, const char* name) {
    ws(data).name = name ? name : "";
}
// Keeps the first coordinate only: 2, 5 gives 2, and an empty array gives -1 for none. Values
// beyond INT32_MAX are held there, so a large one can't turn negative and pass for none.
void on_ws_coordinates(void* data, wl::Ext_Workspace_Handle_V1*, wl_array* coords) {
    Workspace_State& w = ws(data);
    w.coordinate = -1;
    if (coords && coords->size >= sizeof(std::uint32_t)) {
        std::uint32_t first = *static_cast<const std::uint32_t*>(coords->data);
        w.coordinate = static_cast<std::int32_t>(std::min<std::uint32_t>(first, INT32_MAX));
    }
}
// Stored as raw bits, as are the capabilities; backend_workspaces takes them apart.
void on_ws_state(void* data, wl::Ext_Workspace_Handle_V1*, std::uint32_t state) {
    ws(data).state = state;
}
void on_ws_capabilities(void* data, wl::Ext_Workspace_Handle_V1*, std::uint32_t caps) {
    ws(data).capabilities = caps;
}
void workspace_free(State& s, Workspace_State* w) {
    std::erase(s.workspace_list, w);
    if (s.display) wl::ext_workspace_handle_v1_destroy(w->handle);
    destroy_record(s, w);
}
void on_ws_removed(void* data, wl::Ext_Workspace_Handle_V1*) {
    Workspace_State* w = &ws(data);
    workspace_free(*w->backend, w);
}

const wl::Ext_Workspace_Handle_V1_Listener ws_listener{on_ws_id,    on_ws_name,         on_ws_coordinates,
                                                       on_ws_state, on_ws_capabilities, on_ws_removed};

// Each call erases its own entry, so the loops take the last one until none is left; a range loop
// would be walking a vector that changes under it. With the workspaces gone first, the groups have
// nothing to detach.
void workspaces_free(State& s) {
    while (!s.workspace_list.empty()) workspace_free(s, s.workspace_list.back());
    while (!s.workspace_groups.empty()) group_free(s, s.workspace_groups.back());
}

void on_workspace_group(void* data, wl::Ext_Workspace_Manager_V1*, wl::Ext_Workspace_Group_Handle_V1* handle) {
    State& s = state_data(data);
    auto* g = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Workspace_Group>(s.alloc);
    g->backend = &s;
    g->handle = handle;
    wl::add_listener(handle, &group_listener, g);
    s.workspace_groups.push_back(g);
}

// The id is ours and is what workspace_request takes; stable_id is the compositor's and stays
// empty unless it sends one.
void on_workspace(void* data, wl::Ext_Workspace_Manager_V1*, wl::Ext_Workspace_Handle_V1* handle) {
    State& s = state_data(data);
    auto* w = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Workspace_State>(s.alloc);
    w->backend = &s;
    w->handle = handle;
    w->id = ++s.workspace_counter;
    wl::add_listener(handle, &ws_listener, w);
    s.workspace_list.push_back(w);
}

// Here done comes from the manager and covers all groups and workspaces, whereas each window sends
// its own.
void on_workspaces_done(void* data, wl::Ext_Workspace_Manager_V1*) {
    state_data(data).workspaces_changed = true;
}

void on_workspaces_finished(void* data, wl::Ext_Workspace_Manager_V1* manager) {
    State& s = state_data(data);
    workspaces_free(s);
    wl::lib().wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    s.workspace_manager = nullptr;
    s.workspaces_changed = true;
}

const wl::Ext_Workspace_Manager_V1_Listener workspace_manager_listener{on_workspace_group, on_workspace,
                                                                       on_workspaces_done, on_workspaces_finished};

Workspace_State* workspace_by_id(State& s, std::uint64_t id) {
    for (auto* w : s.workspace_list)
        if (w->id == id) return w;
    return nullptr;
}

}  // namespace

// Binds the first manager offered and ignores later ones. The version is capped at 3, the one that
// added the parent event, because a higher one could send events top_listener has no slot for.
void toplevels_bind(State& s, std::uint32_t name, std::uint32_t version) {
    if (s.toplevel_manager) return;
    s.toplevel_manager = reinterpret_cast<wl::Zwlr_Foreign_Toplevel_Manager_V1*>(
        wl::wl_registry_bind(s.registry, name, &wl::zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
    wl::add_listener(s.toplevel_manager, &toplevel_manager_listener, &s);
}

// Binds version 1 whatever is advertised, which matches the events the listeners handle.
void workspaces_bind(State& s, std::uint32_t name, std::uint32_t) {
    if (s.workspace_manager) return;
    s.workspace_manager = reinterpret_cast<wl::Ext_Workspace_Manager_V1*>(
        wl::wl_registry_bind(s.registry, name, &wl::ext_workspace_manager_v1_interface, 1));
    wl::add_listener(s.workspace_manager, &workspace_manager_listener, &s);
}

// Rebuilds the list on each call. The span points into toplevels_out, so it is good only until the
// next call or desktop_lists_release.
std::span<const Toplevel> backend_toplevels(Backend& b) {
    State& s = st(b);
    s.toplevels_out.clear();
    for (auto* t : s.toplevel_list) {
        fill_names(s, t->outputs, t->output_names);
        // 0 stands for no parent, and also for a parent handle that matches no listed window.
        std::uint64_t parent = 0;
        for (auto* p : s.toplevel_list)
            if (t->parent && p->handle == t->parent) parent = p->id;
        s.toplevels_out.push_back({t->id, wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(t->handle)), t->title,
                                   t->app_id, t->output_names, parent, t->activated, t->maximized, t->minimized,
                                   t->fullscreen});
    }
    return s.toplevels_out;
}

// Only asks: the record's flags change when the compositor answers through on_top_state. An
// unknown id does nothing.
void toplevel_request(Backend& b, std::uint64_t id, Toplevel_Action action) {
    State& s = st(b);
    Toplevel_State* t = toplevel_by_id(s, id);
    if (!t) return;
    auto* h = t->handle;
    // The fullscreen requests were added in version 2, and sending them to an older handle is a
    // protocol error.
    bool v2 = version_of(h) >= 2;
    switch (action) {
        case Toplevel_Action::Activate:
            // Activation is made on behalf of a seat, so without one nothing can be asked.
            if (s.seat) wl::zwlr_foreign_toplevel_handle_v1_activate(h, s.seat);
            break;
        case Toplevel_Action::Minimize:
            wl::zwlr_foreign_toplevel_handle_v1_set_minimized(h);
            break;
        case Toplevel_Action::Unminimize:
            wl::zwlr_foreign_toplevel_handle_v1_unset_minimized(h);
            break;
        case Toplevel_Action::Maximize:
            wl::zwlr_foreign_toplevel_handle_v1_set_maximized(h);
            break;
        case Toplevel_Action::Unmaximize:
            wl::zwlr_foreign_toplevel_handle_v1_unset_maximized(h);
            break;
        case Toplevel_Action::Fullscreen:
            // A null output leaves the choice of screen to the compositor.
            if (v2) wl::zwlr_foreign_toplevel_handle_v1_set_fullscreen(h, nullptr);
            break;
        case Toplevel_Action::Unfullscreen:
            if (v2) wl::zwlr_foreign_toplevel_handle_v1_unset_fullscreen(h);
            break;
        case Toplevel_Action::Close:
            wl::zwlr_foreign_toplevel_handle_v1_close(h);
            break;
    }
    flush(s);
    debugf(s, "window %llu (%s): %s", static_cast<unsigned long long>(t->id), t->app_id.c_str(),
           toplevel_action_name(action));
}

// Tells the compositor where on our surface the window is represented, for example by a taskbar
// button, so it can aim a minimize animation there. The rectangle is relative to that surface.
void toplevel_set_rectangle(Backend& b, std::uint64_t id, Surface surface, Rect rect) {
    State& s = st(b);
    Surface_State* r = surface_at(s, surface);
    Toplevel_State* t = toplevel_by_id(s, id);
    if (!r || !r->wl_surface || !t) return;
    std::int32_t x = round_i32(rect.x), y = round_i32(rect.y), w = round_i32(rect.w), h = round_i32(rect.h);
    // The protocol treats a negative size as an error, which would end the connection. Zero
    // passes.
    if (w < 0 || h < 0) return;
    wl::zwlr_foreign_toplevel_handle_v1_set_rectangle(t->handle, r->wl_surface, x, y, w, h);
    flush(s);
    debugf(s, "window %llu (%s): it is shown at %d,%d %dx%d on surface %u", static_cast<unsigned long long>(t->id),
           t->app_id.c_str(), x, y, w, h, r->id);
}

// Like backend_toplevels, returns a span that lasts until the next call or the release. A
// workspace has no outputs of its own and takes the names of its group's, or none when it has no
// group.
std::span<const Workspace> backend_workspaces(Backend& b) {
    State& s = st(b);
    s.workspaces_out.clear();
    for (auto* w : s.workspace_list) {
        w->output_names.clear();
        if (w->group) fill_names(s, w->group->outputs, w->output_names);
        // One bool per bit: a state of 5 sets the first and third of the state flags but not the
        // second, and capabilities of 9 set both of the last two.
        s.workspaces_out.push_back({w->id, w->stable_id, w->name, w->coordinate, w->output_names, (w->state & 1u) != 0,
                                    (w->state & 2u) != 0, (w->state & 4u) != 0, (w->capabilities & 1u) != 0,
                                    (w->capabilities & 8u) != 0});
    }
    return s.workspaces_out;
}

// Activate ignores the output. Any other action moves the workspace to the first group, in order
// of arrival, that has an output of that name.
void workspace_request(Backend& b, std::uint64_t id, Workspace_Action action, std::string_view output) {
    State& s = st(b);
    if (!s.workspace_manager) return;
    Workspace_State* w = workspace_by_id(s, id);
    if (!w) return;
    // A string_view need not end in a zero, which the %s in the log lines requires.
    std::string name(output);
    if (action == Workspace_Action::Activate) {
        wl::ext_workspace_handle_v1_activate(w->handle);
    } else {
        Workspace_Group* target = nullptr;
        for (auto* g : s.workspace_groups) {
            for (auto* o : g->outputs)
                if (Output_State* rec = output_of(s, o); rec && rec->name == output) target = g;
            if (target) break;
        }
        if (!target) {
            debugf(s, "workspace %llu: no workspace group on \"%s\" to move it to",
                   static_cast<unsigned long long>(w->id), name.c_str());
            // Returns before the commit, with no request made.
            return;
        }
        wl::ext_workspace_handle_v1_assign(w->handle, target->handle);
    }
    // The manager holds workspace requests back until a commit, so without it neither activate nor
    // assign would take effect.
    wl::ext_workspace_manager_v1_commit(s.workspace_manager);
    flush(s);
    debugf(s, "workspace %llu (%s): %s %s", static_cast<unsigned long long>(w->id), w->name.c_str(),
           action == Workspace_Action::Activate ? "Activate" : "Assign", name.c_str());
}

// However many batches ended since the last call, each list yields at most one event. The events
// carry no data; the reader fetches the current list through backend_toplevels or
// backend_workspaces.
void desktop_lists_report(State& s) {
    if (s.toplevels_changed) {
        s.toplevels_changed = false;
        push(s, Ev_Toplevels{});
    }
    if (s.workspaces_changed) {
        s.workspaces_changed = false;
        push(s, Ev_Workspaces{});
    }
}

// Records go before the managers they came from, and the flattened lists are emptied because they
// refer to those records. With no display the managers are only forgotten, and the null pointers
// allow a later bind.
void desktop_lists_release(State& s) {
    toplevels_free(s);
    workspaces_free(s);
    s.toplevels_out.clear();
    s.workspaces_out.clear();
    if (s.display) {
        if (s.toplevel_manager) wl::lib().wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.toplevel_manager));
        if (s.workspace_manager) wl::lib().wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.workspace_manager));
    }
    s.toplevel_manager = nullptr;
    s.workspace_manager = nullptr;
}

}  // namespace platform::wayland
