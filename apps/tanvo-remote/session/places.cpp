#include "apps/tanvo-remote/session/places.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <thread>

#include "apps/tanvo-remote/session/server.hpp"

namespace remote {

namespace {

// How often a session's send queue is looked at: four times in its stall time, at most once
// a second.
std::uint64_t stall_check_ms(const Server& s) {
    return std::uint64_t(std::clamp<std::int64_t>(s.stall_ms / 4, 250, 1000));
}

// The bytes the client of a TCP connection has acknowledged; none for another socket.
std::optional<std::uint64_t> bytes_taken(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return std::nullopt;
    return info.tcpi_bytes_acked;
}

// Shuts down the session sockets whose client has taken (next to) nothing for the stall time
// while bytes waited for it, or whose loop has been held as long in one pass. A stopped
// client's own system still takes a little now and then as it packs what it holds: less
// than 64 KiB counts as nothing.
void watch_stalls(Server& s, std::uint64_t now) {
    constexpr std::uint64_t next_to_nothing = 64 * 1024;
    Places& p = s.places;
    for (auto it = p.sessions.begin(); it != p.sessions.end();) {
        int waiting = 0;
        if (::ioctl(it->fd, SIOCOUTQ, &waiting) != 0) waiting = 0;
        const std::optional<std::uint64_t> taken = bytes_taken(it->fd);
        const bool took = taken ? *taken - it->taken >= next_to_nothing : waiting != it->waiting;
        const std::uint64_t pass = it->pass_since ? it->pass_since->load() : 0;
        const bool held = pass && now > pass && now - pass >= std::uint64_t(s.stall_ms);
        it->waiting = waiting;
        if (!held && (waiting <= 0 || took)) {
            it->since_ms = now;
            it->taken = taken.value_or(0);
        } else if (held || now - it->since_ms >= std::uint64_t(s.stall_ms)) {
            // As with a place, the owner's thread stops the watch before its socket closes.
            ::shutdown(it->fd, SHUT_RDWR);
            std::printf("  ending %s's session: it took nothing for %lld s\n", it->key.c_str(),
                        static_cast<long long>(s.stall_ms / 1000));
            it = p.sessions.erase(it);
            continue;
        }
        ++it;
    }
}

// Shuts down the sockets whose deadline has passed and those of stalled sessions, sleeping
// until the next deadline or look. Runs for the rest of the process once started.
void watch_deadlines(Server* s) {
    Places& p = s->places;
    std::unique_lock lock(p.mutex);
    for (;;) {
        const std::uint64_t now = tick_ms();
        watch_stalls(*s, now);
        std::uint64_t next = p.sessions.empty() ? 0 : now + stall_check_ms(*s);
        for (auto it = p.signing_in.begin(); it != p.signing_in.end();) {
            if (it->deadline_ms > now) {
                next = next ? std::min(next, it->deadline_ms) : it->deadline_ms;
                ++it;
                continue;
            }
            // Held under the lock: the owner's thread closes the socket only after giving
            // its place up, so the number is still this connection's.
            ::shutdown(it->fd, SHUT_RDWR);
            std::printf("  dropping %s: no sign-in within %lld s\n", it->key.c_str(),
                        static_cast<long long>(s->sign_in_ms / 1000));
            it = p.signing_in.erase(it);
        }
        if (next)
            p.changed.wait_for(lock, std::chrono::milliseconds(next - now));
        else
            p.changed.wait(lock);
    }
}

// Starts the deadlines' thread once; called under the lock.
void ensure_watching(Server& s) {
    Places& p = s.places;
    if (p.watching) return;
    try {
        std::thread(watch_deadlines, &s).detach();
        p.watching = true;
    } catch (...) {
        // Without the thread the session loop's own check still drops a connection that
        // reaches it; the next place or session tries again.
    }
}

}  // namespace

bool first_bytes(Server& s, int fd, Origin origin, const std::string& key) {
    Places& p = s.places;
    if (origin == Origin::Outside) {
        std::lock_guard lock(p.mutex);
        if (p.quiet.size() >= p.quiet_limit) {
            ::shutdown(p.quiet.front(), SHUT_RDWR);
            p.quiet.pop_front();
        }
        p.quiet.push_back(fd);
    }
    const std::int64_t limit = std::min(p.first_bytes_ms, s.sign_in_ms);
    const std::uint64_t deadline = tick_ms() + std::uint64_t(limit);
    int ready = 0;
    for (;;) {
        const std::uint64_t now = tick_ms();
        pollfd q{fd, POLLIN, 0};
        ready = now >= deadline ? 0 : ::poll(&q, 1, int(deadline - now));
        if (ready >= 0 || errno != EINTR) break;
    }
    char byte = 0;
    const bool spoke = ready > 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    if (origin == Origin::Outside) {
        std::lock_guard lock(p.mutex);
        std::erase(p.quiet, fd);
    }
    if (ready == 0) std::printf("  dropping %s: nothing said within %lld s\n", key.c_str(), (long long)(limit / 1000));
    return spoke;
}

std::uint64_t take_place(Server& s, int fd, Origin origin, const std::string& key, std::uint64_t deadline_ms) {
    Places& p = s.places;
    std::lock_guard lock(p.mutex);
    if (origin == Origin::Outside) {
        const auto outside = [](const Sign_In_Place& x) { return x.origin == Origin::Outside; };
        if (std::size_t(std::ranges::count_if(p.signing_in, outside)) >= p.signing_in_limit) {
            auto oldest = std::ranges::find_if(p.signing_in, outside);
            ::shutdown(oldest->fd, SHUT_RDWR);
            std::printf("  letting %s go: every sign-in place is taken, a newcomer waits\n", oldest->key.c_str());
            p.signing_in.erase(oldest);
        }
    }
    const std::uint64_t id = p.next_id++;
    p.signing_in.push_back({.fd = fd, .deadline_ms = deadline_ms, .id = id, .origin = origin, .key = key});
    ensure_watching(s);
    p.changed.notify_one();
    return id;
}

void leave_place(Server& s, std::uint64_t id) {
    if (!id) return;
    Places& p = s.places;
    std::lock_guard lock(p.mutex);
    std::erase_if(p.signing_in, [&](const Sign_In_Place& x) { return x.id == id; });
}

std::uint64_t watch_session(Server& s, int fd, const std::string& key, const std::atomic<std::uint64_t>* pass_since) {
    // FreeRDP gives each connection a TCP user timeout of 9 s: a client that stopped taking
    // what is sent (gone from the network) would be cut off by the system before the watch
    // ends its session, and the log would not say why. The watch comes first.
    const unsigned beyond = unsigned(std::clamp<std::int64_t>(s.stall_ms + 5'000, 0, 24 * 3'600'000));
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &beyond, sizeof beyond);
    Places& p = s.places;
    std::lock_guard lock(p.mutex);
    const std::uint64_t id = p.next_id++;
    p.sessions.push_back({.fd = fd, .id = id, .key = key, .since_ms = tick_ms(), .pass_since = pass_since});
    ensure_watching(s);
    p.changed.notify_one();
    return id;
}

void unwatch_session(Server& s, std::uint64_t id) {
    if (!id) return;
    Places& p = s.places;
    std::lock_guard lock(p.mutex);
    std::erase_if(p.sessions, [&](const Session_Watch& x) { return x.id == id; });
}

}  // namespace remote
