// The desktop session end to end, started as a login starts it: a private session bus, the
// software compositor in shell mode with two screens, and the shell and tanvo-shelld
// started and watched by the compositor. Through the compositor's seat and captures: the
// bars on both screens, the launcher opened with a Super tap starting the toolkit sample,
// its taskbar entry, a toast from notify-send that goes when it expires, and the entry
// gone with the window. Then the shell killed and started again by the compositor, and a
// session whose daemon comes only later.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <expected>
#include <fstream>
#include <thread>

#include "e2e/tests/atspi_reader.hpp"
#include "e2e/tests/desktop.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/testkit.hpp"
#include "tools/install_check/check.hpp"
#include "veska/picture/image.hpp"

namespace desktop_test {

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace desktoptest;

struct Desk {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    Fixtures fx;
    std::unique_ptr<Session> s;
    std::vector<Screen_Seen> screens;
    std::vector<compipc::Picture> wall, pics;

    // Every screen's usable box has lost the bar's thickness at the top, and its capture
    // differs from the wallpaper across the bar's box.
    bool bars_shown() {
        screens = s->screens();
        pics.clear();
        if (screens.empty() || screens.size() != wall.size()) return false;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const Screen_Seen& sc = screens[i];
            Box want{sc.rect.x, sc.rect.y + bar_size, sc.rect.w, sc.rect.h - bar_size};
            auto p = s->capture(sc.name);
            if (!p) return false;
            pics.push_back(std::move(*p));
            if (sc.usable != want) return false;
            if (e2e::count_changed(wall[i], pics.back(), 0, 0, sc.rect.w, bar_size, 2) < sc.rect.w * bar_size * 9 / 10)
                return false;
        }
        return true;
    }
    // The wallpapers, then the session (with the daemon or not) until its bars show, kept as
    // `picture`; why not, if so.
    std::expected<void, std::string> start(bool daemon, const char* picture) {
        if (!bus) return std::unexpected(bus.error());
        wall = wallpapers(2);
        if (wall.size() != 2) return std::unexpected("no wallpapers");
        s = start_desktop(2, bar_files(), bus->address, daemon, fx.env());
        if (!s) return std::unexpected("the compositor did not start");
        if (!eventually([&] { return bars_shown(); }, 90s)) return std::unexpected(keep(picture) + s->shell_log());
        save(picture);
        return {};
    }
    std::string keep(const char* name) const {
        std::string out;
        for (std::size_t i = 0; i < pics.size(); ++i)
            out += e2e::keep(pics[i], (std::to_string(i) + "-" + name).c_str());
        return out;
    }
    void save(const char* name) const {
        for (std::size_t i = 0; i < pics.size(); ++i)
            e2e::write_png(pics[i], e2e::artifact_dir() / (std::to_string(i) + "-" + name));
    }
    std::optional<compipc::Picture> capture_of(const std::string& output) const { return s->capture(output); }
    // A capture of the screen kept for a failure message.
    std::string keep_capture(const std::string& output, const char* name) const {
        auto p = capture_of(output);
        return p ? e2e::keep(*p, name) : " (no capture)";
    }
};

// Pixels like `c` in the bar's box of a picture.
int in_bar(const compipc::Picture& p, e2e::Rgba c) {
    return e2e::count_like(p, 0, 0, p.w, bar_size, c, 40);
}

// The screen the launcher is open on; empty when none.
std::string launcher_screen(const Desk& d) {
    auto l = launcher_layer(*d.s, d.screens);
    return l ? l->output : std::string();
}

// The toast's box in its screen's picture (the compositor gives it in the layout).
Box toast_box(const Desk& d, const Layer_Seen& t) {
    for (const Screen_Seen& sc : d.screens)
        if (sc.name == t.output) return {t.box.x - sc.rect.x, t.box.y - sc.rect.y, t.box.w, t.box.h};
    return t.box;
}

// Pixels of the notification's green picture inside the box.
int green_in(const compipc::Picture& p, Box b) {
    return e2e::count_like(p, b.x, b.y, b.w, b.h, green, 30);
}

// The toast of notify() shown: its layer mapped with the green picture inside its box.
bool toast_shown(const Desk& d, std::optional<compipc::Picture>& pic) {
    auto t = toast_layer(*d.s);
    if (!t) return false;
    pic = d.capture_of(t->output);
    return pic && green_in(*pic, toast_box(d, *t)) > 400;
}

