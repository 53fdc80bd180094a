// The authentication dialogue against a scripted peer on a private socket.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "dbus/connection.hpp"
#include "dbus/marshal.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace dbus;

// Plays the server side of a D-Bus connection from a thread, so that the client's handshake and
// its handling of the first messages can be driven byte by byte. Scripted_Peer takes one client,
// answers each line from a list of steps and, if asked, replies to the Hello call with extra bytes
// behind it. The tests look at what connect_address returns, then call dispatch to see how those
// extra bytes are treated. The peer thread stays until the client closes its socket, so a
// connection must be closed before its peer is joined. The last test checks the debug dump without
// a socket.
struct Step {
    std::string expect;  // the line the client must send (a prefix)
    std::string answer;  // sent back as it stands
};

// Filled by the peer thread without a lock, so a test may read it only after joining that thread.
struct Peer_Result {
    std::vector<std::string> lines;
    bool script_ok = true;
};

// Reads single bytes so that nothing after the line end is taken: the Hello call may follow BEGIN
// directly and belongs to read_frame. Returns the line without its ending, or whatever had arrived
// if the stream stops early.
std::string read_line_from(int fd) {
    std::string line;
    char ch;
    while (::read(fd, &ch, 1) == 1) {
        line += ch;
        if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
    }
    return line;
}

// Reads the 16 fixed header bytes, learns the full length from them and then reads the rest. A
// closed stream, a read error or a bad header gives an empty result.
Bytes read_frame(int fd) {
    Bytes b(16);
    std::size_t got = 0;
    // The argument is a total, not an increment, and got survives between calls: for a frame of
    // 128 bytes the second call reads the remaining 112.
    auto fill = [&](std::size_t want) {
        while (got < want) {
            ssize_t n = ::read(fd, b.data() + got, want - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!fill(16)) return {};
    Frame f = frame_length(b);
    if (f.status != Frame_Status::Complete) return {};
    // Must come before the second fill, which writes straight into the buffer.
    b.resize(f.length);
    if (!fill(f.length)) return {};
    return b;
}

// Works on its own copy of the message to set the serial; gives empty bytes if the encoder refuses
// it.
Bytes encoded(Message m, std::uint32_t serial) {
    m.serial = serial;
    auto b = encode_message(m);
    return b ? *b : Bytes{};
}

// Sends the bytes with one descriptor as SCM_RIGHTS data. The receiver gets a duplicate, so the
// caller still owns fd and has to close it.
void send_with_fd(int sock, const Bytes& bytes, int fd) {
    iovec iov{.iov_base = const_cast<std::uint8_t*>(bytes.data()), .iov_len = bytes.size()};
    // The buffer is accessed as a cmsghdr and so needs its alignment. CMSG_SPACE counts the
    // trailing padding, while the cmsg_len set below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // Must be set before CMSG_FIRSTHDR, which gives null if the control length cannot hold a
    // header.
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
    ::sendmsg(sock, &msg, MSG_NOSIGNAL);
}

// A listening socket whose one peer follows a script; after BEGIN it answers Hello and sends `after`.
// A peer that waits before each answer.
struct Step_Delay {
    std::chrono::milliseconds before_answer{0};
};

// The thread keeps a pointer to this object, which must therefore stay where it was built. The
// directory is declared first and so is removed last, after the destructor has joined the thread.
struct Scripted_Peer {
    testkit::Temp_Dir dir;
    int listener = -1;
    std::thread thread;
    Peer_Result result;

    std::string address() const { return "unix:path=" + (dir.path / "sock").string(); }

    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept4 has not been reached yet.
    Scripted_Peer(std::vector<Step> script, bool hello, Bytes after = {}, int pass_fd = -1, Step_Delay delay = {}) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::string path = (dir.path / "sock").string();
        // Copies the terminating zero as well; the path with it must fit into sun_path.
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        // The thread outlives the constructor's parameters, so script and after are moved into the
        // closure.
        thread = std::thread([this, script = std::move(script), hello, after = std::move(after), pass_fd, delay] {
            int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Reached when the destructor shuts the listener down before a client came.
            if (s < 0) return;
            for (const Step& step : script) {
                std::string line = read_line_from(s);
                result.lines.push_back(line);
                // A mismatch is only noted and the script goes on, so the client still gets its
                // answers and the test can report the failure.
                if (!line.starts_with(step.expect)) result.script_ok = false;
                std::this_thread::sleep_for(delay.before_answer);
                // A step with no answer sends nothing, as after BEGIN, where the client expects no
                // line.
                if (!step.answer.empty()) (void)!::write(s, step.answer.data(), step.answer.size());
            }
            if (hello) {
                // The first frame is answered as the Hello call whatever its member is; the reply
                // carries the serial of that call so that the client can match it.
                Bytes call = read_frame(s);
                auto m = decode_message(call, {});
                if (!m) {
                    result.script_ok = false;
                } else {
                    Message r{.type = Message_Type::Method_Return,
                              .reply_serial = m->serial,
                              .body = {Value(std::string(":1.7"))}};
                    Bytes reply = encoded(r, 1);
                    // Reply and extra bytes go out in one write, so the client can receive both in
                    // a single read. The reply has serial 1, and the tests number their extra
                    // messages from 2.
                    reply.insert(reply.end(), after.begin(), after.end());
                    if (pass_fd >= 0)
                        send_with_fd(s, reply, pass_fd);
                    else
                        (void)!::write(s, reply.data(), reply.size());
                }
            }
            // Holds the socket open after the script ends; closing it here would look like a
            // hang-up, and a silent peer could not cause a time-out.
            char ch;
            while (::read(s, &ch, 1) == 1) {
            }  // until the client closes
            ::close(s);
        });
    }
    // Shutting the listener down wakes a thread still waiting in accept4. If a client did connect,
    // the join waits until that client has closed its socket.
    ~Scripted_Peer() {
        ::shutdown(listener, SHUT_RDWR);
        // A test may already have joined the thread to read the result.
        if (thread.joinable()) thread.join();
        ::close(listener);
    }
};

// EXTERNAL sends the user id as decimal text with each character in hex: 1000 becomes "31303030".
std::string uid_hex() {
    std::string uid = std::to_string(::getuid()), hex;
    char b[3];
    for (char ch : uid) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(ch));
        hex += b;
    }
    return hex;
}

