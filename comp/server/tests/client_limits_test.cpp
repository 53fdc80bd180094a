// A client that makes objects or shared-memory pools past the compositor's limits is cut
// off, named in the log, while another client goes on drawing and IPC answers.
#include "comp/testing/floods.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "security-context-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comptest;

namespace client_limits_test {

struct Flood {
    const char* name;
    const char* logged;  // what the log line says the client had too many of
    int steps;           // requests before each round trip
    int rounds;          // at most
    // One request of the flood; `fd` is a memfd of 2 GiB (sparse) for pools.
    std::function<void(Client&, int fd)> step;
};

// Surfaces past the object limit (50,000), small pools past the pool limit (1,000 at most)
// and large pools past 4 GiB: the client hears of its error and is gone; the drawing client
// draws on; IPC answers.
TEST(CompClientLimits, AClientPastALimitIsCutOffWhileAnotherDraws) {
    const Flood floods[] = {
        {"surfaces", "protocol objects", 2000, 40, [](Client& c, int) { wl_compositor_create_surface(c.compositor); }},
        {"small pools", "shared-memory pools", 20, 80, [](Client& c, int fd) { wl_shm_create_pool(c.shm, fd, 4096); }},
        {"large pools", "bytes of shared-memory pools", 1, 8,
         [](Client& c, int fd) { wl_shm_create_pool(c.shm, fd, INT32_MAX); }},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        auto c = start_comp();
        ASSERT_TRUE(c);
        Conn ipc = dial(*c);
        auto painter = connect(*c);
        ASSERT_TRUE(painter);
        auto win = open_window(*painter, "painter.app");
        ASSERT_TRUE(win);
        ASSERT_TRUE(draws_a_frame(*painter, *win));

        auto greedy = connect(*c);
        ASSERT_TRUE(greedy);
        const int fd = memfd_create("greedy", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, INT32_MAX), 0);
        bool cut = false;
        for (int round = 0; round < flood.rounds && !cut; ++round) {
            for (int i = 0; i < flood.steps; ++i) flood.step(*greedy, fd);
            cut = !greedy->roundtrip();
            // The drawing client draws between the flood's rounds.
            if (round % 8 == 0) ASSERT_TRUE(draws_a_frame(*painter, *win)) << round << c->log();
        }
        close(fd);
        EXPECT_TRUE(cut) << "the client was never cut off";
        EXPECT_EQ(wl_display_get_error(greedy->display), EPROTO);
        const wl_interface* iface = nullptr;
        std::uint32_t id = 0;
        EXPECT_EQ(wl_display_get_protocol_error(greedy->display, &iface, &id),
                  static_cast<std::uint32_t>(WL_DISPLAY_ERROR_IMPLEMENTATION));
        EXPECT_TRUE(c->wait_log(std::string("comp_tests (pid ") + std::to_string(getpid()) + ") cut off")) << c->log();
        EXPECT_TRUE(c->log_has(flood.logged)) << c->log();
        EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();
        EXPECT_FALSE(query(ipc.fd, comp::ZVO_MSG_GET_OUTPUTS).empty());
        greedy.reset();
    }
}

}  // namespace client_limits_test

// Started with a login's soft descriptor limit of 1,024 (the test's own, lowered while the
// compositor starts), the compositor runs with its hard limit, and a program it starts (an
// autostart line) gets 1,024 again.
TEST(CompClientLimits, TheCompositorRunsWithItsHardDescriptorLimitAndItsProgramsWithTheOld) {
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max <= 1024) GTEST_SKIP() << "the hard descriptor limit is 1,024 or less";
    comptest::Comp_Options o;
    o.config_files["autostart.conf"] =
        "sh -c 'ulimit -Sn > \"$XDG_RUNTIME_DIR/child-files.part\" && mv \"$XDG_RUNTIME_DIR/child-files.part\" "
        "\"$XDG_RUNTIME_DIR/child-files\"'\n";
    rlimit login = was;
    login.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &login), 0);
    auto c = comptest::start_comp(o);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(comptest::soft_descriptor_limit(c->proc.pid), static_cast<unsigned long long>(was.rlim_max)) << c->log();
    EXPECT_TRUE(c->log_has("descriptor limit raised from 1024 to " + std::to_string(was.rlim_max))) << c->log();
    const auto child = c->runtime / "child-files";
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(child); })) << c->log();
    std::ifstream f(child);
    std::string said;
    std::getline(f, said);
    EXPECT_EQ(said, "1024");
}

namespace client_limits_test {

bool hard_limit_allows(rlim_t limit) {
    rlimit files{};
    return getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max >= limit;
}
// The compositor started with `limit` descriptors at most (soft and hard), so that the clients
// reach its limits soon.
std::unique_ptr<Comp> start_with_descriptor_limit(int limit) {
    Comp_Options o;
    o.binary = "/usr/bin/prlimit";
    o.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), comp_binary().string()};
    return start_comp(o);
}

std::filesystem::path wayland_path(const Comp& c) {
    return c.runtime / c.display;
}

