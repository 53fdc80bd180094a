// The greeter in the compositor's login mode with two screens: the fixture accounts "ada"
// and "bo" from the password file, one session, a red wallpaper and the greetd stand-in.
// Both screens are captured; the password is typed through the seat.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "comp/testing/monitor_peer.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/memscan.hpp"
#include "testkit/services.hpp"

namespace veska_greeter {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pixels of a capture's rectangle that are red-dominated (the darkened wallpaper).
int reddish(const compipc::Picture& p, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < std::min(p.h, y0 + h); ++y)
        for (int x = x0; x < std::min(p.w, x0 + w); ++x) {
            auto c = p.at(x, y);
            if (c[0] > 40 && c[0] > 2 * c[1] + 10 && c[0] > 2 * c[2] + 10) ++n;
        }
    return n;
}
// Near-white pixels of a rectangle: the clock's ink, the tiles' names.
int whitish(const compipc::Picture& p, int x0, int y0, int w, int h) {
    return e2e::count_like(p, x0, y0, w, h, {255, 255, 255, 255}, 40);
}

// The processes the compositor started (the login screen: unshare, which became the greeter).
std::vector<int> children(int pid) {
    std::vector<int> out;
    std::istringstream in(
        files::read_small_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", 4096));
    for (int c; in >> c;) out.push_back(c);
    return out;
}

struct Start {
    bool logind = false;      // a logind stand-in on a private system bus
    bool classic = false;     // the session "Tanvo Classic" beside "Tanvo": the session menu shown
    bool tiles = true;        // list_users: off, the name is typed
    std::string session_bus;  // the compositor's session bus (a screen reader's keyboard monitor)
};

// The login screen of the fixtures running in the compositor's login mode on two screens;
// started `with_logind`, a logind stand-in on a private system bus offers every power action.
struct Login_Screen {
    testkit::Temp_Dir fix;
    fs::path sessions = fix.path / "sessions", state = fix.path / "state";
    std::unique_ptr<testing::Greetd_Peer> greetd;
    std::optional<testkit::Dbus_Session> system_bus;
    testkit::Process logind;
    fs::path logind_calls = fix.path / "logind-calls.log";
    std::optional<e2e::Session> s;
    std::string why;

    bool start_logind() {
        auto bus = testkit::start_dbus_system();
        if (!bus) return why = bus.error(), false;
        system_bus = std::move(*bus);
        auto mock = testkit::start_dbusmock(
            {.address = system_bus->address,
             .system = true,
             .name = "org.freedesktop.login1",
             .tmpl = (testkit::source_dir() / "apps/veska_greeter/testing/logind_peer.py").string(),
             .parameters = "{}",
             .log = fix.path / "logind.log",
             .calls = logind_calls});
        if (!mock) return why = mock.error(), false;
        logind = std::move(*mock);
        return true;
    }
    std::string logind_taken() const { return files::read_small_file(logind_calls.string(), 1 << 20); }

    bool start(Start how = {}) {
        if (how.logind && !start_logind()) return false;
        fs::create_directories(sessions);
        e2e::write_file(sessions / "tanvo.desktop",
                        "[Desktop Entry]\nName=Tanvo\nExec=tanvo-session --wayland\nDesktopNames=Tanvo\n");
        if (how.classic)
            e2e::write_file(sessions / "tanvo-classic.desktop",
                            "[Desktop Entry]\nName=Tanvo Classic\nExec=tanvo-session --classic\nDesktopNames=Tanvo\n");
        e2e::write_file(fix.path / "passwd",
                        "root:x:0:0:root:/root:/bin/bash\nada:x:1000:1000:Ada Lovelace:/home/ada:/bin/bash\n"
                        "bo:x:1001:1001:Bo Berg,,,:/home/bo:/bin/bash\n");
        picdecode::testing::tool({"vips", "black", (fix.path / "black.png").string(), "64", "64", "--bands", "3"});
        picdecode::testing::tool({"vips", "linear", (fix.path / "black.png").string(), (fix.path / "red.png").string(),
                                  "1 1 1", "230 0 0", "--uchar"});
        greetd = testing::start_greetd(
            {"recv", R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})", "recv",
             R"(send {"type":"success"})", "recv", R"(send {"type":"success"})"});
        if (!greetd) return false;
        // The greeter reads /etc and the sessions folder of the machine: in a mount namespace
        // of its own the fixtures stand over them.
        const std::string t = fix.path.string();
        const std::string script =
            "set -e; cp -a /etc '" + t + "/etc'; mkdir -p '" + t + "/etc/tanvo'; printf 'wallpaper = " + t +
            "/red.png\\n" + (how.tiles ? "" : "list_users = no\\n") + "' > '" + t + "/etc/tanvo/greeter.conf'; cp '" +
            t + "/passwd' '" + t + "/etc/passwd'; mount --bind '" + t + "/etc' /etc; mount --bind '" +
            sessions.string() + "' /usr/share/wayland-sessions; exec '" + (e2e::bin_dir() / "tanvo-greeter").string() +
            "'";
        s = e2e::start_session(
            why,
            {.outputs = 2,
             .args = {"--login", "--", "unshare", "-m", "sh", "-c", script},
             .env = {"GREETD_SOCK=" + greetd->socket.string(), "XDG_STATE_HOME=" + state.string(),
                     "DBUS_SYSTEM_BUS_ADDRESS=" + (system_bus ? system_bus->address : "unix:path=" + t + "/no-bus"),
                     "DBUS_SESSION_BUS_ADDRESS=" + how.session_bus}});
        return s.has_value();
    }
    std::optional<compipc::Picture> capture(const char* output) {
        auto p = compipc::capture(s->ipc, std::string("output ") + output);
        return p ? std::optional<compipc::Picture>(std::move(*p)) : std::nullopt;
    }
    // Where the output lies in the layout the seat moves on.
    std::optional<screens::Rect> place_of(std::string_view output) {
        auto reply = compipc::request(s->ipc, 3);
        if (!reply) return std::nullopt;
        auto outputs = screens::parse_outputs(*reply);
        if (!outputs) return std::nullopt;
        for (const screens::Output& o : *outputs)
            if (o.name == output) return o.rect;
        return std::nullopt;
    }
    // A left click at (x, y) of the output.
    bool click(std::string_view output, int x, int y) {
        auto at = place_of(output);
        return at && e2e::seat_click(*s, static_cast<int>(at->x) + x, static_cast<int>(at->y) + y);
    }
    bool pointer(std::string_view output, const std::string& word, int x, int y) {
        auto at = place_of(output);
        return at && seat("seat " + word + " " + std::to_string(static_cast<int>(at->x) + x) + " " +
                          std::to_string(static_cast<int>(at->y) + y));
    }
    bool seat(const std::string& c) {
        for (int i = 0; i < 100; ++i) {
            if (compipc::command(s->ipc, c)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

// White ink in the middle band of a screen, where the login box lies.
int box_ink(const compipc::Picture& p) {
    return whitish(p, p.w / 4, p.h * 45 / 100, p.w / 2, p.h * 3 / 10);
}

TEST(Greeter_End_To_End, TwoScreensAndALoginThroughTheSeat) {
    Login_Screen ls;
    ASSERT_TRUE(ls.start()) << ls.why;
    auto& s = ls.s;
    auto& greetd = ls.greetd;
    auto capture = [&](const char* output) { return ls.capture(output); };
    // Both screens show the darkened red; the clock's ink is on both; the tiles only on the active one.
    std::optional<compipc::Picture> one, two;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto a = capture("HEADLESS-1"), b = capture("HEADLESS-2");
        if (a && b) {
            one = std::move(*a);
            two = std::move(*b);
            int w = one->w, h = one->h;
            bool red = reddish(*one, 0, h * 3 / 4, w, h / 4) > w * h / 16 &&
                       reddish(*two, 0, h * 3 / 4, w, h / 4) > w * h / 16;
            bool ink = whitish(*one, 0, 0, w, h / 3) > 500 && whitish(*two, 0, 0, w, h / 3) > 500;
            if (red && ink) break;
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(one && two) << s->comp->log();
    std::string kept1 = e2e::keep(*one, "greeter_screen_1.png"), kept2 = e2e::keep(*two, "greeter_screen_2.png");
    const int w = one->w, h = one->h;
    EXPECT_GT(reddish(*one, 0, h * 3 / 4, w, h / 4), w * h / 16) << kept1;
    EXPECT_GT(reddish(*two, 0, h * 3 / 4, w, h / 4), w * h / 16) << kept2;
    // The screen without the box is darkened over its top 60 % only, from black at 42 % (in
    // linear light) at the top edge to none, with no frosted layer: its clock stands on a
    // lighter red than the active screen's, and below the ramp the wallpaper is as it is.
    EXPECT_NEAR(two->at(w / 8, 1)[0], 180, 6) << kept2;
    EXPECT_NEAR(two->at(w / 8, h * 4 / 5)[0], 230, 3) << kept2;
    EXPECT_LT(one->at(w / 8, h / 3)[0] + 20, two->at(w / 8, h / 3)[0]) << kept1 << " " << kept2;
    // The login box (tiles and password row) lies in the middle band of the first screen,
    // the active one: white ink there; the other screen's middle holds only its pill's text.
    int box1 = box_ink(*one), box2 = box_ink(*two);
    EXPECT_GT(box1, box2 + 200) << kept1 << " " << kept2;

    // Type the password and Enter: the first tile (ada, "Ada Lovelace" first by name) is chosen.
    auto seat = [&](const std::string& c) { return ls.seat(c); };
    const std::string password = "Qz7-typed-marker-42";
    ASSERT_TRUE(seat("seat type-in focused " + comptest::hex_of(password))) << s->comp->log();
    // While it waits in the field, the typed password is held in the secret pages only.
    auto greeter = children(s->comp->proc.pid);
    ASSERT_EQ(greeter.size(), 1u);
    testkit::Copies held;
    for (int i = 0; i < 50 && held.locked == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        held = testkit::copies_in(greeter[0], password);
    }
    EXPECT_GE(held.locked, 1);
    EXPECT_EQ(held.unlocked, 0) << (held.where.empty() ? "" : held.where.front());
    ASSERT_TRUE(seat("seat key-in focused Return")) << s->comp->log();
    int status = s->comp->wait_exit(30000);
    auto texts = greetd->texts();
    ASSERT_EQ(texts.size(), 3u) << s->comp->log();
    EXPECT_EQ(texts[0], R"({"type":"create_session","username":"ada"})");
    EXPECT_EQ(texts[1], R"({"type":"post_auth_message_response","response":")" + password + "\"}");
    EXPECT_EQ(
        texts[2],
        R"({"type":"start_session","cmd":["tanvo-session","--wayland"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo","XDG_CURRENT_DESKTOP=Tanvo"]})");
    EXPECT_EQ(files::read_small_file((ls.state / "tanvo-greeter/last").string(), 4096),
              "user = ada\nsession = tanvo\nscreen = HEADLESS-1\n");
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->comp->log();
    EXPECT_TRUE(s->comp->log_has("the login screen ended (status 0)")) << s->comp->log();
}

TEST(Greeter_End_To_End, ThePointerTakesTheLoginBoxToItsScreen) {
    Login_Screen ls;
    ASSERT_TRUE(ls.start()) << ls.why;
    // The second screen's middle, in the layout the seat moves on.
    auto second = ls.place_of("HEADLESS-2");
    ASSERT_TRUE(second);
    const auto x = second->x + second->w / 2, y = second->y + second->h / 2;
    std::optional<compipc::Picture> one, two;
    auto settled = [&](bool on_second) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            one = ls.capture("HEADLESS-1");
            two = ls.capture("HEADLESS-2");
            if (one && two) {
                int a = box_ink(*one), b = box_ink(*two);
                if (on_second ? b > a + 200 : a > b + 200) return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    ASSERT_TRUE(settled(false)) << ls.s->comp->log();
    ASSERT_TRUE(ls.seat("seat move " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(ls.seat("seat move " + std::to_string(x + 5) + " " + std::to_string(y + 5)));
    bool moved = settled(true);
    std::string kept =
        one && two ? e2e::keep(*one, "greeter_moved_1.png") + e2e::keep(*two, "greeter_moved_2.png") : "";
    EXPECT_TRUE(moved) << kept << ls.s->comp->log();
    // The keyboard went with it: the password typed now logs in from the second screen.
    ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("pw")));
    ASSERT_TRUE(ls.seat("seat key-in focused Return"));
    EXPECT_GE(ls.s->comp->wait_exit(30000), 0);
    EXPECT_EQ(files::read_small_file((ls.state / "tanvo-greeter/last").string(), 4096),
              "user = ada\nsession = tanvo\nscreen = HEADLESS-2\n");
}

// The centre of the pixels (x, y) of a rectangle for which `like` holds; nothing when none do.
template <class Like>
std::optional<std::pair<int, int>> centre_of(const compipc::Picture& p, int x0, int y0, int w, int h, Like like) {
    long sx = 0, sy = 0, n = 0;
    for (int y = std::max(y0, 0); y < std::min(p.h, y0 + h); ++y)
        for (int x = std::max(x0, 0); x < std::min(p.w, x0 + w); ++x)
            if (like(x, y)) sx += x, sy += y, ++n;
    if (n == 0) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// How the session "Tanvo Classic" is chosen from the session menu: a click on its row; the
// keyboard alone (Tab from the password field to the session button, Return opens the menu,
// Down and Return); its number key in the menu opened by a click.
enum class Choice { Click, Keys, Number_Key, Press_Drag };

// The session button: the white ink below the password row and above the bottom bar, in the
// middle of the screen; its centre and the width of its ink (the icons and the session's name).
struct Ink_Box {
    int x = 0, y = 0, w = 0;
};
std::optional<Ink_Box> session_button(const compipc::Picture& p) {
    const int x0 = p.w / 2 - 150, y0 = p.h * 78 / 100;
    auto ink = [&](int x, int y) { return e2e::distance(p.at(x, y), {255, 255, 255, 255}) <= 60; };
    auto c = centre_of(p, x0, y0, 300, p.h * 10 / 100, ink);
    if (!c) return std::nullopt;
    int left = p.w, right = -1;
    for (int y = y0; y < y0 + p.h * 10 / 100; ++y)
        for (int x = x0; x < x0 + 300; ++x)
            if (ink(x, y)) left = std::min(left, x), right = std::max(right, x);
    return Ink_Box{c->first, c->second, right - left};
}

// The middle of each row of the open menu, top to bottom: the menu is the dark grey panel
// (nothing else on the red screen below the tiles is), its rows the runs of lines holding its white ink.
std::vector<std::pair<int, int>> menu_rows(const compipc::Picture& p) {
    auto grey = [&](int x, int y) {
        auto c = p.at(x, y);
        return c[0] < 90 && std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 12;
    };
    int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
    for (int y = p.h * 62 / 100; y < p.h; ++y)  // below the tiles' dark initials
        for (int x = 0; x < p.w; ++x)
            if (grey(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    std::vector<std::pair<int, int>> out;
    if (x1 - x0 < 60 || y1 - y0 < 40) return out;
    int from = -1;
    for (int y = y0; y <= y1 + 1; ++y) {
        bool ink = y <= y1 && e2e::count_like(p, x0, y, x1 - x0, 1, {255, 255, 255, 255}, 60) > 0;
        if (ink && from < 0) from = y;
        if (!ink && from >= 0) {
            if (y - from >= 5) out.push_back({(x0 + x1) / 2, (from + y) / 2});
            from = -1;
        }
    }
    return out;
}

// The login screen with two sessions: the session button at the foot of the login box opens
// the menu, "Tanvo Classic" is chosen from it one way, and the password typed and Return then
// make greetd be asked to start that session's command.
void choose_classic(Choice how, const char* name) {
    Login_Screen ls;
    ASSERT_TRUE(ls.start({.classic = true})) << ls.why;
    std::optional<compipc::Picture> before;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            before = ls.capture("HEADLESS-1");
            return before && box_ink(*before) > 400 && session_button(*before);
        },
        60s))
        << ls.s->comp->log();
    std::string kept = e2e::keep(*before, (std::string(name) + "_before.png").c_str());
    const Ink_Box button = *session_button(*before);
    if (how == Choice::Keys) {
        ASSERT_TRUE(ls.seat("seat key-in focused Tab"));
        ASSERT_TRUE(ls.seat("seat key-in focused Return"));
    } else if (how == Choice::Press_Drag) {
        ASSERT_TRUE(ls.pointer("HEADLESS-1", "press left", button.x, button.y));  // held until the row
    } else {
        ASSERT_TRUE(ls.click("HEADLESS-1", button.x, button.y));
    }
    std::optional<compipc::Picture> open;
    std::vector<std::pair<int, int>> rows;
    bool opened = testkit::wait_for(
        [&] {
            open = ls.capture("HEADLESS-1");
            if (open) rows = menu_rows(*open);
            return rows.size() == 2;
        },
        20s);
    std::string menu_kept = open ? e2e::keep(*open, (std::string(name) + "_menu.png").c_str()) : "";
    ASSERT_TRUE(opened) << kept << menu_kept << " rows " << rows.size();
    switch (how) {
        case Choice::Click: ASSERT_TRUE(ls.click("HEADLESS-1", rows[1].first, rows[1].second)); break;
        case Choice::Keys:
            ASSERT_TRUE(ls.seat("seat key-in focused Down"));
            ASSERT_TRUE(ls.seat("seat key-in focused Return"));
            break;
        case Choice::Number_Key: ASSERT_TRUE(ls.seat("seat key-in focused 2")); break;
        case Choice::Press_Drag:
            ASSERT_TRUE(ls.pointer("HEADLESS-1", "move", (button.x + rows[1].first) / 2,
                                   (button.y + rows[1].second) / 2));
            ASSERT_TRUE(ls.pointer("HEADLESS-1", "move", rows[1].first, rows[1].second));
            ASSERT_TRUE(ls.pointer("HEADLESS-1", "release left", rows[1].first, rows[1].second));
            break;
    }
    // The menu closes and the button names the chosen session ("Tanvo Classic" is wider ink
    // than "Tanvo"); the keyboard is back in the password field, where the password goes.
    std::optional<compipc::Picture> chosen;
    bool closed = testkit::wait_for(
        [&] {
            chosen = ls.capture("HEADLESS-1");
            if (!chosen || !menu_rows(*chosen).empty()) return false;
            auto now = session_button(*chosen);
            return now && now->w > button.w + 40;
        },
        20s);
    std::string chosen_kept = chosen ? e2e::keep(*chosen, (std::string(name) + "_chosen.png").c_str()) : "";
    EXPECT_TRUE(closed) << kept << chosen_kept;
    ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("pw"))) << chosen_kept;
    ASSERT_TRUE(ls.seat("seat key-in focused Return"));
    EXPECT_GE(ls.s->comp->wait_exit(30000), 0) << ls.s->comp->log();
    auto texts = ls.greetd->texts();
    ASSERT_EQ(texts.size(), 3u) << chosen_kept << ls.s->comp->log();
    EXPECT_EQ(texts[1], R"({"type":"post_auth_message_response","response":"pw"})") << "the choice typed nothing";
    EXPECT_EQ(
        texts[2],
        R"({"type":"start_session","cmd":["tanvo-session","--classic"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo-classic","XDG_CURRENT_DESKTOP=Tanvo"]})")
        << chosen_kept;
    EXPECT_EQ(files::read_small_file((ls.state / "tanvo-greeter/last").string(), 4096),
              "user = ada\nsession = tanvo-classic\nscreen = HEADLESS-1\n");
}

