// The compositor's IPC socket: connections, framing, requests and event delivery.
#include "comp/ipc/ipc.hpp"
#include "comp/effects/glass.hpp"
#include "comp/output/mirror.hpp"
#include "comp/ipc/words.hpp"

#include "comp/output/capture.hpp"
#include "comp/protocols/ext_workspace.hpp"
#include "comp/protocols/taskbar.hpp"
#include "comp/ipc/ipc_command.hpp"
#include "comp/output/draw.hpp"
#include "comp/ipc/menu_parse.hpp"
#include "comp/server/client_limits.hpp"
#include "comp/server/server.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace comp {

int g_ipc_caller_fd = -1;

struct zvo_ipc_client {
    wl_list link;
    tanvo_server* server;
    int fd;
    wl_event_source* src;
    wl_event_source* reap;
    char* buf;  // received bytes not yet dispatched
    std::size_t len, cap;
    char* out;  // frames the socket did not take yet: bytes out_at..out_len
    std::size_t out_at, out_len, out_cap;
    std::size_t out_largest;  // the largest frame queued since the queue was last empty
    bool subscribed, dead;
    bool waiting;  // the socket was full: the loop tells when it takes more
    bool awaits;   // asked for frames or a menu's answer, which come when they come
    pid_t pid;     // the peer's process when it connected
    std::int64_t last_word_ms;  // when it connected or its latest request came
};