// In a helper: a client that makes `pools` pools of one 4 KiB memfd; 1 when it is still
// connected after them, 0 when it was cut off, 2 when it could not connect.
char pools_client(const std::filesystem::path& path, int pools) {
    wl_display* d = wl_display_connect(path.c_str());
    if (!d) return 2;
    wl_shm* shm = nullptr;
    wl_registry* reg = wl_display_get_registry(d);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
            if (std::strcmp(iface, wl_shm_interface.name) == 0)
                *static_cast<wl_shm**>(data) = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(reg, &listener, &shm);
    if (wl_display_roundtrip(d) < 0 || !shm) return 2;
    const int fd = memfd_create("pool", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    bool up = true;
    for (int i = 0; i < pools && up; ++i) {
        wl_shm_create_pool(shm, fd, 4096);
        if (i % 20 == 19) up = wl_display_roundtrip(d) >= 0;
    }
    return up && wl_display_roundtrip(d) >= 0 ? 1 : 0;
}

// In a helper: connections that say nothing, until `count` or the compositor closes one; how
// many it made, in tens.
char bare_connections(const std::filesystem::path& path, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = raw_connection(path);
        if (fd < 0) break;
        fds.push_back(fd);
    }
    return static_cast<char>(fds.size() / 10);
}

// The compositor started with 1,536 descriptors (a client may hold 384 pools, the clients
// together 1,024 descriptors). Twenty programs each make 383 pools, then one opens hundreds
// of bare connections: those showing nothing are cut as the clients reach their budget,
// the compositor keeps its reserve, the window already open is maximized and draws at its
// new size, a new program opens a window, IPC answers, and the compositor neither spins nor
// fills its log.
TEST(CompClientLimits, ClientsTogetherLeaveTheCompositorItsReserve) {
    constexpr int limit = 1536, per_client = limit / 4 - 1, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    ASSERT_EQ(soft_descriptor_limit(c->proc.pid), static_cast<unsigned long long>(limit));
    auto painter = connect(*c);
    ASSERT_TRUE(painter);
    auto win = open_window(*painter, "painter.app");
    ASSERT_TRUE(win);
    ASSERT_TRUE(draws_a_frame(*painter, *win));

    const auto path = wayland_path(*c);
    std::vector<Helper> greedy;
    for (int i = 0; i < 20; ++i) greedy.push_back(fork_helper([&] { return pools_client(path, per_client); }));
    for (Helper& h : greedy) {
        const int said = h.wait_answer();
        ASSERT_TRUE(said == 0 || said == 1) << said << c->log();
    }
    EXPECT_TRUE(
        c->log_has("cut off: the clients together reached the 1024 descriptors they may hold; this connection held"))
        << c->log();
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();

    Helper bare = fork_helper([&] { return bare_connections(path, budget + 100); });
    ASSERT_GE(bare.wait_answer(), 0) << c->log();
    ASSERT_TRUE(painter->roundtrip()) << c->log();
    EXPECT_LE(testkit::open_fd_count(c->proc.pid), limit - 256) << "the compositor keeps its reserve\n" << c->log();

    // The window already open grows: a buffer of the whole output, a pool of its own.
    xdg_toplevel_set_maximized(win->toplevel);
    ASSERT_TRUE(painter->until([&] { return win->maximized; })) << c->log();
    win->draw();
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();
    EXPECT_GT(win->conf_w, 400);

    auto newcomer = connect(*c);
    ASSERT_TRUE(newcomer && newcomer->compositor && newcomer->wm) << c->log();
    auto other = open_window(*newcomer, "newcomer.app");
    ASSERT_TRUE(other) << c->log();
    other->draw(0, 0, 0xffcc3322);
    EXPECT_TRUE(draws_a_frame(*newcomer, *other)) << c->log();
    // The compositor's own descriptors are there: a capture of the output (a memory file of
    // its own) shows both windows.
    Conn ipc = dial(*c);
    auto shown = capture(ipc.fd, comp::ZVO_MSG_CAPTURE, "out HEADLESS-1");
    ASSERT_TRUE(shown) << c->log();
    int painter_px = 0, newcomer_px = 0;
    for (int y = 0; y < shown->h; y += 8)
        for (int x = 0; x < shown->w; x += 8) {
            const auto p = shown->at(x, y);
            painter_px += p[0] == 0x33 && p[1] == 0x66 && p[2] == 0x99;
            newcomer_px += p[0] == 0xcc && p[1] == 0x33 && p[2] == 0x22;
        }
    EXPECT_GT(painter_px, 0);
    EXPECT_GT(newcomer_px, 0);

    const double cpu = cpu_seconds(c->proc.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(cpu_seconds(c->proc.pid) - cpu, 0.3) << "the compositor stays idle";
    EXPECT_LT(c->log().size(), 32u * 1024) << c->log();
    bare.end();
    for (Helper& h : greedy) h.end();
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();
}

// A client that sends descriptors with requests that take none (wl_display.sync with 28 memfds
// each): libwayland would keep them all; past 256 on their way it is cut off, the compositor
// gives them back, and another client draws on.
TEST(CompClientLimits, DescriptorsSentWithRequestsThatTakeNoneAreBounded) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto painter = connect(*c);
    ASSERT_TRUE(painter);
    auto win = open_window(*painter, "painter.app");
    ASSERT_TRUE(win);
    ASSERT_TRUE(draws_a_frame(*painter, *win));
    const int before = testkit::open_fd_count(c->proc.pid);

    Conn raw(raw_connection(wayland_path(*c)));
    ASSERT_GE(raw.fd, 0);
    const int memfd = memfd_create("sent", MFD_CLOEXEC);
    ASSERT_GE(memfd, 0);
    const std::vector<int> fds(28, memfd);
    bool sent_all = true;
    for (std::uint32_t i = 0; i < 200 && sent_all; ++i) {
        const std::uint32_t sync[] = {1, (12u << 16) | 0u, 2 + i};  // wl_display.sync(new id)
        sent_all = testkit::send_with_fds(raw.fd, {reinterpret_cast<const char*>(sync), sizeof sync}, fds);
    }
    close(memfd);
    EXPECT_TRUE(c->wait_log("cut off: ")) << c->log();
    EXPECT_TRUE(c->log_has("descriptors sent that no request took, over the limit of 256")) << c->log();
    EXPECT_TRUE(testkit::wait_for([&] { return testkit::open_fd_count(c->proc.pid) <= before + 8; }))
        << testkit::open_fd_count(c->proc.pid) << " of " << before;
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();
}

