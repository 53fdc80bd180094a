// SDL windows and their metrics, events applied to the windows they name, the keyboard
// table and the pointer shapes.
#pragma once

#include <SDL3/SDL.h>

#include <optional>
#include <span>

#include "morrin/morrin.hpp"

namespace morrin {

// Opens an SDL window (SDL's video first); false, with a line, on failure.
bool window_open(const std::string& title, std::array<std::int32_t, 2> size, const Window_Geometry& geometry,
                 std::uint64_t flags, Window* out);
// Logical and pixel sizes and the scale from what SDL reports.
void window_apply_metrics(Window& w, int logical_w, int logical_h, int pixel_w, int pixel_h);
void window_read_metrics(Window& w);

std::optional<Key> sdl_scancode_to_key(int scancode);
Modifier_Set modifiers_of(std::uint16_t sdl_mod);

// Routes one event to the window it names (the first of `windows` is the main one) and
// applies it; an event naming a window that none has is dropped.
void event_route(std::span<Window* const> windows, const SDL_Event& e);
void event_apply(Window& w, const SDL_Event& e);

// Sets the SDL cursor for the shape, once per change.
void cursor_apply_shape(Cursor_Shape shape);

}  // namespace morrin
