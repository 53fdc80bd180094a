#include "apps/tanvo-remote/session/places.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "apps/tanvo-remote/session/server.hpp"

namespace remote {

namespace {

// Shuts down the sockets whose deadline has passed, sleeping until the next one. Runs for
// the rest of the process once the first place is taken.
void watch_deadlines(Server* s) {
    Places& p = s->places;
    std::unique_lock lock(p.mutex);
    for (;;) {
        const std::uint64_t now = tick_ms();
        std::uint64_t next = 0;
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
    if (!p.watching) {
        try {
            std::thread(watch_deadlines, &s).detach();
            p.watching = true;
        } catch (...) {
            // Without the thread the session loop's own check still drops a connection that
            // reaches it; the next place tries again.
        }
    }
    p.changed.notify_one();
    return id;
}

void leave_place(Server& s, std::uint64_t id) {
    if (!id) return;
    Places& p = s.places;
    std::lock_guard lock(p.mutex);
    std::erase_if(p.signing_in, [&](const Sign_In_Place& x) { return x.id == id; });
}

}  // namespace remote
