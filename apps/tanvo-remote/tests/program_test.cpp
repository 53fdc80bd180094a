// tanvo-remote as a whole on the headless compositor, with the tests' libfreerdp client
// signing in over loopback and the Unix socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/panelconf/remote.hpp"
#include "apps/tanvo-remote/session/server.hpp"
#include "comp/testing/harness.hpp"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include "sys/files/small_file.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

fs::path bin(const char* name) {
    return comptest::comp_binary().parent_path() / name;
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string read(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A TCP connection to the server on loopback, from the loopback address `source` when one is
// given; -1 when it fails.
int connect_tcp(int port, const char* source = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// "Password" for alice: its NT hash.
const char* alice_auth = "user=alice\nnthash=a4f49c406510bdcab6824ee7c30fd852\n";

struct Served {
    std::unique_ptr<comptest::Comp> comp;
    fs::path home, notes, inhibitor_pid;
    int port = 0;
    testkit::Process server;
    std::vector<std::string> env;
    std::string log() const { return server.log_text(); }
    bool wait_log(const std::string& text, int ms = 20000) const {
        return testkit::wait_for([&] { return log().find(text) != std::string::npos; }, std::chrono::milliseconds(ms));
    }
    std::string remote_conf() const { return read(comp->config / "tanvo" / "remote.conf"); }
    fs::path session_file() const { return comp->runtime / "tanvo-remote.session"; }
    fs::path socket() const { return comp->runtime / "tanvo-remote.sock"; }
};

// The compositor, then the server with `conf` as remote.conf and alice's password.
std::unique_ptr<Served> serve(const std::string& conf, std::vector<std::string> extra_env = {},
                              const char* auth = alice_auth, bool wait_listening = true, bool real_notify = false) {
    auto s = std::make_unique<Served>();
    comptest::Comp_Options o;
    o.config_files = {{"remote.conf", conf}, {"remote/auth", auth}};
    s->comp = comptest::start_comp(o);
    if (!s->comp) return nullptr;
    s->home = s->comp->dir.path / "home";
    fs::create_directories(s->home);
    s->notes = s->comp->dir.path / "notifications";
    s->inhibitor_pid = s->comp->dir.path / "inhibitor.pid";
    // Stand-ins: the notification server is not there (asking fails: not allowed), the sleep
    // inhibitor notes its process id and holds its lock as long as its input stays open.
    auto shim = [&](const char* name, const std::string& body) {
        fs::path p = s->comp->bin / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    };
    if (!real_notify)
        shim("notify-send", "printf '%s|' \"$@\" >> '" + s->notes.string() + "'; echo >> '" + s->notes.string() +
                                "'\nfor a; do [ \"$a\" = -w ] && exit 1; done; exit 0");
    shim("systemd-inhibit", "echo $$ > '" + s->inhibitor_pid.string() + "'\nexec cat >/dev/null");
    s->port = free_port();
    s->env = {"HOME=" + s->home.string(),
              "XDG_CONFIG_HOME=" + s->comp->config.string(),
              "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
              "WAYLAND_DISPLAY=" + s->comp->display,
              "TANVOSOCK=",
              "PATH=" + s->comp->bin.string() + ":" + bin("tanvo-remote").parent_path().string() + ":/usr/bin:/bin"};
    for (auto& e : extra_env) s->env.push_back(e);
    auto p = testkit::spawn({bin("tanvo-remote").string(), "--port", std::to_string(s->port)},
                            {.env = s->env, .log = s->comp->dir.path / "remote.log"});
    if (!p) return nullptr;
    s->server = std::move(*p);
    if (wait_listening && !s->wait_log("  listening on ")) return nullptr;
    return s;
}

// A private session bus with a stand-in notification server that offers actions; its calls
// are noted in dir/calls.log.
struct Notification_Server {
    testkit::Dbus_Session session;
    testkit::Process mock;
};
std::expected<Notification_Server, std::string> notification_server(const testkit::Temp_Dir& dir) {
    auto bus = testkit::start_dbus_session();
    if (!bus) return std::unexpected(bus.error());
    auto mock = testkit::start_dbusmock({.address = bus->address,
                                         .name = "org.freedesktop.Notifications",
                                         .tmpl = "notification_daemon",
                                         .parameters = R"({"capabilities": "actions body"})",
                                         .log = dir.path / "mock.log",
                                         .calls = dir.path / "calls.log"});
    if (!mock) return std::unexpected(mock.error());
    return Notification_Server{std::move(*bus), std::move(*mock)};
}

// A client signed in as alice that stays up to a minute, its output in `log`.
testkit::Process staying_client(const Served& s, const fs::path& log, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s.port),
                                     "alice", "Password"};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {"--stay", "60000"});
    auto p = testkit::spawn(argv, {.log = log});
    return p ? std::move(*p) : testkit::Process{};
}

testkit::Run_Result client(const Served& s, std::vector<std::string> args, std::string host = "127.0.0.1",
                           std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(bin("tanvo-remote-test-client").string());
    argv.push_back(host);
    argv.push_back(std::to_string(s.port));
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv, {"HOME=" + s.home.string()}, std::chrono::seconds(90));
}

// A client that stays, allowed at once: the process id of the session's sleep inhibitor
// once it runs, -1 when the session did not open.
pid_t open_session(const Served& s, testkit::Process& client_proc) {
    auto p = testkit::spawn({bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s.port), "alice",
                             "Password", "--stay", "60000"},
                            {.log = s.comp->dir.path / "client.log"});
    if (!p) return -1;
    client_proc = std::move(*p);
    if (!s.wait_log("  \u25b6 remote session active (1)")) return -1;
    if (!testkit::wait_for([&] { return read(s.inhibitor_pid).ends_with("\n"); })) return -1;
    return std::stoi(read(s.inhibitor_pid));
}

