// The agent daemon's control loop against a scripted loopback TLS hub, on a clock that
// moves on at once: the INFO line, PING after 45 s of silence and the zombie verdict at the
// wake-up after 100 s, the back-off of failed dials, OPEN relaying a session to a local
// server through the hub's data channel (its unit started through a systemctl shim when
// nothing listens), and REVOKE; and end to end, a hub-side RDP client relayed through hub,
// agent and a real tanvo-remote on the headless compositor, each session with its own mode.
#include "relay/daemon/control.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "comp/testing/harness.hpp"
#include "relay/auth/handshake.hpp"
#include "relay/auth/hex.hpp"
#include "relay/auth/hub.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/net/dial.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"
#include "relay/session/splice.hpp"
#include "relay/testing/test_hub.hpp"

namespace {

namespace fs = std::filesystem;
using relay::Conn;

fs::path tanvo_remote() {
    return testkit::program_dir() / "tanvo-remote";
}

std::string read_text(Conn& c) {
    std::vector<std::uint8_t> buffer(8192);
    relay::Frame_Read f = relay::ws_read_frame(c, buffer);
    if (!f.ok) return "(none)";
    return std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(f.length));
}

void say(Conn& c, const std::string& text) {
    relay::send_text(c, text, false);
}

// A hub on loopback TLS that signs agents in and hands each connection, by its path, to the
// test's script on a thread of its own.
struct Scripted_Hub {
    using Script = std::function<void(Conn&, const std::string& path, int index)>;
    int listener = relay::listen_loopback(0);
    int port = relay::bound_port(listener);
    Script script;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::mutex lock;
    std::vector<std::thread> connections;
    std::vector<int> fds;
    std::thread accepting;

