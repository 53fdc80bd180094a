// The virtualised list: a vertical scroll area that builds only the rows near its
// viewport. `list` opens it and returns the rows to build, [first, last); the caller
// builds exactly those, each as one direct child keyed by its row key, and calls `end`.
//
// Sizing: fixed (every row `row_height`), estimated (`estimated_height` > 0; rows take
// their natural height once laid out) or given (`height_of`). Measured heights and the
// remembered scroll place are kept by row key (`key_of`, else index + 1), so they follow
// rows that move.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "veska/run/handler.hpp"
#include "veska/theme/theme.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct List_Opts {
    std::int64_t count = 0;
    float row_height = 0;        // fixed mode; at least 1
    float estimated_height = 0;  // above 0: estimated mode
    Row_Height height_of = nullptr;
    Row_Key key_of = nullptr;
    void* key_user = nullptr;  // passed to `height_of` and `key_of`
    bool follow_end = false;
    Handler<List_At> on_at;  // variable modes only
    Space gap, padding;
    float flex = 0, height = 0;
    std::string_view label;
    float tail_pad = 0;                             // room after the last row
    Handler<std::array<std::int64_t, 2>> on_range;  // [first, last) whenever it changes
    bool gutter = false;
    float content_width = 0;
};

struct List_Range {
    std::int64_t first = 0, last = 0;
};

List_Range list(Ui& ui, const List_Opts& o, std::uint64_t key = 0,
                std::source_location loc = std::source_location::current());
// The rows built beyond the viewport, above it and below it.
inline constexpr std::int64_t list_rows_above = 3, list_rows_below = 4;

// ---- the algorithms, over one list's state ----
bool list_variable(const List_State& s);
std::uint64_t list_key(const List_State& s, std::int64_t index);
float list_row_height(const List_State& s, std::int64_t index);
// Recomputes `tops` unless they are current.
void list_tops(List_State& s);
// The row whose span holds y; count below the last row.
std::int64_t list_row_at(const List_State& s, float y);
float list_top(const List_State& s, std::int64_t index);
float list_total(const List_State& s);
List_Range list_range(Ui& ui, Node n, const List_State& s);
void list_measure_rows(Ui& ui, Node n, List_State& s);
void list_note_place(Ui& ui, Node n, List_State& s);
void list_keep_place(Ui& ui, Node n, List_State& s, bool to_end);
void list_scroll_to(Ui& ui, Node n, List_State& s, Vec2 point);
// A row's height known before the list measures it (its caller laid it out as its view
// will): the tops after it are right from now on, not from a later build.
void list_row_measured(List_State& s, std::uint64_t key, float height);
bool list_rides_end(Ui& ui, Node n);

// The closing steps of a list scope, run by `end`: spacer, row heights, measuring.
void list_close(Ui& ui, Node n, std::source_location loc);
// After each event batch: notes scroll places and asks for a view when other rows
// came into range.
void list_tick(Ui& ui);

}  // namespace veska
