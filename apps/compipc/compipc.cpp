/*
 * Talks to the compositor over a Unix stream socket and turns its answers into payloads, events,
 * command results or pictures. A request passes through exchange, which sends with send_until and
 * then repeats read_until until a frame without the event bit arrives, all under one deadline.
 * Frames carry no request number, so a reply is matched to its request by order alone. Below that,
 * send_all and recv_exact poll before each transfer and do not block in the transfer itself.
 * Connection, Fd_Frame and Fds_Frame own their descriptors, so an early return closes what was
 * received.
 */
#include "apps/compipc/compipc.hpp"

#include "apps/json/json.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace compipc {

namespace {

using clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and not 0, which wait_for reads as the deadline having passed.
// The cap keeps a very long deadline within int.
int left_ms(clock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Waits for `events` on fd until the deadline: 0 when ready, else the failure.
std::expected<void, Failure> wait_for(int fd, short events, clock::time_point until, Error on_error) {
    for (;;) {
        int ms = left_ms(until);
        if (ms == 0) return std::unexpected(Failure{Error::Timeout});
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::unexpected(Failure{on_error, errno});
        // A poll that ran out returns 0 and goes round again, where left_ms decides whether the
        // deadline is really over. A hang-up or socket error also counts as ready: the send or
        // receive that follows reports it.
        if (r > 0) return {};
    }
}

// An empty payload succeeds at once, without waiting. After a failure part of the data may already
// be on the stream.
std::expected<void, Failure> send_all(int fd, const char* data, std::size_t n, clock::time_point until) {
    std::size_t done = 0;
    while (done < n) {
        if (auto w = wait_for(fd, POLLOUT, until, Error::Send); !w) return w;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure, where a SIGPIPE would by default
        // end the program. MSG_DONTWAIT keeps a full socket buffer from blocking past the
        // deadline; EAGAIN goes back to the poll.
        ssize_t sent = ::send(fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return std::unexpected(Failure{Error::Send, sent < 0 ? errno : 0});
        done += std::size_t(sent);
    }
    return {};
}

// The descriptors a frame may keep: up to `max` in `fds`; every other one that comes
// along is closed.
struct Keep {
    // When null, arriving descriptors are closed.
    std::vector<int>* fds = nullptr;
    // Compared with the size of the whole list, so the header and payload reads of one frame share
    // a single limit.
    std::size_t max = 0;
};

// Fills buf[0, n), keeping descriptors as `keep` says.
std::expected<void, Failure> recv_exact(int fd, char* buf, std::size_t n, clock::time_point until, Keep keep) {
    std::size_t got = 0;
    while (got < n) {
        if (auto w = wait_for(fd, POLLIN, until, Error::Receive); !w) return w;
        iovec iov{buf + got, n - got};
        // Room for eight descriptors per receive. If the control data does not fit, the kernel
        // sets MSG_CTRUNC, and the read fails below.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t r = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r < 0) return std::unexpected(Failure{Error::Receive, errno});
        for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            // The length counts the control header too. With a 16-byte header, a cmsg_len of 24
            // leaves 8 bytes, which is two descriptors.
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(cm) + i * sizeof(int), sizeof passed);
                // Every descriptor listed here is already open in this process, so one that is not
                // kept has to be closed or it leaks. After a truncation none from this receive is
                // kept.
                if (keep.fds && keep.fds->size() < keep.max && !(m.msg_flags & MSG_CTRUNC))
                    keep.fds->push_back(passed);
                else
                    ::close(passed);
            }
        }
        // Tested only after the loop, so that the descriptors which did arrive have been closed
        // before the read fails.
        if (m.msg_flags & MSG_CTRUNC) return std::unexpected(Failure{Error::Descriptors});
        // Zero bytes means the peer closed the stream, since n - got is above zero inside this
        // loop. It is a failure even between the header and the payload.
        if (r == 0) return std::unexpected(Failure{Error::Closed});
        got += std::size_t(r);
    }
    return {};
}

