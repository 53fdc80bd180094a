// The adjustment layers' messages, carried in the program's message as one alternative
// (`msg::Adjust`), so that adding one here leaves the program's other visitors alone.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "veska/input/input.hpp"
#include "veska/run/cmd.hpp"

namespace veska_paint {

namespace msg {
// A number of the active adjustment layer's settings: bits 16–23 of the tag the field,
// 8–15 the first index, 0–7 the second (adjust_num_set).
struct Adjust_Num {
    float value;
    std::uint32_t tag;
};
enum class Adjust_Switch : std::uint8_t { Colorize, Keep_Light, Monochrome };
struct Adjust_Flag {
    Adjust_Switch which;
    bool on;
};
// A slider or curve drag ended: the next change is a step of its own.
struct Adjust_Done {};
struct Adjust_New {
    imagecore::Adjust_Kind kind;
};
// The tint becomes the foreground colour (a Black & White layer's tint is switched on).
struct Adjust_Tint {};
// The gradient map runs from the foreground to the background colour, or back.
struct Adjust_Map {
    bool reverse;
};
// The channel the Levels and Curves controls show: 0 the composite, 1 red, 2 green, 3 blue.
struct Adj_Channel {
    int channel;
};
struct Adjust_Menu {
    bool open;
};
// The pixels beneath the active adjustment layer read back for its histogram, the tag its key.
struct Histo_Read {
    veska::Canvas_Read r;
    std::uint64_t tag = 0;
};
// The counts of a histogram (empty when the count could not be made) and its key.
struct Histo_Made {
    std::vector<std::uint32_t> h;
    std::uint64_t tag = 0;
};
// The pointer over the Curves picture: its samples, in points over a picture of `size`.
struct Curve_Samples {
    std::vector<veska::Pointer_Sample> samples;
    std::array<float, 2> size{};
};
using Adjust_Msg = std::variant<Adjust_Num, Adjust_Flag, Adjust_Done, Adjust_New, Adjust_Tint, Adjust_Map, Adj_Channel,
                                Adjust_Menu, Histo_Read, Histo_Made, Curve_Samples>;
struct Adjust {
    Adjust_Msg m;
};
}  // namespace msg

// Sets the number a tag names; false, changing nothing, for a field or index out of range.
// The levels input black and white points are kept 0.004 apart; steps are whole.
bool adjust_num_set(imagecore::Adjust& a, std::uint32_t tag, float value);

struct State;
// The curve of the channel the panel shows (adjust_channel) shaped by pointer samples over
// a picture of `size`: a press drags the point within 0.05 or adds one between the ends
// (16 at most), a move of the dragged point keeps it 0.01 from its neighbours in x, out
// past 0.1 beyond the square takes an inner point away, a release ends the drag's step.
void curve_samples(State& s, imagecore::Adjust& a, std::span<const veska::Pointer_Sample> samples,
                   std::array<float, 2> size);

// The red, green, blue and luminance counts (256 bins each, in that order) of texels of a
// format, those with alpha below 0.5 left out.
inline constexpr std::size_t histo_bins = 4 * 256;
std::vector<std::uint32_t> histo_count(std::span<const std::uint8_t> pixels, gpu::Canvas_Format format);

}  // namespace veska_paint
