// The parts of the table and icon view states that scrolling reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <vector>

#include "veska/geometry.hpp"
#include "veska/node.hpp"

namespace veska {

struct Table_State {
    Node list{};  // the table's scrolling list
    float row_height = 0;
};

struct Icon_View_State {
    Node list{};  // the view's scrolling list
    std::int64_t count = 0;
    Vec2 tile;  // tile size
    float gap = 0;
    std::int64_t cols = 0;
    bool placed = false;  // items sit in cells of their own
    std::pmr::vector<std::array<std::int32_t, 2>> cells;  // per item: column, row
    explicit Icon_View_State(std::pmr::memory_resource* m = std::pmr::get_default_resource()) : cells(m) {}
};

}  // namespace veska