TEST(Greeter_End_To_End, AClickOnASessionChoosesIt) {
    choose_classic(Choice::Click, "greeter_session_click");
}
TEST(Greeter_End_To_End, TheKeyboardChoosesASession) {
    choose_classic(Choice::Keys, "greeter_session_keys");
}
TEST(Greeter_End_To_End, ASessionsNumberKeyChoosesIt) {
    choose_classic(Choice::Number_Key, "greeter_session_number");
}
// Pressed on the session button, the menu opens while the button is held; dragged onto
// "Tanvo Classic" and released there, that session is chosen.
TEST(Greeter_End_To_End, PressingTheSessionButtonAndReleasingOnASessionChoosesIt) {
    choose_classic(Choice::Press_Drag, "greeter_session_press_drag");
}

// Without tiles the name is typed: every key of it stays in the name field until Tab or
// Return moves on to the password; the session menu, opened from the keyboard, takes its
// number key for itself. greetd is asked for exactly the name, the password and the session.
TEST(Greeter_End_To_End, ATypedNamePasswordAndSessionKeyAreWhatGreetdIsAsked) {
    for (const char* leave_name : {"\t", "\n"}) {
        SCOPED_TRACE(leave_name[0] == '\t' ? "Tab after the name" : "Return after the name");
        Login_Screen ls;
        ASSERT_TRUE(ls.start({.classic = true, .tiles = false})) << ls.why;
        std::optional<compipc::Picture> shown;
        bool ready = testkit::wait_for(
            [&] {
                shown = ls.capture("HEADLESS-1");
                // The session button's white ink under the fields, on the red wallpaper.
                return shown && whitish(*shown, shown->w / 4, shown->h / 2, shown->w / 2, shown->h * 35 / 100) > 40 &&
                       reddish(*shown, 0, shown->h * 3 / 4, shown->w, shown->h / 4) > shown->w * shown->h / 16;
            },
            60s);
        std::string kept = shown ? e2e::keep(*shown, "greeter_typed_name.png") : "";
        ASSERT_TRUE(ready) << kept << ls.s->comp->log();
        const std::string name = "annabel", password = "Qz-7 pw";
        ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of(name + leave_name + password)));
        // From the password field to the session button (past "Log in"), and its menu opened.
        ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("\t\t\n")));
        std::optional<compipc::Picture> open;
        std::vector<std::pair<int, int>> rows;
        bool opened = testkit::wait_for(
            [&] {
                open = ls.capture("HEADLESS-1");
                if (open) rows = menu_rows(*open);
                return rows.size() == 2;
            },
            20s);
        ASSERT_TRUE(opened) << kept << (open ? e2e::keep(*open, "greeter_typed_menu.png") : "");
        ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("2")));
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                open = ls.capture("HEADLESS-1");
                return open && menu_rows(*open).empty();
            },
            20s));
        ASSERT_TRUE(ls.seat("seat key-in focused Return"));
        EXPECT_GE(ls.s->comp->wait_exit(30000), 0) << ls.s->comp->log();
        auto texts = ls.greetd->texts();
        ASSERT_EQ(texts.size(), 3u) << ls.s->comp->log();
        EXPECT_EQ(texts[0], R"({"type":"create_session","username":")" + name + "\"}");
        EXPECT_EQ(texts[1], R"({"type":"post_auth_message_response","response":")" + password + "\"}");
        EXPECT_EQ(
            texts[2],
            R"({"type":"start_session","cmd":["tanvo-session","--classic"],"env":["XDG_SESSION_TYPE=wayland","XDG_SESSION_DESKTOP=tanvo-classic","XDG_CURRENT_DESKTOP=Tanvo"]})");
    }
}