TEST(Sasl, DataIsAnsweredAndTheDialogueGoesOn) {
    Connection_Ptr c;
    std::vector<std::string> lines;
    {
        // The length of 15 is given because the text starts with a zero byte, at which a plain C
        // string would end. It counts that byte and the 14 characters after it.
        Scripted_Peer peer({{std::string("\0AUTH EXTERNAL ", 15) + uid_hex(), "DATA\r\n"},
                            {"DATA", "OK 0123456789abcdef  \r\n"},
                            {"NEGOTIATE_UNIX_FD", "AGREE_UNIX_FD\r\n"},
                            {"BEGIN", ""}},
                           true);
        auto r = connect_address(peer.address(), 5000);
        ASSERT_TRUE(r.has_value()) << name(r.error());
        c = std::move(*r);
        // The scripted line has two spaces after the id, which must not become part of it.
        EXPECT_EQ(c->guid, "0123456789abcdef");
        EXPECT_EQ(c->unique_name, ":1.7");
        EXPECT_TRUE(c->unix_fds);
        // The peer thread reads until this side closes, so joining first would wait for ever.
        disconnect(c);
        peer.thread.join();
        EXPECT_TRUE(peer.result.script_ok);
        lines = peer.result.lines;
    }
    ASSERT_EQ(lines.size(), 4u);
    // The script compares only prefixes; this also shows that nothing follows the user id.
    EXPECT_EQ(lines[0], std::string("\0AUTH EXTERNAL ", 15) + uid_hex());
}

