/*
 * Runs a Unix stream socket server for tests: an acceptor thread polls the listener and gives each
 * connection its own thread, which reads one framed request and sends what the test's callbacks
 * return. A connection with a request of type 4 stays in `open` for later broadcasts, while others
 * are closed after the answer. `mu` guards `open` and `threads`, which several threads share.
 * close_all stops the acceptor before it joins the connection threads, so no new one can start
 * meanwhile.
 */
#include "apps/tanvo_shell/testing/fake_ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "apps/compipc/frame.hpp"

namespace shelltest {

namespace {

// A stream may deliver fewer bytes than asked for, hence the loop. An end of stream before n bytes
// counts as a failure.
bool read_all(int fd, char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

void write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the test process.
        ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return;
        done += std::size_t(w);
    }
}

}  // namespace

std::string ipc_frame(std::uint32_t type, const std::string& payload) {
    return compipc::encode(type, payload);
}
std::string ipc_event(std::uint32_t id, const std::string& payload) {
    return compipc::encode(id | compipc::event_bit, payload);
}

Fake_Ipc::Fake_Ipc(std::function<std::string(const Ipc_Request&)> a) : answer(std::move(a)) {
    path = (dir.path / "ipc.sock").string();
    listen();
}

Fake_Ipc::~Fake_Ipc() {
    stopping = true;
    close_all();
}

void Fake_Ipc::listen() {
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd, 16);
    int lfd = listen_fd;
    acceptor = std::thread([this, lfd] {
        while (!stopping) {
            pollfd p{lfd, POLLIN, 0};
            // The 50 ms timeout lets the loop notice `stopping` even when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
            int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(mu);
            threads.emplace_back([this, fd] {
                char head[compipc::header_size];
                if (!read_all(fd, head, sizeof head)) return (void)::close(fd);
                auto header = compipc::decode_header(head, compipc::max_request);
                if (!header) return (void)::close(fd);
                Ipc_Request r{.type = header->type};
                r.payload.resize(header->length);
                if (header->length && !read_all(fd, r.payload.data(), header->length)) return (void)::close(fd);
                std::vector<int> fds = descriptors ? descriptors(r) : std::vector<int>{};
                if (fds.empty())
                    write_all(fd, answer(r));
                else
                    testkit::send_with_fds(fd, answer(r), fds);
                for (int passed : fds) ::close(passed);
                if (r.type != 4) return (void)::close(fd);
                {
                    std::lock_guard lock(mu);
                    open.push_back(fd);
                }
                ++subscriptions;
            });
        }
    });
}

void Fake_Ipc::broadcast(const std::string& bytes) {
    std::lock_guard lock(mu);
    for (int fd : open) write_all(fd, bytes);
}

void Fake_Ipc::close_all() {
    // Remembered so that restart gets the flag back as false and its new acceptor can run, while
    // the destructor's true stays.
    bool was = stopping;
    stopping = true;
    // Joined before the listener is closed, so the acceptor never polls a closed or reused
    // descriptor.
    if (acceptor.joinable()) acceptor.join();
    ::close(listen_fd);
    std::filesystem::remove(path);
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mu);
        for (int fd : open) ::shutdown(fd, SHUT_RDWR), ::close(fd);
        open.clear();
        done.swap(threads);
    }
    // Joined without the lock, because a connection thread may still need `mu` to enter itself in
    // `open`.
    for (auto& t : done) t.join();
    stopping = was;
}

void Fake_Ipc::restart(int pause_ms) {
    close_all();
    ::usleep(useconds_t(pause_ms) * 1000);
    listen();
}

}  // namespace shelltest