// Escape in the typed name's field closes nothing and keeps the focus where it is: Tab goes on
// to the password field, and the password typed there is the password, never part of the name.
TEST(Greeter_End_To_End, EscapeInTheNameFieldKeepsTheWayOnToThePassword) {
    Login_Screen ls;
    ASSERT_TRUE(ls.start({.tiles = false})) << ls.why;
    std::optional<compipc::Picture> shown;
    bool ready = testkit::wait_for(
        [&] {
            shown = ls.capture("HEADLESS-1");
            return shown && box_ink(*shown) > 200 &&
                   reddish(*shown, 0, shown->h * 3 / 4, shown->w, shown->h / 4) > shown->w * shown->h / 16;
        },
        60s);
    ASSERT_TRUE(ready) << (shown ? e2e::keep(*shown, "greeter_escape_name.png") : "") << ls.s->comp->log();
    const std::string name = "annabel", password = "Qz-7 pw";
    ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of(name)));
    ASSERT_TRUE(ls.seat("seat key-in focused Escape"));
    ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("\t" + password + "\n")));
    EXPECT_GE(ls.s->comp->wait_exit(30000), 0) << ls.s->comp->log();
    auto texts = ls.greetd->texts();
    ASSERT_GE(texts.size(), 1u) << ls.s->comp->log();
    EXPECT_EQ(texts[0], R"({"type":"create_session","username":")" + name + "\"}");
    ASSERT_EQ(texts.size(), 3u) << ls.s->comp->log();
    EXPECT_EQ(texts[1], R"({"type":"post_auth_message_response","response":")" + password + "\"}");
}

