/*
 * Runs a small Unix socket server on its own thread and records what clients send. The constructor
 * listens first, then sets TANVOSOCK, then starts the thread, which polls the sockets, reads a
 * whole frame from a ready client and either registers a subscriber or records and answers a
 * command. commands and subscribers are shared with the test's thread under lock. answer and seen
 * are read without it, so set them before the first command goes out.
 */
#include "apps/veska_dictate/testing/comp_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "apps/compipc/frame.hpp"

namespace veska_dictate::testing {

namespace {

// A read may return fewer bytes than asked for, so it goes on until n are in. End of stream and
// errors both give false; an n of 0 gives true without reading, as for an empty payload.
bool read_exact(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // With MSG_NOSIGNAL a client that has gone away is an error here, not a SIGPIPE that would
        // end the test program.
        const ssize_t w = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (w <= 0) return;
        at += std::size_t(w);
    }
}

}  // namespace

Comp_Peer::Comp_Peer() {
    path = (dir.path / "ipc.sock").string();
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 64);
    env = std::make_unique<testkit::Env_Guard>("TANVOSOCK", path.c_str());
    thread = std::thread([this] {
        std::vector<pollfd> fds;
        std::vector<int> clients;
        while (!done.load()) {
            // Rebuilt on every pass, so drop can erase from clients while the loop below walks
            // fds; a client accepted in this pass is polled in the next.
            fds.assign(1, pollfd{listener, POLLIN, 0});
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            // The 50 ms limit lets the thread notice done when nothing arrives; the destructor's
            // join waits for that.
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) clients.push_back(c);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                // A hang-up counts too: the read below then meets the end of the stream and the
                // client is dropped.
                if (!fds[i].revents) continue;
                const int c = fds[i].fd;
                char head[compipc::header_size];
                auto drop = [&] {
                    close(c);
                    std::lock_guard g(lock);
                    std::erase(subscribers, c);
                    std::erase(clients, c);
                };
                if (!read_exact(c, head, sizeof head)) {
                    drop();
                    continue;
                }
                auto h = compipc::decode_header(head, compipc::max_request);
                std::string payload(h ? h->length : 0, '\0');
                if (!h || !read_exact(c, payload.data(), payload.size())) {
                    drop();
                    continue;
                }
                if (h->type == 4) {
                    {
                        // Registered before the confirmation is sent, so a client that has read it
                        // is already in the list push_event walks.
                        std::lock_guard g(lock);
                        subscribers.push_back(c);
                    }
                    write_all(c, compipc::encode(4, "{\"success\":true}"));
                    continue;
                }
                {
                    // Recorded before the reply, so a test whose request has returned finds the
                    // command in taken. The lock is released before seen runs, which may therefore
                    // call taken itself.
                    std::lock_guard g(lock);
                    commands.push_back(payload);
                }
                if (seen) seen(payload);
                const std::string reply = answer ? answer(payload) : std::string("{\"success\":true}");
                write_all(c, compipc::encode(h->type, reply));
            }
        }
        for (int c : clients) close(c);
    });
}

Comp_Peer::~Comp_Peer() {
    done.store(true);
    thread.join();
    close(listener);
}

std::vector<std::string> Comp_Peer::taken() {
    std::lock_guard g(lock);
    return commands;
}

// The verb must match whole: a command of the verb alone gives an empty string, and one that
// merely begins with the same letters is left out.
std::vector<std::string> Comp_Peer::args_of(const std::string& verb) {
    std::vector<std::string> out;
    for (const std::string& c : taken())
        if (c == verb)
            out.push_back("");
        else if (c.starts_with(verb + " "))
            out.push_back(c.substr(verb.size() + 1));
    return out;
}

void Comp_Peer::push_event(std::uint32_t event, const std::string& payload) {
    std::lock_guard g(lock);
    for (int c : subscribers) write_all(c, compipc::encode(event | compipc::event_bit, payload));
}

std::size_t Comp_Peer::subscriber_count() {
    std::lock_guard g(lock);
    return subscribers.size();
}

}  // namespace veska_dictate::testing
