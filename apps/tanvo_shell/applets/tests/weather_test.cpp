// The weather applet: its settings, the request it makes, its refresh periods on an
// injected clock, the answers it keeps and drops, and real fetches by curl from a local
// HTTPS forecast service that logs what it is asked and can fail on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/applets/weather.hpp"
#include "apps/tanvo_shell/applets/tests/forecast_service.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
namespace fs = std::filesystem;

namespace {

// Calls the applet's functions directly on a State whose settings files live in a temporary
// folder. Time is passed in as nanoseconds, so refresh periods are tested without waiting.
// Commands are usually just opened for their URL; the WeatherFetch tests also run them through
// Forecast_Service::run, and one feeds the results back through weather_fetched. Starting a job
// marks the state as fetching, so a test has to deliver an answer or change the settings before it
// can expect another job.
constexpr std::int64_t sec = 1'000'000'000;

struct Weather {
    testkit::Temp_Dir dir{"weather"};
    State s;
    // Only the paths are set: neither file exists until conf writes it. The bar lists the weather
    // because weather_tick starts nothing when no bar shows it or a clock.
    Weather() {
        s.weather_conf = (dir.path / "weather.conf").string();
        s.panel_conf = (dir.path / "panel.conf").string();
        s.bars = {shelltest::bar("top", "edge = top\nend = weather\n")};
    }
    // Replaces the whole file but doesn't reload it; the state changes only at the next
    // weather_read_conf or Conf_Changed event.
    void conf(const std::string& text, const std::string& file = "weather.conf") {
        std::ofstream(dir.path / file) << text;
    }
    // The URL of the job the command starts, freeing its data; "" when it starts none.
    static std::string job_url(veska::Cmd<Msg> c) {
        // The job is not run, so the state it came from stays marked as fetching and further
        // fetches give "" until weather_fetched is called or the settings change.
        if (c.core.kind != veska::Cmd_Kind::Job) return "";
        std::unique_ptr<Weather_Job> j = veska::job_take<Weather_Job>(c.core.data);
        return j->url;
    }
    // The answer carries the generation current at the time of this call. To imitate a late
    // answer, build it before changing the settings.
    Weather_Fetched answer(bool ok, float temp = 12) {
        Weather_Fetched m{.gen = s.weather.gen, .ok = ok};
        m.now.temp = temp;
        return m;
    }
};

constexpr const char* placed = "weather = on\nweather_lat = 48.8566\nweather_long = 2.3522\nweather_place = Paris\n";

}  // namespace

TEST(Weather, SettingsGiveThePlaceAndTheQuery) {
    // Latitude 91 is out of range, while -90 and -180 are accepted as the edges. "On" and "true"
    // switch the weather on and "please" doesn't. In the last case the switch is commented out,
    // yet the place is still read.
    struct Case {
        const char* text;
        const char* lang;  // nullptr: no locale variable
        bool on, have_place;
        const char* query_tail;  // the end of the query, "" when there is no place
    } cases[] = {
        {placed, "en_GB.UTF-8", true, true, "&wind_speed_unit=mph"},
        {placed, "de_DE.UTF-8", true, true, "&wind_speed_unit=kmh"},
        {placed, nullptr, true, true, "&wind_speed_unit=mph"},
        {"weather = true\nweather_lat = 10\nweather_long = 20\nweather_unit = f\nweather_wind = kmh\n", "en_US.UTF-8",
         true, true, "&wind_speed_unit=kmh&temperature_unit=fahrenheit"},
        {"weather = on\nweather_lat = 91\nweather_long = 10\n", nullptr, true, false, ""},
        {"weather = On\nweather_lat = 1\nweather_long = x\n", nullptr, true, false, ""},
        {"weather = please\nweather_lat = 1\nweather_long = x\n", nullptr, false, false, ""},
        {"# weather = on\nweather_lat = -90\nweather_long = -180\nweather_unit = Fahrenheit\n", nullptr, false, true,
         "&wind_speed_unit=mph"},
    };
    for (const Case& c : cases) {
        Weather w;
        // LC_ALL and LC_MEASUREMENT take precedence over LANG, so they are cleared to let each
        // case's LANG decide the wind unit, whatever the machine's own locale.
        shelltest::Env all("LC_ALL", nullptr), meas("LC_MEASUREMENT", nullptr), lang("LANG", c.lang);
        w.conf(c.text);
        weather_read_conf(w.s);
        EXPECT_EQ(w.s.weather.on, c.on) << c.text;
        EXPECT_EQ(w.s.weather.have_place, c.have_place) << c.text;
        if (!c.have_place) {
            // Coordinates that don't form a place are reset to 0, so 91 isn't left behind in the
            // state.
            EXPECT_EQ(w.s.weather.lat, 0);
            continue;
        }
        std::string q = weather_query(w.s.weather);
        EXPECT_TRUE(q.ends_with(c.query_tail)) << q;
    }
    Weather w;
    shelltest::Env lang("LANG", "de_DE.UTF-8");
    w.conf(placed);
    weather_read_conf(w.s);
    EXPECT_EQ(weather_query(w.s.weather),
              "/v1/forecast?latitude=48.8566&longitude=2.3522&current=temperature_2m,weather_code,is_day,"
              "wind_speed_10m,wind_direction_10m&daily=weather_code,temperature_2m_max,temperature_2m_min&"
              "timezone=auto&forecast_days=5&wind_speed_unit=kmh");
}