namespace {

// Bytes of replies and events waiting for a slow reader before the connection is dropped:
// 4 MiB and two frames the size of the largest it waits for (a list of thousands of
// windows is several MiB, and its reader may ask again, or for something else, before it
// took the last); and the room of every connection's queue together. A queue that held
// more than a few KiB is let go once the socket took it.
constexpr std::size_t ipc_max_queued = 4u << 20;
constexpr std::size_t ipc_max_queued_total = 256u << 20;
constexpr std::size_t ipc_queue_kept = 64u << 10;
// Connections open at once, and the receive buffers of them all together (a request may
// be 1 MiB, so a few dozen may be on their way at once). When every place is taken, a new
// connection takes the place of one that keeps it for nothing (see `place_for_newcomer`).
constexpr int ipc_max_connections = 128;
// A connection silent this long, with nothing asked, waiting or on its way, is quiet.
constexpr std::int64_t ipc_quiet_ms = 1000;
// A program holding more places than this gives one of them up, subscribed or not, to
// another program's new connection when no place is quiet.
constexpr int ipc_places_per_program = 16;
constexpr std::size_t ipc_max_buffered = 64u << 20;
// A receive buffer keeps this much room; what a large frame needed is given back after it.
constexpr std::size_t ipc_read_room = 4096;

struct ipc_state {
    bool on;
    int fd;
    wl_event_source* src;
    char path[sizeof(sockaddr_un::sun_path)];
    wl_list clients;  // zvo_ipc_client.link
    int connections;  // live ones
    std::size_t buffered;    // capacity of every receive buffer
    std::size_t queue_room;  // capacity of every send queue
    wl_event_source* flush;  // idle source writing the queued events
};
ipc_state g_ipc = {false, -1, nullptr, {}, {}, 0, 0, 0, nullptr};

char g_ipc_error[256];

// A refusal that a peer can repeat at will is logged at most once a second, with the
// number of those not logged.
struct Refusals {
    std::int64_t last_ms = -1000000;
    unsigned quiet = 0;
    char note[48] = "";  // how many were not logged since the last line, when any
    bool due() {
        const std::int64_t now = mono_ms();
        if (now - last_ms < 1000) {
            ++quiet;
            return false;
        }
        last_ms = now;
        if (quiet)
            std::snprintf(note, sizeof note, " (%u more not logged)", quiet);
        else
            note[0] = 0;
        quiet = 0;
        return true;
    }
};
Refusals g_refused_connections, g_refused_input, g_refused_types, g_dropped_readers, g_refused_replies;
Refusals g_places_given;  // connections closed for a newcomer

// The capacity a buffer of `cap` grows to for `need` bytes: doubled from `first` on.
std::size_t grown_cap(std::size_t cap, std::size_t need, std::size_t first) {
    std::size_t c = cap ? cap : first;
    while (c < need) c *= 2;
    return c;
}

bool grow(char** data, std::size_t* cap, std::size_t need, std::size_t first) {
    if (need <= *cap) return true;
    const std::size_t c = grown_cap(*cap, need, first);
    char* p = static_cast<char*>(std::realloc(*data, c));
    if (!p) return false;
    *data = p;
    *cap = c;
    return true;
}

void ipc_client_destroy(zvo_ipc_client* c) {
    capture_client_gone(c);
    menu_forget_asker(c);
    if (c->reap) wl_event_source_remove(c->reap);
    if (c->src) wl_event_source_remove(c->src);
    close(c->fd);
    wl_list_remove(&c->link);
    g_ipc.buffered -= c->cap;
    g_ipc.queue_room -= c->out_cap;
    --g_ipc.connections;
    std::free(c->buf);
    std::free(c->out);
    std::free(c);
}

void ipc_client_reap_idle(void* data) {
    auto* c = static_cast<zvo_ipc_client*>(data);
    c->reap = nullptr;  // an idle source is gone once it has run
    ipc_client_destroy(c);
}

void mark_dead(zvo_ipc_client* c) {
    if (c->dead) return;
    c->dead = true;
    c->reap = wl_event_loop_add_idle(c->server->loop, ipc_client_reap_idle, c);
}

std::size_t queued(const zvo_ipc_client* c) {
    return c->out_len - c->out_at;
}

void wait_writable(zvo_ipc_client* c, bool on) {
    if (c->waiting == on) return;
    c->waiting = on;
    wl_event_source_fd_update(c->src, on ? WL_EVENT_READABLE | WL_EVENT_WRITABLE : WL_EVENT_READABLE);
}

// Appends the pieces to the queue; past the cap (a reader that stopped) the connection
// is dropped. False when the client is dead.
bool enqueue(zvo_ipc_client* c, const iovec* parts, int n) {
    if (c->dead) return false;
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += parts[i].iov_len;
    if (c->out_at == c->out_len) c->out_largest = 0;
    const std::size_t bound = ipc_max_queued + 2 * std::max(c->out_largest, total);
    if (queued(c) + total > bound) {
        if (g_dropped_readers.due())
            TLOG(WLR_ERROR, "IPC: a connection left more than %zu MiB unread; closing it%s", bound >> 20,
                 g_dropped_readers.note);
        mark_dead(c);
        return false;
    }
    c->out_largest = std::max(c->out_largest, total);
    if (c->out_at == c->out_len) {
        c->out_at = c->out_len = 0;
    } else if (c->out_at > 0 && c->out_len + total > c->out_cap) {
        std::memmove(c->out, c->out + c->out_at, queued(c));
        c->out_len -= c->out_at;
        c->out_at = 0;
    }
    const std::size_t need = c->out_len + total;
    if (need > c->out_cap && g_ipc.queue_room - c->out_cap + grown_cap(c->out_cap, need, 4096) > ipc_max_queued_total) {
        if (g_dropped_readers.due())
            TLOG(WLR_ERROR,
                 "IPC: unread replies and events hold %zu MiB already; closing a connection that leaves more%s",
                 g_ipc.queue_room >> 20, g_dropped_readers.note);
        mark_dead(c);
        return false;
    }
    const std::size_t had = c->out_cap;
    if (!grow(&c->out, &c->out_cap, need, 4096)) {
        mark_dead(c);
        return false;
    }
    g_ipc.queue_room = g_ipc.queue_room - had + c->out_cap;
    for (int i = 0; i < n; ++i) {
        std::memcpy(c->out + c->out_len, parts[i].iov_base, parts[i].iov_len);
        c->out_len += parts[i].iov_len;
    }
    return true;
}

// One send of the queue (the socket takes all of it, or is full after what it took).
// False when the connection died.
bool flush_queue(zvo_ipc_client* c) {
    if (c->dead) return false;
    while (queued(c) > 0) {
        ssize_t w = send(c->fd, c->out + c->out_at, queued(c), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (w < 0) {
            mark_dead(c);
            return false;
        }
        c->out_at += static_cast<std::size_t>(w);
        if (queued(c) > 0) break;  // a partial write: the socket is full
    }
    if (queued(c) == 0) {
        c->out_at = c->out_len = 0;
        if (c->out_cap > ipc_queue_kept) {
            g_ipc.queue_room -= c->out_cap;
            std::free(c->out);
            c->out = nullptr;
            c->out_cap = 0;
        }
    }
    wait_writable(c, queued(c) > 0);
    return true;
}

// Writes the pieces of one frame after what is queued, with one system call when the
// socket takes them; the rest waits in the queue. False when the client died.
bool send_parts(zvo_ipc_client* c, iovec* parts, int n) {
    if (c->dead) return false;
    if (queued(c) > 0) {
        if (!enqueue(c, parts, n)) return false;
        return c->waiting || flush_queue(c);  // a full socket says when it takes more
    }
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = static_cast<std::size_t>(n);
    ssize_t w;
    do w = sendmsg(c->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (w < 0 && errno == EINTR);
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        mark_dead(c);
        return false;
    }
    std::size_t sent = w > 0 ? static_cast<std::size_t>(w) : 0;
    int first = 0;
    while (first < n && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
    if (first == n) return true;
    parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
    parts[first].iov_len -= sent;
    if (!enqueue(c, parts + first, n - first)) return false;
    wait_writable(c, true);
    return true;
}

void reply_failure(zvo_ipc_client* c, std::uint32_t type, const char* error);

void ipc_send_reply(zvo_ipc_client* c, std::uint32_t type, const char* payload, std::size_t len) {
    if (len > ipc_max_reply) {
        // Past what a client reads: the failure instead of a frame it would refuse.
        if (g_refused_replies.due())
            TLOG(WLR_ERROR, "IPC: a reply of %zu MiB is past the %u MiB a client reads; a failure goes instead%s",
                 len >> 20, ipc_max_reply >> 20, g_refused_replies.note);
        reply_failure(c, type, "the reply is larger than 64 MiB");
        return;
    }
    char h[ipc_header_size];
    compipc::encode_header(h, type, static_cast<std::uint32_t>(len));
    iovec parts[2] = {{h, sizeof h}, {const_cast<char*>(payload), len}};
    send_parts(c, parts, len ? 2 : 1);
}

// Sends a frame with descriptors attached to its first byte. Descriptors cannot ride
// queued bytes, so what is queued goes first; when it cannot, nothing is sent (0). What
// the socket does not take of the frame itself is queued. 1 when the frame went whole
// or its rest is queued, -1 when the client died.
int send_with_fds(zvo_ipc_client* c, std::uint32_t type, const char* payload, std::size_t len, const int* fds,
                  int nfds) {
    if (c->dead) return -1;
    if (queued(c) > 0 && !c->waiting && !flush_queue(c)) return -1;
    if (queued(c) > 0) return 0;
    char h[ipc_header_size];
    compipc::encode_header(h, type, static_cast<std::uint32_t>(len));
    iovec iov[2] = {{h, sizeof h}, {const_cast<char*>(payload), len}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = len ? 2 : 1;
    if (nfds > 0) {
        nfds = nfds > 4 ? 4 : nfds;
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(nfds));
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<std::size_t>(nfds));
        std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * static_cast<std::size_t>(nfds));
    }
    ssize_t w;
    do w = sendmsg(c->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (w < 0 && errno == EINTR);
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (w < 0) {
        mark_dead(c);
        return -1;
    }
    std::size_t sent = static_cast<std::size_t>(w);
    int first = 0;
    const int n = static_cast<int>(m.msg_iovlen);
    while (first < n && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
    if (first == n) return 1;
    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
    iov[first].iov_len -= sent;
    if (!enqueue(c, iov + first, n - first)) return -1;
    wait_writable(c, true);
    return 1;
}

// Queued events go out once the loop has run this turn's handlers: many events of one
// turn (a client renaming its window in a burst) leave in one write.
void flush_idle(void*) {
    g_ipc.flush = nullptr;
    zvo_ipc_client* c;
    wl_list_for_each(c, &g_ipc.clients, link) if (!c->dead && !c->waiting && queued(c) > 0) flush_queue(c);
}

void flush_soon(tanvo_server* s) {
    if (!g_ipc.flush) g_ipc.flush = wl_event_loop_add_idle(s->loop, flush_idle, nullptr);
}

void reply_text(zvo_ipc_client* c, std::uint32_t type, const char* text) {
    ipc_send_reply(c, type, text, std::strlen(text));
}

void reply_failure(zvo_ipc_client* c, std::uint32_t type, const char* error) {
    strbuf b{};
    sb_append(&b, "{\"success\":false,\"error\":", 25);
    sb_jstr(&b, error);
    sb_append(&b, "}", 1);
    if (b.failed)
        mark_dead(c);  // no memory for even the failure form
    else
        ipc_send_reply(c, type, b.data, b.len);
    sb_free(&b);
}

const char* tile_mode_name(int m) {
    static const char* const names[] = {"master", "grid", "columns", "monocle"};
    return m >= 0 && m < 4 ? names[m] : "master";
}

void write_box(strbuf* b, const wlr_box& r) {
    sb_lit(b, "{\"x\":");
    sb_int(b, r.x);
    sb_lit(b, ",\"y\":");
    sb_int(b, r.y);
    sb_lit(b, ",\"width\":");
    sb_int(b, r.width);
    sb_lit(b, ",\"height\":");
    sb_int(b, r.height);
    sb_lit(b, "}");
}

// [v0,v1,v2,v3]
void write_four(strbuf* b, int v0, int v1, int v2, int v3) {
    sb_lit(b, "[");
    sb_int(b, v0);
    sb_lit(b, ",");
    sb_int(b, v1);
    sb_lit(b, ",");
    sb_int(b, v2);
    sb_lit(b, ",");
    sb_int(b, v3);
    sb_lit(b, "]");
}

// The glass behind one node as the effects layer was told it; `seen` false when it never had any.
struct Glass_Fact {
    bool seen = false, on = false, shown = false;
    std::uint32_t record = 0;
    int x = 0, y = 0;
    Fx_Blur blur;
    bool operator==(const Glass_Fact&) const = default;
};

// Member by member, so that the bytes between members stay as the caller cleared them
// (window facts are compared as bytes).
void glass_fact(wlr_scene_node* subject, Glass_Fact* out) {
    Glass_Seen g;
    if (!subject || !glass_seen(subject, &g)) return;
    out->seen = true;
    out->on = g.on;
    out->shown = g.shown;
    out->record = g.record;
    out->x = g.x;
    out->y = g.y;
    out->blur.width = g.blur.width;
    out->blur.height = g.blur.height;
    out->blur.corners = g.blur.corners;
    out->blur.strength = g.blur.strength;
    out->blur.alpha = g.blur.alpha;
    out->blur.bottom_only = g.blur.bottom_only;
}

// A glass's record, or null when it never had any.
void write_glass(strbuf* b, const Glass_Fact& g) {
    if (!g.seen) {
        sb_append(b, "null", 4);
        return;
    }
    sb_lit(b, "{\"record\":");
    sb_int(b, g.record);
    sb_lit(b, ",\"on\":");
    sb_bool(b, g.on);
    sb_lit(b, ",\"shown\":");
    sb_bool(b, g.shown);
    sb_lit(b, ",\"x\":");
    sb_int(b, g.x);
    sb_lit(b, ",\"y\":");
    sb_int(b, g.y);
    sb_lit(b, ",\"width\":");
    sb_int(b, g.blur.width);
    sb_lit(b, ",\"height\":");
    sb_int(b, g.blur.height);
    sb_lit(b, ",\"alpha\":");
    sb_fixed(b, g.blur.alpha, 3);
    sb_lit(b, ",\"strength\":");
    sb_fixed(b, g.blur.strength, 3);
    sb_lit(b, ",\"bottom_only\":");
    sb_bool(b, g.blur.bottom_only);
    sb_lit(b, "}");
}

void write_workspaces(tanvo_server* s, strbuf* b) {
    tanvo_output* focus = current_output(s);
    sb_append(b, "[", 1);
    bool first = true;
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) {
        int count = wl_list_length(&ws->toplevels);
        char num[16];
        *std::to_chars(num, num + sizeof num - 1, ws->num).ptr = 0;
        if (count == 0 && std::strcmp(ws->name, num) == 0 && !ws->output) continue;
        if (!first) sb_append(b, ",", 1);
        first = false;
        sb_lit(b, "{\"num\":");
        sb_int(b, ws->num);
        sb_lit(b, ",\"name\":");
        sb_jstr(b, ws->name);
        sb_lit(b, ",\"focused\":");
        sb_bool(b, focus && focus->current_ws == ws);
        sb_lit(b, ",\"visible\":");
        sb_bool(b, ws->output);
        sb_lit(b, ",\"tiling\":");
        sb_bool(b, ws->layout == 1);
        sb_lit(b, ",\"tile_mode\":\"");
        sb_str(b, tile_mode_name(ws->tile_mode));
        sb_lit(b, "\",\"output\":");
        sb_jstr(b, ws->output ? ws->output->wlr_output->name : nullptr);
        sb_append(b, ",\"pref_output\":", 15);
        sb_jstr(b, ws->pref_output);
        sb_lit(b, ",\"layout\":\"");
        sb_str(b, ws->layout == 1 ? "tiling" : "floating");
        sb_lit(b, "\",\"window_count\":");
        sb_int(b, count);
        if (Box strip; overview_strip_of(ws->num, &strip)) {
            sb_append(b, ",\"overview_rect\":", 17);
            write_box(b, {strip.x, strip.y, strip.width, strip.height});
        }
        sb_append(b, "}", 1);
    }
    sb_append(b, "]", 1);
}

// What one window's entry in the window list says, read from the window. The entry's text
// is made from these alone, so an entry whose facts are what they were last time is the
// text of last time: the list keeps each window's text and makes again only that of a
// window whose facts changed (the time since its last commit, which changes always, is
// written between the two kept parts).
struct Window_Numbers {
    std::uint32_t id = 0;
    bool skip = false, focused = false, floating = false, fullscreen = false, ssd = false, urgent = false,
         minimized = false, switcher_selected = false, overview_selected = false, dim = false, shadow = false,
         icon = false, committed = false;
    pid_t pid = 0;
    int commits = 0, ws = 0, switcher = -1, overview = -1, radius = 0;
    Box rect, frame, icon_box, overview_rect, shadow_box;
    Look_Corners content, bar;
    Glass_Fact bar_glass, glass;
};
static_assert(std::is_trivially_copyable_v<Window_Numbers>);
// Facts are made in cleared memory and set member by member, so equal facts are equal
// bytes (a difference in the bytes between members only makes the text again).
bool same_numbers(const Window_Numbers& a, const Window_Numbers& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
struct Window_Entry {
    Window_Numbers numbers;
    std::string app_id, title, output, tag;
    std::string head, tail;    // the text before the idle time's number and after it
    std::uint64_t listed = 0;  // the list that wrote it last
};
std::unordered_map<std::uint32_t, Window_Entry> g_window_entries;
std::uint64_t g_window_lists = 0;

bool same_text(const std::string& kept, const char* now) {
    return std::strcmp(kept.c_str(), now ? now : "") == 0;
}

void write_window_head(strbuf* b, const Window_Numbers& n, const char* app_id, const char* title, const char* output,
                       const char* tag) {
    sb_lit(b, "{\"id\":");
    sb_int(b, n.id);
    sb_lit(b, ",\"skip\":");
    sb_bool(b, n.skip);
    sb_lit(b, ",\"app_id\":");
    sb_jstr(b, app_id);
    sb_lit(b, ",\"title\":");
    sb_jstr(b, title);
    sb_lit(b, ",\"output\":");
    sb_jstr(b, output);
    sb_lit(b, ",\"pid\":");
    sb_int(b, n.pid);
    sb_lit(b, ",\"tag\":");
    sb_jstr(b, tag);
    sb_lit(b, ",\"commits\":");
    sb_int(b, n.commits);
    sb_lit(b, ",\"idle_ms\":");
}

void write_window_tail(strbuf* b, const Window_Numbers& n) {
    sb_lit(b, ",\"ws\":");
    sb_int(b, n.ws);
    sb_lit(b, ",\"focused\":");
    sb_bool(b, n.focused);
    sb_lit(b, ",\"floating\":");
    sb_bool(b, n.floating);
    sb_lit(b, ",\"fullscreen\":");
    sb_bool(b, n.fullscreen);
    sb_lit(b, ",\"ssd\":");
    sb_bool(b, n.ssd);
    sb_lit(b, ",\"urgent\":");
    sb_bool(b, n.urgent);
    sb_lit(b, ",\"minimized\":");
    sb_bool(b, n.minimized);
    sb_lit(b, ",\"rect\":");
    write_box(b, {n.rect.x, n.rect.y, n.rect.width, n.rect.height});
    sb_append(b, ",\"frame\":", 9);
    write_box(b, {n.frame.x, n.frame.y, n.frame.width, n.frame.height});
    sb_lit(b, ",\"switcher\":");
    sb_int(b, n.switcher);
    sb_lit(b, ",\"switcher_selected\":");
    sb_bool(b, n.switcher_selected);
    sb_lit(b, ",\"overview\":");
    sb_int(b, n.overview);
    sb_lit(b, ",\"overview_selected\":");
    sb_bool(b, n.overview_selected);
    if (n.overview >= 0) {
        sb_lit(b, ",\"overview_rect\":");
        write_box(b, {n.overview_rect.x, n.overview_rect.y, n.overview_rect.width, n.overview_rect.height});
    }
    // The treatment around the content as the effects layer was told it.
    sb_lit(b, ",\"look\":{\"radius\":");
    sb_int(b, n.radius);
    sb_lit(b, ",\"dim\":");
    sb_bool(b, n.dim);
    sb_lit(b, ",\"shadow\":");
    if (n.shadow)
        write_box(b, {n.shadow_box.x, n.shadow_box.y, n.shadow_box.width, n.shadow_box.height});
    else
        sb_lit(b, "null");
    sb_lit(b, ",\"corners\":");
    write_four(b, n.content.tl, n.content.tr, n.content.br, n.content.bl);
    sb_lit(b, ",\"bar_corners\":");
    write_four(b, n.bar.tl, n.bar.tr, n.bar.br, n.bar.bl);
    sb_lit(b, ",\"bar_glass\":");
    write_glass(b, n.bar_glass);
    sb_lit(b, ",\"glass\":");
    write_glass(b, n.glass);
    sb_lit(b, "}");
    if (n.icon) {
        sb_lit(b, ",\"icon\":");
        write_box(b, {n.icon_box.x, n.icon_box.y, n.icon_box.width, n.icon_box.height});
        sb_lit(b, "}");
    } else {
        sb_lit(b, ",\"icon\":null}");
    }
}

// Query replies are written into one buffer kept between them (the loop answers one at a
// time, and what a send leaves over is copied to the client's queue), so that a reply
// costs no allocation and no fresh pages. A buffer grown past 1 MiB by an unusual reply
// is let go.
strbuf g_reply{};

// The window list is the largest reply that programs ask for often (taskbars, docks and
// switchers poll it): it is written into a buffer of its own from the text kept for each
// window whose facts did not change and the number between them. (Sent as those pieces
// without the copy, the kernel's walk over hundreds of small pieces cost more than the copy
// saved.)
strbuf g_window_text{};   // where a changed window's texts are made
strbuf g_window_reply{};  // the last list, whole (len 0 when there is none)

// What the last list was written from: the count of changes told then, the keyboard's
// window, and its windows in order with their entries, their last commits (a commit is a
// client's request, so it is told) and where their idle times stand in the list.
struct Listed {
    std::uint32_t id;
    bool committed;
    std::uint32_t idle_at, idle_len;
    std::int64_t commit_ms;
    const Window_Entry* entry;
};
std::uint64_t g_facts_changes = 1, g_listed_changes = 0;
const wlr_surface* g_listed_kb = nullptr;
std::vector<Listed> g_listed;
// Lists written from the windows' facts, and lists sent again with new idle times.
std::uint64_t g_lists_made = 0, g_lists_resent = 0;

// Whether the list may say something else than last time. A change that shows is the
// scene's damage on its output at once, until the frame that draws it is committed.
bool list_may_differ(tanvo_server* s, const wlr_surface* kb) {
    if (g_listed_changes != g_facts_changes || kb != g_listed_kb) return true;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (o->scene_output ? wlr_scene_output_needs_frame(o->scene_output) : o->wlr_output->needs_frame) return true;
    }
    return false;
}

long long idle_ms(const Listed& l, std::int64_t now) {
    return l.committed ? static_cast<long long>(now - l.commit_ms) : -1LL;
}

// One window of a list: its kept head, its idle time (its last commit and where the number
// went noted in `l`), its kept tail.
void write_listed_window(strbuf* b, const tanvo_toplevel* t, std::int64_t now, Listed& l) {
    const Window_Entry& e = *l.entry;
    l.committed = t->commits != 0;
    l.commit_ms = t->last_commit_ms;
    sb_append(b, e.head.data(), e.head.size());
    const std::size_t at = b->len;
    sb_int(b, idle_ms(l, now));
    l.idle_at = static_cast<std::uint32_t>(at);
    l.idle_len = static_cast<std::uint32_t>(b->len - at);
    sb_append(b, e.tail.data(), e.tail.size());
}

// The last list in place with its windows' idle times as they are now: false (and the
// list to be written again) when a time's number has grown or shrunk by a digit. Only the
// kept list is read, not the windows (a cache miss or two each, a tenth of the round trip
// of a 200-window list): no change was told since it was made, and every change to the
// windows' order is told.
bool retime_listed(std::int64_t now) {
    if (g_window_reply.len == 0) return false;
    for (const Listed& l : g_listed) {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, idle_ms(l, now)).ptr;
        if (static_cast<std::size_t>(end - digits) != l.idle_len) return false;
        std::memcpy(g_window_reply.data + l.idle_at, digits, l.idle_len);
    }
    return true;
}

// The last list written again from the kept texts, its windows' idle times as they are
// now; false (and the list to be made from the windows' facts) when its windows are not
// those listed last.
bool write_listed(tanvo_server* s, std::int64_t now) {
    strbuf* b = &g_window_reply;
    b->len = 0;
    b->failed = false;
    sb_append(b, "[", 1);
    std::size_t at = 0;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (at == g_listed.size() || g_listed[at].id != t->id) {
            b->len = 0;
            return false;
        }
        if (at > 0) sb_append(b, ",", 1);
        write_listed_window(b, t, now, g_listed[at]);
        ++at;
    }
    sb_append(b, "]", 1);
    if (at == g_listed.size() && !b->failed) return true;
    b->len = 0;
    return false;
}