// A screen reader's keyboard monitor watches while an auto-typer sends "name, Tab, password" in one
// burst, ten times: the keys after Tab are told before the greeter says the field they went to is
// a password's, and still the monitor hears no letter of the password; the name it hears.
TEST(Greeter_End_To_End, ABurstOfNameTabPasswordLeaksNoLetterOfThePassword) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    Login_Screen ls;
    ASSERT_TRUE(ls.start({.tiles = false, .session_bus = bus->address})) << ls.why;
    std::optional<compipc::Picture> shown;
    bool ready = testkit::wait_for(
        [&] {
            shown = ls.capture("HEADLESS-1");
            return shown && box_ink(*shown) > 200;
        },
        60s);
    ASSERT_TRUE(ready) << (shown ? e2e::keep(*shown, "greeter_burst.png") : "") << ls.s->comp->log();
    auto monitor = comptest::start_monitor_peer(bus->address, {}, ls.fix.path / "monitor.log");
    ASSERT_TRUE(monitor) << monitor.error() << ls.s->comp->log();
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(ls.seat("seat type-in focused " + comptest::hex_of("ann\tsec")));
        ASSERT_TRUE(ls.seat("seat key-in focused shift+Tab"));
    }
    std::vector<comptest::Heard_Press> heard;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            heard = comptest::heard_presses(monitor->log_text());
            return heard.size() >= 10 * 8;  // the seat gives Shift+Tab as Tab with Shift held
        },
        30s))
        << monitor->log_text();
    EXPECT_EQ(comptest::letters_heard(heard, "secSEC"), "") << monitor->log_text();
    // The name's first letters, typed before any Tab, are heard as they are.
    EXPECT_TRUE(comptest::letters_heard(heard, "an").starts_with("ann")) << monitor->log_text();
    monitor->stop();
}

