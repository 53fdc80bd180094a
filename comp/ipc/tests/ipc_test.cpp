// The IPC socket of the real headless compositor, driven through raw client sockets.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "sys/prefix/prefix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include "xdg-shell-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// True when the compositor closed the connection without sending anything more.
bool closed_silently(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char b;
    ssize_t r = read(fd, &b, 1);
    return r == 0 || (r < 0 && errno == ECONNRESET);  // a reset when it closed before reading
}

// Reads what the connection still holds until it ends: false when it stays open 10 s
// with nothing more to read.
bool drains_to_end(int fd) {
    std::string sink(1 << 16, '\0');
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        const ssize_t r = read(fd, sink.data(), sink.size());
        if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// The replies' numbers are written without printf, digit for digit as printf writes them.
TEST(IpcFraming, NumbersInRepliesAreWrittenAsPrintfWritesThem) {
    const double values[] = {0.0,  -0.0,     1.0,  0.5,        0.0005,    0.0015,     2.5,   -2.5,
                             1.25, 123.4567, 1e-9, 99.9999999, 1.0 / 3.0, 65535.9375, -1e15, 3.14159265358979,
                             1e300};
    for (int decimals : {1, 3, 6})
        for (double v : values) {
            strbuf b{};
            sb_fixed(&b, v, decimals);
            char want[512];
            std::snprintf(want, sizeof want, "%.*f", decimals, v);
            EXPECT_EQ(std::string(b.data, b.len), want) << v << " to " << decimals;
            sb_free(&b);
        }
    strbuf b{};
    sb_uint(&b, 18446744073709551615ull);
    sb_str(&b, ",");
    sb_uint(&b, 0);
    sb_str(&b, nullptr);
    EXPECT_EQ(std::string(b.data, b.len), "18446744073709551615,0");
    sb_free(&b);
}

namespace {

std::string unknown_type = "{\"success\":false,\"error\":\"unknown message type\"}";

std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int sockets_without_cloexec(pid_t pid) {
    int n = 0;
    auto dir = std::filesystem::path("/proc") / std::to_string(pid);
    for (const auto& e : std::filesystem::directory_iterator(dir / "fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (ec || !target.string().starts_with("socket:")) continue;
        std::string info = read_text(dir / "fdinfo" / e.path().filename());
        auto at = info.find("flags:");
        if (at == std::string::npos) continue;
        unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
        n += (flags & O_CLOEXEC) == 0;
    }
    return n;
}

}  // namespace

TEST(IpcSocket, PrivateSocketExportedToSessionProgramsAndRemovedAtExit) {
    Comp_Options o;
    o.env = {"TANVO_STARTUP=fake-panel"};
    o.programs["fake-panel"] = "echo \"$TANVOSOCK\" > \"$XDG_RUNTIME_DIR/sock-$TANVO_PANEL_OUTPUT\"";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto path = ipc_path(*c);
    EXPECT_TRUE(c->log_has("tanvo-comp: IPC listening on " + path.string())) << c->log();
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(testkit::wait_for([&] { return read_text(c->runtime / "sock-HEADLESS-1").size() > 1; }));
    EXPECT_EQ(read_text(c->runtime / "sock-HEADLESS-1"), path.string() + "\n");

    const int before = sockets_without_cloexec(c->proc.pid);
    std::vector<Conn> conns;
    for (int i = 0; i < 3; ++i) {
        conns.push_back(dial(*c));
        ASSERT_GE(conns.back().fd, 0);
        ASSERT_TRUE(send_frame(conns.back().fd, 14));
        ASSERT_TRUE(read_frame(conns.back().fd));
    }
    EXPECT_EQ(sockets_without_cloexec(c->proc.pid), before) << "accepted connections are close-on-exec";

    int status = c->proc.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c->log();
    EXPECT_FALSE(std::filesystem::exists(path));
    for (auto& k : conns) EXPECT_TRUE(closed_silently(k.fd));
}

TEST(IpcSocket, RuntimeFolderOpenToOthersMeansNoIpc) {
    testkit::Temp_Dir open_dir;
    std::filesystem::permissions(open_dir.path, std::filesystem::perms::all);
    Comp_Options o;
    o.env = {"XDG_RUNTIME_DIR=" + open_dir.path.string()};
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->log_has("is not a private folder of this user; running without IPC")) << c->log();
    EXPECT_FALSE(c->log_has("IPC listening on"));
    EXPECT_FALSE(std::filesystem::exists(open_dir.path / ("tanvo-ipc-" + std::to_string(c->proc.pid) + ".sock")));
}

TEST(IpcFraming, RepliesAndClosesPerClientWhileOthersStayServed) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn bystander = dial(*c);
    ASSERT_GE(bystander.fd, 0);
    ASSERT_TRUE(send_frame(bystander.fd, ZVO_MSG_SUBSCRIBE));
    ASSERT_EQ(read_frame(bystander.fd), (Frame{4, "{\"success\":true}"}));

    const std::string big(1u << 20, 'x');
    std::string bad_magic[6];
    for (int i = 0; i < 6; ++i) {
        bad_magic[i] = frame(ZVO_MSG_SUBSCRIBE);
        bad_magic[i][i] ^= 0x20;
    }
    std::string two = frame(ZVO_MSG_SUBSCRIBE) + frame(14);
    std::string split = frame(ZVO_MSG_COMMAND, "frob now");
    std::string oversized = "i3-ipc" + u32((1u << 20) + 1) + u32(ZVO_MSG_COMMAND);
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<Frame> replies;
        bool closes;
    } cases[] = {
        {"two frames in one write", {two}, {{4, "{\"success\":true}"}, {14, unknown_type}}, false},
        {"split across writes",
         {split.substr(0, 3), split.substr(3, 9), split.substr(12, 5), split.substr(17)},
         {{0, "{\"success\":false,\"error\":\"no command called frob (tanvo-msg help lists them)\"}"}},
         false},
        {"type 9", {frame(9)}, {{9, unknown_type}}, false},
        {"type 14", {frame(14, "ignored")}, {{14, unknown_type}}, false},
        // A request with the event bit would be answered by what looks like an event.
        {"type 0xFFFFFFFF", {frame(0xFFFFFFFFu)}, {}, true},
        {"type 0x80000002 after a good frame", {frame(14) + frame(0x80000002u)}, {{14, unknown_type}}, true},
        {"empty command", {frame(0)}, {{0, "{\"success\":true}"}}, false},
        {"exactly 1 MiB",
         {frame(0, big)},
         {{0, "{\"success\":false,\"error\":\"no command called " + big.substr(0, 255 - 18) + "\"}"}},
         false},
        {"1 MiB + 1 after a good frame", {frame(14) + oversized}, {{14, unknown_type}}, true},
        {"bad magic byte 0", {bad_magic[0]}, {}, true},
        {"bad magic byte 1", {bad_magic[1]}, {}, true},
        {"bad magic byte 2", {bad_magic[2]}, {}, true},
        {"bad magic byte 3", {bad_magic[3]}, {}, true},
        {"bad magic byte 4", {bad_magic[4]}, {}, true},
        {"bad magic byte 5", {bad_magic[5]}, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Conn conn = dial(*c);
        ASSERT_GE(conn.fd, 0);
        for (const auto& w : k.writes) ASSERT_TRUE(send_all(conn.fd, w));
        for (const auto& want : k.replies) {
            auto got = read_frame(conn.fd);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->type, want.type);
            EXPECT_EQ(got->payload, want.payload);
        }
        if (k.closes)
            EXPECT_TRUE(closed_silently(conn.fd));
        else {
            ASSERT_TRUE(send_frame(conn.fd, 14));
            EXPECT_EQ(read_frame(conn.fd), (Frame{14, unknown_type})) << "the connection stays usable";
        }
        ASSERT_TRUE(send_frame(bystander.fd, 9));
        EXPECT_EQ(read_frame(bystander.fd), (Frame{9, unknown_type})) << "others are unharmed";
    }
}