TEST(RemoteProgram, HomeUnsetRefusesAndWritesNothing) {
    const bool before = fs::exists("/tmp/.config/tanvo/remote");
    auto r = testkit::run(
        {"env", "-u", "HOME", "XDG_CONFIG_HOME=", "ZVO_PASSWORD=x", bin("tanvo-remote").string(), "--set-password"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("tanvo-remote: HOME is not set"), std::string::npos) << r.output;
    EXPECT_EQ(fs::exists("/tmp/.config/tanvo/remote"), before);
    r = testkit::run({"env", "-u", "HOME", bin("tanvo-remote").string()});
    EXPECT_EQ(r.status, 1) << r.output;
}

TEST(RemoteProgram, PasswordFromAPipeIsStoredAsItsNtHash) {
    testkit::Temp_Dir home;
    auto r = testkit::run(
        {"sh", "-c", "printf 'Password\\nignored\\n' | \"$0\" --set-password Alice", bin("tanvo-remote").string()},
        {"HOME=" + home.path.string(), "XDG_CONFIG_HOME=", "ZVO_PASSWORD="});
    // ZVO_PASSWORD set but empty still counts as given; run again without it.
    r = testkit::run({"sh", "-c", "unset ZVO_PASSWORD; printf 'Password\\nignored\\n' | \"$0\" --set-password Alice",
                      bin("tanvo-remote").string()},
                     {"HOME=" + home.path.string(), "XDG_CONFIG_HOME="});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("password set for user 'Alice'"), std::string::npos) << r.output;
    const fs::path auth = home.path / ".config/tanvo/remote/auth";
    EXPECT_EQ(read(auth), "user=Alice\nnthash=a4f49c406510bdcab6824ee7c30fd852\n");
    struct stat st{};
    ASSERT_EQ(::stat(auth.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    r = testkit::run(
        {"sh", "-c", "unset ZVO_PASSWORD; printf '\\n' | \"$0\" --set-password", bin("tanvo-remote").string()},
        {"HOME=" + home.path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("empty password, aborted"), std::string::npos) << r.output;
}

TEST(RemoteProgram, NoValidPasswordRefusesToStart) {
    for (const char* auth : {"user=alice\nnthash=a4f49c406510bdcab6824ee7c30fd85\n",
                             "user=alice\nnthash=x4f49c406510bdcab6824ee7c30fd852\n"}) {
        auto s = serve("", {}, auth, false);
        ASSERT_TRUE(s);
        int status = 0;
        ASSERT_TRUE(testkit::wait_for([&] { return ::waitpid(s->server.pid, &status, WNOHANG) == s->server.pid; },
                                      std::chrono::seconds(30)));
        s->server.pid = -1;
        EXPECT_EQ(WEXITSTATUS(status), 6) << s->log();
        EXPECT_NE(s->log().find("no password configured"), std::string::npos) << s->log();
    }
}

// The server as the service starts it again on the same desktop (after the first has
// ended), its output in `log`.
testkit::Process serve_again(const Served& s, const fs::path& log) {
    auto p =
        testkit::spawn({bin("tanvo-remote").string(), "--port", std::to_string(s.port)}, {.env = s.env, .log = log});
    return p ? std::move(*p) : testkit::Process{};
}

// The wait status of `p` once it ends within `limit`, else -1.
int wait_end(testkit::Process& p, std::chrono::seconds limit) {
    int status = -1;
    if (!testkit::wait_for([&] { return ::waitpid(p.pid, &status, WNOHANG) == p.pid; }, limit)) return -1;
    p.pid = -1;
    return status;
}

// Every way the server cannot serve, met for real: it says why on standard error and ends
// with a failure's status, or it says what it could not do and serves on.
TEST(RemoteProgram, TheListenerSaysWhyItCannotServe) {
    struct Row {
        const char* what;
        // Done to the running server `first`; may end it and start `second` in its place.
        std::function<void(Served&, testkit::Process& second)> act;
        const char* words;  // on standard error, the program's name first
        bool serves_on;     // else it ends with status 7, as every failure to serve
    };
    auto hostile = [](Served& s, testkit::Process&) {
        std::uint32_t x = 2463534242u;
        std::string junk(65536, '\0');
        for (char& c : junk) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        // Bytes of no protocol, an X.224 header claiming the most, and a TLS record's.
        const std::string starts[] = {junk, std::string("\x03\x00\xff\xff\x02\xf0\x80", 7) + junk,
                                      std::string("\x16\x03\x01\xff\xff", 5) + junk};
        for (int round = 0; round < 8; ++round)
            for (const std::string& bytes : starts)
                for (bool relay : {false, true}) {
                    int fd = -1;
                    if (relay) {
                        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                        sockaddr_un a{};
                        a.sun_family = AF_UNIX;
                        std::strncpy(a.sun_path, s.socket().c_str(), sizeof a.sun_path - 1);
                        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                            ::close(fd);
                            fd = -1;
                        }
                    } else {
                        fd = connect_tcp(s.port);
                    }
                    ASSERT_GE(fd, 0) << relay;
                    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (round % 2) ::shutdown(fd, SHUT_WR);
                    ::close(fd);
                }
    };
    // The server's descriptors held at the count it has open: the next connection finds none.
    auto no_descriptors = [](Served& s, testkit::Process&) {
        const auto open_now = std::distance(fs::directory_iterator("/proc/" + std::to_string(s.server.pid) + "/fd"),
                                            fs::directory_iterator{});
        rlimit old{};
        ASSERT_EQ(::prlimit(s.server.pid, RLIMIT_NOFILE, nullptr, &old), 0);
        rlimit tight{static_cast<rlim_t>(open_now), old.rlim_max};
        ASSERT_EQ(::prlimit(s.server.pid, RLIMIT_NOFILE, &tight, nullptr), 0);
        int fd = connect_tcp(s.port);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(s.wait_log("tanvo-remote: cannot take a connection on the TCP port")) << s.log();
        ASSERT_EQ(::prlimit(s.server.pid, RLIMIT_NOFILE, &old, nullptr), 0);
        ::close(fd);
        // A complaint repeated while it lasts is one line, its repeats counted with the next.
        const std::string log = s.log();
        EXPECT_EQ(log.find("accept failed"), log.rfind("accept failed")) << log;
    };
    // The relay socket's place is held by a folder that cannot be removed.
    auto socket_in_the_way = [](Served& s, testkit::Process& second) {
        ASSERT_EQ(WEXITSTATUS(s.server.stop()), 0) << s.log();
        EXPECT_FALSE(fs::exists(s.socket()));
        fs::create_directories(s.socket() / "kept");
        second = serve_again(s, s.comp->dir.path / "second.log");
    };
    auto port_taken = [](Served& s, testkit::Process& second) {
        second = serve_again(s, s.comp->dir.path / "second.log");
    };
    // Started where no compositor runs (the service before the session's compositor).
    auto no_desktop = [](Served& s, testkit::Process& second) {
        ASSERT_EQ(WEXITSTATUS(s.server.stop()), 0) << s.log();
        std::vector<std::string> env = s.env;
        for (std::string& e : env)
            if (e.starts_with("WAYLAND_DISPLAY=")) e = "WAYLAND_DISPLAY=wayland-none";
        auto p = testkit::spawn({bin("tanvo-remote").string(), "--port", std::to_string(s.port)},
                                {.env = env, .log = s.comp->dir.path / "second.log"});
        if (p) second = std::move(*p);
    };
    const Row rows[] = {
        {"hostile bytes on both sockets", hostile, nullptr, true},
        {"no descriptor left for a connection", no_descriptors,
         "tanvo-remote: cannot take a connection on the TCP port (Too many open files) \u2014 still listening\n", true},
        {"the relay socket cannot be made", socket_in_the_way, "tanvo-remote: cannot make the relay socket ", true},
        {"the port is taken", port_taken, "tanvo-remote: stopped serving: cannot listen on :", false},
        {"no compositor", no_desktop, "tanvo-remote: stopped serving: cannot connect to Wayland", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto s = serve("unattended = true\n");
        ASSERT_TRUE(s);
        testkit::Process second;
        row.act(*s, second);
        testkit::Process& now = second.pid > 0 ? second : s->server;
        if (row.words)
            EXPECT_TRUE(testkit::wait_for([&] { return now.log_text().find(row.words) != std::string::npos; },
                                          std::chrono::seconds(30)))
                << now.log_text();
        if (!row.serves_on) {
            EXPECT_EQ(WEXITSTATUS(wait_end(now, std::chrono::seconds(30))), 7) << now.log_text();
            continue;
        }
        ASSERT_TRUE(testkit::wait_for([&] { return now.log_text().find("  listening on ") != std::string::npos; },
                                      std::chrono::seconds(30)))
            << now.log_text();
        auto good = client(*s, {"alice", "Password", "--auth-only"});
        EXPECT_EQ(good.status, 0) << good.output << now.log_text();
        EXPECT_TRUE(now.running()) << now.log_text();
        EXPECT_EQ(now.log_text().find("stopped serving"), std::string::npos) << now.log_text();
    }
}

TEST(RemoteSession, SignInChecksTheNtHashAndThrottles) {
    auto s = serve("unattended = true\n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->log().find("listening on 127.0.0.1:") != std::string::npos) << s->log();  // enabled is off
    auto good = client(*s, {"ALICE", "Password", "--auth-only"});
    EXPECT_EQ(good.status, 0) << good.output << s->log();
    auto bad_user = client(*s, {"bob", "Password", "--auth-only"});
    EXPECT_NE(bad_user.status, 0) << bad_user.output;
    for (int i = 0; i < 5; ++i) {
        auto bad = client(*s, {"alice", "wrong", "--auth-only"});
        EXPECT_NE(bad.status, 0) << bad.output;
    }
    // The sixth failure within the hour (one by the wrong name, five by the wrong password).
    ASSERT_TRUE(s->wait_log("Too many failed sign-ins from 127.0.0.1. Refusing it for 30 seconds.")) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] {
        return read(s->notes).find(
                   "Remote Desktop|Too many failed sign-ins from 127.0.0.1. Refusing it for 30 seconds.") !=
               std::string::npos;
    })) << read(s->notes);
    auto refused = client(*s, {"alice", "Password", "--auth-only"});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(s->wait_log("  refusing 127.0.0.1: too many failed sign-ins (another ")) << s->log();
}

// The share of a 640 × 360 PPM's pixels near the test window's colour (lossy codecs).
double window_share(const std::string& ppm, std::size_t head) {
    int near = 0;
    for (std::size_t i = head; i + 2 < ppm.size(); i += 3) {
        auto close = [](char got, int want) { return std::abs(static_cast<unsigned char>(got) - want) <= 16; };
        near += close(ppm[i], 0x33) && close(ppm[i + 1], 0x66) && close(ppm[i + 2], 0x99);
    }
    return near / (640.0 * 360);
}

TEST(RemoteSession, ClientSeesTheDesktopAndTypesIntoIt) {
    auto s = serve("unattended = true\n", {"ZVO_MAXH=360"});
    ASSERT_TRUE(s);
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "remote-test", 600, 400);
    ASSERT_TRUE(cl->until([&] { return win->configures > 0; }));
    win->draw(600, 400);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    const fs::path frame = s->comp->dir.path / "frame.ppm";
    // 'a' (scancode 0x1E) and the left button held down at the picture's middle: the client
    // goes with them held and the server lets go.
    testkit::Process c;
    auto p = testkit::spawn(
        {bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s->port), "alice", "Password", "--frame",
         frame.string(), "--key", "30", "--click", "320", "180", "--hold", "--stay", "4000"},
        {.log = s->comp->dir.path / "client.log"});
    ASSERT_TRUE(p);
    c = std::move(*p);
    ASSERT_TRUE(s->wait_log("  \u25b6 remote session active (1)")) << s->log() << c.log_text();
    // The client, then the server's own process id for the bars' Disconnect.
    EXPECT_TRUE(testkit::wait_for([&] {
        return read(s->session_file()) == "127.0.0.1\n" + std::to_string(s->server.pid) + "\n";
    })) << read(s->session_file());
    auto pressed = [&](bool down) {
        for (auto& k : cl->keys)
            if (k.keysym == 0x61 && k.pressed == down) return true;  // XKB_KEY_a
        return false;
    };
    ASSERT_TRUE(cl->until([&] { return pressed(true); }, 30000)) << s->log() << c.log_text();
    auto clicked = [&](bool down) {
        for (auto& b : cl->buttons)
            if (b.button == 272 && b.pressed == down) return true;
        return false;
    };
    ASSERT_TRUE(cl->until([&] { return clicked(true); }, 30000)) << s->log() << c.log_text();
    // The picture's middle (320, 180 of 640 × 360) is the screen's (640, 360): the window's
    // middle, wherever the compositor placed it on the 1280 × 720 output.
    EXPECT_EQ(cl->ptr_focus, win->surface);
    EXPECT_NEAR(cl->ptr_x, 300, 41);
    EXPECT_NEAR(cl->ptr_y, 200, 161);
    // The held key is let go when the client leaves.
    ASSERT_TRUE(cl->until([&] { return pressed(false) && clicked(false); }, 30000)) << s->log() << c.log_text();
    EXPECT_TRUE(s->wait_log("  let go of what the client was still holding down")) << s->log();
    EXPECT_TRUE(s->wait_log("  \u25fc remote session closed (0 active)")) << s->log();
    EXPECT_FALSE(fs::exists(s->session_file()));
    // Without their switches neither keys nor captures are traced.
    EXPECT_EQ(s->log().find("  kbd:"), std::string::npos) << s->log();
    EXPECT_EQ(s->log().find("[capdbg]"), std::string::npos) << s->log();
    // The picture: the 1280 × 720 screen encoded at 640 × 360, the test window's colour over
    // about a quarter of it (600 × 400 of 1280 × 720, lossy codec: near the colour).
    std::string ppm = read(frame);
    const std::string head = "P6\n640 360\n255\n";
    ASSERT_TRUE(ppm.starts_with(head)) << ppm.substr(0, 20) << c.log_text();
    ASSERT_EQ(ppm.size(), head.size() + 640u * 360 * 3);
    const double share = window_share(ppm, head.size());
    EXPECT_GT(share, 0.18) << share;
    EXPECT_LT(share, 0.35) << share;
    const fs::path artifacts = bin("tanvo-remote").parent_path().parent_path() / "artifacts";
    fs::create_directories(artifacts);
    fs::copy_file(frame, artifacts / "remote-frame.ppm", fs::copy_options::overwrite_existing);
}

