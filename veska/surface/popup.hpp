// Overlays shown as popup surfaces of the desktop: a panel's, a dock's or an applet's
// menus and popovers would be cut off at its edge, so they get surfaces of their own that
// the compositor places beside their anchors. The overlay node stays in the surface's
// tree; only its drawing goes to the popup. A surface whose backend cannot make popups
// falls back for good to drawing its overlays inside itself.
#pragma once

#include <memory>
#include <string_view>

#include "platform/backend.hpp"
#include "veska/surface/frame.hpp"
#include "veska/tree/tree.hpp"

namespace gpu {
enum class Target_Fault : std::uint8_t;
}

namespace veska {

struct Runtime;
struct Surface_Ctx;

// One open popup surface.
struct Popup_Ctx {
    Node node{};  // the overlay it shows
    platform::Surface surface{};
    Popup_Ctx* parent = nullptr;  // none: a child of the surface itself
    platform::Vk_Surface drawable{};
    Surface_Frame frame;
    platform::Popup_Desc desc;  // as last sent
    Vec2 placed_at;             // from its last configure, relative to its parent's card
    bool configured = false;
    bool waiting = false;    // a move was sent and its configure is awaited
    bool frame_due = false;  // a frame callback came while waiting
    double moved_ms = 0;     // the surface clock at the last move
    bool settled = false;    // a move at a frame callback failed: moves go from the popup pass only
    bool stale = false;
};

// Whether an overlay child becomes a popup surface when popups are on: it has a rule that
// neither covers the window, sits over its anchor, nor docks at an edge.
bool popup_candidate(const Tree& t, Node overlay_child);

// What the popup of `n` needs now; not ready while its anchor or its parent popup is not.
struct Popup_Want {
    platform::Popup_Desc desc;
    Popup_Ctx* parent = nullptr;
    bool ready = false;
};
Popup_Want popup_desc_of(Surface_Ctx& sc, Node n, const Popup_Ctx* existing);
// Whether two descriptions place and draw the same popup (parent and grab not compared).
bool popup_desc_same(const platform::Popup_Desc& a, const platform::Popup_Desc& b);

// The frame step's share: whether the surface uses popups, then the popups opened, moved
// and closed to follow its overlays.
void popups_decide(Runtime& rt, Surface_Ctx& sc);
void popup_pass(Runtime& rt, Surface_Ctx& sc);
// Draws the popups whose frame is due (before the popup pass of the frame step).
void popups_draw_due(Surface_Ctx& sc);
// A drawn surface takes its popups along: each with a target asks for a frame.
void popups_follow(Surface_Ctx& sc);
void popup_close(Runtime& rt, Surface_Ctx& sc, std::size_t i);
void popups_close_all(Runtime& rt, Surface_Ctx& sc);

// Backend events for popup surfaces; false when the event is not a popup's.
bool popup_event(Runtime& rt, const platform::Event& e);
// The surface and popup a platform handle belongs to (its own handle first).
struct Popup_Owner {
    Surface_Ctx* sc = nullptr;
    Popup_Ctx* popup = nullptr;
};
Popup_Owner surface_owning(Runtime& rt, platform::Surface s);
// The earliest surface-clock time a waiting popup must be drawn at; 0 when none waits.
double popups_wait_until(const Surface_Ctx& sc);

// The GPU target messages: a popup without one, a surface without one yet, and a surface
// that can never have one.
std::string_view target_why(gpu::Target_Fault f);
void target_warn_popup(Surface_Ctx& sc, gpu::Target_Fault why);
void target_warn_surface(Surface_Ctx& sc, gpu::Target_Fault why);
void target_fail_surface(Surface_Ctx& sc, gpu::Target_Fault why);

}  // namespace veska