// In a helper: connects again each time the compositor closes its connection, for good.
void connecting_again(const std::filesystem::path& path) {
    for (;;) {
        const int fd = raw_connection(path);
        char x;
        if (fd >= 0) {
            while (read(fd, &x, 1) > 0) {
            }
            close(fd);
        }
    }
}

// The budget taken by programs that each show a window (64 × 64) and hold what such a
// window may (14 pools, 16 descriptors with the connection): a newcomer is refused rather than
// a window lost, and the socket rests a moment after it, so a program connecting again and
// again costs the compositor little; once programs go, a new one connects, and no window was
// cut.
TEST(CompClientLimits, AtTheBudgetAmongWindowsANewcomerIsRefusedWithoutASpin) {
    constexpr int limit = 1536, budget = limit - 512, pools_each = 14;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    const auto path = wayland_path(*c);
    std::vector<Helper> windows;
    for (int i = 0; i < budget / (2 + pools_each); ++i) {
        windows.push_back(fork_helper([&] { return window_client(*c, 64, 64, pools_each); }));
        ASSERT_EQ(windows.back().wait_answer(60000), 1) << i << c->log();
    }
    wl_display* late = wl_display_connect(path.c_str());
    ASSERT_TRUE(late);
    EXPECT_LT(wl_display_roundtrip(late), 0) << "a newcomer at the budget is refused\n" << c->log();
    wl_display_disconnect(late);
    ASSERT_TRUE(c->wait_log("Wayland client refused: the clients hold 1024 descriptors")) << c->log();

    Helper again = fork_helper([] { return char(1); }, [&] { connecting_again(path); });
    ASSERT_GE(again.wait_answer(), 0);
    const double cpu = cpu_seconds(c->proc.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(cpu_seconds(c->proc.pid) - cpu, 0.3) << "no spin on the refused";
    EXPECT_FALSE(query(ipc.fd, comp::ZVO_MSG_GET_OUTPUTS).empty()) << c->log();
    EXPECT_LE(testkit::open_fd_count(c->proc.pid), limit - 256) << c->log();
    again.end();

    for (int i = 0; i < 4; ++i) windows[i].end();
    std::unique_ptr<Client> newcomer;
    EXPECT_TRUE(testkit::wait_for([&] {
        newcomer = connect(*c);
        return newcomer && newcomer->compositor;
    })) << c->log();
    EXPECT_FALSE(c->log_has("cut off")) << c->log();
    EXPECT_LT(c->log().size(), 32u * 1024) << c->log();
}

struct Attack {
    const char* name;
    int window_pools;  // pools held by a connection that shows a 1 × 1 window (none: 0)
    int connections;   // handed back by children that end, saying nothing
    int pooled;        // of those, the last ones then make a pool each
};

// In a helper: the attack; 1 once it is made, or 3 when it showed a 1 × 1 window and that
// connection was cut off.
char attack(const Comp& c, const Attack& a) {
    if (a.window_pools && window_client(c, 1, 1, a.window_pools) == 2) return 0;
    flood_with_handed_back(c, a.connections, a.pooled);
    return a.window_pools && !shown_client()->roundtrip() ? 3 : 1;
}

// The compositor started with 1,536 descriptors (the clients together may hold 1,024). Beside
// a window holding pools of its own (8 more than its buffer's, as a toolkit's window may), a
// program fills the budget with connections its children make, hand back and end (each names
// a process gone, holding 2 descriptors), then makes a pool on each of the last of them; or
// it shows a 1 × 1 window holding 300 pools besides. The window stays and draws, the 1 × 1
// window holding hundreds is cut, the connections showing nothing are what go, and a
// newcomer opens a window in their place.
TEST(CompClientLimits, ConnectionsShowingNothingGoBeforeAWindow) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    const Attack attacks[] = {
        {"connections handed back", 0, budget / 2 - 8, 40},
        {"and a 1 x 1 window holding 300 pools", 300, budget / 2 - 8, 40},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        auto c = start_with_descriptor_limit(limit);
        ASSERT_TRUE(c);
        auto painter = connect(*c);
        ASSERT_TRUE(painter);
        auto win = open_window(*painter, "painter.app");
        ASSERT_TRUE(win);
        ASSERT_TRUE(draws_a_frame(*painter, *win));
        const int memfd = memfd_create("painter", MFD_CLOEXEC);
        ASSERT_EQ(ftruncate(memfd, 4096), 0);
        for (int i = 0; i < 8; ++i) wl_shm_create_pool(painter->shm, memfd, 4096);
        close(memfd);
        ASSERT_TRUE(painter->roundtrip());

        Helper attacker = fork_helper([&] { return attack(*c, a); });
        const int said = attacker.wait_answer(120000);
        ASSERT_TRUE(said == 1 || said == 3) << said << c->log();
        if (a.window_pools) EXPECT_EQ(said, 3) << "the 1 x 1 window holding 300 pools stays\n" << c->log();
        EXPECT_TRUE(c->log_has("and showed nothing on the screens; its socket is held by ")) << c->log();
        ASSERT_TRUE(painter->roundtrip()) << c->log();
        EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();
        EXPECT_LE(testkit::open_fd_count(c->proc.pid), limit - 256) << c->log();

        auto newcomer = connect(*c);
        ASSERT_TRUE(newcomer && newcomer->compositor && newcomer->wm) << c->log();
        auto other = open_window(*newcomer, "newcomer.app");
        ASSERT_TRUE(other) << c->log();
        EXPECT_TRUE(draws_a_frame(*newcomer, *other)) << c->log();
        EXPECT_TRUE(painter->roundtrip()) << c->log();
    }
}

