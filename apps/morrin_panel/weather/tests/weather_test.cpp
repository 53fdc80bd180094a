// The weather applet: the request's exact address for each locale and setting, the words
// and marks, and the worker fetching through a stand-in curl (first on PATH) that writes
// down the address it was given and answers with a canned forecast or fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/testing/shims.hpp"
#include "apps/morrin_panel/weather/weather.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;

namespace {

// The address from the coordinates up to the wind unit. The tests compare whole strings, so the
// order of the parameters counts too, and each expectation adds its own unit.
constexpr std::string_view query_tail =
    "&current=temperature_2m,weather_code,is_day,wind_speed_10m,wind_direction_10m&daily=weather_code,"
    "temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=5&wind_speed_unit=";

TEST(PanelWeather, RequestAddress) {
    testkit::Env_Guard env("TANVO_WEATHER_HOST", nullptr);
    // Without this the locale of whoever runs the test would choose the unit.
    for (const char* v : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) env.unset(v);
    mp::Weather_State w;
    w.conf.lat = "51.5";
    w.conf.lon = "-0.12";
    std::string base = "https://api.open-meteo.com/v1/forecast?latitude=51.5&longitude=-0.12" + std::string(query_tail);
    EXPECT_EQ(mp::wx_url(w), base + "mph") << "no locale at all: mph";
    struct Case {
        const char* var;
        const char* value;
        const char* unit;
    } cases[] = {{"LANG", "en_GB.UTF-8", "mph"},
                 {"LANG", "en_US.UTF-8", "mph"},
                 {"LANG", "de_DE.UTF-8", "kmh"},
                 {"LC_MEASUREMENT", "en_US.UTF-8", "mph"},
                 {"LC_ALL", "fr_FR.UTF-8", "kmh"}};
    // The variables stay set from one case to the next, which tests their rank:
    // LC_MEASUREMENT=en_US gives mph although LANG is still de_DE, then LC_ALL=fr_FR overrides
    // both with kmh.
    for (const Case& c : cases) {
        env.set(c.var, c.value);
        EXPECT_EQ(mp::wx_url(w), base + c.unit) << c.var << "=" << c.value;
    }
    // LC_ALL is still fr_FR here, which gave kmh a moment ago, so mph can come only from the
    // setting.
    w.conf.wind = "mph";
    EXPECT_EQ(mp::wx_url(w), base + "mph") << "the setting wins over the locale";
    // The setting's spelling "km/h" becomes "kmh" in the address. The temperature unit is added at
    // the end, and only for Fahrenheit.
    w.conf.wind = "km/h";
    w.conf.fahrenheit = true;
    EXPECT_EQ(mp::wx_url(w), base + "kmh&temperature_unit=fahrenheit");
}

TEST(PanelWeather, WordsAndMarks) {
    // Halves round away from zero (-0.5 to -1, 2.5 to 3), and -0.4 must not come out as a minus
    // zero.
    struct Deg {
        float t;
        const char* text;
    } degs[] = {{0.4f, "0°"}, {-0.4f, "0°"}, {-0.5f, "-1°"}, {2.5f, "3°"}};
    for (Deg d : degs) EXPECT_EQ(panelconf::weather_deg(d.t), d.text) << d.t;
    // Sixteen points of 22.5 degrees, each centred on its direction: N ends at 11.25, so 11 is N
    // and 12 is NNE, and it begins again at 348.75. A negative angle wraps, so -10 counts as 350.
    struct Point {
        int deg;
        const char* point;
    } points[] = {{11, "N"}, {12, "NNE"}, {348, "NNW"}, {349, "N"}, {-10, "N"}, {200, "SSW"}};
    for (Point p : points) EXPECT_EQ(panelconf::wind_point(p.deg), p.point) << p.deg;
    EXPECT_EQ(mp::wx_label(3), "Overcast");
    EXPECT_EQ(mp::wx_glyph(3, true), "\uf0c2");
    // A code outside the table still gets a dash and the plain cloud, so the view has something to
    // draw.
    EXPECT_EQ(mp::wx_label(100), "—");
    EXPECT_EQ(mp::wx_glyph(100, false), "\uf0c2");
    EXPECT_EQ(mp::wx_label(99), "Thunderstorm + hail");
    EXPECT_EQ(mp::wx_glyph(0, false), "\uf186");
    // A month without its zero, a month 13 and a plain word all come back unchanged. For a good
    // date the test asks only that the text differs, because the weekday's name depends on the
    // locale.
    for (const char* date : {"2025-6-2", "2025-13-02", "soon"})
        EXPECT_EQ(mp::wx_day_name({.weekday = panelconf::weather_weekday(date), .date = date}), date);
    EXPECT_NE(mp::wx_day_name({.weekday = panelconf::weather_weekday("2025-06-03"), .date = "2025-06-03"}),
              "2025-06-03");
}

constexpr const char* good =
    R"({"current":{"temperature_2m":17.6,"weather_code":3,"is_day":1,"wind_speed_10m":14.2,"wind_direction_10m":200},)"
    R"("daily":{"time":["2025-06-02","2025-06-03"],"weather_code":[3,61],)"
    R"("temperature_2m_max":[19.5,16],"temperature_2m_min":[11,9.4]}})";

TEST(PanelWeather, WorkerFetchesAndAFailureKeepsTheForecast) {
    testkit::Temp_Dir dir;
    morrin_panel_test::Shims shims({"curl"});
    std::filesystem::path answer = dir.path / "answer";
    // The stand-in: its arguments one a line after the call's line, then the answer (or a failure).
    shims.add("curl", "for a in \"$@\"; do echo \"arg:$a\" >> '" + shims.log.string() + "'; done\n[ -s '" +
                          answer.string() + "' ] || exit 22\ncat '" + answer.string() + "'");
    std::ofstream(answer) << good;
    testkit::Env_Guard env("TANVO_WEATHER_HOST", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    mp::Panel p;
    // The quote and the semicolon in the longitude must reach curl as plain characters of a single
    // argument, which the search for `wanted` confirms.
    p.weather.conf = {.on = true, .lat = "48.1", .lon = "11.6'; reboot", .place = "Munich"};
    // The start must be over 60000: req_ms begins at 0, and weather_turn holds a request back
    // until more than a minute has passed since it.
    std::int64_t now = 100000;
    // Repeats the loop's turn with the clock standing still while the worker finishes. With `now`
    // unchanged the one-minute limit prevents a second request.
    auto turns_until = [&](auto done) {
        return testkit::wait_for([&] {
            mp::weather_turn(p, now);
            return done();
        });
    };
    ASSERT_TRUE(turns_until([&] { return p.weather.have; })) << shims.calls();
    EXPECT_FLOAT_EQ(p.weather.now.temp, 17.6f);
    EXPECT_EQ(p.weather.now.n_days, 2);
    EXPECT_EQ(p.weather.fetch_ms, now);
    std::string wanted = "arg:https://api.open-meteo.com/v1/forecast?latitude=48.1&longitude=11.6'; reboot" +
                         std::string(query_tail) + "kmh\n";
    EXPECT_NE(shims.calls().find(wanted), std::string::npos) << "the address as one argument\n" << shims.calls();
    std::string updated = p.weather.updated;
    EXPECT_FALSE(updated.empty());

    // Not again within 30 minutes; then a failure keeps the forecast but counts as a fetch.
    std::size_t calls = shims.calls().size();
    // Exactly 30 minutes after the fetch is not yet due, as the comparison is strictly greater;
    // the extra millisecond below tips it over.
    now += 1800000;
    mp::weather_turn(p, now);
    EXPECT_EQ(shims.calls().size(), calls);
    std::ofstream(answer, std::ios::trunc).flush();
    now += 1;
    std::int64_t applied = p.weather.applied;
    // `have` is already true and a failure leaves the forecast alone, so the changed result number
    // is the sign that the failed fetch came in.
    ASSERT_TRUE(turns_until([&] { return p.weather.applied != applied; }));
    EXPECT_TRUE(p.weather.have);
    EXPECT_FLOAT_EQ(p.weather.now.temp, 17.6f);
    EXPECT_EQ(p.weather.updated, updated);
    EXPECT_EQ(p.weather.fetch_ms, now);

    // Opening the pop-up asks again, but not within a minute of the last request.
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Weather_Open});
    EXPECT_TRUE(p.weather.open);
    EXPECT_EQ(p.weather.fetch_ms, 0);
    calls = shims.calls().size();
    // The last request went out at 1900001. Exactly 60000 later is still too soon, and one
    // millisecond more lets it through.
    now += 60000;
    mp::weather_turn(p, now);
    EXPECT_EQ(p.weather.req_ms, now - 60000) << "debounced";
    now += 1;
    mp::weather_turn(p, now);
    // weather_turn sets req_ms itself before handing over the address, so there is no need to wait
    // for the worker here.
    EXPECT_EQ(p.weather.req_ms, now);
}

}  // namespace