// The centres of the icons at the bottom left of a screen, left to right: runs of columns
// holding white ink, apart by more than a few pixels.
std::vector<std::pair<int, int>> bottom_left_icons(const compipc::Picture& p) {
    const int y0 = p.h * 85 / 100;
    auto ink = [&](int x, int y) { return e2e::distance(p.at(x, y), {255, 255, 255, 255}) <= 40; };
    std::vector<std::pair<int, int>> out;
    int from = -1, last = -100;
    auto close_run = [&] {
        if (from < 0) return;
        if (auto c = centre_of(p, from, y0, last + 1 - from, p.h - y0, ink)) out.push_back(*c);
        from = -1;
    };
    for (int x = 0; x < p.w / 4; ++x) {
        bool any = false;
        for (int y = y0; y < p.h && !any; ++y) any = ink(x, y);
        if (!any) continue;
        if (x - last > 6) close_run();
        if (from < 0) from = x;
        last = x;
    }
    close_run();
    return out;
}

// logind offers every action. A click on a power button opens its confirmation; Escape
// closes it and nothing is asked; the confirm button asks logind for that action alone.
TEST(Greeter_End_To_End, APowerButtonAsksFirstAndOnlyTheConfirmationActs) {
    Login_Screen ls;
    ASSERT_TRUE(ls.start({.logind = true})) << ls.why;
    auto power_shown = [](const compipc::Picture& p) {
        return bottom_left_icons(p).size() == 3 && box_ink(p) > 400 &&
               reddish(p, 0, p.h * 3 / 4, p.w, p.h / 4) > p.w * p.h / 16;
    };
    std::optional<compipc::Picture> before;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            before = ls.capture("HEADLESS-1");
            return before && power_shown(*before);
        },
        60s))
        << ls.s->comp->log();
    std::string kept = e2e::keep(*before, "greeter_power_buttons.png");
    const auto icons = bottom_left_icons(*before);  // shut down, restart, sleep
    const int w = before->w, h = before->h;
    // The dialog's panel lies over the middle; its confirm button is the accent that was not
    // there before. The tiles' row under it is compared to see the dialog gone (the clock
    // above may have turned a minute).
    const int px = w / 2 - 210, py = h / 2 - 100, pw = 420, ph = 200;
    auto accent = [](e2e::Rgba c) { return c[1] > 140 && c[1] > c[0] + 50 && c[1] > c[2] + 20; };
    std::optional<compipc::Picture> now;
    auto confirm_button = [&]() -> std::optional<std::pair<int, int>> {
        if (!now) return std::nullopt;
        return centre_of(*now, px, py, pw, ph,
                         [&](int x, int y) { return accent(now->at(x, y)) && !accent(before->at(x, y)); });
    };
    auto dialog_open = [&](const char* name) {
        bool open = testkit::wait_for(
            [&] {
                now = ls.capture("HEADLESS-1");
                return now && e2e::count_changed(*before, *now, px, py, pw, ph) > 5000 && confirm_button();
            },
            20s);
        std::string where = now ? e2e::keep(*now, name) : "";
        EXPECT_TRUE(open) << kept << " " << where;
        return open;
    };
    auto dialog_closed = [&](const char* name) {
        bool closed = testkit::wait_for(
            [&] {
                now = ls.capture("HEADLESS-1");
                return now && e2e::count_changed(*before, *now, px, h / 2 + 10, pw, 90) < 1500;
            },
            20s);
        EXPECT_TRUE(closed) << (now ? e2e::keep(*now, name) : "");
        return closed;
    };
    auto asked = [&](const char* call) { return ls.logind_taken().find(call) != std::string::npos; };

    ASSERT_TRUE(ls.click("HEADLESS-1", icons[2].first, icons[2].second));  // sleep
    ASSERT_TRUE(dialog_open("greeter_power_sleep.png"));
    ASSERT_TRUE(ls.seat("seat key-in focused Escape"));
    ASSERT_TRUE(dialog_closed("greeter_power_sleep_dismissed.png"));
    ASSERT_TRUE(ls.click("HEADLESS-1", icons[0].first, icons[0].second));  // shut down
    ASSERT_TRUE(dialog_open("greeter_power_shut_down.png"));
    EXPECT_FALSE(asked("PowerOff ") || asked("Suspend ")) << ls.logind_taken();
    auto confirm = confirm_button();
    ASSERT_TRUE(ls.click("HEADLESS-1", confirm->first, confirm->second));
    EXPECT_TRUE(testkit::wait_for([&] { return asked("PowerOff True"); })) << ls.logind_taken();
    EXPECT_FALSE(asked("Reboot ") || asked("Suspend ")) << ls.logind_taken();
    dialog_closed("greeter_power_taken.png");
}

