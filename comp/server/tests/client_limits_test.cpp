// A client that makes objects or shared-memory pools past the compositor's limits is cut
// off, named in the log, while another client goes on drawing and IPC answers.
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wayland-client.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