TEST(IpcEvents, EventsWaitBehindRepliesForASlowReaderAndOnlyOnePastTheCapIsDropped) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn sub = dial(*c), other = dial(*c), behind = dial(*c), stalled = dial(*c);
    for (int fd : {sub.fd, behind.fd, stalled.fd}) {
        ASSERT_TRUE(send_frame(fd, ZVO_MSG_SUBSCRIBE));
        ASSERT_EQ(read_frame(fd), (Frame{4, "{\"success\":true}"}));
    }
    const std::string caps = query(other.fd, ZVO_MSG_GET_CAPABILITIES);
    ASSERT_GT(caps.size(), 500u);
    // Replies neither of them reads yet: about 2 MB for one (more than its socket holds,
    // less than the 4 MiB the compositor keeps), about 14 MB for the other.
    auto requests = [](int n) {
        std::string flood;
        for (int i = 0; i < n; ++i) flood += frame(ZVO_MSG_GET_CAPABILITIES);
        return flood;
    };
    ASSERT_TRUE(send_all(behind.fd, requests(3000)));
    send_all(stalled.fd, requests(20000));  // may fail once the compositor closed it
    ASSERT_TRUE(send_frame(sub.fd, 9));
    ASSERT_EQ(read_frame(sub.fd), (Frame{9, unknown_type}));

    kill(c->proc.pid, SIGHUP);  // a configuration reload sends events 1 and 5
    EXPECT_EQ(read_frame(sub.fd), (Frame{0x80000001u, ""}));
    EXPECT_EQ(read_frame(sub.fd), (Frame{0x80000005u, ""}));
    ASSERT_TRUE(send_frame(other.fd, 9));
    EXPECT_EQ(read_frame(other.fd), (Frame{9, unknown_type})) << "no event without subscribing";

    // The one behind gets every reply, then the events, in order.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(read_frame(behind.fd), (Frame{ZVO_MSG_GET_CAPABILITIES, caps})) << i;
    EXPECT_EQ(read_frame(behind.fd), (Frame{0x80000001u, ""}));
    EXPECT_EQ(read_frame(behind.fd), (Frame{0x80000005u, ""}));
    // With its queue empty the loop stops watching that socket for room: nothing spins.
    const double cpu = cpu_seconds(c->proc.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(cpu_seconds(c->proc.pid) - cpu, 0.5) << "the compositor stays idle";

    // The stalled one was dropped: its backlog of replies ends, never followed by an event.
    EXPECT_TRUE(c->wait_log("IPC: a connection left more than 4 MiB unread; closing it")) << c->log();
    int replies = 0;
    while (auto f = read_frame(stalled.fd)) {
        ASSERT_EQ(*f, (Frame{ZVO_MSG_GET_CAPABILITIES, caps}));
        ++replies;
    }
    EXPECT_LT(replies, 20000);
    EXPECT_TRUE(closed_silently(stalled.fd));
    ASSERT_TRUE(send_frame(sub.fd, 9));
    EXPECT_EQ(read_frame(sub.fd), (Frame{9, unknown_type}));
}

