// The window's parts: the processes page, the performance pages and what they share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_tasks/core/state.hpp"
#include "veska/views/view_maps.hpp"

namespace veska_tasks {

// The table of applications and background processes, its search, row menu and the
// force-quit question.
void processes_view(State& s, veska::Ui& ui);
// The page of the processor, the memory or one device.
void perf_view(const State& s, veska::Ui& ui);

// The accent of a page's graphs, for a light or a dark theme.
veska::Color page_color(const veska::Theme& th, Page_Kind kind);
// The two histories of a device added up, newest with newest.
std::vector<float> sum_hist(const History& a, const History& b);
// "59 min", "2 h 5 min", "1 day 1 h", "2 days 2 h".
std::string uptime_text(double seconds);

// A performance chart's points: the newest value at x = samples, in MB when `megabytes`.
std::vector<veska::Chart_Point> chart_points(std::span<const float> values, int samples, bool megabytes);

}  // namespace veska_tasks
