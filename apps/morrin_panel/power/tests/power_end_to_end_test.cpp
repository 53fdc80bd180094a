// The power menu on the software compositor, with python3-dbusmock's logind on a private
// system bus holding a sleep blocker: the power applet opens the menu, the Suspend tile
// asks first and lists the blocker (saved as the artifact panel-power.png), and the
// danger-coloured "Suspend anyway" suspends past the inhibitors (a systemctl stand-in).
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/morrin_panel/testing/bar_shot.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;

// The menu's tiles: the first row holding at least `n` runs 100 to 108 wide of one colour;
// their middles.
std::vector<std::pair<int, int>> tiles(const Picture& p, std::size_t n) {
    for (int y = bar_h + 100; y < p.h - 100; ++y) {
        std::vector<std::pair<int, int>> found;
        int x = 0;
        for (const Run& r : runs_across(p, y, 0, p.w, 4)) {
            if (r.length >= 100 && r.length <= 108) found.push_back({x + r.length / 2, y + 48});
            x += r.length;
        }
        if (found.size() >= n) return found;
    }
    return {};
}

// The middle of the reddish pixels below the bar: the danger-coloured button.
std::optional<std::pair<int, int>> danger_button(const Picture& p) {
    long sx = 0, sy = 0, n = 0;
    for (int y = bar_h + 100; y < p.h / 2; ++y)
        for (int x = p.w / 4; x < p.w * 3 / 4; ++x) {
            auto c = p.at(x, y);
            if (c[0] > c[1] + 70 && c[0] > c[2] + 70) sx += x, sy += y, ++n;
        }
    if (n < 1500) return std::nullopt;  // a button, not the red marks of the tiles
    return std::pair{int(sx / n), int(sy / n)};
}

