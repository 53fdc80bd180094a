// The store end to end on the project's compositor: its window is listed as "Store" at
// 1180×780, its start-up jobs' lines reach the trace file, a later start is handed to it
// over the session bus, and closing the window through the compositor ends it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The lines of the trace file, once `last` is among them.
std::string trace_until(const fs::path& file, std::string_view last) {
    std::string text;
    testkit::wait_for([&] { return (text = file_text(file)).find(last) != std::string::npos; },
                      std::chrono::seconds(60));
    return text;
}

}  // namespace

TEST(Store_End_To_End, TheWindowStartsUpAndEndsWhenClosed) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    // Room for the whole window.
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path src = testkit::source_dir() / "apps/veska_store/cli/tests/fixtures";
    const fs::path dir = s->dir.path, trace = dir / "trace.log";
    write_file(dir / "dpkg/status",
               "Package: gimp\nStatus: install ok installed\nPriority: optional\nVersion: 2.10\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n");
    write_file(dir / "apt.conf", "");
    // The package tools of the installed state, answering as on a computer with nothing more.
    for (const char* tool : {"flatpak", "apt"}) {
        write_file(dir / "bin" / tool, "#!/bin/sh\nexit 0\n");
        fs::permissions(dir / "bin" / tool, fs::perms::owner_all);
    }
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
        "XDG_CONFIG_HOME=" + s->comp->config.string(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
        "TANVO_STORE_TRACE=" + trace.string(),
        "TANVO_STORE_CATALOG=" + (src / "catalog.yml").string(),
        "TANVO_STORE_FLATHUB=" + src.string(),
        "TANVO_STORE_POPULARITY=" + (src / "popularity.tsv").string(),
        "DPKG_ADMINDIR=" + (dir / "dpkg").string(),
        "APT_CONFIG=" + (dir / "apt.conf").string(),
        "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
        "HOME=" + dir.string(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(),
    };
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-store").string(), (dir / "missing.deb").string()}, env, error))
        << error;
    auto win = wait_window_titled(*s, "tanvo-store", "Store");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id)) << s->log();
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    keep(*shot, "store-started.png");
    EXPECT_EQ(shot->w, 1180);
    EXPECT_EQ(shot->h, 780);

    // The catalogue and the package file's reader both answered; the bus is the store's.
    std::string lines = trace_until(trace, "loaded ");
    lines = trace_until(trace, "deb  ");
    EXPECT_NE(lines.find("loaded "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" installed\n"), std::string::npos) << lines;
    ASSERT_TRUE(testkit::wait_for([&] { return testkit::bus_name_owned(bus->address, "org.tanvo.Store"); }));

    // A later start hands "--updates" over and ends at once.
    std::vector<std::string> later_env = env;
    later_env.push_back("WAYLAND_DISPLAY=" + s->comp->display);
    auto later = testkit::spawn({(bin_dir() / "tanvo-store").string(), "--updates"},
                                {.env = later_env, .log = dir / "later.log"});
    ASSERT_TRUE(later) << later.error();
    int status = -1;
    ASSERT_TRUE(testkit::wait_for([&] { return ::waitpid(later->pid, &status, WNOHANG) == later->pid; },
                                  std::chrono::seconds(20)));
    later->pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file_text(dir / "later.log");
    lines = trace_until(trace, "another launch: \"--updates\"");
    EXPECT_NE(lines.find("another launch: \"--updates\""), std::string::npos) << lines;

    // The compositor's close, by its key chord through the seat: the store ends, 0.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+q"));
    const int end = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << s->log();
    lines = file_text(trace);
    EXPECT_NE(lines.find("window closed, 0 on the queue"), std::string::npos) << lines;
    // In the order they happened.
    EXPECT_LT(lines.find("loaded "), lines.find("another launch"));
    EXPECT_LT(lines.find("another launch"), lines.find("window closed"));
}
