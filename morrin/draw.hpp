// The draw list of one window target: vertices, triangle indices, ranges that cut the
// indices where the scissor or the sampled texture changes, and the clip stack. Drawing
// code only appends through the operations here; the frame submission uploads and draws.
#pragma once

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin {

// What the fragment stage computes for a vertex.
enum class Vertex_Kind : std::uint8_t { Box = 0, Glyph = 1, Image = 2, Flat = 3, Shadow = 4 };

// 56 bytes, the vertex layout of the pipeline.
struct Vertex {
    std::array<float, 2> pos{};
    std::array<float, 4> color{};  // alpha already multiplied by the target's alpha multiplier
    std::array<float, 2> center{};
    std::array<float, 2> half_size{};
    float radius = 0;
    float kind = 0;
    std::array<float, 2> uv{};  // a shadow's first component is its blur
};
static_assert(sizeof(Vertex) == 56);

struct Batch_Range {
    std::array<std::uint32_t, 4> clip{};  // scissor x, y, width, height in pixels; all 0 draws nothing
    std::uint32_t index_start = 0;
    VkDescriptorSet bind_group = VK_NULL_HANDLE;  // null: the target's default set
};

struct Batch {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<Batch_Range> ranges;
    std::vector<Rect> clip_stack;
};

// The sizes a batch is drawn at (the open frame's, on a window target).
struct Batch_Frame {
    std::array<std::uint32_t, 2> fb_size{};     // logical
    std::array<std::uint32_t, 2> fb_size_px{};  // physical
    float scale = 1;
    float alpha_multiplier = 1;
};

// Empties the batch (its storage kept) and opens the first range over the whole frame.
void batch_begin(Batch& b, const Batch_Frame& f);

// The scissor of a logical rectangle: physical pixels, clamped to the frame; all 0 when empty.
std::array<std::uint32_t, 4> scissor_of(const Rect& r, const Batch_Frame& f);

void draw_rect(Renderer& r, Rect rect, Color color, float radius);
void draw_gradient_rect(Renderer& r, Rect rect, Color c_tl, Color c_tr, Color c_br, Color c_bl, float radius);
void draw_shadow(Renderer& r, Rect rect, float radius, float blur, Color color, std::array<float, 2> offset);
void batch_push_glyph(Renderer& r, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      Color color);
// Scales the texture coordinates of the page-0 glyph quads already in the batch (page 0 grew).
void rescale_glyph_uvs(Batch& b, float su, float sv);
// A glyph quad sampling a glyph page other than page 0, in a range of its own.
void batch_push_glyph_on(Renderer& r, VkDescriptorSet set, float x0, float y0, float x1, float y1, float u0, float v0,
                         float u1, float v1, Color color);
void batch_push_image(Renderer& r, VkDescriptorSet set, std::array<float, 2> pos, std::array<float, 2> size,
                      std::array<float, 2> uv0, std::array<float, 2> uv1, Color color, float radius);
void push_clip(Renderer& r, Rect rect);
void pop_clip(Renderer& r);

// The same operations on a batch of their own, for code that has no renderer (and tests).
void batch_rect(Batch& b, const Batch_Frame& f, Rect rect, Color color, float radius);
void batch_shadow(Batch& b, const Batch_Frame& f, Rect rect, float radius, float blur, Color color,
                  std::array<float, 2> offset);
void batch_image(Batch& b, const Batch_Frame& f, VkDescriptorSet set, std::array<float, 2> pos,
                 std::array<float, 2> size, std::array<float, 2> uv0, std::array<float, 2> uv1, Color color,
                 float radius);
void batch_glyph_on(Batch& b, const Batch_Frame& f, VkDescriptorSet set, float x0, float y0, float x1, float y1,
                    float u0, float v0, float u1, float v1, Color color);
void batch_push_clip(Batch& b, const Batch_Frame& f, Rect rect);
void batch_pop_clip(Batch& b, const Batch_Frame& f);

}  // namespace morrin
