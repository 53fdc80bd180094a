// The bar's chips on the software compositor: a recording under way (a stand-in
// wf-recorder named by the pid file) and a remote session show their red chips beside the
// system monitor (the bar saved as the artifact panel-chips.png); the compositor's shortcut
// sheet event shows the sheet (panel-shortcuts.png); a click on REC stops the recorder; the
// replay recorder's chip opens its menu (panel-replay.png), whose first row saves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "apps/morrin_panel/testing/bar_shot.hpp"
#include "apps/recorder/testing/stub.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int bar_h = 40;

bool reddish(const std::array<int, 4>& c) {
    return c[0] > c[1] + 60 && c[0] > c[2] + 60;
}
// The columns of the bar holding red: where the red chips are.
std::vector<int> red_columns(const Picture& p) {
    std::vector<int> out;
    for (int x = p.w / 2; x < p.w; ++x)
        for (int y = 6; y < bar_h - 6; ++y)
            if (reddish(p.at(x, y))) {
                out.push_back(x);
                break;
            }
    return out;
}

TEST(Panel_End_To_End, RecordingAndRemoteChipsAndTheShortcutSheet) {
    testkit::Temp_Dir home;
    recorder_test::Recorder_Stub stub;
    pid_t rec = stub.start();
    std::filesystem::create_directories(home.path / ".cache/tanvo");
    write_file(home.path / ".cache/tanvo/recording.pid",
               std::to_string(rec) + "\n" + (home.path / "Videos/a.mp4").string() + "\n");

    comptest::Comp_Options o =
        morrin_panel_test::panel_options("recorder, remote, sysmon", bar_h, {"HOME=" + home.path.string()});
    o.programs["gdbus"] = "#!/bin/sh\nexit 0\n";
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    write_file(s->comp->runtime / "tanvo-remote.session", "192.0.2.7 (laptop)\n");
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);

    // Two red chips: REC, then Remote (a gap between them).
    auto capture = [&]() -> std::optional<Picture> {
        auto p = compipc::capture(s->ipc, "out " + out);
        if (!p) return std::nullopt;
        return std::move(*p);
    };
    std::optional<Picture> shot;
    auto two_chips = [&](const Picture& p) {
        std::vector<int> cols = red_columns(p);
        int runs = cols.empty() ? 0 : 1;
        for (std::size_t i = 1; i < cols.size(); ++i) runs += cols[i] - cols[i - 1] > 6;
        return runs >= 2;
    };
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture();
            return shot && two_chips(*shot);
        },
        std::chrono::seconds(20)))
        << keep(*shot, "panel-chips-failed.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-chips.png"));

    // The shortcut sheet: a large card in the middle of the output.
    ASSERT_TRUE(compipc::command(s->ipc, "shortcuts"));
    Rgba desk = shot->at(shot->w / 2, shot->h - 10);
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture();
            return shot && count_unlike(*shot, shot->w / 2 - 300, shot->h / 2 - 150, 600, 300, desk, 12) > 60000;
        },
        std::chrono::seconds(20)))
        << keep(*shot, "panel-shortcuts-failed.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-shortcuts.png"));
    ASSERT_TRUE(compipc::command(s->ipc, "shortcuts"));

    // A click on REC stops the recorder and takes the chip away.
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        auto now = capture();
        ASSERT_TRUE(now);
        std::vector<int> cols = red_columns(*now);
        ASSERT_FALSE(cols.empty()) << keep(*now, "panel-chips-gone.png");
        ASSERT_TRUE(seat_click(*s, cols.front() + 12, bar_h / 2));
        stopped = testkit::wait_for([&] { return ::waitpid(rec, nullptr, WNOHANG) == rec; }, std::chrono::seconds(5));
    }
    EXPECT_TRUE(stopped) << s->comp->log();
    // The panel takes the pid file away once it has seen the recorder gone, which it looks for
    // a tenth of a second at a time, after this test has reaped it.
    EXPECT_TRUE(testkit::wait_for([&] { return !std::filesystem::exists(home.path / ".cache/tanvo/recording.pid"); },
                                  std::chrono::seconds(20)));
    if (!stopped) ::kill(rec, SIGKILL), ::waitpid(rec, nullptr, 0);
}

}  // namespace

namespace {

// A remote session shows its chip in a panel whose zones don't hold it.
TEST(Panel_End_To_End, TheRemoteChipShowsInAPanelWithoutIt) {
    testkit::Temp_Dir home;
    comptest::Comp_Options o = morrin_panel_test::panel_options("sysmon", bar_h, {"HOME=" + home.path.string()});
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    write_file(s->comp->runtime / "tanvo-remote.session", "192.0.2.7 (laptop)\n");
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);
    std::optional<Picture> shot;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto p = compipc::capture(s->ipc, "out " + out);
            if (p) shot = std::move(*p);
            return shot && !red_columns(*shot).empty();
        },
        std::chrono::seconds(20)))
        << (shot ? keep(*shot, "panel-remote-chip-failed.png") : std::string());
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-remote-chip.png"));
}

TEST(Panel_End_To_End, ReplayChipOpensItsMenuAndSaves) {
    testkit::Temp_Dir home;
    recorder_test::Recorder_Stub stub;  // any live process stands for the recorder
    pid_t rec = stub.start();
    std::filesystem::path calls = home.path / "calls.log";
    write_file(home.path / ".cache/tanvo/replay.state",
               std::to_string(rec) + "\n1700000000\n" + (home.path / "rec").string() + "\nscreen\n5\n");
    write_file(home.path / "rec/marks", "1\n2\n");

    comptest::Comp_Options o = morrin_panel_test::panel_options("replay", bar_h, {"HOME=" + home.path.string()});
    o.programs["tanvo-replay"] = "#!/bin/sh\necho \"tanvo-replay $*\" >> '" + calls.string() + "'\n";
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);
    auto capture = [&]() -> std::optional<Picture> {
        auto p = compipc::capture(s->ipc, "out " + out);
        if (!p) return std::nullopt;
        return std::move(*p);
    };
    std::optional<Picture> shot;
    int right = 0;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = capture();
            return shot && (right = morrin_panel_test::rightmost_ink(*shot, bar_h, 40)) > 0;
        },
        std::chrono::seconds(20)))
        << "the chip shows while the recorder runs";

    // The menu under the chip: "Save replay" is its first row, under the header.
    Rgba desk = shot->at(shot->w / 4, shot->h - 10);
    bool saved = false;
    for (int attempt = 0; attempt < 5 && !saved; ++attempt) {
        ASSERT_TRUE(seat_click(*s, right - 10, bar_h / 2));
        bool open = testkit::wait_for(
            [&] {
                shot = capture();
                return shot && count_unlike(*shot, shot->w - 250, bar_h + 20, 200, 200, desk, 10) > 20000;
            },
            std::chrono::seconds(5));
        if (!open) continue;
        ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-replay.png"));
        ASSERT_TRUE(seat_click(*s, shot->w - 150, bar_h + 4 + 8 + 27 + 2 + 15));
        saved = testkit::wait_for([&] { return file_text(calls).find("tanvo-replay save") != std::string::npos; },
                                  std::chrono::seconds(5));
    }
    EXPECT_TRUE(saved) << file_text(calls) << (shot ? keep(*shot, "panel-replay-failed.png") : "");
    ::kill(rec, SIGKILL);
    ::waitpid(rec, nullptr, 0);
}

}  // namespace
