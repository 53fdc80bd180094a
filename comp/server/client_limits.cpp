// A client's objects are counted as libwayland makes them (its resource-created signal);
// the count is made exact again, by walking the client's objects, only when it passes the
// next mark, so that making an object costs a few instructions however many a client holds.
// Pools are seen through the protocol logger (their sizes and the buffers made from them)
// and followed by their resources: wlroots keeps a pool's mapping and descriptor while its
// resource or a buffer made from it lives. Every connection and pool is counted against the
// clients' budget together; when the budget is full, who holds each connection's socket and
// what each really shows on the screens are looked at then (the census), and the budget cuts
// from the holder holding the most past what it shows.
#include "comp/server/client_limits.hpp"

#include "comp/server/log.hpp"
#include "comp/server/server.hpp"
#include "comp/server/socket_holders.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace comp {

namespace {

constexpr std::size_t objects_max = 50'000;
constexpr std::size_t pools_max = 1'000;
constexpr std::uint64_t pool_bytes_max = std::uint64_t(4) << 30;
// The compositor's own Xwayland: about three pools for each X window drawn (a few hundred
// X windows hold more than 1,000, 2,000 more than 4,000), and its windows' buffers together.
constexpr std::size_t xwayland_factor = 10;
// Objects a client may make between two exact counts near its limit.
constexpr std::size_t recount_step = 1'024;
// The requests' opcodes (wl_shm.create_pool; wl_shm_pool.create_buffer and resize).
constexpr std::uint32_t shm_create_pool = 0, pool_create_buffer = 0, pool_resize = 2;

struct Pool_Use;

struct Client_Use {
    wl_client* client;
    const tanvo_server* server;
    pid_t pid = 0;             // for the log only: it may have ended, or be shared
    std::uint64_t serial = 0;  // the order the connections came in
    bool own = false;          // marked as the compositor's own
    std::size_t objects = 0;   // the last exact count and the objects made since
    std::size_t recount_at = 0;
    std::vector<Pool_Use*> pools;
    std::uint64_t pool_bytes = 0;
    std::uint32_t new_pool_id = 0, new_buffer_id = 0;  // asked for by the request being handled
    std::uint64_t new_pool_bytes = 0;
    Pool_Use* new_buffer_pool = nullptr;
    // From the last census it was in (`census`): the holders of its socket (none: no process
    // seen, or not asked), and the area of its surfaces on the outputs.
    std::uint64_t census = 0;
    std::vector<std::uint32_t> holders;
    std::uint64_t shown_px = 0;
    std::ptrdiff_t weighing = -1;  // its place among the connections being weighed
    int socket = -1;
    std::size_t fds_in_flight = 0;  // sent with its requests and not yet taken by one
    bool fds_check_due = false;
    bool cut = false;
    wl_listener created, gone;
    wl_list link;  // g_uses
};

// Every watched client, oldest first, and the descriptors the clients hold: two a
// connection (its socket, and the copy libwayland's event loop watches) and their pools, a
// pool until it is freed (after its client, while a buffer holds it).
wl_list g_uses = {&g_uses, &g_uses};
std::size_t g_held = 0;
std::uint64_t g_serial = 0;
constexpr std::size_t connection_descriptors = 2;
// libwayland keeps the descriptors a client sends with the bytes it read, until a request with
// a descriptor argument takes one: requests that take none would have it hold any number. A
// burst of requests that each take one is read before any is handled; what is left once they
// are is bounded: a few reads' worth (28 a read).
constexpr std::size_t fds_in_flight_max = 256;
// The clients by the descriptor of their socket.
std::vector<Client_Use*> g_by_socket;
// What any program may hold for nothing (its connections, a cursor theme, a window or two being
// made or hidden: a toolkit draws into two or three buffers of a pool each), and one descriptor
// more for each 128 × 128 block its surfaces really cover on the screens.
constexpr std::size_t free_descriptors = 16;
constexpr std::uint64_t px_per_descriptor = 128 * 128;

std::size_t held_by(const Client_Use* u) {
    return connection_descriptors + u->pools.size() + u->fds_in_flight;
}

// A pool, while its resource or a buffer made from it lives; its client may go first.
struct Pool_Use {
    Client_Use* owner;
    std::uint64_t bytes;
    int holders = 1;
    wl_listener pool_gone;
    std::size_t at = 0;  // its place in the owner's pools
};

struct Buffer_Hold {
    Pool_Use* pool;
    wl_listener gone;
};

bool own_xwayland(const Client_Use* u) {
    const tanvo_server* s = u->server;
    return s && s->xwayland && s->xwayland->server && s->xwayland->server->client == u->client;
}

bool own_connection(const Client_Use* u) {
    return u->own || own_xwayland(u);
}

const Client_Limits& limits_of(const Client_Use* u) {
    return own_xwayland(u) ? xwayland_limits() : client_limits();
}

// `why` for the log, `error` for the client; the log names the process `named` (the one whose
// credentials the connection carries, else one holding its socket).
void cut_off_for(Client_Use* u, const std::string& why, const std::string& error, pid_t named = 0) {
    if (u->cut) return;
    u->cut = true;
    if (named <= 0) named = u->pid;
    // The compositor made its own Xwayland's socket: its credentials name the compositor.
    const std::string name = own_xwayland(u) ? "Xwayland" : process_name(named);
    TLOG(WLR_ERROR, "Wayland client %s (pid %d) cut off: %s", name.c_str(), static_cast<int>(named), why.c_str());
    wl_client_post_implementation_error(u->client, "%s", error.c_str());
    client_end_soon(u->client);
}

void cut_off(Client_Use* u, const char* what, unsigned long long count, unsigned long long limit) {
    cut_off_for(u, std::to_string(count) + " " + what + ", over the limit of " + std::to_string(limit),
                std::string("too many ") + what + " (the limit is " + std::to_string(limit) + ")");
}

// Past a limit a client is cut off; the compositor's own Xwayland, which every X program's
// display depends on, has the X client holding the most windows ended instead (xwl.cpp).
void over_limit(Client_Use* u, const char* what, unsigned long long count, unsigned long long limit) {
    if (own_xwayland(u))
        xwayland_over_limit(u->server, what, count, limit);
    else
        cut_off(u, what, count, limit);
}

// ---- The budget: who holds the most past what it shows ----
//
// When the clients together hold the whole budget, the compositor looks, then, at who holds
// each connection's socket (the census: the kernel's socket list names the client's end, /proc
// the processes holding it) and at the area of each connection's surfaces on the outputs (the
// scene's buffers where they are drawn, within the outputs; hidden ones and those placed off
// every output cover nothing). A holder is a process holding connections' sockets; a
// connection held by several processes counts to each. What a client says of itself (its pid,
// its name, the sizes it gives its buffers) plays no part.

// A holder in the census: the process, or none (no process the compositor could read holds
// the sockets: sent in a message no one received, or another user's), and the union of its
// connections' surfaces on the outputs.
struct Census_Holder {
    pid_t pid;
    std::uint64_t shown_px;
};
struct Census {
    std::uint64_t number = 0;
    std::int64_t next_ms = 0;  // the next is not taken before: the census costs at most a tenth of the time
    std::vector<Census_Holder> holders;
    bool said_cut_short = false, said_no_peers = false;
};
Census g_census;
const tanvo_server* g_server = nullptr;
// What a census reads at most (sockets of the kernel's list, descriptors of processes): tables
// of millions cost it a bounded time.
constexpr std::size_t census_sockets_max = 1'000'000, census_descriptors_max = 200'000;

// The area of `r`.
std::uint64_t area_of(const pixman_region32_t* r) {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(r), &n);
    std::uint64_t px = 0;
    for (int i = 0; i < n; ++i)
        px += std::uint64_t(boxes[i].x2 - boxes[i].x1) * std::uint64_t(boxes[i].y2 - boxes[i].y1);
    return px;
}