TEST(Desktop, BarsLauncherTaskbarToastsAndClosingThroughTheSeat) {
    // 1. The bars.
    Desk d;
    auto started = d.start(true, "desktop-bars.png");
    ASSERT_TRUE(started) << started.error();
    auto control = dbus::connect_address(d.bus->address);
    ASSERT_TRUE(control);
    EXPECT_TRUE(eventually([&] { return name_owned(**control, "org.tanvo.Shell1"); }, 30s))
        << "the compositor started tanvo-shelld: " << d.s->shell_log();

    // 2. A Super tap opens the launcher (asked again while the shell is still subscribing);
    // the program's name typed, its row with the red icon comes first.
    std::string on;
    ASSERT_TRUE(eventually(
        [&] {
            if ((on = launcher_screen(d)).empty()) {
                EXPECT_TRUE(d.s->command("seat key-in focused Super_L"));
            }
            return eventually([&] { return !(on = launcher_screen(d)).empty(); }, 3s);
        },
        60s))
        << d.s->shell_log();
    ASSERT_TRUE(d.s->command("seat type-in focused " + comptest::hex_of("Toolkit Sample")));
    bool found = false;
    std::optional<compipc::Picture> pic = launcher_found(*d.s, on, found);
    ASSERT_TRUE(found) << d.s->shell_log() << (pic ? e2e::keep(*pic, "desktop-launcher.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-launcher.png");
    ASSERT_TRUE(d.s->command("seat key-in focused Return"));

    // 3. The program's window, the launcher gone, and the window's taskbar entry.
    std::optional<Window_Seen> win;
    ASSERT_TRUE(eventually([&] { return (win = window_of(*d.s, sample_id)).has_value(); }, 90s))
        << d.s->shell_log() << d.keep_capture(on, "desktop-after-return.png");
    ASSERT_TRUE(eventually([&] { return launcher_screen(d).empty(); }, 30s));
    ASSERT_TRUE(eventually(
        [&] {
            pic = d.capture_of(win->output);
            return pic && in_bar(*pic, red) > 150;
        },
        30s))
        << d.s->shell_log() << (pic ? e2e::keep(*pic, "desktop-taskbar.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-taskbar.png");

    // 4. notify-send: the green picture inside the toast's box, gone once it expired (the
    // pointer kept off the toast, which would hold it).
    ASSERT_TRUE(d.s->command("seat move " + std::to_string(d.screens[0].rect.x + 20) + " " +
                             std::to_string(d.screens[0].rect.h - 20)));
    const auto sent = std::chrono::steady_clock::now();
    auto r = notify(d.bus->address, d.fx, "Hello from notify-send");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(eventually([&] { return toast_shown(d, pic); }, 30s))
        << d.s->shell_log() << (pic ? e2e::keep(*pic, "desktop-toast.png") : "");
    const Layer_Seen toast = *toast_layer(*d.s);
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-toast.png");
    ASSERT_TRUE(eventually(
        [&] {
            pic = d.capture_of(toast.output);
            return pic && !toast_layer(*d.s) && green_in(*pic, toast_box(d, toast)) == 0;
        },
        30s))
        << (pic ? e2e::keep(*pic, "desktop-toast-gone.png") : "");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 2900ms) << "gone before its three seconds";
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-toast-gone.png");

    // 5. The window closed: its entry goes from the taskbar.
    ASSERT_TRUE(d.s->command("close id:" + std::to_string(win->id)));
    ASSERT_TRUE(eventually(
        [&] {
            pic = d.capture_of(win->output);
            return !window_of(*d.s, sample_id) && pic && in_bar(*pic, red) == 0;
        },
        30s))
        << d.s->shell_log() << (pic ? e2e::keep(*pic, "desktop-closed.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-closed.png");
}

// The application id of the window with the keyboard; empty when none has it.
std::string focused_app(const Session& s) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::boolean(w, "focused")) return comptest::str(w, "app_id");
    return {};
}

// How many windows of the application are open.
int windows_of(const Session& s, std::string_view app_id) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    int count = 0;
    std::size_t i, n;
    yyjson_val* w;
    if (j.doc) yyjson_arr_foreach(j.root(), i, n, w) count += comptest::str(w, "app_id") == app_id;
    return count;
}

// Opens the launcher with a Super tap, types `name` and starts the first row with Return.
void start_from_launcher(Desk& d, const std::string& name) {
    std::string on;
    ASSERT_TRUE(eventually(
        [&] {
            if ((on = launcher_screen(d)).empty()) EXPECT_TRUE(d.s->command("seat key-in focused Super_L"));
            return eventually([&] { return !(on = launcher_screen(d)).empty(); }, 3s);
        },
        60s))
        << d.s->shell_log();
    ASSERT_TRUE(d.s->command("seat type-in focused " + comptest::hex_of(name)));
    // The row drawn before Return takes it.
    std::optional<compipc::Picture> last, now;
    eventually(
        [&] {
            now = d.capture_of(on);
            const bool settled = now && last && e2e::count_changed(*last, *now, 0, 0, now->w, now->h, 8) < 200;
            last = now;
            if (!settled) std::this_thread::sleep_for(300ms);
            return settled;
        },
        30s);
    ASSERT_TRUE(d.s->command("seat key-in focused Return"));
    ASSERT_TRUE(eventually([&] { return launcher_screen(d).empty(); }, 30s));
}

