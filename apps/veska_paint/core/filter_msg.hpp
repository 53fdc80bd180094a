// The filter dialog's messages, carried in the program's message as one alternative
// (`msg::Filter`), so that adding one here leaves the program's other visitors alone.
#pragma once

#include <cstdint>
#include <variant>

#include "apps/imagecore/imagecore.hpp"

namespace veska_paint {

namespace msg {
struct Filter_Ask {
    imagecore::Filter_Effect kind;
};
// A dialog control moved: the tag names the setting (0 radius, 1 amount, 2 threshold,
// 3 angle, 4 distance, 5 cell size; switches 0 bell-shaped, 1 monochrome).
struct Filter_Num {
    float value;
    std::uint8_t tag;
};
struct Filter_Flag {
    bool on;
    std::uint8_t tag;
};
struct Filter_Ok {};
struct Filter_Cancel {};
struct Filter_Again {};
using Filter_Msg = std::variant<Filter_Ask, Filter_Num, Filter_Flag, Filter_Ok, Filter_Cancel, Filter_Again>;
struct Filter {
    Filter_Msg m;
};
}  // namespace msg

// The settings a filter's dialog starts from.
imagecore::Filter_Settings filter_start(imagecore::Filter_Effect kind);
// The dialog's control of a tag set to a value (the cell size and distance in whole pixels).
void filter_num_set(imagecore::Filter_Settings& f, std::uint8_t tag, float value);
void filter_flag_set(imagecore::Filter_Settings& f, std::uint8_t tag, bool on);

}  // namespace veska_paint
