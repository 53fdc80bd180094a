// The clock end to end on the project's compositor: a timer typed on the Timers tab
// through the seat counts down on screen, and clock.conf holds it running with the end
// instant the daemon's reader takes from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/clockfile/clockfile.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clock {
namespace {

struct Clock_Window {
    Session& s;
    fs::path state = s.dir.path / "state";
    std::uint32_t id = 0;
    Window win;
    bool start(std::string& error) {
        if (!run_app(s, {(bin_dir() / "tanvo-clock").string()},
                     {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                      "XDG_STATE_HOME=" + state.string(), "TZ=UTC"},
                     error))
            return false;
        auto w = wait_window(s, "tanvo-clock");
        if (!w) {
            error = "no window\n" + s.log();
            return false;
        }
        win = *w;
        id = w->id;
        return compipc::command(s.ipc, "focus id:" + std::to_string(id)).has_value();
    }
    bool keys(const std::string& words) { return compipc::command(s.ipc, "seat " + words).has_value(); }
    template <class Ok>
    std::optional<compipc::Picture> until(Ok ok, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::optional<compipc::Picture> got;
        capture_until(
            s, id,
            [&](const compipc::Picture& p) {
                if (!ok(p)) return false;
                got = p;
                return true;
            },
            deadline);
        return got;
    }
    std::optional<compipc::Picture> settled() {
        if (!settle(s, id)) return std::nullopt;
        return capture_window(s, id);
    }
    // The window as it is now, kept for a failure message.
    std::string shot(const char* name) {
        auto p = capture_window(s, id);
        return p ? keep(*p, name) : std::string("no capture");
    }
};

TEST(Clock_End_To_End, ATypedTimerCountsDownAndIsInClockConf) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Clock_Window c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    auto alarms = c.settled();
    ASSERT_TRUE(alarms) << s->log();
    keep(*alarms, "clock-alarms.png");
    EXPECT_EQ(alarms->w, 520);
    EXPECT_EQ(alarms->h, 640);

    ASSERT_TRUE(c.keys("key-in focused ctrl+2"));
    auto timers = c.until([&](const compipc::Picture& p) { return count_changed(*alarms, p, 0, 60, p.w, 200) > 500; });
    ASSERT_TRUE(timers) << c.shot("clock-timers.png");
    timers = c.settled();
    ASSERT_TRUE(timers);
    keep(*timers, "clock-timers.png");

