// Who holds the far ends of sockets, as the kernel and /proc tell: the process that holds one
// now, not the one that made it; a socket in a message no one received is held by nobody.
#include "comp/server/socket_holders.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A process of its own that holds every descriptor sent to it on its control socket, and
// answers a byte for each message, until the socket closes.
struct Keeper {
    pid_t pid = -1;
    int control = -1;
    Keeper() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Of the test's table only its control socket.
            if (pair[1] > 3) close_range(3, unsigned(pair[1]) - 1, 0);
            close_range(unsigned(pair[1]) + 1, ~0u, 0);
            std::vector<int> kept;
            for (;;) {
                char byte;
                iovec iov{&byte, 1};
                alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * 64)];
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = space;
                msg.msg_controllen = sizeof space;
                if (recvmsg(pair[1], &msg, MSG_CMSG_CLOEXEC) <= 0) _exit(0);
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                    for (std::size_t i = 0; i < n; ++i) {
                        int fd;
                        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                        kept.push_back(fd);
                    }
                }
                if (write(pair[1], "k", 1) != 1) _exit(1);
            }
        }
        close(pair[1]);
        control = pair[0];
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() {
        if (control >= 0) close(control);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    // Sends the descriptors (closing none) and waits until they are held.
    bool keep(const std::vector<int>& fds) const {
        char ack;
        return testkit::send_with_fds(control, "f", fds) && read(control, &ack, 1) == 1;
    }
};

struct Pairs {
    std::vector<int> ours, theirs;
    explicit Pairs(int n) {
        for (int i = 0; i < n; ++i) {
            int p[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) return;
            ours.push_back(p[0]);
            theirs.push_back(p[1]);
        }
    }
    ~Pairs() {
        for (int fd : ours) close(fd);
        close_theirs();
    }
    void close_theirs() {
        for (int fd : theirs) close(fd);
        theirs.clear();
    }
};

std::vector<pid_t> holders_of(const comp::Socket_Holders& h, std::uint32_t socket) {
    std::vector<pid_t> out;
    for (const comp::Socket_Held& e : h.held)
        if (e.socket == socket) out.push_back(e.pid);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CompSocketHolders, TheProcessThatHoldsAPeerNowIsNamed) {
    Pairs pairs(3);
    ASSERT_EQ(pairs.theirs.size(), 3u);
    Keeper keeper, other;
    ASSERT_GT(keeper.pid, 0);
    ASSERT_GT(other.pid, 0);
    // The first peer: kept by one process. The second: by a child that handed it to the keeper
    // and ended. The third: kept by both keepers.
    ASSERT_TRUE(keeper.keep({pairs.theirs[0]}));
    const pid_t child = fork();
    if (child == 0) _exit(testkit::send_with_fds(keeper.control, "f", {pairs.theirs[1]}) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    char ack;
    ASSERT_EQ(read(keeper.control, &ack, 1), 1);
    ASSERT_TRUE(keeper.keep({pairs.theirs[2]}));
    ASSERT_TRUE(other.keep({pairs.theirs[2]}));
    pairs.close_theirs();

    const comp::Socket_Holders h = comp::socket_holders(pairs.ours, {}, 1'000'000, 1'000'000);
    ASSERT_TRUE(h.peers_known);
    EXPECT_TRUE(h.complete);
    EXPECT_EQ(holders_of(h, 0), std::vector<pid_t>{keeper.pid});
    EXPECT_EQ(holders_of(h, 1), std::vector<pid_t>{keeper.pid}) << "the child that made it has ended";
    std::vector<pid_t> both{keeper.pid, other.pid};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(holders_of(h, 2), both);
}

TEST(CompSocketHolders, APeerSentAndNotReceivedIsHeldByNobody) {
    Pairs pairs(1), queue(1);
    ASSERT_TRUE(testkit::send_with_fds(queue.ours[0], "f", {pairs.theirs[0]}));
    pairs.close_theirs();
    const comp::Socket_Holders h = comp::socket_holders(pairs.ours, {}, 1'000'000, 1'000'000);
    ASSERT_TRUE(h.peers_known);
    EXPECT_TRUE(h.complete);
    EXPECT_TRUE(h.held.empty());
}

TEST(CompSocketHolders, OneProcessHoldingManyPeersAndABoundOnWhatIsRead) {
    Pairs pairs(200);
    ASSERT_EQ(pairs.theirs.size(), 200u);
    Keeper keeper, other;
    for (std::size_t at = 0; at < pairs.theirs.size(); at += 50)
        ASSERT_TRUE(keeper.keep({pairs.theirs.begin() + long(at), pairs.theirs.begin() + long(at + 50)}));
    pairs.close_theirs();
    // Another process with a hundred descriptors of something else, read after the keeper.
    Pairs unrelated(50);
    ASSERT_TRUE(other.keep(unrelated.ours));
    ASSERT_TRUE(other.keep(unrelated.theirs));
    // Read first, the keeper is found even where the bound stops the rest.
    const pid_t first[] = {keeper.pid};
    for (std::size_t bound : {std::size_t(1'000'000), std::size_t(250)}) {
        SCOPED_TRACE(bound);
        const comp::Socket_Holders h = comp::socket_holders(pairs.ours, first, 1'000'000, bound);
        ASSERT_TRUE(h.peers_known);
        EXPECT_EQ(h.complete, bound > 250);
        EXPECT_LE(h.descriptors_read, bound);
        ASSERT_EQ(h.held.size(), 200u);
        for (const comp::Socket_Held& e : h.held) EXPECT_EQ(e.pid, keeper.pid);
    }
    const comp::Socket_Holders cut = comp::socket_holders(pairs.ours, {}, 1'000'000, 10);
    EXPECT_FALSE(cut.complete);
}

}  // namespace