Client_Use* use_of(const wl_client* client);

bool weighed(const Client_Use* u) {
    return !u->cut && !own_connection(u);
}

void take_census() {
    const std::int64_t start = mono_ms();
    std::vector<Client_Use*> us;
    std::vector<int> sockets;
    std::vector<pid_t> makers;
    Client_Use* u;
    wl_list_for_each(u, &g_uses, link) {
        u->weighing = -1;
        if (!weighed(u)) continue;
        u->weighing = static_cast<std::ptrdiff_t>(us.size());
        us.push_back(u);
        sockets.push_back(u->socket);
        makers.push_back(u->pid);
    }
    const Socket_Holders found = socket_holders(sockets, makers, census_sockets_max, census_descriptors_max);
    if (!us.empty() && !found.peers_known && !g_census.said_no_peers) {
        TLOG(WLR_ERROR,
             "the clients' budget: the kernel does not name the clients' sockets' peers (socket diagnostics); "
             "each connection counts to itself");
        g_census.said_no_peers = true;
    }
    if (found.peers_known && !found.complete && !g_census.said_cut_short) {
        TLOG(WLR_ERROR,
             "the clients' budget: stopped looking for who holds the clients' sockets after %zu descriptors of "
             "processes; connections not found count each to itself",
             found.descriptors_read);
        g_census.said_cut_short = true;
    }
    // What each connection's surfaces cover on the outputs.
    std::vector<pixman_region32_t> shown(us.size());
    for (pixman_region32_t& r : shown) pixman_region32_init(&r);
    pixman_region32_t screens;
    pixman_region32_init(&screens);
    if (const tanvo_server* s = g_server) {
        tanvo_output* o;
        wl_list_for_each(o, &s->outputs, link) {
            if (!output_enabled(o)) continue;
            wlr_box b{};
            wlr_output_layout_get_box(s->output_layout, o->wlr_output, &b);
            pixman_region32_union_rect(&screens, &screens, b.x, b.y, std::max(0, b.width), std::max(0, b.height));
        }
        struct Walk {
            std::vector<pixman_region32_t>* shown;
            pixman_region32_t* screens;
        } walk{&shown, &screens};
        wlr_scene_node_for_each_buffer(
            &s->scene->tree.node,
            [](wlr_scene_buffer* b, int x, int y, void* data) {
                auto* w = static_cast<Walk*>(data);
                wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(b);
                if (!ss || !ss->surface || !ss->surface->resource) return;
                const Client_Use* owner = use_of(wl_resource_get_client(ss->surface->resource));
                if (!owner || owner->weighing < 0) return;
                int width = b->dst_width, height = b->dst_height;
                if ((width <= 0 || height <= 0) && b->buffer) width = b->buffer->width, height = b->buffer->height;
                if (width <= 0 || height <= 0) return;
                pixman_region32_t box;
                pixman_region32_init_rect(&box, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
                pixman_region32_intersect(&box, &box, w->screens);
                pixman_region32_t& into = (*w->shown)[static_cast<std::size_t>(owner->weighing)];
                pixman_region32_union(&into, &into, &box);
                pixman_region32_fini(&box);
            },
            &walk);
    }
    pixman_region32_fini(&screens);

    ++g_census.number;
    g_census.holders.clear();
    std::vector<pixman_region32_t> holder_shown;
    std::unordered_map<pid_t, std::uint32_t> holder_of;
    auto holder = [&](pid_t pid) {
        const auto [at, made] = holder_of.emplace(pid, static_cast<std::uint32_t>(g_census.holders.size()));
        if (made) {
            g_census.holders.push_back({pid, 0});
            pixman_region32_init(&holder_shown.emplace_back());
        }
        return at->second;
    };
    for (Client_Use* c : us) {
        c->census = g_census.number;
        c->holders.clear();
        c->shown_px = area_of(&shown[static_cast<std::size_t>(c->weighing)]);
    }
    for (const Socket_Held& h : found.held) {
        Client_Use* c = us[h.socket];
        const std::uint32_t at = holder(h.pid);
        c->holders.push_back(at);
        pixman_region32_union(&holder_shown[at], &holder_shown[at], &shown[h.socket]);
    }
    // Held by no process seen, when every process was read: one holder together.
    if (found.complete)
        for (Client_Use* c : us)
            if (c->holders.empty()) {
                const std::uint32_t at = holder(0);
                c->holders.push_back(at);
                pixman_region32_union(&holder_shown[at], &holder_shown[at],
                                      &shown[static_cast<std::size_t>(c->weighing)]);
            }
    for (std::size_t i = 0; i < holder_shown.size(); ++i) {
        g_census.holders[i].shown_px = area_of(&holder_shown[i]);
        pixman_region32_fini(&holder_shown[i]);
    }
    for (pixman_region32_t& r : shown) pixman_region32_fini(&r);
    const std::int64_t took = mono_ms() - start;
    g_census.next_ms = mono_ms() + std::max<std::int64_t>(100, 9 * took);
}

// A holder as the budget weighs it now: what its connections still open hold.
struct Holder_Now {
    std::size_t held = 0;
    std::size_t connections = 0;
    std::uint64_t newest = 0;  // the serial of its newest connection
    std::uint64_t shown_px = 0;
    pid_t pid = 0;
    bool found = false;  // in the census (else the connection came since, or was not found)
};
// What a holder holds past what any program may, and past what it shows too.
std::size_t load_of(const Holder_Now& h) {
    return h.held > free_descriptors ? h.held - free_descriptors : 0;
}
std::size_t excess_of(const Holder_Now& h) {
    const std::uint64_t allowed = free_descriptors + h.shown_px / px_per_descriptor;
    return h.held > allowed ? h.held - static_cast<std::size_t>(allowed) : 0;
}
// Whether the budget cuts from holder `a` before `b`: the one holding the most past what it
// shows; then the one holding the most past what any program may; then the one holding the
// most (a flood spread over processes of 16 each goes before a program holding fewer, whenever
// it connected); then the one whose newest connection came last.
bool holder_before(const Holder_Now& a, const Holder_Now& b) {
    if (excess_of(a) != excess_of(b)) return excess_of(a) > excess_of(b);
    if (load_of(a) != load_of(b)) return load_of(a) > load_of(b);
    if (a.held != b.held) return a.held > b.held;
    return a.newest > b.newest;
}
// Of one holder's connections, the one cut first: the one holding the most past what any
// program may and what it shows; then the one showing the least; then the newest.
std::size_t connection_excess(const Client_Use* u) {
    const std::uint64_t allowed = free_descriptors + u->shown_px / px_per_descriptor;
    const std::size_t held = held_by(u);
    return held > allowed ? held - static_cast<std::size_t>(allowed) : 0;
}
bool connection_before(const Client_Use* a, const Client_Use* b) {
    if (connection_excess(a) != connection_excess(b)) return connection_excess(a) > connection_excess(b);
    if (a->shown_px != b->shown_px) return a->shown_px < b->shown_px;
    return a->serial > b->serial;
}

// The connection the budget cuts first, the compositor's own and `except` left out (null when
// there is none), its holder, and what the clients hold less what cut clients will give back.
struct Next_Cut {
    Client_Use* use = nullptr;
    Holder_Now holder;
    std::size_t held_after_cuts = 0;
};
Next_Cut next_cut(const Client_Use* except = nullptr) {
    if (mono_ms() >= g_census.next_ms) take_census();
    Next_Cut n{nullptr, {}, g_held};
    std::vector<Holder_Now> holders(g_census.holders.size());
    for (std::size_t i = 0; i < holders.size(); ++i) {
        holders[i].pid = g_census.holders[i].pid;
        holders[i].shown_px = g_census.holders[i].shown_px;
        holders[i].found = true;
    }
    Client_Use* u;
    wl_list_for_each(u, &g_uses, link) {
        u->weighing = -1;
        if (u->cut) {
            n.held_after_cuts -= std::min(n.held_after_cuts, held_by(u));
            continue;
        }
        if (u == except || own_connection(u)) continue;
        const bool counted = u->census == g_census.number && !u->holders.empty();
        auto add = [&](Holder_Now& h) {
            h.held += held_by(u);
            ++h.connections;
            h.newest = std::max(h.newest, u->serial);
        };
        if (counted) {
            for (std::uint32_t at : u->holders) add(holders[at]);
        } else {
            // Its own holder: come since the census, or its socket not found.
            u->weighing = static_cast<std::ptrdiff_t>(holders.size());
            Holder_Now& h = holders.emplace_back();
            h.pid = u->pid;
            h.shown_px = u->census == g_census.number ? u->shown_px : 0;
            add(h);
        }
    }
    std::ptrdiff_t first = -1;
    for (std::size_t i = 0; i < holders.size(); ++i)
        if (holders[i].connections && (first < 0 || holder_before(holders[i], holders[first])))
            first = static_cast<std::ptrdiff_t>(i);
    if (first < 0) return n;
    n.holder = holders[first];
    wl_list_for_each(u, &g_uses, link) {
        if (u->cut || u == except || own_connection(u)) continue;
        const bool its =
            u->weighing == first || (u->weighing < 0 && u->census == g_census.number &&
                                     std::ranges::find(u->holders, std::uint32_t(first)) != u->holders.end());
        if (its && (!n.use || connection_before(u, n.use))) n.use = u;
    }
    return n;
}

void cut_for_budget(Client_Use* u, const Holder_Now& h) {
    const std::size_t budget = clients_descriptor_budget();
    auto shows = [](std::uint64_t px) {
        return px ? std::to_string(px) + " pixels on the screens" : std::string("nothing on the screens");
    };
    std::string holder;
    if (!h.found)
        holder = "its holders not looked for yet (it came since the last look, or its socket was not found)";
    else if (h.pid == 0)
        holder = "its socket is held by no process the compositor can read, as are " +
                 std::to_string(h.connections - 1) + " other connections' (" + std::to_string(h.held) +
                 " descriptors together, showing " + shows(h.shown_px) + ")";
    else
        holder = "its socket is held by " + process_name(h.pid) + " (pid " + std::to_string(h.pid) + "), holding " +
                 std::to_string(h.connections) + (h.connections == 1 ? " connection" : " connections") + " of " +
                 std::to_string(h.held) + " descriptors, " + std::to_string(excess_of(h)) + " past what it shows (" +
                 shows(h.shown_px) + ")";
    cut_off_for(u,
                "the clients together reached the " + std::to_string(budget) +
                    " descriptors they may hold; this connection held " + std::to_string(held_by(u)) + " and showed " +
                    shows(u->census == g_census.number ? u->shown_px : 0) + "; " + holder,
                "the clients together hold every descriptor they may (" + std::to_string(budget) +
                    "); the processes holding this connection held the most past what they show",
                h.found && h.pid > 0 ? h.pid : u->pid);
}

// After a client's new pool or descriptors: past the budget the connection that goes first
// is cut, which may be the client.
void check_budget() {
    if (g_held <= clients_descriptor_budget()) return;
    const Next_Cut n = next_cut();
    if (n.held_after_cuts > clients_descriptor_budget() && n.use) cut_for_budget(n.use, n.holder);
}

// A newcomer (`newcomer` when it is counted already) takes a place while the clients hold
// less than the budget; at the budget it takes that of a connection whose holder holds past
// what it shows, else it is refused.
bool room_for_newcomer(const Client_Use* newcomer = nullptr) {
    const std::size_t budget = clients_descriptor_budget();
    const std::size_t its = newcomer ? held_by(newcomer) : 0;
    if (g_held - its < budget) return true;
    const Next_Cut n = next_cut(newcomer);
    if (n.held_after_cuts - std::min(n.held_after_cuts, its) < budget) return true;
    if (n.use && excess_of(n.holder) > 0) {
        cut_for_budget(n.use, n.holder);
        return true;
    }
    return false;
}

void check_pools(Client_Use* u) {
    const Client_Limits& l = limits_of(u);
    if (u->pools.size() > l.pools)
        over_limit(u, "shared-memory pools", u->pools.size(), l.pools);
    else if (u->pool_bytes > l.pool_bytes)
        over_limit(u, "bytes of shared-memory pools", u->pool_bytes, l.pool_bytes);
    else
        check_budget();
}

void pool_release(Pool_Use* p) {
    if (--p->holders > 0) return;
    if (Client_Use* u = p->owner) {
        u->pool_bytes -= p->bytes;
        // Thousands for Xwayland: the last takes its place.
        u->pools[p->at] = u->pools.back();
        u->pools[p->at]->at = p->at;
        u->pools.pop_back();
        if (u->new_buffer_pool == p) u->new_buffer_pool = nullptr;
    }
    --g_held;
    delete p;
}

void on_pool_gone(wl_listener* l, void*) {
    Pool_Use* p = wl_container_of(l, p, pool_gone);
    wl_list_remove(&p->pool_gone.link);
    pool_release(p);
}

void on_buffer_gone(wl_listener* l, void*) {
    Buffer_Hold* b = wl_container_of(l, b, gone);
    wl_list_remove(&b->gone.link);
    pool_release(b->pool);
    delete b;
}

wl_iterator_result count_one(wl_resource*, void* n) {
    ++*static_cast<std::size_t*>(n);
    return WL_ITERATOR_CONTINUE;
}

void on_created(wl_listener* l, void* data) {
    Client_Use* u = wl_container_of(l, u, created);
    auto* r = static_cast<wl_resource*>(data);
    if (++u->objects >= u->recount_at) {
        std::size_t n = 0;
        wl_client_for_each_resource(u->client, count_one, &n);
        u->objects = n;
        const std::size_t limit = limits_of(u).objects;
        if (n > limit) over_limit(u, "protocol objects", n, limit);
        // Far from the limit the next count waits until it could be passed.
        u->recount_at = n + std::max(recount_step, limit > n ? limit - n : 0);
    }
    if (u->cut) return;
    const std::uint32_t id = wl_resource_get_id(r);
    const char* cls = wl_resource_get_class(r);
    if (u->new_pool_id && id == u->new_pool_id && std::strcmp(cls, "wl_shm_pool") == 0) {
        u->new_pool_id = 0;
        auto* p = new Pool_Use{u, u->new_pool_bytes, 1, {}, u->pools.size()};
        p->pool_gone.notify = on_pool_gone;
        wl_resource_add_destroy_listener(r, &p->pool_gone);
        u->pools.push_back(p);
        ++g_held;
        u->pool_bytes += p->bytes;
        check_pools(u);
    } else if (u->new_buffer_pool && id == u->new_buffer_id && std::strcmp(cls, "wl_buffer") == 0) {
        // The pool of a request that made no buffer may have gone since: its release let go.
        Pool_Use* pool = std::exchange(u->new_buffer_pool, nullptr);
        auto* b = new Buffer_Hold{pool, {}};
        ++b->pool->holders;
        b->gone.notify = on_buffer_gone;
        wl_resource_add_destroy_listener(r, &b->gone);
    }
}

std::vector<Client_Use*> g_unjudged;  // connections not made on the Wayland socket, to judge
std::vector<Client_Use*> g_fds_due;   // clients with too many descriptors on their way at a read
bool g_budget_due = false;            // descriptors read past the budget
wl_event_source* g_judge_idle = nullptr;

void on_client_gone(wl_listener* l, void*) {
    Client_Use* u = wl_container_of(l, u, gone);
    wl_list_remove(&u->created.link);
    wl_list_remove(&u->gone.link);
    wl_list_remove(&u->link);
    g_held -= (u->own ? 0 : connection_descriptors) + u->fds_in_flight;
    if (u->socket >= 0 && static_cast<std::size_t>(u->socket) < g_by_socket.size() && g_by_socket[u->socket] == u)
        g_by_socket[u->socket] = nullptr;
    // Their resources go after the client's signal.
    for (Pool_Use* p : u->pools) p->owner = nullptr;
    std::erase(g_unjudged, u);
    std::erase(g_fds_due, u);
    delete u;
}

Client_Use* use_of(const wl_client* client) {
    wl_listener* l = wl_client_get_destroy_listener(const_cast<wl_client*>(client), on_client_gone);
    if (!l) return nullptr;
    Client_Use* u = wl_container_of(l, u, gone);
    return u;
}

Pool_Use* pool_of(wl_resource* pool) {
    wl_listener* l = wl_resource_get_destroy_listener(pool, on_pool_gone);
    if (!l) return nullptr;
    Pool_Use* p = wl_container_of(l, p, pool_gone);
    return p;
}

// Once the loop turn is over: a client with too many descriptors still on their way once the
// requests read with them were handled is cut off, the budget is checked again after
// descriptors read past it, and the connections made elsewhere than on the Wayland socket are
// judged as newcomers (by then the compositor's own are marked).
void judge_late(void*) {
    g_judge_idle = nullptr;
    for (Client_Use* u : std::exchange(g_fds_due, {})) {
        u->fds_check_due = false;
        if (u->fds_in_flight > fds_in_flight_max)
            cut_off(u, "descriptors sent that no request took", u->fds_in_flight, fds_in_flight_max);
    }
    if (std::exchange(g_budget_due, false)) check_budget();
    for (Client_Use* u : std::exchange(g_unjudged, {})) {
        if (u->cut || own_connection(u) || room_for_newcomer(u)) continue;
        u->cut = true;
        TLOG(WLR_ERROR,
             "Wayland client refused on a listener of its own: the clients hold %zu descriptors, all they may hold "
             "together",
             g_held);
        client_end_soon(u->client);
    }
}

void judge_soon(wl_client* client) {
    if (!g_judge_idle)
        g_judge_idle =
            wl_event_loop_add_idle(wl_display_get_event_loop(wl_client_get_display(client)), judge_late, nullptr);
}

// The figures times `factor`, the pools' at most `share`th of the descriptor limit.
Client_Limits scaled_limits(std::size_t factor, std::size_t share) {
    Client_Limits l{objects_max * factor, pools_max * factor, pool_bytes_max * factor};
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        l.pools = std::min<std::size_t>(l.pools, std::max<std::size_t>(16, files.rlim_cur / share));
    return l;
}

}  // namespace

