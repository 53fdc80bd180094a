// What the panel keeps of the weather: its settings and the forecast last applied.
#pragma once

#include <cstdint>
#include <string>

#include "apps/panelconf/weather.hpp"

namespace morrin_panel {

struct Weather_State {
    panelconf::Weather_Conf conf;  // weather.conf, else panel.conf
    bool have = false;             // a forecast was applied at least once
    panelconf::Weather_Now now;
    std::string updated;                    // local time of the last good forecast
    std::int64_t fetch_ms = 0, req_ms = 0;  // the last result applied (good or bad), the last request
    std::int64_t applied = 0;               // the worker's result number last applied
    bool open = false;
    float x = -1;
};

}  // namespace morrin_panel