TEST(Weather, PanelConfServesWhenWeatherConfIsMissingAndThePlaceNameAloneStartsNothing) {
    Weather w;
    w.conf(placed, "panel.conf");
    // The state starts out off and without a place, so the first read counts as a change and
    // returns true.
    EXPECT_TRUE(weather_read_conf(w.s));
    EXPECT_TRUE(w.s.weather.have_place);
    EXPECT_EQ(w.s.weather.place, "Paris");
    std::int64_t gen = w.s.weather.gen;
    // The file now has two weather_place lines and the later one wins. The name isn't part of the
    // request, so the generation stays and no job starts.
    w.conf(std::string(placed) + "weather_place = Lutetia\n");
    EXPECT_EQ(Weather::job_url(weather_update(w.s, {Weather_Kind::Conf_Changed}, 0, 0)), "");
    EXPECT_EQ(w.s.weather.place, "Lutetia");
    EXPECT_EQ(w.s.weather.gen, gen);
    // New coordinates change the request: the generation rises by one and a job starts, even
    // though the clock is still at 0.
    w.conf("weather = on\nweather_lat = 1\nweather_long = 2\n");
    EXPECT_NE(Weather::job_url(weather_update(w.s, {Weather_Kind::Conf_Changed}, 0, 0)), "");
    EXPECT_EQ(w.s.weather.gen, gen + 1);
}

