/*
 * Tells clients which workspaces exist, on which output each belongs and what state it is in, and
 * carries out their orders to activate or move one. Each bound manager has a record of what it was
 * last told; a sync compares that with the server's lists, sends the differences and ends them
 * with one done event. Requests travel the other way through a queue that is applied on commit.
 * Records outlive the protocol objects a client destroys and are freed with their manager, or, for
 * a group, when its output goes.
 */
#include "comp/protocols/ext_workspace.hpp"

#include "comp/server/server.hpp"

#include "ext-workspace-v1-server-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace comp {

namespace {

struct ws_client;

// `output` can point to an output that is already gone until the next sync drops the group, so it
// must pass output_listed() before it is read elsewhere.
struct ws_group {
    ws_client* client;
    wl_resource* resource;  // null once the client destroyed it
    tanvo_output* output;
};

// `name`, `state` and `group` hold what the client was last told, which is what sync_client()
// compares against. Handles stay until the manager goes, so `ws` must remain valid that long.
struct ws_handle {
    ws_client* client;
    wl_resource* resource;  // null once the client destroyed it
    tanvo_workspace* ws;
    ws_group* group;  // the group it was last announced in
    char name[64];
    std::uint32_t state;
};

enum ws_op_kind { WS_OP_ACTIVATE = 0, WS_OP_ASSIGN = 1 };
// Names its targets by number and output name instead of pointers: time passes between request and
// commit, and a target that has gone in between is simply not found.
struct ws_op {
    ws_op_kind kind;
    int num;
    char output[64];
};

// Owned by the manager's resource: manager_resource_destroy() frees it together with its groups
// and handles.
struct ws_client {
    tanvo_server* server;
    wl_resource* resource;
    std::vector<ws_group*> groups;
    std::vector<ws_handle*> workspaces;
    std::vector<ws_op> pending;
};

std::vector<ws_client*> g_ws_clients;  // newest first
tanvo_server* g_ws_server;

// Compares addresses without reading through `o`, so it can be asked about an output that no
// longer exists.
bool output_listed(tanvo_server* s, tanvo_output* o) {
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) if (x == o) return true;
    return false;
}

// The output a workspace belongs to: the one showing it, else its preferred output, else
// the primary one, else the first enabled one.
tanvo_output* group_output(tanvo_server* s, tanvo_workspace* ws) {
    if (ws->output && output_enabled(ws->output)) return ws->output;
    tanvo_output* o;
    if (ws->pref_output[0])
        wl_list_for_each(o, &s->outputs, link) if (output_enabled(o) &&
                                                   std::strcmp(o->wlr_output->name, ws->pref_output) == 0) return o;
    return resolve_primary_output(s);
}

std::uint32_t ws_state(tanvo_workspace* ws) {
    std::uint32_t st = 0;
    if (ws->output) st |= EXT_WORKSPACE_HANDLE_V1_STATE_ACTIVE;
    bool urgent = false;
    tanvo_toplevel* t;
    wl_list_for_each(t, &ws->toplevels, ws_link) urgent = urgent || t->urgent;
    if (urgent) st |= EXT_WORKSPACE_HANDLE_V1_STATE_URGENT;
    char num[16];
    std::snprintf(num, sizeof num, "%d", ws->num);
    // Hidden means not shown, empty and still carrying its number as its name: workspace 4 named
    // "4" qualifies, but once renamed it stays visible to clients even when empty.
    if (!ws->output && wl_list_empty(&ws->toplevels) && std::strcmp(ws->name, num) == 0)
        st |= EXT_WORKSPACE_HANDLE_V1_STATE_HIDDEN;
    return st;
}

// A client may have bound the same output several times, and each of its objects gets the event.
void output_enter_all(ws_group* g) {
    wl_client* client = wl_resource_get_client(g->resource);
    wl_resource* r;
    wl_resource_for_each(r, &g->output->wlr_output->resources) if (wl_resource_get_client(r) == client)
        ext_workspace_group_handle_v1_send_output_enter(g->resource, r);
}