// Lets a buffer grown past 1 MiB by an unusual list go (the next list is written anew).
void window_reply_sent() {
    if (g_window_reply.failed || g_window_reply.cap > (std::size_t(1) << 20)) sb_free(&g_window_reply);
}

}  // namespace

void window_facts_changed() {
    ++g_facts_changes;
}

namespace {

void reply_windows(zvo_ipc_client* c) {
    tanvo_server* s = c->server;
    wlr_surface* kb = s->seat->keyboard_state.focused_surface;
    const std::int64_t now = mono_ms();
    if (!list_may_differ(s, kb) && (retime_listed(now) || write_listed(s, now))) {
        ++g_lists_resent;
        ipc_send_reply(c, ZVO_MSG_GET_WINDOWS, g_window_reply.data, g_window_reply.len);
        window_reply_sent();
        return;
    }
    ++g_lists_made;
    const std::uint64_t changes = g_facts_changes;
    g_listed_changes = 0;
    g_listed.clear();
    const std::uint64_t list = ++g_window_lists;
    strbuf& b = g_window_reply;
    b.len = 0;
    b.failed = false;
    g_window_text.failed = false;
    sb_append(&b, "[", 1);
    bool first = true;
    std::size_t listed = 0;
    const bool glass = glass_any();  // else no window has glass to tell of
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (!first) sb_append(&b, ",", 1);
        first = false;
        Window_Numbers n;
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.id = t->id;
        n.skip = t->skip_taskbar;
        if (t->kind == ZVO_XWL)
            n.pid = t->xwl->pid;
        else
            n.pid = client_pid(t->xdg_toplevel->base->client->client);
        const char* app_id = tl_app_id(t);
        const char* title = t->kind == ZVO_XWL ? t->xwl->title : t->xdg_toplevel->title;
        const char* output = t->workspace && t->workspace->output ? t->workspace->output->wlr_output->name : nullptr;
        n.commits = t->commits;
        n.committed = t->commits != 0;
        n.ws = t->workspace ? t->workspace->num : 0;
        n.focused = kb && kb == tl_surface(t);
        n.floating = t->floating;
        n.fullscreen = t->fullscreen;
        n.ssd = t->ssd;
        n.urgent = t->urgent;
        n.minimized = t->minimized;
        wlr_box geo;
        toplevel_geometry(t, &geo);
        n.rect = {t->scene_tree->node.x, t->scene_tree->node.y, geo.width, geo.height};
        // The window as it is seen: with the title bar drawn above it.
        const int bar = t->ssd && t->titlebar ? titlebar_h() : 0;
        n.frame = {t->scene_tree->node.x, t->scene_tree->node.y - bar, geo.width, geo.height + bar};
        n.switcher = switcher_place_of(t->id, &n.switcher_selected);
        n.overview = overview_place_of(t->id, &n.overview_selected, &n.overview_rect);
        const Look& k = t->look;
        n.radius = k.radius;
        n.dim = k.dim;
        n.shadow = k.shadow;
        if (k.shadow) n.shadow_box = k.shadow_box;
        n.content = k.content;
        n.bar = k.bar;
        if (glass) {
            glass_fact(t->titlebar ? &t->titlebar->node : nullptr, &n.bar_glass);
            wlr_scene_buffer* main = tl_main_buffer(t);
            glass_fact(main ? &main->node : nullptr, &n.glass);
        }
        wlr_box icon;
        n.icon = taskbar_icon_box(s, t->id, &icon);
        if (n.icon) n.icon_box = {icon.x, icon.y, icon.width, icon.height};

        Window_Entry& e = g_window_entries[t->id];
        ++listed;
        const bool same = e.listed != 0 && same_numbers(e.numbers, n) && same_text(e.app_id, app_id) &&
                          same_text(e.title, title) && same_text(e.output, output) && same_text(e.tag, t->tag);
        e.listed = list;
        if (!same) {
            strbuf& text = g_window_text;
            text.len = 0;
            write_window_head(&text, n, app_id, title, output, t->tag);
            const std::size_t head = text.len;
            write_window_tail(&text, n);
            if (text.failed) {
                // A text made while memory ran out is not kept.
                e.listed = 0;
                b.failed = true;
                break;
            }
            e.head.assign(text.data, head);
            e.tail.assign(text.data + head, text.len - head);
            std::memcpy(&e.numbers, &n, sizeof n);
            e.app_id = app_id ? app_id : "";
            e.title = title ? title : "";
            e.output = output ? output : "";
            e.tag = t->tag ? t->tag : "";
        }
        g_listed.push_back({.id = t->id, .entry = &e});
        write_listed_window(&b, t, now, g_listed.back());
    }
    sb_append(&b, "]", 1);
    if (g_window_text.failed || g_window_text.cap > (std::size_t(1) << 20)) sb_free(&g_window_text);
    const bool failed = b.failed;
    if (failed)
        reply_failure(c, ZVO_MSG_GET_WINDOWS, "out of memory");
    else
        ipc_send_reply(c, ZVO_MSG_GET_WINDOWS, b.data, b.len);
    window_reply_sent();
    // The windows gone since let their texts go (the others' stay where they are).
    if (g_window_entries.size() != listed)
        std::erase_if(g_window_entries, [&](const auto& entry) { return entry.second.listed != list; });
    if (failed) {
        g_listed.clear();
    } else {
        // Written whole from what the windows said after the last change told.
        g_listed_changes = changes;
        g_listed_kb = kb;
    }
}