std::expected<void, Failure> send_until(const Connection& c, std::uint32_t type, std::string_view payload,
                                        clock::time_point until) {
    // Comes before the cast to 32 bits and before anything is sent, so a refused payload leaves
    // the stream at a frame boundary.
    if (payload.size() > max_request) return std::unexpected(Failure{Error::Too_Large});
    char h[header_size];
    encode_header(h, type, std::uint32_t(payload.size()));
    if (auto s = send_all(c.fd, h, sizeof h, until); !s) return s;
    return send_all(c.fd, payload.data(), payload.size(), until);
}

// Reads the header, checks it, then reads the payload. The kept descriptors go straight into the
// frame's own list, so a failure at either step closes them when the frame is destroyed.
std::expected<Fds_Frame, Failure> read_until(const Connection& c, clock::time_point until, std::size_t max_fds) {
    Fds_Frame f;
    Keep keep{&f.fds, max_fds};
    char h[header_size];
    if (auto r = recv_exact(c.fd, h, sizeof h, until, keep); !r) return std::unexpected(r.error());
    // The length is held to max_reply before the resize below, so a bad header cannot ask for more
    // than 64 MiB.
    auto head = decode_header(h, max_reply);
    if (!head)
        return std::unexpected(Failure{head.error() == Header_Error::Bad_Magic ? Error::Bad_Magic : Error::Too_Large});
    f.frame.type = head->type;
    f.frame.payload.resize(head->length);
    if (auto r = recv_exact(c.fd, f.frame.payload.data(), head->length, until, keep); !r)
        return std::unexpected(r.error());
    return f;
}

Fd_Frame first_fd_only(Fds_Frame&& f) {
    Fd_Frame one;
    one.frame = std::move(f.frame);
    if (!f.fds.empty()) {
        one.fd = f.fds.front();
        // Taken off the list so that the destructor of f does not close the descriptor now owned
        // by the result. With an empty list the result keeps fd at -1.
        f.fds.erase(f.fds.begin());
    }
    return one;
}

// Sends the request and reads frames until the reply (events are passed over).
std::expected<Fds_Frame, Failure> exchange(const Connection& c, std::uint32_t type, std::string_view payload,
                                           std::size_t max_fds) {
    // Set once for the send, the events passed over and the reply, so a steady run of events
    // cannot stretch the wait.
    auto until = clock::now() + c.deadline;
    if (auto s = send_until(c, type, payload, until); !s) return std::unexpected(s.error());
    for (;;) {
        auto f = read_until(c, until, max_fds);
        // Returns a failure or the first frame that is not an event, without comparing its type
        // with the request's. A skipped event closes its descriptors as it goes out of scope.
        if (!f || !(f->frame.type & event_bit)) return f;
    }
}

}  // namespace

std::string_view error_name(Error e) {
    switch (e) {
        case Error::No_Socket:
            return "TANVOSOCK is not set";
        case Error::Path_Too_Long:
            return "the socket path is too long";
        case Error::Connect:
            return "could not connect to the compositor";
        case Error::Send:
            return "could not send to the compositor";
        case Error::Receive:
            return "could not read from the compositor";
        case Error::Timeout:
            return "the compositor did not answer in time";
        case Error::Closed:
            return "the compositor closed the connection";
        case Error::Bad_Magic:
            return "the compositor's reply is not an IPC frame";
        case Error::Too_Large:
            return "the frame is larger than IPC takes (1 MiB a request, 64 MiB a reply)";
        case Error::Descriptors:
            return "the descriptors did not arrive whole";
        case Error::Bad_Reply:
            return "the compositor's reply is not what was asked for";
        case Error::Peer:
            return "the compositor's process could not be told";
        case Error::Other_User:
            return "the compositor's socket belongs to another user";
        case Error::Locked:
            return "the screen is locked";
    }
    // Reached only by a value outside the enumerators.
    return "IPC failed";
}

// The system's reason is added only for a nonzero code: Connect with ECONNREFUSED reads "could not
// connect to the compositor: Connection refused", while Closed stands alone.
std::string failure_text(const Failure& f) {
    std::string s(error_name(f.error));
    if (f.code) {
        s += ": ";
        s += std::strerror(f.code);
    }
    return s;
}

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which may by then belong to something else.
Connection::Connection(Connection&& other) noexcept : fd(other.fd), deadline(other.deadline) {
    other.fd = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        deadline = other.deadline;
        other.fd = -1;
    }
    return *this;
}