// A listening socket for sandboxed clients, made by `maker` with the security-context
// protocol; it takes connections while the `close_fds` pipe stays open.
struct Sandbox_Listener {
    std::filesystem::path path;
    int close_fds[2] = {-1, -1};
    ~Sandbox_Listener() {
        for (int fd : close_fds)
            if (fd >= 0) close(fd);
    }
};
bool sandbox_listen(Client& maker, const std::filesystem::path& path, Sandbox_Listener& l) {
    wp_security_context_manager_v1* mgr = nullptr;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
            if (std::strcmp(iface, wp_security_context_manager_v1_interface.name) == 0)
                *static_cast<wp_security_context_manager_v1**>(data) = static_cast<wp_security_context_manager_v1*>(
                    wl_registry_bind(r, name, &wp_security_context_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(maker.display);
    wl_registry_add_listener(reg, &listener, &mgr);
    if (!maker.roundtrip() || !mgr) return false;
    l.path = path;
    const int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 128) != 0 ||
        pipe2(l.close_fds, O_CLOEXEC) != 0)
        return false;
    wp_security_context_v1* ctx = wp_security_context_manager_v1_create_listener(mgr, lfd, l.close_fds[1]);
    wp_security_context_v1_set_sandbox_engine(ctx, "org.tanvo.test");
    wp_security_context_v1_set_app_id(ctx, "sandboxed");
    wp_security_context_v1_commit(ctx);
    wp_security_context_v1_destroy(ctx);
    close(lfd);
    return maker.roundtrip();
}

// A sandbox's listener given 200 connections more than the clients' budget holds (1,024 with
// a limit of 1,536): they count like any other, those showing nothing go first, the
// compositor keeps its reserve, the window already open draws, and a newcomer on the
// Wayland socket gets its globals and opens a window.
TEST(CompClientLimits, ASandboxListenersConnectionsCountToTheBudget) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    auto painter = connect(*c);
    ASSERT_TRUE(painter);
    auto win = open_window(*painter, "painter.app");
    ASSERT_TRUE(win);
    ASSERT_TRUE(draws_a_frame(*painter, *win));
    auto maker = connect(*c);
    ASSERT_TRUE(maker);
    Sandbox_Listener sandbox;
    ASSERT_TRUE(sandbox_listen(*maker, c->runtime / "sandbox.sock", sandbox)) << c->log();

    std::vector<Conn> sandboxed;
    for (int i = 0; i < budget / 2 + 200; ++i) {
        sandboxed.emplace_back(raw_connection(sandbox.path));
        ASSERT_GE(sandboxed.back().fd, 0) << i;
    }
    // The listener takes them in turn: once the last is answered (or closed), all were taken.
    wl_display* last = wl_display_connect_to_fd(sandboxed.back().fd);
    ASSERT_TRUE(last);
    sandboxed.back().fd = -1;
    wl_display_roundtrip(last);
    wl_display_disconnect(last);
    ASSERT_TRUE(painter->roundtrip()) << c->log();
    EXPECT_LE(testkit::open_fd_count(c->proc.pid), limit - 256) << c->log();
    EXPECT_TRUE(c->log_has("and showed nothing on the screens; its socket is held by ")) << c->log();
    EXPECT_TRUE(draws_a_frame(*painter, *win)) << c->log();

    auto newcomer = connect(*c);
    ASSERT_TRUE(newcomer && newcomer->compositor && newcomer->wm) << c->log();
    auto other = open_window(*newcomer, "newcomer.app");
    ASSERT_TRUE(other) << c->log();
    EXPECT_TRUE(draws_a_frame(*newcomer, *other)) << c->log();
}

