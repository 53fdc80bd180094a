/*
 * Uses a Unix socket in a directory only the user can enter to decide whether a start owns the
 * application name, hands its command line to the running owner, or goes on alone.
 * `instance_claim` tries to connect first and binds only when nobody answers, with a lock file
 * held throughout. The owner then calls `instance_listen`, whose thread accepts connections,
 * undoes the wire form made by `joined` and passes the result to the sink on that same thread. The
 * caller and the listener share `stop` and `wake_fd`, and `instance_stop` joins the thread before
 * it closes any descriptor.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ostel/ucd/ucd.hpp"
#include "sys/procfs/procfs.hpp"
#include "veska/run/instance.hpp"

namespace veska {

namespace {

namespace fs = std::filesystem;

// `lstat` does not follow a symbolic link, so a link to a fitting directory is refused too. Mode
// 0700 passes; 0750 fails because 077 covers every group and other bit.
bool private_dir(const std::string& dir) {
    struct stat st{};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The name with "/" and NUL made "_" and broken UTF-8 made U+FFFD.
std::string clean_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        auto d = ostel::ucd::decode_strict(name, i);
        // A genuine U+FFFD takes three bytes in UTF-8, so a size of 1 tells a broken byte from one
        // that was really in the name.
        if (d.cp == '/' || d.cp == 0) out.push_back('_');
        else if (d.cp == 0xFFFD && d.size == 1) out += "\xEF\xBF\xBD";
        else out.append(name.substr(i, d.size));
        i += d.size;
    }
    return out;
}

bool fill_address(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    // The terminating NUL must fit as well: with Linux's 108-byte `sun_path`, 107 characters are
    // accepted and 108 refused.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The wire form of a hand-over: the arguments joined by NUL bytes; a token goes first behind
// a NUL byte of its own (a program path is never empty, so a leading NUL marks it).
std::string joined(std::span<const std::string> args, std::string_view token) {
    std::string out;
    // Token "t" with arguments "a" and "b" gives NUL t NUL a NUL b; without a token it is a NUL b.
    if (!token.empty()) {
        out.push_back('\0');
        out += token;
        out.push_back('\0');
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back('\0');
        out += args[i];
    }
    return out;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // `MSG_NOSIGNAL` turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads one hand-over: at most one byte more than allowed, within one second in all,
// given up at once when the listener is stopped.
std::optional<std::string> read_handover(int fd, int wake_fd) {
    std::string buf;
    char chunk[1024];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (buf.size() <= instance_handover_max) {
        // Recomputed from the fixed deadline on each pass, so a sender that trickles bytes cannot
        // stretch the second.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int r = poll(p, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || p[1].revents) return std::nullopt;
        // With exactly 4096 bytes held this asks for one more: if it arrives, the buffer reaches
        // 4097 and the loop ends in refusal; if the sender has closed, the 4096 bytes are
        // returned.
        std::size_t want = std::min(sizeof chunk, instance_handover_max + 1 - buf.size());
        ssize_t n = recv(fd, chunk, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The format has no length field; the sender closing its end marks the hand-over as
        // complete.
        if (n == 0) return buf;
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    return std::nullopt;  // longer than a hand-over may be: refused whole
}

void listen_loop(std::stop_token, Instance* inst, Relaunch_Sink sink) {
    while (!inst->stop.load()) {
        pollfd p[2] = {{inst->fd, POLLIN, 0}, {inst->wake_fd, POLLIN, 0}};
        // The 100 ms limit lets `stop` be noticed even when `wake_fd` is -1, an entry `poll`
        // ignores.
        int r = poll(p, 2, 100);
        if (r <= 0 || p[1].revents) continue;
        // The listening socket is non-blocking, so a connection that vanished after `poll` gives
        // an error here instead of holding the thread.
        int conn = accept4(inst->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        ucred peer{};
        socklen_t len = sizeof peer;
        bool same_user = getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
        std::optional<std::string> bytes = same_user ? read_handover(conn, inst->wake_fd) : std::nullopt;
        close(conn);
        if (!bytes) continue;
        std::string token;
        std::size_t start = 0;
        if (!bytes->empty() && bytes->front() == '\0') {
            std::size_t end = bytes->find('\0', 1);
            if (end == std::string::npos) continue;  // a token with no command line after it
            // For NUL t NUL a, `end` is 2, the token is the one byte at 1, and the arguments start
            // at 3.
            token = bytes->substr(1, end - 1);
            start = end + 1;
        }
        std::vector<std::string> args;
        // Empty arguments survive the split, and an empty hand-over yields one empty argument.
        for (;;) {
            std::size_t nul = bytes->find('\0', start);
            args.push_back(bytes->substr(start, nul == std::string::npos ? std::string::npos : nul - start));
            if (nul == std::string::npos) break;
            start = nul + 1;
        }
        if (sink.post) sink.post(sink.user, std::move(args), std::move(token));
    }
}

}  // namespace

fs::path instance_socket_path(std::string_view name) {
    std::string base;
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            base = v;
            break;
        }
    }
    if (base.empty()) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base;
    // A private runtime directory is used as it is. A shared one such as /tmp fails the test and
    // gets a subdirectory per user.
    if (!private_dir(dir)) {
        dir = base + "/veska-" + std::to_string(geteuid());
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
        // EEXIST was let through above, so what already stands there must still prove to be this
        // user's own directory.
        if (!private_dir(dir)) return {};
    }
    std::string path = dir + "/veska-" + clean_name(name) + ".sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
    return path;
}

Claim instance_claim(Instance* inst, std::string_view name, std::span<const std::string> args, std::string_view token) {
    std::string path = instance_socket_path(name).string();
    sockaddr_un addr;
    if (path.empty() || !fill_address(path, &addr)) return Claim::Alone;
    // Two starts at the same moment claim one after the other.
    int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return Claim::Alone;
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Closing the descriptor releases the `flock`; the lock file itself stays in place.
    auto unlock = [&] { close(lock); };

    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        unlock();
        return Claim::Alone;
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        write_all(s, joined(args, token));
        close(s);
        unlock();
        return Claim::Handed;
    }
    // Saved before `close`, which may overwrite `errno`.
    int err = errno;
    close(s);
    if (err == ECONNREFUSED) {
        unlink(path.c_str());  // the socket of an instance that died
    } else if (err != ENOENT) {
        unlock();
        return Claim::Alone;  // something lives there that is not ours to remove
    }
    s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // `listen` comes before the unlock, so the next start to get the lock can connect at once; its
    // connection waits in the backlog until the listener thread accepts it.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 8) != 0) {
        if (s >= 0) close(s);
        unlock();
        return Claim::Alone;
    }
    unlock();
    inst->fd = s;
    inst->path = path;
    inst->stop.store(false);
    return Claim::Owner;
}

void instance_listen(Instance* inst, Relaunch_Sink sink) {
    if (inst->fd < 0 || inst->thread.joinable()) return;
    if (inst->wake_fd < 0) inst->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // `jthread` supplies the stop token as first argument, but the loop ends on `inst->stop`.
    inst->thread = std::jthread(listen_loop, inst, sink);
}

void instance_stop(Instance* inst) {
    if (inst->fd < 0) return;
    // Set before the wake-up write, so the woken loop finds it true.
    inst->stop.store(true);
    if (inst->wake_fd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(inst->wake_fd, &one, sizeof one);
    }
    // The listener still polls both descriptors until it is joined, so they are closed only
    // afterwards.
    if (inst->thread.joinable()) inst->thread.join();
    if (inst->wake_fd >= 0) close(inst->wake_fd);
    inst->wake_fd = -1;
    close(inst->fd);
    inst->fd = -1;
    if (!inst->path.empty()) unlink(inst->path.c_str());
    inst->path.clear();
}

std::vector<std::string> process_args() {
    // Far above what the kernel lets a program start with.
    constexpr std::size_t args_cap = 8u << 20;
    auto line = procfs::read_cmdline(procfs::self, args_cap);
    if (!line) return {};
    if (line->cut) line->args.pop_back();  // its end is missing
    return std::move(line->args);
}

}  // namespace veska
