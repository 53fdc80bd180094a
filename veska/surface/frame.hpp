// Frame production: one open surface's tree laid out, painted and presented with its
// damage, and the surface state that frame production works on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/cmd.hpp"
#include "platform/backend.hpp"
#include "veska/paint/render.hpp"
#include "veska/tree/node.hpp"

namespace gpu {
struct Renderer;
enum class Target_Fault : std::uint8_t;
}

namespace veska {

struct Ui;

// The part of an open surface that frame production works on.
struct Surface_Frame {
    // Set when the surface opens or is configured.
    Ui* ui = nullptr;
    gpu::Renderer* renderer = nullptr;
    gpu::Target target{};  // 0 while the surface has none
    // Opened while the renderer's device was still being made ahead: the surface has no
    // drawable nor target until that device is taken (`frame_take_device`), and its first
    // frame is drawn on the CPU and shown from memory meanwhile (`shown_ahead`), the
    // device's frame following on the same surface at the same size.
    bool ahead = false, shown_ahead = false;
    platform::Backend* backend = nullptr;
    platform::Surface surface{};
    platform::Vec2 size{};
    platform::Vec2u size_px{};
    float scale = 1;
    bool transparent = false;
    bool debug_events = false, debug_frames = false;
    std::array<float, 4> app_clear{};
    Page_Host host;
    std::uint64_t epoch_ns = 0;  // origin of the surface clock (raw monotonic clock)
    bool input_areas = false, backdrop_areas = false;
    bool applet = false;
    platform::Edge edge{};
    bool edge_known = false;
    bool fill_w = false, fill_h = false;  // the layer surface spans its screen on that axis
    platform::Vec2 layer_size{};
    const platform::Layer_Placement* placement = nullptr;
    platform::Vec2 screen_size{};
    platform::Vec2 unrolled{};  // the size before a roll-up; (0, 0) when not rolled up
    // A popup surface's frame: the overlay node it draws, and the tree position shown at
    // the surface's top-left corner.
    Node popup{};
    Vec2 popup_origin;
    // How long the first frame waits for the theme icons it shows; 0: not at all.
    double icons_wait_ms = 200;

    // Owned by frame production.
    double build_ms = 0, asked_ms = 0, frame_now_ms = 0;
    std::vector<Draw_Cmd> list;  // the flattened paint list
    std::vector<gpu::Cmd> cmds;
    std::vector<gpu::Vec4> damage_px;  // empty: the whole surface
    bool frame_asked = false;
    std::uint64_t frames = 0;
    platform::Vec2u drawn_px{};
    bool repaint_all = false;
    bool hide_enabled = false, hidden = false;
    // Hidden and slid out, the surface waits at the screen's edge (no margin on its hide
    // edge), so the strip that brings it back lies where the pointer stops; it stays there
    // while the pointer is on it.
    bool at_edge = false;
    std::uint8_t hide_edge = 4;  // a platform::Edge; 4 or more: none
    float hide_strip = 0;
    platform::Vec2 hide_offset{};
    std::array<float, 4> edge_color{}, fill{};
    float radius = 0;
    gpu::Corners square;
    platform::Vec2 layer_sent{}, layer_measured{};
    std::uint64_t layer_layouts = 0;
    std::array<std::int32_t, 2> hint_sent{};
    platform::Vec2 hint_size{};
    std::uint8_t hint_edge = 4;
    std::uint64_t hint_layouts = 0;
    gpu::Render_Result last_result = gpu::Render_Result::OK;
    // Each scroll area's offset and place at the last frame drawn, for telling the renderer
    // of a scroll (`scroll_moved`).
    struct Scroll_Seen {
        Node node{};
        Vec2 offset;
        Rect abs;
    };
    std::vector<Scroll_Seen> scrolls_seen;
};

// The renderer's page procedures as the render step asks for them: glyph and icon atlas
// pages with one level, picture pages with their mip chain.
Page_Host page_host_of(gpu::Renderer& r);

// Takes a configure's sizes (zero members keep the stored ones) and brings the surface's
// GPU target in line: made from the drawable once pixels are known, else resized. The
// renderer's fault when a target was wanted and could not be made, else None.
gpu::Target_Fault frame_configure(Surface_Frame& f, platform::Vk_Surface drawable, platform::Vec2 size,
                                  platform::Vec2u size_px, float scale);

// Before a surface's first target is made: what its first frame draws is painted and its
// glyphs, icons and pictures rasterised into the engine's atlases (no texture pages made
// yet), so that this work overlaps the device still being made ahead. The tree is laid out.
void frame_rehearse(Surface_Frame& f, float scale);
// Lays out, paints and presents one frame of the surface, or nothing when the surface
// has no GPU target, no pixels, or nothing changed on it.
void do_frame(Surface_Frame& f);

// The backend's redraw hook: draws the surface at once, at the size the backend has now.
void modal_redraw(std::span<Surface_Frame* const> frames, platform::Surface s);

// A layer surface's placement as sent: no exclusive zone while it auto-hides (`hiding`),
// and no margin on the edge `at_edge` (a platform::Edge; 4 or more: none) while it waits
// hidden there.
platform::Layer_Placement layer_placement_sent(const platform::Layer_Placement& declared, bool hiding,
                                               std::uint8_t at_edge);
// The edge a frame's surface waits at: its hide edge while `at_edge`, else none (4).
inline std::uint8_t edge_waited_at(const Surface_Frame& f) {
    return f.at_edge ? f.hide_edge : 4;
}

// The scroll of the frame about to be drawn, when one scroll area alone moved its content
// since the last frame drawn, up or down, staying where it was; none otherwise. Takes the
// areas' offsets as seen by this frame.
std::optional<gpu::Scroll_Move> scroll_moved(Surface_Frame& f, const Tree& t);

// Milliseconds of the surface clock.
double surface_clock_ms(const Surface_Frame& f);

}  // namespace veska
