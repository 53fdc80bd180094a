// A bounded queue of requests from the loop thread to a worker thread, with an eventfd
// the sender writes 1 to after each request so that the worker's poll wakes.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tanvo_shell {

template <class T>
struct Channel {
    std::mutex mu;
    std::deque<T> queue;
    std::size_t capacity = 0;
    int fd = -1;  // non-blocking, close-on-exec
    ~Channel() {
        if (fd >= 0) ::close(fd);
    }
};

// A channel of `capacity` requests; null when its eventfd cannot be made.
template <class T>
std::shared_ptr<Channel<T>> channel_make(std::size_t capacity) {
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return nullptr;
    auto c = std::make_shared<Channel<T>>();
    c->capacity = capacity;
    c->fd = fd;
    return c;
}

// Queues the request and wakes the worker; false when the channel is full.
template <class T>
bool channel_send(Channel<T>& c, T request) {
    {
        std::lock_guard lock(c.mu);
        if (c.queue.size() >= c.capacity) return false;
        c.queue.push_back(std::move(request));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(c.fd, &one, sizeof one);
    return true;
}

// On the worker: the next request, when there is one.
template <class T>
std::optional<T> channel_take(Channel<T>& c) {
    std::lock_guard lock(c.mu);
    if (c.queue.empty()) return std::nullopt;
    T r = std::move(c.queue.front());
    c.queue.pop_front();
    return r;
}

}  // namespace tanvo_shell
