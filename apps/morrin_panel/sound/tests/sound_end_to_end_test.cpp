// The sound pop-up on the software compositor over a private PipeWire: the applet clicked
// through the seat opens the card with the server's outputs, and dragging its slider to the
// middle sets the default output's volume to about a half.
#include <gtest/gtest.h>

#include "apps/morrin_panel/sound/sound.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "apps/morrin_panel/testing/cards.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/services.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr Rgba accent{76, 191, 115, 255};
constexpr int bar_h = 40;

// A tool run against the private server (its two variables, not its runtime folder).
std::string tool(const std::vector<std::string>& env, std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.env = spawn::env_with(env);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, std::chrono::seconds(10));
    return r ? r->out : std::string();
}

float level(const std::vector<std::string>& env) {
    return morrin_panel::parse_volume(tool(env, {"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"})).level.value_or(-1);
}

TEST(Panel_End_To_End, TheSoundPopUpShowsTheOutputsAndItsSliderSetsTheVolume) {
    auto pw = testkit::start_sound_server("tq");
    ASSERT_TRUE(pw) << pw.error();
    std::vector<std::string> env = {"PIPEWIRE_RUNTIME_DIR=" + pw->runtime.string(), "PULSE_SERVER=" + pw->pulse_server};
    tool(env, {"pactl", "load-module", "module-null-sink", "sink_name=second",
               "sink_properties=device.description=Second"});
    tool(env, {"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "0.20"});
    ASSERT_TRUE(testkit::wait_for([&] { return std::abs(level(env) - 0.2f) < 0.01f; }));

    std::string error;
    auto s = panel_testing::start_panels(error, {.env = env}, panel_testing::bar_with("volume"));
    ASSERT_TRUE(s) << error;

    // The applet is the last thing on the right; clicked, its card shows below the bar.
    std::optional<Picture> shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
    ASSERT_TRUE(shot && shot->w > 0);
    const int w = shot->w;
    const int card_x = w - 8 - 320, card_top = bar_h + 4;
    Rgba desk = shot->at(w / 2, bar_h + 300);
    auto card_shows = [&](const Picture& p) { return count_unlike(p, card_x + 20, card_top + 20, 280, 100, desk) > 2000; };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", w - 30, bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(*shot)) << keep(*shot, "panel-sound-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-sound.png"));

    // The slider: the accent fill of 20 % on the row below the title, the thumb, then the bare
    // track (the longest run after the fill) to its end.
    int row_y = -1, fill_x = -1, track_end = -1;
    for (int y = card_top + 30; y < card_top + 120 && row_y < 0; ++y) {
        int x = card_x;
        bool in_fill = false;
        int longest = 0;
        for (const e2e::Run& r : runs_across(*shot, y, card_x, card_x + 320, 30)) {
            if (!in_fill && distance(r.color, accent) <= 40 && r.length >= 10) {
                in_fill = true;
                fill_x = x;
            } else if (in_fill && r.length > longest && distance(r.color, accent) > 40) {
                longest = r.length;
                track_end = x + r.length;
            }
            x += r.length;
        }
        if (in_fill && longest >= 50) row_y = y;
    }
    ASSERT_GE(row_y, 0) << keep(*shot, "panel-sound-noslider.png");
    // Pressed in the middle of the track: the level jumps there.
    const std::string middle = std::to_string((fill_x + track_end) / 2) + " " + std::to_string(row_y);
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + middle));
    ASSERT_TRUE(compipc::command(s->ipc, "seat press left " + middle));
    float got = -1;
    EXPECT_TRUE(testkit::wait_for([&] {
        got = level(env);
        return std::abs(got - 0.5f) < 0.05f;
    })) << got << "\n" << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat release left"));
    const float half = level(env);

    // Over the applet the wheel moves the volume by 5 % a notch (up: louder), and the middle
    // button mutes.
    const std::string applet = std::to_string(w - 30) + " " + std::to_string(bar_h / 2);
    ASSERT_TRUE(compipc::command(s->ipc, "seat move " + applet));
    // Each once, its effect waited for.
    auto until = [&](const std::string& input, auto done) {
        return compipc::command(s->ipc, input) && testkit::wait_for(done, std::chrono::seconds(60));
    };
    EXPECT_TRUE(until("seat scroll 0 -15", [&] { return std::abs(level(env) - (half + 0.05f)) < 0.015f; }))
        << half << " → " << level(env);
    auto muted = [&] { return morrin_panel::parse_volume(tool(env, {"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"})).muted; };
    ASSERT_FALSE(muted());
    EXPECT_TRUE(until("seat click middle " + applet, muted));
    shot = compipc::capture(s->ipc, "out HEADLESS-1").value_or(Picture{});
    if (shot->w > 0) write_png(*shot, artifact_dir() / "panel-sound-half.png");
    pw->stop();
}

}  // namespace