TEST(Sasl, AnswersThatEndTheDialogue) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        Error error;
    };
    // A plain refusal must give Auth, while a line the client cannot make sense of gives Protocol.
    // The last case has 5000 characters and no line end, so the client has to give up on length
    // and not wait for the time-out.
    const Case cases[] = {
        {"rejected", {{"", "REJECTED EXTERNAL\r\n"}}, Error::Auth},
        {"error", {{"", "ERROR\r\n"}}, Error::Auth},
        {"OK without a space", {{"", "OK\r\n"}}, Error::Protocol},
        {"short line", {{"", "OK\r\n"}}, Error::Protocol},
        {"unknown line", {{"", "HELLO THERE\r\n"}}, Error::Protocol},
        {"odd answer to NEGOTIATE_UNIX_FD", {{"", "OK abc\r\n"}, {"NEGOTIATE", "MAYBE\r\n"}}, Error::Protocol},
        {"a line too long", {{"", std::string(5000, 'x')}}, Error::Protocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted_Peer peer(c.script, false);
        // The client must close its socket on failure too, or the peer's destructor would not
        // return at the end of the round.
        auto r = connect_address(peer.address(), 2000);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Sasl, SilentPeerTimesOut) {
    Scripted_Peer peer({{"", ""}}, false);
    auto start = std::chrono::steady_clock::now();
    // The peer reads the first line and then stays silent with its socket open, so the result must
    // be Timeout and not Disconnected.
    auto r = connect_address(peer.address(), 200);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the time-out must end the wait";
}

TEST(Sasl, InterruptedWaitsAreRetried) {
    // A timer signal interrupts every wait for the peer's slow answers; the dialogue still completes.
    struct sigaction sa{};
    // sa_flags stays zero, without SA_RESTART, so a blocked call may fail with EINTR instead of
    // being resumed by the kernel.
    sa.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(SIGALRM, &sa, nullptr), 0);
    // Fires every 10 milliseconds, about 15 times during each 150 millisecond delay. The three
    // delays add up to 450 milliseconds, well within the limit of 3000.
    itimerval every{.it_interval = {0, 10000}, .it_value = {0, 10000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
    Scripted_Peer peer({{"", "OK abc\r\n"}, {"NEGOTIATE_UNIX_FD", "AGREE_UNIX_FD\r\n"}, {"BEGIN", ""}}, true, {}, -1,
                       {std::chrono::milliseconds(150)});
    auto r = connect_address(peer.address(), 3000);
    // A zero interval stops the timer. This comes before the assertions, so that a failure does
    // not leave signals running into later tests.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ASSERT_TRUE(r.has_value()) << name(r.error());
    EXPECT_EQ((*r)->unique_name, ":1.7");
}

TEST(Sasl, PeerThatHangsUpIsDisconnected) {
    testkit::Temp_Dir dir;
    int l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string path = (dir.path / "s").string();
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(l, 1), 0);
    std::thread t([&] {
        int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
        // Takes the client's first line before closing, so the client meets the end of the stream
        // where it expects an answer.
        read_line_from(s);
        ::close(s);
    });
    auto r = connect_address("unix:path=" + path, 2000);
    // Joined before any assertion on r can leave the test, as destroying a thread that is still
    // joinable ends the program.
    t.join();
    ::close(l);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), Error::Disconnected);
    // Nothing listens at this path, so connecting itself fails and the error is Socket, not
    // Disconnected.
    EXPECT_EQ(connect_address("unix:path=" + (dir.path / "none").string(), 100).error(), Error::Socket);
}

// Counts the entries of /proc/self/fd except "." and "..". The descriptor opendir uses is counted
// as well, but equally in each call, so differences between two counts hold.
int open_fd_count() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