const char* transform_name(int t) {
    static const char* const names[] = {"normal",  "90",         "180",         "270",
                                        "flipped", "flipped-90", "flipped-180", "flipped-270"};
    return t >= 0 && t < 8 ? names[t] : "normal";
}

void write_outputs(tanvo_server* s, strbuf* b) {
    tanvo_output* focus = current_output(s);
    tanvo_output* primary = resolve_primary_output(s);
    // The screen of the window with the keyboard, else the pointer's: where a question about
    // the whole session (the quit key's) is asked.
    tanvo_output* keys = focus;
    if (tanvo_toplevel* t = toplevel_from_surface(s, s->seat->keyboard_state.focused_surface);
        t && t->workspace && t->workspace->output)
        keys = t->workspace->output;
    sb_append(b, "[", 1);
    bool first = true;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!first) sb_append(b, ",", 1);
        first = false;
        wlr_output* w = o->wlr_output;
        sb_lit(b, "{\"focused\":");
        sb_bool(b, o == focus);
        sb_lit(b, ",\"primary\":");
        sb_bool(b, o == primary);
        sb_lit(b, ",\"keyboard\":");
        sb_bool(b, o == keys);
        sb_lit(b, ",\"name\":");
        sb_jstr(b, w->name);
        sb_append(b, ",\"make\":", 8);
        sb_jstr(b, w->make);
        sb_append(b, ",\"model\":", 9);
        sb_jstr(b, w->model);
        sb_append(b, ",\"serial\":", 10);
        sb_jstr(b, w->serial);
        wlr_box box;
        output_box(o, &box);
        sb_append(b, ",\"wallpaper\":", 13);
        sb_jstr(b, wallpaper_of(o));
        sb_lit(b, ",\"wallpaper_settled\":");
        sb_bool(b, wallpaper_settled(o));
        sb_lit(b, ",\"active\":");
        sb_bool(b, output_enabled(o));
        sb_lit(b, ",\"scale\":");
        sb_fixed(b, static_cast<double>(w->scale), 6);
        sb_lit(b, ",\"transform\":\"");
        sb_str(b, transform_name(static_cast<int>(w->transform)));
        sb_lit(b, "\",\"rect\":");
        write_box(b, box);
        sb_append(b, ",\"usable\":", 10);
        write_box(b, o->usable);
        sb_lit(b, ",\"current_mode\":{\"width\":");
        sb_int(b, w->width);
        sb_lit(b, ",\"height\":");
        sb_int(b, w->height);
        sb_lit(b, ",\"refresh\":");
        sb_int(b, w->refresh);
        sb_lit(b, "},\"mirror\":");
        mirror_describe(o, b);
        // How often the blurred copy of the background under glass was made again.
        sb_lit(b, ",\"background_blurs\":");
        sb_int(b, o->opt_bg_blurs);
        sb_lit(b, ",\"modes\":[");
        bool first_mode = true;
        wlr_output_mode* m;
        wl_list_for_each(m, &w->modes, link) {
            if (!first_mode) sb_lit(b, ",");
            sb_lit(b, "{\"width\":");
            sb_int(b, m->width);
            sb_lit(b, ",\"height\":");
            sb_int(b, m->height);
            sb_lit(b, ",\"refresh\":");
            sb_int(b, m->refresh);
            sb_lit(b, "}");
            first_mode = false;
        }
        sb_append(b, "]}", 2);
    }
    sb_append(b, "]", 1);
}