TEST(Weather, RefreshPeriodsOnTheInjectedClock) {
    Weather w;
    w.conf(placed);
    weather_read_conf(w.s);
    std::int64_t t = 1000 * sec;
    // Nothing has been fetched yet, so the time of day plays no part and the tick fetches at once.
    EXPECT_NE(Weather::job_url(weather_tick(w.s, t)), "") << "the first tick fetches";
    EXPECT_EQ(Weather::job_url(weather_tick(w.s, t)), "") << "one at a time";
    weather_fetched(w.s, w.answer(true, 21), t);
    EXPECT_TRUE(w.s.weather.have_forecast);
    // The success was recorded at 1000 s, so a tick at 2799 s does nothing and one at 2800 s
    // fetches: the limit itself counts as due.
    EXPECT_EQ(Weather::job_url(weather_tick(w.s, t + 1799 * sec)), "");
    EXPECT_NE(Weather::job_url(weather_tick(w.s, t + 1800 * sec)), "") << "30 minutes after a success";
    t += 1800 * sec;
    // A failure also sets the time of the last fetch. Failing at 2800 s means nothing at 2919 s
    // and a retry at 2920 s.
    weather_fetched(w.s, w.answer(false), t);
    EXPECT_TRUE(w.s.weather.failed);
    EXPECT_TRUE(w.s.weather.have_forecast) << "a failure keeps the forecast on show";
    EXPECT_EQ(w.s.weather.now.temp, 21);
    EXPECT_EQ(Weather::job_url(weather_tick(w.s, t + 119 * sec)), "");
    EXPECT_NE(Weather::job_url(weather_tick(w.s, t + 120 * sec)), "") << "2 minutes after a failure";
    t += 120 * sec;
    weather_fetched(w.s, w.answer(true), t);
    // Opening the popover refreshes a forecast of 600 s or more.
    EXPECT_EQ(Weather::job_url(weather_update(w.s, {Weather_Kind::Toggle}, 7, t + 599 * sec)), "");
    EXPECT_EQ(w.s.weather_surface, 7u);
    // The forecast is 700 s old, past the limit, but a toggle from the surface already showing the
    // popover closes it before the age is looked at.
    EXPECT_EQ(Weather::job_url(weather_update(w.s, {Weather_Kind::Toggle}, 7, t + 700 * sec)), "") << "closing";
    EXPECT_EQ(w.s.weather_surface, 0u);
    EXPECT_NE(Weather::job_url(weather_update(w.s, {Weather_Kind::Toggle}, 8, t + 600 * sec)), "");
    // No bar with the weather or a clock: no periodic fetch.
    Weather none;
    none.conf(placed);
    weather_read_conf(none.s);
    // This state has never fetched and has a place, so the missing bar entry is the only thing
    // that can hold the tick back. That refusal doesn't mark it as fetching, so the same state can
    // be tried again with a clock.
    none.s.bars = {shelltest::bar("top", "edge = top\nend = tray\n")};
    EXPECT_EQ(Weather::job_url(weather_tick(none.s, t)), "");
    none.s.bars = {shelltest::bar("top", "edge = top\nend = clock\n")};
    EXPECT_NE(Weather::job_url(weather_tick(none.s, t)), "");
}

TEST(Weather, AnAnswerOfAnOlderGenerationIsDropped) {
    Weather w;
    w.conf(placed);
    weather_read_conf(w.s);
    EXPECT_NE(Weather::job_url(weather_fetch(w.s)), "");
    // Built while the old generation is still current, then delivered after the settings have
    // changed.
    Weather_Fetched late = w.answer(true, 5);
    w.conf("weather = on\nweather_lat = 1\nweather_long = 2\n");
    // The first fetch never reported back. The change of settings clears its fetching mark,
    // without which weather_fetch would refuse to start another.
    EXPECT_NE(Weather::job_url(weather_update(w.s, {Weather_Kind::Conf_Changed}, 0, 0)), "")
        << "the new generation fetches at once";
    // The old answer must be dropped before it touches a field: clearing the fetching mark here
    // would allow a second fetch beside the running one.
    weather_fetched(w.s, late, 10 * sec);
    EXPECT_FALSE(w.s.weather.have_forecast);
    EXPECT_TRUE(w.s.weather.fetching) << "the new fetch still runs";
    weather_fetched(w.s, w.answer(true, 6), 11 * sec);
    EXPECT_TRUE(w.s.weather.have_forecast);
    EXPECT_EQ(w.s.weather.now.temp, 6);
}