// Code started again from the launcher while another window is over its own: the second
// start hands over to the running Code with the launcher's activation token, and that
// Code's window comes in front; one Code window all along.
TEST(Desktop, CodeStartedAgainFromTheLauncherComesForward) {
    Desk d;
    std::ofstream(d.fx.data / "applications" / "tanvo-code.desktop")
        << "[Desktop Entry]\nType=Application\nName=Code\nExec=" << (e2e::bin_dir() / "tanvo-code").string() << "\n";
    auto started = d.start(false, "desktop-code.png");
    ASSERT_TRUE(started) << started.error();
    constexpr std::string_view code = "tanvo-code";
    start_from_launcher(d, "Code");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return focused_app(*d.s) == code; }, 120s)) << d.s->shell_log();
    start_from_launcher(d, "Toolkit Sample");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return focused_app(*d.s) == sample_id; }, 90s)) << d.s->shell_log();

    start_from_launcher(d, "Code");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::optional<Window_Seen> win = window_of(*d.s, code);
    ASSERT_TRUE(win);
    const bool forward = eventually([&] { return focused_app(*d.s) == code; }, 60s);
    const std::string kept = d.keep_capture(win->output, "desktop-code-forward.png");
    EXPECT_TRUE(forward) << "focused: " << focused_app(*d.s) << kept << d.s->shell_log();
    EXPECT_EQ(windows_of(*d.s, code), 1) << "the second start handed over";
}

TEST(Desktop, AKilledShellIsStartedAgainAndItsBarsComeBack) {
    Desk d;
    auto started = d.start(true, "desktop-before-kill.png");
    ASSERT_TRUE(started) << started.error();

    const pid_t first = comp_child(*d.s, "tanvo-shell");
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The bars go with it, then the compositor starts the shell again.
    ASSERT_TRUE(eventually(
        [&] {
            auto sc = d.s->screens();
            return !sc.empty() && std::ranges::all_of(sc, [](const Screen_Seen& x) { return x.usable == x.rect; });
        },
        30s));
    ASSERT_TRUE(d.s->comp->wait_log("tanvo-comp: the shell exited \xe2\x80\x94 starting it again", 30000))
        << d.s->shell_log();
    ASSERT_TRUE(eventually([&] { return d.bars_shown(); }, 90s)) << d.keep("desktop-restarted.png") << d.s->shell_log();
    d.save("desktop-restarted.png");
    const pid_t second = comp_child(*d.s, "tanvo-shell");
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
}

TEST(Desktop, WithoutTheDaemonTheBarsShowAndTheDaemonStartedLaterServesTheSameShell) {
    Desk d;
    auto started = d.start(false, "desktop-no-daemon.png");
    ASSERT_TRUE(started) << started.error();
    const pid_t shell = comp_child(*d.s, "tanvo-shell");
    ASSERT_GT(shell, 0);
    auto control = dbus::connect_address(d.bus->address);
    ASSERT_TRUE(control);
    EXPECT_FALSE(name_owned(**control, "org.tanvo.Shell1"));
    EXPECT_FALSE(name_owned(**control, "org.freedesktop.Notifications"));
    EXPECT_FALSE(toast_layer(*d.s));

    // The daemon started by hand: the running shell follows it, and a notification toasts.
    testkit::Temp_Dir state{"desktop-shelld"};
    auto daemon = start_shelld(d.bus->address, state.path, "org.freedesktop.Notifications");
    ASSERT_TRUE(daemon) << daemon.error();
    std::optional<compipc::Picture> pic;
    ASSERT_TRUE(eventually(
        [&] {
            if (!toast_layer(*d.s)) {
                auto r = notify(d.bus->address, d.fx, "The daemon is here");
                EXPECT_EQ(r.status, 0) << r.output;
            }
            return eventually([&] { return toast_shown(d, pic); }, 5s);
        },
        60s))
        << d.s->shell_log() << (pic ? e2e::keep(*pic, "desktop-daemon-later.png") : "");
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-daemon-later.png");
    EXPECT_EQ(comp_child(*d.s, "tanvo-shell"), shell) << "the same shell, not restarted";
}