TEST(IpcEvents, ASlowSubscriberGetsEveryEventOfAWindowRenamedThreeThousandTimes) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "renamer.app");
    ASSERT_TRUE(win);
    win->draw();
    Conn probe = dial(*c);
    ASSERT_TRUE(testkit::wait_for([&] { return query(probe.fd, ZVO_MSG_GET_WINDOWS).size() > 2; }));
    Conn sub = dial(*c);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), "{\"success\":true}");
    int events = 0;
    for (int i = 0; i < 3000; ++i) {
        xdg_toplevel_set_title(win->toplevel, ("title " + std::to_string(i)).c_str());
        if (i % 100 != 99) continue;
        ASSERT_TRUE(cl->roundtrip());
        // A reader that takes a few frames now and then, far fewer than arrive.
        for (int k = 0; k < 5; ++k) {
            ASSERT_EQ(read_frame(sub.fd), (Frame{0x80000002u, ""})) << events;
            ++events;
        }
    }
    // A request now is answered after every event that came before it.
    ASSERT_TRUE(send_frame(sub.fd, 14));
    std::optional<Frame> f;
    while ((f = read_frame(sub.fd)) && f->type == 0x80000002u) ++events;
    EXPECT_EQ(f, (Frame{14, unknown_type}));
    EXPECT_EQ(events, 3000);
    EXPECT_EQ(str(yyjson_arr_get_first(Json(query(probe.fd, ZVO_MSG_GET_WINDOWS)).root()), "title"), "title 2999");
}

TEST(IpcSocket, ABurstOfConnectionsIsTakenUpToTheCapAndTheRestRefused) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    const auto path = ipc_path(*c);
    // 140 connects at once, faster than the compositor accepts: none meets a full backlog.
    std::vector<Conn> conns;
    int eagain = 0;
    for (int i = 0; i < 140; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            eagain += errno == EAGAIN;
            close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, 0);
        conns.emplace_back(fd);
    }
    EXPECT_EQ(eagain, 0);
    ASSERT_EQ(conns.size(), 140u);
    int served = 0, refused = 0;
    for (auto& k : conns) {
        if (!send_all(k.fd, frame(14))) {
            ++refused;
            continue;
        }
        auto f = read_frame(k.fd);
        if (f) {
            EXPECT_EQ(*f, (Frame{14, unknown_type}));
            ++served;
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(served, 128);
    EXPECT_EQ(refused, 12);
    // Refused, or (on a machine slow enough that the first were silent for a second by then)
    // let in in the place of one of them; either way a line now and then.
    EXPECT_TRUE(c->wait_log("IPC: 128 connections are open")) << c->log();
    const std::string log = c->log();
    int lines = 0;
    for (std::size_t at = 0; (at = log.find("connections are open", at)) != std::string::npos; ++at) ++lines;
    EXPECT_LT(lines, 12) << "a burst of refusals is not a line each";
    // One leaves: a new one is served again.
    close(std::exchange(conns.front().fd, -1));
    ASSERT_TRUE(testkit::wait_for([&] {
        Conn again = dial(*c);
        return again.fd >= 0 && send_all(again.fd, frame(14)) && read_frame(again.fd);
    }));
}

TEST(IpcSocket, UnfinishedRequestsHoldAtMostTheirBudget) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    // 80 connections each send all of a 1 MiB command but its last byte: together more
    // than the 64 MiB the compositor holds for requests not yet whole.
    const std::string head = "i3-ipc" + u32(1u << 20) + u32(ZVO_MSG_COMMAND);
    const std::string body((1u << 20) - 1, 'x');
    std::vector<Conn> conns;
    for (int i = 0; i < 80; ++i) {
        conns.push_back(dial(*c));
        ASSERT_GE(conns.back().fd, 0);
        if (send_all(conns.back().fd, head)) send_all(conns.back().fd, body);
    }
    ASSERT_TRUE(c->wait_log("IPC: unfinished requests hold")) << c->log();
    // Those still open are served once their last byte arrives.
    int served = 0;
    for (auto& k : conns) {
        if (!send_all(k.fd, "x")) continue;
        auto f = read_frame(k.fd);
        if (!f) continue;
        EXPECT_EQ(f->type, ZVO_MSG_COMMAND);
        EXPECT_TRUE(f->payload.starts_with("{\"success\":false,\"error\":\"no command called xxx"));
        ++served;
    }
    EXPECT_GE(served, 40);
    EXPECT_LT(served, 64);
    Conn fresh = dial(*c);
    ASSERT_TRUE(send_frame(fresh.fd, 14));
    EXPECT_EQ(read_frame(fresh.fd), (Frame{14, unknown_type})) << "small requests are served throughout";
}

