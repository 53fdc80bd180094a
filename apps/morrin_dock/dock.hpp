// The dock's state: its settings, the shelf of items, the pointer and animation state the
// loop keeps, and the links to the compositor and the launcher. One record, owned by the
// loop's thread; every procedure of the package takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "sys/prefix/prefix.hpp"

namespace morrin {
struct Renderer;
struct Theme;
struct View;
}  // namespace morrin

namespace morrin_dock {

enum class Dock_Edge : std::uint8_t { Bottom, Left, Right };
enum class Visibility : std::uint8_t { Intellihide, Always, Autohide };

// What dock.conf, panel.conf, appearance.conf and compositor.conf say.
struct Dock_Settings {
    Dock_Edge edge = Dock_Edge::Bottom;
    int icon_px = 48;
    Visibility vis = Visibility::Intellihide;
    std::vector<std::string> pins;
    bool pins_key_seen = false;  // without a pins line the desktop's own pins are the dock's
    bool magnify = false;
    float mag_max = 1.5f;
    bool badges = true;
    bool overview_btn = false;
    bool all_workspaces = false;
    float edge_inset = 0;  // a classic panel's height below the dock
    bool frost = true;
    bool anims = true;
};

// One entry of the compositor's window list.
struct Window {
    std::int64_t id = 0;
    bool skip = false;
    std::string app_id, title;
    bool focused = false, fullscreen = false, minimized = false, urgent = false;
    std::string output;
    std::int64_t ws = 0;
    std::int64_t x = 0, y = 0, width = 0, height = 0;
};

inline constexpr std::string_view launcher_id = "__launcher";
inline constexpr std::string_view overview_id = "__overview";

// One cell of the shelf.
struct Dock_Item {
    std::string id, name, icon;
    bool pinned = false, running = false, focused = false, urgent = false;
    std::ptrdiff_t app = 0;
    bool has_app = false;
    bool launcher = false, overview = false;
    std::vector<std::int64_t> windows;
    std::vector<std::string> titles;
    std::int64_t focused_window = -1;
};

// A launcher-entry badge of an application.
struct Badge {
    std::int64_t count = 0;
    bool count_visible = false;
    double progress = 0;
    bool progress_visible = false;
    bool urgent = false;
};

// What a thumbnail request brings back: the reply's text and the descriptor that came
// with it (owned by the receiver; -1 when none).
struct Thumb_Reply {
    std::string text;
    int fd = -1;
};

// The dock's way to the compositor and to new programs. An empty procedure is a link that
// is not there: requests fail quietly, as without a compositor socket.
struct Links {
    // One request and its reply's text; nullopt when it could not be made.
    std::function<std::optional<std::string>(std::uint32_t type, std::string_view payload)> request;
    // A thumbnail request (ZVO_MSG_GET_THUMBNAIL) with the window id as its payload.
    std::function<Thumb_Reply(std::string_view payload)> thumbnail;
    // Starts an application's command line detached.
    std::function<void(const std::string& command)> launch;
};

// Tests and the loop read the monotonic clock through this.
using Clock = std::int64_t (*)();
std::int64_t steady_ms();

struct Dock {
    Dock_Settings cfg;
    std::string config_dir;  // where the four settings files are
    Links links;
    Clock now = steady_ms;

    std::string my_output;  // TANVO_DOCK_OUTPUT
    int width = 0, height = 0;

    // The shelf.
    std::vector<Dock_Item> items;
    std::shared_ptr<const appdb::App_List> apps;
    std::vector<std::int64_t> vis_cache;  // visible workspaces on this output
    std::int64_t origin_x = 0, origin_y = 0;
    std::int64_t output_w = 0, output_h = 0;  // its output's size in the layout, from the compositor
    bool overlap = false;
    std::int64_t overlap_check = 0;
    bool warned_trunc = false;
    std::string launcher_dir = std::string(prefix::root()) + "/" + std::string(prefix::data_folder());  // the branding pictures

    // The loop.
    bool dirty = false;
    bool ptr_in = false;
    float px = 0, py = 0;
    float scroll_accum = 0;
    int drag_idx = -1;
    bool drag_active = false;
    float press_x = 0, press_y = 0;
    int menu_item = -1;
    bool menu_preview = false;
    std::string menu_app;
    bool menu_redraw = false;
    float reveal = 1, target = 1;
    std::int64_t anim_last = 0;
    float mag_ease = 0;
    std::int64_t mag_last = 0;
    bool mag_frozen = false;
    float mag_fx = 0, mag_fy = 0, mag_bx = 0, mag_by = 0;
    std::int64_t mag_blend_t0 = 0;
    std::string launch_app;
    std::int64_t launch_t0 = 0;
    std::string tip_app;
    std::int64_t tip_t0 = 0;
    bool tip_shown = false;
    std::map<std::string, Badge> badge_map;
    std::int64_t badge_seq = 0;

    // Drawing.
    bool popover_shown = false;
    std::optional<std::array<std::int64_t, 7>> geom_sig;  // the input region last sent
    std::map<std::int64_t, std::array<float, 2>> thumbs;   // window id → thumbnail size
};

}  // namespace morrin_dock
