/*
 * Finds which processes hold the far ends of the given Unix sockets. socket_holders maps the inode
 * of each given socket to its index, and peers_of turns that into a map from peer inode to index
 * with one netlink dump. Reader then walks the descriptor tables under /proc and records a (socket
 * index, pid) pair wherever a link names one of those peers. The processes in `first` are read
 * before the rest, so they get the descriptor budget first. Both stages have a budget, and the
 * result tells whether the peers were learned and whether the walk was whole.
 */
#include "comp/server/socket_holders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace comp {

namespace {

// Closes its descriptor on every return path. Copying is deleted because two owners would close
// the same number twice, and the second close could hit a descriptor opened in between.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// The peer of each of `ours` (socket inode → its index), from one dump of the kernel's Unix
// sockets: peer inode → index. False when the kernel would not tell; at most `budget` sockets
// of its list are read.
bool peers_of(const std::unordered_map<std::uint32_t, std::uint32_t>& ours,
              std::unordered_map<std::uint32_t, std::uint32_t>& peers, std::size_t& budget) {
    Fd nl(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (nl.fd < 0) return false;
    // Netlink expects the request body right behind its header, so both go out as one block; `{}`
    // zeroes the fields not set below.
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = AF_UNIX;
    // All state bits are set, so no socket is filtered out by its state.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask)
        return false;
    // The message headers are read in place, so the buffer needs their alignment. One recv can
    // bring many messages, and the dump goes on over further reads until NLMSG_DONE.
    alignas(nlmsghdr) char buf[32 * 1024];
    for (;;) {
        const ssize_t n = recv(nl.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
            // A list of millions is cut short: the peers found so far are kept.
            if (budget == 0) return true;
            // Every socket listed is charged, ours or not, since the dump covers far more than the
            // ones asked about.
            --budget;
            const auto* m = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
            const auto mine = ours.find(m->udiag_ino);
            if (mine == ours.end()) continue;
            int attrs = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
            // The attributes follow the fixed part of the message. For example, if our socket at
            // index 2 has inode 500 and its peer attribute says 501, then peers[501] = 2.
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(m) + 1); RTA_OK(a, attrs);
                 a = RTA_NEXT(a, attrs))
                if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
                    std::uint32_t peer;
                    std::memcpy(&peer, RTA_DATA(a), sizeof peer);
                    if (peer) peers[peer] = mine->second;
                }
        }
    }
}

// The socket inode a descriptor's link names ("socket:[N]"), 0 for anything else.
std::uint32_t socket_inode(std::string_view link) {
    constexpr std::string_view head = "socket:[";
    if (!link.starts_with(head) || !link.ends_with(']')) return 0;
    std::uint32_t ino = 0;
    const char* from = link.data() + head.size();
    const char* to = link.data() + link.size() - 1;
    // The number must fill the brackets: "socket:[123]" gives 123, while "socket:[]",
    // "socket:[12x]" and a value beyond 32 bits give 0.
    const auto r = std::from_chars(from, to, ino);
    return r.ec == std::errc() && r.ptr == to ? ino : 0;
}

// State carried from process to process: the descriptor budget is shared by all reads, and
// `ordinal` marks which process is being read. `proc`, `peers` and `out` are borrowed and must
// outlive it.
struct Reader {
    int proc = -1;
    const std::unordered_map<std::uint32_t, std::uint32_t>* peers = nullptr;
    std::vector<std::uint32_t> seen_by;  // for each socket, the ordinal of the last process holding it
    std::uint32_t ordinal = 0;
    std::size_t budget = 0;
    Socket_Holders* out = nullptr;

    // False once the bound is reached.
    bool read(pid_t pid) {
        char path[32];
        std::snprintf(path, sizeof path, "%d/fd", static_cast<int>(pid));
        Fd dir(openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) return true;  // gone, or not this user's to read
        // Counted up before use, so the first process is 1 and never matches the initial 0 in
        // seen_by.
        ++ordinal;
        alignas(8) char entries[16 * 1024];
        for (;;) {
            const ssize_t n = getdents64(dir.fd, entries, sizeof entries);
            if (n <= 0) return true;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(entries + at);
                at += e->d_reclen;
                if (e->d_name[0] == '.') continue;
                if (budget == 0) return false;
                // Charged before the link is read, so files and pipes use up the budget as sockets
                // do.
                --budget;
                ++out->descriptors_read;
                char link[48];
                const ssize_t len = readlinkat(dir.fd, e->d_name, link, sizeof link);
                // A result that fills the buffer may have been cut off. A socket link is at most
                // 19 bytes, so none is lost here.
                if (len <= 0 || static_cast<std::size_t>(len) >= sizeof link) continue;
                const std::uint32_t ino = socket_inode(std::string_view(link, static_cast<std::size_t>(len)));
                if (!ino) continue;
                const auto found = peers->find(ino);
                // A process with several descriptors for the same peer is recorded once. Comparing
                // ordinals avoids clearing seen_by between processes.
                if (found == peers->end() || seen_by[found->second] == ordinal) continue;
                seen_by[found->second] = ordinal;
                out->held.push_back({found->second, pid});
            }
        }
    }
};

}  // namespace

// `held` carries indexes into `sockets`, so callers must keep its order to read the result.
// Descriptors that aren't sockets are passed over, and if two name the same socket, the first
// index stands for both.
Socket_Holders socket_holders(std::span<const int> sockets, std::span<const pid_t> first, std::size_t sockets_max,
                              std::size_t descriptors_max) {
    Socket_Holders out;
    std::unordered_map<std::uint32_t, std::uint32_t> ours, peers;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        struct stat st{};
        if (fstat(sockets[i], &st) == 0 && S_ISSOCK(st.st_mode))
            ours.emplace(static_cast<std::uint32_t>(st.st_ino), static_cast<std::uint32_t>(i));
    }
    // peers_of counts this down, and what is left at the end tells whether the socket list was cut
    // short.
    std::size_t listed = sockets_max;
    if (ours.empty() || !peers_of(ours, peers, listed)) return out;
    out.peers_known = true;
    Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd < 0) return out;
    Reader r{proc.fd, &peers, std::vector<std::uint32_t>(sockets.size(), 0), 0, descriptors_max, &out};
    // Not the compositor's own table: it holds its ends, never a client's.
    std::unordered_set<pid_t> read{getpid()};
    // A pid repeated in `first` is read once, and the set also keeps the walk below from reading
    // it again. Running out of budget here ends the search with the holders found so far.
    for (pid_t pid : first)
        if (pid > 0 && read.insert(pid).second && !r.read(pid)) return out;
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate; r.read still opens paths relative to proc.fd.
    const int again = dup(proc.fd);
    DIR* all = again >= 0 ? fdopendir(again) : nullptr;
    if (!all) {
        if (again >= 0) close(again);
        return out;
    }
    bool whole = true;
    while (const dirent* e = readdir(all)) {
        pid_t pid = 0;
        const std::string_view name = e->d_name;
        const auto p = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are numbers throughout are processes, so "self" and "meminfo" are
        // skipped.
        if (p.ec != std::errc() || p.ptr != name.data() + name.size() || pid <= 0 || read.contains(pid)) continue;
        if (!r.read(pid)) {
            whole = false;
            break;
        }
    }
    closedir(all);
    // Needs both stages to have stayed within bounds. A socket budget used up to exactly 0 counts
    // as cut short, even if the list ended there. Processes whose table couldn't be opened don't
    // count against it.
    out.complete = whole && listed > 0;
    return out;
}

}  // namespace comp