TEST(Panel_End_To_End, PowerMenuListsTheBlockerAndSuspendsAnyway) {
    auto system = testkit::start_dbus_system();
    ASSERT_TRUE(system) << system.error();
    auto logind = testkit::start_dbusmock({.address = system->address,
                                           .system = true,
                                           .name = "org.freedesktop.login1",
                                           .tmpl = "logind",
                                           .log = system->dir.path / "logind.log"});
    ASSERT_TRUE(logind) << logind.error();
    auto holder = testkit::start_peer(
        {"python3", (testkit::source_dir() / "apps/morrin_panel/power/tests/peers/inhibit.py").string(),
         system->address, "sleep|Firefox|Playing video|block"},
        {}, system->dir.path / "holder.log");
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->wait_output("held")) << holder->output();

    std::filesystem::path calls = system->dir.path / "calls.log";
    comptest::Comp_Options o =
        morrin_panel_test::panel_options("power", bar_h, {"DBUS_SYSTEM_BUS_ADDRESS=" + system->address});
    for (const char* shim : {"systemctl", "loginctl"})
        o.programs[shim] = std::string("#!/bin/sh\necho \"") + shim + " $*\" >> '" + calls.string() + "'\n";
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);

    auto shot = compipc::capture(s->ipc, "out " + out);
    ASSERT_TRUE(shot);
    int right = morrin_panel_test::rightmost_ink(*shot, bar_h, 40);
    ASSERT_GT(right, 0) << keep(*shot, "panel-power-bar.png");

    std::vector<std::pair<int, int>> found;
    for (int attempt = 0; attempt < 5 && found.size() < 5; ++attempt) {
        ASSERT_TRUE(seat_click(*s, right - 6, bar_h / 2));
        testkit::wait_for(
            [&] {
                shot = compipc::capture(s->ipc, "out " + out);
                return shot && (found = tiles(*shot, 5)).size() >= 5;
            },
            std::chrono::seconds(5));
    }
    ASSERT_EQ(found.size(), 5u) << "lock, suspend, log out, reboot, shut down" << keep(*shot, "panel-power-tiles.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-power-tiles.png"));

    std::optional<std::pair<int, int>> anyway;
    for (int attempt = 0; attempt < 5 && !anyway; ++attempt) {
        ASSERT_TRUE(seat_click(*s, found[1].first, found[1].second));
        testkit::wait_for(
            [&] {
                shot = compipc::capture(s->ipc, "out " + out);
                return shot && (anyway = danger_button(*shot));
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(anyway) << "the confirmation with its danger-coloured button" << keep(*shot, "panel-power-failed.png");
    std::filesystem::path png = artifact_dir() / "panel-power.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the power menu's confirmation: %s\n", png.c_str());
    EXPECT_EQ(file_text(calls), "") << "nothing runs before the confirmation";

    bool ran = false;
    for (int attempt = 0; attempt < 5 && !ran; ++attempt) {
        ASSERT_TRUE(seat_click(*s, anyway->first, anyway->second));
        ran = testkit::wait_for(
            [&] { return file_text(calls).find("systemctl suspend --ignore-inhibitors") != std::string::npos; },
            std::chrono::seconds(5));
    }
    EXPECT_TRUE(ran) << file_text(calls);
    holder->end();
}

// The compositor's quit key, Super+Shift+Escape as a keyboard's press reaches its bindings,
// while another program's window has the keyboard: the panel asks "Log out?" over the dimmed
// screen (saved as the artifact panel-log-out.png) and takes the keys. Escape withdraws the
// question and the keyboard goes back to the window; asked again, Tab and Return press Cancel,
// and a click on Cancel the next time: each time the question goes with the menu, and letters
// typed then reach the window; asked once more, Return logs out: the panel tells the
// compositor to end the session.
TEST(Panel_End_To_End, TheQuitKeyAsksToLogOutAndTheQuestionTakesTheKeys) {
    std::string error;
    auto s = start_session(error, morrin_panel_test::panel_options("power", bar_h));
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    const std::string out = output_names(*s).at(0);
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "app", 400, 300);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->comp->log();
    const auto screen = [&]() -> std::optional<Picture> {
        auto p = compipc::capture(s->ipc, "out " + out);
        return p ? std::optional(std::move(*p)) : std::nullopt;
    };
    // The screen at rest below the bar, the window drawn.
    std::optional<Picture> rest, shot;
    ASSERT_TRUE(testkit::wait_for([&] {
        auto now = screen();
        const bool same = now && rest && count_changed(*rest, *now, 0, bar_h, now->w, now->h - bar_h, 8) == 0;
        rest = now;
        return same;
    })) << s->comp->log();
    // The question's card, 120 below the panel's top in the middle, over the dimmed screen.
    const auto asked = [&] {
        shot = screen();
        return shot && count_changed(*rest, *shot, shot->w / 2 - 80, 130, 160, 80, 24) > 160 * 80 / 2;
    };
    const auto quit_key = [&] { return compipc::command(s->ipc, "seat key-in bindings super+shift+Escape"); };
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(testkit::wait_for(asked, std::chrono::seconds(30)))
        << s->comp->log() << (shot ? keep(*shot, "panel-log-out-missing.png") : "");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-log-out.png"));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the question has the keyboard";
    EXPECT_FALSE(s->comp->log_has("a popup's grab")) << s->comp->log();

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings Escape"));
    EXPECT_TRUE(testkit::wait_for([&] { return !asked(); }, std::chrono::seconds(30)))
        << (shot ? keep(*shot, "panel-log-out-escape.png") : "");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the keyboard back to the window";

    // Tab puts the ring on Cancel (saved as panel-log-out-cancel.png), and Return presses it:
    // the session goes on.
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(testkit::wait_for(asked, std::chrono::seconds(30))) << (shot ? keep(*shot, "panel-log-out-3.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    const Picture question = *shot;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings Tab"));
    std::optional<Picture> ring;
    EXPECT_TRUE(testkit::wait_for([&] {
        ring = screen();
        return ring && count_changed(question, *ring, 0, bar_h, ring->w, ring->h - bar_h, 8) > 0;
    })) << "the ring drawn";
    if (ring) write_png(*ring, artifact_dir() / "panel-log-out-cancel.png");
    const auto cancel = ring ? middle_of_change(question, *ring, bar_h) : std::nullopt;
    ASSERT_TRUE(cancel) << "the ring on Cancel";
    // Letters typed after the question went reach the window.
    const auto letters_reach_the_window = [&] {
        cl->keys.clear();
        for (const char* key : {"h", "i"})
            if (!compipc::command(s->ipc, std::string("seat key-in bindings ") + key)) return false;
        return cl->until([&] {
            std::string typed;
            for (const auto& k : cl->keys)
                if (k.pressed) typed += char(k.keysym);
            return typed == "hi";
        });
    };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings Return"));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the question went with the menu";
    EXPECT_TRUE(letters_reach_the_window()) << cl->keys.size() << " keys reached the window";
    EXPECT_FALSE(s->comp->log_has("asked over IPC (exit)")) << "Return on Cancel logged out";

    // Asked again, a click on Cancel does the same.
    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(testkit::wait_for(asked, std::chrono::seconds(30))) << (shot ? keep(*shot, "panel-log-out-4.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    ASSERT_TRUE(seat_click(*s, cancel->first, cancel->second));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the question went with the menu";
    EXPECT_TRUE(testkit::wait_for([&] { return !asked(); }, std::chrono::seconds(30)))
        << (shot ? keep(*shot, "panel-log-out-clicked.png") : "");
    EXPECT_TRUE(letters_reach_the_window()) << cl->keys.size() << " keys reached the window";
    EXPECT_FALSE(s->comp->log_has("asked over IPC (exit)")) << "the click on Cancel logged out";

    ASSERT_TRUE(quit_key());
    ASSERT_TRUE(testkit::wait_for(asked, std::chrono::seconds(30))) << (shot ? keep(*shot, "panel-log-out-2.png") : "");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; }));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings Return"));
    EXPECT_TRUE(s->comp->wait_log("asked over IPC (exit) by tanvo-panel", 30000)) << s->comp->log();
}