    // "1:30" typed into the length field and Enter: a card with the time counting down.
    ASSERT_TRUE(click_centre(*s, c.win, {12, 90, 200, 34}));
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) { return count_changed(*timers, p, 12, 90, 200, 34) > 20; }))
        << "the field takes the focus: " << c.shot("clock-field.png");
    ASSERT_TRUE(seat_type(*s, "1:30"));
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) { return count_changed(*timers, p, 12, 90, 200, 34) > 200; }))
        << c.shot("clock-typed.png");
    ASSERT_TRUE(c.keys("key-in focused Return"));
    const std::array<int, 4> card = {12, 180, 496, 160};
    auto counting = c.until(
        [&](const compipc::Picture& p) { return count_changed(*timers, p, card[0], card[1], card[2], card[3]) > 2000; });
    ASSERT_TRUE(counting) << c.shot("clock-started.png");
    const std::string shot = keep(*counting, "clock-timer-running.png");
    // The figure moves on by itself (no input): a later capture differs in the card.
    auto later = c.until(
        [&](const compipc::Picture& p) {
            return count_changed(*counting, p, card[0], card[1], card[2], card[3], 30) > 50;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(later) << "the timer counts down: " << shot;
    keep(*later, "clock-timer-later.png");

    // clock.conf holds the timer running, and the daemon's reader takes the same end.
    const fs::path conf = s->comp->config / "tanvo" / "clock.conf";
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("timer = ") != std::string::npos; }))
        << file_text(conf);
    const std::string text = file_text(conf);
    clockfile::Clock_File mine = clockfile::parse(text), daemon = clockfile::parse(text, clockfile::Reader::Daemon);
    ASSERT_EQ(mine.timers.size(), 1u) << text;
    ASSERT_EQ(daemon.timers.size(), 1u) << text;
    EXPECT_EQ(mine.timers[0].state, clockfile::Timer_State::Run) << text;
    EXPECT_EQ(mine.timers[0].length, 90'000) << text;
    EXPECT_EQ(daemon.timers[0].value, mine.timers[0].value) << text;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_GT(mine.timers[0].value, now_ms) << "it ends in the future";
    EXPECT_LE(mine.timers[0].value, now_ms + 90'000);
    EXPECT_EQ(mine.places.size(), 2u) << "the first save writes the default places: " << text;

    ASSERT_TRUE(c.keys("key-in focused ctrl+q"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

// A clock started on a file another clock wrote opens on its Timers tab when it holds only
// timers, and shows the running timer it finds there.
TEST(Clock_End_To_End, AFileWithOnlyTimersOpensOnTheTimersTab) {
    comptest::Comp_Options o;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    o.config_files = {{"appearance.conf", "theme = light\n"},
                      {"clock.conf", "timer = t1 600000 run " + std::to_string(now_ms + 600'000) + " Pasta\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Clock_Window c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    // The running timer's card: the window draws more than its empty Timers tab would.
    auto first = c.until([](const compipc::Picture& p) { return p.w == 520 && p.h == 640; });
    ASSERT_TRUE(first) << s->log();
    first = c.until([&](const compipc::Picture& p) { return count_changed(*first, p, 12, 180, 496, 160, 30) > 50; },
                    std::chrono::seconds(30));
    ASSERT_TRUE(first) << "the timer counts down: " << c.shot("clock-timers-file.png");
    keep(*first, "clock-timers-file.png");
    ASSERT_TRUE(c.keys("key-in focused ctrl+1"));
    auto alarms = c.until([&](const compipc::Picture& p) { return count_changed(*first, p, 0, 50, p.w, 300) > 2000; });
    ASSERT_TRUE(alarms) << "Ctrl+1 leaves the Timers tab it opened on: " << c.shot("clock-ctrl1.png");
}

// The World tab of a first start shows the two default places; a place found in the dialog
// by typing part of its name is added and saved.
TEST(Clock_End_To_End, APlaceFoundByNameIsAddedToTheWorldTab) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Clock_Window c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    auto alarms = c.settled();
    ASSERT_TRUE(alarms) << s->log();
    ASSERT_TRUE(c.keys("key-in focused ctrl+4"));
    auto world = c.until([&](const compipc::Picture& p) { return count_changed(*alarms, p, 0, 60, p.w, 300) > 2000; });
    ASSERT_TRUE(world) << c.shot("clock-world.png");
    world = c.until([](const compipc::Picture&) { return true; });
    keep(*world, "clock-world.png");

    ASSERT_TRUE(click_centre(*s, c.win, {386, 175, 122, 30}));
    auto dialog = c.until([&](const compipc::Picture& p) { return count_changed(*world, p, 0, 220, p.w, 300) > 5000; });
    ASSERT_TRUE(dialog) << "the dialog opens: " << c.shot("clock-place-dialog.png");
    dialog = c.until([](const compipc::Picture&) { return true; });
    ASSERT_TRUE(seat_type(*s, "mumbai"));
    auto found = c.until([&](const compipc::Picture& p) { return count_changed(*dialog, p, 0, 0, p.w, p.h) > 1500; });
    ASSERT_TRUE(found) << c.shot("clock-place-found.png");
    found = c.until([](const compipc::Picture&) { return true; });
    keep(*found, "clock-place-found.png");

    // The first result, Mumbai, chosen: the dialog closes, a third row shows, and the file
    // holds the three places.
    ASSERT_TRUE(click_centre(*s, c.win, {74, 315, 372, 40}));
    const fs::path conf = s->comp->config / "tanvo" / "clock.conf";
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("world = Asia/Kolkata Mumbai") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << file_text(conf) << c.shot("clock-place-added.png");
    auto added = c.until([&](const compipc::Picture& p) {
        return count_changed(*world, p, 0, 360, p.w, 60) > 1500 && count_changed(*found, p, 50, 210, 420, 220) > 3000;
    });
    ASSERT_TRUE(added) << "a third row below the two: " << c.shot("clock-place-added.png");
    keep(*added, "clock-place-added.png");
    clockfile::Clock_File f = clockfile::parse(file_text(conf));
    ASSERT_EQ(f.places.size(), 3u) << file_text(conf);
    EXPECT_EQ(f.places[0], (clockfile::Place{"America/New_York", "New York"}));
    EXPECT_EQ(f.places[1], (clockfile::Place{"Asia/Tokyo", "Tokyo"}));
}

// Ctrl+N opens the alarm dialog for a new alarm; Save puts the alarm in clock.conf, on,
// and its row on the Alarms tab.
TEST(Clock_End_To_End, ANewAlarmIsSavedFromItsDialog) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Clock_Window c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    auto empty = c.settled();
    ASSERT_TRUE(empty) << s->log();
    ASSERT_TRUE(c.keys("key-in focused ctrl+n"));
    auto dialog = c.until([&](const compipc::Picture& p) { return count_changed(*empty, p, 0, 100, p.w, 400) > 8000; });
    ASSERT_TRUE(dialog) << c.shot("clock-alarm-dialog.png");
    ASSERT_TRUE(settle(*s, c.id));
    dialog = capture_window(*s, c.id);
    ASSERT_TRUE(dialog);
    keep(*dialog, "clock-alarm-dialog.png");

    // Monday chosen, then Save: the alarm is in the file, on, repeating on Mondays.
    ASSERT_TRUE(click_centre(*s, c.win, {74, 282, 44, 22}));
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) { return count_changed(*dialog, p, 70, 280, 60, 50) > 100; }))
        << "the chip and the sentence change: " << c.shot("clock-alarm-monday.png");
    ASSERT_TRUE(click_centre(*s, c.win, {387, 434, 59, 30}));
    const fs::path conf = s->comp->config / "tanvo" / "clock.conf";
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("alarm = ") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << file_text(conf) << c.shot("clock-alarm-saved.png");
    clockfile::Clock_File f = clockfile::parse(file_text(conf), clockfile::Reader::Daemon);
    ASSERT_EQ(f.alarms.size(), 1u) << file_text(conf);
    EXPECT_TRUE(f.alarms[0].on);
    EXPECT_EQ(f.alarms[0].days, 1) << file_text(conf);
    auto row = c.until([&](const compipc::Picture& p) {
        return count_changed(*empty, p, 12, 95, 496, 80) > 1500 && count_changed(*dialog, p, 50, 150, 420, 60) > 1500;
    });
    ASSERT_TRUE(row) << "the alarm's row: " << c.shot("clock-alarm-row.png");
    keep(*row, "clock-alarm-row.png");

    // Its menu, then Delete: the file has no alarm left.
    ASSERT_TRUE(c.keys("click right " + std::to_string(c.win.x + 150) + " " + std::to_string(c.win.y + 130)));
    auto menu = c.until([&](const compipc::Picture& p) { return count_changed(*row, p, 100, 120, 260, 120, 6) > 800; });
    ASSERT_TRUE(menu) << c.shot("clock-alarm-menu.png");
    ASSERT_TRUE(settle(*s, c.id));
    keep(*menu, "clock-alarm-menu.png");
    ASSERT_TRUE(click_centre(*s, c.win, {160, 178, 160, 20}));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("alarm = ") == std::string::npos; },
                                  std::chrono::seconds(20)))
        << file_text(conf) << c.shot("clock-alarm-deleted.png");
    EXPECT_NE(file_text(conf).find("world = "), std::string::npos) << "the rest of the file stays";
}

}  // namespace
}  // namespace veska_clock
