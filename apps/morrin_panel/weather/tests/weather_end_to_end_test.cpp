// The weather applet on the software compositor: the forecast comes from a stand-in curl
// (first on PATH) answering the request with a canned forecast; a click on the applet
// opens the pop-up (saved as the artifact panel-weather.png).
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/morrin_panel/testing/bar_shot.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The panel options, the ink search, the click and the card check share this height: the click
// lands at y = 20 and the card is looked for from y = 50 down.
constexpr int bar_h = 40;

TEST(Panel_End_To_End, WeatherPopUpShowsTheForecast) {
    testkit::Temp_Dir dir;
    std::filesystem::path asked = dir.path / "asked";
    write_file(dir.path / "answer",
               R"({"current":{"temperature_2m":17.6,"weather_code":3,"is_day":1,"wind_speed_10m":14.2,)"
               R"("wind_direction_10m":200},"daily":{"time":["2025-06-02","2025-06-03","2025-06-04"],)"
               R"("weather_code":[3,61,0],"temperature_2m_max":[19.5,16,22],"temperature_2m_min":[11,9.4,12]}})");
    // LC_ALL is passed to the panel so that the wind unit checked below does not depend on the
    // machine's own locale.
    comptest::Comp_Options o = morrin_panel_test::panel_options("weather", bar_h, {"LC_ALL=en_GB.UTF-8"});
    o.config_files["weather.conf"] = "weather = 1\nweather_lat = 51.5\nweather_long = -0.12\nweather_place = London\n";
    // The script appends each argument on a line of its own, so the whole address can be searched
    // for in the file, then prints the forecast written above.
    o.programs["curl"] = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + asked.string() + "'; done\ncat '" +
                         (dir.path / "answer").string() + "'\n";
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->comp->wait_log("tanvo-panel[HEADLESS-1]: drawn", 60000)) << s->comp->log();
    // The worker asks in its own time, after the bar is drawn, so the request has to be waited
    // for.
    ASSERT_TRUE(testkit::wait_for([&] {
        return file_text(asked).find("latitude=51.5&longitude=-0.12") != std::string::npos;
    })) << file_text(asked);
    EXPECT_NE(file_text(asked).find("wind_speed_unit=mph"), std::string::npos) << "a British locale: mph";
    std::string out = output_names(*s).at(0);

    auto bar_shot = compipc::capture(s->ipc, "out " + out);
    ASSERT_TRUE(bar_shot);
    int right = morrin_panel_test::rightmost_ink(*bar_shot, bar_h, 40);
    ASSERT_GT(right, 0) << keep(*bar_shot, "panel-weather-bar.png");

    // The card under the applet: tall with the two further days.
    std::optional<Picture> shot;
    // Most of a 280 by 160 area (44800 pixels) must differ from a desktop pixel. With this
    // forecast weather_overlay asks for a height of 110 + 50 + 2 * 24 = 208, against 110 while it
    // has none.
    auto card_shown = [&](const Picture& p) {
        Rgba desk = p.at(p.w / 4, p.h - 10);
        return count_unlike(p, p.w - 300, bar_h + 10, 280, 160, desk, 10) > 30000;
    };
    bool open = false;
    // A click toggles the pop-up, so the loop stops at the first capture that shows it: another
    // click would close it again.
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
        ASSERT_TRUE(seat_click(*s, right - 10, bar_h / 2));
        open = testkit::wait_for(
            [&] {
                auto p = compipc::capture(s->ipc, "out " + out);
                // A failed capture counts as not shown yet, and `shot` keeps the last good picture
                // for the failure message.
                if (!p) return false;
                shot = std::move(*p);
                return card_shown(*shot);
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(open) << (shot ? keep(*shot, "panel-weather-failed.png") : "");
    std::filesystem::path png = artifact_dir() / "panel-weather.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the weather pop-up: %s\n", png.c_str());
}

}  // namespace