void write_capabilities(tanvo_server*, strbuf* b) {
    static const char* const verbs[] = {"capture-probe",
                                        "close",
                                        "debug-destroy-output",
                                        "dictate-level",
                                        "dictate-state",
                                        "dictate-type",
                                        "dpms",
                                        "dump-layers",
                                        "exit",
                                        "float",
                                        "focus",
                                        "identify",
                                        "launcher",
                                        "lock",
                                        "menu",
                                        "minimize",
                                        "move",
                                        "move-workspace-to-output",
                                        "osd",
                                        "output",
                                        "overview",
                                        "position",
                                        "reader-popup",
                                        "resize",
                                        "restart",
                                        "seat",
                                        "shortcuts",
                                        "virtual-output",
                                        "workspace",
                                        "ws-layout",
                                        "ws-tile-mode"};
    static const char* const seat[] = {"click",     "dblclick",     "drag",    "grab",   "key-in",
                                       "move",      "press",        "release", "scroll", "swipe-begin",
                                       "swipe-end", "swipe-update", "type-in"};
    // What never changes is written once and kept.
    static const std::string fixed = [] {
        strbuf f{};
        sb_append(&f, "{\"version\":", 11);
        sb_jstr(&f, (std::string("tanvo-comp ") + prefix::version()).c_str());
        const char* sep = ",\"verbs\":[";
        for (const char* v : verbs) {
            sb_append(&f, sep, std::strlen(sep));
            sb_jstr(&f, v);
            sep = ",";
        }
        sep = "],\"seat\":[";
        for (const char* v : seat) {
            sb_append(&f, sep, std::strlen(sep));
            sb_jstr(&f, v);
            sep = ",";
        }
        const char* features =
            "],\"features\":{\"type_in\":true,\"key_in\":true,\"wait_idle\":true,\"resize\":true,"
            "\"opaque_capture\":true,\"errors\":true,\"agent_seat\":false,\"swipe\":true,"
            "\"menu\":true,\"pointer\":true}";
        sb_append(&f, features, std::strlen(features));
        std::string out = f.failed ? std::string() : std::string(f.data, f.len);
        sb_free(&f);
        return out;
    }();
    if (fixed.empty()) {
        b->failed = true;
        return;
    }
    sb_append(b, fixed.data(), fixed.size());
    // The animation clock: how often it ticked and whether it is armed (idle: false).
    sb_lit(b, ",\"clock\":{\"ticks\":");
    sb_uint(b, static_cast<unsigned long long>(anim_ticks()));
    sb_lit(b, ",\"running\":");
    sb_bool(b, anim_running());
    sb_lit(b, ",\"standins\":");
    sb_int(b, standins_count());
    sb_lit(b, ",\"cursor_step\":");
    sb_int(b, cursor_locate_step());
    // The window lists made from the windows' facts and those sent again as they were.
    sb_lit(b, "},\"window_lists\":{\"made\":");
    sb_uint(b, g_lists_made);
    sb_lit(b, ",\"resent\":");
    sb_uint(b, g_lists_resent);
    // The taskbar handles made, ended or told something.
    sb_lit(b, "},\"taskbar_updates\":");
    sb_uint(b, taskbar_updates());
    // How often the windows were gone over for the rest of the desktop.
    sb_lit(b, ",\"window_passes\":{\"relayouts\":");
    sb_uint(b, g_window_passes.relayouts);
    sb_lit(b, ",\"focus_searches\":");
    sb_uint(b, g_window_passes.focus_searches);
    sb_lit(b, ",\"idle_checks\":");
    sb_uint(b, g_window_passes.idle_checks);
    sb_lit(b, ",\"pointer_rebases\":");
    sb_uint(b, g_window_passes.pointer_rebases);
    sb_lit(b, "}}");
}

// The compositor draws no menu yet, so none is ever open.
void write_menu_state(tanvo_server*, strbuf* b) { menu_write_state(b); }