// The desktop a new user meets: no settings of their own (the shell lays out its first
// panels), the desktop's own wallpaper from the data folder, and Settings opened in a
// window, which lies wholly inside the screen's free area. The capture is the README's
// first picture (docs/session.png).
TEST(Desktop, TheNewUsersDesktopWithSettingsOpen) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path share = e2e::bin_dir().parent_path() / "share";
    ASSERT_TRUE(fs::exists(share / "tanvo/wallpapers/Tanvo.png")) << share;
    auto plain = wallpapers(1);
    ASSERT_EQ(plain.size(), 1u);
    auto s = start_desktop(1, {}, bus->address, true, {"XDG_DATA_DIRS=" + share.string()});
    ASSERT_TRUE(s);
    std::vector<Screen_Seen> screens;
    ASSERT_TRUE(eventually(
        [&] {
            screens = s->screens();
            return screens.size() == 1 && screens[0].usable != screens[0].rect;
        },
        90s))
        << s->shell_log();
    const Screen_Seen sc = screens[0];

    testkit::Temp_Dir dir{"desktop-new-user"};
    auto settings = testkit::spawn(
        {(e2e::bin_dir() / "tanvo-settings").string(), "--page=appearance"},
        {.env = {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                 "XDG_CONFIG_HOME=" + s->comp->config.string(), "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                 "XDG_DATA_DIRS=" + share.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address},
         .log = dir.path / "settings.log"});
    ASSERT_TRUE(settings) << settings.error();
    std::optional<Window_Seen> win;
    ASSERT_TRUE(eventually([&] { return (win = window_of(*s, "tanvo-settings")) && win->commits >= 2; }, 90s))
        << settings->log_text();

    // The window's frame, its title bar included, inside the free area beside the bar.
    comptest::Conn ipc = comptest::dial(*s->comp);
    Box frame{}, client{};
    auto inside = [&] {
        comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) {
            if (comptest::str(w, "app_id") != "tanvo-settings") continue;
            yyjson_val* r = yyjson_obj_get(w, "rect");
            client = {int(comptest::num(r, "x")), int(comptest::num(r, "y")), int(comptest::num(r, "width")),
                      int(comptest::num(r, "height"))};
        }
        frame = {client.x, client.y - 30, client.w, client.h + 30};
        const Box u = sc.usable;
        return client.w > 0 && frame.x >= u.x && frame.y >= u.y && frame.x + frame.w <= u.x + u.w &&
               frame.y + frame.h <= u.y + u.h;
    };
    EXPECT_TRUE(eventually(inside, 30s)) << "the window's frame " << frame.x << "," << frame.y << " " << frame.w << "x"
                                         << frame.h << " and the free area " << sc.usable.x << "," << sc.usable.y << " "
                                         << sc.usable.w << "x" << sc.usable.h;

    // Settled: the wallpaper decoded, then two captures alike. It shows around the window.
    ASSERT_TRUE(eventually(
        [&] {
            return comptest::query(ipc.fd, comp::ZVO_MSG_GET_OUTPUTS).find("\"wallpaper_settled\":true") !=
                   std::string::npos;
        },
        60s));
    std::optional<compipc::Picture> last, pic;
    ASSERT_TRUE(eventually(
        [&] {
            pic = s->capture(sc.name);
            const bool same = pic && last && e2e::count_changed(*last, *pic, 0, 0, pic->w, pic->h, 4) < 30;
            last = pic;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return same;
        },
        90s));
    e2e::write_png(*pic, e2e::artifact_dir() / "desktop-new-user.png");
    std::printf("the desktop a new user meets: %s\n", (e2e::artifact_dir() / "desktop-new-user.png").c_str());
    const int left = std::max(0, frame.x - sc.rect.x);
    EXPECT_GT(e2e::count_changed(plain[0], *pic, 0, sc.usable.y - sc.rect.y, left, sc.usable.h, 12),
              left * sc.usable.h * 9 / 10)
        << "the wallpaper beside the window" << e2e::keep(*pic, "desktop-new-user-failed.png");
    EXPECT_TRUE(settings->running()) << settings->log_text();
}

