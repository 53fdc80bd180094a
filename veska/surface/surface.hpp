// Declared surfaces and the open ones: what the backend is asked to open, what changed
// between a surface and its new declaration, and the list of screens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "veska/run/app.hpp"

namespace gpu {
enum class Target_Fault : std::uint8_t;
}

namespace veska {

struct Runtime;
struct Surface_Ctx;

// What differs between an open surface and its new declaration.
enum class Surface_Change : std::uint8_t {
    Title,
    Backdrop,
    Kind,
    Transparent,
    Decoration,
    Resizable,
    Layer,
    Size,
    Output,
    Input,
    Applet,
    Shape,
    Hide,
    Fullscreen
};
using Surface_Changes = platform::Flags<Surface_Change, std::uint16_t>;
std::string_view name(Surface_Change c);
// The members of a set, ".Kind, .Transparent".
std::string changes_text(Surface_Changes s);
std::string_view name(platform::Surface_Kind k);

// One screen as the backend lists it, with its own copies of the strings.
struct Screen {
    std::string name, description;
    platform::Vec2i pos{}, size{};
    bool primary = false;
    std::int32_t refresh_mhz = 0;  // 0: not told
};

// The backend's description of a declared surface, after the fallbacks for what the
// backend cannot do. Its strings point into `d` (and the environment).
platform::Surface_Desc surface_resolve(const Surface_Desc& d, platform::Caps caps, std::string_view app_id);
// The token an applet declaration attaches with: its own, else TANVO_APPLET_TOKEN.
std::string_view applet_token_of(const Surface_Desc& d);

struct Surface_Diff {
    std::vector<std::size_t> close;  // indices into the open tags
    std::vector<std::size_t> open;   // indices into the declared tags
};
Surface_Diff surface_diff(std::span<const std::uint64_t> open_tags, std::span<const std::uint64_t> declared_tags);
// The members that differ between what a surface was opened or last updated with and
// its new declaration; `layer` and `applet` say as what it was opened.
Surface_Changes surface_changes(const Surface_Desc& was, const Surface_Desc& now);
// The screen edge a layer surface hugs with these anchors, or none.
std::optional<platform::Edge> layer_edge(const platform::Layer_Placement& p);

// The screen of that name; otherwise the largest (the first of equal ones); none when
// there is no screen at all.
const Screen* screen_of(std::string_view name, std::span<const Screen> screens);

// Brings the open surfaces in line with the declared ones: true when at least one is
// open, or a declaration was held back by the session lock or a missing screen.
bool sync_surfaces(Runtime& rt);
// Closes the i-th open surface at once.
void surface_close(Runtime& rt, std::size_t i);
// A surface opened while the device was made ahead (`Surface_Frame::ahead`), once that device
// is there: its drawable and its target are made. The renderer's fault when they could not be.
gpu::Target_Fault surface_device_take(Runtime& rt, Surface_Ctx& sc);
// Sends a layer surface's placement again (after its frame's `at_edge` changed).
void surface_layer_resend(Runtime& rt, Surface_Ctx& sc);
// Whether the surface can give its keyboard back: a layer surface that takes it on demand,
// or an applet that does. One that holds it (a login or lock screen) keeps it, and its focus.
bool surface_keyboard_releasable(const Runtime& rt, const Surface_Ctx& sc);
// Escape gave a panel's or applet's keyboard back: the placement goes again with no
// keyboard wanted; once the keyboard has left, the declared one is sent again.
void surface_keyboard_release(Runtime& rt, Surface_Ctx& sc);
void surface_keyboard_restore(Runtime& rt, Surface_Ctx& sc);
// Hands pending activation tokens to the surfaces they are meant for.
void activations_run(Runtime& rt);
// Takes the backend's list of screens and marks the primary one.
void outputs_take(Runtime& rt);
// This thread's screens as the backend last listed them, in its order.
std::span<const Screen> known_outputs();

struct Surface_Ctx;
// Takes the desktop's settings: the desktop theme and preferences of the runtime.
void desktop_theme_take(Runtime& rt, const platform::Ev_Theme& desk);
// Gives a newly opened surface the desktop's or the application's theme.
void surface_theme_open(Runtime& rt, Surface_Ctx& sc);
// Pushes the runtime's desktop theme and preferences into every open surface.
void apply_theme(Runtime& rt);
// The tree's glass state from the declaration, the backend's capabilities and the theme;
// the theme is installed again when it changed.
void surface_glass_sync(Runtime& rt, Surface_Ctx& sc);
// The surface's clear colour and the glass fill and lit edge its frames paint first, from
// the declaration, the theme and the application's clear colour (all zero: none given);
// a change repaints the whole surface.
void glass_paint(Surface_Ctx& sc, std::array<float, 4> app_clear);
// The luminance behind a surface: its glass theme adapts to it.
void surface_backdrop_event(Runtime& rt, const platform::Ev_Backdrop& e);

}  // namespace veska