void reply_query(zvo_ipc_client* c, std::uint32_t type, void (*write)(tanvo_server*, strbuf*)) {
    strbuf& b = g_reply;
    b.len = 0;
    b.failed = false;
    if (b.data) b.data[0] = 0;
    write(c->server, &b);
    if (b.failed)
        reply_failure(c, type, "out of memory");
    else
        ipc_send_reply(c, type, b.data, b.len);
    if (b.failed || b.cap > (std::size_t(1) << 20)) sb_free(&b);
}

void write_pointer(tanvo_server* s, strbuf* b) {
    sb_lit(b, "{\"x\":");
    sb_fixed(b, s->cursor->x, 1);
    sb_lit(b, ",\"y\":");
    sb_fixed(b, s->cursor->y, 1);
    sb_lit(b, ",\"cursor\":");
    sb_jstr(b, cursor_shape_name());
    sb_lit(b, ",\"dragging\":");
    sb_bool(b, s->seat->drag);
    sb_lit(b, "}");
}

// A program's menu: "!at X Y" and "!title T" lines first, then its section in the menu's
// text format, where only answer items (":id") are kept.
void menu_request(zvo_ipc_client* c, const char* payload, std::uint32_t len) {
    tanvo_server* s = c->server;
    std::string_view text(payload, len);
    double x = s->cursor->x, y = s->cursor->y;
    std::string title;
    while (!text.empty() && text.front() == '!') {
        const std::size_t nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        double ax, ay;
        char tail;
        if (line.starts_with("!at ") && std::sscanf(line.c_str() + 4, "%lf %lf%c", &ax, &ay, &tail) == 2 &&
            std::isfinite(ax) && std::isfinite(ay)) {
            x = ax;
            y = ay;
        } else if (line.starts_with("!title ")) {
            title = line.substr(7, 127);
            title.resize(utf8_cut(title.c_str(), 127));
        }
    }
    menu_list section;
    bool has_section = false;
    if (!menu_trim(text).empty()) {
        section = menu_parse(text);
        menu_section_own(section);
        has_section = true;
    }
    std::uint32_t button = 0;
    const wlr_seat_pointer_state& ps = s->seat->pointer_state;
    if (ps.button_count > 0 && ps.focused_surface) button = ps.buttons[ps.button_count - 1].button;
    menu_open_for(s, c, has_section ? &section : nullptr, title.c_str(), button, button != 0, x, y);
}

void dispatch(zvo_ipc_client* c, std::uint32_t type, const char* payload, std::uint32_t len) {
    c->last_word_ms = mono_ms();
    c->awaits |= type == ZVO_MSG_CAPTURE_SUBSCRIBE || type == ZVO_MSG_MENU;
    if (g_login_mode && type != ZVO_MSG_GET_OUTPUTS) {
        bool seat = type == ZVO_MSG_COMMAND && len > 4 && std::memcmp(payload, "seat ", 5) == 0;
        if (!g_login_test || !(type == ZVO_MSG_CAPTURE || seat)) {
            reply_failure(c, type, "not at the login screen");
            return;
        }
    }
    switch (type) {
        case ZVO_MSG_GET_WORKSPACES:
        case ZVO_MSG_GET_WINDOWS:
        case ZVO_MSG_GET_OUTPUTS:
        case ZVO_MSG_GET_CAPABILITIES:
        case ZVO_MSG_MENU_STATE:
        case ZVO_MSG_GET_POINTER:
        case ZVO_MSG_SUBSCRIBE:
            break;
        default:
            window_facts_changed();  // a command, a menu, a capture
    }
    switch (type) {
        case ZVO_MSG_COMMAND: {
            char* text = static_cast<char*>(std::malloc(std::size_t{len} + 1));
            if (!text) {
                reply_failure(c, type, "out of memory");
                return;
            }
            std::memcpy(text, payload, len);
            text[len] = 0;
            g_ipc_error[0] = 0;
            g_ipc_caller_fd = c->fd;
            ipc_run_command(c->server, text);
            g_ipc_caller_fd = -1;
            std::free(text);
            if (g_ipc_error[0])
                reply_failure(c, type, g_ipc_error);
            else
                reply_text(c, type, "{\"success\":true}");
            return;
        }
        case ZVO_MSG_SUBSCRIBE:
            c->subscribed = true;
            reply_text(c, type, "{\"success\":true}");
            return;
        case ZVO_MSG_GET_WORKSPACES:
            reply_query(c, type, write_workspaces);
            return;
        case ZVO_MSG_GET_WINDOWS:
            reply_windows(c);
            return;
        case ZVO_MSG_GET_OUTPUTS:
            reply_query(c, type, write_outputs);
            return;
        case ZVO_MSG_GET_THUMBNAIL:
        case ZVO_MSG_CAPTURE: {
            strbuf b{};
            int fd = capture_answer(c->server, type, payload, len, c->fd, &b);
            // A refusal of the locked screen says so, for the program to tell its user why.
            if (fd < 0 && c->server->locked)
                reply_text(c, type, "{\"ok\":false,\"locked\":true}");
            else if (fd < 0 || send_with_fds(c, type, b.data, b.len, &fd, 1) == 0)
                reply_text(c, type, "{\"ok\":false}");
            if (fd >= 0) close(fd);
            sb_free(&b);
            return;
        }
        case ZVO_MSG_CAPTURE_DMABUF:
            capture_dmabuf_answer(c->server, c, payload, len);
            return;
        case ZVO_MSG_CAPTURE_SUBSCRIBE:
            capture_subscribe(c->server, c, payload, len);
            return;
        case ZVO_MSG_GET_CAPABILITIES:
            reply_query(c, type, write_capabilities);
            return;
        case ZVO_MSG_MENU:
            menu_request(c, payload, len);
            return;
        case ZVO_MSG_MENU_STATE:
            reply_query(c, type, write_menu_state);
            return;
        case ZVO_MSG_GET_POINTER:
            reply_query(c, type, write_pointer);
            return;
        default:
            reply_failure(c, type, "unknown message type");
            return;
    }
}

// Sets the receive buffer's capacity within the budget of all connections; false (and
// the connection closed) when the budget or the memory is not there.
bool resize_input(zvo_ipc_client* c, std::size_t cap) {
    if (cap == c->cap) return true;
    if (cap > c->cap && g_ipc.buffered - c->cap + cap > ipc_max_buffered) {
        if (g_refused_input.due())
            TLOG(WLR_ERROR, "IPC: unfinished requests hold %zu MiB already; closing a connection that sends more%s",
                 g_ipc.buffered >> 20, g_refused_input.note);
        mark_dead(c);
        return false;
    }
    char* p = static_cast<char*>(std::realloc(c->buf, cap));
    if (!p) {
        mark_dead(c);
        return false;
    }
    g_ipc.buffered = g_ipc.buffered - c->cap + cap;
    c->buf = p;
    c->cap = cap;
    return true;
}

// The room a read needs: a few KiB, or the rest of a large frame whose header is here.
std::size_t input_need(const zvo_ipc_client* c) {
    std::size_t need = c->len + ipc_read_room;
    if (c->len >= ipc_header_size) {
        if (auto head = compipc::decode_header(c->buf, ipc_max_request))
            need = std::max(need, ipc_header_size + head->length);
    }
    return need;
}

// Dispatches every whole frame held; false when the connection ended meanwhile.
bool dispatch_held(zvo_ipc_client* c) {
    std::size_t at = 0;
    while (c->len - at >= ipc_header_size) {
        const char* h = c->buf + at;
        auto head = compipc::decode_header(h, ipc_max_request);
        if (!head) {
            mark_dead(c);
            return false;
        }
        if (head->type & ipc_event_bit) {
            // Such a type is an event's; its reply would look like one.
            if (g_refused_types.due())
                TLOG(WLR_ERROR, "IPC: a request of type 0x%08x (an event's type) closes its connection%s", head->type,
                     g_refused_types.note);
            mark_dead(c);
            return false;
        }
        const std::uint32_t len = head->length;
        if (c->len - at < ipc_header_size + len) break;
        dispatch(c, head->type, h + ipc_header_size, len);
        if (c->dead) return false;
        at += ipc_header_size + len;
    }
    if (at) {
        std::memmove(c->buf, c->buf + at, c->len - at);
        c->len -= at;
    }
    // What a large frame needed is given back once it is done.
    if (c->cap > 16 * ipc_read_room && c->len <= ipc_read_room) return resize_input(c, ipc_read_room * 2);
    return true;
}