TEST(IpcLogin, OnlyOutputsAndTheHarnessSeatCommandsPassTheGate) {
    Comp_Options o{.args = {"--login", "--", "sleep", "60"}, .wait_ready = false};
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->wait_log("IPC listening on")) << c->log();
    Conn conn = dial(*c);
    ASSERT_GE(conn.fd, 0);
    const std::string gate = "{\"success\":false,\"error\":\"not at the login screen\"}";
    struct Case {
        std::uint32_t type;
        std::string payload;
        bool gated;
    } cases[] = {
        {ZVO_MSG_GET_WINDOWS, "", true},  {ZVO_MSG_SUBSCRIBE, "", true},     {ZVO_MSG_COMMAND, "exit", true},
        {ZVO_MSG_COMMAND, "seat", true},  {ZVO_MSG_COMMAND, "seat ", false}, {ZVO_MSG_COMMAND, "seat click", false},
        {ZVO_MSG_GET_OUTPUTS, "", false}, {ZVO_MSG_CAPTURE, "", false},      {14, "", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.payload + " type " + std::to_string(k.type));
        ASSERT_TRUE(send_frame(conn.fd, k.type, k.payload));
        auto f = read_frame(conn.fd);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, k.type);
        EXPECT_EQ(f->payload == gate, k.gated) << f->payload;
    }
}

TEST(IpcSocket, ConnectionsOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto c = start_comp();
    ASSERT_TRUE(c);
    const auto path = ipc_path(*c);
    const std::string req = frame(14);
    pid_t child = fork();
    if (child == 0) {
        // Another effective user, with file access kept so that only the peer check stands in the way.
        if (setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) != 0) _exit(10);
        setfsuid(0);
        int fd = connect_path(path);
        if (fd < 0) _exit(11);
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        _exit(closed_silently(fd) ? 0 : 12);
    }
    int st = 0;
    waitpid(child, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 10) GTEST_SKIP() << "no second user id here";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(c->log_has("IPC connection from another user (uid 65534) refused")) << c->log();
    Conn mine = dial(*c);
    ASSERT_TRUE(send_frame(mine.fd, 14));
    EXPECT_EQ(read_frame(mine.fd), (Frame{14, unknown_type}));
}

TEST(IpcJson, StringsAreEscapedAndInvalidUtf8Replaced) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {nullptr, "\"\""},
        {"", "\"\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"bad \xff end", "\"bad \xef\xbf\xbd end\""},
        {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
        {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"too big \xf4\x90\x80\x80", "\"too big \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& k : cases) {
        strbuf b{};
        sb_jstr(&b, k.in);
        EXPECT_EQ(std::string(b.data, b.len), k.out) << (k.in ? k.in : "(null)");
        EXPECT_EQ(b.data[b.len], '\0');
        sb_free(&b);
    }
    strbuf b{};
    std::string want;
    for (int i = 0; i < 100; ++i) {
        sb_appendf(&b, "%d,", i * 1000);
        want += std::to_string(i * 1000) + ",";
    }
    EXPECT_EQ(std::string(b.data, b.len), want);
    EXPECT_FALSE(b.failed);
    sb_free(&b);
    // Numbers and literals without a format; a plain and a formatted piece that just fit
    // the room left, one byte past it, and one far past it.
    sb_lit(&b, "[");
    sb_int(&b, -9223372036854775807LL - 1);
    sb_lit(&b, ",");
    sb_int(&b, 0);
    sb_lit(&b, ",");
    sb_bool(&b, true);
    sb_lit(&b, ",");
    sb_bool(&b, false);
    sb_lit(&b, "]");
    EXPECT_EQ(std::string(b.data, b.len), "[-9223372036854775808,0,true,false]");
    for (bool formatted : {false, true})
        for (std::size_t extra : {0, 1, 1000}) {
            b.len = 0;
            const std::size_t room = b.cap - 1;  // the NUL takes the last byte
            const std::string piece(room + extra, formatted ? 'f' : 'p');
            if (formatted) sb_appendf(&b, "%s", piece.c_str());
            else
                sb_append(&b, piece.data(), piece.size());
            EXPECT_EQ(std::string(b.data, b.len), piece) << extra;
            EXPECT_EQ(b.data[b.len], '\0');
        }
    EXPECT_FALSE(b.failed);
    sb_free(&b);
}

