// Notifications end to end: notify-send through the real tanvo-shelld to the shell's
// toast on the software compositor, its picture inside the toast's box, the wallpaper
// again after it expired, and Do Not Disturb keeping the next one quiet.
#include <gtest/gtest.h>

#include <thread>

#include "dbus/connection.hpp"
#include "session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

constexpr e2e::Rgba fixture_colour{230, 20, 200, 255};
constexpr int toast_w = 418;  // the toast column's width

bool owned(dbus::Connection& c, const std::string& name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", {dbus::Value(name)});
    dbus::Call_Result r = dbus::call(c, m, 5000);
    auto* b = r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    return b && *b;
}

std::optional<Layer_Seen> toast_layer(const Session& s) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.box.w == toast_w) return l;
    return std::nullopt;
}

TEST(ShellNotifications, ADaemonNotificationToastsAndGoes) {
    auto bus = testkit::start_dbus_session();
    auto sys = testkit::start_dbus_system();
    ASSERT_TRUE(bus && sys);
    auto s =
        start(1, {{"panels.conf", "version = 3\norder = top\n"},
                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\nend = notifications\n"},
                  {"notifications.conf", "toast_ms = 4000\n"}});
    ASSERT_TRUE(s);
    testkit::Temp_Dir dir{"shell-notify"};
    std::filesystem::path fixture = dir.path / "fixture.png";
    compipc::Picture solid{.w = 48, .h = 48};
    for (int i = 0; i < 48 * 48; ++i)
        solid.px.insert(solid.px.end(), {std::uint8_t(fixture_colour[0]), std::uint8_t(fixture_colour[1]),
                                         std::uint8_t(fixture_colour[2]), 255});
    ASSERT_TRUE(e2e::write_png(solid, fixture));

    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                    "DBUS_SYSTEM_BUS_ADDRESS=" + sys->address,
                                    "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                    "XDG_STATE_HOME=" + (dir.path / "state").string(),
                                    "SHELLD_RFKILL_DEVICE=" + (dir.path / "no-rfkill").string(),
                                    "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no-backlight").string(),
                                    "XDG_SESSION_ID="};
    auto daemon =
        testkit::spawn({(e2e::bin_dir() / "tanvo-shelld").string()}, {.env = env, .log = dir.path / "shelld.log"});
    ASSERT_TRUE(daemon) << daemon.error();
    auto control = dbus::connect_address(bus->address);
    ASSERT_TRUE(control);
    ASSERT_TRUE(eventually([&] { return owned(**control, "org.freedesktop.Notifications"); }, 20s))
        << daemon->log_text();

    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const std::string out = screens[0].name;
    auto wallpaper = s->capture(out);
    ASSERT_TRUE(wallpaper);
    ASSERT_TRUE(run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}));
    Box top{0, 0, screens[0].rect.w, 32};
    std::optional<compipc::Picture> now;
    ASSERT_TRUE(eventually([&] {
        now = s->capture(out);
        return now && e2e::count_changed(*wallpaper, *now, top.x, top.y, top.w, top.h, 2) > top.w * top.h * 9 / 10;
    })) << s->shell_log();
    // The bar drawn and the shell following the daemon: what the bar shows before.
    std::this_thread::sleep_for(1s);
    auto bar_before = s->capture(out);
    ASSERT_TRUE(bar_before);

    // The pointer rests where the toast comes, so the toast stays however slowly the machine
    // loads its icon (the daemon keeps it too: -t 0), and goes toast_ms after it leaves.
    ASSERT_TRUE(s->command("seat move " + std::to_string(screens[0].rect.w - toast_w / 2) + " 72"));
    auto sent = testkit::run({"notify-send", "-i", fixture.string(), "-t", "0", "Hello", "from the test"}, env);
    ASSERT_EQ(sent.status, 0) << sent.output;
    std::optional<Layer_Seen> toast;
    ASSERT_TRUE(eventually([&] { return (toast = toast_layer(*s)).has_value(); }, 30s)) << s->shell_log();
    // Within the toast's box (it grows as its card is laid out): its card, and the fixture's
    // colour where the icon is.
    ASSERT_TRUE(eventually(
        [&] {
            now = s->capture(out);
            if (auto t = toast_layer(*s)) toast = t;
            return now && e2e::count_like(*now, toast->box.x, toast->box.y, toast->box.w, toast->box.h, fixture_colour,
                                          30) > 400;
        },
        30s))
        << e2e::keep(*now, "shell-toast.png") << s->shell_log();
    EXPECT_EQ(e2e::count_like(*now, 0, 0, toast->box.x, screens[0].rect.h, fixture_colour, 30), 0);
    e2e::write_png(*now, e2e::artifact_dir() / "shell-toast.png");

    // The pointer leaves and it expires: the box shows the wallpaper again.
    ASSERT_TRUE(s->command("seat move 10 300"));
    Box box = toast->box;
    ASSERT_TRUE(eventually(
        [&] {
            now = s->capture(out);
            return now && !toast_layer(*s) &&
                   e2e::count_changed(*wallpaper, *now, box.x, box.y + 32, box.w, box.h - 32, 0) == 0;
        },
        30s))
        << e2e::keep(*now, "shell-toast-gone.png");

    // Do Not Disturb: the next one shows no toast, and the bell marks what was missed.
    dbus::Message dnd = dbus::method_call(
        "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Set",
        {dbus::Value("org.tanvo.Shell1.Notifications"), dbus::Value("DoNotDisturb"), dbus::variant(dbus::Value(true))});
    ASSERT_EQ(dbus::call(**control, dnd, 5000).error, dbus::Error::None);
    std::this_thread::sleep_for(1s);
    bar_before = s->capture(out);
    ASSERT_TRUE(bar_before);
    sent = testkit::run({"notify-send", "-i", fixture.string(), "Quiet", "during Do Not Disturb"}, env);
    ASSERT_EQ(sent.status, 0) << sent.output;
    ASSERT_TRUE(eventually(
        [&] {
            now = s->capture(out);
            return now && e2e::count_changed(*bar_before, *now, top.x, top.y, top.w, top.h, 20) > 4;
        },
        30s))
        << e2e::keep(*now, "shell-bell-missed.png");
    EXPECT_FALSE(toast_layer(*s));
    EXPECT_EQ(e2e::count_like(*now, 0, 32, screens[0].rect.w, screens[0].rect.h - 32, fixture_colour, 30), 0);
}

}  // namespace
