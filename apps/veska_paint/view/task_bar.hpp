// The floating bar over the bottom of the canvas area: the finder's progress and Stop,
// what to do with the selection, or the smart tools.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// One item of the bar: a button (with its message), a caption or the spinner.
struct Task_Item {
    enum class Kind : std::uint8_t { Button, Text, Spinner };
    Kind kind = Kind::Button;
    std::string label;
    Msg msg;
    veska::Icon icon = veska::Icon::None;
    std::uint64_t key = 0;
    bool disabled = false;
    std::string tip;
};

// The items shown now, the hide button not counted; empty when the bar is not shown.
std::vector<Task_Item> task_items(const State& s);
// Built as the last child of the canvas area's stack of the given size.
void task_bar(State& s, veska::Ui& ui, std::array<float, 2> area);

}  // namespace veska_paint
