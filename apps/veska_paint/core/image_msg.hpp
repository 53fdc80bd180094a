// The whole picture's messages: turns and flips, the crop to the selection, the depth, the
// Image Size / Canvas Size dialog and the selection's Feather dialog; and the New Picture
// dialog's. They travel in the program's message as one
// alternative (`msg::Image`), so that adding one here leaves the program's other
// visitors alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "apps/imagecore/imagecore.hpp"

namespace veska_paint {

// The Image Size / Canvas Size dialog while it is filled in.
struct Size_Dialog {
    bool open = false;
    bool canvas = false;  // Canvas Size rather than Image Size
    float w = 0, h = 0;   // whole numbers 1…16,384
    bool lock = true;     // keep the proportions (Image Size only)
    imagecore::Resample how = imagecore::Resample::Smooth;
    imagecore::Anchor anchor = imagecore::Anchor::Centre;
    bool fill = false;  // the new room at the bottom in the background colour
};

inline constexpr float size_most = 16384;

namespace msg {
struct Turn_Image {
    imagecore::Turn turn;
};
struct Crop_To_Sel {};
struct Image_Mode {
    gpu::Canvas_Format format;
};
struct Size_Ask {
    bool canvas = false;
};
struct Size_W {
    float value;
};
struct Size_H {
    float value;
};
struct Size_Lock {
    bool on;
};
struct Size_How {
    imagecore::Resample how;
};
struct Size_Anchor {
    imagecore::Anchor anchor;
};
struct Size_Fill {
    bool on;
};
struct Size_Do {};
struct Size_Cancel {};
// The Feather dialog over a selection.
struct Feather_Ask {};
struct Feather_Value {
    float value;
};
struct Feather_Do {};
struct Feather_Cancel {};
using Image_Msg = std::variant<Turn_Image, Crop_To_Sel, Image_Mode, Size_Ask, Size_W, Size_H, Size_Lock, Size_How,
                               Size_Anchor, Size_Fill, Size_Do, Size_Cancel, Feather_Ask, Feather_Value, Feather_Do,
                               Feather_Cancel>;
struct Image {
    Image_Msg m;
};

// The New Picture dialog (its Create is `New_Create`).
struct New_Ask {};
struct New_W {
    float value;
};
struct New_H {
    float value;
};
struct New_Preset {
    std::int64_t index;
};
struct New_Depth {
    std::int64_t depth;  // 0 8-bit, 1 16-bit, 2 32-bit float
};
struct New_Bg {
    std::int64_t bg;  // 0 white, 1 transparent, 2 the background colour
};
struct New_Cancel {};
using New_Msg = std::variant<New_Ask, New_W, New_H, New_Preset, New_Depth, New_Bg, New_Cancel>;
struct New_Picture {
    New_Msg m;
};
}  // namespace msg

struct New_Preset_Size {
    std::string_view label;
    float w, h;
};
inline constexpr std::array<New_Preset_Size, 5> NEW_PRESETS = {{{"1920 \u00d7 1080", 1920, 1080},
                                                               {"4K", 3840, 2160},
                                                               {"Square", 1080, 1080},
                                                               {"Phone", 1080, 1920},
                                                               {"A4 at 300 dpi", 2480, 3508}}};

}  // namespace veska_paint