// What `./dev run` does where there is no display: tools/session on a built tree with its
// staged install (prefix/, here the test tree's install) starts the installed session and
// leaves a picture of the desktop with its bars over the desktop's own wallpaper.
// While someone views the desktop, the new user's bar, whose layout holds no remote applet,
// shows the remote chip in its danger red; it goes with the session.
TEST(Desktop, ARemoteSessionShowsItsChipOnTheNewUsersBar) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path share = e2e::bin_dir().parent_path() / "share";
    auto s = start_desktop(1, {}, bus->address, true, {"XDG_DATA_DIRS=" + share.string()});
    ASSERT_TRUE(s);
    std::vector<Screen_Seen> screens;
    ASSERT_TRUE(eventually(
        [&] {
            screens = s->screens();
            return screens.size() == 1 && screens[0].usable != screens[0].rect;
        },
        90s))
        << s->shell_log();
    const Screen_Seen sc = screens[0];
    // The bar's box: what the usable box lost, at the top or the bottom.
    const int thick = sc.rect.h - sc.usable.h;
    const int top = sc.usable.y > sc.rect.y ? 0 : sc.rect.h - thick;
    auto red_in_bar = [&](const compipc::Picture& p) {
        int n = 0;
        for (int y = top; y < top + thick; ++y)
            for (int x = 0; x < p.w; ++x) {
                const auto c = p.at(x, y);
                n += c[0] > 150 && c[1] < 120 && c[2] < 120;
            }
        return n;
    };
    std::optional<compipc::Picture> pic;
    ASSERT_TRUE(eventually([&] { return (pic = s->capture(sc.name)).has_value(); }, 30s));
    const int before = red_in_bar(*pic);
    std::ofstream(s->comp->runtime / "tanvo-remote.session") << "192.0.2.7 (laptop)\n";
    EXPECT_TRUE(eventually([&] { return (pic = s->capture(sc.name)) && red_in_bar(*pic) > before + 20; }, 30s))
        << (pic ? e2e::keep(*pic, "desktop-remote-chip-failed.png") : std::string()) << s->shell_log();
    if (pic) e2e::write_png(*pic, e2e::artifact_dir() / "desktop-remote-chip.png");
    fs::remove(s->comp->runtime / "tanvo-remote.session");
    EXPECT_TRUE(eventually([&] { return (pic = s->capture(sc.name)) && red_in_bar(*pic) <= before + 5; }, 30s))
        << (pic ? e2e::keep(*pic, "desktop-remote-chip-stays.png") : std::string());
}

