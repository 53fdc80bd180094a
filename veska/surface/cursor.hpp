// The pointer cursor of a surface: chosen from what the pointer does and what it is over,
// and set on the surface and its popups only when it changes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.hpp"

namespace veska {

struct Ui;
struct Surface_Ctx;

// The cursor last set on a surface; for a picture, which image and how.
struct Cursor_Sent {
    platform::Cursor cursor = platform::Cursor::Default;
    std::uint64_t image_id = 0, image_version = 0, image_touched = 0;
    std::array<int, 2> hotspot{};
    float scale = 0;
};

// The cursor the pointer's state and the node under it ask for (`Picture` when the
// shaping pointer area shows an image).
platform::Cursor cursor_choose(Ui& ui);

// Sets the chosen cursor on the surface and each of its popup surfaces when it differs
// from the one last set. A picture the backend cannot show becomes a crosshair.
void cursor_sync(Surface_Ctx& sc, platform::Backend& b);

}  // namespace veska
