// Test support: the compositor's IPC socket through compipc, raw bytes for the tests that
// send broken frames, and strict JSON reading.
#pragma once

#include "apps/compipc/compipc.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"

#include <cmath>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <yyjson.h>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    auto c = compipc::connect(p.string());
    return c ? std::exchange(c->fd, -1) : -1;
}

inline Conn dial(const Comp& c) {
    return Conn(connect_path(ipc_path(c)));
}

// compipc's steps on a connection the test holds, with a deadline for a loaded machine.
template <class Step>
auto on_fd(int fd, Step step) {
    compipc::Connection c(fd);
    c.deadline = std::chrono::seconds(10);
    auto r = step(c);
    c.fd = -1;  // still the test's
    return r;
}

// Raw bytes, for the tests that send what no client would: broken or split frames.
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

// One well-formed frame.
inline bool send_frame(int fd, std::uint32_t type, const std::string& payload = {}) {
    return on_fd(fd, [&](const compipc::Connection& c) { return compipc::send_frame(c, type, payload); }).has_value();
}

using Frame = compipc::Frame;

// The next frame; nothing on end of stream, error, a broken frame or after 10 s.
inline std::optional<Frame> read_frame(int fd) {
    auto f = on_fd(fd, [](const compipc::Connection& c) { return compipc::read_frame(c); });
    return f ? std::optional<Frame>(std::move(*f)) : std::nullopt;
}

// A reply parsed strictly (standard JSON, valid UTF-8 only).
struct Json {
    yyjson_doc* doc = nullptr;
    explicit Json(const std::string& text) : doc(yyjson_read(text.data(), text.size(), 0)) {}
    ~Json() { yyjson_doc_free(doc); }
    yyjson_val* root() const { return yyjson_doc_get_root(doc); }
};

// A request's reply payload; empty when none came.
inline std::string query_with(int fd, std::uint32_t type, const std::string& payload) {
    auto r = on_fd(fd, [&](const compipc::Connection& c) { return compipc::request(c, type, payload); });
    return r ? *r : std::string();
}

inline std::string query(int fd, std::uint32_t type) {
    return query_with(fd, type, {});
}

inline std::string str(yyjson_val* obj, const char* key) {
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s ? s : "<missing>";
}

inline bool boolean(yyjson_val* obj, const char* key) {
    return yyjson_get_bool(yyjson_obj_get(obj, key));
}
// A number of the reply, whole or not (positions and scales are decimals), rounded to
// the nearest whole number.
inline std::int64_t num(yyjson_val* obj, const char* key) {
    return std::llround(yyjson_get_num(yyjson_obj_get(obj, key)));
}

// ---- pictures handed over as memfds ----

using Picture = compipc::Picture;

// Reads the memfd a reply carries, checking its size against the reply's description.
inline std::optional<Picture> read_picture(int fd, const std::string& json) {
    auto p = compipc::read_capture(fd, json);
    return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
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

inline bool ask(int sock, std::uint32_t type, const std::string& payload, Fd_Reply& r) {
    auto f = on_fd(sock, [&](const compipc::Connection& c) { return compipc::request_fd(c, type, payload); });
    if (!f) return false;
    r.type = f->frame.type;
    r.payload = std::move(f->frame.payload);
    r.fd = std::exchange(f->fd, -1);
    return true;
}

inline std::optional<Picture> capture(int sock, std::uint32_t type, const std::string& what) {
    auto p = on_fd(sock, [&](const compipc::Connection& c) { return compipc::capture(c, what, type); });
    return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
}

// A command over IPC and its reply's text; the two reply forms.
inline std::string run(int fd, const std::string& command) {
    auto r = query_with(fd, comp::ZVO_MSG_COMMAND, command);
    return r.empty() ? "<no reply>" : r;
}
inline const std::string ok = "{\"success\":true}";
inline std::string failed(const std::string& why) {
    return "{\"success\":false,\"error\":\"" + why + "\"}";
}

// Locks the session as `tanvo-lock` does (the IPC word `lock`) and takes the stand-in locker the
// compositor then starts (Comp_Options::stand_in_locker); null when the word failed or none came.
inline std::unique_ptr<Client> lock_and_take_locker(Comp& c) {
    Conn ipc = dial(c);
    if (run(ipc.fd, "lock") != ok) return nullptr;
    return next_locker(c);
}

// The content rectangle of the listed window with that application id; all −1 when none is.
struct Listed_Rect {
    int x = -1, y = -1, w = -1, h = -1;
};
inline Listed_Rect listed_rect(int fd, const std::string& app_id) {
    Json j(query(fd, comp::ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (str(w, "app_id") != app_id) continue;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return {static_cast<int>(num(r, "x")), static_cast<int>(num(r, "y")), static_cast<int>(num(r, "width")),
                static_cast<int>(num(r, "height"))};
    }
    return {};
}

// How many listed windows have `value` for `key` ("app_id", "title"); -1 when no list came
// within `deadline` (a list of thousands of windows under load takes seconds).
inline int windows_with(int fd, const char* key, const std::string& value,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    compipc::Connection c(fd);
    c.deadline = deadline;
    auto reply = compipc::request(c, comp::ZVO_MSG_GET_WINDOWS);
    c.fd = -1;  // still the caller's
    if (!reply) return -1;
    Json j(*reply);
    int n = 0;
    std::size_t i, max;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, max, w) n += str(w, key) == value;
    return n;
}

// "id:N" of the listed window with that application id (waiting for it); empty when none came.
inline std::string window_id(int fd, const std::string& app_id) {
    std::string found;
    testkit::wait_for([&] {
        Json j(query(fd, comp::ZVO_MSG_GET_WINDOWS));
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == app_id) found =
            "id:" + std::to_string(num(w, "id"));
        return !found.empty();
    });
    return found;
}

// Bytes as the hexadecimal digits the text-typing commands take.
inline std::string hex_of(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

}  // namespace comptest