TEST(Desktop, TheHeadlessSessionStarterSavesThePictureOfTheBars) {
    auto installed = installcheck::shared_install(TANVO_BUILD_DIR);
    ASSERT_TRUE(installed) << installed.error();
    testkit::Temp_Dir tree{"desktop-tree"};
    fs::create_directories(tree.path / "bin");
    fs::create_symlink(e2e::bin_dir() / "screenshot", tree.path / "bin/screenshot");
    fs::create_symlink(*installed, tree.path / "prefix");
    auto wall = wallpapers(1);
    ASSERT_EQ(wall.size(), 1u);
    auto r = testkit::run({(testkit::source_dir() / "tools/session").string(), tree.path.string()},
                          {"WAYLAND_DISPLAY=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket", "XDG_SESSION_ID="},
                          180s);
    std::ifstream log(tree.path / "session.log");
    std::string log_text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(r.status, 0) << r.output << log_text;
    EXPECT_NE(r.output.find("a screenshot of the desktop with its bars: " + (tree.path / "session.png").string()),
              std::string::npos)
        << r.output;
    std::ifstream in(tree.path / "session.png", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    veska::Image shot;
    ASSERT_TRUE(veska::picture_decode("image/png", bytes, &shot));
    ASSERT_EQ(shot.width, wall[0].w);
    ASSERT_EQ(shot.height, wall[0].h);
    compipc::Picture pic{.w = shot.width, .h = shot.height, .px = shot.pixels};
    e2e::write_png(pic, e2e::artifact_dir() / "desktop-session.png");
    // The bar along one edge: a band of rows across the whole width, unlike the wallpaper.
    int changed_rows = 0;
    for (int y = 0; y < pic.h; ++y)
        if (e2e::count_changed(wall[0], pic, 0, y, pic.w, 1, 2) > pic.w * 9 / 10) ++changed_rows;
    EXPECT_GE(changed_rows, 24) << e2e::keep(pic, "desktop-session.png");
    // The wallpaper: nearly all of the screen differs from the plain background.
    EXPECT_GT(e2e::count_changed(wall[0], pic, 0, 0, pic.w, pic.h, 12), pic.w * pic.h * 9 / 10)
        << "the desktop's own wallpaper is shown" << e2e::keep(pic, "desktop-session.png");
    EXPECT_NE(log_text.find("one shell for every screen (tanvo-shell)"), std::string::npos) << log_text;
}

// A bar along the top of every screen with the clock and the Control Centre.
std::map<std::string, std::string> clock_and_control_centre() {
    return {{"panels.conf", "version = 3\norder = top\n"},
            {"panels/top.conf", "edge = top\nsize = " + std::to_string(bar_size) +
                                    "\noutputs = all\nstart = clock\nend = control_centre\n"}};
}

// A capture of `screen` once two in a row agree below the bar: what shows there is drawn whole.
std::optional<compipc::Picture> settled_capture(const Session& s, const std::string& screen) {
    std::optional<compipc::Picture> last, now;
    const bool same = eventually(
        [&] {
            now = s.capture(screen);
            const bool agree =
                now && last && e2e::count_changed(*last, *now, 0, bar_size, now->w, now->h - bar_size, 8) == 0;
            last = now;
            if (!agree) std::this_thread::sleep_for(150ms);
            return agree;
        },
        30s);
    return same ? now : std::nullopt;
}

// The development session says at start which password unlocks its lock screen (one of
// its own, checked through pam_wrapper). With that session's locker, Super+L through the
// seat locks the compositor (it refuses commands while locked); a wrong password is told and
// the session stays locked; the session's password unlocks it.
// The quit key, Super+Shift+Escape as a keyboard's press reaches the compositor's bindings,
// while another program's window has the keyboard: the shell the compositor started asks
// "Log out now?" in its Control Centre (saved as desktop-log-out.png), its popup's grab let
// be though the key never went to the shell, and the question takes the keys: Escape
// withdraws it and the keyboard goes back to the window, as Cancel does, pressed with Tab and
// Return or clicked; asked again, Tab (twice: the ring shows on Cancel first) to "Log out" and
// Return end the session.
TEST(Desktop, TheQuitKeyAsksToLogOutOverAFocusedWindowAndTheQuestionTakesTheKeys) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto s = start_desktop(1, clock_and_control_centre(), bus->address, false);
    ASSERT_TRUE(s);
    // The bar drawn: the shell subscribed to the compositor's events before.
    ASSERT_TRUE(eventually([&] {
        return std::ranges::any_of(s->layers(), [](const Layer_Seen& l) { return l.mapped && l.box.h == bar_size; });
    })) << s->shell_log();
    const Screen_Seen sc = s->screens().at(0);
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "app", 400, 300);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->shell_log();
    const auto settled = [&] { return settled_capture(*s, sc.name); };
    std::optional<compipc::Picture> rest = settled(), shot;
    ASSERT_TRUE(rest);
    // The Control Centre's card below the bar, at its end.
    const auto asked = [&] {
        shot = s->capture(sc.name);
        return shot && e2e::count_changed(*rest, *shot, 0, bar_size, shot->w, shot->h - bar_size, 30) > 20000;
    };
    const auto quit_key = [&] { return s->command("seat key-in bindings super+shift+Escape"); };
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(eventually(asked, 30s)) << s->shell_log()
                                        << (shot ? e2e::keep(*shot, "desktop-log-out-missing.png") : "");
    if (auto drawn = settled()) e2e::write_png(*drawn, e2e::artifact_dir() / "desktop-log-out.png");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the question has the keyboard";
    EXPECT_FALSE(s->comp->log_has("a popup's grab")) << s->shell_log();

    ASSERT_TRUE(s->command("seat key-in bindings Escape"));
    EXPECT_TRUE(eventually([&] { return !asked(); }, 30s))
        << (shot ? e2e::keep(*shot, "desktop-log-out-escape.png") : "");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the keyboard back to the window";

    // Asked again, the first Tab shows the ring on Cancel and Return presses it; then a click on
    // Cancel: each time the question goes with the Control Centre, and letters typed then reach
    // the window.
    const auto letters_reach_the_window = [&] {
        cl->keys.clear();
        for (const char* key : {"h", "i"})
            if (!s->command(std::string("seat key-in bindings ") + key)) return false;
        return cl->until([&] {
            std::string typed;
            for (const auto& k : cl->keys)
                if (k.pressed) typed += char(k.keysym);
            return typed == "hi";
        });
    };
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(eventually(asked, 30s)) << (shot ? e2e::keep(*shot, "desktop-log-out-cancel.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    std::optional<compipc::Picture> question = settled(), ring;
    ASSERT_TRUE(question);
    ASSERT_TRUE(s->command("seat key-in bindings Tab"));
    ASSERT_TRUE(eventually(
        [&] {
            ring = s->capture(sc.name);
            return ring && e2e::count_changed(*question, *ring, 0, bar_size, ring->w, 200, 24) > 50;
        },
        30s))
        << "the ring on Cancel";
    ring = settled();
    const auto cancel = ring ? e2e::middle_of_change(*question, *ring, bar_size) : std::nullopt;
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(s->command("seat key-in bindings Return"));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the question went with the Control Centre";
    EXPECT_TRUE(eventually([&] { return !asked(); }, 30s))
        << (shot ? e2e::keep(*shot, "desktop-log-out-cancelled.png") : "");
    EXPECT_TRUE(letters_reach_the_window()) << cl->keys.size() << " keys reached the window";
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(eventually(asked, 30s)) << (shot ? e2e::keep(*shot, "desktop-log-out-click.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(s->command("seat click " + std::to_string(sc.rect.x + cancel->first) + " " +
                           std::to_string(sc.rect.y + cancel->second)));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the click on Cancel";
    EXPECT_TRUE(eventually([&] { return !asked(); }, 30s))
        << (shot ? e2e::keep(*shot, "desktop-log-out-clicked.png") : "");
    EXPECT_TRUE(letters_reach_the_window()) << cl->keys.size() << " keys reached the window";
    EXPECT_FALSE(s->comp->log_has("asked over IPC (exit)")) << "Cancel logged out";

    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(eventually(asked, 30s)) << (shot ? e2e::keep(*shot, "desktop-log-out-2.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    // The first Tab shows the ring on Cancel, the second moves it to Log out.
    std::optional<compipc::Picture> before = settled();
    ASSERT_TRUE(before);
    for (const char* name : {"desktop-log-out-tab.png", "desktop-log-out-tab-2.png"}) {
        ASSERT_TRUE(s->command("seat key-in bindings Tab"));
        ASSERT_TRUE(eventually(
            [&] { return asked() && e2e::count_changed(*before, *shot, 0, bar_size, shot->w, 200, 24) > 50; }, 30s))
            << "the ring moved" << (shot ? e2e::keep(*shot, name) : "");
        before = settled();
        ASSERT_TRUE(before);
        e2e::write_png(*before, e2e::artifact_dir() / name);
    }
    ASSERT_TRUE(s->command("seat key-in bindings Return"));
    EXPECT_TRUE(s->comp->wait_log("asked over IPC (exit) by tanvo-shell", 30000)) << s->shell_log();
}

// Two screens, the focused window on the second and the pointer on the first: the quit key's
// "Log out now?" opens on the second screen (saved as desktop-log-out-second.png), not on the
// pointer's.
TEST(Desktop, TheQuitKeyAsksOnTheFocusedWindowsScreen) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto s = start_desktop(2, clock_and_control_centre(), bus->address, false);
    ASSERT_TRUE(s);
    ASSERT_TRUE(eventually([&] {
        const auto bar = [](const Layer_Seen& l) { return l.mapped && l.box.h == bar_size; };
        return std::ranges::count_if(s->layers(), bar) == 2;
    })) << s->shell_log();
    std::vector<Screen_Seen> screens = s->screens();
    ASSERT_EQ(screens.size(), 2u);
    std::ranges::sort(screens, {}, [](const Screen_Seen& k) { return k.rect.x; });
    const Screen_Seen &first = screens[0], &second = screens[1];
    const auto middle = [](const Screen_Seen& k) {
        return std::to_string(k.rect.x + k.rect.w / 2) + " " + std::to_string(k.rect.y + k.rect.h / 2);
    };
    // The window opens where the pointer is, on the second screen; then the pointer goes back.
    ASSERT_TRUE(s->command("seat move " + middle(second)));
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "app", 300, 200);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->shell_log();
    ASSERT_TRUE(s->command("seat move " + middle(first)));
    // The Control Centre's card below the bar of a screen, against that screen at rest.
    const std::optional<compipc::Picture> rest_first = settled_capture(*s, first.name),
                                          rest_second = settled_capture(*s, second.name);
    ASSERT_TRUE(rest_first && rest_second);
    compipc::Picture shot;
    const auto asked = [&](const std::string& name, const compipc::Picture& rest) {
        shot = s->capture(name).value_or(compipc::Picture{});
        return shot.w > 0 && e2e::count_changed(rest, shot, 0, bar_size, shot.w, shot.h - bar_size, 30) > 20000;
    };
    ASSERT_TRUE(s->command("seat key-in bindings super+shift+Escape"));
    ASSERT_TRUE(eventually([&] { return asked(second.name, *rest_second); }, 30s))
        << s->shell_log() << e2e::keep(shot, "desktop-log-out-second-missing.png");
    if (auto drawn = settled_capture(*s, second.name))
        e2e::write_png(*drawn, e2e::artifact_dir() / "desktop-log-out-second.png");
    EXPECT_FALSE(asked(first.name, *rest_first))
        << "asked on the pointer's screen" << e2e::keep(shot, "desktop-log-out-first.png");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the question has the keyboard";
}

// A screen reader opens the bar's calendar through the clock's action while another program's
// window has the keyboard: the shell tells the compositor that its popup answers a reader, so
// the popup's grab is let be though no key or button of the user's went to the shell. The
// calendar stays open (saved as desktop-reader-calendar.png) and takes the keys: typed
// letters reach no window, Escape closes it and the keyboard goes back to the window.
TEST(Desktop, TheCalendarAReaderOpensOverAFocusedWindowTakesTheKeys) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir{"desktop-reader"};
    auto s = start_desktop(1, bar_files(), bus->session.address, false);
    ASSERT_TRUE(s);
    ASSERT_TRUE(eventually([&] {
        return std::ranges::any_of(s->layers(), [](const Layer_Seen& l) { return l.mapped && l.box.h == bar_size; });
    })) << s->shell_log();
    const Screen_Seen sc = s->screens().at(0);
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "app", 400, 300);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->shell_log();
    std::optional<e2e::Reader> reader = e2e::start_reader(*bus, dir.path / "reader.log");
    ASSERT_TRUE(reader);
    const std::optional<std::string> app = reader->ask("\"app\", \"\", 60");
    ASSERT_TRUE(app && app->find("error") == std::string::npos) << app.value_or("no answer") << s->shell_log();
    const auto clock_of = [](const std::vector<e2e::Heard>& all) -> const e2e::Heard* {
        for (const e2e::Heard& h : all)
            if (h.role == "toggle button" && h.name.find(':') != std::string::npos) return &h;
        return nullptr;
    };
    std::vector<e2e::Heard> all = reader->tree_until([&](const auto& now) { return clock_of(now) != nullptr; });
    ASSERT_TRUE(clock_of(all)) << s->shell_log();
    const std::optional<compipc::Picture> rest = settled_capture(*s, sc.name);
    ASSERT_TRUE(rest);
    EXPECT_EQ(reader->on("act", *clock_of(all)), "true");
    // The calendar's days below the bar, as the reader hears them.
    const auto cell = [](const e2e::Heard& h) { return h.role == "table cell"; };
    all = reader->tree_until([&](const auto& now) { return std::ranges::count_if(now, cell) == 42; });
    EXPECT_EQ(std::ranges::count_if(all, cell), 42) << s->shell_log();
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the calendar has the keyboard";
    EXPECT_FALSE(s->comp->log_has("a popup's grab")) << s->comp->log();
    std::optional<compipc::Picture> shown = settled_capture(*s, sc.name);
    ASSERT_TRUE(shown);
    EXPECT_GT(e2e::count_changed(*rest, *shown, 0, bar_size, shown->w, shown->h - bar_size, 30), 20000)
        << e2e::keep(*shown, "desktop-reader-calendar-missing.png");
    e2e::write_png(*shown, e2e::artifact_dir() / "desktop-reader-calendar.png");
    cl->keys.clear();
    for (const char* key : {"a", "b", "Escape"}) ASSERT_TRUE(s->command(std::string("seat key-in bindings ") + key));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "Escape closed the calendar";
    EXPECT_TRUE(cl->keys.empty()) << cl->keys.size() << " key events reached the window";
}