namespace {
rlimit g_started_files{};
// In a forked child: the limit the compositor was started with.
void restore_started_files() {
    setrlimit(RLIMIT_NOFILE, &g_started_files);
}
}  // namespace

void descriptor_limit_raise() {
    if (getrlimit(RLIMIT_NOFILE, &g_started_files) != 0 || g_started_files.rlim_cur >= g_started_files.rlim_max) return;
    rlimit raised = g_started_files;
    raised.rlim_cur = raised.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        TLOG(WLR_ERROR, "could not raise the descriptor limit from %llu to %llu: %s",
             static_cast<unsigned long long>(g_started_files.rlim_cur),
             static_cast<unsigned long long>(raised.rlim_cur), std::strerror(errno));
        return;
    }
    pthread_atfork(nullptr, nullptr, restore_started_files);
    TLOG(WLR_INFO, "descriptor limit raised from %llu to %llu; the programs it starts get %llu",
         static_cast<unsigned long long>(g_started_files.rlim_cur), static_cast<unsigned long long>(raised.rlim_cur),
         static_cast<unsigned long long>(g_started_files.rlim_cur));
}

const Client_Limits& client_limits() {
    static const Client_Limits limits = scaled_limits(1, 4);
    return limits;
}

const Client_Limits& xwayland_limits() {
    static const Client_Limits limits = scaled_limits(xwayland_factor, 2);
    return limits;
}

