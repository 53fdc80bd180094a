// The views of the notification history and the calendar (view.cpp), and the plain
// procedures behind them, for the tests.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"
#include "wl/process.hpp"

namespace morrin_panel {

// The bell applet: its mark, the count of missed notifications, the centre's toggle.
std::vector<morrin::View> applet_bell(morrin::Ctx& ctx, Panel& p);
// The count the bell shows; empty with none missed.
std::string bell_label(const Panel& p);
// The notification centre's drawer at the right edge, beside the bar.
morrin::View center_drawer(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// The toast column at the right edge, beside the bar.
morrin::View toast_region(morrin::Ctx& ctx, Panel& p);
// The month calendar under the clock.
morrin::View calendar_card(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// An application's monogram: its first character on a colour of its name.
morrin::View app_monogram(morrin::Ctx& ctx, std::string_view name, float size);
std::string monogram_letter(std::string_view name);  // "?" for an empty name
int monogram_colour(std::string_view name);          // 0–7

// The centre's groups: an application's listed notifications, newest first; the group of
// the latest comes first. The "Notifications" tab lists the missed ones only.
inline constexpr std::size_t max_rows_per_group = 8;
struct Center_Group {
    std::string app_name;
    std::vector<const Notif*> entries;
};
std::vector<Center_Group> center_groups(const Panel& p);

// Six weeks of seven days from the week's first day; 0 for the cells outside the month.
struct Calendar_Grid {
    std::array<int, 42> days{};
};
Calendar_Grid calendar_grid(const wl::Month_Info& m, int week_start);

}  // namespace morrin_panel