int ipc_client_io(int fd, std::uint32_t mask, void* data) {
    auto* c = static_cast<zvo_ipc_client*>(data);
    if (c->dead) return 0;
    if (mask & WL_EVENT_ERROR) {
        mark_dead(c);
        return 0;
    }
    // The socket takes more: the queue goes, and the loop stops asking once it is empty.
    if ((mask & WL_EVENT_WRITABLE) && c->waiting && !flush_queue(c)) return 0;
    if (!(mask & (WL_EVENT_READABLE | WL_EVENT_HANGUP))) return 0;
    // One read into the buffer, as much as it has room for; the loop comes back while
    // more is waiting.
    const std::size_t need = input_need(c);
    if (need > c->cap && !resize_input(c, std::max(need, c->cap * 2))) return 0;
    ssize_t n = read(fd, c->buf + c->len, c->cap - c->len);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) {
        mark_dead(c);
        return 0;
    }
    c->len += static_cast<std::size_t>(n);
    dispatch_held(c);
    return 0;
}

// Whether the connection holds its place for nothing: no subscription to events, frames or a
// menu's answer (the shell's, panels' and taskbars' long-lived connections have one), no
// request on its way or answer unread, and silent for a while.
bool quiet(const zvo_ipc_client* c, std::int64_t now) {
    return !c->subscribed && !c->awaits && c->len == 0 && queued(c) == 0 && now - c->last_word_ms >= ipc_quiet_ms;
}

int places_of(pid_t pid) {
    int n = 0;
    zvo_ipc_client* c;
    wl_list_for_each(c, &g_ipc.clients, link) n += !c->dead && c->pid == pid;
    return n;
}

// The connection whose place a new one of process `pid` takes when every place is taken, or
// none. One going already first; else a quiet one, of the program holding the most places
// and the longest silent of those; else, when a program other than the newcomer's holds more
// than its share, one of its own connections (one not subscribed first, the longest silent).
// So a program that opens connections and says nothing, or subscribes to them all, keeps no
// other program out, while a subscriber the desktop keeps open is never taken for a quiet one.
zvo_ipc_client* place_for_newcomer(pid_t pid) {
    const std::int64_t now = mono_ms();
    zvo_ipc_client *best = nullptr, *hog = nullptr, *c;
    int best_places = 0, hog_places = 0;
    wl_list_for_each(c, &g_ipc.clients, link) {
        if (c->dead) return c;
        const int places = places_of(c->pid);
        if (quiet(c, now) &&
            (!best || places > best_places || (places == best_places && c->last_word_ms < best->last_word_ms))) {
            best = c;
            best_places = places;
        }
        // Of the program holding the most places, an unsubscribed one first, the longest silent.
        const auto before = [&](const zvo_ipc_client* h) {
            if (places != hog_places) return places > hog_places;
            if (c->subscribed != h->subscribed) return !c->subscribed;
            return c->last_word_ms < h->last_word_ms;
        };
        if (c->pid != pid && places > ipc_places_per_program && (!hog || before(hog))) {
            hog = c;
            hog_places = places;
        }
    }
    return best ? best : hog;
}

Listening g_ipc_listening{"IPC"};

int ipc_accept(int fd, std::uint32_t, void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    int cfd = listening_accept(g_ipc_listening, fd, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cfd < 0) return 0;
    ucred cred{};
    socklen_t cl = sizeof cred;
    if (getsockopt(cfd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0 || cred.uid != geteuid()) {
        TLOG(WLR_ERROR, "IPC connection from another user (uid %d) refused", static_cast<int>(cred.uid));
        close(cfd);
        return 0;
    }
    if (g_ipc.connections >= ipc_max_connections) {
        zvo_ipc_client* place = place_for_newcomer(cred.pid);
        if (!place) {
            if (g_refused_connections.due())
                TLOG(WLR_ERROR, "IPC: %d connections are open, each in use; refusing another%s", g_ipc.connections,
                     g_refused_connections.note);
            close(cfd);
            return 0;
        }
        if (g_places_given.due())
            TLOG(WLR_INFO, "IPC: %d connections are open; closing one of pid %d, silent for %lld ms, for a new one%s",
                 g_ipc.connections, static_cast<int>(place->pid),
                 static_cast<long long>(mono_ms() - place->last_word_ms), g_places_given.note);
        ipc_client_destroy(place);
    }
    auto* c = static_cast<zvo_ipc_client*>(std::calloc(1, sizeof(zvo_ipc_client)));
    if (!c) {
        close(cfd);
        return 0;
    }
    c->server = s;
    c->fd = cfd;
    c->pid = cred.pid;
    c->last_word_ms = mono_ms();
    c->src = wl_event_loop_add_fd(s->loop, cfd, WL_EVENT_READABLE, ipc_client_io, c);
    if (!c->src) {
        close(cfd);
        std::free(c);
        return 0;
    }
    ++g_ipc.connections;
    wl_list_insert(&g_ipc.clients, &c->link);
    return 0;
}

// The runtime folder must be ours and closed to everyone else.
bool private_dir(const char* dir) {
    struct stat st;
    return lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void append_utf8_replacement(strbuf* b) {
    sb_append(b, "\xef\xbf\xbd", 3);
}

std::size_t utf8_len(const unsigned char* p, std::size_t n) {
    char32_t cp;
    return utf8_decode(p, n, &cp);
}

}  // namespace

void sb_append_grow(strbuf* b, const char* bytes, std::size_t n) {
    if (b->failed) return;
    if (n > SIZE_MAX / 4 - b->len || !grow(&b->data, &b->cap, b->len + n + 1, 256)) {
        b->failed = true;
        return;
    }
    if (n) std::memcpy(b->data + b->len, bytes, n);
    b->len += n;
    b->data[b->len] = 0;
}

void sb_appendf(strbuf* b, const char* fmt, ...) {
    if (b->failed) return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    // Written straight into the room there is; formatted again only when it did not fit.
    const std::size_t room = b->cap > b->len ? b->cap - b->len : 0;
    int n = std::vsnprintf(room ? b->data + b->len : nullptr, room, fmt, ap);
    va_end(ap);
    if (n >= 0 && static_cast<std::size_t>(n) < room) {
        b->len += static_cast<std::size_t>(n);
        va_end(again);
        return;
    }
    if (n < 0 || !grow(&b->data, &b->cap, b->len + static_cast<std::size_t>(n) + 1, 256)) {
        if (b->data) b->data[b->len] = 0;
        b->failed = true;
        va_end(again);
        return;
    }
    std::vsnprintf(b->data + b->len, static_cast<std::size_t>(n) + 1, fmt, again);
    va_end(again);
    b->len += static_cast<std::size_t>(n);
}

void sb_int(strbuf* b, long long v) {
    constexpr std::size_t widest = 20;  // "-9223372036854775808"
    if (b->failed || b->cap - b->len <= widest) sb_reserve(b, widest);
    if (b->failed) return;
    b->len = static_cast<std::size_t>(std::to_chars(b->data + b->len, b->data + b->cap - 1, v).ptr - b->data);
    b->data[b->len] = 0;
}

void sb_uint(strbuf* b, unsigned long long v) {
    constexpr std::size_t widest = 20;  // "18446744073709551615"
    if (b->failed || b->cap - b->len <= widest) sb_reserve(b, widest);
    if (b->failed) return;
    b->len = static_cast<std::size_t>(std::to_chars(b->data + b->len, b->data + b->cap - 1, v).ptr - b->data);
    b->data[b->len] = 0;
}

void sb_fixed(strbuf* b, double v, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) {
        // Past 64 characters (above 1e50 or so): the general form of printf's.
        sb_appendf(b, "%.*f", decimals, v);
        return;
    }
    sb_append(b, text, static_cast<std::size_t>(r.ptr - text));
}