TEST(IpcQueries, WindowsWithHostileTitlesParseStrictly) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn sub = dial(*c), conn = dial(*c);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), "{\"success\":true}");
    EXPECT_EQ(query(conn.fd, ZVO_MSG_GET_WINDOWS), "[]");

    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    struct Case {
        const char* title;
        const char* decoded;
    } cases[] = {
        {"say \"hi\"", "say \"hi\""},
        {"two\nlines\r\tand \\", "two\nlines\r\tand \\"},
        {"ctl \x01\x1f", "ctl \x01\x1f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    std::vector<std::unique_ptr<Window>> wins;
    for (const auto& k : cases) {
        wins.push_back(open_window(*cl, "hostile.app"));
        ASSERT_TRUE(wins.back()) << c->log();
        xdg_toplevel_set_title(wins.back()->toplevel, k.title);
        wins.back()->draw(400, 300);
    }
    ASSERT_TRUE(cl->roundtrip());
    std::optional<Frame> ev;
    for (int k = 0; k < 16 && (ev = read_frame(sub.fd)) && ev->type != 0x80000002u;) ++k;
    EXPECT_EQ(ev, (Frame{0x80000002u, ""})) << "windows changed";

    std::string text;
    ASSERT_TRUE(testkit::wait_for([&] {
        text = query(conn.fd, ZVO_MSG_GET_WINDOWS);
        Json j(text);
        if (yyjson_arr_size(j.root()) != std::size(cases)) return false;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) if (num(w, "commits") == 0) return false;
        return true;
    })) << text;
    Json j(text);
    ASSERT_TRUE(j.doc) << text;
    std::set<std::string> titles, want;
    for (const auto& k : cases) want.insert(k.decoded);
    int focused = 0;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        titles.insert(str(w, "title"));
        EXPECT_EQ(str(w, "app_id"), "hostile.app");
        EXPECT_EQ(num(w, "pid"), getpid());
        EXPECT_EQ(str(w, "output"), "HEADLESS-1");
        EXPECT_EQ(num(w, "ws"), 1);
        EXPECT_GE(num(w, "idle_ms"), 0);
        EXPECT_TRUE(yyjson_is_null(yyjson_obj_get(w, "icon")));
        yyjson_val* rect = yyjson_obj_get(w, "rect");
        EXPECT_EQ(num(rect, "width"), 400);
        EXPECT_EQ(num(rect, "height"), 300);
        focused += boolean(w, "focused");
    }
    EXPECT_EQ(titles, want);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 4) << "no white space outside the titles: " << text;

    // Each window's entry is kept from one list to the next: what changed since shows, and
    // only that. A window renamed, the focus given to another.
    std::string unfocused;
    yyjson_arr_foreach(j.root(), i, n, w) if (!boolean(w, "focused") && str(w, "title") != cases[0].decoded) unfocused =
        "id:" + std::to_string(num(w, "id"));
    ASSERT_FALSE(unfocused.empty());
    xdg_toplevel_set_title(wins[0]->toplevel, "renamed");
    ASSERT_TRUE(cl->roundtrip());
    ASSERT_EQ(run(conn.fd, "focus " + unfocused), ok);
    ASSERT_TRUE(testkit::wait_for([&] {
        Json again(query(conn.fd, ZVO_MSG_GET_WINDOWS));
        std::set<std::string> now;
        std::string focus;
        yyjson_arr_foreach(again.root(), i, n, w) {
            now.insert(str(w, "title"));
            if (boolean(w, "focused")) focus = "id:" + std::to_string(num(w, "id"));
        }
        return now.contains("renamed") && !now.contains(cases[0].decoded) && now.size() == std::size(cases) &&
               focus == unfocused;
    })) << query(conn.fd, ZVO_MSG_GET_WINDOWS);

    std::string ws_text = query(conn.fd, ZVO_MSG_GET_WORKSPACES);
    Json ws(ws_text);
    ASSERT_TRUE(ws.doc) << ws_text;
    ASSERT_EQ(yyjson_arr_size(ws.root()), 1u) << ws_text;
    yyjson_val* w1 = yyjson_arr_get_first(ws.root());
    EXPECT_EQ(num(w1, "num"), 1);
    EXPECT_EQ(num(w1, "window_count"), static_cast<std::int64_t>(std::size(cases)));
    EXPECT_TRUE(boolean(w1, "visible"));
    EXPECT_TRUE(boolean(w1, "focused"));
    EXPECT_EQ(str(w1, "output"), "HEADLESS-1");
}

// A list of hundreds of windows arrives whole and in order, and the same list again from
// the kept texts, also when two are asked at once and the second waits in the queue
// behind the first. The windows are tiled: placing hundreds of floating windows
// apart takes long.
TEST(IpcQueries, AListOfManyWindowsArrivesWhole) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 tiling"), ok);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    constexpr std::size_t count = 260;
    std::vector<std::unique_ptr<Window>> wins;
    for (std::size_t k = 0; k < count; ++k) {
        wins.push_back(open_window(*cl, ("many.app" + std::to_string(k)).c_str(), 40, 30));
        ASSERT_TRUE(wins.back()) << c->log();
        wins.back()->draw(40, 30);
    }
    ASSERT_TRUE(cl->roundtrip());
    std::string text;
    ASSERT_TRUE(testkit::wait_for([&] {
        text = query(conn.fd, ZVO_MSG_GET_WINDOWS);
        Json j(text);
        return j.doc && yyjson_arr_size(j.root()) == count;
    })) << text.size();
    auto ids_and_apps = [](const std::string& t) {
        Json j(t);
        std::vector<std::pair<std::int64_t, std::string>> out;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) out.emplace_back(num(w, "id"), str(w, "app_id"));
        return out;
    };
    const auto first = ids_and_apps(text);
    std::set<std::string> apps;
    for (const auto& [id, app] : first) apps.insert(app);
    EXPECT_EQ(apps.size(), count);
    EXPECT_TRUE(apps.contains("many.app0") && apps.contains("many.app259"));
    // Two lists asked at once: the second waits behind the first, both whole.
    send_all(conn.fd, frame(ZVO_MSG_GET_WINDOWS) + frame(ZVO_MSG_GET_WINDOWS));
    for (int k = 0; k < 2; ++k) {
        auto f = read_frame(conn.fd);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, ZVO_MSG_GET_WINDOWS);
        EXPECT_EQ(ids_and_apps(f->payload), first);
    }
}

