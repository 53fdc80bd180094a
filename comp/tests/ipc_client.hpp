// Test support: raw connections to the compositor's IPC socket and strict JSON reading.
#pragma once

#include "comp/ipc.hpp"
#include "harness.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <yyjson.h>
#include <cstring>
#include <array>
#include <optional>
#include <vector>
#include <string>
#include <utility>

namespace comptest {

inline std::filesystem::path ipc_path(const Comp& c) {
    return c.runtime / ("tanvo-ipc-" + std::to_string(c.proc.pid) + ".sock");
}

// Owns a descriptor, with -1 for none. A move leaves -1 behind so that one object closes it, and
// the declared move constructor rules out copies.
struct Conn {
    int fd = -1;
    Conn() = default;
    explicit Conn(int f) : fd(f) {}
    Conn(Conn&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    ~Conn() {
        if (fd >= 0) close(fd);
    }
};

// Gives a connected descriptor that the caller must close, or -1.
inline int connect_path(const std::filesystem::path& p) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The zeroed struct and the size less one keep the path null-terminated.
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A failed connection shows as fd -1 in the result.
inline Conn dial(const Comp& c) {
    return Conn(connect_path(ipc_path(c)));
}

// Lowest byte first on whatever machine: 0x0102 becomes the bytes 02 01 00 00.
inline std::string u32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// Builds a 14-byte header, six bytes of magic, then length and type of four bytes each, followed
// by the payload. The payload "exit" makes 18 bytes with a length of 4.
inline std::string frame(std::uint32_t type, const std::string& payload = {}) {
    return "i3-ipc" + u32(static_cast<std::uint32_t>(payload.size())) + u32(type) + payload;
}

inline bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A stream socket may take only part of the bytes, so the loop goes on from `done`.
        // MSG_NOSIGNAL turns a closed peer into a false result instead of a signal that ends the
        // test.
        ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Reads n bytes; false on end of stream, error or after 10 s without data.
inline bool read_exact(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t r = read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

struct Frame {
    std::uint32_t type;
    std::string payload;
    bool operator==(const Frame&) const = default;
};

// Undoes frame(): the length stands at byte 6, the type at byte 10. After a nullopt the stream may
// be stopped inside a frame, so the connection is no use for further replies.
inline std::optional<Frame> read_frame(int fd) {
    char h[14];
    if (!read_exact(fd, h, sizeof h) || std::memcmp(h, "i3-ipc", 6) != 0) return std::nullopt;
    auto get = [&](int at) {
        std::uint32_t v = 0;
        // Without the cast through unsigned char a byte such as 0xff could be sign-extended and
        // fill the higher bytes.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(h[at + i])) << (8 * i);
        return v;
    };
    Frame f{get(10), std::string(get(6), '\0')};
    if (!f.payload.empty() && !read_exact(fd, f.payload.data(), f.payload.size())) return std::nullopt;
    return f;
}

// A reply parsed strictly (standard JSON, valid UTF-8 only).
struct Json {
    // Null when the text does not parse. yyjson accepts null throughout, so root() and the readers
    // below then give their empty results. Values point into the document and are valid only while
    // it lives.
    yyjson_doc* doc = nullptr;
    explicit Json(const std::string& text) : doc(yyjson_read(text.data(), text.size(), 0)) {}
    ~Json() { yyjson_doc_free(doc); }
    yyjson_val* root() const { return yyjson_doc_get_root(doc); }
};

// Takes the very next frame as the reply, so an event arriving first on a subscribed connection
// counts as a failure. An empty result means failure or an empty payload.
inline std::string query_with(int fd, std::uint32_t type, const std::string& payload) {
    if (!send_all(fd, frame(type, payload))) return {};
    auto f = read_frame(fd);
    return f && f->type == type ? f->payload : std::string();
}

inline std::string query(int fd, std::uint32_t type) {
    if (!send_all(fd, frame(type))) return {};
    auto f = read_frame(fd);
    return f && f->type == type ? f->payload : std::string();
}

// Gives the marker text for a value that is not a string, too, so a comparison fails readably.
inline std::string str(yyjson_val* obj, const char* key) {
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s ? s : "<missing>";
}

inline bool boolean(yyjson_val* obj, const char* key) {
    return yyjson_get_bool(yyjson_obj_get(obj, key));
}
// 0 when the key is missing or its value is no integer.
inline std::int64_t num(yyjson_val* obj, const char* key) {
    return yyjson_get_sint(yyjson_obj_get(obj, key));
}


// ---- pictures handed over as memfds ----

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // R G B A
    // Rows lie one after another without padding: with w = 10, the pixel (3, 2) starts at byte (2
    // * 10 + 3) * 4 = 92. The caller keeps x and y inside the picture.
    std::array<int, 4> at(int x, int y) const {
        const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Reads the memfd a reply carries, checking its size against the reply's description.
inline std::optional<Picture> read_picture(int fd, const std::string& json) {
    Json j(json);
    if (!j.doc || !boolean(j.root(), "ok") || str(j.root(), "kind") != "shm") return std::nullopt;
    Picture p{static_cast<int>(num(j.root(), "w")), static_cast<int>(num(j.root(), "h")), {}};
    if (num(j.root(), "stride") != p.w * 4) return std::nullopt;
    struct stat st {};
    // The size must match exactly before mapping, since reading a mapping beyond the file's end
    // raises a signal. A 64 × 32 picture needs 8192 bytes; the product is taken in off_t, wider
    // than int.
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(p.w) * p.h * 4) return std::nullopt;
    p.px.resize(static_cast<std::size_t>(st.st_size));
    // A length of 0 cannot be mapped, so an empty picture also ends as nullopt. The descriptor
    // stays the caller's.
    void* map = mmap(nullptr, p.px.size(), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return std::nullopt;
    std::memcpy(p.px.data(), map, p.px.size());
    munmap(map, p.px.size());
    return p;
}

// A reply frame and the descriptor that came with it (-1 when none).
struct Fd_Reply {
    std::uint32_t type = 0;
    std::string payload;
    int fd = -1;
    ~Fd_Reply() {
        if (fd >= 0) close(fd);
    }
};

// Sends a request and reads the reply with its descriptor. `r` must be fresh: the type is or-ed
// into its zero, and a descriptor already there would be overwritten.
inline bool ask(int sock, std::uint32_t type, const std::string& payload, Fd_Reply& r) {
    if (!send_all(sock, frame(type, payload))) return false;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char h[14];
    // Asks for the header alone. The descriptor travels with the reply's bytes and must be
    // collected by recvmsg; a plain read would lose it.
    iovec iov{h, sizeof h};
    // Aligned because the CMSG macros read the control headers in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t got = recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
    if (got <= 0) return false;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm))
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS) std::memcpy(&r.fd, CMSG_DATA(cm), sizeof(int));
    // The header can arrive in pieces; the descriptor is already stored, so plain reads fetch the
    // rest.
    if (got < static_cast<ssize_t>(sizeof h) && !read_exact(sock, h + got, sizeof h - static_cast<std::size_t>(got)))
        return false;
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(h[6 + i])) << (8 * i);
    for (int i = 0; i < 4; ++i) r.type |= static_cast<std::uint32_t>(static_cast<unsigned char>(h[10 + i])) << (8 * i);
    r.payload.resize(len);
    return len == 0 || read_exact(sock, r.payload.data(), len);
}

// The pixels are copied out before `r` closes the descriptor on return, so the picture stands on
// its own.
inline std::optional<Picture> capture(int sock, std::uint32_t type, const std::string& what) {
    Fd_Reply r;
    if (!ask(sock, type, what, r) || r.type != type || r.fd < 0) return std::nullopt;
    return read_picture(r.fd, r.payload);
}

// A command over IPC and its reply's text; the two reply forms.
inline std::string run(int fd, const std::string& command) {
    // The two marker texts differ from any JSON reply, so a broken connection cannot pass for `ok`
    // or `failed`.
    if (!send_all(fd, frame(comp::ZVO_MSG_COMMAND, command))) return "<not sent>";
    auto f = read_frame(fd);
    return f && f->type == comp::ZVO_MSG_COMMAND ? f->payload : "<no reply>";
}
inline const std::string ok = "{\"success\":true}";
// The reason goes in unescaped, so it has to be written as it stands in the JSON: failed("no
// window") gives {"success":false,"error":"no window"}.
inline std::string failed(const std::string& why) { return "{\"success\":false,\"error\":\"" + why + "\"}"; }

}  // namespace comptest