TEST(Weather, TextsIconsAndTheCompass) {
    // Halves round away from zero, so -0.5 gives -1 and 2.5 gives 3, and -0.4 must not come out as
    // "-0°".
    EXPECT_EQ(weather_deg(-0.4f), "0°");
    EXPECT_EQ(weather_deg(-0.5f), "-1°");
    EXPECT_EQ(weather_deg(2.5f), "3°");
    EXPECT_EQ(weather_deg(2.4f), "2°");
    Weather_State w;
    w.wind_kmh = true;
    w.now.wind = 12.4f;
    for (auto [dir, word] : std::initializer_list<std::pair<int, std::string_view>>{
             {349, "N"}, {348, "NNW"}, {11, "N"}, {12, "NNE"}, {-90, "W"}, {720 + 90, "E"}}) {
        // Sixteen points share the circle, 22.5 degrees each, so N reaches from 348.75 to 11.25:
        // 349 and 11 are N, 348 is NNW and 12 is NNE. Other angles wrap, -90 to 270 and 810 to 90.
        w.now.wind_dir = dir;
        EXPECT_EQ(weather_wind(w), "Wind 12 km/h " + std::string(word)) << dir;
    }
    EXPECT_EQ(weather_label(3), "Overcast");
    // 4 and -3 aren't known codes and get the fallback word, while the icon for 4 is the one for
    // 3.
    EXPECT_EQ(weather_label(4), "Cloudy");
    EXPECT_EQ(weather_label(-3), "Cloudy");
    EXPECT_EQ(weather_icon(4, true).theme, weather_icon(3, true).theme);
    EXPECT_EQ(weather_icon(2, false).theme, "weather-few-clouds-night-symbolic");
    EXPECT_EQ(weather_icon(3, false).theme, "weather-overcast-symbolic") << "no night form";
    EXPECT_EQ(weather_icon(96, true).icon, veska::Icon::Cloud_Lightning);
}