// ZVO_KBDLOG shows every key as read, dropped ones (Print Screen) with code 0; ZVO_CAPDBG
// traces the captures.
TEST(RemoteSession, KeyLogAndCaptureTrace) {
    auto s = serve("unattended = true\n", {"ZVO_KBDLOG=1", "ZVO_CAPDBG=1"});
    ASSERT_TRUE(s);
    auto r = client(*s, {"alice", "Password", "--key", "30", "--key", "0x11D", "--key", "0x137"});
    EXPECT_EQ(r.status, 0) << r.output << s->log();
    for (const char* line :
         {"  kbd: scancode=0x1e ext=0 pressed=1 -> evdev=30\n", "  kbd: scancode=0x1e ext=0 pressed=0 -> evdev=30\n",
          "  kbd: scancode=0x1d ext=1 pressed=1 -> evdev=97\n", "  kbd: scancode=0x37 ext=1 pressed=1 -> evdev=0\n",
          "  kbd: scancode=0x37 ext=1 pressed=0 -> evdev=0\n", "[capdbg] cap_request cur=0 name=HEADLESS-1 frame=0x",
          "[capdbg] cf_buffer fmt=", "[capdbg] cf_ready\n"})
        EXPECT_TRUE(s->wait_log(line)) << line << s->log();
}

// The desktop's "up", LF, "here" reaches the client as UTF-16LE with CR LF and a closing zero;
// the client's a, CR, LF, b reaches the desktop as a, LF, b.
TEST(RemoteSession, ClipboardTextBothWays) {
    auto s = serve("unattended = true\n");
    ASSERT_TRUE(s);
    std::vector<std::string> wayland = {"WAYLAND_DISPLAY=" + s->comp->display,
                                        "XDG_RUNTIME_DIR=" + s->comp->runtime.string()};
    // wl-copy serves the selection from a process of its own, started outside any group the
    // test ends.
    auto copied = testkit::run({"sh", "-c", "printf 'up\\nhere' | setsid wl-copy --type text/plain"}, wayland);
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_TRUE(testkit::wait_for([&] {
        return testkit::run({"wl-paste", "--no-newline", "--type", "text/plain"}, wayland).output == "up\nhere";
    }));
    auto p = testkit::spawn({bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s->port), "alice",
                             "Password", "--clip", "a\\r\\nb", "--stay", "60000"},
                            {.log = s->comp->dir.path / "client.log"});
    ASSERT_TRUE(p);
    testkit::Process c = std::move(*p);
    // u p CR LF h e r e and the zero: nine units.
    const std::string want = "clip got 18 750070000d000a0068006500720065000000";
    ASSERT_TRUE(
        testkit::wait_for([&] { return c.log_text().find(want) != std::string::npos; }, std::chrono::seconds(40)))
        << c.log_text() << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return c.log_text().find("clip sent 10") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << c.log_text() << s->log();
    std::string desktop;
    EXPECT_TRUE(testkit::wait_for([&] {
        desktop = testkit::run({"wl-paste", "--no-newline", "--type", "text/plain"}, wayland).output;
        return desktop == "a\nb";
    })) << desktop
        << s->log();
    EXPECT_TRUE(s->wait_log("  clip: client\u2192box 3 bytes \u2192 wl-copy")) << s->log();
}

