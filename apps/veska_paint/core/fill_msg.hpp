// The fills' and repairs' messages (magic wand, paint bucket, gradient, Healing Brush and
// Content-Aware Fill), carried in the program's message as one alternative (`msg::Fill`),
// with the jobs they hand to their worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "veska/run/cmd.hpp"

namespace veska_paint {

enum class Flood_For : std::uint8_t { Wand, Bucket };

// A flood from its click to its result. The loop thread makes it, the worker owns it while
// it runs, and the loop thread applies and drops it once `Flooded` arrives.
struct Flood_Job {
    Flood_For kind = Flood_For::Wand;
    std::vector<std::uint8_t> pixels;  // the readback; let go of by the worker
    std::array<std::int64_t, 2> size{};
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    std::array<std::int64_t, 2> seed{};
    float tolerance = 32;
    bool contiguous = true;
    imagecore::Select_Op op = imagecore::Select_Op::Replace;
    std::vector<std::uint8_t> mask;  // result: over the whole picture, 255 filled, 128 soft edge
    imagecore::Rect bounds;          // result: the filled pixels' box grown by 1, in the picture
    bool ok = false;
    std::uint64_t state = 0;   // the history serial at the click
    std::uint64_t of_doc = 0;  // the document it was read from
};

// A gradient from its release to the laying of its texels.
struct Gradient_Job {
    imagecore::Gradient_Kind kind = imagecore::Gradient_Kind::Linear;
    std::array<float, 2> from{}, to{};
    std::array<float, 4> c0{}, c1{};  // in the document's stored encoding (grey for a mask)
    imagecore::Rect r;
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    std::vector<std::uint8_t> pixels;  // result: r's texels in `format`
    float opacity = 1;
    std::uint32_t layer = 0;
    bool on_mask = false;
    std::uint64_t of_doc = 0;
};

// The repairs by kind: the history step's name, and the busy text with an ellipsis.
inline constexpr std::array<std::string_view, 3> FIX_NAMES = {"Remove", "Healing Brush", "Content-Aware Fill"};

// A repair from its start through its readbacks (the layer's pixels over the region, and for
// a fill the selection in the fix's `sel`) and the job to the write-back.
struct Fix_Job {
    imagecore::Fix fix;
    std::uint32_t layer = 0;
    std::uint64_t state = 0;   // the history serial at the start
    std::uint64_t number = 0;  // tells its readbacks from an abandoned repair's
    std::vector<std::uint8_t> pixels;
    int reads = 1;
    bool ok = false;
    std::uint64_t of_doc = 0;
};

namespace msg {
struct Contiguous_Set {
    bool on = true;
};
struct All_Layers_Set {
    bool on = false;
};
struct Flood_Read {
    veska::Canvas_Read r;
    std::uint64_t tag = 0;
};
struct Flooded {
    std::shared_ptr<Flood_Job> job;
};
struct Gradient_Set {
    imagecore::Gradient_Kind kind = imagecore::Gradient_Kind::Linear;
};
struct To_Clear_Set {
    bool on = false;
};
struct Gradient_Made {
    std::shared_ptr<Gradient_Job> job;
};
// Edit › Content-Aware Fill.
struct Fill_Aware {};
// A repair's readback: the repair's number above bit 0, then 1 for the selection, 0 the pixels.
struct Fix_Read {
    veska::Canvas_Read r;
    std::uint64_t tag = 0;
};
struct Fixed {
    std::shared_ptr<Fix_Job> job;
};
using Fill_Msg = std::variant<Contiguous_Set, All_Layers_Set, Flood_Read, Flooded, Gradient_Set, To_Clear_Set,
                              Gradient_Made, Fill_Aware, Fix_Read, Fixed>;
struct Fill {
    Fill_Msg m;
};
}  // namespace msg

// The workers' bodies, on their job threads: the flood's mask and bounds (and `ok`), the
// gradient's texels; each touches only its job.
void flood_work(Flood_Job& job);
void gradient_work(Gradient_Job& job);

}  // namespace veska_paint