// The preview: one fullscreen window with the three sample accounts and every power button;
// Escape in the empty password field ends it, and it remembers nobody.
TEST(Greeter_End_To_End, ThePreviewShowsTheSamplesAndEndsOnEscape) {
    std::string why;
    auto s = e2e::start_session(why);
    ASSERT_TRUE(s) << why;
    testkit::Temp_Dir state;
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-greeter").string(), "--preview", "--demo"},
                             {"XDG_STATE_HOME=" + state.path.string(), "GREETD_SOCK="}, why))
        << why;
    auto win = e2e::wait_window(*s, "tanvo-greeter");
    ASSERT_TRUE(win) << s->log();
    // Three sample tiles and "Other user…": four discs along the tiles' row; the power
    // buttons at the bottom left.
    auto tiles_and_power = [&](const compipc::Picture& p) {
        int power = whitish(p, 0, p.h * 85 / 100, p.w / 4, p.h * 15 / 100);
        return box_ink(p) > 400 && power > 20;
    };
    auto shot = e2e::capture_until(*s, win->id, tiles_and_power, 30s);
    ASSERT_TRUE(shot);
    std::string kept = e2e::keep(*shot, "greeter_preview.png");
    EXPECT_TRUE(tiles_and_power(*shot)) << kept;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Escape"));  // the empty password field: quit
    int status = e2e::wait_exit(*s, 20s);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
    EXPECT_FALSE(std::filesystem::exists(state.path / "tanvo-greeter/last"));
}

}  // namespace
}  // namespace veska_greeter
