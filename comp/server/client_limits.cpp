// A client's objects are counted as libwayland makes them (its resource-created signal);
// the count is made exact again, by walking the client's objects, only when it passes the
// next mark, so that making an object costs a few instructions however many a client holds.
// Pools are seen through the protocol logger (their sizes and the buffers made from them)
// and followed by their resources: wlroots keeps a pool's mapping and descriptor while its
// resource or a buffer made from it lives.
#include "comp/server/client_limits.hpp"

#include "comp/server/log.hpp"
#include "comp/server/server.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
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
    std::size_t objects = 0;  // the last exact count and the objects made since
    std::size_t recount_at = 0;
    std::vector<Pool_Use*> pools;
    std::uint64_t pool_bytes = 0;
    std::uint32_t new_pool_id = 0, new_buffer_id = 0;  // asked for by the request being handled
    std::uint64_t new_pool_bytes = 0;
    Pool_Use* new_buffer_pool = nullptr;
    bool cut = false;
    wl_listener created, gone;
};

// A pool, while its resource or a buffer made from it lives; its client may go first.
struct Pool_Use {
    Client_Use* owner;
    std::uint64_t bytes;
    int holders = 1;
    wl_listener pool_gone;
};

struct Buffer_Hold {
    Pool_Use* pool;
    wl_listener gone;
};

bool own_xwayland(const Client_Use* u) {
    const tanvo_server* s = u->server;
    return s && s->xwayland && s->xwayland->server && s->xwayland->server->client == u->client;
}

const Client_Limits& limits_of(const Client_Use* u) {
    return own_xwayland(u) ? xwayland_limits() : client_limits();
}

void cut_off(Client_Use* u, const char* what, unsigned long long count, unsigned long long limit) {
    if (u->cut) return;
    u->cut = true;
    pid_t pid = 0;
    wl_client_get_credentials(u->client, &pid, nullptr, nullptr);
    // The compositor made its own Xwayland's socket: its credentials name the compositor.
    const std::string name = own_xwayland(u) ? "Xwayland" : process_name(pid);
    TLOG(WLR_ERROR, "Wayland client %s (pid %d) cut off: %llu %s, over the limit of %llu", name.c_str(),
         static_cast<int>(pid), count, what, limit);
    wl_client_post_implementation_error(u->client, "too many %s (the limit is %llu)", what, limit);
    client_end_soon(u->client);
}

void check_pools(Client_Use* u) {
    const Client_Limits& l = limits_of(u);
    if (u->pools.size() > l.pools)
        cut_off(u, "shared-memory pools", u->pools.size(), l.pools);
    else if (u->pool_bytes > l.pool_bytes)
        cut_off(u, "bytes of shared-memory pools", u->pool_bytes, l.pool_bytes);
}

void pool_release(Pool_Use* p) {
    if (--p->holders > 0) return;
    if (Client_Use* u = p->owner) {
        u->pool_bytes -= p->bytes;
        std::erase(u->pools, p);
    }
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
        if (n > limit) cut_off(u, "protocol objects", n, limit);
        // Far from the limit the next count waits until it could be passed.
        u->recount_at = n + std::max(recount_step, limit > n ? limit - n : 0);
    }
    if (u->cut) return;
    const std::uint32_t id = wl_resource_get_id(r);
    const char* cls = wl_resource_get_class(r);
    if (u->new_pool_id && id == u->new_pool_id && std::strcmp(cls, "wl_shm_pool") == 0) {
        u->new_pool_id = 0;
        auto* p = new Pool_Use{u, u->new_pool_bytes, 1, {}};
        p->pool_gone.notify = on_pool_gone;
        wl_resource_add_destroy_listener(r, &p->pool_gone);
        u->pools.push_back(p);
        u->pool_bytes += p->bytes;
        check_pools(u);
    } else if (u->new_buffer_pool && id == u->new_buffer_id && std::strcmp(cls, "wl_buffer") == 0) {
        // The pool of a request that made no buffer may have gone since.
        Pool_Use* pool = std::exchange(u->new_buffer_pool, nullptr);
        if (std::ranges::find(u->pools, pool) == u->pools.end()) return;
        auto* b = new Buffer_Hold{pool, {}};
        ++b->pool->holders;
        b->gone.notify = on_buffer_gone;
        wl_resource_add_destroy_listener(r, &b->gone);
    }
}

void on_client_gone(wl_listener* l, void*) {
    Client_Use* u = wl_container_of(l, u, gone);
    wl_list_remove(&u->created.link);
    wl_list_remove(&u->gone.link);
    for (Pool_Use* p : u->pools) p->owner = nullptr;  // their resources go after the client's signal
    delete u;
}

Client_Use* use_of(wl_client* client) {
    wl_listener* l = wl_client_get_destroy_listener(client, on_client_gone);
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

void client_limits_watch(wl_client* client, const tanvo_server* server) {
    auto* u = new Client_Use{client, server};
    u->recount_at = client_limits().objects;
    u->created.notify = on_created;
    wl_client_add_resource_created_listener(client, &u->created);
    u->gone.notify = on_client_gone;
    wl_client_add_destroy_listener(client, &u->gone);
}

void client_limits_request(const wl_protocol_logger_message* m) {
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
