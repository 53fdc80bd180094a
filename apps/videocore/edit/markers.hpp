// Timeline markers, and the times a drag snaps to.
#pragma once

#include <string_view>
#include <vector>

#include "apps/videocore/edit/links.hpp"

namespace videocore {

// Removes the marker at exactly `t`, or adds an unnamed one there.
void marker_toggle(Project& p, Time t);
void marker_remove(Project& p, std::int64_t index);
void markers_clear(Project& p);
// Names a marker, white space trimmed from both ends.
void marker_name(Project& p, std::int64_t index, std::string_view name);
// Sorts the markers by time (after one was moved).
void markers_sort(Project& p);
// 0, the playhead, the edges of every clip not being dragged and every marker, ascending.
std::vector<Time> snap_points(const Project& p, std::span<const std::uint32_t> leave_out, Time playhead);

}  // namespace videocore
