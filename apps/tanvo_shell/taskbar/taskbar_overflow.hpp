// When a bar runs out of room for its taskbar: as many cells as fit, the rest folded into
// one "+N" cell whose menu lists the hidden applications and windows, the active one kept
// in view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

struct Taskbar_Fold {
    std::vector<Taskbar_Group> shown, hidden;
};
// Splits the groups for `room` along the bar, cells of length `cell` with 4 px between
// them, `rows` cells side by side across the lane: all when they fit, else one place
// less than fits (the "+N" cell takes it), and a hidden active group takes the last
// shown place.
Taskbar_Fold taskbar_fold(std::vector<Taskbar_Group> groups, int rows, float room, float cell);

// The room the taskbar's lane group `n` had in the last layout: from its start to the
// end of the bar section that holds it, less what the applets after it in the section
// reach beyond it. None when the section or the group has no size yet.
struct Fold_Room {
    float room = 0;
    float start = 0, end = 0;  // the lane group's start and end along the bar
    float section_end = 0;     // 0 without a section
};
std::optional<Fold_Room> fold_room(const veska::Tree& t, veska::Node n, bool vertical, Fold_Room& seen);

// The "+N" cell and, when it is open, its menu (`side`: where the menu opens).
struct More_Cell {
    std::uint64_t applet = 0;
    bool side_bar = false, compact = false;
    float width = 0, height = 0;  // the side-bar cell
    veska::Placement side = veska::Placement::Above;
};
void taskbar_more_cell(State& s, veska::Ui& ui, std::span<const Taskbar_Group> hidden, const More_Cell& m);

}  // namespace tanvo_shell
