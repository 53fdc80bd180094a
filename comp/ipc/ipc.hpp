// The compositor's IPC socket: i3-ipc framing (apps/compipc/frame.hpp), requests,
// subscriptions and event frames, and the growable text buffer every JSON writer of the
// compositor uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "apps/compipc/frame.hpp"

namespace comp {

struct tanvo_server;

enum zvo_ipc_msg : std::uint32_t {
    ZVO_MSG_COMMAND = 0,
    ZVO_MSG_GET_WORKSPACES = 1,
    ZVO_MSG_GET_WINDOWS = 2,
    ZVO_MSG_GET_OUTPUTS = 3,
    ZVO_MSG_SUBSCRIBE = 4,
    ZVO_MSG_GET_THUMBNAIL = 5,
    ZVO_MSG_CAPTURE = 6,
    ZVO_MSG_CAPTURE_DMABUF = 7,
    ZVO_MSG_CAPTURE_SUBSCRIBE = 8,
    ZVO_MSG_CAPTURE_FRAME = 9,
    ZVO_MSG_GET_CAPABILITIES = 10,
    ZVO_MSG_MENU = 11,
    ZVO_MSG_MENU_STATE = 12,
    ZVO_MSG_GET_POINTER = 13,
};

inline constexpr std::size_t ipc_header_size = compipc::header_size;
inline constexpr std::uint32_t ipc_max_request = compipc::max_request;
inline constexpr std::uint32_t ipc_max_reply = compipc::max_reply;
inline constexpr std::uint32_t ipc_event_bit = compipc::event_bit;

// Growable NUL-terminated text; a failed growth sets `failed` and drops the append.
struct strbuf {
    char* data;
    std::size_t len, cap;
    bool failed;
};
// Appends n bytes. The common case, bytes and the NUL after them fitting the room there
// is, is inline so that literal pieces cost a few moves; sb_append_grow makes room first.
void sb_append_grow(strbuf* b, const char* bytes, std::size_t n);
inline void sb_append(strbuf* b, const char* bytes, std::size_t n) {
    if (b->failed || n >= b->cap - b->len) {
        sb_append_grow(b, bytes, n);
        return;
    }
    std::memcpy(b->data + b->len, bytes, n);
    b->len += n;
    b->data[b->len] = 0;
}
void sb_appendf(strbuf* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Literal text, a whole number and a JSON boolean, without a format to read.
template <std::size_t N>
inline void sb_lit(strbuf* b, const char (&text)[N]) {
    sb_append(b, text, N - 1);
}
void sb_int(strbuf* b, long long v);
void sb_uint(strbuf* b, unsigned long long v);
// A number with `decimals` digits after the point, as printf's "%.*f" writes it.
void sb_fixed(strbuf* b, double v, int decimals);
// Text as it is (no quotes, no escapes: for the program's own words); a null text is nothing.
void sb_str(strbuf* b, const char* text);
inline void sb_bool(strbuf* b, bool v) {
    if (v)
        sb_lit(b, "true");
    else
        sb_lit(b, "false");
}
// Room for n more bytes, so that a reply of known size grows once.
void sb_reserve(strbuf* b, std::size_t n);
// A JSON string: quotes, backslash, TAB, LF and CR escaped, other control bytes as
// \u00XX, invalid UTF-8 sequences replaced by U+FFFD; a null text is "".
void sb_jstr(strbuf* b, const char* text);
void sb_free(strbuf* b);

// Opens the socket in the runtime folder and exports TANVOSOCK; false when IPC is off.
bool ipc_init(tanvo_server* s);
// Closes every connection and the listening socket and removes the path.
void ipc_shutdown(tanvo_server* s);
// Records a command's failure text (the later call wins).
void ipc_fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// An event frame carrying `size` bytes to every subscriber (ipc_broadcast sends none).
void ipc_broadcast_payload(tanvo_server* s, int event, const void* payload, std::uint32_t size);
// Number of live subscribed connections.
int ipc_subscriber_count();

// One connection of the socket, for those that answer it later (captures, frame streams).
struct zvo_ipc_client;
// Sends a frame with descriptors on its first byte: 1 when it went (or its rest waits in
// the queue), 0 when nothing could be sent now, -1 when the connection died.
int ipc_push_fds(zvo_ipc_client* c, std::uint32_t type, const char* payload, std::size_t len, const int* fds,
                 int nfds);
void ipc_reply(zvo_ipc_client* c, std::uint32_t type, const char* text);
bool ipc_client_dead(const zvo_ipc_client* c);

// The descriptor of the connection whose COMMAND runs, -1 otherwise.
extern int g_ipc_caller_fd;

}  // namespace comp