// 2,000 windows with long titles make a list of several MiB: more than a request may be
// and more than a stalled reader may leave unread. A reader that takes it gets it
// whole, also two asked at once; a connection that asks for lists and reads none is closed
// with a log line, while another client draws and IPC answers.
TEST(IpcQueries, AListOfThousandsOfWindowsArrivesWholeAndAReaderThatTakesNoneIsDropped) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto painter = connect(*c);
    ASSERT_TRUE(painter);
    auto win = open_window(*painter, "painter.app");
    ASSERT_TRUE(win);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    constexpr int count = 2000;
    Many_Windows wins;
    ASSERT_TRUE(open_many_windows(*cl, "thousands.app", count, wins)) << c->log();
    const std::string filler(2500, 'x');
    std::set<std::string> titles;
    for (int k = 0; k < count; ++k) {
        titles.insert("window " + std::to_string(k) + " " + filler);
        xdg_toplevel_set_title(wins.toplevels[static_cast<std::size_t>(k)],
                               ("window " + std::to_string(k) + " " + filler).c_str());
        if (k % 250 == 249) {
            ASSERT_TRUE(cl->roundtrip());
        }
    }
    // The titles of the list's windows of the client; nothing when it does not parse.
    const auto listed_titles = [](const std::string& text) {
        std::multiset<std::string> out;
        Json j(text);
        if (!j.doc || !yyjson_is_arr(j.root())) return out;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == "thousands.app") out.insert(str(w, "title"));
        return out;
    };
    const std::multiset<std::string> every(titles.begin(), titles.end());
    std::string text;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            text = query(conn.fd, ZVO_MSG_GET_WINDOWS);
            return listed_titles(text) == every;
        },
        std::chrono::seconds(60)))
        << "a list of " << text.size() << " bytes";
    EXPECT_GT(text.size(), std::size_t{5} << 20);
    EXPECT_EQ(yyjson_arr_size(Json(text).root()), std::size_t{count} + 1);

    // Two lists asked at once: the second waits behind the first, both whole.
    ASSERT_TRUE(send_all(conn.fd, frame(ZVO_MSG_GET_WINDOWS) + frame(ZVO_MSG_GET_WINDOWS)));
    for (int k = 0; k < 2; ++k) {
        auto f = read_frame(conn.fd);
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(f->type, ZVO_MSG_GET_WINDOWS);
        EXPECT_EQ(listed_titles(f->payload), every) << k;
    }

    // A subscriber asks for a list and then the outputs at once, and hears of a change while
    // they wait: all of it arrives, the replies in the order asked.
    Conn sub = dial(*c);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), "{\"success\":true}");
    ASSERT_TRUE(send_all(sub.fd, frame(ZVO_MSG_GET_WINDOWS) + frame(ZVO_MSG_GET_OUTPUTS)));
    xdg_toplevel_set_title(win->toplevel, "painter");
    ASSERT_TRUE(painter->roundtrip());
    std::vector<std::uint32_t> types;
    while (types.size() < 3) {
        auto f = read_frame(sub.fd);
        ASSERT_TRUE(f) << "after " << types.size() << " frames";
        if (f->type == ZVO_MSG_GET_WINDOWS) EXPECT_EQ(listed_titles(f->payload), every);
        if (f->type == ZVO_MSG_GET_OUTPUTS) EXPECT_EQ(yyjson_arr_size(Json(f->payload).root()), 1u);
        if (types.empty() || f->type != types.back()) types.push_back(f->type);
    }
    const auto at = [&](std::uint32_t type) { return std::ranges::find(types, type) - types.begin(); };
    EXPECT_LT(at(ZVO_MSG_GET_WINDOWS), at(ZVO_MSG_GET_OUTPUTS));
    EXPECT_LT(at(0x80000002u), 3);

    // A connection that asks for lists and takes none is closed, its queue let go.
    Conn stalled = dial(*c);
    std::string asks;
    for (int k = 0; k < 8; ++k) asks += frame(ZVO_MSG_GET_WINDOWS);
    ASSERT_TRUE(send_all(stalled.fd, asks));
    EXPECT_TRUE(c->wait_log("IPC: a connection left more than")) << c->log();
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << "another client draws";
    EXPECT_EQ(listed_titles(query(conn.fd, ZVO_MSG_GET_WINDOWS)), every) << "IPC answers";
    EXPECT_TRUE(drains_to_end(stalled.fd)) << "the stalled connection ends";
}

