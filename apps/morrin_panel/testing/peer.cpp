/*
 * Plays the compositor's side of the IPC socket so that a client can be tested against prepared
 * answers. One thread accepts connections and starts another for each, which reads framed requests
 * and answers them from the strings and thumbnail sizes held in the peer. Commands are recorded
 * for the test to read back, and subscribed connections receive the events it sends. The mutex
 * `mu` guards this shared state, and the destructor wakes and joins the threads.
 */
#include "apps/morrin_panel/testing/peer.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "apps/compipc/frame.hpp"

namespace panel_testing {

namespace {

// A stream read may return fewer bytes than asked for, hence the loop. The end of the stream and
// an error both give false, even after part of the data has arrived.
bool read_exact(int fd, char* out, std::size_t n) {
    while (n) {
        ssize_t r = ::read(fd, out, n);
        if (r <= 0) return false;
        out += r;
        n -= std::size_t(r);
    }
    return true;
}
// Uses write because send works on sockets only, and the thumbnail goes to a memfd.
void write_all_file(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t n = ::write(fd, b.data(), b.size());
        if (n <= 0) return;
        b.remove_prefix(std::size_t(n));
    }
}
// MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could end
// the test process.
void write_all(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        b.remove_prefix(std::size_t(n));
    }
}

// A frame with a descriptor beside it.
void write_with_fd(int fd, std::string_view b, int passed) {
    iovec io{const_cast<char*>(b.data()), b.size()};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = ctl;
    m.msg_controllen = sizeof ctl;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
    ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    // The descriptor travels with the first bytes, so the rest of a partial send goes out plainly;
    // repeating sendmsg would pass the descriptor twice.
    if (n > 0 && std::size_t(n) < b.size()) write_all(fd, b.substr(std::size_t(n)));
}

}  // namespace

Ipc_Peer::Ipc_Peer() {
    path = (dir.path / "ipc.sock").string();
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd, 8);
    // The socket is already listening when this thread starts, so a client may connect as soon as
    // the constructor returns. The thread stays first in `threads`, which the destructor relies
    // on, and ends when accept4 fails.
    threads.emplace_back([this] {
        for (;;) {
            int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::lock_guard lock(mu);
            conns.push_back(c);
            threads.emplace_back([this, c] {
                for (;;) {
                    char h[compipc::header_size];
                    if (!read_exact(c, h, sizeof h)) break;
                    auto head = compipc::decode_header(h, compipc::max_request);
                    if (!head) break;
                    std::string payload(head->length, '\0');
                    if (head->length && !read_exact(c, payload.data(), head->length)) break;
                    std::string reply;
                    int passed = -1;
                    {
                        // Held while the reply is put together and released before it is sent, so
                        // a client slow to read its reply doesn't hold up the others.
                        std::lock_guard lock(mu);
                        switch (head->type) {
                            case 5: {
                                // The payload is the thumbnail's number as decimal text. An
                                // unknown one is answered without a descriptor, since `passed`
                                // stays -1.
                                auto t = thumbs.find(std::atoll(payload.c_str()));
                                if (t == thumbs.end()) {
                                    reply = R"({"ok":false})";
                                    break;
                                }
                                auto [w, h] = t->second;
                                passed = ::memfd_create("thumb", MFD_CLOEXEC);
                                // Four bytes per pixel, rows without padding: a 10 by 5 thumbnail
                                // has a stride of 40 and takes 200 bytes.
                                std::string px(std::size_t(w) * std::size_t(h) * 4, char(0x7f));
                                write_all_file(passed, px);
                                reply = "{\"ok\":true,\"kind\":\"shm\",\"w\":" + std::to_string(w) + ",\"h\":" +
                                        std::to_string(h) + ",\"stride\":" + std::to_string(w * 4) + "}";
                                break;
                            }
                            case 0:
                                commands.push_back(payload);
                                reply = R"({"success":true})";
                                break;
                            case 1:
                                reply = workspaces;
                                break;
                            case 2:
                                reply = windows;
                                break;
                            case 3:
                                reply = outputs;
                                break;
                            case 4:
                                // The connection goes on serving requests after this; events are
                                // sent on the same socket.
                                subscribers.push_back(c);
                                reply = R"({"success":true})";
                                break;
                            default:
                                reply = R"({"success":false})";
                        }
                    }
                    if (passed >= 0) {
                        write_with_fd(c, compipc::encode(head->type, reply), passed);
                        ::close(passed);
                        std::lock_guard lock(mu);
                        ++thumbs_sent;
                    } else {
                        write_all(c, compipc::encode(head->type, reply));
                    }
                }
                // Taken off both lists before the close and under one lock, so neither send_event
                // nor the destructor can use a descriptor number that has been closed and perhaps
                // given out again.
                std::lock_guard lock(mu);
                std::erase(subscribers, c);
                std::erase(conns, c);
                ::close(c);
            });
        }
    });
}

Ipc_Peer::~Ipc_Peer() {
    stopping = true;
    ::shutdown(listen_fd, SHUT_RDWR);
    {
        std::lock_guard lock(mu);
        // shutdown wakes a thread blocked in read but leaves the descriptor open; its own thread
        // closes it.
        for (int s : conns) ::shutdown(s, SHUT_RDWR);
    }
    // The accepting thread first: it adds no thread once it has ended.
    threads.front().join();
    ::close(listen_fd);
    // The threads are moved out and joined without the lock, because each needs `mu` for its last
    // clean-up and joining under it would deadlock. The first entry is skipped as it has been
    // joined above.
    std::vector<std::thread> rest;
    {
        std::lock_guard lock(mu);
        rest.assign(std::make_move_iterator(threads.begin() + 1), std::make_move_iterator(threads.end()));
        threads.clear();
    }
    for (std::thread& t : rest) t.join();
}

// Takes a pointer to the member to replace, such as &Ipc_Peer::windows. Later requests get the new
// text, but no event is sent; that is for send_event.
void Ipc_Peer::set(std::string Ipc_Peer::* what, std::string json) {
    std::lock_guard lock(mu);
    this->*what = std::move(json);
}

std::vector<std::string> Ipc_Peer::commands_seen() {
    std::lock_guard lock(mu);
    return commands;
}

// An event is a bare header with no payload. Holding the lock keeps the subscribers' descriptors
// open during the writes.
void Ipc_Peer::send_event(std::uint32_t n) {
    char h[compipc::header_size];
    compipc::encode_header(h, compipc::event_bit | n, 0);
    std::lock_guard lock(mu);
    for (int s : subscribers) write_all(s, std::string_view(h, sizeof h));
}

// Events reach only those subscribed at that moment, so a test can wait on this count before
// sending one.
std::size_t Ipc_Peer::subscriber_count() {
    std::lock_guard lock(mu);
    return subscribers.size();
}

}  // namespace panel_testing
