// Finding a bus, authenticating, and the socket reads and writes beneath every message.
#include "dbus/connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbus/marshal.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace dbus {

namespace {

// The step by which `read_available` grows the buffer; a read that returns less than this is taken
// as the end of the waiting input.
constexpr std::size_t read_block = 0x4000;
constexpr std::size_t max_line = 4096;
// The most bytes that may wait unparsed in `rbuf`; `read_available` drops the connection once more
// than this is unread.
constexpr std::size_t max_unread = max_message + 16;
// Sizes the control buffer in `write_all`, which refuses a longer descriptor list instead of
// overrunning it.
constexpr std::size_t max_fds_per_message = 64;

// A variable set to the empty string counts as unset, so callers take their fallback.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void close_all(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

}  // namespace

// Pending calls are failed first, while every member is still intact, because their callbacks
// receive this connection. Descriptors not yet handed to a message sit in `fds` and those of
// queued messages in the messages themselves, so both places are closed.
Connection::~Connection() {
    mark_disconnected(*this);
    if (fd >= 0) ::close(fd);
    fd = -1;
    close_all(fds);
    for (Queued_Message& q : queue) {
        close_fds(*q.message);
        wipe_values(q.message->body);
    }
    queue.clear();
    release_arena(*this);
    secret::wipe(rbuf);
}

// Walks the list from left to right and returns the first usable unix entry. For
// "tcp:host=a;unix:path=/tmp/b" the first entry is skipped for its transport and the result is
// "/tmp/b". A path too long for the socket address ends the search with Bad_Address, even if later
// entries remain.
std::expected<std::string, Error> resolve_address(std::string_view address) {
    if (address.empty()) return std::unexpected(Error::Bad_Address);
    constexpr std::size_t path_room = sizeof(sockaddr_un::sun_path);
    while (!address.empty()) {
        std::size_t end = address.find(';');
        std::string_view entry = address.substr(0, end);
        address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
        std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") continue;
        std::string_view params = entry.substr(colon + 1);
        while (!params.empty()) {
            std::size_t comma = params.find(',');
            std::string_view param = params.substr(0, comma);
            params = comma == std::string_view::npos ? std::string_view() : params.substr(comma + 1);
            std::size_t eq = param.find('=');
            if (eq == std::string_view::npos) continue;
            std::string_view key = param.substr(0, eq);
            std::string value = uri::percent_decode(param.substr(eq + 1));
            if (key == "path" && !value.empty()) {
                // One byte stays free for the closing NUL: with the 108 bytes Linux gives
                // `sun_path`, a path may have 107.
                if (value.size() > path_room - 1) return std::unexpected(Error::Bad_Address);
                return value;
            }
            if (key == "abstract" && !value.empty()) {
                if (value.size() > path_room - 2) return std::unexpected(Error::Bad_Address);
                // Built by count, since a plain "\0" literal would be read as an empty string.
                return std::string(1, '\0') + value;
            }
            if (key == "runtime" && value == "yes") {
                const std::string dir = xdg::runtime_dir();
                if (dir.empty()) continue;
                std::string path = dir + "/bus";
                if (path.size() > path_room - 1) return std::unexpected(Error::Bad_Address);
                return path;
            }
        }
    }
    return std::unexpected(Error::Bad_Address);
}

// A set address variable is final: if it fails, the runtime directory is not tried. The `stat`
// turns a missing socket into No_Address, where connecting would report Socket.
std::expected<Connection_Ptr, Error> connect_session(int timeout_ms) {
    if (const char* address = env("DBUS_SESSION_BUS_ADDRESS")) return connect_address(address, timeout_ms);
    const std::string dir = xdg::runtime_dir();
    if (dir.empty()) return std::unexpected(Error::No_Address);
    std::string path = dir + "/bus";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(Error::No_Address);
    return connect_address("unix:path=" + path, timeout_ms);
}

namespace {

Error write_text(Connection& c, std::string_view text) {
    return write_all(c, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {});
}

// Runs the line-based handshake that must finish before the first message: the uid, the server's
// OK, the descriptor question, then BEGIN. All line reads share the one deadline.
Error authenticate(Connection& c, Deadline deadline) {
    std::string uid = std::to_string(::getuid());
    // The count 15 takes in the leading NUL byte that the protocol wants before the first command;
    // without a count the string would end there and be empty.
    std::string auth("\0AUTH EXTERNAL ", 15);
    static const char* digits = "0123456789abcdef";
    // Each ASCII digit of the uid becomes two hex digits: uid 1000 is sent as 31303030, since '1'
    // is 0x31 and '0' is 0x30.
    for (unsigned char ch : uid) {
        auth += digits[ch >> 4];
        auth += digits[ch & 15];
    }
    auth += "\r\n";
    if (Error e = write_text(c, auth); e != Error::None) return e;
    for (;;) {
        auto line = read_line(c, deadline);
        if (!line) return line.error();
        if (line->size() < 3) return Error::Protocol;
        if (line->starts_with("OK ")) {
            std::string_view g = line->substr(3);
            while (!g.empty() && std::isspace(static_cast<unsigned char>(g.front()))) g.remove_prefix(1);
            while (!g.empty() && std::isspace(static_cast<unsigned char>(g.back()))) g.remove_suffix(1);
            // Copied at once because `g` looks into `rbuf`, which the next `read_line` may move or
            // reallocate.
            c.guid = g;
            break;
        }
        if (line->starts_with("DATA")) {
            // A challenge gets an empty answer, and the loop goes on waiting for the verdict.
            if (Error e = write_text(c, "DATA\r\n"); e != Error::None) return e;
            continue;
        }
        if (line->starts_with("REJECTED") || line->starts_with("ERROR")) return Error::Auth;
        return Error::Protocol;
    }
    if (Error e = write_text(c, "NEGOTIATE_UNIX_FD\r\n"); e != Error::None) return e;
    auto line = read_line(c, deadline);
    if (!line) return line.error();
    // An ERROR answer is no failure here: the connection goes on with `unix_fds` false, so
    // `write_all` refuses descriptors and `read_available` closes those that arrive.
    if (line->starts_with("AGREE_UNIX_FD"))
        c.unix_fds = true;
    else if (!line->starts_with("ERROR"))
        return Error::Protocol;
    return write_text(c, "BEGIN\r\n");
}

}  // namespace