namespace {
bool g_on_socket = false;  // the client being made was taken on the Wayland socket
}  // namespace

void client_limits_watch(wl_client* client, const tanvo_server* server) {
    g_server = server;
    auto* u = new Client_Use{client, server};
    wl_client_get_credentials(client, &u->pid, nullptr, nullptr);
    u->serial = ++g_serial;
    if (!g_on_socket) {
        g_unjudged.push_back(u);
        judge_soon(client);
    }
    wl_list_insert(g_uses.prev, &u->link);
    g_held += connection_descriptors;
    u->socket = wl_client_get_fd(client);
    if (u->socket >= 0) {
        if (g_by_socket.size() <= static_cast<std::size_t>(u->socket)) g_by_socket.resize(u->socket + 1);
        g_by_socket[u->socket] = u;
    }
    u->recount_at = client_limits().objects;
    u->created.notify = on_created;
    wl_client_add_resource_created_listener(client, &u->created);
    u->gone.notify = on_client_gone;
    wl_client_add_destroy_listener(client, &u->gone);
}

void client_limits_mark_own(wl_client* client) {
    // Its connection comes from the compositor's reserve, not from what the clients may hold.
    if (Client_Use* u = use_of(client); u && !u->own) {
        u->own = true;
        g_held -= connection_descriptors;
    }
}