// Two screens, the focused window on the second and the pointer on the first: the quit key
// asks on the second screen's panel (saved as panel-log-out-second.png), the first shows nothing.
TEST(Panel_End_To_End, TheQuitKeyAsksOnTheFocusedWindowsScreen) {
    std::string error;
    comptest::Comp_Options o = morrin_panel_test::panel_options("power", bar_h);
    o.outputs = 2;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    for (const char* out : {"HEADLESS-1", "HEADLESS-2"})
        ASSERT_TRUE(s->comp->wait_log(std::string("tanvo-panel[") + out + "]: drawn", 60000)) << s->comp->log();
    const auto screen = [&](const char* out) {
        return compipc::capture(s->ipc, std::string("out ") + out).value_or(Picture{});
    };
    const Picture first = screen("HEADLESS-1"), second = screen("HEADLESS-2");
    ASSERT_GT(first.w, 0);
    ASSERT_GT(second.w, 0);
    // The window opens where the pointer is, on the second screen; then the pointer goes back.
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(first.w + second.w / 2) + " 600"));
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "app", 300, 200);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + std::to_string(first.w / 2) + " 600"));
    ASSERT_TRUE(testkit::wait_for([&] {
        auto windows = compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
        return windows.find("\"HEADLESS-2\"") != std::string::npos;
    })) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    const Picture rest = screen("HEADLESS-2");
    const auto asked = [&](const Picture& now, const Picture& before) {
        return now.w > 0 && count_changed(before, now, now.w / 2 - 80, 130, 160, 80, 24) > 160 * 80 / 2;
    };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+shift+Escape"));
    Picture shot;
    ASSERT_TRUE(testkit::wait_for([&] { return asked(shot = screen("HEADLESS-2"), rest); }, std::chrono::seconds(30)))
        << keep(screen("HEADLESS-1"), "panel-log-out-first.png") << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-log-out-second.png"));
    EXPECT_FALSE(asked(screen("HEADLESS-1"), first)) << "asked on the pointer's screen as well";
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the question has the keyboard";
}

}  // namespace