// Also finds a group whose protocol object the client destroyed, so that group is not announced a
// second time while its output stays.
ws_group* group_for(ws_client* c, tanvo_output* o) {
    for (ws_group* g : c->groups)
        if (g->output == o) return g;
    return nullptr;
}

// ---- requests ----

void group_resource_destroy(wl_resource* r) {
    // Only the link is cut; the record stays for later syncs. The user data is null if the record
    // was freed first.
    if (auto* g = static_cast<ws_group*>(wl_resource_get_user_data(r))) g->resource = nullptr;
}
// Ignored; sync_client() announces groups with no capabilities.
void group_create_workspace(wl_client*, wl_resource*, const char*) {}
void group_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_workspace_group_handle_v1_interface group_impl = {group_create_workspace, group_destroy};

void handle_resource_destroy(wl_resource* r) {
    if (auto* h = static_cast<ws_handle*>(wl_resource_get_user_data(r))) h->resource = nullptr;
}
void handle_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void handle_activate(wl_client*, wl_resource* r) {
    auto* h = static_cast<ws_handle*>(wl_resource_get_user_data(r));
    // Queued only: nothing happens until the client commits.
    if (h) h->client->pending.push_back({WS_OP_ACTIVATE, h->ws->num, {}});
}
// Serves the deactivate and remove requests, which are not among the capabilities announced for a
// workspace.
void handle_noop(wl_client*, wl_resource*) {}
void handle_assign(wl_client*, wl_resource* r, wl_resource* group) {
    auto* h = static_cast<ws_handle*>(wl_resource_get_user_data(r));
    auto* g = group ? static_cast<ws_group*>(wl_resource_get_user_data(group)) : nullptr;
    // The output may have gone since the group was announced, so it is checked before its name is
    // read.
    if (!h || !g || !g->output || !output_listed(h->client->server, g->output)) return;
    ws_op op{WS_OP_ASSIGN, h->ws->num, {}};
    std::snprintf(op.output, sizeof op.output, "%s", g->output->wlr_output->name);
    h->client->pending.push_back(op);
}
const struct ext_workspace_handle_v1_interface handle_impl = {handle_destroy, handle_activate, handle_noop,
                                                              handle_assign, handle_noop};

// Looks everything up afresh and drops the order quietly if the workspace or the output can't be
// found. Activating shows the workspace on the output it belongs to, which need not be the one in
// use.
void apply(tanvo_server* s, const ws_op& op) {
    tanvo_workspace* ws = workspace_by_num(s, op.num);
    if (!ws) return;
    if (op.kind == WS_OP_ACTIVATE) {
        tanvo_output* o = group_output(s, ws);
        if (!o) return;
        output_set_current(o, ws);
        focus_workspace_top(ws);
        ipc_broadcast(s, 1);
        return;
    }
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o) && std::strcmp(o->wlr_output->name, op.output) == 0) {
        move_workspace_to_output(s, ws, o);
        return;
    }
}

void workspace_manager_commit(wl_client*, wl_resource* r) {
    auto* c = static_cast<ws_client*>(wl_resource_get_user_data(r));
    if (!c) return;
    std::vector<ws_op> ops;
    // The queue is emptied before the lock is checked, so orders given during a lock are dropped
    // and don't run after unlocking. Working on a local list also keeps the loop apart from new
    // requests.
    ops.swap(c->pending);
    if (c->server->locked) return;  // a locked session takes no orders
    for (const ws_op& op : ops) apply(c->server, op);
}

void workspace_manager_stop(wl_client*, wl_resource* r) {
    ext_workspace_manager_v1_send_finished(r);
    // Destroying the resource runs manager_resource_destroy(), so the record is gone after this
    // line.
    wl_resource_destroy(r);
}
const struct ext_workspace_manager_v1_interface workspace_manager_impl = {workspace_manager_commit,
                                                                          workspace_manager_stop};