// Between changes the window list is the one written last with the idle times brought up
// to date; each change, however it comes (a client's request, a command, a window gone),
// shows in the very next list.
TEST(IpcQueries, TheWindowListShowsEachChangeInTheNextList) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto a = open_window(*cl, "quiet.app", 200, 150);
    auto b = open_window(*cl, "other.app", 200, 150);
    ASSERT_TRUE(a && b);
    a->draw(200, 150);
    b->draw(200, 150);
    ASSERT_TRUE(cl->roundtrip());
    // What the list says of the window of `app`, and how many windows it has.
    auto window = [&](const std::string& app) {
        Json j(query(conn.fd, ZVO_MSG_GET_WINDOWS));
        std::map<std::string, std::int64_t> facts;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) if (str(w, "app_id") == app)
            facts = {{"id", num(w, "id")},
                     {"idle_ms", num(w, "idle_ms")},
                     {"ws", num(w, "ws")},
                     {"minimized", boolean(w, "minimized")},
                     {"renamed", str(w, "title") == "renamed"},
                     {"commits", num(w, "commits")},
                     {"width", num(yyjson_obj_get(w, "rect"), "width")}};
        facts["windows"] = static_cast<std::int64_t>(yyjson_arr_size(j.root()));
        return facts;
    };
    auto idle_times = [](const std::string& list) {
        Json j(list);
        std::map<std::string, std::int64_t> idle;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) idle[str(w, "app_id")] = num(w, "idle_ms");
        return idle;
    };
    auto without_idle = [](std::string t) {
        for (std::size_t at; (at = t.find("\"idle_ms\":")) != std::string::npos;) t.erase(at, t.find(',', at) + 1 - at);
        return t;
    };
    // The lists made from the windows' facts and those sent again as they were, so far.
    auto lists = [&] {
        Json j(query(conn.fd, ZVO_MSG_GET_CAPABILITIES));
        yyjson_val* l = yyjson_obj_get(j.root(), "window_lists");
        return std::pair{num(l, "made"), num(l, "resent")};
    };
    // Asks for lists until one is the last sent again: the windows are drawn and nothing
    // changed since the list before.
    auto settle = [&] {
        const std::int64_t resent = lists().second;
        return testkit::wait_for([&] {
            query(conn.fd, ZVO_MSG_GET_WINDOWS);
            return lists().second > resent;
        });
    };

    // Quiet: the same list, every idle time rising, also past the time its number takes a
    // digit more; no window's facts are read for it.
    ASSERT_TRUE(settle()) << "no list was sent again once the windows were drawn";
    const auto [made, resent] = lists();
    const std::string first = query(conn.fd, ZVO_MSG_GET_WINDOWS);
    auto last = idle_times(first);
    ASSERT_GE(last["quiet.app"], 0);
    const std::size_t digits = std::to_string(last["quiet.app"]).size();
    std::string differs;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const std::string list = query(conn.fd, ZVO_MSG_GET_WINDOWS);
            auto idle = idle_times(list);
            if (without_idle(list) != without_idle(first)) differs = list;
            for (const auto& [app, ms] : idle)
                if (ms < last[app]) differs = app + "'s idle time went back in " + list;
            last = idle;
            return !differs.empty() || std::to_string(idle["quiet.app"]).size() > digits;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(differs, "") << "first: " << first;
    EXPECT_EQ(lists().first, made) << "a quiet list read the windows' facts";
    EXPECT_GT(lists().second, resent);
    const std::string id = "id:" + std::to_string(window("quiet.app")["id"]);

    // Each change right after a list was sent again.
    ASSERT_TRUE(settle());
    ASSERT_EQ(run(conn.fd, "move " + id + " 3"), ok);
    EXPECT_EQ(window("quiet.app")["ws"], 3) << "a window a command moved";
    ASSERT_TRUE(settle());
    xdg_toplevel_set_title(a->toplevel, "renamed");
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(window("quiet.app")["renamed"], 1) << "a title the client set on a window not shown (nothing drawn)";
    ASSERT_TRUE(settle());
    const std::int64_t commits = window("quiet.app")["commits"];
    a->draw(240, 150);
    ASSERT_TRUE(cl->roundtrip());
    auto drawn = window("quiet.app");
    EXPECT_GT(drawn["commits"], commits) << "a frame of a window not shown (nothing drawn on an output)";
    EXPECT_EQ(drawn["width"], 240);
    ASSERT_TRUE(settle());
    ASSERT_EQ(run(conn.fd, "minimize app:other.app"), ok);
    EXPECT_EQ(window("other.app")["minimized"], 1) << "a window a command minimized";
    ASSERT_TRUE(settle());
    b.reset();  // its client closes it (and waits for the compositor to have read that)
    EXPECT_EQ(window("quiet.app")["windows"], 1) << "a window its client closed";
}

