// The IPC calls against a scripted peer on a real Unix socket: exact frames, replies cut
// to a capacity, replies split across reads with a descriptor, event drains across reads,
// reconnection after a broken reply, and socket paths too long for an address.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "wl/ipc.hpp"

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return; otherwise SIGPIPE would end the whole test process.
bool write_all(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        b.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
// Succeeds only with all n bytes. The end of the stream counts as failure even after some bytes
// arrived, and n of 0 succeeds without reading.
bool read_exact(int fd, char* out, std::size_t n) {
    while (n) {
        ssize_t r = ::read(fd, out, n);
        if (r <= 0) return false;
        out += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
struct Got {
    std::uint32_t type = 0;
    std::string payload;
    std::string raw;  // header and payload as they came
};
// Reads one whole request frame. Nothing comes back when the client has closed, the header is
// refused or the payload is cut short, and that is what ends the peers' loops.
std::optional<Got> read_request(int fd) {
    char h[compipc::header_size];
    if (!read_exact(fd, h, sizeof h)) return std::nullopt;
    // The header is decoded against the request limit before its length is used to size the
    // payload string.
    auto head = compipc::decode_header(h, compipc::max_request);
    if (!head) return std::nullopt;
    Got g{head->type, std::string(head->length, '\0'), std::string(h, sizeof h)};
    if (head->length && !read_exact(fd, g.payload.data(), head->length)) return std::nullopt;
    g.raw += g.payload;
    return g;
}
// The length is written as given and not checked against a payload, so a test can send a header
// and its payload separately or cut the frame anywhere.
std::string header(std::uint32_t type, std::uint32_t length) {
    char h[compipc::header_size];
    compipc::encode_header(h, type, length);
    return std::string(h, sizeof h);
}
// Sends bytes with one descriptor attached.
bool send_with_fd(int sock, std::string_view bytes, int fd) {
    // The cast is needed because iovec has no const form; sendmsg only reads these bytes.
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    // The buffer is aligned for the cmsghdr placed in it. CMSG_SPACE counts the trailing padding,
    // while the CMSG_LEN set below covers only the header and the descriptor.
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))]{};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = ctl;
    m.msg_controllen = sizeof ctl;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    // The kernel gives the receiver a descriptor of its own, so the caller still has to close the
    // one it passed.
    return ::sendmsg(sock, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}
// The directory iterator's own descriptor is counted too. It adds the same one each time, so only
// a comparison of two counts means anything.
int open_fds() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A compositor stand-in: each accepted connection is served by `serve` (its index counts
// the connections) on a thread of its own.
struct Peer {
    testkit::Temp_Dir dir;
    std::string path;
    int listen_fd = -1;
    std::thread thread;
    explicit Peer(std::function<void(int fd, int index)> serve, std::string name = "ipc.sock") {
        path = (dir.path / name).string();
        listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copies the terminating zero as well. Linux gives sun_path 108 bytes, so the path may
        // have at most 107 characters.
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        EXPECT_EQ(::listen(listen_fd, 4), 0);
        // The socket is already listening when the thread starts, so a test may connect as soon as
        // the constructor returns. All connections share this thread and are served in turn: the
        // next is accepted only after serve returns.
        thread = std::thread([this, serve = std::move(serve)] {
            for (int i = 0;; ++i) {
                int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                serve(c, i);
                ::close(c);
            }
        });
    }
    // The shutdown wakes a blocked accept4, which then fails and ends the thread. The join also
    // waits for a running serve, which may be waiting for another request. The tests therefore
    // declare their connection after the peer, so that it is destroyed first and the read ends.
    ~Peer() {
        ::shutdown(listen_fd, SHUT_RDWR);
        ::close(listen_fd);
        thread.join();
    }
};

TEST(WlIpc, CommandFrameIsExactAndReplyIsStored) {
    std::string seen;
    Peer peer([&](int fd, int) {
        if (auto g = read_request(fd)) {
            // Stored before the reply goes out, so the test thread reads it only after the reply
            // has come back.
            seen = g->raw;
            write_all(fd, header(0, 16) + R"({"success":true})");
        }
    });
    auto c = wl::tq_ipc_connect(peer.path);
    ASSERT_TRUE(c);
    char buf[4096];
    auto n = wl::tq_ipc_request(*c, 0, "focus id:42", buf);
    ASSERT_TRUE(n);
    // The buffer gets no terminator, so the view is built from the returned count.
    EXPECT_EQ(std::string_view(buf, *n), R"({"success":true})");
    EXPECT_EQ(seen, header(0, 11) + "focus id:42") << "11 bytes of type 0 after the 14-byte header";
}

TEST(WlIpc, LongReplyIsCutToTheBufferAndTheStreamStaysReady) {
    std::string big(300000, '\0');
    // The repeating alphabet makes a lost or shifted piece of the reply visible in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Peer peer([&](int fd, int) {
        // The answers follow the order of the requests, not their type: too long, then empty, then
        // short.
        for (int k = 0; auto g = read_request(fd); ++k) {
            if (k == 0) write_all(fd, header(2, big.size()) + big);
            if (k == 1) write_all(fd, header(1, 0));
            if (k == 2) write_all(fd, header(1, 6) + "second");
        }
    });
    auto c = wl::tq_ipc_connect(peer.path);
    ASSERT_TRUE(c);
    std::vector<char> buf(131072);
    auto n = wl::tq_ipc_request(*c, 2, {}, buf);
    ASSERT_TRUE(n);
    // The other 168928 bytes must still be taken off the stream, or the next request would read
    // letters where it expects a header.
    EXPECT_EQ(*n, 131072u);
    EXPECT_EQ(std::string_view(buf.data(), *n), std::string_view(big).substr(0, 131072));
    auto empty = wl::tq_ipc_request(*c, 1, {}, buf);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, 0u) << "a reply of 0 bytes";
    // This works only if the empty reply used up exactly its header and nothing more.
    auto next = wl::tq_ipc_request(*c, 1, {}, buf);
    ASSERT_TRUE(next);
    EXPECT_EQ(std::string_view(buf.data(), *next), "second");
}

