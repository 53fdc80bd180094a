// The Privacy pane end to end: tanvo-settings in the software compositor over a home of
// the test's own, a clipboard store of three entries (one pinned) whose store program is a
// stand-in that records its command line and removes the entry. A reader on the
// accessibility bus finds the controls; the clicks go through the compositor's seat: the
// pause reaches the store's folder, and clearing asks first, then forgets the two
// unpinned entries and keeps the pinned one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;
namespace fs = std::filesystem;

TEST(Privacy_End_To_End, PauseAndClearReachTheClipboardStore) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;

    const fs::path data = s->dir.path / "data", cache = s->dir.path / "cache", bin = s->dir.path / "bin",
                   store = data / "tanvo/clipboard", calls = s->dir.path / "calls.log";
    fs::create_directories(store);
    fs::create_directories(bin);
    fs::create_directories(cache);
    std::ofstream(store / "index") << "first\ttext\t5\nkept\ttext\t4\nsecond\ttext\t6\n";
    std::ofstream(store / "pins") << "kept\n";
    std::ofstream(bin / "tanvo-clip-store")
        << "#!/usr/bin/python3\nimport sys\n"
           "args = open('/proc/self/cmdline', 'rb').read().split(b'\\0')[2:-1]\n"
           "open('" << calls.string() << "', 'a').write(' '.join(a.decode() for a in args) + '\\n')\n"
           "index = '" << (store / "index").string() << "'\n"
           "lines = open(index).read().splitlines(True)\n"
           "open(index, 'w').write(''.join(l for l in lines if l.split('\\t')[0] != sys.argv[2]))\n";
    fs::permissions(bin / "tanvo-clip-store", fs::perms::owner_all);

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=privacy"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address,
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "XDG_DATA_HOME=" + data.string(),
                         "XDG_CACHE_HOME=" + cache.string(),
                         "PATH=" + bin.string() + ":" + bin_dir().string() + ":" + env("PATH"), "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    auto shows = [&](std::string_view name, std::string_view role = "") {
        return wait_named(c, *app, all, role, name) != nullptr;
    };
    // The store counted when the pane opened.
    ASSERT_TRUE(shows("Forget 2; the 1 you pinned stay.")) << listing(all) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto shot = capture_window(*s, win->id);
    ASSERT_TRUE(shot);
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "settings-privacy.png"));
    std::printf("capture of the Privacy pane: %s\n", (artifact_dir() / "settings-privacy.png").c_str());

    // The control of that name clicked: with role "switch", whichever role a switch is read as.
    auto click = [&](std::string_view name, std::string_view role) {
        const Seen* seen = role == "switch" ? switch_named(all, name) : named(all, role, name);
        return seen && click_seen(*s, *win, c, *seen);
    };
    ASSERT_TRUE(click("Private for now", "switch")) << listing(all);
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(store / "PAUSED"); }, std::chrono::seconds(30)))
        << s->log();
    ASSERT_TRUE(shows("Paused: nothing new is being kept. What was already there is still there.")) << listing(all);

    ASSERT_TRUE(click("Clear what's been copied", "push button")) << listing(all);
    ASSERT_TRUE(shows("Forget them", "push button")) << listing(all);
    EXPECT_FALSE(fs::exists(calls)) << "nothing goes before the question is answered";
    ASSERT_TRUE(click("Forget them", "push button")) << listing(all);
    ASSERT_TRUE(shows("The one entry is pinned, so there is nothing to forget.")) << listing(all) << s->log();
    EXPECT_EQ(file_text(calls), "delete first\ndelete second\n");
    EXPECT_EQ(file_text(store / "index"), "kept\ttext\t4\n");
    dbus::disconnect(heard->reader);
}