TEST(Desktop, SuperLLocksAndTheSessionsOwnPasswordUnlocks) {
    auto installed = installcheck::shared_install(TANVO_BUILD_DIR);
    ASSERT_TRUE(installed) << installed.error();
    testkit::Temp_Dir tree{"desktop-lock-tree"};
    fs::create_directories(tree.path / "bin");
    fs::create_symlink(e2e::bin_dir() / "screenshot", tree.path / "bin/screenshot");
    fs::create_symlink(*installed, tree.path / "prefix");
    auto r = testkit::run({(testkit::source_dir() / "tools/session").string(), tree.path.string()},
                          {"WAYLAND_DISPLAY=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                           "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket", "XDG_SESSION_ID="},
                          180s);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string said = "this session's password unlocks it: ";
    const std::size_t at = r.output.find(said);
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string password = r.output.substr(at + said.size(), r.output.find('\n', at) - at - said.size());
    ASSERT_EQ(password.size(), 10u) << r.output;
    EXPECT_EQ(r.output.find(password, at + said.size() + password.size()), std::string::npos) << "said once";

    comptest::Comp_Options o;
    o.env = {"PATH=" + (tree.path / "session/bin").string() + ":" + e2e::bin_dir().string() + ":/usr/bin:/bin",
             "DBUS_SESSION_BUS_ADDRESS=", "XDG_SESSION_ID="};
    auto c = comptest::start_comp(o);
    ASSERT_TRUE(c);
    comptest::Conn ipc = comptest::dial(*c);
    auto run = [&](const std::string& command) { return comptest::run(ipc.fd, command); };
    ASSERT_EQ(run("seat key-in bindings super+l"), comptest::ok);
    ASSERT_TRUE(c->wait_log("session LOCKED", 60000)) << c->log();
    EXPECT_NE(run("workspace 2"), comptest::ok) << "refused while locked";
    // Typed once the lock screen is shown (no capture leaves a locked session).
    ASSERT_TRUE(c->wait_log("tanvo-locker: shown", 60000)) << c->log();
    auto type = [&](const std::string& text) {
        ASSERT_EQ(run("seat type-in focused " + comptest::hex_of(text)), comptest::ok);
        ASSERT_EQ(run("seat key-in focused Return"), comptest::ok);
    };
    type("not-" + password);
    ASSERT_TRUE(c->wait_log("tanvo-locker: wrong password (1 in a row)", 30000)) << c->log();
    EXPECT_FALSE(c->log_has("session unlocked"));
    EXPECT_NE(run("workspace 2"), comptest::ok) << "still locked";
    type(password);
    ASSERT_TRUE(c->wait_log("tanvo-comp: session unlocked", 30000)) << c->log();
    EXPECT_EQ(run("workspace 2"), comptest::ok);
}

}  // namespace

}  // namespace desktop_test