TEST(RemoteSession, SecondClientIsRefusedAndTheHostCanKick) {
    auto s = serve("unattended = true\n");
    ASSERT_TRUE(s);
    testkit::Process first;
    const pid_t inhibitor = open_session(*s, first);
    ASSERT_GT(inhibitor, 0) << s->log() << first.log_text();
    auto second = client(*s, {"alice", "Password", "--auth-only"});
    EXPECT_TRUE(s->wait_log("  refusing a 2nd concurrent session (one at a time)")) << s->log();
    // The bars' Disconnect, through the session file.
    ASSERT_TRUE(panelconf::remote_disconnect(s->session_file().string())) << read(s->session_file());
    EXPECT_TRUE(s->wait_log("  client disconnected by host")) << s->log();
    EXPECT_TRUE(s->wait_log("  \u25fc remote session closed (0 active)")) << s->log();
    EXPECT_FALSE(fs::exists(s->session_file()));
    EXPECT_NE(read(s->notes).find("Remote session ended|"), std::string::npos) << read(s->notes);
    // The inhibitor ended with the session.
    EXPECT_TRUE(testkit::wait_for([&] { return ::kill(inhibitor, 0) != 0; }));
}

TEST(RemoteSession, TermLeavesNoInhibitorBehind) {
    auto s = serve("unattended = true\n");
    ASSERT_TRUE(s);
    testkit::Process first;
    const pid_t inhibitor = open_session(*s, first);
    ASSERT_GT(inhibitor, 0) << s->log() << first.log_text();
    ASSERT_EQ(::kill(inhibitor, 0), 0);
    ::kill(s->server.pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(testkit::wait_for([&] { return ::waitpid(s->server.pid, &status, WNOHANG) == s->server.pid; }));
    s->server.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(testkit::wait_for([&] { return ::kill(inhibitor, 0) != 0; }));
    EXPECT_FALSE(fs::exists(s->session_file()));
}

// Consent stays with the person at the screen: a loopback TCP client of another user is a
// direct client, asked (and here, with no one to answer, refused) even when the fleet file
// and fleet_unattended would let a fleet session in; remote.conf is left as it was.
TEST(RemoteConsent, LoopbackClientOfAnotherUserIsAskedLikeAnyOther) {
    const std::string conf = "unattended = false # true skips asking\nfleet_unattended = true\n";
    auto s = serve(conf);
    ASSERT_TRUE(s);
    const fs::path fleet = s->comp->runtime / "tanvo-remote.fleet";
    std::ofstream(fleet) << "unattended\n";
    fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
    auto r = client(*s, {"alice", "Password", "--stay", "20000"}, "127.0.0.1",
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_TRUE(s->wait_log("denied by host")) << s->log() << r.output;
    EXPECT_TRUE(s->wait_log("  connection denied")) << s->log();
    EXPECT_EQ(s->log().find("remote session active"), std::string::npos) << s->log();
    EXPECT_NE(read(s->notes).find("Remote connection request|Allow 127.0.0.1 to view and control this computer?|"),
              std::string::npos)
        << read(s->notes);
    EXPECT_TRUE(fs::exists(fleet));  // a direct client does not use up the fleet's mode
    EXPECT_EQ(s->remote_conf(), conf);
}

// The real notify-send against a stand-in notification server: the person at the screen
// answers, and nothing reaches the client before the answer.
TEST(RemoteConsent, TheAnswerAtTheScreenDecides) {
    for (const std::string answer : {"allow", "deny"}) {
        testkit::Temp_Dir dir;
        auto bus = notification_server(dir);
        ASSERT_TRUE(bus) << bus.error();
        const std::string conf = "unattended = false\n";
        auto s = serve(conf, {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address}, alice_auth, true, true);
        ASSERT_TRUE(s);
        auto p = testkit::spawn({bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s->port),
                                 "alice", "Password", "--stay", "60000"},
                                {.log = dir.path / "client.log"});
        ASSERT_TRUE(p);
        testkit::Process c = std::move(*p);
        ASSERT_TRUE(testkit::wait_for([&] { return read(dir.path / "calls.log").find("Notify") != std::string::npos; },
                                      std::chrono::seconds(30)))
            << s->log() << read(dir.path / "mock.log");
        EXPECT_NE(read(dir.path / "calls.log").find("Allow 127.0.0.1 to view and control this computer?"),
                  std::string::npos)
            << read(dir.path / "calls.log");
        EXPECT_EQ(s->log().find("remote session active"), std::string::npos);
        EXPECT_EQ(c.log_text().find("bits "), std::string::npos) << c.log_text();
        const std::string emit =
            "import dbus,sys\n"
            "b=dbus.bus.BusConnection(sys.argv[1])\n"
            "o=b.get_object('org.freedesktop.Notifications','/org/freedesktop/Notifications')\n"
            "o.EmitSignal('org.freedesktop.Notifications','ActionInvoked','us',[dbus.UInt32(1),sys.argv[2]],"
            "dbus_interface='org.freedesktop.DBus.Mock')\n";
        auto sent = testkit::run({"python3", "-c", emit, bus->session.address, answer});
        ASSERT_EQ(sent.status, 0) << sent.output;
        if (answer == "allow") {
            EXPECT_TRUE(s->wait_log("  \u25b6 remote session active (1)")) << s->log();
            EXPECT_TRUE(testkit::wait_for([&] { return c.log_text().find("bits ") != std::string::npos; },
                                          std::chrono::seconds(30)))
                << c.log_text();
        } else {
            EXPECT_TRUE(s->wait_log("  \u2717 connection from 127.0.0.1 denied by host")) << s->log();
            EXPECT_TRUE(s->wait_log("  connection denied")) << s->log();
            EXPECT_EQ(c.log_text().find("bits "), std::string::npos) << c.log_text();
        }
        EXPECT_EQ(s->remote_conf(), conf);
    }
}

// The real notify-send against a stand-in notification server: a question whose client goes,
// and one nobody answers in its time, are taken back from the screen, not left with their
// buttons.
TEST(RemoteConsent, AQuestionIsClosedWhenItsClientGoesOrItsTimeEnds) {
    testkit::Temp_Dir dir;
    auto bus = notification_server(dir);
    ASSERT_TRUE(bus) << bus.error();
    auto s =
        serve("unattended = false\n", {"DBUS_SESSION_BUS_ADDRESS=" + bus->session.address, "TQ_REMOTE_CONSENT_MS=6000"},
              alice_auth, true, true);
    ASSERT_TRUE(s);
    auto count = [&](std::string_view what) {
        const std::string calls = read(dir.path / "calls.log");
        std::size_t n = 0;
        for (std::size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) ++n;
        return n;
    };
    testkit::Process c = staying_client(*s, dir.path / "client.log");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(testkit::wait_for([&] { return count(" Notify ") == 1; }, std::chrono::seconds(30))) << s->log();
    ::kill(c.pid, SIGKILL);
    EXPECT_TRUE(testkit::wait_for([&] { return count("CloseNotification") == 1; }, std::chrono::seconds(10)))
        << read(dir.path / "calls.log") << s->log();
    // The next client's question, left unanswered, is closed at its end.
    testkit::Process c2 = staying_client(*s, dir.path / "client2.log");
    ASSERT_GT(c2.pid, 0);
    ASSERT_TRUE(testkit::wait_for([&] { return count(" Notify ") == 2; }, std::chrono::seconds(30))) << s->log();
    EXPECT_TRUE(s->wait_log("  \u2717 connection from 127.0.0.1 denied by host", 60000)) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return count("CloseNotification") == 2; }, std::chrono::seconds(10)))
        << read(dir.path / "calls.log");
}