TEST(Weather, SakamotosWeekdayAgreesWithDate) {
    testkit::Temp_Dir dir("weekdays");
    std::ostringstream list;
    std::vector<std::string> dates;
    // 1900 and 2100 are divisible by 4 but aren't leap years, 2000 is one, and 2024 is an ordinary
    // leap year. The 29th of February is added separately.
    for (int y : {1900, 1999, 2000, 2023, 2024, 2100})
        for (int m = 1; m <= 12; ++m)
            for (int d : {1, 15, 28}) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
                dates.push_back(buf);
                list << buf << "\n";
            }
    dates.push_back("2024-02-29");
    list << "2024-02-29\n";
    std::ofstream(dir.path / "dates") << list.str();
    // date reads one date per line and prints its weekday from 0 for Sunday to 6, in the order of
    // the list. -u keeps the local time zone out of it.
    auto r = testkit::run({"date", "-u", "-f", (dir.path / "dates").string(), "+%w"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    for (const std::string& d : dates) {
        // If date printed too few lines, want stays -2, which can't be mistaken for the -1 of an
        // unreadable date.
        int want = -2;
        in >> want;
        EXPECT_EQ(weather_weekday(d), want) << d;
    }
    // A month of 13, a date without leading zeros and a letter among the digits each give -1.
    EXPECT_EQ(weather_weekday("2024-13-01"), -1);
    EXPECT_EQ(weather_weekday("2024-1-1"), -1);
    EXPECT_EQ(weather_weekday("20x4-01-01"), -1);
}

TEST(Weather, AnswersAreReadLenientlyOnlyWhereTheyMayBe) {
    auto n = weather_parse(
        R"({"current":{"temperature_2m":-3.6,"weather_code":71,"is_day":0,"wind_speed_10m":9.8,"wind_direction_10m":359.9},)"
        R"("daily":{"time":["2025-01-06","2025-01-07","bad"],"weather_code":[71,3],"temperature_2m_max":[1,2,3],)"
        R"("temperature_2m_min":[-5,-4,-3]},"extra":true})");
    ASSERT_TRUE(n);
    EXPECT_FLOAT_EQ(n->temp, -3.6f);
    EXPECT_EQ(n->code, 71);
    EXPECT_FALSE(n->day);
    // The direction is cut to a whole number, not rounded: 359.9 gives 359.
    EXPECT_EQ(n->wind_dir, 359);
    // The number of days follows the time list. The code list is one shorter, and the third day is
    // kept with code 0 and, as its date is unreadable, weekday -1.
    ASSERT_EQ(n->n_days, 3);
    EXPECT_EQ(n->days[0].weekday, 1);  // a Monday
    EXPECT_EQ(n->days[2].code, 0) << "a missing element";
    EXPECT_EQ(n->days[2].weekday, -1);
    EXPECT_FALSE(weather_parse(R"({"current":{},"daily":{"time":[]}})")) << "no days";
    // A value of the wrong type rejects the whole answer, unlike the missing list element above.
    EXPECT_FALSE(weather_parse(R"({"current":{"temperature_2m":"warm"},"daily":{"time":["2025-01-01"]}})"));
    EXPECT_FALSE(weather_parse("not json"));
}

namespace {

constexpr const char* good_answer =
    R"({"current":{"temperature_2m":17.6,"weather_code":3,"is_day":1,"wind_speed_10m":14.2,"wind_direction_10m":200},)"
    R"("daily":{"time":["2025-06-02","2025-06-03","2025-06-04"],"weather_code":[3,61,0],)"
    R"("temperature_2m_max":[19.5,16,22],"temperature_2m_min":[11,9.4,12]}})";

}  // namespace

TEST(WeatherFetch, CurlAsksTheServiceTheExactQueryAndFailuresKeepTheForecast) {
    shelltest::Forecast_Service svc;
    ASSERT_TRUE(svc.error.empty()) << svc.error;
    Weather w;
    shelltest::Env lang("LANG", "de_DE.UTF-8"), host("TANVO_WEATHER_HOST", nullptr);
    w.conf(placed);
    weather_read_conf(w.s);
    svc.answer(std::string("ok\n") + good_answer);
    auto got = shelltest::Forecast_Service::run(weather_fetch(w.s));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ok) << svc.server->log_text();
    // The service logged exactly one request, equal to what weather_query builds, so nothing was
    // altered on the way through curl.
    EXPECT_EQ(svc.queries(), std::vector<std::string>{weather_query(w.s.weather)});
    weather_fetched(w.s, *got, 100 * sec);
    ASSERT_TRUE(w.s.weather.have_forecast);
    EXPECT_FLOAT_EQ(w.s.weather.now.temp, 17.6f);
    EXPECT_EQ(w.s.weather.now.n_days, 3);
    EXPECT_EQ(w.s.weather.now.days[1].weekday, 2);  // a Tuesday

    // A 500 and an answer over 1 MiB fail; the forecast stays and the retry comes 2 minutes on.
    for (const char* mode : {"500\n", "big\n"}) {
        svc.answer(mode);
        // weather_fetch doesn't look at the refresh period, and the previous answer has cleared
        // the fetching mark, so each round starts a request at once.
        auto bad = shelltest::Forecast_Service::run(weather_fetch(w.s));
        ASSERT_TRUE(bad) << mode;
        EXPECT_FALSE(bad->ok) << mode;
        weather_fetched(w.s, *bad, 200 * sec);
        EXPECT_TRUE(w.s.weather.failed);
        EXPECT_TRUE(w.s.weather.have_forecast);
        EXPECT_FLOAT_EQ(w.s.weather.now.temp, 17.6f);
        // The failure is recorded at 200 s, so the retry falls due at 320 s and not at 319 s.
        EXPECT_EQ(Weather::job_url(weather_tick(w.s, 319 * sec)), "");
    }
    EXPECT_NE(Weather::job_url(weather_tick(w.s, 320 * sec)), "");
    // One good answer and two failures make three requests. The job from the tick above is only
    // opened for its URL and never reaches the service.
    EXPECT_EQ(svc.queries().size(), 3u);
}

TEST(WeatherFetch, AnAnswerThatDoesNotComeWithinCurlsTimeIsAFailure) {
    shelltest::Forecast_Service svc;
    ASSERT_TRUE(svc.error.empty()) << svc.error;
    Weather w;
    shelltest::Env host("TANVO_WEATHER_HOST", nullptr);
    w.conf(placed);
    weather_read_conf(w.s);
    svc.answer(std::string("slow\n") + good_answer);
    // The applet's curl waits 12 s; giving up is the same after a shorter time.
    constexpr int curl_max_s = 2;
    auto start = std::chrono::steady_clock::now();
    auto got = shelltest::Forecast_Service::run(weather_fetch(w.s, curl_max_s));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok) << "the service answers after 20 s; curl gives up after " << curl_max_s;
    // The limit here is 9 s. The timeout command ends curl at 5 s and kills it at 8 s at the
    // latest, while the service's answer would take 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(curl_max_s + 7));
    EXPECT_EQ(svc.queries().size(), 1u);
}