// A client sending wl_shm.create_pool requests in a burst, read by the compositor before any
// is handled (it is stopped while they are sent): one a message as many as its socket takes
// (then the rest of 300 as libwayland batches them), or 840 in libwayland's batches of 28.
// Each request takes its descriptor: the client is not cut off and holds its pools.
TEST(CompClientLimits, ABurstOfPoolsIsNotTakenForDescriptorsNoRequestTook) {
    struct Burst {
        const char* name;
        int pools;
        bool flush_each;
    };
    const Burst bursts[] = {{"one a message", 300, true}, {"batches of 28", 840, false}};
    for (const Burst& b : bursts) {
        SCOPED_TRACE(b.name);
        auto c = start_comp();
        ASSERT_TRUE(c);
        auto client = connect(*c);
        ASSERT_TRUE(client);
        const int memfd = memfd_create("burst", MFD_CLOEXEC);
        ASSERT_EQ(ftruncate(memfd, 4096), 0);
        ASSERT_EQ(kill(c->proc.pid, SIGSTOP), 0);
        bool flushing = b.flush_each;
        for (int i = 0; i < b.pools; ++i) {
            wl_shm_create_pool(client->shm, memfd, 4096);
            if (flushing) flushing = wl_display_flush(client->display) >= 0;
        }
        wl_display_flush(client->display);
        ASSERT_EQ(kill(c->proc.pid, SIGCONT), 0);
        close(memfd);
        EXPECT_TRUE(client->roundtrip()) << c->log();
        EXPECT_FALSE(c->log_has("cut off")) << c->log();
    }
}

}  // namespace client_limits_test

namespace client_limits_test {

// The budget taken by windows, as above: the compositor's own programs still get a connection,
// on one it makes itself. The shell (one for every screen) and a classic panel,
// each here a stand-in listing the globals it sees and ending, started again by the supervisor
// after the budget is full, see the compositor's globals; the socket refuses a newcomer.
TEST(CompClientLimits, AtTheBudgetTheShellAndThePanelsTheCompositorStartsStillConnect) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    for (const char* shell : {"1", "0"}) {
        SCOPED_TRACE(std::string("TANVO_SHELL=") + shell);
        testkit::Temp_Dir d;
        const std::string runs = (d.path / "runs").string();
        Comp_Options o;
        o.binary = "/usr/bin/prlimit";
        o.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), comp_binary().string()};
        o.env = {std::string("TANVO_SHELL=") + shell, "TANVO_STARTUP=fake-shell", "TANVO_TEST_TIME_SCALE=10"};
        // Each run: how many wl_compositor globals it saw (1 once connected, 0 when refused).
        o.programs["fake-shell"] = "wayland-info 2>/dev/null | grep -c \"'wl_compositor'\" >> '" + runs + "'";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto ran = [&] {
            std::ifstream in(runs);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines;
        };
        ASSERT_TRUE(testkit::wait_for([&] { return !ran().empty(); })) << c->log();
        const auto path = wayland_path(*c);
        constexpr int pools_each = 14;
        std::vector<Helper> windows;
        for (int i = 0; i < budget / (2 + pools_each); ++i) {
            windows.push_back(fork_helper([&] { return window_client(*c, 64, 64, pools_each); }));
            ASSERT_EQ(windows.back().wait_answer(60000), 1) << i << c->log();
        }
        wl_display* late = wl_display_connect(path.c_str());
        ASSERT_TRUE(late);
        EXPECT_LT(wl_display_roundtrip(late), 0) << "a newcomer at the budget is refused\n" << c->log();
        wl_display_disconnect(late);
        ASSERT_TRUE(c->wait_log("Wayland client refused: the clients hold")) << c->log();
        const std::size_t before = ran().size();
        ASSERT_TRUE(testkit::wait_for([&] { return ran().size() >= before + 2; }, std::chrono::seconds(60)))
            << c->log();
        const std::vector<std::string> after = ran();
        for (std::size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i], "1") << i << c->log();
        auto newcomer = connect(*c);
        EXPECT_FALSE(newcomer && newcomer->compositor) << "the budget is full";
    }
}

// The session's services (autostart lines of one program) are the compositor's own too: each
// gets a connection it made as it starts, which the budget neither refuses nor cuts. Here two
// stand-ins wait until the budget is full (taken by windows and a program's connections: a
// newcomer is refused), then list the globals they see: the one started from a line of one
// program sees them; the one started from a compound line, which connects through the socket as
// any program, is refused.
TEST(CompClientLimits, AtTheBudgetTheSessionsServicesStillConnect) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    Comp_Options o;
    o.binary = "/usr/bin/prlimit";
    o.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), comp_binary().string()};
    o.programs["fake-service"] =
        "while [ ! -e \"$XDG_RUNTIME_DIR/full\" ]; do sleep 0.1; done\n"
        "wayland-info 2>/dev/null | grep -c \"'wl_compositor'\" > \"$XDG_RUNTIME_DIR/$1.part\"\n"
        "mv \"$XDG_RUNTIME_DIR/$1.part\" \"$XDG_RUNTIME_DIR/$1\"\n"
        // The connection it was given stays open until the compositor ends.
        "[ -n \"$WAYLAND_SOCKET\" ] && exec cat <&3 >/dev/null";
    o.config_files["autostart.conf"] = "fake-service own\nfake-service socket && true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    // Windows, then a program's connections until one is refused.
    constexpr int pools_each = 14;
    std::vector<Helper> windows;
    for (int i = 0; i < budget / (2 + pools_each) - 1; ++i) {
        windows.push_back(fork_helper([&] { return window_client(*c, 64, 64, pools_each); }));
        ASSERT_EQ(windows.back().wait_answer(60000), 1) << i << c->log();
    }
    Helper rest = fork_helper([&] {
        static std::vector<wl_display*> held;
        for (;;) {
            wl_display* d = wl_display_connect(wayland_path(*c).c_str());
            if (!d || wl_display_roundtrip(d) < 0) return char(1);
            held.push_back(d);
        }
    });
    ASSERT_EQ(rest.wait_answer(60000), 1) << c->log();
    ASSERT_TRUE(c->wait_log("Wayland client refused: the clients hold 1024 descriptors")) << c->log();
    std::ofstream(c->runtime / "full") << "";
    ASSERT_TRUE(testkit::wait_for(
        [&] { return std::filesystem::exists(c->runtime / "own") && std::filesystem::exists(c->runtime / "socket"); },
        std::chrono::seconds(60)))
        << c->log();
    auto said = [&](const char* name) {
        std::ifstream in(c->runtime / name);
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_EQ(said("own"), "1") << c->log();
    EXPECT_EQ(said("socket"), "0") << c->log();
    EXPECT_FALSE(c->log_has("cut off")) << c->log();
}