TEST(IpcQueries, OutputsListEveryOutputWithItsModes) {
    auto c = start_comp({.outputs = 2});
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    std::string text = query(conn.fd, ZVO_MSG_GET_OUTPUTS);
    Json j(text);
    ASSERT_TRUE(j.doc) << text;
    ASSERT_EQ(yyjson_arr_size(j.root()), 2u) << text;
    EXPECT_NE(text.find("\"scale\":1.000000,\"transform\":\"normal\""), std::string::npos) << text;
    std::vector<std::string> names;
    int focused = 0, primary = 0, keyboard = 0;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        names.push_back(str(o, "name"));
        focused += boolean(o, "focused");
        // With no window, the focused window's screen is the pointer's.
        keyboard += boolean(o, "keyboard") && boolean(o, "focused");
        primary += boolean(o, "primary");
        EXPECT_TRUE(boolean(o, "active"));
        EXPECT_FALSE(yyjson_get_bool(yyjson_obj_get(o, "mirror")));
        yyjson_val* rect = yyjson_obj_get(o, "rect");
        yyjson_val* mode = yyjson_obj_get(o, "current_mode");
        EXPECT_GT(num(rect, "width"), 0);
        EXPECT_EQ(num(rect, "width"), num(mode, "width"));
        EXPECT_TRUE(yyjson_is_arr(yyjson_obj_get(o, "modes")));
        EXPECT_EQ(str(o, "wallpaper"), "");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"HEADLESS-1", "HEADLESS-2"}));
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(keyboard, 1);
    EXPECT_EQ(primary, 1);

    std::string ws_text = query(conn.fd, ZVO_MSG_GET_WORKSPACES);
    Json ws(ws_text);
    ASSERT_TRUE(ws.doc) << ws_text;
    EXPECT_EQ(yyjson_arr_size(ws.root()), 2u) << "the two shown workspaces: " << ws_text;
}

TEST(IpcQueries, CapabilitiesAndAClosedMenu) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    EXPECT_EQ(query(conn.fd, ZVO_MSG_MENU_STATE), "{\"open\":false,\"levels\":[]}");
    std::string text = query(conn.fd, ZVO_MSG_GET_CAPABILITIES);
    Json j(text);
    ASSERT_TRUE(j.doc) << text;
    EXPECT_EQ(str(j.root(), "version"), std::string("tanvo-comp ") + prefix::version());
    yyjson_val* verbs = yyjson_obj_get(j.root(), "verbs");
    ASSERT_EQ(yyjson_arr_size(verbs), 31u) << text;
    EXPECT_STREQ(yyjson_get_str(yyjson_arr_get_first(verbs)), "capture-probe");
    EXPECT_STREQ(yyjson_get_str(yyjson_arr_get(verbs, 17)), "move-workspace-to-output");
    EXPECT_STREQ(yyjson_get_str(yyjson_arr_get_last(verbs)), "ws-tile-mode");
    // Every word listed is served: with arguments no word takes, each answers why (osd
    // shows any text).
    std::size_t vi, vn;
    yyjson_val* verb;
    yyjson_arr_foreach(verbs, vi, vn, verb) {
        const std::string word = yyjson_get_str(verb);
        const std::string reply = run(conn.fd, word + " \x01 \x01 \x01 \x01");
        // osd shows any text; dictate-state takes any word for idle.
        EXPECT_TRUE(word == "osd" || word == "dictate-state" || reply.starts_with("{\"success\":false,\"error\":\"")) << word << ": " << reply;
        EXPECT_EQ(reply.find("no command called"), std::string::npos) << word << ": " << reply;
    }
    yyjson_val* seat = yyjson_obj_get(j.root(), "seat");
    ASSERT_EQ(yyjson_arr_size(seat), 13u) << text;
    EXPECT_STREQ(yyjson_get_str(yyjson_arr_get_last(seat)), "type-in");
    EXPECT_NE(text.find(",\"features\":{\"type_in\":true,\"key_in\":true,\"wait_idle\":true,\"resize\":true,"
                        "\"opaque_capture\":true,\"errors\":true,\"agent_seat\":false,\"swipe\":true,\"menu\":true,"
                        "\"pointer\":true}"),
              std::string::npos)
        << text;
    yyjson_val* clock = yyjson_obj_get(j.root(), "clock");
    ASSERT_TRUE(yyjson_is_obj(clock)) << text;
    EXPECT_TRUE(yyjson_is_uint(yyjson_obj_get(clock, "ticks"))) << text;
    EXPECT_TRUE(yyjson_is_bool(yyjson_obj_get(clock, "running"))) << text;
}

TEST(IpcQueries, ThePointerWhereTheVirtualPointerPutIt) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn conn = dial(*c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto ptr = virtual_pointer(*cl, W, H);
    ptr->move_to(100, 50);
    ASSERT_TRUE(cl->roundtrip());
    std::string text;
    ASSERT_TRUE(testkit::wait_for([&] {
        text = query(conn.fd, ZVO_MSG_GET_POINTER);
        return text.starts_with("{\"x\":100.0,\"y\":50.0,");
    })) << text;
    Json j(text);
    ASSERT_TRUE(j.doc) << text;
    EXPECT_FALSE(boolean(j.root(), "dragging"));
    EXPECT_TRUE(yyjson_is_str(yyjson_obj_get(j.root(), "cursor"))) << text;
}
