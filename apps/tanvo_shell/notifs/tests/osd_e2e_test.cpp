// The on-screen display end to end: the volume key on the compositor's keyboard shows the
// shell's pill near the bottom of the screen with the daemon's volume, and it goes again
// on its own.
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <thread>

#include "apps/tanvo_shell/testing/helpers.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

std::optional<Layer_Seen> pill_layer(const Session& s) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.box.h == 44) return l;
    return std::nullopt;
}

TEST(ShellOnScreenDisplay, TheVolumeKeyShowsThePillForItsTime) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir{"shell-osd"};
    auto daemon = start_shell1(bus->address, dir.path / "shell1.log");
    ASSERT_TRUE(daemon) << daemon.error();

    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const std::string out = screens[0].name;
    auto wallpaper = s->capture(out);
    ASSERT_TRUE(wallpaper);
    ASSERT_TRUE(run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}));
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(eventually([&] {
        now = s->capture(out);
        return now && e2e::count_changed(*wallpaper, *now, 0, 0, screens[0].rect.w, 32, 2) > screens[0].rect.w * 28;
    })) << s->shell_log();
    // The daemon's volume has reached the shell once its first reads are answered.
    ASSERT_TRUE(eventually([&] { return daemon->log_text().find("Notifications.List") != std::string::npos; }, 20s))
        << daemon->log_text();

    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto kb = comptest::virtual_keyboard(*client);
    ASSERT_TRUE(kb);
    std::optional<Layer_Seen> pill;
    // A press before the snapshot came shows nothing: press until the pill shows and has
    // drawn its icon, bar and number.
    ASSERT_TRUE(eventually([&] {
        kb->key(KEY_VOLUMEUP, true);
        kb->key(KEY_VOLUMEUP, false);
        client->until([] { return false; }, 200);
        pill = pill_layer(*s);
        now = s->capture(out);
        return pill && now &&
               e2e::count_changed(*wallpaper, *now, pill->box.x, pill->box.y, pill->box.w, pill->box.h, 20) > 150;
    }, 30s)) << s->shell_log() << (now ? e2e::keep(*now, "shell-osd.png") : "");
    EXPECT_GT(pill->box.y, screens[0].rect.h / 2);
    e2e::write_png(*now, e2e::artifact_dir() / "shell-osd.png");
    // 1.5 s after the last press it goes, and the wallpaper shows there again.
    Box box{pill->box.x, pill->box.y, pill->box.w, pill->box.h};
    ASSERT_TRUE(eventually(
        [&] {
            now = s->capture(out);
            return !pill_layer(*s) && now && e2e::count_changed(*wallpaper, *now, box.x, box.y, box.w, box.h, 0) == 0;
        },
        20s))
        << e2e::keep(*now, "shell-osd-gone.png");
}

}  // namespace
