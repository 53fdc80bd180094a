// The clock and weather applets on the compositor: a click on the clock opens the month
// under it, and the weather popover shows the forecast fetched from the stand-in service,
// its weather code drawn with a one-colour icon of the theme.
#include <gtest/gtest.h>

#include "e2e/tests/drive.hpp"
#include "apps/tanvo_shell/applets/tests/forecast_service.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int bar_size = 40;
constexpr e2e::Rgba overcast{20, 200, 90, 255};

// The box of what changed below the bar.
struct Changed {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long count = 0;
};
Changed below_bar(const compipc::Picture& now, const compipc::Picture& before) {
    Changed c;
    for (int y = bar_size + 1; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x)
            if (e2e::distance(now.at(x, y), before.at(x, y)) > 30) {
                c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x);
                c.y0 = std::min(c.y0, y), c.y1 = std::max(c.y1, y);
                ++c.count;
            }
    return c;
}

// "weather-overcast" in hicolor: a square of one colour.
void write_overcast_icon(const fs::path& data_home) {
    fs::path theme = data_home / "icons" / "hicolor";
    fs::create_directories(theme / "scalable" / "status");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/status\n\n"
                                            "[scalable/status]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    std::ofstream(theme / "scalable" / "status" / "weather-overcast.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
           "<rect width=\"48\" height=\"48\" fill=\"#14c85a\"/></svg>\n";
}

// Clicks at (x, y) until `shown` holds of a capture, as a click before the bar takes
// input is lost; the last capture.
template <class Pred>
std::optional<compipc::Picture> click_until(Session& s, const std::string& out, int x, int y, Pred shown) {
    std::optional<compipc::Picture> now;
    eventually(
        [&] {
            if (!s.command("seat click " + std::to_string(x) + " " + std::to_string(y))) return false;
            return eventually(
                [&] {
                    now = s.capture(out);
                    return now && shown(*now);
                },
                8s);
        },
        40s);
    return now;
}

TEST(ShellBarApplets, TheClockOpensItsCalendarUnderItAndTheWeatherShowsTheForecast) {
    Forecast_Service svc;
    ASSERT_TRUE(svc.error.empty()) << svc.error;
    svc.answer(
        "ok\n"
        R"({"current":{"temperature_2m":17.6,"weather_code":3,"is_day":1,"wind_speed_10m":14.2,"wind_direction_10m":200},)"
        R"("daily":{"time":["2025-06-02","2025-06-03","2025-06-04"],"weather_code":[3,3,3],)"
        R"("temperature_2m_max":[19.5,16,22],"temperature_2m_min":[11,9.4,12]}})");
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 40\noutputs = all\nstart = clock\nend = weather\n"},
                       {"weather.conf",
                        "weather = on\nweather_lat = 52.52\nweather_long = 13.405\n"
                        "weather_place = Berlin\n"}});
    ASSERT_TRUE(s);
    auto screens = s->screens();
    ASSERT_EQ(screens.size(), 1u);
    const Screen_Seen& scr = screens[0];
    auto wallpaper = s->capture(scr.name);
    ASSERT_TRUE(wallpaper);
    fs::path data = s->comp->dir.path / "data";
    write_overcast_icon(data);
    std::vector<std::string> env = svc.env;
    env.push_back("XDG_DATA_HOME=" + data.string());
    ASSERT_TRUE(run_shell(*s, env));

    // The forecast arrives: the chip at the bar's end takes the icon's colour.
    std::optional<compipc::Picture> bar;
    ASSERT_TRUE(eventually([&] {
        bar = s->capture(scr.name);
        return bar && e2e::count_like(*bar, scr.rect.w - 120, 0, 120, bar_size, overcast, 30) > 40;
    })) << s->shell_log()
        << svc.server->log_text() << (bar ? e2e::keep(*bar, "shell-weather-chip.png") : "");
    EXPECT_EQ(svc.queries().size(), 1u);

    // The clock: its calendar hangs under it at the bar's start.
    auto cal = click_until(*s, scr.name, 60, bar_size / 2,
                           [&](const compipc::Picture& p) { return below_bar(p, *bar).count > 20000; });
    ASSERT_TRUE(cal) << s->shell_log();
    Changed pop = below_bar(*cal, *bar);
    e2e::write_png(*cal, e2e::artifact_dir() / "shell-calendar.png");
    EXPECT_GT(pop.count, 20000) << e2e::keep(*cal, "shell-calendar.png");
    EXPECT_LE(pop.y0, bar_size + 16) << "hanging from the bar";
    EXPECT_LT(pop.x0, 80) << "under the clock";
    EXPECT_GE(pop.x1 - pop.x0, 252) << "a month is seven 36-pixel days wide";
    EXPECT_GE(pop.y1 - pop.y0, 6 * 32) << "six weeks";
    EXPECT_LT(pop.x1, scr.rect.w / 2) << "at the bar's start, not at its end";

    // The weather popover, at the end, with the forecast's icon in its colour.
    auto weather = click_until(*s, scr.name, scr.rect.w - 30, bar_size / 2, [&](const compipc::Picture& p) {
        return e2e::count_like(p, scr.rect.w / 2, bar_size + 1, scr.rect.w / 2, p.h - bar_size - 1, overcast, 30) >
               30 * 30;
    });
    ASSERT_TRUE(weather);
    e2e::write_png(*weather, e2e::artifact_dir() / "shell-weather.png");
    EXPECT_GT(e2e::count_like(*weather, scr.rect.w / 2, bar_size + 1, scr.rect.w / 2, weather->h - bar_size - 1,
                              overcast, 30),
              30 * 30)
        << "the 36-pixel icon of the current weather" << e2e::keep(*weather, "shell-weather.png");
    EXPECT_EQ(e2e::count_changed(*bar, *weather, 0, bar_size + 1, scr.rect.w / 3, weather->h - bar_size - 1, 30), 0)
        << "the calendar closed when the weather opened";
}

