// Test support: raw connections to the compositor's IPC socket and strict JSON reading.
#pragma once

#include "harness.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <yyjson.h>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace comptest {

inline std::filesystem::path ipc_path(const Comp& c) {
    return c.runtime / ("tanvo-ipc-" + std::to_string(c.proc.pid) + ".sock");
}

struct Conn {
    int fd = -1;
    Conn() = default;
    explicit Conn(int f) : fd(f) {}
    Conn(Conn&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    ~Conn() {
        if (fd >= 0) close(fd);
    }
};

inline int connect_path(const std::filesystem::path& p) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline Conn dial(const Comp& c) {
    return Conn(connect_path(ipc_path(c)));
}

inline std::string u32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

inline std::string frame(std::uint32_t type, const std::string& payload = {}) {
    return "i3-ipc" + u32(static_cast<std::uint32_t>(payload.size())) + u32(type) + payload;
}

inline bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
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

inline std::optional<Frame> read_frame(int fd) {
    char h[14];
    if (!read_exact(fd, h, sizeof h) || std::memcmp(h, "i3-ipc", 6) != 0) return std::nullopt;
    auto get = [&](int at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(h[at + i])) << (8 * i);
        return v;
    };
    Frame f{get(10), std::string(get(6), '\0')};
    if (!f.payload.empty() && !read_exact(fd, f.payload.data(), f.payload.size())) return std::nullopt;
    return f;
}

// A reply parsed strictly (standard JSON, valid UTF-8 only).
struct Json {
    yyjson_doc* doc = nullptr;
    explicit Json(const std::string& text) : doc(yyjson_read(text.data(), text.size(), 0)) {}
    ~Json() { yyjson_doc_free(doc); }
    yyjson_val* root() const { return yyjson_doc_get_root(doc); }
};

inline std::string query(int fd, std::uint32_t type) {
    if (!send_all(fd, frame(type))) return {};
    auto f = read_frame(fd);
    return f && f->type == type ? f->payload : std::string();
}

inline std::string str(yyjson_val* obj, const char* key) {
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s ? s : "<missing>";
}

inline bool boolean(yyjson_val* obj, const char* key) {
    return yyjson_get_bool(yyjson_obj_get(obj, key));
}
inline std::int64_t num(yyjson_val* obj, const char* key) {
    return yyjson_get_sint(yyjson_obj_get(obj, key));
}


}  // namespace comptest
