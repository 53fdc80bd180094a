// The overlay's state and what input does to it: the selection dragged or a window clicked,
// the annotations drawn, moved and typed, the toolbar and its geometry, the colour copy.
// Coordinates are the layout's (an output's place plus the surface-local position).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_shot/paint/raster.hpp"

namespace morrin_shot {

inline constexpr int ov_max_outputs = 16;
inline constexpr std::array<std::uint32_t, 7> ov_palette{0xE23B3B, 0xF5A623, 0xF8E71C, 0x3DBB57,
                                                         0x2E9BF0, 0xFFFFFF, 0x1A1A1A};
inline constexpr std::uint32_t button_left = 272;

struct Ov_Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
struct Ov_Slot {
    bool present = false;
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;  // place in the layout, configured size
    bool configured = false;
    Picture still;  // the frozen output
};
struct Ov_Win {
    float x = 0, y = 0, w = 0, h = 0;
    std::int64_t id = 0;
};
enum class Ov_Action : std::uint8_t { None, Copy, Save, Record };
enum class Ov_Post : std::uint8_t { None, Save, Record };
struct Ov_Button {
    Ov_Rect r;
    std::string label;
    Ov_Action action = Ov_Action::None;
    bool cancel = false;
    Ov_Tool tool = Ov_Tool::None;
    bool is_tool = false;
};
struct Ov_Layout {
    std::vector<Ov_Button> buttons;
    std::vector<Ov_Rect> swatches;
};

struct Ov {
    bool record = false;
    std::array<Ov_Slot, ov_max_outputs> slots;
    std::vector<Ov_Win> wins;  // clickable, the topmost first
    bool quit = false;
    bool repaint = true;
    Ov_Action action = Ov_Action::None;
    std::int64_t sel_winid = 0, raised_winid = 0;
    Ov_Rect raise_rect;
    Ov_Post post = Ov_Post::None;
    std::string post_geom;
    std::int64_t post_winid = 0;

    float px = 0, py = 0;
    bool have_sel = false;
    float sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // drag start and end
    bool dragging = false;
    bool have_snap = false;
    Ov_Win snap;
    Ov_Tool tool = Ov_Tool::None;
    bool drawing = false;
    float ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    bool text_active = false;
    float text_x = 0, text_y = 0;
    std::string text_buf;
    std::int64_t grab = -1;
    float grab_dx = 0, grab_dy = 0;
    bool press_pending = false;
    float press_x = 0, press_y = 0;
    std::array<std::uint8_t, 3> pick{};
    bool pick_show = false;
    std::vector<Ov_Annot> annots;
    std::uint32_t hex = ov_palette[0];
    std::int64_t size = 28;
    std::int64_t hover = -1;
    bool ctrl = false;
};

// The selection's corners, smallest first.
Ov_Rect ov_selection(const Ov& o);
// The first present slot whose rectangle holds the point (left and top edges in).
std::optional<Ov_Rect> output_at(const Ov& o, float x, float y);
// The frozen pixel at a layout point, from the first slot whose picture holds it.
std::optional<std::array<std::uint8_t, 3>> frozen_pixel(const Ov& o, int x, int y);
// The toolbar beside the selection; empty without one.
Ov_Layout ui_layout(const Ov& o);

// Input; each asks for a repaint where the picture changes. The colour copy and the text
// typed reach `wl-copy` from the key handler.
void ov_on_motion(Ov& o, int slot, double x, double y);
void ov_on_button(Ov& o, std::uint32_t button, bool pressed);
void ov_on_axis(Ov& o, double dx, double dy);
void ov_on_key(Ov& o, std::uint32_t keysym, std::string_view text, bool pressed);
void commit_text(Ov& o);
// The colour under the pointer: its "#RRGGBB", none when no picture lies there.
std::optional<std::string> pick_colour(Ov& o);

// python3 programs over the compositor's JSON: the active outputs as "NAME X Y" lines, and
// the windows that can be clicked as "ID X Y W H" lines (neither minimised nor skipped, and
// less than 85 % covered by the windows listed before them, which lie above).
extern const char* const active_outputs;
extern const char* const clickable_windows;
// The lines of the window filter's answer ("ID X Y W H") as clickable windows.
std::vector<Ov_Win> parse_windows(std::string_view text);
// The lines "NAME X Y" of the output filter's answer.
struct Ov_Out_Pos {
    std::string name;
    int x = 0, y = 0;
};
std::vector<Ov_Out_Pos> parse_outputs(std::string_view text);

// The selection cut from the frozen outputs (black where none lies) with the annotations
// burnt in; empty when the selection has no area or no output has a picture.
Picture crop_region(const Ov& o);

}  // namespace morrin_shot