bool client_limits_own(const wl_client* client) {
    const Client_Use* u = use_of(client);
    return u && own_connection(u);
}

void client_limits_request(const wl_protocol_logger_message* m) {
    // The descriptors it takes are no longer on their way (a pool's is counted as the pool).
    if (const char* sig = m->message->signature; std::strchr(sig, 'h')) {
        if (Client_Use* u = use_of(wl_resource_get_client(m->resource))) {
            const auto took = std::min<std::size_t>(std::count(sig, sig + std::strlen(sig), 'h'), u->fds_in_flight);
            u->fds_in_flight -= took;
            g_held -= took;
        }
    }
    const wl_interface* iface = wl_resource_get_interface(m->resource);
    const bool shm = iface == &wl_shm_interface, pool = iface == &wl_shm_pool_interface;
    if (!shm && !pool) return;
    Client_Use* u = use_of(wl_resource_get_client(m->resource));
    if (!u || u->cut) return;
    if (shm && m->message_opcode == shm_create_pool && m->arguments_count >= 3) {
        u->new_pool_id = m->arguments[0].n;
        u->new_pool_bytes = m->arguments[2].i > 0 ? static_cast<std::uint64_t>(m->arguments[2].i) : 0;
    } else if (pool && m->message_opcode == pool_create_buffer && m->arguments_count >= 1) {
        u->new_buffer_id = m->arguments[0].n;
        u->new_buffer_pool = pool_of(m->resource);
    } else if (pool && m->message_opcode == pool_resize && m->arguments_count >= 1) {
        // Pools only grow (wlroots refuses a smaller size); the size counts as asked.
        Pool_Use* p = pool_of(m->resource);
        const std::int32_t size = m->arguments[0].i;
        if (!p || p->owner != u || size <= 0 || static_cast<std::uint64_t>(size) <= p->bytes) return;
        u->pool_bytes += static_cast<std::uint64_t>(size) - p->bytes;
        p->bytes = static_cast<std::uint64_t>(size);
        check_pools(u);
    }
}

}  // namespace comp