TEST(Sasl, NoDescriptorPassingAfterError) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    Message sig = signal_message("/s", "org.example.S", "Here");
    sig.sender = "org.example.Peer";
    // Taken after the pipe is opened, so its two ends do not count as new.
    int before = open_fd_count();
    // An ERROR to NEGOTIATE_UNIX_FD does not end the dialogue: the client goes on without
    // descriptor passing. The peer sends one all the same, along with the Hello reply.
    Scripted_Peer peer({{"", "OK abc\r\n"}, {"NEGOTIATE_UNIX_FD", "ERROR\r\n"}, {"BEGIN", ""}}, true, encoded(sig, 2),
                       p[0]);
    auto r = connect_address(peer.address(), 5000);
    ASSERT_TRUE(r.has_value()) << name(r.error());
    Connection& c = **r;
    EXPECT_FALSE(c.unix_fds);
    EXPECT_TRUE(c.fds.empty());
    // The signal that came in the same read as the Hello reply is kept and routed later.
    int seen = 0;
    on_signal(c, "org.example.S", "Here", [](Connection&, const Message&, void* u) { ++*static_cast<int*>(u); }, &seen);
    auto d = dispatch(c);
    EXPECT_EQ(seen, 1);
    EXPECT_GE(d.routed, 1);
    // The descriptor that came along was closed at once: only the connection's socket and the
    // listener/peer sockets are new.
    EXPECT_LE(open_fd_count(), before + 3);
    Message m = signal_message("/s", "org.example.S", "Out");
    m.fds = {p[1]};
    // Index 0 fits the one attached descriptor, so the message agrees with itself and is refused
    // because passing was not agreed.
    m.body = {Value(Unix_Fd{0})};
    EXPECT_EQ(send(c, m).error(), Error::Invalid_Message);
    ::close(p[0]);
    ::close(p[1]);
}

TEST(Sasl, UndecodableMessageIsSkipped) {
    Message bad = signal_message("/s", "org.example.S", "Bad", {Value(true)});
    Bytes bad_bytes = encoded(bad, 2);
    // The bool is the whole body, so this byte is part of it, and a bool may only be 0 or 1. The
    // frame length is unchanged, so the client can still find where the next message starts.
    bad_bytes.back() = 2;  // a bool of 2
    Message good = signal_message("/s", "org.example.S", "Good");
    Bytes after = bad_bytes;
    Bytes g = encoded(good, 3);
    after.insert(after.end(), g.begin(), g.end());
    Scripted_Peer peer({{"", "OK abc\r\n"}, {"NEGOTIATE_UNIX_FD", "AGREE_UNIX_FD\r\n"}, {"BEGIN", ""}}, true, after);
    auto r = connect_address(peer.address(), 5000);
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> got;
    on_signal(
        **r, "org.example.S", "",
        [](Connection&, const Message& m, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(m.member); },
        &got);
    auto d = dispatch(**r);
    EXPECT_EQ(got, std::vector<std::string>{"Good"});
    // Skipping one message is not an error of the connection, so dispatch reports none.
    EXPECT_EQ(d.error, Error::None);
}

