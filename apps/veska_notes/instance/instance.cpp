/*
 * Keeps one running program per notes folder by means of a Unix socket whose name is derived from
 * the folder. A start takes a file lock and tries to send its wish as one line to that socket; if
 * nobody takes it, the start becomes the listener itself. The listener's job then accepts later
 * starts one at a time, parses their lines and posts them as Hand_Over messages to the update
 * step. Trying first and listening second must both happen under the lock, because listening
 * removes whatever socket is at the path.
 */
#include "apps/veska_notes/instance/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace veska_notes {

namespace {

// Two seconds at most for a blocking call, so a peer that hangs cannot hold up a start or the
// listener for good.
void set_timeouts(int fd, bool send) {
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (send) ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool address(const std::string& path, sockaddr_un& a) {
    a = {};
    a.sun_family = AF_UNIX;
    // A path as long as sun_path is refused as well: the last byte must stay zero to end the
    // string, and clearing `a` put it there.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

}  // namespace

std::string instance_path(std::string_view runtime, std::string_view dir) {
    if (runtime.empty()) return {};
    std::uint32_t h = 0x811C9DC5u;
    // A 32-bit FNV-1a hash of the folder as spelt, so two spellings of one folder give two
    // sockets.
    for (unsigned char c : dir) h = (h ^ c) * 16777619u;
    char name[40];
    std::snprintf(name, sizeof name, "/tanvo-notes-%08x.sock", h);
    std::string p = std::string(runtime) + name;
    return p.size() >= sizeof(sockaddr_un::sun_path) ? std::string() : p;
}

// The first wish that applies wins: new, then a named note, then restore. Opening note "b" with
// token "tok" gives "note\ttok\tb\n".
std::string request_line(const Wish& w, std::string_view token) {
    const std::string t(token);
    if (w.want_new) return "new\t" + t + "\n";
    if (!w.want_note.empty()) return "note\t" + t + "\t" + w.want_note + "\n";
    if (w.want_restore) return "restore\t\n";
    return "show\t" + t + "\n";
}

// Reads the first line and splits it at tabs. Fields that are not there stay empty: "new\ttok\n"
// gives no arg. A peer that sent nothing yields nullopt.
std::optional<msg::Hand_Over> parse_request(std::string_view bytes) {
    if (std::size_t nl = bytes.find('\n'); nl != std::string_view::npos) bytes = bytes.substr(0, nl + 1);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
    if (bytes.empty()) return std::nullopt;
    msg::Hand_Over h;
    std::string* fields[] = {&h.what, &h.token, &h.arg};
    for (std::string* f : fields) {
        std::size_t tab = bytes.find('\t');
        *f = bytes.substr(0, tab);
        if (tab == std::string_view::npos) break;
        bytes.remove_prefix(tab + 1);
    }
    return h;
}

bool hand_over(const std::string& path, std::string_view line) {
    sockaddr_un a;
    if (!address(path, a)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    set_timeouts(fd, true);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    if (ok) {
        // The wait ends with an answer, a close or the timeout; what was answered does not matter,
        // as the line has already been sent in full.
        char answer[4];
        (void)::recv(fd, answer, sizeof answer, 0);
    }
    ::close(fd);
    return ok;
}

// Unlinks the path first, since bind fails on a socket file left by a program that ended abruptly.
// Call it after hand_over has failed, or a live listener would lose its name.
int instance_listen(const std::string& path) {
    sockaddr_un a;
    if (!address(path, a)) return -1;
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Start instance_start(const std::string& path, std::string_view line) {
    Start out;
    if (path.empty()) return out;
    const std::string lock_path = path + ".lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Of two starts at once the second waits here, then finds the first one listening and hands
    // over. Without a lock file the start goes on unlocked.
    if (lock >= 0)
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    if (hand_over(path, line)) {
        out.handed_over = true;
    } else {
        out.fd = instance_listen(path);
    }
    if (lock >= 0) {
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }
    return out;
}

std::optional<msg::Hand_Over> serve_one(int conn) {
    set_timeouts(conn, false);
    char buf[2048];
    std::size_t got = 0;
    // A stream may deliver the line in pieces, so reading goes on to a newline, the end, an error
    // or timeout, or a full buffer.
    while (got < sizeof buf) {
        ssize_t n = ::recv(conn, buf + got, sizeof buf - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const bool line_end = std::memchr(buf + got, '\n', std::size_t(n)) != nullptr;
        got += std::size_t(n);
        if (line_end) break;
    }
    (void)::send(conn, "ok\n", 3, MSG_NOSIGNAL);
    return parse_request({buf, got});
}

void instance_work(veska::Job& job) {
    std::unique_ptr<Listener> l = veska::job_take<Listener>(job);
    if (!l) return;
    while (!veska::job_stopped(job)) {
        pollfd p{l->fd, POLLIN, 0};
        // The wait is cut to 250 ms so that an idle job soon notices it was stopped.
        int r = ::poll(&p, 1, 250);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) continue;
        int conn = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            // These concern one connection or an interrupted call, not the listener, so the job
            // carries on.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            break;
        }
        std::optional<msg::Hand_Over> h = serve_one(conn);
        ::close(conn);
        if (h) veska::job_post(job, Msg{std::move(*h)});
    }
    ::close(l->fd);
    if (!l->path.empty()) ::unlink(l->path.c_str());
}

}  // namespace veska_notes
