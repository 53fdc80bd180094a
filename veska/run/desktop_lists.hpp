// The desktop's windows and workspaces as the toolkit keeps them between events (taken
// from the backend after each change, copies owned here), and the taskbar rectangles:
// widgets say which node stands for which window, and at the end of every turn the
// compositor is told where those nodes lie, only when that changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Runtime;

struct Toplevel_Info {
    std::uint64_t id = 0;
    std::uint32_t handle = 0;
    std::string title, app_id;
    std::vector<std::string> outputs;  // names of the screens the window is on
    std::uint64_t parent = 0;          // 0: none or not known
    bool activated = false, maximized = false, minimized = false, fullscreen = false;
};

struct Workspace_Info {
    std::uint64_t id = 0;
    std::string stable_id, name;
    std::int32_t coordinate = -1;
    std::vector<std::string> outputs;  // the screens of its group
    bool active = false, urgent = false, hidden = false;
    bool can_activate = false, can_assign = false;
};

// The lists of the loop's thread, as last taken.
std::span<const Toplevel_Info> known_toplevels();
std::span<const Workspace_Info> known_workspaces();
// Replace them with copies of what the backend lists now (empty without the operation).
void toplevels_take(platform::Backend* b);
void workspaces_take(platform::Backend* b);
// Empties both and gives their storage back.
void desktop_lists_free();

// While a view is built: `node` stands for window `id` (a taskbar button). An id of 0 or
// a node that is not alive records nothing.
void toplevel_spot(Ui& ui, Node node, std::uint64_t id);

// One rectangle told to the compositor.
struct Spot_Rect {
    std::uint64_t id = 0;
    platform::Surface surface{};
    Rect rect;
    bool on_output = false;  // the window lists the screen the surface is on
};

// Appends the rectangles of one surface's spots and drops the spots not declared in its
// latest build.
void toplevel_spots_of(Ui& ui, platform::Surface surface, std::string_view output,
                       std::span<const Toplevel_Info> toplevels, std::vector<Spot_Rect>& out);

struct Spot_Changes {
    std::vector<Spot_Rect> changed;  // those on the window's own screen last
    std::vector<Spot_Rect> gone;     // with zero rectangles, to withdraw them
};
Spot_Changes toplevel_rect_changes(std::span<const Spot_Rect> old, std::span<const Spot_Rect> now);

// The end of a turn: what moved, appeared or went since the last report goes to the
// backend's toplevel_set_rectangle.
void toplevel_rects_report(Runtime& rt);

}  // namespace veska