    Scripted_Hub(const relay_test::Pki& pki, Script s) : script(std::move(s)) {
        SSL_CTX_use_certificate_chain_file(ctx, pki.localhost_cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, pki.localhost_key.c_str(), SSL_FILETYPE_PEM);
        accepting = std::thread([this] {
            while (!stopping) {
                pollfd p{listener, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                int index = accepted++;
                std::lock_guard g(lock);
                fds.push_back(fd);
                connections.emplace_back([this, fd, index] {
                    Conn conn(fd, SSL_new(ctx));
                    SSL_set_fd(conn.ssl, fd);
                    std::string path;
                    if (SSL_accept(conn.ssl) != 1 ||
                        !relay_test::answer_upgrade(conn, relay_test::Upgrade_Answer::Good, path))
                        return;
                    if (!relay::hub_authenticate(conn).authed) return;
                    script(conn, path, index);
                });
            }
        });
    }
    ~Scripted_Hub() {
        stopping = true;
        accepting.join();
        {
            std::lock_guard g(lock);
            for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections) t.join();
        ::close(listener);
        SSL_CTX_free(ctx);
    }
};

// Wall-clock time that passes only when the daemon waits: a wait for input that finds none
// within a moment counts as its whole time-out.
struct Fake_Clock {
    std::atomic<std::int64_t> now{1'767'000'000'000};
    std::mutex lock;
    std::vector<std::int64_t> sleeps;
    std::atomic<bool> stop{false};
    std::size_t stop_after_sleeps = 1000;
    relay::Agent_Clock clock() {
        return {
            .now_ms = [this] { return now.load(); },
            .sleep_ms =
                [this](std::int64_t ms) {
                    now += ms;
                    std::lock_guard g(lock);
                    sleeps.push_back(ms);
                    if (sleeps.size() >= stop_after_sleeps) stop = true;
                },
            .wait_readable =
                [this](int fd, int ms) {
                    pollfd p{fd, POLLIN, 0};
                    int r = ::poll(&p, 1, 2000);
                    if (r == 0) now += ms;
                    return r < 0 ? -1 : r;
                },
            .stop = &stop,
        };
    }
};

struct Relay_Agentd : testing::Test {
    relay_test::Pki pki = relay_test::make_pki();
    testkit::Temp_Dir dir{"relay-agentd"};
    SSL_CTX* ctx = nullptr;
    Fake_Clock fake;
    fs::path key, enrolled;
    void SetUp() override {
        ASSERT_EQ(pki.error, "");
        ctx = relay::tls_client_ctx_ca(pki.ca);
        setenv("HOME", dir.path.c_str(), 1);
        fs::create_directories(dir.path / ".config/tanvo/remote");
        key = dir.path / ".config/tanvo/remote/nostr.sec";
        enrolled = dir.path / ".config/tanvo/remote/fleet-enrolled";
        setenv("ZVO_AUTH_KEY", "", 1);
        relay::Key_Pair keys;
        relay::mint_key(keys);
        {
            std::ofstream(key) << relay::hex_encode(keys.secret) << "\n";
            std::ofstream(enrolled) << "hub.test\n";
        }
        ::chmod(key.c_str(), 0600);
        std::ofstream(dir.path / "allow.conf") << relay::hex_encode(keys.public_key) << " worker\n";
        setenv("ZVO_AUTH_ALLOW", (dir.path / "allow.conf").c_str(), 1);
        setenv("ZVO_AUTH_REVOKED", (dir.path / "revoked.conf").c_str(), 1);
        setenv("ZVO_AUTH_HOST", "hub.test", 1);
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    }
    void TearDown() override {
        if (ctx) SSL_CTX_free(ctx);
    }
    relay::Agent_Settings settings(int hub_port, int rdp_port) {
        return {ctx, "127.0.0.1", hub_port, "localhost", rdp_port};
    }
    // Runs the loop to its end; its standard output.
    std::pair<int, std::string> run(int hub_port, int rdp_port = 1) {
        testing::internal::CaptureStdout();
        int status = relay::run_control_loop(settings(hub_port, rdp_port), fake.clock());
        return {status, testing::internal::GetCapturedStdout()};
    }
    // Runs the loop to its end with its retries waiting for real; its standard error.
    std::pair<int, std::string> run_with_real_retries(int hub_port) {
        relay::Agent_Clock clock = fake.clock();
        clock.sleep_ms = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = relay::run_control_loop(settings(hub_port, 1), clock);
        testing::internal::GetCapturedStdout();
        return {status, testing::internal::GetCapturedStderr()};
    }
};

TEST_F(Relay_Agentd, ASilentHubGetsPingsThenIsAZombieAndARevokeUnenrols) {
    std::mutex m;
    std::vector<std::pair<std::string, std::int64_t>> seen;  // message, fake time
    Scripted_Hub hub(pki, [&](Conn& c, const std::string& path, int index) {
        EXPECT_EQ(path, "/agent");
        if (index == 0) {
            while (true) {
                std::string t = read_text(c);
                std::lock_guard g(m);
                seen.emplace_back(t, fake.now.load());
                if (t == "(none)") return;
            }
        }
        say(c, "REVOKE now");  // not the whole message: ignored
        say(c, "  REVOKE \n");
        read_text(c);
    });
    auto [status, out] = run(hub.port);
    EXPECT_EQ(status, 0);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].first.rfind("INFO ip=127.0.0.1 host=", 0), 0u) << seen[0].first;
    std::int64_t t0 = seen[0].second;
    EXPECT_EQ(seen[1].first, "PING");
    EXPECT_EQ(seen[1].second - t0, 45'000);
    EXPECT_EQ(seen[2].first, "PING");
    EXPECT_EQ(seen[2].second - t0, 90'000);
    EXPECT_EQ(seen[3].first, "(none)");  // dropped at the wake-up 135 s after the last message
    EXPECT_NE(out.find("[+] control channel UP — waiting for OPEN signals\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[-] no hub reply within 100s — zombie link, reconnecting\n[-] control channel dropped — "
                       "reconnecting in 3s\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[!] hub REVOKED this device"), std::string::npos) << out;
    EXPECT_EQ(fake.sleeps, std::vector<std::int64_t>{3000});
    EXPECT_FALSE(fs::exists(key));
    EXPECT_FALSE(fs::exists(enrolled));
}

TEST_F(Relay_Agentd, FailedDialsBackOffFromThreeSecondsToTwoMinutes) {
    fake.stop_after_sleeps = 8;
    int nothing = [] {
        int fd = relay::listen_loopback(0);
        int p = relay::bound_port(fd);
        ::close(fd);
        return p;
    }();
    testing::internal::CaptureStderr();
    auto [status, out] = run(nothing);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    const std::int64_t bases[] = {3000, 6000, 12000, 24000, 48000, 96000, 120000, 120000};
    ASSERT_EQ(fake.sleeps.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_GE(fake.sleeps[i], bases[i] - bases[i] / 10) << i;
        EXPECT_LE(fake.sleeps[i], bases[i] + bases[i] / 10) << i;
    }
    EXPECT_NE(err.find("agentd: dial 127.0.0.1:" + std::to_string(nothing) + ": "), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("\nagentd: control dial failed — retry in [23]s\n"))) << err;
    for (int n = 0; n < 10; ++n)
        for (std::int64_t us : {std::int64_t(0), std::int64_t(123456789), std::int64_t(999999999999)}) {
            std::int64_t base = std::min<std::int64_t>(3000 << std::min(n, 6), 120000);
            std::int64_t d = relay::retry_delay_ms(n, us);
            EXPECT_GE(d, base - base / 10);
            EXPECT_LE(d, base + base / 10);
        }
}