std::expected<Connection_Ptr, Error> connect_address(std::string_view address, int timeout_ms) {
    auto where = resolve_address(address);
    if (!where) return std::unexpected(where.error());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(Error::Socket);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, where->data(), where->size());
    // A path counts its closing NUL: "/tmp/b" gives the offset of `sun_path` plus 6 plus 1. An
    // abstract name starts with NUL and is delimited by the length alone, so an extra byte would
    // name a different socket.
    auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where->size() + ((*where)[0] ? 1 : 0));
    int r;
    do r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return std::unexpected(Error::Socket);
    }
    // From here the Connection owns the descriptor, so each early return below closes it through
    // the destructor. `connected` has to be set before authentication because the read and write
    // functions refuse to work without it.
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->connected = true;
    if (const char* d = std::getenv("VESKA_DBUS_DEBUG")) {
        std::string_view v(d);
        c->debug = v == "1" || v == "body";
        c->debug_body = v == "body";
    }
    // This deadline covers the handshake only; Hello gets the full time-out again, so 5000 ms
    // allows two waits of that length.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (Error e = authenticate(*c, deadline); e != Error::None) return std::unexpected(e);
    // A bus expects Hello before any other message, and its answer must be exactly one string, the
    // unique name.
    Message hello = method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    Call_Result res = call(*c, hello, timeout_ms);
    if (res.error != Error::None) {
        close_fds(res.reply);
        return std::unexpected(res.error);
    }
    close_fds(res.reply);
    auto name = res.reply.body.size() == 1 ? as_string(res.reply.body[0]) : std::nullopt;
    if (!name || !bus_name_valid(*name)) return std::unexpected(Error::Protocol);
    c->unique_name = *name;
    return c;
}

void disconnect(Connection_Ptr& c) {
    if (!c) return;
    // Done before the reset so that the callbacks run while the caller's pointer is still set; the
    // destructor's own call then finds `connected` false and returns.
    mark_disconnected(*c);
    c.reset();
}

Error wait_readable(Connection& c, Deadline deadline) {
    for (;;) {
        // Rounded down to whole milliseconds, so 0.9 ms left counts as 0 and gives Timeout without
        // a poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Error::Timeout;
        if (!c.connected) return Error::Not_Connected;
        pollfd p{.fd = c.fd, .events = POLLIN};
        // The upper bound keeps a long wait within poll's int; a wait beyond it goes round the
        // loop again.
        int n = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, INT32_MAX)));
        if (n < 0) {
            if (errno == EINTR) continue;  // retried with the time left
            return Error::Socket;
        }
        if (n == 0) continue;  // the deadline check above ends the wait
        // A hang-up with input still waiting counts as readable, so the last bytes are read before
        // `read_available` meets the end.
        if (!(p.revents & POLLIN) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            mark_disconnected(c);
            return Error::Disconnected;
        }
        return Error::None;
    }
}

// The result is a view into `rbuf` without the line ending. It holds only until the next
// `read_available`, which may move or reallocate the buffer.
std::expected<std::string_view, Error> read_line(Connection& c, Deadline deadline) {
    for (;;) {
        std::string_view unread(reinterpret_cast<const char*>(c.rbuf.data()) + c.rpos, c.rbuf.size() - c.rpos);
        std::size_t end = unread.find("\r\n");
        if (end != std::string_view::npos) {
            // With "OK 12\r\nAG" unread, `end` is 5 and `rpos` moves on by 7, leaving "AG" as the
            // start of the next line.
            c.rpos += end + 2;
            return unread.substr(0, end);
        }
        if (unread.size() > max_line) return std::unexpected(Error::Protocol);
        Error e = wait_readable(c, deadline);
        if (e == Error::None) e = read_available(c);
        if (e != Error::None) return std::unexpected(e);
    }
}

