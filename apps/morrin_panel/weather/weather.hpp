// The weather applet and pop-up: the forecast of the settings' place, fetched by curl on a
// worker thread of its own (the loop hands it the address and takes its latest result),
// asked again every 30 minutes, or sooner when the pop-up opens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

struct Msg;

// weather.conf (panel.conf where the classic panel kept it) into the state.
void read_weather_conf(Panel& p);
bool wx_wind_kmh(const Weather_State& w);
// The address of the next request.
std::string wx_url(const Weather_State& w);
std::string_view wx_label(int code);
std::string_view wx_glyph(int code, bool day);
// A forecast day's name: the locale's short weekday, or the date as it stands.
std::string wx_day_name(const panelconf::Weather_Day& d);
// One turn of the loop: applies the worker's new result, then asks for the next when due.
void weather_turn(Panel& p, std::int64_t now);

// Weather_Open, Weather_Settings; false for other kinds.
bool weather_update(Panel& p, const Msg& m);

std::vector<morrin::View> applet_weather(morrin::Ctx& ctx, Panel& p);
morrin::View weather_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);

}  // namespace morrin_panel
