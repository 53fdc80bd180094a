// The parts of the table and icon view states that scrolling reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <unordered_set>
#include <vector>

#include "veska/geometry.hpp"
#include "veska/node.hpp"
#include "veska/selection.hpp"

namespace veska {

// The marquee band of a table or icon view, in the grid's content coordinates.
struct Grid_Sel {
    bool marquee = false;  // a band is being dragged in this view
    Vec2 m_start, m_cur;
    bool m_add = false;                     // the band adds to `base` (Ctrl on a multi Selection)
    std::unordered_set<std::int64_t> base;  // rows selected when an adding band started
};

struct Table_State {
    Node list{};  // the table's scrolling list
    float row_height = 0;
    std::int64_t count = 0;
    float columns_width = 0;  // sum of the column widths
    Selection* sel = nullptr;  // the application's, during a build and the handlers after it
    Grid_Sel grid;
};

struct Icon_View_State {
    Node list{};  // the view's scrolling list
    std::int64_t count = 0;
    Vec2 tile;  // tile size
    float gap = 0;
    std::int64_t cols = 0;
    bool placed = false;  // items sit in cells of their own
    std::pmr::vector<std::array<std::int32_t, 2>> cells;  // per item: column, row
    Selection* sel = nullptr;
    Grid_Sel grid;
    explicit Icon_View_State(std::pmr::memory_resource* m = std::pmr::get_default_resource()) : cells(m) {}
};

}  // namespace veska
