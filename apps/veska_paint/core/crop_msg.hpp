// The Crop tool's box and its messages: the aspect kept while drawing, Crop and Cancel.
// They travel in the program's message as one alternative (`msg::Crop`), so that adding
// one here leaves the program's other visitors alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace veska_paint {

// The crop box, in picture coordinates: `from` is the corner where the drawing began. While
// it is moved, `grab` is the press that took hold of it and `was_from`, `was_to` the corners then.
struct Crop_Box {
    bool active = false;
    std::array<float, 2> from{}, to{};
    bool moving = false;
    std::array<float, 2> grab{}, was_from{}, was_to{};
    friend bool operator==(const Crop_Box&, const Crop_Box&) = default;
};

// The aspects the crop box keeps, width over height: 0 free, -1 the picture's own.
struct Crop_Ratio_Entry {
    std::string_view name;
    float ratio;
};
inline constexpr std::array<Crop_Ratio_Entry, 7> CROP_RATIOS = {{{"Free", 0},
                                                                {"Original", -1},
                                                                {"1 : 1", 1},
                                                                {"4 : 3", 4.0f / 3.0f},
                                                                {"3 : 2", 1.5f},
                                                                {"16 : 9", 16.0f / 9.0f},
                                                                {"9 : 16", 0.5625f}}};

namespace msg {
struct Crop_Ratio {
    std::int64_t index = 0;
};
struct Crop_Commit {};
struct Crop_Cancel {};
using Crop_Msg = std::variant<Crop_Ratio, Crop_Commit, Crop_Cancel>;
struct Crop {
    Crop_Msg m;
};
}  // namespace msg

}  // namespace veska_paint