namespace comp {

void client_fds_received(int socket, const msghdr* msg) {
    if (socket < 0 || static_cast<std::size_t>(socket) >= g_by_socket.size() || !g_by_socket[socket]) return;
    Client_Use* u = g_by_socket[socket];
    std::size_t n = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(msg), c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(0))
            n += (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    if (!n) return;
    u->fds_in_flight += n;
    g_held += n;
    // The requests read with them, which take them, are handled after the read: what is left
    // is judged once they are.
    if (u->fds_in_flight > fds_in_flight_max && !u->fds_check_due) {
        u->fds_check_due = true;
        g_fds_due.push_back(u);
        judge_soon(u->client);
    }
    if (g_held > clients_descriptor_budget()) {
        g_budget_due = true;
        judge_soon(u->client);
    }
}

std::size_t clients_descriptor_budget() {
    static const std::size_t budget = [] {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return std::size_t(1) << 20;
        const std::size_t limit = files.rlim_cur;
        const std::size_t reserve = std::max<std::size_t>(512, limit / 8);
        return limit > reserve + 64 ? limit - reserve : 64;
    }();
    return budget;
}

namespace {

constexpr int listen_pause_ms = 250;

int listening_resume(void* data) {
    auto* l = static_cast<Listening*>(data);
    if (l->source) wl_event_source_fd_update(l->source, WL_EVENT_READABLE);
    return 0;
}

}  // namespace

wl_event_source* listening_start(Listening& l, wl_event_loop* loop, int fd, int (*accept)(int, std::uint32_t, void*),
                                 void* data) {
    l.resume = wl_event_loop_add_timer(loop, listening_resume, &l);
    l.source = l.resume ? wl_event_loop_add_fd(loop, fd, WL_EVENT_READABLE, accept, data) : nullptr;
    if (!l.source) listening_finish(l);
    return l.source;
}

int listening_accept(Listening& l, int fd, int flags) {
    for (;;) {
        const int cfd = accept4(fd, nullptr, nullptr, flags);
        if (cfd >= 0) {
            if (l.said) TLOG(WLR_INFO, "%s socket: taking connections again", l.what);
            l.said = false;
            return cfd;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return -1;
        if (!l.said)
            TLOG(WLR_ERROR,
                 "%s socket: no descriptor left for a new connection (%s); not taking any for %d ms at a "
                 "time until one is",
                 l.what, std::strerror(errno), listen_pause_ms);
        l.said = true;
        listening_pause(l);
        return -1;
    }
}

void listening_pause(Listening& l) {
    wl_event_source_fd_update(l.source, 0);
    wl_event_source_timer_update(l.resume, listen_pause_ms);
}

void listening_finish(Listening& l) {
    if (l.resume) wl_event_source_remove(l.resume);
    if (l.source) wl_event_source_remove(l.source);
    l.resume = l.source = nullptr;
    l.said = false;
}

namespace {

struct Wayland_Socket {
    wl_display* display = nullptr;
    int fd = -1, lock_fd = -1;
    std::string name, path, lock_path;
    Listening listening{"Wayland"};
};
Wayland_Socket g_socket;

int wayland_accept(int fd, std::uint32_t, void*) {
    // A few a turn, so that a burst of connections leaves the other clients their turn.
    for (int i = 0; i < 16; ++i) {
        const int cfd = listening_accept(g_socket.listening, fd, SOCK_CLOEXEC);
        if (cfd < 0) break;
        if (!room_for_newcomer()) {
            // Until a client goes there is no room: the next are taken a moment later, so that
            // a program connecting again and again costs the loop little.
            TLOG(WLR_ERROR,
                 "Wayland client refused: the clients hold %zu descriptors, all they may hold together; taking no "
                 "new one for %d ms",
                 g_held, listen_pause_ms);
            close(cfd);
            listening_pause(g_socket.listening);
            break;
        }
        g_on_socket = true;
        if (!wl_client_create(g_socket.display, cfd)) close(cfd);
        g_on_socket = false;
    }
    return 0;
}

bool socket_at(const std::string& runtime, int n) {
    Wayland_Socket& w = g_socket;
    w.name = "wayland-" + std::to_string(n);
    w.path = runtime + "/" + w.name;
    w.lock_path = w.path + ".lock";
    sockaddr_un addr{};
    if (w.path.size() >= sizeof addr.sun_path) return false;
    // The lock is a file of the user's own there, never what a link there names (a link left in
    // the runtime folder would have the file made wherever it points): a name that holds
    // anything else is passed over.
    w.lock_fd = open(w.lock_path.c_str(), O_CREAT | O_CLOEXEC | O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                     S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    if (w.lock_fd < 0) {
        if (errno == ELOOP)
            TLOG(WLR_ERROR, "Wayland socket %s: its lock is a symbolic link \xe2\x80\x94 not used", w.path.c_str());
        return false;
    }
    struct stat st{};
    if (fstat(w.lock_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        TLOG(WLR_ERROR, "Wayland socket %s: its lock is not a file of this user's \xe2\x80\x94 not used",
             w.path.c_str());
        close(w.lock_fd);
        w.lock_fd = -1;
        return false;
    }
    if (flock(w.lock_fd, LOCK_EX | LOCK_NB) != 0 || (lstat(w.path.c_str(), &st) != 0 && errno != ENOENT)) {
        close(w.lock_fd);
        w.lock_fd = -1;
        return false;
    }
    // The lock is ours: a socket left there is another compositor's that ended.
    unlink(w.path.c_str());
    w.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, w.path.c_str(), w.path.size() + 1);
    if (w.fd < 0 || bind(w.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(w.fd, 128) != 0) {
        TLOG(WLR_ERROR, "Wayland socket %s: %s", w.path.c_str(), std::strerror(errno));
        if (w.fd >= 0) close(w.fd);
        close(w.lock_fd);
        unlink(w.lock_path.c_str());
        w.fd = w.lock_fd = -1;
        return false;
    }
    return true;
}

}  // namespace

const char* wayland_socket_open(wl_display* display) {
    Wayland_Socket& w = g_socket;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        TLOG(WLR_ERROR, "XDG_RUNTIME_DIR is not set: there is no folder for the Wayland socket");
        return nullptr;
    }
    for (int n = 1; n <= 32 && w.fd < 0; ++n) socket_at(runtime, n);
    if (w.fd < 0) return nullptr;
    w.display = display;
    if (!listening_start(w.listening, wl_display_get_event_loop(display), w.fd, wayland_accept, nullptr)) {
        wayland_socket_close();
        return nullptr;
    }
    return w.name.c_str();
}

void wayland_socket_close() {
    Wayland_Socket& w = g_socket;
    listening_finish(w.listening);
    if (w.fd >= 0) {
        close(w.fd);
        unlink(w.path.c_str());
    }
    if (w.lock_fd >= 0) {
        close(w.lock_fd);
        unlink(w.lock_path.c_str());
    }
    w.fd = w.lock_fd = -1;
}

}  // namespace comp

// libwayland reads every client's requests and descriptors with recvmsg: the compositor defines
// it (libwayland's calls reach the program's own first) to count the descriptors each client
// sends. Other threads' calls only pass through.
extern "C" __attribute__((visibility("default"))) ssize_t recvmsg(int fd, msghdr* msg, int flags) {
    const ssize_t n = syscall(SYS_recvmsg, fd, msg, flags);
    thread_local const bool main_thread = gettid() == getpid();
    if (n >= 0 && main_thread && msg->msg_controllen > 0) comp::client_fds_received(fd, msg);
    return n;
}