namespace {

// A bar at the bottom: the card opens above it, inside the output, at its right end.
TEST(Panel_End_To_End, ABottomBarsSoundCardOpensAboveIt) {
    std::string error;
    auto s = panel_testing::start_panels(error, {}, panel_testing::bar_with("volume", "position = bottom\n"));
    ASSERT_TRUE(s) << error;
    Picture shot = panel_testing::capture(*s, "HEADLESS-1");
    ASSERT_GT(shot.w, 0);
    const int w = shot.w, h = shot.h;
    Rgba desk = shot.at(w / 2, h / 2);
    // The card's lowest 60 rows, just above the bar; nothing of it at the top.
    auto card_shows = [&](const Picture& p) {
        return count_unlike(p, w - 8 - 300, h - bar_h - 4 - 60, 280, 50, desk) > 2000 &&
               count_unlike(p, w - 8 - 300, 10, 280, 100, desk) == 0;
    };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", w - 30, h - bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(shot)) << keep(shot, "panel-sound-bottom-failed.png") << "\n"
                                  << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("") << "\n"
                                  << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-sound-bottom.png"));
}

// Clicked over a focused window, the card takes the keys: typed letters reach neither the
// window nor anything else, Escape closes the card, and the keyboard goes back to the window.
TEST(Panel_End_To_End, TheSoundCardOpenedOverAFocusedWindowTakesTheKeys) {
    std::string error;
    auto s = panel_testing::start_panels(error, {}, panel_testing::bar_with("volume"));
    ASSERT_TRUE(s) << error;
    auto cl = comptest::connect(*s->comp);
    ASSERT_TRUE(cl);
    auto win = comptest::open_window(*cl, "editor", 400, 300);
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << s->comp->log();
    Picture shot = panel_testing::capture(*s, "HEADLESS-1");
    ASSERT_GT(shot.w, 0);
    const int w = shot.w;
    const Rgba desk = shot.at(w - 100, bar_h + 400);
    const auto card_shows = [&](const Picture& p) {
        return count_unlike(p, w - 8 - 300, bar_h + 24, 280, 100, desk) > 2000;
    };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", w - 30, bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(shot)) << keep(shot, "panel-sound-keys-failed.png") << s->comp->log();
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-sound-over-window.png"));
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus != win->surface; })) << "the card has the keyboard";
    for (const char* key : {"a", "b", "Escape"})
        ASSERT_TRUE(compipc::command(s->ipc, std::string("seat key-in bindings ") + key));
    EXPECT_TRUE(testkit::wait_for([&] {
        shot = panel_testing::capture(*s, "HEADLESS-1");
        return shot.w > 0 && !card_shows(shot);
    })) << keep(shot, "panel-sound-escape-failed.png");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the keyboard back to the window";
    EXPECT_TRUE(cl->keys.empty()) << cl->keys.size() << " key events reached the window";
}

}  // namespace

namespace {

// Now playing on the compositor: a playing music player on a private session bus shows its
// title in the bar and in the card, whose next button reaches that player.
TEST(Panel_End_To_End, NowPlayingShowsAndItsNextButtonReachesThePlayer) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir dir;
    auto script = testkit::source_dir() / "apps/morrin_panel/sound/tests/mpris_player.py";
    auto player = testkit::spawn({"python3", script.string(), "tunes", "Playing", "The Band", "A Long Song Title"},
                                 {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, .log = dir.path / "tunes.log"});
    ASSERT_TRUE(player) << player.error();
    ASSERT_TRUE(testkit::wait_for([&] { return player->log_text().find("ready") != std::string::npos; }));

    std::string error;
    auto s = panel_testing::start_panels(error, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}},
                                         panel_testing::bar_with("volume", "now_playing = true\n"));
    ASSERT_TRUE(s) << error;
    Picture shot = panel_testing::capture(*s, "HEADLESS-1");
    ASSERT_GT(shot.w, 0);
    const int w = shot.w;
    Rgba bar = shot.at(w / 2 + 200, bar_h / 2);
    // The title, left of the volume, within a few of the panel's three-second reads.
    auto title_shows = [&](const Picture& p) { return count_unlike(p, w - 260, 8, 180, bar_h - 16, bar, 40) > 100; };
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            shot = panel_testing::capture(*s, "HEADLESS-1");
            return title_shows(shot);
        },
        std::chrono::seconds(20)))
        << keep(shot, "panel-now-playing-failed.png");

    const int card_x = w - 8 - 320, card_top = bar_h + 4;
    Rgba desk = shot.at(w / 2, bar_h + 400);
    auto card_shows = [&](const Picture& p) { return count_unlike(p, card_x + 20, card_top + 20, 280, 100, desk) > 2000; };
    shot = panel_testing::click_and_wait(*s, "HEADLESS-1", w - 20, bar_h / 2, card_shows);
    ASSERT_TRUE(card_shows(shot)) << keep(shot, "panel-now-playing-card-failed.png");
    // The now-playing row's buttons end at the card's right padding: the first raised run
    // down that edge below the slider is the next button.
    Rgba card = shot.at(card_x + 4, card_top + 40);
    int next_y = -1, y = card_top + 40;
    for (const e2e::Run& r : runs_down(shot, card_x + 320 - 12 - 8, card_top + 40, card_top + 200, 2)) {
        if (next_y < 0 && r.length >= 16 && r.length <= 40 && distance(r.color, card) >= 3) next_y = y + r.length / 2;
        y += r.length;
    }
    ASSERT_GE(next_y, 0) << keep(shot, "panel-now-playing-nonext.png");
    ASSERT_TRUE(write_png(shot, artifact_dir() / "panel-now-playing.png"));
    ASSERT_TRUE(seat_click(*s, card_x + 320 - 12 - 8, next_y));
    EXPECT_TRUE(testkit::wait_for([&] { return player->log_text().find("called Next") != std::string::npos; }))
        << player->log_text();
    player->stop();
}

}  // namespace