TEST(WlIpc, ThumbnailSplitReplyKeepsNoStrayDescriptor) {
    // The script depends on the connection index and the request count. The first connection gives
    // a split reply, one without a descriptor and one cut short; a later connection gets whole
    // replies.
    Peer peer([&](int fd, int index) {
        for (int k = 0; auto g = read_request(fd); ++k) {
            std::string text = R"({"ok":true,"w":1,"h":1})";
            std::string whole = header(5, text.size()) + text;
            int mem = memfd_create("thumb", MFD_CLOEXEC);
            EXPECT_EQ(::write(mem, "rgba", 4), 4);
            if (index == 0 && k == 0) {
                // Cut inside the header, the descriptor on the first piece.
                send_with_fd(fd, whole.substr(0, 9), mem);
                write_all(fd, whole.substr(9));
            } else if (index == 0 && k == 1) {
                write_all(fd, header(5, 7) + "no fd!!");
            } else if (index == 0 && k == 2) {
                // A header cut short, then the connection ends: the request fails.
                send_with_fd(fd, whole.substr(0, 10), mem);
                ::close(mem);
                // Returning makes the peer close the connection. This path skips the shared close
                // at the end of the loop, so it has closed its memory file itself.
                return;
            } else {
                send_with_fd(fd, whole, mem);
            }
            ::close(mem);
        }
    });
    // The peer runs in this process, so its descriptors are counted too. On the broken reply it
    // closes its memory file before the connection, so both are gone by the time the client sees
    // the end.
    int before = open_fds();
    // Only the path is set; the link connects when the first request needs it.
    wl::Ipc_Link link{.path = peer.path};
    {
        // The scope ends the reply and its descriptor before the later count. Only 9 of the 14
        // header bytes come with the descriptor, so it has to be kept until the rest arrives.
        auto t = wl::ipc_thumbnail(link, 5, "42");
        ASSERT_TRUE(t) << compipc::failure_text(t.error());
        EXPECT_EQ(t->frame.payload, R"({"ok":true,"w":1,"h":1})");
        ASSERT_GE(t->fd, 0);
        char px[8];
        // The peer's write left the file offset at 4, and a passed descriptor shares that offset.
        // Getting all of "rgba" therefore means reading from the start of the file.
        auto n = wl::tq_fd_read(t->fd, px);
        ASSERT_TRUE(n);
        EXPECT_EQ(std::string_view(px, *n), "rgba");
    }
    {
        auto t = wl::ipc_thumbnail(link, 5, "43");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->fd, -1) << "a reply without a descriptor";
        EXPECT_EQ(t->frame.payload, "no fd!!");
    }
    // The descriptor arrives with 10 header bytes and then the stream ends, so it must be closed
    // although no reply is ever returned.
    auto broken = wl::ipc_thumbnail(link, 5, "44");
    EXPECT_FALSE(broken);
    EXPECT_EQ(link.conn.fd, -1) << "a broken reply drops the connection";
    EXPECT_EQ(open_fds(), before) << "no descriptor is left open on the failure";
    // The next request goes out on a fresh connection and works.
    auto again = wl::ipc_thumbnail(link, 5, "45");
    ASSERT_TRUE(again) << compipc::failure_text(again.error());
    EXPECT_GE(again->fd, 0);
}

TEST(WlIpc, LinkReconnectsAfterAReplyThatIsNotAFrame) {
    Peer peer([&](int fd, int index) {
        // Each connection is served one request and then closed.
        if (!read_request(fd)) return;
        if (index == 0)
            write_all(fd, "garbage-not-a-frame");
        else
            write_all(fd, header(1, 2) + "[]");
    });
    wl::Ipc_Link link{.path = peer.path};
    // The failed request is not repeated by the link itself: the caller sees the failure, and its
    // next call reaches connection 1.
    EXPECT_FALSE(wl::ipc_request(link, 1));
    auto r = wl::ipc_request(link, 1);
    ASSERT_TRUE(r) << compipc::failure_text(r.error());
    EXPECT_EQ(*r, "[]");
}