// A popover the pointer opened takes the keyboard into its own surface: the bar's first
// control (the launcher's button) shows no focus ring behind it.
TEST(ShellBarApplets, ThePopoverOfAClickLeavesNoFocusRingOnTheBar) {
    auto s =
        start(1, {{"panels.conf", "version = 3\norder = top\n"},
                  {"panels/top.conf", "edge = top\nsize = 40\noutputs = all\nstart = launcher\ncenter = clock\n"}});
    ASSERT_TRUE(s);
    const Screen_Seen scr = s->screens().at(0);
    auto wallpaper = s->capture(scr.name);
    ASSERT_TRUE(wallpaper);
    ASSERT_TRUE(run_shell(*s));
    std::optional<compipc::Picture> bar, last;
    ASSERT_TRUE(eventually([&] {
        last = std::move(bar);
        bar = s->capture(scr.name);
        return bar && last && e2e::count_changed(*wallpaper, *bar, 0, 0, scr.rect.w, bar_size, 2) > 1000 &&
               e2e::count_changed(*last, *bar, 0, 0, 80, bar_size, 0) == 0;
    })) << s->shell_log();
    auto cal = click_until(*s, scr.name, scr.rect.w / 2, bar_size / 2,
                           [&](const compipc::Picture& p) { return below_bar(p, *bar).count > 20000; });
    ASSERT_TRUE(cal) << s->shell_log();
    // Settled, the popover open: the launcher's corner of the bar as it was.
    ASSERT_TRUE(eventually([&] {
        last = std::move(cal);
        cal = s->capture(scr.name);
        return cal && last && e2e::count_changed(*last, *cal, 0, 0, scr.rect.w, cal->h, 0) == 0;
    }));
    e2e::write_png(*cal, e2e::artifact_dir() / "shell-calendar-bar.png");
    EXPECT_GT(below_bar(*cal, *bar).count, 20000) << "the calendar is open";
    EXPECT_EQ(e2e::count_changed(*bar, *cal, 0, 0, 60, bar_size, 30), 0)
        << "a focus ring on the launcher's button" << e2e::keep(*cal, "shell-calendar-bar.png");
}

}  // namespace
