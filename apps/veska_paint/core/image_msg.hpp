// The whole picture's messages: turns and flips, the crop to the selection, the depth, and
// the Image Size / Canvas Size dialog. They travel in the program's message as one
// alternative (`msg::Image`), so that adding one here leaves the program's other
// visitors alone.
#pragma once

#include <cstdint>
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
using Image_Msg = std::variant<Turn_Image, Crop_To_Sel, Image_Mode, Size_Ask, Size_W, Size_H, Size_Lock, Size_How,
                               Size_Anchor, Size_Fill, Size_Do, Size_Cancel>;
struct Image {
    Image_Msg m;
};
}  // namespace msg

}  // namespace veska_paint