Connection::~Connection() {
    if (fd >= 0) ::close(fd);
}

Fd_Frame::Fd_Frame(Fd_Frame&& other) noexcept : frame(std::move(other.frame)), fd(other.fd) {
    other.fd = -1;
}

Fd_Frame& Fd_Frame::operator=(Fd_Frame&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        frame = std::move(other.frame);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

Fd_Frame::~Fd_Frame() {
    if (fd >= 0) ::close(fd);
}

Fds_Frame::Fds_Frame(Fds_Frame&& other) noexcept : frame(std::move(other.frame)), fds(std::move(other.fds)) {
    // The source must end up empty, since its destructor closes whatever its list still holds.
    other.fds.clear();
}

Fds_Frame& Fds_Frame::operator=(Fds_Frame&& other) noexcept {
    if (this != &other) {
        // Closed before the list is replaced, because nothing else holds these numbers.
        for (int fd : fds) ::close(fd);
        frame = std::move(other.frame);
        fds = std::move(other.fds);
        other.fds.clear();
    }
    return *this;
}

Fds_Frame::~Fds_Frame() {
    for (int fd : fds) ::close(fd);
}

std::expected<Connection, Failure> connect() {
    const char* path = std::getenv("TANVOSOCK");
    if (!path || !*path) return std::unexpected(Failure{Error::No_Socket});
    return connect(std::string(path));
}

std::expected<Connection, Failure> connect(const std::string& path) {
    if (path.empty()) return std::unexpected(Failure{Error::No_Socket});
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, as the terminating zero needs a byte: with a 108-byte sun_path the
    // longest path is 107 bytes.
    if (path.size() >= sizeof addr.sun_path) return std::unexpected(Failure{Error::Path_Too_Long});
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Owned by a Connection from the start, so each failure return below closes the socket.
    Connection c(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (c.fd < 0) return std::unexpected(Failure{Error::Connect, errno});
    // Bounds the connect itself, which waits while the compositor's backlog is full.
    timeval tv{c.deadline.count() / 1000, static_cast<suseconds_t>((c.deadline.count() % 1000) * 1000)};
    ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A Unix connect that runs into the send timeout fails with EAGAIN, which is why that code
    // becomes Timeout; other codes stay Connect.
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return std::unexpected(Failure{errno == EAGAIN ? Error::Timeout : Error::Connect, errno});
    return c;
}

std::expected<void, Failure> send_frame(const Connection& c, std::uint32_t type, std::string_view payload) {
    return send_until(c, type, payload, clock::now() + c.deadline);
}

// A limit of 0 closes any descriptor that comes with the frame.
std::expected<Frame, Failure> read_frame(const Connection& c) {
    auto f = read_until(c, clock::now() + c.deadline, 0);
    if (!f) return std::unexpected(f.error());
    return std::move(f->frame);
}

std::expected<Fd_Frame, Failure> read_fd_frame(const Connection& c) {
    auto f = read_until(c, clock::now() + c.deadline, 1);
    if (!f) return std::unexpected(f.error());
    return first_fd_only(std::move(*f));
}

std::expected<Fds_Frame, Failure> read_fds_frame(const Connection& c, std::size_t max_fds) {
    return read_until(c, clock::now() + c.deadline, max_fds);
}

// Returns the payload of the first frame that is not an event; checking that it suits the request
// is left to the caller.
std::expected<std::string, Failure> request(const Connection& c, std::uint32_t type, std::string_view payload) {
    auto f = exchange(c, type, payload, 0);
    if (!f) return std::unexpected(f.error());
    return std::move(f->frame.payload);
}

std::expected<std::string, Failure> request(std::uint32_t type, std::string_view payload) {
    auto c = connect();
    if (!c) return std::unexpected(c.error());
    return request(*c, type, payload);
}

std::expected<Fd_Frame, Failure> request_fd(const Connection& c, std::uint32_t type, std::string_view payload) {
    auto f = exchange(c, type, payload, 1);
    if (!f) return std::unexpected(f.error());
    return first_fd_only(std::move(*f));
}

std::expected<Fds_Frame, Failure> request_fds(const Connection& c, std::uint32_t type, std::string_view payload,
                                              std::size_t max_fds) {
    return exchange(c, type, payload, max_fds);
}

// An object is judged by itself and a list by its first failing entry: a success followed by
// {"success":false,"error":"x"} gives "x". An empty list, or anything that is neither object nor
// list, counts as unreadable.
std::expected<void, std::string> command_result(std::string_view reply) {
    json::Doc j(reply);
    yyjson_val* root = j.doc ? j.root() : nullptr;
    auto one = [](yyjson_val* v) -> std::expected<void, std::string> {
        yyjson_val* ok = yyjson_obj_get(v, "success");
        // A missing "success" or one that is not a boolean is an unreadable reply, not a refusal.
        // An entry that is not an object ends here too, since the lookup then finds nothing.
        if (!yyjson_is_bool(ok)) return std::unexpected("the compositor's reply could not be read");
        if (yyjson_get_bool(ok)) return {};
        const char* why = yyjson_get_str(yyjson_obj_get(v, "error"));
        return std::unexpected(why && *why ? std::string(why) : std::string("the compositor refused the command"));
    };
    if (yyjson_is_obj(root)) return one(root);
    if (yyjson_is_arr(root) && yyjson_arr_size(root) > 0) {
        std::size_t i, n;
        yyjson_val* v;
        yyjson_arr_foreach(root, i, n, v) {
            if (auto r = one(v); !r) return r;
        }
        return {};
    }
    return std::unexpected("the compositor's reply could not be read");
}

std::expected<void, std::string> command(const Connection& c, std::string_view text) {
    auto reply = request(c, comp::ZVO_MSG_COMMAND, text);
    if (!reply) return std::unexpected(failure_text(reply.error()));
    return command_result(*reply);
}

// Events that arrive ahead of the reply are dropped by exchange. A refusal becomes Bad_Reply,
// without the compositor's reason.
std::expected<void, Failure> subscribe(const Connection& c) {
    auto reply = request(c, comp::ZVO_MSG_SUBSCRIBE);
    if (!reply) return std::unexpected(reply.error());
    if (!command_result(*reply)) return std::unexpected(Failure{Error::Bad_Reply});
    return {};
}

// The reverse of exchange: frames without the event bit are dropped, under one deadline for the
// whole wait. A type of 0x80000003 is returned as kind 3. Descriptors sent along are closed.
std::expected<Event, Failure> next_event(const Connection& c) {
    auto until = clock::now() + c.deadline;
    for (;;) {
        auto f = read_until(c, until, false);
        if (!f) return std::unexpected(f.error());
        if (f->frame.type & event_bit) return Event{f->frame.type & ~event_bit, std::move(f->frame.payload)};
    }
}

namespace {

std::expected<void, Failure> signal_peer(const Connection& c) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return std::unexpected(Failure{Error::Peer, errno});
    // kill gives zero and negative ids a wider meaning: 0 signals the caller's own process group
    // and -1 every process it may signal. Only a positive id may reach the call below.
    if (peer.pid <= 0) return std::unexpected(Failure{Error::Peer});
    if (peer.uid != ::getuid()) return std::unexpected(Failure{Error::Other_User});
    if (::kill(peer.pid, SIGHUP) != 0) return std::unexpected(Failure{Error::Peer, errno});
    return {};
}

}  // namespace

std::expected<void, Failure> reload() {
    auto c = connect();
    if (!c) return std::unexpected(c.error());
    // The connection stays open until the signal has been sent.
    return signal_peer(*c);
}

std::expected<void, Failure> reload(const std::string& path) {
    auto c = connect(path);
    if (!c) return std::unexpected(c.error());
    return signal_peer(*c);
}

// Copies the picture out of the memory file and drops the row padding. The descriptor stays the
// caller's to close. Numbers that are missing or not integers read as 0 and fail the range check.
std::expected<Picture, Failure> read_capture(int memfd, std::string_view reply, std::uint64_t max_bytes) {
    json::Doc j(reply);
    yyjson_val* root = j.doc ? j.root() : nullptr;
    const char* kind = yyjson_get_str(yyjson_obj_get(root, "kind"));
    // Tested before "ok", so that a refusal because of the lock is reported as Locked and not as a
    // plain Bad_Reply; screen_locked depends on this order.
    if (yyjson_get_bool(yyjson_obj_get(root, "locked"))) return std::unexpected(Failure{Error::Locked});
    // A reply without "kind" is accepted; one that names a kind other than "shm" is not.
    if (!yyjson_get_bool(yyjson_obj_get(root, "ok")) || (kind && std::strcmp(kind, "shm") != 0) || memfd < 0)
        return std::unexpected(Failure{Error::Bad_Reply});
    std::int64_t w = yyjson_get_sint(yyjson_obj_get(root, "w")), h = yyjson_get_sint(yyjson_obj_get(root, "h")),
                 stride = yyjson_get_sint(yyjson_obj_get(root, "stride"));
    // At most 32768 on a side: every product below stays far inside 64 bits.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768 || stride < w * 4 || stride > (std::int64_t(1) << 20))
        return std::unexpected(Failure{Error::Bad_Reply});
    // With w 100, h 50 and stride 512, need is 25600 bytes, while the picture holds 50 rows of
    // 400, or 20000 bytes.
    const std::uint64_t need = std::uint64_t(stride) * std::uint64_t(h);
    if (need > max_bytes) return std::unexpected(Failure{Error::Too_Large});
    struct stat st{};
    if (::fstat(memfd, &st) != 0) return std::unexpected(Failure{Error::Descriptors, errno});
    // Touching mapped pages past the end of a file raises SIGBUS, so a file shorter than need is
    // refused before it is mapped.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || std::uint64_t(st.st_size) < need)
        return std::unexpected(Failure{Error::Bad_Reply});
    void* map = ::mmap(nullptr, std::size_t(need), PROT_READ, MAP_SHARED, memfd, 0);
    if (map == MAP_FAILED) return std::unexpected(Failure{Error::Descriptors, errno});
    Picture p{int(w), int(h), {}};
    // Rows lie stride bytes apart in the file but row bytes apart in the picture, hence one copy
    // for each row.
    const std::size_t row = std::size_t(w) * 4;
    p.px.resize(row * std::size_t(h));
    for (std::int64_t y = 0; y < h; ++y)
        std::memcpy(p.px.data() + std::size_t(y) * row, static_cast<const char*>(map) + std::size_t(y * stride), row);
    ::munmap(map, std::size_t(need));
    return p;
}

std::expected<Picture, Failure> capture(const Connection& c, std::string_view what, std::uint32_t type,
                                        std::uint64_t max_bytes) {
    auto f = request_fd(c, type, what);
    if (!f) return std::unexpected(f.error());
    // request_fd accepts any type that is not an event, so the match is made here, before the
    // payload is read as a capture reply.
    if (f->frame.type != type) return std::unexpected(Failure{Error::Bad_Reply});
    return read_capture(f->fd, f->frame.payload, max_bytes);
}

bool screen_locked(const Connection& c) {
    // The limit of 0 bytes makes any picture fail as Too_Large before it is mapped, so the
    // question costs no copy. Only Locked counts as yes; a failed request gives false.
    auto p = capture(c, "0", comp::ZVO_MSG_GET_THUMBNAIL, 0);
    return !p && p.error().error == Error::Locked;
}

// The first match in list order wins. Entries that are not objects or have no integer id are
// skipped, and text nested deeper than 64 levels is refused before it is parsed.
std::int64_t window_of(std::string_view windows_json, std::int64_t pid, std::string_view app_id) {
    if (!json::nesting_within(windows_json, 64)) return -1;
    json::Doc doc(windows_json);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return -1;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w) || !yyjson_is_int(yyjson_obj_get(w, "id"))) continue;
        if (json::integer(w, "pid") == pid && json::str(w, "app_id") == app_id) return json::integer(w, "id");
    }
    return -1;
}

// Each of the two requests opens its own connection. True means that a reply to the focus command
// arrived; its content is not looked at. An id of 0 counts as found.
bool focus_own_window(std::string_view app_id) {
    auto reply = request(comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return false;
    const std::int64_t id = window_of(*reply, getpid(), app_id);
    return id >= 0 && request(comp::ZVO_MSG_COMMAND, "focus id:" + std::to_string(id)).has_value();
}

}  // namespace compipc