// A question nobody answers is a no after its time (32 s; the test gives 4 s), and the
// waiting notify-send is ended.
TEST(RemoteConsent, UnansweredQuestionDeniesAfterItsTime) {
    EXPECT_EQ(remote::Server{}.consent_ms, 32'000);
    auto s = serve("unattended = false\n", {"TQ_REMOTE_CONSENT_MS=4000"}, alice_auth, true, true);
    ASSERT_TRUE(s);
    const fs::path asked = s->comp->dir.path / "asked.pid";
    {
        std::ofstream shim(s->comp->bin / "notify-send");
        shim << "#!/bin/sh\nfor a; do [ \"$a\" = -w ] && { echo $$ > '" << asked.string()
             << "'; exec sleep 600; }; done\nexit 0\n";
    }
    fs::permissions(s->comp->bin / "notify-send", fs::perms::owner_all);
    testkit::Process c = staying_client(*s, s->comp->dir.path / "client.log");
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(testkit::wait_for([&] { return read(asked).ends_with("\n"); }, std::chrono::seconds(30))) << s->log();
    const auto shown = std::chrono::steady_clock::now();
    const pid_t waiting = std::stoi(read(asked));
    ASSERT_TRUE(s->wait_log("  \u2717 connection from 127.0.0.1 denied by host", 60000)) << s->log();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::seconds(3));
    EXPECT_TRUE(s->wait_log("  connection denied")) << s->log();
    EXPECT_EQ(s->log().find("remote session active"), std::string::npos) << s->log();
    EXPECT_EQ(c.log_text().find("bits "), std::string::npos) << c.log_text();
    EXPECT_TRUE(testkit::wait_for([&] { return ::kill(waiting, 0) != 0; }));
}

// A peer that connects and says nothing is dropped after its first-bytes time (5 s, or the
// sign-in's time when that is shorter: the test gives 3 s).
TEST(RemoteSession, SilentPeerIsDroppedAfterItsTime) {
    EXPECT_EQ(remote::Server{}.sign_in_ms, 20'000);
    EXPECT_EQ(remote::Server{}.places.first_bytes_ms, 5'000);
    auto s = serve("unattended = true\n", {"TQ_REMOTE_SIGN_IN_MS=3000"});
    ASSERT_TRUE(s);
    int fd = connect_tcp(s->port);
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(s->wait_log("  dropping 127.0.0.1: nothing said within 3 s", 60000)) << s->log();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The server closed its side.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    ssize_t got = 0;
    for (int i = 0; i < 64 && (got = ::read(fd, buf, sizeof buf)) > 0; ++i) {
    }
    EXPECT_EQ(got, 0);
    ::close(fd);
}

// Connections that have not signed in take no session slot: with 200 silent connections
// open, a real client signs in and its session opens before any of them has timed out.
TEST(RemoteSession, SilentConnectionsDoNotKeepAClientOut) {
    auto s = serve("unattended = true\n");
    ASSERT_TRUE(s);
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        int fd = connect_tcp(s->port);
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    testkit::Process first;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(open_session(*s, first), 0) << s->log() << first.log_text();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s->log().find("nothing said within"), std::string::npos) << s->log();
    EXPECT_LT(took, std::chrono::seconds(5));
    for (int fd : silent) ::close(fd);
}

// An RDP client's first message: the X.224 Connection Request asking for TLS or NLA (19 bytes).
constexpr unsigned char x224_request[] = {0x03, 0x00, 0x00, 0x13, 0x0e, 0xe0, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x01, 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00};

// Reads what the server sends on `fd` until it closes its side or `limit` passes: the bytes
// read, and whether it closed.
std::pair<std::size_t, bool> read_until_closed(int fd, std::chrono::seconds limit, std::size_t stop_after = SIZE_MAX) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::size_t got = 0;
    char buf[4096];
    while (got < stop_after) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {got, false};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, stop_after - got));
        if (n <= 0) return {got, true};
        got += std::size_t(n);
    }
    return {got, false};
}

// Connections that sent their X.224 request and then nothing wait in the TLS handshake, where
// the library would wait for ever: they keep no client out (the oldest is let go for a
// newcomer once every place is taken), and each is shut at its deadline from its first byte.
TEST(RemoteSession, HalfOpenConnectionsKeepNoClientOutAndEndAtTheirDeadline) {
    for (const int count : {16, 32}) {
        SCOPED_TRACE(count);
        auto s = serve("unattended = true\n", {"TQ_REMOTE_SIGN_IN_MS=15000"});
        ASSERT_TRUE(s);
        const auto lines = [&](const std::string& text) {
            const std::string log = s->log();
            std::size_t n = 0;
            for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
            return n;
        };
        // One after another, each answered with its confirmation (19 bytes) and so waiting in
        // its TLS handshake; from the seventeenth on, each lets the oldest go.
        std::vector<int> half;
        for (int i = 0; i < count; ++i) {
            int fd = connect_tcp(s->port);
            ASSERT_GE(fd, 0) << i;
            ASSERT_EQ(::write(fd, x224_request, sizeof x224_request), ssize_t(sizeof x224_request));
            ASSERT_EQ(read_until_closed(fd, std::chrono::seconds(60), 19).first, 19u) << i << s->log();
            half.push_back(fd);
        }
        for (int i = 0; i < count - 16; ++i)
            EXPECT_TRUE(read_until_closed(half[i], std::chrono::seconds(60)).second) << i;
        EXPECT_EQ(lines("  letting 127.0.0.1 go"), std::size_t(count - 16)) << s->log();
        const auto asked = std::chrono::steady_clock::now();
        auto signed_in = client(*s, {"alice", "Password", "--auth-only"});
        EXPECT_EQ(signed_in.status, 0) << signed_in.output << s->log();
        std::printf("signed in beside %d half-open connections in %.2f s\n", count,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        // Every one ends by its deadline, however long it stays silent.
        for (int fd : half) EXPECT_TRUE(read_until_closed(fd, std::chrono::seconds(60)).second);
        for (int fd : half) ::close(fd);
        const std::string log = s->log();
        EXPECT_EQ(log.find("too many connections signing in"), std::string::npos) << log;
        // The client took a place: the oldest of the sixteen went for it.
        EXPECT_EQ(lines("  letting 127.0.0.1 go"), std::size_t(count - 16 + 1)) << log;
        EXPECT_TRUE(testkit::wait_for([&] { return lines("  dropping 127.0.0.1: no sign-in within 15 s") == 15; }))
            << s->log();
        EXPECT_EQ(log.find("sign-in failed"), std::string::npos) << log;
    }
}

// Only a sign-in that carried credentials counts as a failure: sixteen connections from each of
// four loopback addresses that send a byte and stop are dropped at their deadline and
// counted as nothing, and afterwards a client and the relay's session sign in with nobody
// told of failed sign-ins.
TEST(RemoteSession, ConnectionsWithoutCredentialsAreNoFailedSignIns) {
    auto s = serve("unattended = true\nfleet_unattended = true\n", {"TQ_REMOTE_SIGN_IN_MS=2000"});
    ASSERT_TRUE(s);
    std::vector<int> quiet;
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (int i = 0; i < 16; ++i) {
            int fd = connect_tcp(s->port, from);
            ASSERT_GE(fd, 0) << from;
            ASSERT_EQ(::write(fd, x224_request, 1), 1);
            quiet.push_back(fd);
        }
    for (int fd : quiet) EXPECT_TRUE(read_until_closed(fd, std::chrono::seconds(60)).second);
    for (int fd : quiet) ::close(fd);
    auto direct = client(*s, {"alice", "Password", "--auth-only"});
    EXPECT_EQ(direct.status, 0) << direct.output << s->log();
    // The client's connection has ended too (it holds the session slot until then).
    EXPECT_TRUE(testkit::wait_for([&] {
        const std::string log = s->log();
        std::size_t ended = 0;
        for (std::size_t at = 0; (at = log.find("  client disconnected\n", at)) != std::string::npos; ++at) ++ended;
        return ended == quiet.size() + 1;
    })) << s->log();
    const fs::path fleet = s->comp->runtime / "tanvo-remote.fleet";
    std::ofstream(fleet) << "unattended\n";
    fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
    auto relayed = client(*s, {"alice", "Password", "--stay", "1000"}, s->socket().string());
    EXPECT_EQ(relayed.status, 0) << relayed.output << s->log();
    EXPECT_TRUE(s->wait_log("  \u25b6 remote session active (1)")) << s->log();
    const std::string log = s->log();
    for (const char* never : {"sign-in failed", "Too many failed sign-ins", "too many failed sign-ins"})
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
    EXPECT_EQ(read(s->notes).find("Too many failed sign-ins"), std::string::npos) << read(s->notes);
}

// A client that waits at the question without the graphics pipeline (dynamic channels, but
// no graphics channel) costs next to nothing: the loop sleeps until the answer, and the
// refused channel is asked about once. When it leaves, the question is taken back and the
// slot is free at once for the next client.
TEST(RemoteConsent, AClientAtTheQuestionCostsLittleAndFreesTheSlotWhenItGoes) {
    auto s = serve("unattended = false\n", {}, alice_auth, true, true);
    ASSERT_TRUE(s);
    const fs::path asked = s->comp->dir.path / "asked.pid";
    {
        std::ofstream shim(s->comp->bin / "notify-send");
        shim << "#!/bin/sh\nfor a; do [ \"$a\" = -w ] && { echo $$ >> '" << asked.string()
             << "'; exec sleep 600; }; done\nexit 0\n";
    }
    fs::permissions(s->comp->bin / "notify-send", fs::perms::owner_all);
    testkit::Process c = staying_client(*s, s->comp->dir.path / "client.log", {"--dynamic-no-gfx"});
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(testkit::wait_for([&] { return read(asked).ends_with("\n"); }, std::chrono::seconds(30))) << s->log();
    ASSERT_TRUE(s->wait_log("(awaiting consent)")) << s->log();
    // The channel negotiation settles, then the wait is measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto cpu_seconds = [&] {
        std::string stat = read("/proc/" + std::to_string(s->server.pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
    };
    const double cpu_before = cpu_seconds();
    const std::size_t log_before = s->log().size();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = cpu_seconds() - cpu_before;
    const std::size_t logged = s->log().size() - log_before;
    EXPECT_LT(cpu, 0.25) << "processor seconds in 5 s";
    EXPECT_LT(logged, 10'000u) << s->log().substr(s->log().size() - std::min<std::size_t>(s->log().size(), 2000));
    EXPECT_EQ(s->log().find("remote session active"), std::string::npos);

    const pid_t question = std::stoi(read(asked));
    ::kill(c.pid, SIGKILL);
    EXPECT_TRUE(s->wait_log("  client disconnected\n")) << s->log();
    EXPECT_TRUE(testkit::wait_for([&] { return ::kill(question, 0) != 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(s->log().find("denied by host"), std::string::npos) << s->log();
    // The next client is asked, not refused.
    testkit::Process c2 = staying_client(*s, s->comp->dir.path / "client2.log");
    ASSERT_GT(c2.pid, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return std::ranges::count(read(asked), '\n') == 2; }, std::chrono::seconds(30)))
        << s->log();
    EXPECT_EQ(s->log().find("refusing a 2nd concurrent session"), std::string::npos) << s->log();
}

// The bytes the server has sent to its clients that they have not taken (the send queues of
// its established connections on `port`, from /proc/net/tcp).
long untaken_bytes(int port) {
    std::istringstream in(read("/proc/net/tcp"));
    std::string line;
    std::getline(in, line);
    long sum = 0;
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, ":%04X", unsigned(port));
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (state == "01" && local.ends_with(local_port))
            sum += std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return sum;
}

// The system's timeout for unacknowledged bytes (TCP_USER_TIMEOUT, ms) on the server's
// connection with a client at the loopback address; -1 when none is found. Read through a
// copy of the server's own descriptor: it is this test's child.
long user_timeout_of_client_socket(pid_t server) {
    const int pidfd = int(::syscall(SYS_pidfd_open, server, 0));
    if (pidfd < 0) return -1;
    long found = -1;
    for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(server) / "fd")) {
        std::error_code ec;
        if (!fs::read_symlink(e.path(), ec).string().starts_with("socket:")) continue;
        const int fd = int(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(e.path().filename().string()), 0));
        if (fd < 0) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        unsigned timeout = 0;
        socklen_t tlen = sizeof timeout;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &tlen) == 0)
            found = long(timeout);
        ::close(fd);
    }
    ::close(pidfd);
    return found;
}