// Drains the socket without blocking, adding bytes to `rbuf` and descriptors to `fds`. None also
// covers the case that nothing had arrived, so callers look at the buffer again.
Error read_available(Connection& c) {
    if (!c.connected) return Error::Not_Connected;
    // Read bytes are dropped only once they fill at least half the buffer, so a move never copies
    // more than was consumed. With 100 bytes and `rpos` 60, the last 40 move to the front, bytes
    // 40 to 99 are wiped and `rpos` becomes 0.
    if (c.rpos > 0 && c.rpos * 2 >= c.rbuf.size()) {
        std::size_t unread = c.rbuf.size() - c.rpos;
        std::memmove(c.rbuf.data(), c.rbuf.data() + c.rpos, unread);
        secret::wipe(std::span(c.rbuf).subspan(unread));
        c.rbuf.resize(unread);
        c.rpos = 0;
    }
    for (;;) {
        std::size_t old = c.rbuf.size();
        c.rbuf.resize(old + read_block);
        alignas(cmsghdr) char control[1024];
        iovec iov{.iov_base = c.rbuf.data() + old, .iov_len = read_block};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(c.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        // Saved at once, since the resize below may change errno.
        int err = errno;
        std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
        c.rbuf.resize(old + got);
        if (n < 0 && err == EINTR) continue;
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return Error::None;
        if (n <= 0) {
            mark_disconnected(c);
            return Error::Disconnected;
        }
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            // The length includes the header: for two descriptors 8 bytes remain after subtracting
            // it, and 8 / 4 gives 2.
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
                // Received descriptors already belong to this process, so those that were not
                // negotiated must be closed or they would leak.
                if (c.unix_fds)
                    c.fds.push_back(received);
                else
                    ::close(received);
            }
        }
        // Checked after each block, so a peer that keeps sending cannot hold the loop and grow the
        // buffer without end.
        if (c.rbuf.size() - c.rpos > max_unread) {
            mark_disconnected(c);
            return Error::Protocol;
        }
        // A short read is taken as drained; anything still in the socket makes the next poll
        // report it readable.
        if (got < read_block) return Error::None;
    }
}

// Loops until the whole span is sent, because one `sendmsg` may take only part of it.
Error write_all(Connection& c, std::span<const std::uint8_t> bytes, std::span<const int> fds) {
    if (!c.connected) return Error::Not_Connected;
    if (!fds.empty() && (fds.size() > max_fds_per_message || !c.unix_fds)) return Error::Invalid_Message;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * max_fds_per_message)];
    bool first = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        iovec iov{.iov_base = const_cast<std::uint8_t*>(bytes.data() + done), .iov_len = bytes.size() - done};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // Descriptors go with the first bytes only. `first` stays true across an interrupted call,
        // which sent nothing, and turns false after a success, so a partial write does not send
        // them twice.
        if (first && !fds.empty()) {
            std::memset(control, 0, sizeof control);
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* cm = CMSG_FIRSTHDR(&msg);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
        }
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE here instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            mark_disconnected(c);
            return Error::Disconnected;
        }
        if (n <= 0) return Error::Socket;
        first = false;
        done += static_cast<std::size_t>(n);
    }
    return Error::None;
}

void release_arena(Connection& c) {
    for (auto& m : c.arena) wipe_values(m->body);
    c.arena.clear();
}

// Fails each pending call exactly once, as later calls return at the first line. The descriptor
// stays open until the destructor. `connected` is cleared before the callbacks, so a write tried
// from one gets Not_Connected.
void mark_disconnected(Connection& c) {
    if (!c.connected) return;
    c.connected = false;
    // Moved to a local map so that callbacks may change `c.pending` without disturbing the loop.
    auto pending = std::move(c.pending);
    c.pending.clear();
    for (auto& [serial, p] : pending)
        if (p.proc) p.proc(c, nullptr, Error::Disconnected, p.user);
}

void hexdump(const Connection& c, std::string_view direction, std::span<const std::uint8_t> bytes) {
    if (!c.debug) return;
    std::size_t shown = bytes.size();
    if (!c.debug_body && bytes.size() >= 16) {
        bool big = bytes[0] == 'B';
        std::uint64_t fields = 0;
        // Bytes 12 to 15 hold the length of the header fields, in the byte order named by the
        // first byte. The fields are padded to a multiple of 8: a length of 109 rounds up to 112,
        // so 16 + 112 = 128 bytes are shown and the body is left out.
        for (int i = 0; i < 4; ++i) fields |= static_cast<std::uint64_t>(bytes[12 + i]) << (8 * (big ? 3 - i : i));
        shown = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), 16 + (fields + 7) / 8 * 8));
    }
    std::string out = "dbus " + std::string(direction) + " " + std::to_string(bytes.size()) + " bytes:";
    char hexbyte[3];
    for (std::size_t i = 0; i < shown; ++i) {
        if (i % 32 == 0) out += "\n  ";
        std::snprintf(hexbyte, sizeof hexbyte, "%02x", bytes[i]);
        out += hexbyte;
    }
    if (shown < bytes.size())
        out += "\n  (body of " + std::to_string(bytes.size() - shown) +
               " bytes not shown; VESKA_DBUS_DEBUG=body shows it)";
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace dbus