void manager_resource_destroy(wl_resource* r) {
    auto* c = static_cast<ws_client*>(wl_resource_get_user_data(r));
    if (!c) return;
    for (ws_group* g : c->groups) {
        // The client's group and workspace objects can outlive the manager. Clearing their user
        // data makes later requests on them do nothing instead of reaching freed records.
        if (g->resource) wl_resource_set_user_data(g->resource, nullptr);
        delete g;
    }
    for (ws_handle* h : c->workspaces) {
        if (h->resource) wl_resource_set_user_data(h->resource, nullptr);
        delete h;
    }
    std::erase(g_ws_clients, c);
    delete c;
}

// ---- synchronising ----

void sync_client(ws_client* c) {
    tanvo_server* s = c->server;
    wl_resource* mgr = c->resource;
    wl_client* client = wl_resource_get_client(mgr);
    const int version = wl_resource_get_version(mgr);
    // The order matters: groups first, then new workspaces, then memberships, which need both, and
    // last the groups that go. `sent` notes whether there is anything to close with a done event.
    bool sent = false;

    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o) || group_for(c, o)) continue;
        wl_resource* r = wl_resource_create(client, &ext_workspace_group_handle_v1_interface, version, 0);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        auto* g = new ws_group{c, r, o};
        wl_resource_set_implementation(r, &group_impl, g, group_resource_destroy);
        c->groups.push_back(g);
        ext_workspace_manager_v1_send_workspace_group(mgr, r);
        ext_workspace_group_handle_v1_send_capabilities(r, 0);
        output_enter_all(g);
        sent = true;
    }

    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) {
        bool known = false;
        for (ws_handle* h : c->workspaces) known = known || h->ws == ws;
        if (known) continue;
        wl_resource* r = wl_resource_create(client, &ext_workspace_handle_v1_interface, version, 0);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        // The group starts as null, so the membership loop below sees a difference and sends the
        // first enter event.
        auto* h = new ws_handle{c, r, ws, nullptr, {}, ws_state(ws)};
        std::snprintf(h->name, sizeof h->name, "%s", ws->name);
        wl_resource_set_implementation(r, &handle_impl, h, handle_resource_destroy);
        c->workspaces.push_back(h);
        ext_workspace_manager_v1_send_workspace(mgr, r);
        char id[48];
        // Built from the number, so the id stays the same when the workspace is renamed.
        std::snprintf(id, sizeof id, "tanvo-workspace-%d", ws->num);
        ext_workspace_handle_v1_send_id(r, id);
        ext_workspace_handle_v1_send_name(r, h->name);
        // A single coordinate, the workspace's number, puts the workspaces in one row. If the
        // array can't grow, it is sent empty.
        wl_array coords;
        wl_array_init(&coords);
        if (auto* p = static_cast<std::uint32_t*>(wl_array_add(&coords, sizeof(std::uint32_t))))
            *p = static_cast<std::uint32_t>(ws->num);
        ext_workspace_handle_v1_send_coordinates(r, &coords);
        wl_array_release(&coords);
        ext_workspace_handle_v1_send_state(r, h->state);
        ext_workspace_handle_v1_send_capabilities(
            r, EXT_WORKSPACE_HANDLE_V1_WORKSPACE_CAPABILITIES_ACTIVATE | EXT_WORKSPACE_HANDLE_V1_WORKSPACE_CAPABILITIES_ASSIGN);
        sent = true;
    }

    for (ws_handle* h : c->workspaces) {
        tanvo_output* home = group_output(s, h->ws);
        ws_group* want = home ? group_for(c, home) : nullptr;
        if (want != h->group) {
            // Leave goes out before enter, so a workspace is not in two groups at once. The record
            // is updated even when the client has destroyed one of the objects and no event can be
            // sent.
            if (h->group && h->group->resource && h->resource)
                ext_workspace_group_handle_v1_send_workspace_leave(h->group->resource, h->resource);
            if (want && want->resource && h->resource)
                ext_workspace_group_handle_v1_send_workspace_enter(want->resource, h->resource);
            h->group = want;
            sent = true;
        }
        // The stored copy holds at most 63 bytes, so only that many are compared; a longer name
        // would otherwise look changed at each sync.
        if (std::strncmp(h->name, h->ws->name, sizeof h->name - 1) != 0) {
            std::snprintf(h->name, sizeof h->name, "%s", h->ws->name);
            if (h->resource) ext_workspace_handle_v1_send_name(h->resource, h->name);
            sent = true;
        }
        const std::uint32_t st = ws_state(h->ws);
        if (st != h->state) {
            h->state = st;
            if (h->resource) ext_workspace_handle_v1_send_state(h->resource, st);
            sent = true;
        }
    }

    // Comes after the membership loop, so workspaces that moved elsewhere have already left the
    // group while its object was still there to name.
    for (auto it = c->groups.begin(); it != c->groups.end();) {
        ws_group* g = *it;
        if (output_listed(s, g->output) && output_enabled(g->output)) {
            ++it;
            continue;
        }
        if (g->resource) {
            ext_workspace_group_handle_v1_send_removed(g->resource);
            wl_resource_set_user_data(g->resource, nullptr);
        }
        // Clears remaining links before the delete, as the next sync would otherwise read a freed
        // group.
        for (ws_handle* h : c->workspaces)
            if (h->group == g) h->group = nullptr;
        delete g;
        it = c->groups.erase(it);
        sent = true;
    }
    if (sent) ext_workspace_manager_v1_send_done(mgr);
}

