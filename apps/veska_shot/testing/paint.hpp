// For the end-to-end tests: a test window's whole buffer in one colour, committed.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "comp/testing/harness.hpp"

namespace shottest {

inline void paint(comptest::Window& w, int width, int height, std::uint32_t argb) {
    wl_buffer* b = w.client->buffer(width, height, argb);
    wl_surface_attach(w.surface, b, 0, 0);
    wl_surface_damage_buffer(w.surface, 0, 0, width, height);
    wl_surface_commit(w.surface);
    wl_buffer_destroy(b);
    w.client->roundtrip();
}

}  // namespace shottest
