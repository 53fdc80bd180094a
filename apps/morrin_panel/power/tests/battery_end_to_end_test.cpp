// The battery applet on the software compositor: the panel reads a fixture power-supply
// and backlight tree; a click through the seat opens the pop-up with the charge and the
// time left (saved as the artifact panel-battery.png), and choosing the power saver mode
// runs powerprofilesctl (a stand-in that writes its calls down).
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/morrin_panel/testing/bar_shot.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

namespace battery_end_to_end_test {

using namespace e2e;
using compipc::Picture;

namespace {

constexpr Rgba accent{76, 191, 115, 255};
constexpr int bar_h = 40;

// The first run of the accent at least `min` wide in the rows from y0 to y1 and the
// columns from x0; its row and first column.
std::optional<std::pair<int, int>> accent_run(const Picture& p, int x0, int y0, int y1, int min) {
    for (int y = y0; y < y1 && y < p.h; ++y) {
        int x = x0;
        for (const Run& r : runs_across(p, y, x0, p.w, 30)) {
            if (distance(r.color, accent) <= 30 && r.length >= min) return std::pair{y, x};
            x += r.length;
        }
    }
    return std::nullopt;
}

TEST(Panel_End_To_End, BatteryPopUpShowsTheChargeAndSetsThePowerMode) {
    testkit::Temp_Dir sys;
    auto put = [&](const std::string& name, const std::string& text) {
        std::filesystem::path f = sys.path / name;
        std::filesystem::create_directories(f.parent_path());
        write_file(f, text);
    };
    put("class/power_supply/BAT0/capacity", "62\n");
    put("class/power_supply/BAT0/status", "Discharging\n");
    put("class/power_supply/BAT0/energy_now", "30000000\n");
    put("class/power_supply/BAT0/power_now", "15000000\n");
    put("class/backlight/intel_backlight/max_brightness", "100\n");
    put("class/backlight/intel_backlight/brightness", "40\n");
    std::filesystem::path calls = sys.path / "calls.log";

    comptest::Comp_Options o =
        morrin_panel_test::panel_options("battery", bar_h, {"TANVO_SYSFS_ROOT=" + sys.path.string()});
    o.programs["powerprofilesctl"] = "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n[ \"$1\" = get ] && cat '" +
                                     (sys.path / "profile").string() + "'\nexit 0\n";
    o.programs["brightnessctl"] = "#!/bin/sh\nexit 0\n";
    put("profile", "balanced\n");
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    std::string out = output_names(*s).at(0);

    auto shot = compipc::capture(s->ipc, "out " + out);
    ASSERT_TRUE(shot);
    // The applet: the rightmost ink of the bar.
    int right = morrin_panel_test::rightmost_ink(*shot, bar_h, 60);
    ASSERT_GT(right, 0) << keep(*shot, "panel-battery-bar.png");

    // Open the pop-up: the Balanced button shows in the accent under the bar.
    std::optional<std::pair<int, int>> balanced;
    for (int attempt = 0; attempt < 5 && !balanced; ++attempt) {
        ASSERT_TRUE(seat_click(*s, right - 20, bar_h / 2));
        testkit::wait_for(
            [&] {
                shot = compipc::capture(s->ipc, "out " + out);
                return shot && (balanced = accent_run(*shot, shot->w - 320, bar_h + 4, bar_h + 240, 40));
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(balanced) << keep(*shot, "panel-battery-failed.png");
    std::filesystem::path png = artifact_dir() / "panel-battery.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the battery pop-up: %s\n", png.c_str());
    EXPECT_NE(file_text(calls).find("get"), std::string::npos) << "opening reads the power mode";

    // "Saver", left of "Balanced": the stand-in is asked, and the highlight moves.
    bool set = false;
    for (int attempt = 0; attempt < 5 && !set; ++attempt) {
        ASSERT_TRUE(seat_click(*s, balanced->second - 30, balanced->first + 4));
        set = testkit::wait_for([&] { return file_text(calls).find("set power-saver") != std::string::npos; },
                                std::chrono::seconds(5));
    }
    EXPECT_TRUE(set) << file_text(calls) << keep(*shot, "panel-battery-saver.png");
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            shot = compipc::capture(s->ipc, "out " + out);
            auto now = shot ? accent_run(*shot, shot->w - 320, bar_h + 4, bar_h + 240, 25) : std::nullopt;
            return now && now->second < balanced->second;
        },
        std::chrono::seconds(10)))
        << keep(*shot, "panel-battery-saver.png");
    ASSERT_TRUE(write_png(*shot, artifact_dir() / "panel-battery-saver.png"));
}

}  // namespace

}  // namespace battery_end_to_end_test