TEST(WlIpc, DrainReadsEventsAcrossReadsAndPassesPayloadsOver) {
    // sv[0] is the end being drained and sv[1] plays the compositor.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    auto ev = [](std::uint32_t n, std::string_view payload = {}) {
        // An event frame is a header whose type has the event bit set, plus an optional payload.
        // Without one it is 14 bytes long.
        return header(compipc::event_bit | n, payload.size()) + std::string(payload);
    };
    // Holds an unfinished frame between calls, so the same drain has to be passed each time for
    // one socket.
    wl::Event_Drain d;
    std::string two = ev(2) + ev(5);
    ASSERT_EQ(two.size(), 28u);
    write_all(sv[1], two);
    // Event n sets bit n: 4 for event 2 and 32 for event 5 make 36.
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 36u);
    // The first 14 bytes are a whole event. The other 6 stay in the drain until the next 8
    // complete them.
    write_all(sv[1], two.substr(0, 20));
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 4u) << "20 bytes: the first event";
    write_all(sv[1], two.substr(20));
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 32u) << "the rest completes the second";
    write_all(sv[1], ev(7).substr(0, 13));
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 0u) << "13 bytes: nothing yet";
    write_all(sv[1], ev(7).substr(13));
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 128u);
    // A payload (even one that spans reads) is passed over; event numbers of 32 and
    // above set no bit; nothing waiting is no event.
    std::string payload(5000, 'x');
    write_all(sv[1], ev(3, payload) + ev(40) + ev(1));
    auto got = wl::tq_drain_fd(sv[0], d);
    // Event 3 gives 8 and event 1 gives 2. Finding event 1 shows that the 5000 payload bytes were
    // skipped exactly.
    EXPECT_EQ(got.mask, 8u | 2u);
    EXPECT_FALSE(got.lost);
    // The socket is a blocking one, so the drain itself must avoid waiting when nothing is there.
    EXPECT_EQ(wl::tq_drain_fd(sv[0], d).mask, 0u);
    // What is not a frame, and the end of the connection, say so.
    write_all(sv[1], "not a frame at all");
    EXPECT_TRUE(wl::tq_drain_fd(sv[0], d).lost);
    ::close(sv[1]);
    EXPECT_TRUE(wl::tq_drain_fd(sv[0], d).lost);
    ::close(sv[0]);
    // With no connection at all the call is harmless and reports no events.
    EXPECT_EQ(wl::tq_drain_fd(-1, d).mask, 0u);
}

TEST(WlIpc, SocketPathLongerThanAnAddressIsRefusedNotCut) {
    // A real socket at the first 107 characters of a 120-character path.
    testkit::Temp_Dir dir;
    std::string base = dir.path.string() + "/";
    // Fills up whatever the temporary directory leaves, so the prefix is 107 characters: with its
    // zero it takes all 108 bytes of sun_path.
    std::string prefix = base + std::string(107 - base.size(), 's');
    ASSERT_EQ(prefix.size(), 107u);
    std::string full = prefix + std::string(13, 't');
    ASSERT_EQ(full.size(), 120u);
    int l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, prefix.c_str(), prefix.size() + 1);
    // A socket really listens at the prefix, so a client that cut the path would connect and the
    // test would notice.
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(l, 1), 0);
    auto c = wl::tq_ipc_connect(full);
    ASSERT_FALSE(c) << "reached the socket its cut prefix names";
    EXPECT_EQ(c.error().error, compipc::Error::Path_Too_Long);
    // 107 characters is the longest path accepted. Nothing calls accept here; the listen backlog
    // is enough for a connect to succeed.
    EXPECT_TRUE(wl::tq_ipc_connect(prefix)) << "the prefix itself is a reachable socket";
    // An empty path has an error of its own, apart from one that is too long.
    EXPECT_EQ(wl::tq_ipc_connect("").error().error, compipc::Error::No_Socket);
    ::close(l);
}

TEST(WlIpc, RequestSocketFallsBackButEventsDoNot) {
    testkit::Env_Guard env;
    env.unset("TANVOSOCK");
    env.set("TANVOSOCK_FALLBACK", "/run/fallback.sock");
    EXPECT_EQ(wl::request_socket_path(), "/run/fallback.sock");
    // With only the fallback set, the event path is empty and not an error.
    EXPECT_EQ(wl::event_socket_path(), "");
    env.set("TANVOSOCK", "/run/main.sock");
    // The fallback is still set here, so this shows that the main variable wins.
    EXPECT_EQ(wl::request_socket_path(), "/run/main.sock");
    EXPECT_EQ(wl::event_socket_path(), "/run/main.sock");
}

}  // namespace