// With no descriptor left (its soft limit lowered to what it holds while it runs), the
// compositor stops watching its Wayland and IPC sockets for a moment instead of spinning on
// connections it cannot take, says so once, and takes them once descriptors are there again.
TEST(CompClientLimits, ConnectionsWithNoDescriptorLeftWaitWithoutASpin) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Conn first = dial(*c);
    ASSERT_FALSE(query(first.fd, comp::ZVO_MSG_GET_OUTPUTS).empty());
    rlimit was{};
    ASSERT_EQ(prlimit(c->proc.pid, RLIMIT_NOFILE, nullptr, &was), 0);
    rlimit full = was;
    full.rlim_cur = static_cast<rlim_t>(testkit::open_fd_count(c->proc.pid));
    ASSERT_EQ(prlimit(c->proc.pid, RLIMIT_NOFILE, &full, nullptr), 0);

    std::vector<Conn> waiting;
    for (int i = 0; i < 8; ++i) waiting.emplace_back(raw_connection(wayland_path(*c)));
    waiting.emplace_back(connect_path(ipc_path(*c)));
    EXPECT_TRUE(c->wait_log("Wayland socket: no descriptor left for a new connection")) << c->log();
    EXPECT_TRUE(c->wait_log("IPC socket: no descriptor left for a new connection")) << c->log();
    const double cpu = cpu_seconds(c->proc.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(cpu_seconds(c->proc.pid) - cpu, 0.3) << "no spin on the sockets";
    const std::string log = c->log();
    auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("no descriptor left"), 2) << log;

    ASSERT_EQ(prlimit(c->proc.pid, RLIMIT_NOFILE, &was, nullptr), 0);
    EXPECT_TRUE(c->wait_log("Wayland socket: taking connections again")) << c->log();
    auto client = connect(*c);
    ASSERT_TRUE(client) << c->log();
    EXPECT_TRUE(client->roundtrip());
    EXPECT_FALSE(query(first.fd, comp::ZVO_MSG_GET_OUTPUTS).empty()) << c->log();
}

}  // namespace client_limits_test

