// The bar: three zones of applets on the panel surface, the one overlay shown below it, the
// applet-button look, and the applets of this package (workspaces, taskbar, clock, the
// start, overview and settings buttons). What the taskbar and the workspace buttons show
// is worked out by plain procedures over the compositor's lists, so it can be checked
// without drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/morrin_panel/core/lists.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

// ---- taskbar ----

struct Tb_Group {
    std::string app_id, title;
    std::int64_t act_window = 0, oldest_window = 0, count = 0;
    bool focused = false, urgent = false;
    std::string key() const { return app_id.empty() ? title : app_id; }
};
// This output's windows (all outputs for an empty name) grouped by application id, or by
// title for windows without one, in the order the list first names them.
std::vector<Tb_Group> group_windows(const std::vector<Window>& windows, std::string_view my_output);
// One taskbar place: a running group, or a pinned application that is not running.
struct Tb_Item {
    std::optional<std::size_t> group;  // index into the groups
    std::string pin;                   // the pinned id when no group runs for it
};
// Pins first, in their order (each its group, exactly by key or else by `appdb::ids_match`,
// or a launcher); then the other groups, oldest window first.
std::vector<Tb_Item> taskbar_order(const std::vector<Tb_Group>& groups, const std::vector<std::string>& pinned);
// The message a left click on a running group sends.
struct Msg;
Msg taskbar_click(const Tb_Group& g);

// ---- workspaces ----

struct Ws_Button {
    std::int64_t num = 0;
    std::string label;
    enum class Look : std::uint8_t { Focused, Busy, Empty } look = Look::Empty;
};
// The buttons of this output's panel (every number up to the larger of `count` and the
// highest for a panel without an output).
std::vector<Ws_Button> workspace_buttons(const std::vector<Workspace>& list, std::string_view my_output,
                                         std::int64_t count);

// ---- the view ----

inline constexpr std::string_view clock_format_24h = "%a %e %b   %H:%M";
inline constexpr std::string_view clock_format_12h = "%a %e %b   %l:%M %p";
std::uint64_t key_id(std::string_view key);  // FNV-1a 64 with the top bit set

// Small view makers the panel's views share.
morrin::View stack(morrin::Stack_Direction d, std::vector<morrin::View> children, float spacing = 0,
                   float padding = 0);
using morrin::text;
morrin::View rect(float w, float h, morrin::Color c, float radius = 0);

// The launcher's search card over a dimmed backdrop, for the area below the bar.
morrin::View launcher_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width);

// The surface's root view: the bar and the overlay area.
morrin::View view_inner(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);
// The names the zones may hold that this panel builds.
bool applet_known(std::string_view name);

}  // namespace morrin_panel