TEST_F(Relay_Agentd, AnOversizedControlFrameDropsTheChannelWhichComesBack) {
    Scripted_Hub hub(pki, [&](Conn& c, const std::string&, int index) {
        read_text(c);  // INFO
        if (index == 0) {
            say(c, std::string(4097, 'x'));
            read_text(c);
            return;
        }
        say(c, "abcd");  // four characters: only refreshes
        say(c, "REVOKE");
        read_text(c);
    });
    auto [status, out] = run(hub.port);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hub.accepted, 2);
    EXPECT_EQ(fake.sleeps, std::vector<std::int64_t>{3000});
}

// A stand-in RDP server: echoes what it gets on its socket in the runtime folder.
int listen_unix(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
struct Echo_Server {
    explicit Echo_Server(const fs::path& path) : listener(listen_unix(path)) {}
    int listener;
    std::thread thread{[this] {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        char buf[256];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) ::send(fd, buf, std::size_t(n), MSG_NOSIGNAL);
        ::close(fd);
    }};
    ~Echo_Server() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
};

TEST_F(Relay_Agentd, AnOpenRelaysASessionThroughTheDataChannelAndSetsItsMode) {
    Echo_Server rdp(dir.path / "tanvo-remote.sock");
    ASSERT_GE(rdp.listener, 0);
    std::atomic<bool> echoed{false};
    std::string data_path;
    Scripted_Hub hub(pki, [&](Conn& c, const std::string& path, int) {
        if (path == "/agent") {
            read_text(c);    // INFO
            say(c, "OPEN");  // no field: nothing
            say(c, "OPEN tok-1 unattended Dana Fox");
            testkit::wait_for([&] { return echoed.load(); }, std::chrono::seconds(30));
            say(c, "REVOKE");
            read_text(c);
            return;
        }
        data_path = path;
        // The hub's side of the data channel: what the RDP server says comes back to it.
        std::string hello = "\x03\x00\x00\x13 rdp hello";
        relay::ws_write_frame(c, std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()), false);
        echoed = read_text(c) == hello;
    });
    auto [status, out] = run(hub.port);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(echoed);
    EXPECT_EQ(data_path, "/data?token=tok-1");
    EXPECT_EQ(hub.accepted, 2);
    std::ifstream mode_file(dir.path / "tanvo-remote.fleet");
    std::string mode((std::istreambuf_iterator<char>(mode_file)), {});
    EXPECT_EQ(mode, "unattended\nDana Fox");  // the mode, and the technician the hub names
    struct stat st{};
    ASSERT_EQ(::stat((dir.path / "tanvo-remote.fleet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Relay_Agentd, WithNothingListeningTheServersUnitIsStartedFirst) {
    // A systemctl shim that notes its arguments and starts an echo server on the socket.
    const fs::path socket = dir.path / "tanvo-remote.sock";
    fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    {
        std::ofstream shim(bin / "systemctl");
        shim << "#!/bin/sh\necho \"$@\" > " << (dir.path / "systemctl.args").string() << "\n"
             << "python3 -c 'import socket\ns=socket.socket(socket.AF_UNIX)\n"
             << "s.bind(\"" << socket.string() << "\")\ns.listen(1)\nc,_=s.accept()\n"
             << "while True:\n d=c.recv(256)\n if not d: break\n c.sendall(d)\n' >/dev/null 2>&1 &\n";
    }
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    std::atomic<bool> echoed{false};
    Scripted_Hub hub(pki, [&](Conn& c, const std::string& p, int) {
        if (p == "/agent") {
            read_text(c);
            say(c, "OPEN tok-2");
            testkit::wait_for([&] { return echoed.load(); }, std::chrono::seconds(30));
            say(c, "REVOKE");
            read_text(c);
            return;
        }
        relay::send_text(c, "through the started server", false);
        echoed = read_text(c) == "through the started server";
    });
    // Its retries wait for real here: the shim's server takes a moment to listen.
    auto [status, err] = run_with_real_retries(hub.port);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(echoed) << err;
    std::ifstream args(dir.path / "systemctl.args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "--user start tanvo-remote.service");
    EXPECT_NE(err.find("agentd: local rdp " + socket.string()), std::string::npos) << err;
    std::ifstream mode_file(dir.path / "tanvo-remote.fleet");
    std::string mode((std::istreambuf_iterator<char>(mode_file)), {});
    EXPECT_EQ(mode, "attended");
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The hub opens two sessions, each carrying a libfreerdp client that connects to the hub
// through its data channel: the first unattended, which the user allows in remote.conf, so
// it signs in and gets a picture without a question; the second attended, so the person at
// the screen is asked (the notification stand-in answers nothing: denied). tanvo-remote is
// started through the systemctl shim for the first and still runs for the second.
TEST_F(Relay_Agentd, AnOpenRelaysAnRdpClientToTheRealServerWithThatSessionsMode) {
    comptest::Comp_Options o;
    o.config_files = {{"remote.conf", "fleet_unattended = true\n"},
                      {"remote/auth", "user=alice\nnthash=a4f49c406510bdcab6824ee7c30fd852\n"},  // "Password"
                      {"remote/fleet-enrolled", "hub.test\n"}};
    auto comp = comptest::start_comp(o);
    ASSERT_TRUE(comp);
    // A window of the test's colour (#336699) on the desktop, to find in the relayed picture.
    auto cl = comptest::connect(*comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "relayed", 600, 400);
    ASSERT_TRUE(cl->until([&] { return win->configures > 0; }));
    win->draw(600, 400);
    setenv("XDG_RUNTIME_DIR", comp->runtime.c_str(), 1);
    const fs::path bin = dir.path / "bin", notes = dir.path / "notifications", server_log = dir.path / "remote.log",
                   server_pid = dir.path / "remote.pid", frame = dir.path / "frame.ppm";
    fs::create_directories(bin);
    fs::create_directories(dir.path / "server-home");
    auto shim = [&](const char* name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    // notify-send notes what it is asked and never gets an answer; systemd-inhibit holds on.
    shim("notify-send", "printf '%s|' \"$@\" >> '" + notes.string() + "'; echo >> '" + notes.string() +
                            "'\nfor a; do [ \"$a\" = -w ] && exit 1; done; exit 0");
    shim("systemd-inhibit", "exec cat >/dev/null");
    int direct = relay::listen_loopback(0);
    const int direct_port = relay::bound_port(direct);
    ::close(direct);
    shim("systemctl", "echo \"$@\" >> '" + (dir.path / "systemctl.args").string() + "'\n" +
                          "HOME='" + (dir.path / "server-home").string() + "' XDG_CONFIG_HOME='" +
                          comp->config.string() + "' WAYLAND_DISPLAY='" + comp->display +
                          "' TANVOSOCK= setsid '" + tanvo_remote().string() + "' --port " + std::to_string(direct_port) +
                          " </dev/null >'" + server_log.string() + "' 2>&1 &\necho $! > '" + server_pid.string() +
                          "'");
    std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);

    // The hub's end of a data channel: a loopback port for the RDP client, spliced to the agent.
    std::atomic<int> sessions_done{0};
    testkit::Run_Result results[2];
    auto carry_client = [&](Conn& c, int session) {
        int listener = relay::listen_loopback(0);
        std::vector<std::string> argv = {(testkit::program_dir() / "tanvo-remote-test-client").string(), "127.0.0.1",
                                         std::to_string(relay::bound_port(listener)), "alice", "Password"};
        if (session == 0) argv.insert(argv.end(), {"--frame", frame.string()});
        else argv.insert(argv.end(), {"--stay", "20000"});
        std::thread client([&, argv, session] { results[session] = testkit::run(argv, {}, std::chrono::seconds(90)); });
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 60000) == 1) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) relay::splice(Conn(fd, nullptr), std::move(c));
        }
        ::close(listener);
        client.join();
        ++sessions_done;
    };
    std::vector<std::string> data_paths;
    std::mutex m;
    std::atomic<int> data_index{0};
    Scripted_Hub hub(pki, [&](Conn& c, const std::string& p, int) {
        if (p == "/agent") {
            read_text(c);  // INFO
            say(c, "OPEN tok-a unattended");
            testkit::wait_for([&] { return sessions_done == 1; }, std::chrono::seconds(120));
            say(c, "OPEN tok-b attended Dana Fox");
            testkit::wait_for([&] { return sessions_done == 2; }, std::chrono::seconds(120));
            say(c, "REVOKE");
            read_text(c);
            return;
        }
        {
            std::lock_guard g(m);
            data_paths.push_back(p);
        }
        carry_client(c, data_index++);
    });
    // The unit's start takes a moment: the agent's retries wait for real.
    auto [status, err] = run_with_real_retries(hub.port);
    const std::string log = read_file(server_log);
    if (fs::exists(server_pid)) {
        pid_t pid = std::stoi(read_file(server_pid));
        ::kill(pid, SIGTERM);
        testkit::wait_for([&] { return ::kill(pid, 0) != 0; });
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(data_paths, (std::vector<std::string>{"/data?token=tok-a", "/data?token=tok-b"}));
    EXPECT_EQ(read_file(dir.path / "systemctl.args"), "--user start tanvo-remote.service\n");
    // The unattended session: signed in through the relay, a picture of the desktop, no question.
    EXPECT_EQ(results[0].status, 0) << results[0].output << log << err;
    EXPECT_NE(results[0].output.find("connected"), std::string::npos) << results[0].output;
    const std::string picture = read_file(frame);
    EXPECT_TRUE(picture.starts_with("P6\n1280 720\n255\n")) << results[0].output;
    ASSERT_EQ(picture.size(), std::string("P6\n1280 720\n255\n").size() + 1280u * 720 * 3);
    int near = 0;  // 600 × 400 of 1280 × 720, through a lossy codec: near the colour
    for (std::size_t i = picture.size() - 1280u * 720 * 3; i + 2 < picture.size(); i += 3) {
        auto close = [](char got, int want) { return std::abs(static_cast<unsigned char>(got) - want) <= 16; };
        near += close(picture[i], 0x33) && close(picture[i + 1], 0x66) && close(picture[i + 2], 0x99);
    }
    EXPECT_GT(near / (1280.0 * 720), 0.18);
    EXPECT_LT(near / (1280.0 * 720), 0.35);
    const fs::path artifacts = testkit::program_dir().parent_path() / "artifacts";
    fs::create_directories(artifacts);
    if (fs::exists(frame)) fs::copy_file(frame, artifacts / "relay-frame.ppm", fs::copy_options::overwrite_existing);
    // Named by the hub it came from, not "localhost" (the hub's request named no technician).
    EXPECT_NE(log.find("\u25b6 remote session active (1) \u2014 from the support of hub.test\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\u2717 connection from \u201cDana Fox\u201d, of the support of hub.test denied by host"),
              std::string::npos)
        << log;
    // The attended one: asked at the screen, and with no answer, denied.
    EXPECT_NE(results[1].status, 0) << results[1].output;
    const std::string asked = read_file(notes);
    EXPECT_NE(asked.find("Remote connection request|Allow \u201cDana Fox\u201d, of the support of hub.test, to view "
                         "and control this computer?|"),
              std::string::npos)
        << asked << log;
    EXPECT_EQ(asked.find("Remote connection request|"), asked.rfind("Remote connection request|")) << asked;
    EXPECT_NE(log.find("denied by host"), std::string::npos) << log;
    EXPECT_EQ(log.find("remote session active (1)"), log.rfind("remote session active (1)")) << log;
    EXPECT_FALSE(fs::exists(comp->runtime / "tanvo-remote.fleet"));  // each mode used up by its session
    EXPECT_EQ(read_file(comp->config / "tanvo" / "remote.conf"), "fleet_unattended = true\n");
}

}  // namespace