void sb_str(strbuf* b, const char* text) {
    if (text) sb_append(b, text, std::strlen(text));
}

void sb_reserve(strbuf* b, std::size_t n) {
    if (b->failed) return;
    if (n > SIZE_MAX / 4 - b->len || !grow(&b->data, &b->cap, b->len + n + 1, 256)) b->failed = true;
}

void sb_jstr(strbuf* b, const char* text) {
    sb_append(b, "\"", 1);
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    std::size_t left = std::strlen(reinterpret_cast<const char*>(p));
    while (left > 0) {
        // A stretch of printable ASCII other than the quote and backslash goes in one piece.
        std::size_t plain = 0;
        while (plain < left && p[plain] >= 0x20 && p[plain] < 0x80 && p[plain] != '"' && p[plain] != '\\') ++plain;
        if (plain > 0) {
            sb_append(b, reinterpret_cast<const char*>(p), plain);
            p += plain;
            left -= plain;
            continue;
        }
        unsigned char ch = *p;
        std::size_t step = 1;
        switch (ch) {
            case '"':
                sb_append(b, "\\\"", 2);
                break;
            case '\\':
                sb_append(b, "\\\\", 2);
                break;
            case '\t':
                sb_append(b, "\\t", 2);
                break;
            case '\n':
                sb_append(b, "\\n", 2);
                break;
            case '\r':
                sb_append(b, "\\r", 2);
                break;
            default:
                if (ch < 0x20)
                    sb_appendf(b, "\\u%04x", ch);
                else if (ch < 0x80)
                    sb_append(b, reinterpret_cast<const char*>(p), 1);
                else if (std::size_t n = utf8_len(p, left)) {
                    sb_append(b, reinterpret_cast<const char*>(p), n);
                    step = n;
                } else
                    append_utf8_replacement(b);
        }
        p += step;
        left -= step;
    }
    sb_append(b, "\"", 1);
}

void sb_free(strbuf* b) {
    std::free(b->data);
    *b = strbuf{};
}

void ipc_fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(g_ipc_error, sizeof g_ipc_error, fmt, ap);
    va_end(ap);
}

int ipc_push_fds(zvo_ipc_client* c, std::uint32_t type, const char* payload, std::size_t len, const int* fds,
                 int nfds) {
    return send_with_fds(c, type, payload, len, fds, nfds);
}

void ipc_reply(zvo_ipc_client* c, std::uint32_t type, const char* text) { reply_text(c, type, text); }

bool ipc_client_dead(const zvo_ipc_client* c) { return c->dead; }

int ipc_subscriber_count() {
    if (!g_ipc.on) return 0;
    int n = 0;
    zvo_ipc_client* c;
    wl_list_for_each(c, &g_ipc.clients, link) n += c->subscribed && !c->dead;
    return n;
}

bool ipc_init(tanvo_server* s) {
    wl_list_init(&g_ipc.clients);
    const std::string runtime = xdg::runtime_dir();
    const char* rt = runtime.c_str();
    if (runtime.empty()) {
        TLOG(WLR_ERROR, "IPC needs XDG_RUNTIME_DIR; running without IPC");
        return false;
    }
    if (!private_dir(rt)) {
        TLOG(WLR_ERROR, "IPC: the runtime folder %s is not a private folder of this user; running without IPC", rt);
        return false;
    }
    int n = std::snprintf(g_ipc.path, sizeof g_ipc.path, "%s/tanvo-ipc-%d.sock", rt, static_cast<int>(getpid()));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof g_ipc.path) {
        TLOG(WLR_ERROR, "IPC socket path under %s is too long; running without IPC", rt);
        g_ipc.path[0] = 0;
        return false;
    }
    unlink(g_ipc.path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        TLOG(WLR_ERROR, "IPC socket() failed: %s", std::strerror(errno));
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, g_ipc.path, static_cast<std::size_t>(n) + 1);
    mode_t old = umask(0177);
    int r = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_errno = errno;
    umask(old);
    if (r != 0) {
        TLOG(WLR_ERROR, "IPC bind('%s') failed: %s", g_ipc.path, std::strerror(bind_errno));
        close(fd);
        return false;
    }
    chmod(g_ipc.path, 0600);
    if (::listen(fd, SOMAXCONN) != 0) {  // a burst of programs starting at once
        TLOG(WLR_ERROR, "IPC listen failed: %s", std::strerror(errno));
        close(fd);
        unlink(g_ipc.path);
        return false;
    }
    g_ipc.src = listening_start(g_ipc_listening, s->loop, fd, ipc_accept, s);
    if (!g_ipc.src) {
        close(fd);
        unlink(g_ipc.path);
        return false;
    }
    g_ipc.fd = fd;
    g_ipc.on = true;
    setenv("TANVOSOCK", g_ipc.path, 1);
    TLOG(WLR_INFO, "IPC listening on %s", g_ipc.path);
    return true;
}

namespace {

// The workspace and taskbar protocols' clients hear of changes once per loop turn: a
// client that leaves with thousands of windows unmaps each of them in one turn.
struct Protocol_Sync {
    wl_event_source* idle = nullptr;
    bool workspaces = false, taskbar = false;
};
Protocol_Sync g_protocol_sync;

void protocol_sync(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    g_protocol_sync.idle = nullptr;
    if (std::exchange(g_protocol_sync.workspaces, false)) ext_workspace_sync_all(s);
    if (std::exchange(g_protocol_sync.taskbar, false)) taskbar_sync_all(s);
}

}  // namespace

void ipc_shutdown(tanvo_server*) {
    if (g_protocol_sync.idle) wl_event_source_remove(g_protocol_sync.idle);
    g_protocol_sync = {};
    if (!g_ipc.on) return;
    zvo_ipc_client *c, *tmp;
    wl_list_for_each_safe(c, tmp, &g_ipc.clients, link) ipc_client_destroy(c);
    if (g_ipc.flush) wl_event_source_remove(g_ipc.flush);
    listening_finish(g_ipc_listening);
    close(g_ipc.fd);
    unlink(g_ipc.path);
    unsetenv("TANVOSOCK");
    sb_free(&g_reply);
    sb_free(&g_window_reply);
    g_ipc = ipc_state{false, -1, nullptr, {}, {}, 0, 0, 0, nullptr};
}

void ipc_broadcast_payload(tanvo_server* s, int event, const void* payload, std::uint32_t size) {
    window_facts_changed();
    // Workspaces and windows changed: the protocol clients hear of it too, at the end of
    // this loop turn (nobody hears of it while the compositor shuts down).
    // The shell or a panel is asked to open its launcher, clipboard history or a question.
    if (event == 4 || (event >= 11 && event <= 14)) popup_grab_expect_desktop();
    g_protocol_sync.workspaces |= event >= 1 && event <= 3;
    g_protocol_sync.taskbar |= event == 1 || event == 2;
    if ((g_protocol_sync.workspaces || g_protocol_sync.taskbar) && !g_protocol_sync.idle && !s->shutting_down)
        g_protocol_sync.idle = wl_event_loop_add_idle(s->loop, protocol_sync, s);
    if (!g_ipc.on) return;
    char h[ipc_header_size];
    compipc::encode_header(h, static_cast<std::uint32_t>(event) | ipc_event_bit, size);
    const iovec parts[2] = {{h, sizeof h}, {const_cast<void*>(payload), size}};
    bool any = false;
    zvo_ipc_client* c;
    wl_list_for_each(c, &g_ipc.clients, link) {
        if (c->subscribed && !c->dead) any = enqueue(c, parts, size ? 2 : 1) || any;
    }
    if (any) flush_soon(s);
}

void ipc_broadcast(tanvo_server* s, int event) { ipc_broadcast_payload(s, event, nullptr, 0); }

}  // namespace comp
