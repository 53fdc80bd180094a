/*
 * Decides when a forecast is due, fetches it with curl in a job and keeps the result in the state.
 * weather_tick, weather_fresh and weather_update lead to weather_fetch, which marks the state as
 * fetching and returns a job. weather_work runs it using only the data it carries and posts a
 * Weather_Fetched, which weather_fetched merges into the state. A generation number joins the two
 * ends: changed settings raise it, and an answer carrying another number is dropped. The last
 * functions turn weather codes and wind into icons and words.
 */
#include "apps/tanvo_shell/applets/weather.hpp"

#include <yyjson.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/json/json.hpp"
#include "apps/panelconf/weather.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/applets/sysmon.hpp"
#include "sys/spawn/spawn.hpp"

namespace tanvo_shell {

namespace {

using Cmd = veska::Cmd<Msg>;

// The whole text has to be one finite number: "", "12x", " 1" and "inf" all give nothing.
// from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> number(std::string_view text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}


}  // namespace

bool weather_read_conf(State& s) {
    panelconf::Weather_Conf c = panelconf::weather_conf_read(s.weather_conf, s.panel_conf);
    Weather_State& w = s.weather;
    bool now_on = c.on;
    auto la = number(c.lat), lo = number(c.lon);
    bool placed = la && lo && std::fabs(*la) <= 90 && std::fabs(*lo) <= 180;
    // Unusable coordinates all become 0, so going from one bad setting to another doesn't count as
    // a change.
    double nlat = placed ? *la : 0, nlon = placed ? *lo : 0;
    bool fahrenheit = c.fahrenheit;
    // A wind setting overrides the locale, and any text other than these two spellings means mph.
    bool kmh = c.wind ? *c.wind == "km/h" || *c.wind == "kmh" : panelconf::locale_wind_kmh();
    // Compares just what affects the request or whether one is made. The place's name is left out,
    // so renaming it keeps the forecast.
    bool changed = now_on != w.on || placed != w.have_place || nlat != w.lat || nlon != w.lon ||
                   fahrenheit != w.fahrenheit || kmh != w.wind_kmh;
    w.on = now_on, w.have_place = placed, w.lat = nlat, w.lon = nlon, w.fahrenheit = fahrenheit, w.wind_kmh = kmh;
    w.place = std::move(c.place);
    if (changed) {
        // A job already running isn't stopped; the new number makes its answer stale. Clearing the
        // fetching mark lets the next fetch start without waiting for it.
        ++w.gen;
        w.have_forecast = w.fetching = w.fetched = w.failed = false;
    }
    return changed;
}

std::string weather_query(const Weather_State& w) {
    char lat[32], lon[32];
    std::snprintf(lat, sizeof lat, "%.4f", w.lat);
    std::snprintf(lon, sizeof lon, "%.4f", w.lon);
    return panelconf::weather_query(lat, lon, w.wind_kmh, w.fahrenheit);
}

std::string weather_url(const Weather_State& w) {
    return panelconf::weather_base() + weather_query(w);
}

Cmd weather_fetch(State& s, int curl_max_s) {
    Weather_State& w = s.weather;
    // At most one fetch runs per generation. The mark set below is cleared by weather_fetched or
    // by a change of settings.
    if (!w.on || !w.have_place || w.fetching) return {};
    w.fetching = true;
    return veska::job<Msg>(weather_work, Weather_Job{w.gen, weather_url(w), curl_max_s}, {});
}

Cmd weather_tick(State& s, std::int64_t now_ns) {
    const Weather_State& w = s.weather;
    if (!w.on || !w.have_place || w.fetching) return {};
    if (!bars_have(s, "weather") && !bars_have(s, "clock")) return {};
    // last_fetch means nothing until an answer has come, so fetched is tested first. The period
    // counts from the last answer, good or bad.
    if (w.fetched && now_ns - w.last_fetch < (w.failed ? weather_failed_every_ns : weather_ok_every_ns)) return {};
    return weather_fetch(s);
}

Cmd weather_fresh(State& s, std::int64_t now_ns) {
    // A recent failure counts as fresh too: opening the popover then starts nothing, and the retry
    // is left to weather_tick.
    if (s.weather.fetched && now_ns - s.weather.last_fetch < weather_fresh_ns) return {};
    return weather_fetch(s);
}

Cmd weather_update(State& s, const Weather_Event& e, std::uint64_t from, std::int64_t now_ns) {
    switch (e.kind) {
        case Weather_Kind::Conf_Changed:
            if (weather_read_conf(s)) return weather_fetch(s);
            return {};
        case Weather_Kind::Toggle:
            // A toggle from the surface that has the popover closes it; one from another surface
            // moves it there and counts as opening.
            if (s.weather_surface == from) {
                s.weather_surface = 0;
                return {};
            }
            s.weather_surface = from;
            ++s.weather_open_gen;
            return weather_fresh(s, now_ns);
        case Weather_Kind::Close:
            s.weather_surface = 0;
            return {};
        case Weather_Kind::Settings:
            s.weather_surface = 0;
            s.calendar_surface = 0;
            return launch(settings_cmd("weather", ""));
    }
    return {};
}

void weather_fetched(State& s, const Weather_Fetched& m, std::int64_t now_ns) {
    Weather_State& w = s.weather;
    // This test has to come first: a stale answer must not clear the mark of the fetch now
    // running.
    if (m.gen != w.gen) return;
    w.fetching = false;
    w.fetched = true;
    w.failed = !m.ok;
    w.last_fetch = now_ns;
    // After a failure the old forecast and its time stay, and only the flags and last_fetch have
    // changed.
    if (!m.ok) return;
    w.have_forecast = true;
    w.now = m.now;
    w.updated = m.updated;
}




void weather_work(veska::Job& job) {
    std::unique_ptr<Weather_Job> j = veska::job_take<Weather_Job>(job);
    if (!j) return;
    spawn::Options o;
    const std::string curl_max = std::to_string(j->curl_max_s), timeout_max = std::to_string(j->curl_max_s + 3);
    // With a limit of 12 s, timeout ends curl at 15 s and kills it at 18 s, both within the 30 s
    // guard below. -f makes curl exit with an error on an HTTP status such as 500, so an error
    // page isn't parsed.
    o.argv = {"timeout", "-k", "3", timeout_max, "curl", "-fsS", "--max-time", curl_max, j->url};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    // A longer answer is cut and sets out_cut, which counts as a failure, so a partial text is
    // never parsed.
    o.capture_max = weather_answer_max;
    Weather_Fetched m{.gen = j->gen};
    // timeout ends curl 3 s after its own limit and kills it 3 s later; the deadline is only
    // a last guard.
    if (auto r = spawn::run(o, std::chrono::seconds(30)); r && r->exit.exited && r->exit.code == 0 && !r->out_cut)
        if (auto n = weather_parse(r->out)) m.ok = true, m.now = *n;
    m.updated = veska::now_local().time;
    // Posted after a failure as well, since the answer is what clears the fetching mark and starts
    // the retry period.
    veska::job_post(job, Msg{std::move(m)});
}

Weather_Icon weather_icon(int code, bool day) {
    using I = veska::Icon;
    // A negative code turns into a very large number and lands in the default, as does 3, which
    // has one icon for day and night.
    switch (unsigned(code)) {
        case 0:
        case 1:
            return day ? Weather_Icon{I::Sun, "weather-clear-symbolic"}
                       : Weather_Icon{I::Moon, "weather-clear-night-symbolic"};
        case 2:
            return day ? Weather_Icon{I::Cloud_Sun, "weather-few-clouds-symbolic"}
                       : Weather_Icon{I::Cloud_Moon, "weather-few-clouds-night-symbolic"};
        case 45:
        case 48:
            return {I::Cloud_Fog, "weather-fog-symbolic"};
        case 51:
        case 53:
        case 55:
        case 56:
        case 57:
            return {I::Cloud_Drizzle, "weather-showers-symbolic"};
        case 61:
        case 63:
        case 65:
        case 66:
        case 67:
            return {I::Cloud_Rain, "weather-showers-symbolic"};
        case 71:
        case 73:
        case 75:
        case 77:
        case 85:
        case 86:
            return {I::Cloud_Snow, "weather-snow-symbolic"};
        case 80:
        case 81:
        case 82:
            return {I::Cloud_Rain, "weather-showers-scattered-symbolic"};
        case 95:
        case 96:
        case 99:
            return {I::Cloud_Lightning, "weather-storm-symbolic"};
        default:
            return {I::Cloud, "weather-overcast-symbolic"};
    }
}

std::string_view weather_label(int code) {
    std::string_view l = panelconf::weather_label(code);
    return l.empty() ? "Cloudy" : l;
}


std::string weather_wind(const Weather_State& w) {
    char buf[64];
    // The wind is rounded to a whole number, 12.4 to 12. The point's name is copied into a string
    // so that %s gets a terminated text, and that copy lives until the call ends.
    std::snprintf(buf, sizeof buf, "Wind %.0f %s %s", double(w.now.wind), w.wind_kmh ? "km/h" : "mph",
                  std::string(panelconf::wind_point(w.now.wind_dir)).c_str());
    return buf;
}

}  // namespace tanvo_shell