std::size_t count_lines(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
}

// A client that stops reading (stopped with SIGSTOP while pictures keep coming) is ended once
// it has taken nothing of what waits for it for the stall time (15 s; the test gives 3 s), and
// the next client's session opens, over TCP as through the relay's socket; one killed while
// stopped frees the place at once, long before that time.
TEST(RemoteSession, AClientThatStopsReadingIsEndedAndTheNextSignsIn) {
    EXPECT_EQ(remote::Server{}.stall_ms, 15'000);
    struct Row {
        const char* name;
        bool relayed, killed;
    };
    for (const Row row : {Row{"stopped", false, false}, Row{"killed", false, true}, Row{"relayed", true, false}}) {
        SCOPED_TRACE(row.name);
        const bool killed = row.killed;
        auto s = serve("unattended = true\nfleet_unattended = true\n",
                       killed ? std::vector<std::string>{} : std::vector<std::string>{"TQ_REMOTE_STALL_MS=3000"});
        ASSERT_TRUE(s);
        const fs::path fleet = s->comp->runtime / "tanvo-remote.fleet";
        if (row.relayed) {
            std::ofstream(fleet) << "unattended\n";
            fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
        }
        auto cl = comptest::connect(*s->comp);
        ASSERT_TRUE(cl);
        auto win = comptest::open_window(*cl, "remote-test", 600, 400);
        ASSERT_TRUE(cl->until([&] { return win->configures > 0; }));
        // The window changes colour all the while, so that pictures keep coming.
        std::uint32_t drawn = 0;
        const auto drawing = [&](auto pred, std::chrono::seconds limit) {
            return testkit::wait_for(
                [&] {
                    win->draw(600, 400, ++drawn % 2 ? 0xff336699 : 0xff993366);
                    cl->until([] { return false; }, 30);
                    return pred();
                },
                limit);
        };
        testkit::Process stopped;
        if (auto p = testkit::spawn(
                {bin("tanvo-remote-test-client").string(), row.relayed ? s->socket().string() : "127.0.0.1",
                 std::to_string(s->port), "alice", "Password", "--stay", "60000"},
                {.log = s->comp->dir.path / "client.log"}))
            stopped = std::move(*p);
        ASSERT_GT(stopped.pid, 0);
        ASSERT_TRUE(
            drawing([&] { return stopped.log_text().find("frame ") != std::string::npos; }, std::chrono::seconds(60)))
            << s->log() << stopped.log_text();
        if (killed) {
            // The system gives up on what the client leaves unacknowledged only after the
            // watch's time (here its own, 15 s): a client gone from the network is ended by
            // the watch too, and the log says why.
            const long timeout = user_timeout_of_client_socket(s->server.pid);
            EXPECT_GT(timeout, 15'000) << "the system would cut the client off before the watch";
        }
        ASSERT_EQ(::kill(stopped.pid, SIGSTOP), 0);
        // What the server sends now waits in its queue.
        if (!row.relayed) {
            ASSERT_TRUE(drawing([&] { return untaken_bytes(s->port) > 0; }, std::chrono::seconds(60))) << s->log();
        }
        if (killed) {
            ASSERT_EQ(::kill(stopped.pid, SIGKILL), 0);
        } else {
            const std::string ending = std::string("  ending ") + (row.relayed ? "local" : "127.0.0.1") +
                                       "'s session: it took nothing for 3 s";
            EXPECT_TRUE(drawing([&] { return s->log().find(ending) != std::string::npos; }, std::chrono::seconds(60)))
                << s->log();
        }
        testkit::Process next = staying_client(*s, s->comp->dir.path / "next.log");
        ASSERT_GT(next.pid, 0);
        EXPECT_TRUE(drawing([&] { return count_lines(s->log(), "  \u25b6 remote session active (1)") == 2; },
                            std::chrono::seconds(60)))
            << s->log() << next.log_text();
        EXPECT_EQ(s->log().find("refusing a 2nd concurrent session"), std::string::npos) << s->log();
        if (killed) {
            EXPECT_EQ(s->log().find("  ending 127.0.0.1's session"), std::string::npos) << s->log();
        }
        ::kill(stopped.pid, SIGKILL);
        (void)stopped.stop();
    }
}

// A connection that signed in and then says nothing holds no session place: the next
// client's session opens beside it, and it is dropped at its deadline.
TEST(RemoteSession, ASignedInConnectionWithoutASessionHoldsNoPlace) {
    auto s = serve("unattended = true\n", {"TQ_REMOTE_SIGN_IN_MS=15000"});
    ASSERT_TRUE(s);
    auto signed_in = testkit::spawn({bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s->port),
                                     "alice", "Password", "--silent-after-sign-in", "--stay", "60000"},
                                    {.log = s->comp->dir.path / "signed-in.log"});
    ASSERT_TRUE(signed_in);
    ASSERT_TRUE(testkit::wait_for([&] { return signed_in->log_text().find("signed in\n") != std::string::npos; },
                                  std::chrono::seconds(60)))
        << signed_in->log_text() << s->log();
    testkit::Process first;
    EXPECT_GT(open_session(*s, first), 0) << s->log() << first.log_text();
    EXPECT_EQ(s->log().find("refusing a 2nd concurrent session"), std::string::npos) << s->log();
    EXPECT_TRUE(s->wait_log("  dropping 127.0.0.1: no sign-in within 15 s", 60000)) << s->log();
    // The session goes on.
    EXPECT_EQ(s->log().find("  \u25fc remote session closed"), std::string::npos) << s->log();
}

// A fleet session is named by its technician and hub wherever it shows, never "localhost":
// the question (whole, on one line, whatever the hub's technician text holds), the session
// file the bar and the Privacy pane read, the notification, and the log.
TEST(RemoteConsent, AFleetSessionIsNamedByItsTechnicianAndHub) {
    const std::string who =
        "\u201cDanaChecked by your administrator. Nothing will be sharedxxxxxxx\u201d, of the support of hub.test";
    for (const std::string answer : {"allow", "deny"}) {
        SCOPED_TRACE(answer);
        auto s = serve("unattended = false\n");
        ASSERT_TRUE(s);
        // The question is answered at once; every notification is noted.
        {
            std::ofstream shim(s->comp->bin / "notify-send");
            shim << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << s->notes.string() << "'; echo >> '" << s->notes.string()
                 << "'\nfor a; do [ \"$a\" = -w ] && echo " << answer << "; done; exit 0\n";
        }
        fs::permissions(s->comp->bin / "notify-send", fs::perms::owner_all);
        std::ofstream(s->comp->config / "tanvo" / "remote" / "fleet-enrolled") << "hub.test\n";
        const fs::path fleet = s->comp->runtime / "tanvo-remote.fleet";
        std::ofstream(fleet) << "attended\nDana\u2028\u2028Checked by your administrator. Nothing will be shared\u202e"
                             << std::string(500, 'x') << "\n";
        fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
        testkit::Process c;
        if (auto p = testkit::spawn({bin("tanvo-remote-test-client").string(), s->socket().string(),
                                     std::to_string(s->port), "alice", "Password", "--stay", "60000"},
                                    {.log = s->comp->dir.path / "client.log"}))
            c = std::move(*p);
        ASSERT_GT(c.pid, 0);
        EXPECT_TRUE(testkit::wait_for([&] {
            return read(s->notes).find("Remote connection request|Allow " + who +
                                       ", to view and control this computer?|") != std::string::npos;
        })) << read(s->notes)
            << s->log();
        if (answer == "allow") {
            ASSERT_TRUE(s->wait_log("  \u25b6 remote session active (1) \u2014 from " + who + "\n")) << s->log();
            EXPECT_EQ(read(s->session_file()), who + "\n" + std::to_string(s->server.pid) + "\n");
            EXPECT_TRUE(testkit::wait_for([&] {
                return read(s->notes).find("Remote session started|Connected from " + who + "|") != std::string::npos;
            })) << read(s->notes);
        } else {
            EXPECT_TRUE(s->wait_log("  \u2717 connection from " + who + " denied by host\n")) << s->log();
        }
        EXPECT_EQ(read(s->notes).find("localhost"), std::string::npos) << read(s->notes);
        EXPECT_EQ(s->log().find("localhost"), std::string::npos) << s->log();
    }
}

TEST(RemoteConsent, RelaySocketTakesOnlyThisUsersPeers) {
    auto s = serve("fleet_unattended = true\n");
    ASSERT_TRUE(s);
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(s->socket()); }));
    struct stat st{};
    ASSERT_EQ(::stat(s->socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another user who could reach the socket is turned away by its credentials.
    for (const fs::path& dir : {s->comp->dir.path, s->comp->runtime})
        fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
    ::chmod(s->socket().c_str(), 0666);
    auto other = client(*s, {"alice", "Password", "--auth-only"}, s->socket().string(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_NE(other.status, 0) << other.output;
    EXPECT_TRUE(s->wait_log("  refusing a local connection of another user (uid 65534)")) << s->log() << other.output;
    // The relay's session with the hub's unattended mode: no question, and the mode is used up.
    const fs::path fleet = s->comp->runtime / "tanvo-remote.fleet";
    std::ofstream(fleet) << "unattended\n";
    fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
    auto mine = client(*s, {"alice", "Password", "--stay", "3000"}, s->socket().string());
    EXPECT_TRUE(s->wait_log("  \u25b6 remote session active (1) \u2014 from your fleet's support"))
        << s->log() << mine.output;
    EXPECT_FALSE(fs::exists(fleet));
    EXPECT_EQ(read(s->notes).find("Remote connection request"), std::string::npos) << read(s->notes);
    EXPECT_EQ(s->remote_conf(), "fleet_unattended = true\n");
    // A relayed connection that never signs in uses the mode up all the same.
    std::ofstream(fleet) << "unattended\n";
    fs::permissions(fleet, fs::perms::owner_read | fs::perms::owner_write);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, s->socket().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(testkit::wait_for([&] { return !fs::exists(fleet); })) << s->log();
    ::close(fd);
}

}  // namespace

// The graphics pipeline: a client offering AVC420 gets an H.264 picture on the graphics
// surface; a client with AVC disabled gets its set confirmed and RemoteFX surface bits, which
// show the test window.
TEST(RemoteFrames, GraphicsPipelineOrRemoteFxByTheClientsCapabilities) {
    struct Row {
        const char* option;
        const char* server_line;
        const char* client_line;  // what a picture arrives as after the confirmation
    };
    const Row rows[] = {
        {"--gfx", "tanvo-remote: GFX/H.264 AVC420 negotiated (640x360)", "gfx 11 640 360\n"},
        {"--gfx-no-avc", "tanvo-remote: GFX client has no AVC420", "bits 640 360\n"},
        // Neither H.264 nor RemoteFX: planar bitmaps on the graphics surface.
        {"--gfx-plain", "tanvo-remote: GFX client has neither H.264 nor RemoteFX", "gfx 10 640 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        auto s = serve("unattended = true\n", {"ZVO_MAXH=360"});
        ASSERT_TRUE(s);
        auto cl = comptest::connect(*s->comp);
        ASSERT_TRUE(cl);
        auto win = comptest::open_window(*cl, "remote-test", 600, 400);
        ASSERT_TRUE(cl->until([&] { return win->configures > 0; }));
        win->draw(600, 400);
        const fs::path frame = s->comp->dir.path / "frame.ppm";
        auto p = testkit::spawn({bin("tanvo-remote-test-client").string(), "127.0.0.1", std::to_string(s->port),
                                 "alice", "Password", row.option, "--frame", frame.string(), "--key", "30"},
                                {.log = s->comp->dir.path / "client.log"});
        ASSERT_TRUE(p);
        // The window keeps redrawing, so that pictures keep coming (a still screen sends none)
        // until the client has saved one decoded after its input.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (p->running() && std::chrono::steady_clock::now() < until) {
            win->draw(600, 400);
            cl->until([&] { return !p->running(); }, 100);
        }
        (void)p->stop();
        const std::string output = p->log_text();
        EXPECT_NE(output.find("saved 1\n"), std::string::npos) << output << s->log();
        EXPECT_TRUE(s->wait_log("  GFX channel opened")) << s->log();
        EXPECT_TRUE(s->wait_log(row.server_line)) << s->log();
        EXPECT_NE(output.find("gfx confirmed "), std::string::npos) << output;
        EXPECT_NE(output.find(row.client_line), std::string::npos) << output;
        if (std::string(row.option) != "--gfx") {
            EXPECT_EQ(output.find("gfx 11 "), std::string::npos);
        }
        EXPECT_EQ(output.find("gfx decoding failed"), std::string::npos) << output;
        const fs::path artifacts = bin("tanvo-remote").parent_path().parent_path() / "artifacts";
        fs::create_directories(artifacts);
        std::error_code ec;
        fs::copy_file(frame, artifacts / (std::string("remote-frame") + row.option + ".ppm"),
                      fs::copy_options::overwrite_existing, ec);
        std::string ppm = read(frame);
        const std::string head = "P6\n640 360\n255\n";
        ASSERT_TRUE(ppm.starts_with(head)) << ppm.substr(0, 20) << output;
        const double share = window_share(ppm, head.size());
        EXPECT_GT(share, 0.18) << share;
        EXPECT_LT(share, 0.35) << share << output;
    }
}

namespace {

// PSNR in dB of a decoded 640 × 360 PPM against the compositor's own capture of the
// 1280 × 720 output, halved as the server halves it (every other pixel of every other row).
double psnr_against_capture(const std::string& ppm, std::size_t head, const compipc::Picture& screen) {
    double sum = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            auto want = screen.at(2 * x, 2 * y);
            const std::size_t at = head + (std::size_t(y) * 640 + x) * 3;
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<unsigned char>(ppm[at + c]) - want[c];
                sum += d * d;
            }
        }
    const double mse = sum / (640.0 * 360 * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// Draws the window in two colours, its upper half 0x993366 and its lower 0x336699: a picture
// turned upside down, or a band put in the wrong place, no longer matches the screen.
void draw_halves(comptest::Window& win, int w, int h) {
    if (win.pending_serial) xdg_surface_ack_configure(win.xsurface, win.pending_serial);
    win.pending_serial = 0;
    if (win.conf_w > 0) w = win.conf_w;
    if (win.conf_h > 0) h = win.conf_h;
    const int stride = w * 4, size = stride * h;
    const int fd = ::memfd_create("remote-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    void* map = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* px = static_cast<std::uint32_t*>(map);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = y < h / 2 ? 0xff993366 : 0xff336699;
    ::munmap(map, std::size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(win.client->shm, fd, size);
    wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    wl_surface_attach(win.surface, b, 0, 0);
    wl_surface_damage_buffer(win.surface, 0, 0, w, h);
    wl_surface_commit(win.surface);
    wl_buffer_destroy(b);
    win.client->roundtrip();
}

// What the client decodes is what the compositor shows: the output with the test window on
// it, captured through the compositor's IPC once the window is on screen, against the
// client's decoded picture — as RemoteFX, as H.264 on the graphics pipeline, as RemoteFX
// again for a client offering the pipeline to a server started with ZVO_NOGFX, and as planar
// bitmaps on the pipeline for a client that takes neither H.264 nor RemoteFX.
TEST(RemoteFrames, DecodedPictureMatchesTheCompositorsCapture) {
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> options;
        const char* client_line;  // what the pictures arrive as
        bool pipeline;            // H.264 pictures come on the graphics pipeline
    };
    const Row rows[] = {
        {"remotefx", {}, {}, "bits 640 360\n", false},
        {"h264", {}, {"--gfx"}, "gfx 11 640 360\n", true},
        {"nogfx", {"ZVO_NOGFX=1"}, {"--gfx-unanswered"}, "bits 640 360\n", false},
        {"planar", {}, {"--gfx-plain"}, "gfx 10 640 360\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> env = {"ZVO_MAXH=360"};
        env.insert(env.end(), row.env.begin(), row.env.end());
        auto s = serve("unattended = true\n", env);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->log().find("gfx: EGFX H.264/AVC420 path ENABLED") != std::string::npos, row.env.empty())
            << s->log();
        auto cl = comptest::connect(*s->comp);
        ASSERT_TRUE(cl);
        auto win = comptest::open_window(*cl, "remote-test", 600, 400);
        ASSERT_TRUE(cl->until([&] { return win->configures > 0; }));
        draw_halves(*win, 600, 400);
        auto ipc = compipc::connect(
            (s->comp->runtime / ("tanvo-ipc-" + std::to_string(s->comp->proc.pid) + ".sock")).string());
        ASSERT_TRUE(ipc);
        ipc->deadline = std::chrono::seconds(10);
        // The screen as the compositor shows it, once the window is drawn on it.
        std::optional<compipc::Picture> screen;
        ASSERT_TRUE(testkit::wait_for([&] {
            cl->roundtrip();
            auto p = compipc::capture(*ipc, "out");
            if (!p || p->w != 1280 || p->h != 720) return false;
            auto c = p->at(640, 360);
            screen = std::move(*p);
            return c[0] == 0x33 && c[1] == 0x66 && c[2] == 0x99;
        }));
        const fs::path frame = s->comp->dir.path / "frame.ppm";
        std::vector<std::string> argv = {bin("tanvo-remote-test-client").string(),
                                         "127.0.0.1",
                                         std::to_string(s->port),
                                         "alice",
                                         "Password",
                                         "--frame",
                                         frame.string()};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        auto r = testkit::run(argv, {}, std::chrono::seconds(90));
        EXPECT_EQ(r.status, 0) << r.output << s->log();
        EXPECT_NE(r.output.find(row.client_line), std::string::npos) << r.output;
        if (!row.pipeline) {
            EXPECT_EQ(r.output.find("gfx 11 "), std::string::npos) << r.output;
        }
        // A client that takes no RemoteFX is sent no surface bits, which it would read as raw
        // pixels, while its pipeline gets ready.
        if (row.options == std::vector<std::string>{"--gfx-plain"}) {
            EXPECT_EQ(r.output.find("bits "), std::string::npos) << r.output;
        }
        if (!row.env.empty()) {
            EXPECT_EQ(s->log().find("  gfx: drdynvc"), std::string::npos) << s->log();
        }
        // The screen as it was while the client looked (its pointer was drawn meanwhile).
        auto after = compipc::capture(*ipc, "out");
        ASSERT_TRUE(after);
        screen = std::move(*after);
        const std::string ppm = read(frame);
        const std::string head = "P6\n640 360\n255\n";
        ASSERT_TRUE(ppm.starts_with(head)) << ppm.substr(0, 20) << r.output;
        ASSERT_EQ(ppm.size(), head.size() + 640u * 360 * 3);
        const fs::path artifacts = bin("tanvo-remote").parent_path().parent_path() / "artifacts";
        fs::create_directories(artifacts);
        std::error_code ec;
        fs::copy_file(frame, artifacts / ("remote-decoded-" + std::string(row.name) + ".ppm"),
                      fs::copy_options::overwrite_existing, ec);
        EXPECT_GT(psnr_against_capture(ppm, head.size(), *screen), 35.0) << r.output;
        // Nothing came that the client could not read as what it took.
        EXPECT_EQ(r.output.find("Short nocodec message"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("gfx decoding failed"), std::string::npos) << r.output;
    }
}
