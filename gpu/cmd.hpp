// What a frame is made of: renderer commands in target pixels, the 80-byte vertex the UI
// shaders read, and the batches the frame draws. Light on purpose: no Vulkan here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace gpu {

using Vec2 = std::array<float, 2>;
using Vec4 = std::array<float, 4>;  // colours: straight linear RGBA; rectangles: x, y, w, h

// Handles: table index + 1, 0 for none.
enum class Target : std::uint32_t {};
enum class Page : std::uint32_t {};
enum class Shader : std::uint32_t {};  // an application shader
inline constexpr Page no_page{0};
inline constexpr Page white_page{1};
inline constexpr Page blur_page{0xFFFFFFFFu};  // the current backdrop-blur result
inline constexpr std::uint32_t max_targets = 64;

enum class Corner : std::uint8_t { Top_Left, Top_Right, Bottom_Right, Bottom_Left };

// The corners drawn sharp.
struct Corners {
    std::uint8_t bits = 0;
    constexpr Corners() = default;
    constexpr Corners(std::initializer_list<Corner> cs) {
        for (Corner c : cs) bits |= std::uint8_t(1u << unsigned(c));
    }
};

enum class Pixels : std::uint8_t { Auto, Smooth, Hard };

enum class Color_Space : std::uint8_t { sRGB, Display_P3, Adobe_RGB, Linear };

struct Quad {
    Vec4 rect{}, color{}, color2{};
    float radius = 0;
    Corners square;
    float border_w = 0;
    Vec4 border{};
    bool horizontal = false;
};
struct Line {
    Vec2 a{}, b{};
    float width = 0;
    Vec4 color{};
    bool flat = false;
};
struct Glyph {
    Vec4 rect{}, uv{};
    Page page{};
    Vec4 color{};
};
struct Image {
    Vec4 rect{}, uv{};
    Page page{};
    float radius = 0;
    Corners square;
    Vec4 color{1, 1, 1, 1};
    Pixels pixels = Pixels::Auto;
    bool pixel_grid = false;
};
struct Shadow {
    Vec4 rect{};
    float radius = 0;
    Corners square;
    float blur = 0;
    Vec4 color{}, hole{};
};
struct Backdrop {
    Vec4 rect{};
    float radius = 0;
    Corners square;
    float blur = 0;
    Vec4 tint{};
    float saturation = 0, noise = 0, fade = 0;
};
struct Glow {
    Vec4 rect{}, uv{};
    Page page{};
    Vec4 color{};
    float radius = 0;
};
struct Highlight {
    Vec4 rect{};
    float radius = 0;
    Corners square;
    Vec4 color{};
    float width = 0;
};
struct Clip_Push {
    Vec4 rect{};
};
struct Clip_Pop {};

using Cmd = std::variant<Quad, Line, Glyph, Image, Shadow, Backdrop, Glow, Highlight, Clip_Push, Clip_Pop>;

// The vertex of the UI pipeline; bits of `kind` are the UI shader's contract.
struct Vertex {
    Vec2 pos{}, uv{};
    Vec4 color{}, rect{};
    float radius = 0, border_w = 0;
    Vec4 border{};
    std::uint32_t kind = 0;
    std::uint32_t _pad = 0;
};
static_assert(sizeof(Vertex) == 80);
static_assert(offsetof(Vertex, pos) == 0 && offsetof(Vertex, uv) == 8 && offsetof(Vertex, color) == 16);
static_assert(offsetof(Vertex, rect) == 32 && offsetof(Vertex, radius) == 48 && offsetof(Vertex, border_w) == 52);
static_assert(offsetof(Vertex, border) == 56 && offsetof(Vertex, kind) == 72);

namespace kind {
inline constexpr std::uint32_t quad = 0, alpha_glyph = 1, colour_glyph = 2, shadow = 3, backdrop = 4, image = 5,
                               glow = 6, highlight = 7, line = 8;
inline constexpr std::uint32_t hard = 1u << 12, canvas = 1u << 13, smooth = 1u << 16, pixel_grid = 1u << 17;
inline constexpr std::uint32_t square_shift = 8, space_shift = 14;
}  // namespace kind

enum class Batch_Kind : std::uint8_t { Draw, Blur };

struct Scissor {
    std::int32_t x = 0, y = 0;
    std::uint32_t w = 0, h = 0;
    friend bool operator==(const Scissor&, const Scissor&) = default;
};

// Pixel rectangles a frame draws again, never overlapping, so no pixel is drawn twice; none:
// the whole frame. Unused places stay zero.
struct Region {
    static constexpr std::size_t capacity = 4;
    std::array<Scissor, capacity> rects{};
    std::uint8_t count = 0;
    std::span<const Scissor> view() const { return {rects.data(), count}; }
    friend bool operator==(const Region&, const Region&) = default;
};

struct Batch {
    Batch_Kind kind = Batch_Kind::Draw;
    Page page{};
    Scissor scissor;
    std::uint32_t first = 0, count = 0;
    float blur = 0;
    bool plain = true;  // only rectangles, glyphs and plain pictures: drawn by the shaders that leave out the rest
};

// A frame's content within `area` (pixels) moved down by `dy` pixels since the frame before
// (up when negative): a scroll. What it says is checked against the commands of both frames.
struct Scroll_Move {
    Vec4 area{};
    float dy = 0;
};

enum class Render_Result : std::uint8_t { OK, Skipped, Recreated, Lost, Error };
const char* name(Render_Result r);

using Mat3 = std::array<std::array<float, 3>, 3>;  // rows
// Linear RGB in one colour space to linear RGB in another.
Mat3 space_matrix(Color_Space from, Color_Space to);

}  // namespace gpu
