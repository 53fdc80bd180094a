// Charts: numeric series over a shared x and y axis as lines, areas, bars or scatter
// markers, with six labelled y ticks, optional vertical grid lines and x labels, a
// readout for the point under the pointer or the keyboard cursor, a legend for more than
// one series and a description that speaks the range and the cursor's point. Small
// inline sparklines share the texts and the area fill.
//
// The chart copies the caller's data, so an unchanged chart costs no repaint; a press on
// a point or Enter on the cursor's point sends a `Chart_Hit`.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "veska/input/keys.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

struct Chart_Series {
    std::string_view name;
    std::span<const Chart_Point> points;
    std::optional<Chart_Kind> kind;  // none: the chart's
    Color color{};                   // all zero: the palette colour of the series' place
};

struct Chart_Opts {
    std::span<const Chart_Series> series;
    Chart_Kind kind = Chart_Kind::Line;
    double x_lo = 0, x_hi = 0;
    std::optional<double> y_max;                 // none: from the data, rounded up to a tick
    double x_grid = 0;                           // x spacing of vertical grid lines; 0 none
    std::span<const std::string_view> x_labels;  // the texts of x = 0, 1, 2 …
    Handler<Chart_Hit> on_hit;
    float width = 0;         // 0: the width offered
    float height = 0;        // 0: 240
    std::string_view label;  // accessible name
    std::string_view note;   // opens the description ("The last three minutes; per cent")
};
// Returns the chart's outer column; its plot is the child with key 1.
Node chart(Ui& ui, const Chart_Opts& o, std::uint64_t key = 0,
           std::source_location loc = std::source_location::current());

// ---- numbers and texts ----

// The round step for a raw step: 1, 2 or 5 times a power of ten at or above it; 1 for raw ≤ 0.
double chart_step(double raw);
// A value with the decimals the step needs, in the tree's locale, thousands grouped.
std::string chart_tick_text(const Tree& t, double value, double step);
// The x text of point `index`: its x label when there is one, else the x value without decimals.
std::string chart_x_text(const Tree& t, Node plot, std::int64_t index, double x);
// The accessible description: the note, kind, series count, range and the cursor's point.
std::string chart_summary(const Tree& t, Node plot, std::string_view note);
// The colour of series i: its own, else the palette's (light or dark with the theme).
Color chart_series_color(const Theme& th, std::int64_t i, Color own);

// The axis bounds of a chart's data (x range given, y from 0).
Chart_Bounds chart_bounds(std::span<const Chart_Series> series, Chart_Kind kind, double x_lo, double x_hi,
                          std::optional<double> y_max);

// ---- painting ----

Vec2 measure_chart(Ui& ui, Node n, Constraints c);
void paint_chart(Tree& t, Node n, Node_Data& nd, Layer& out);
// The plot inside a chart's rectangle: room for tick labels left and x labels below.
Rect chart_plot(Rect r);
float chart_px(const Chart_Bounds& b, Rect plot, double x);
float chart_py(const Chart_Bounds& b, Rect plot, double y);
// Fills between a polyline (x increasing) and a horizontal base, one rectangle per pixel
// column, the columns kept within [x0, x1).
void fill_under(Layer& out, std::span<const Vec2> points, float base, Color color, float x0, float x1);

// ---- pointer and keys ----

struct Chart_Point_At {
    std::int64_t index = -1, series = -1;
    friend bool operator==(const Chart_Point_At&, const Chart_Point_At&) = default;
};
// The nearest point within 24 pixels of pos (a surface point), or none.
Chart_Point_At chart_at(const Tree& t, Node plot, Vec2 pos);
bool chart_hover(Ui& ui, Vec2 pos);
void chart_pointer_leave(Tree& t, Node plot);
bool chart_press_at(Ui& ui, Vec2 pos);
bool chart_key(Ui& ui, Key key, Mods mods);
bool chart_send(Ui& ui, Node plot, std::int64_t series, std::int64_t index);
void chart_readout_set(Tree& t, Node plot, Chart_State& s);

// ---- sparklines ----

struct Sparkline_Opts {
    float width = 56, height = 32;
    Color color{};  // all zero: the theme's primary
    bool fill = false;
    std::optional<float> y_min, y_max;
    std::int64_t span = 0;   // slots; 0 or less: as many as values
    std::string_view label;  // empty: not exposed
};
Node sparkline(Ui& ui, std::span<const float> values, const Sparkline_Opts& o = {}, std::uint64_t key = 0,
               std::source_location loc = std::source_location::current());
void paint_sparkline(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska
