// The framing of both directions alone, and a message too long for one datagram.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apps/videohelper/videohelper.hpp"

namespace videohelper {
namespace {

TEST(VideoFraming, RequestFields) {
    struct Case {
        std::string_view in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"load\t/a/b\\", {"load", "/a/b\\"}}, {"set\tx\\qy", {"set", "xqy"}},
        {"a\\tb\\nc\\\\d", {"a\tb\nc\\d"}},   {"1\t2\t3\t4\t5\t6\t7\t8\t9", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"seek\t\t", {"seek", "", ""}},       {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.in), c.out) << c.in;
}

TEST(VideoFraming, MessagesEscapeAndRoundTrip) {
    std::string_view f[] = {"prop", "media-title", "a\tb\nc\\d"};
    std::string joined = join_fields(f);
    EXPECT_EQ(joined, "prop\tmedia-title\ta\\tb\\nc\\\\d");
    EXPECT_EQ(words(joined), (std::vector<std::string>{"prop", "media-title", "a\tb\nc\\d"}));
}

// A value larger than the socket takes in one datagram arrives whole through a memory
// file, never cut.
TEST(VideoFraming, LongMessageGoesWhole) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string value(200000, 'x');
    // A tab inside the value shows that the text in the memory file is escaped as in a short
    // message; unescaped, it would read back as an extra field.
    value[1000] = '\t';
    std::string_view f[] = {"prop", "chapter-list", value};
    ASSERT_TRUE(send_message(pair[0], f));
    char buf[256];
    // Room for exactly one descriptor, aligned because the kernel writes a cmsghdr into it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec iov{buf, sizeof buf};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(pair[1], &m, MSG_CMSG_CLOEXEC);
    // The datagram itself is only this word; the message comes with it as a descriptor.
    ASSERT_EQ(std::string_view(buf, std::size_t(n)), "long");
    cmsghdr* cm = CMSG_FIRSTHDR(&m);
    ASSERT_NE(cm, nullptr);
    int fd;
    // Copied bytewise, since the data area need not be aligned for an int.
    std::memcpy(&fd, CMSG_DATA(cm), sizeof fd);
    std::string whole;
    // A passed descriptor shares its file offset with the sender's, which may stand at the end
    // after writing.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) whole.append(buf, std::size_t(r));
    close(fd);
    EXPECT_EQ(words(whole), (std::vector<std::string>{"prop", "chapter-list", value}));
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
}  // namespace videohelper