namespace client_limits_test {

// What a stand-in screen locker saw of the compositor, one run a line: whether it connected on
// the connection the compositor gave it and was offered the session lock.
std::string locker_runs(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The compositor started as a login starts it (1,024 descriptors under 4,096); the budget is
// filled three ways beside programs that hold few descriptors: a window with a windowless
// second connection, a reader's connection showing no surface, a background service's. Each
// way: children that connect, hand their sockets back and end; one process holding thousands
// of connections; windows whose subsurfaces are scaled by the viewporter and placed on no
// screen. Those programs all run on and none is cut off; the compositor keeps its reserve; a
// newcomer maps while the flood holds; at Super+L the compositor hides the session and the
// screen locker it starts connects and is offered the lock; once the flood ends a newcomer
// opens a window.
TEST(CompClientLimits, ABudgetFilledThreeWaysCutsTheFloodAndNeverTheProgramsHoldingFew) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < rlim_t(login_hard_files))
        GTEST_SKIP() << "the hard descriptor limit is below " << login_hard_files;
    struct Way {
        const char* name;
        std::function<void(const Comp&)> fill;
    };
    const Way ways[] = {
        {"children that connect and exit", [](const Comp& c) { flood_with_handed_back(c, login_budget / 2 + 64, 40); }},
        {"one process holding thousands", [](const Comp& c) { hold_bare_connections(c, login_budget / 2 + 64); }},
        {"windows of off-screen subsurfaces", [](const Comp& c) { hold_offscreen_subsurfaces(c, 4, 122, 950); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        testkit::Temp_Dir d;
        const auto runs = d.path / "locker-runs";
        Comp_Options o;
        o.binary = "/usr/bin/prlimit";
        o.args = login_limits();
        o.args.push_back(comp_binary().string());
        o.programs["tanvo-locker"] = "wayland-info 2>&1 | grep -c \"'ext_session_lock_manager_v1'\" >> '" +
                                     runs.string() + "'; exec cat <&3 >/dev/null";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        ASSERT_EQ(soft_descriptor_limit(c->proc.pid), static_cast<unsigned long long>(login_hard_files));
        std::vector<Helper> few;
        for (bool window : {true, false, false}) {
            few.push_back(fork_helper([&] { return quiet_client(*c, window); }, quiet_client_lives));
            ASSERT_EQ(few.back().wait_answer(), 1) << c->log();
        }

        Helper flood = fork_helper([&] {
            raise_soft_descriptor_limit();
            way.fill(*c);
            // The budget was reached: the flood lost connections.
            return char(a_socket_closed_by_peer() ? 1 : 4);
        });
        ASSERT_EQ(flood.wait_answer(180000), 1) << c->log();
        ASSERT_TRUE(c->wait_log(") cut off: ")) << c->log();
        const std::string log = c->log();
        for (const Helper& h : few) {
            EXPECT_TRUE(h.running()) << "a program holding few descriptors lost its connection\n" << log;
            EXPECT_EQ(log.find("(pid " + std::to_string(h.pid) + ") cut off"), std::string::npos) << log;
        }
        EXPECT_LE(testkit::open_fd_count(c->proc.pid), login_hard_files - 256) << "the compositor keeps its reserve";

        // A newcomer takes the place of one of the flood's connections.
        auto during = connect(*c);
        ASSERT_TRUE(during && during->compositor && during->wm) << c->log();
        auto win = open_window(*during, "newcomer.app");
        ASSERT_TRUE(win) << c->log();
        EXPECT_TRUE(draws_a_frame(*during, *win)) << c->log();

        // The locker starts at a full budget, on a connection the compositor made.
        Conn ipc = dial(*c);
        ASSERT_EQ(run(ipc.fd, "seat key-in bindings super+l"), ok);
        EXPECT_TRUE(testkit::wait_for([&] { return locker_runs(runs).starts_with("1\n"); }, std::chrono::seconds(60)))
            << locker_runs(runs) << c->log();
        EXPECT_FALSE(c->log_has("could not start 'exec tanvo-locker'")) << c->log();

        flood.end();
        auto after = connect(*c);
        ASSERT_TRUE(after && after->compositor && after->wm) << c->log();
        EXPECT_TRUE(open_window(*after, "after.app")) << c->log();
        for (const Helper& h : few) EXPECT_TRUE(h.running()) << c->log();
        EXPECT_TRUE(during->roundtrip()) << c->log();
    }
}

// In a helper: a connection holding `pools` pools and showing nothing; 1 once made. It is
// kept, unread, until the helper ends, and `connection_lives` then ends the helper with 3 once
// the compositor closes it.
std::unique_ptr<Client>& held_connection() {
    static std::unique_ptr<Client> held;
    return held;
}
char pools_held(const Comp& c, int pools) {
    auto& held = held_connection();
    held = connect(c);
    if (!held) return 2;
    const int fd = memfd_create("pool", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    for (int i = 0; i < pools; ++i) wl_shm_create_pool(held->shm, fd, 4096);
    close(fd);
    return held->roundtrip() ? 1 : 0;
}
void connection_lives() {
    pollfd p{wl_display_get_fd(held_connection()->display), POLLIN, 0};
    for (;;)
        if (poll(&p, 1, -1) > 0 && wl_display_dispatch(held_connection()->display) < 0) _exit(3);
}

// Programs holding few descriptors started first (a window with a second connection, two
// connections showing nothing), then one program after another holding 16 descriptors each
// and showing nothing, until the budget (1,024 with a limit of 1,536) takes no more: no holder
// holds past what it shows or past its 16, and the newest goes, or is refused; the programs
// that came first run on.
TEST(CompClientLimits, AmongProgramsHoldingNoMoreThanAnyMayTheNewestGoes) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    std::vector<Helper> few;
    for (bool window : {true, false, false}) {
        few.push_back(fork_helper([&] { return quiet_client(*c, window); }, quiet_client_lives));
        ASSERT_EQ(few.back().wait_answer(), 1) << c->log();
    }
    std::vector<Helper> fillers;
    for (int i = 0; i < budget / 16 + 8; ++i) {
        fillers.push_back(fork_helper([&] { return pools_held(*c, 14); }, connection_lives));
        if (fillers.back().wait_answer(60000) != 1) break;
    }
    ASSERT_TRUE(c->wait_log(") cut off: ") || c->log_has("Wayland client refused")) << c->log();
    const std::string log = c->log();
    for (const Helper& h : few) {
        EXPECT_TRUE(h.running()) << log;
        EXPECT_EQ(log.find("(pid " + std::to_string(h.pid) + ") cut off"), std::string::npos) << log;
    }
    // What was cut was the newest filler of its time: every earlier one runs on.
    for (std::size_t i = 0; i + 2 < fillers.size(); ++i) EXPECT_TRUE(fillers[i].running()) << i << "\n" << log;
}

// A program's connections sent into a socket of its own and never received, so that no
// process holds them, are one holder together, and it goes first: the programs holding few
// descriptors, started before, run on.
TEST(CompClientLimits, ConnectionsNoProcessHoldsAreOneHolder) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    std::vector<Helper> few;
    for (bool window : {true, false, false}) {
        few.push_back(fork_helper([&] { return quiet_client(*c, window); }, quiet_client_lives));
        ASSERT_EQ(few.back().wait_answer(), 1) << c->log();
    }
    Helper hider = fork_helper([&] {
        raise_soft_descriptor_limit();
        int queue[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, queue) != 0) return char(2);
        for (int sent = 0; sent < budget / 2 - 16;) {
            std::vector<int> fds;
            for (int i = 0; i < 200 && sent < budget / 2 - 16; ++i, ++sent)
                if (const int fd = raw_connection(wayland_path(*c)); fd >= 0) fds.push_back(fd);
            if (!testkit::send_with_fds(queue[0], "c", fds)) return char(2);
            for (int fd : fds) close(fd);
        }
        // Then a connection of its own past the budget.
        return pools_held(*c, 64);
    });
    ASSERT_GE(hider.wait_answer(120000), 0) << c->log();
    ASSERT_TRUE(c->wait_log("its socket is held by no process the compositor can read")) << c->log();
    const std::string log = c->log();
    for (const Helper& h : few) {
        EXPECT_TRUE(h.running()) << log;
        EXPECT_EQ(log.find("(pid " + std::to_string(h.pid) + ") cut off"), std::string::npos) << log;
    }
}