void workspace_manager_bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &ext_workspace_manager_v1_interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    auto* c = new ws_client{static_cast<tanvo_server*>(data), r, {}, {}, {}};
    wl_resource_set_implementation(r, &workspace_manager_impl, c, manager_resource_destroy);
    g_ws_clients.insert(g_ws_clients.begin(), c);
    // A new client gets the full picture at once, since its record is still empty and everything
    // counts as new.
    sync_client(c);
}

// One per output, freed by output_watch_gone() when the output is destroyed.
struct Output_Bind_Watch {
    wl_listener bind, destroy;
    tanvo_output* output;
};

// A client may bind an output after its group was announced, when output_enter_all() could not yet
// include it; the missing event is sent here. The loop doesn't stop at the first match, as one
// client can hold several managers.
void output_bound(wl_listener* l, void* data) {
    Output_Bind_Watch* w = wl_container_of(l, w, bind);
    auto* ev = static_cast<wlr_output_event_bind*>(data);
    wl_client* client = wl_resource_get_client(ev->resource);
    for (ws_client* c : g_ws_clients) {
        if (wl_resource_get_client(c->resource) != client) continue;
        if (ws_group* g = group_for(c, w->output); g && g->resource) {
            ext_workspace_group_handle_v1_send_output_enter(g->resource, ev->resource);
            ext_workspace_manager_v1_send_done(c->resource);
        }
    }
}

void output_watch_gone(wl_listener* l, void*) {
    Output_Bind_Watch* w = wl_container_of(l, w, destroy);
    // Both listeners must be unlinked before the delete, or the output's signal lists would point
    // into freed memory.
    wl_list_remove(&w->bind.link);
    wl_list_remove(&w->destroy.link);
    delete w;
}

}  // namespace

void ext_workspace_init(tanvo_server* s) {
    g_ws_server = s;
    sandbox_hide(wl_global_create(s->display, &ext_workspace_manager_v1_interface, 1, s, workspace_manager_bind));
}

// Call once per output: a second watch would send each enter event twice.
void ext_workspace_output_added(tanvo_server*, tanvo_output* o) {
    auto* w = new Output_Bind_Watch{};
    w->output = o;
    listen(&o->wlr_output->events.bind, &w->bind, output_bound);
    listen(&o->wlr_output->events.destroy, &w->destroy, output_watch_gone);
}

void ext_workspace_sync_all(tanvo_server* s) {
    // Walks a copy, so a change to the client list during the loop can't upset it. Run this after
    // outputs or workspaces change, since a sync is what brings such changes to the clients.
    for (ws_client* c : std::vector<ws_client*>(g_ws_clients)) {
        c->server = s;
        sync_client(c);
    }
}

}  // namespace comp
