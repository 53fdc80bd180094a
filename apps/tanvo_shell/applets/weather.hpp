// The weather applet: weather.conf (or panel.conf) read into the state, the forecast
// fetched by curl under timeout on a job, its refresh periods, and the chip, its popover
// and the forecast block the calendar shows too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

inline constexpr std::int64_t weather_ok_every_ns = 1800'000'000'000, weather_failed_every_ns = 120'000'000'000,
                              weather_fresh_ns = 600'000'000'000;
inline constexpr std::size_t weather_answer_max = 1u << 20;

// Reads the settings; true when what is asked of the service changed (then a new
// generation starts and the held forecast is dropped).
bool weather_read_conf(State& s);
// The request's path and query for the held settings.
std::string weather_query(const Weather_State& w);
// The whole address: https://, the host (TANVO_WEATHER_HOST, else api.open-meteo.com) and the query.
std::string weather_url(const Weather_State& w);

// A fetch job when the applet is on with a place and none runs; else nothing. curl gives up
// after `curl_max_s` seconds (the applet's weather_curl_max_s).
inline constexpr int weather_curl_max_s = 12;
veska::Cmd<Msg> weather_fetch(State& s, int curl_max_s = weather_curl_max_s);
// Every Tick: the next fetch when it is due and a bar shows the weather or a clock.
veska::Cmd<Msg> weather_tick(State& s, std::int64_t now_ns);
// A fetch unless one ended less than 600 s ago.
veska::Cmd<Msg> weather_fresh(State& s, std::int64_t now_ns);
veska::Cmd<Msg> weather_update(State& s, const Weather_Event& e, std::uint64_t from, std::int64_t now_ns);
void weather_fetched(State& s, const Weather_Fetched& m, std::int64_t now_ns);

// The job: its data, and its work on the job thread.
struct Weather_Job {
    std::int64_t gen = 0;
    std::string url;
    int curl_max_s = weather_curl_max_s;
};
void weather_work(veska::Job& job);
// The forecast's reading, shared with the classic panel.
using panelconf::weather_parse;
using panelconf::weather_weekday;

struct Weather_Icon {
    veska::Icon icon;
    std::string_view theme;
};
Weather_Icon weather_icon(int code, bool day);
std::string_view weather_label(int code);
using panelconf::weather_deg;
// "Wind 12 km/h NNE".
std::string weather_wind(const Weather_State& w);

void weather_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane);
// The forecast block: heading, now, today's high and low, the further days when asked, and
// when it was fetched.
void weather_details(State& s, veska::Ui& ui, std::uint64_t key, bool show_days);

}  // namespace tanvo_shell