// A window on the screen may hold what it shows: maximized, holding 50 pools, it stays while
// a program showing nothing and holding 40 goes, when programs holding 16 each fill the budget.
TEST(CompClientLimits, AWindowOnTheScreenHoldsRoomForWhatItShows) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    auto painter = connect(*c);
    ASSERT_TRUE(painter);
    auto win = open_window(*painter, "painter.app");
    ASSERT_TRUE(win);
    xdg_toplevel_set_maximized(win->toplevel);
    ASSERT_TRUE(painter->until([&] { return win->maximized; })) << c->log();
    win->draw();
    ASSERT_TRUE(draws_a_frame(*painter, *win));
    ASSERT_GE(std::int64_t(win->conf_w) * win->conf_h, std::int64_t(50) * 128 * 128) << "a screen large enough";
    const int memfd = memfd_create("painter", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(memfd, 4096), 0);
    for (int i = 0; i < 50; ++i) wl_shm_create_pool(painter->shm, memfd, 4096);
    close(memfd);
    ASSERT_TRUE(painter->roundtrip());
    Helper hidden = fork_helper([&] { return pools_held(*c, 40); }, connection_lives);
    ASSERT_EQ(hidden.wait_answer(), 1) << c->log();
    std::vector<Helper> fillers;
    for (int i = 0; i < budget / 16 + 8 && !c->log_has(") cut off: "); ++i) {
        fillers.push_back(fork_helper([&] { return pools_held(*c, 14); }, connection_lives));
        ASSERT_GE(fillers.back().wait_answer(60000), 0) << c->log();
    }
    ASSERT_TRUE(c->wait_log(") cut off: ")) << c->log();
    EXPECT_TRUE(c->log_has("(pid " + std::to_string(hidden.pid) + ") cut off")) << c->log();
    EXPECT_TRUE(testkit::wait_for([&] { return !hidden.running(); })) << c->log();
    EXPECT_TRUE(painter->roundtrip()) << c->log();
    EXPECT_FALSE(c->log_has("(pid " + std::to_string(getpid()) + ") cut off")) << c->log();
}

}  // namespace client_limits_test

namespace client_limits_test {

// In a helper: a bare connection made at once, kept; then, at SIGUSR1, 14 pools on it (16
// descriptors together, as any program may hold), after which it is kept until cut.
char connect_now_pools_later(const Comp& c) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    held_connection() = connect(c);
    return held_connection() && held_connection()->roundtrip() ? 1 : 2;
}
void pools_at_signal_then_live() {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    int sig = 0;
    sigwait(&usr1, &sig);
    const int fd = memfd_create("pool", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 4096) != 0) _exit(2);
    for (int i = 0; i < 14; ++i) wl_shm_create_pool(held_connection()->shm, fd, 4096);
    close(fd);
    held_connection()->roundtrip();
    connection_lives();
}

// One program spread over many processes: each child connects first and holds only a bare
// connection; a window (with a windowless second connection) and a reader-like connection are
// opened after; then every child grows to 16 descriptors, past the budget together. The
// program holds some 1,150 descriptors; the window and the reader hold 2 to 6 each: they run
// on and the program's children are what go.
TEST(CompClientLimits, AProgramSpreadOverChildrenThatConnectedFirstCutsNoProgramStartedAfter) {
    constexpr int limit = 1536, budget = limit - 512;
    if (!hard_limit_allows(limit)) GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    auto c = start_with_descriptor_limit(limit);
    ASSERT_TRUE(c);
    std::vector<Helper> children;
    for (int i = 0; i < budget / 16 + 8; ++i) {
        children.push_back(fork_helper([&] { return connect_now_pools_later(*c); }, pools_at_signal_then_live));
        ASSERT_EQ(children.back().wait_answer(60000), 1) << i << c->log();
    }
    std::vector<Helper> few;
    for (bool window : {true, false}) {
        few.push_back(fork_helper([&] { return quiet_client(*c, window); }, quiet_client_lives));
        ASSERT_EQ(few.back().wait_answer(), 1) << c->log();
    }
    for (const Helper& h : children) kill(h.pid, SIGUSR1);
    ASSERT_TRUE(c->wait_log(") cut off: ")) << c->log();
    // Every child has made its pools (or was cut making them).
    EXPECT_TRUE(testkit::wait_for([&] {
        int cuts = 0;
        for (std::size_t at = 0; (at = c->log().find(") cut off: ", at)) != std::string::npos; ++at) ++cuts;
        return cuts >= 8;
    })) << c->log();
    const std::string log = c->log();
    for (const Helper& h : few) {
        EXPECT_TRUE(h.running()) << log;
        EXPECT_EQ(log.find("(pid " + std::to_string(h.pid) + ") cut off"), std::string::npos) << log;
    }
}

}  // namespace client_limits_test
