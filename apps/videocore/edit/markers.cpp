/*
 * Edits the project's markers and gathers the times a drag can snap to. Markers are addressed by
 * their place in the list, so an index holds only until the next add, removal or sort. Toggling
 * either hands over to marker_remove or appends and sorts again.
 */
#include "apps/videocore/edit/markers.hpp"

#include <algorithm>

#include "ostel/ucd/ucd.hpp"

namespace videocore {

void markers_sort(Project& p) {
    auto& ms = p.markers.edit();
    std::sort(ms.begin(), ms.end(), [](const Marker& a, const Marker& b) { return a.at < b.at; });
}

void marker_toggle(Project& p, Time t) {
    const auto& ms = *p.markers;
    // Returning at the first match also ends the loop before the changed list could be read again.
    for (std::size_t i = 0; i < ms.size(); ++i)
        if (ms[i].at == t) return marker_remove(p, std::int64_t(i));
    p.markers.edit().push_back(Marker{t, {}});
    markers_sort(p);
}

void marker_remove(Project& p, std::int64_t index) {
    if (index < 0 || index >= std::int64_t(p.markers->size())) return;
    auto& ms = p.markers.edit();
    ms.erase(ms.begin() + index);
}

void markers_clear(Project& p) {
    if (!p.markers->empty()) p.markers.edit().clear();
}

void marker_name(Project& p, std::int64_t index, std::string_view name) {
    if (index < 0 || index >= std::int64_t(p.markers->size())) return;
    p.markers.edit()[std::size_t(index)].name = std::string(ostel::ucd::trim_white_space(name));
}

std::vector<Time> snap_points(const Project& p, std::span<const std::uint32_t> leave_out, Time playhead) {
    // Equal times are kept: two clips meeting at 5 s put 5 s in twice.
    std::vector<Time> out{0, playhead};
    for (const auto& c : *p.clips) {
        if (std::find(leave_out.begin(), leave_out.end(), c.id) != leave_out.end()) continue;
        out.push_back(c.at);
        out.push_back(clip_end(c));
    }
    for (const auto& m : *p.markers) out.push_back(m.at);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace videocore