TEST(Sasl, MessageDecodingPastItsBudgetIsSkipped) {
    // Three million empty arrays: twelve megabytes that would decode to hundreds.
    Bytes bad = encoded(signal_message("/s", "org.example.S", "Bad", {Value(Array{.sig = "ai"})}), 2);
    const std::uint32_t n = 3'000'000;
    // Cuts off the count of the outer array so that a new count and its contents can be put in its
    // place.
    bad.resize(bad.size() - 4);  // the empty array's count
    auto put = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bad.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    // The count is in bytes: three million inner arrays of 4 bytes each make 12,000,000. Each
    // inner array is just a zero count, so zero bytes are all that is needed.
    put(4 * n);
    bad.resize(bad.size() + 4 * std::size_t{n}, 0);
    const std::uint32_t body = 4 + 4 * n;
    // Bytes 4 to 7 of the header hold the body length, lowest byte first. It becomes 12,000,004,
    // the outer count plus its contents.
    for (int k = 0; k < 4; ++k) bad[4 + k] = static_cast<std::uint8_t>(body >> (8 * k));
    Bytes after = bad, good = encoded(signal_message("/s", "org.example.S", "Good"), 3);
    after.insert(after.end(), good.begin(), good.end());
    Scripted_Peer peer({{"", "OK abc\r\n"}, {"NEGOTIATE_UNIX_FD", "AGREE_UNIX_FD\r\n"}, {"BEGIN", ""}}, true, after);
    auto r = connect_address(peer.address(), 5000);
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> got;
    on_signal(
        **r, "org.example.S", "",
        [](Connection&, const Message& m, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(m.member); },
        &got);
    // Twelve megabytes arrive in many reads, so one dispatch may not reach the good message. The
    // loop ends when that message comes, when the connection drops or after 100 rounds.
    for (int k = 0; k < 100 && got.empty() && (*r)->connected; ++k) {
        (void)wait_readable(**r, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        EXPECT_EQ(dispatch(**r).error, Error::None);
    }
    EXPECT_EQ(got, std::vector<std::string>{"Good"});
    EXPECT_TRUE((*r)->connected);
}

TEST(Sasl, InvalidFrameEndsTheConnection) {
    // Exactly one fixed header long, and its first byte is neither of the byte order marks l and
    // B. Without a usable length the next message cannot be found, so the connection has to end
    // here, unlike after an undecodable body.
    Bytes junk(16, 'x');
    Scripted_Peer peer({{"", "OK abc\r\n"}, {"NEGOTIATE_UNIX_FD", "AGREE_UNIX_FD\r\n"}, {"BEGIN", ""}}, true, junk);
    auto r = connect_address(peer.address(), 5000);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(dispatch(**r).error, Error::Protocol);
    EXPECT_FALSE((*r)->connected);
}

TEST(Sasl, DebugDumpShowsTheHeaderOnly) {
    ::setenv("VESKA_DBUS_DEBUG", "1", 1);
    Connection c;
    c.debug = true;
    Message m = signal_message("/org/example/Object", "org.example.Interface", "Member",
                               {Value(std::string(std::string(60, 'b')))});
    auto bytes = encoded(m, 5);
    // The length of the header fields is stored at byte 12, lowest byte first; two of its four
    // bytes are enough for a header this small.
    std::size_t fields = bytes[12] | bytes[13] << 8;
    // The header is padded to a multiple of 8 before the body: 109 bytes of fields take up 112,
    // which makes 128 with the fixed 16.
    std::size_t header = 16 + (fields + 7) / 8 * 8;
    testing::internal::CaptureStderr();
    hexdump(c, "recv", bytes);
    std::string out = testing::internal::GetCapturedStderr();
    // The hex shows little-endian, type 4 for a signal, no flags, version 1 and a body of 0x41, or
    // 65 bytes: a 4-byte length, 60 characters and a closing zero.
    std::string first = "dbus recv " + std::to_string(bytes.size()) + " bytes:\n  6c04000141000000";
    EXPECT_TRUE(out.starts_with(first)) << out;
    EXPECT_NE(out.find("(body of " + std::to_string(bytes.size() - header) +
                       " bytes not shown; VESKA_DBUS_DEBUG=body shows it)\n"),
              std::string::npos);
    std::size_t lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    // One title line, one line for each 32 bytes of header or part of them, and the note about the
    // body: a header of 128 bytes gives 1 + 4 + 1 = 6.
    EXPECT_EQ(lines, 1 + (header + 31) / 32 + 1);
    c.debug_body = true;
    testing::internal::CaptureStderr();
    hexdump(c, "send", bytes);
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("not shown"), std::string::npos);
    // With debug off nothing may be printed, even though debug_body is still set.
    c.debug = false;
    testing::internal::CaptureStderr();
    hexdump(c, "send", bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
