// Test support: the program as its GPU's arrival leaves it, with a new picture of the test's
// own size in place of the 1920 × 1080 one that message makes. Composited texel by texel on
// the CPU host at -Og under AddressSanitizer, that picture took more than a second of every
// test, only to be replaced at once.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// The GPU's arrival as msg::Gpu_Ready handles it, then new_document(w, h, format, opaque).
inline bool gpu_ready_with_picture(State& s, veska::Canvas_Host& host, std::int64_t w, std::int64_t h,
                                   gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8) {
    gpu_arrived(s, {&host});
    return new_document(s, w, h, format, false);
}

}  // namespace veska_paint
