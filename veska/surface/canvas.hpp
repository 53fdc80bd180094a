// GPU canvases: rectangles of texels an application makes, writes, blends, filters,
// transforms and reads from its `update`. With a renderer every operation is queued and
// the loop's canvas step submits each turn's work as one batch; a waiter thread tells the
// loop when a batch with reads is done. In reference mode (no renderer, or
// VESKA_GPU_REFERENCE set) canvases live in memory and every operation runs at once on the
// CPU; that path defines the results the GPU gives. Reads are always answered through the
// mailbox in a later turn. No operation prints; a rectangle that does not fit is refused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <span>
#include <thread>
#include <vector>

#include "gpu/renderer.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/handler.hpp"
#include "veska/run/msg.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Runtime;
struct Mailbox;
struct Ui;
struct Tree;
struct Layer;
struct Node_Data;

// A canvas of a host: its entry's index + 1; 0 is none.
using Canvas = std::uint32_t;

struct Canvas_Entry {
    bool used = false;
    bool lost = false;  // gone with the GPU: refuses everything until destroyed
    std::array<std::int64_t, 2> size{};
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    gpu::Color_Space space = gpu::Color_Space::sRGB;
    std::uint64_t version = 0;  // 1 at creation, + 1 per change of content
    std::uint64_t made = 0;     // the host's count of canvases made when this one was
    gpu::Page page{};           // with a renderer
    bool imported = false;
    std::vector<std::uint8_t> pixels;  // reference mode: rows packed, top row first
    // Reference mode: the sRGB copy that views show, and the version it was made from.
    std::unique_ptr<Image> display;
    std::uint64_t shown = 0;
};

// An answered read waiting to be handed to its handler.
struct Canvas_Done {
    std::uint32_t id = 0;
    Canvas_Read read;
};
// A read asked for and not yet answered.
struct Canvas_Ask {
    std::uint32_t id = 0;
    Handler<Canvas_Read> on_read;
    std::uint64_t tag = 0;
    Canvas_Read request;  // canvas, rectangle, format
};

struct Canvas_Waiter {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct Canvas_Host {
    gpu::Renderer* r = nullptr;  // none in reference mode
    std::vector<Canvas_Entry> entries;
    std::vector<Canvas_Ask> asks;
    std::vector<Canvas_Done> done;
    // One counter numbers every read, queued or answered at once, so that each number
    // names one outstanding read.
    std::uint32_t next_read = 0;
    std::uint64_t made = 0;           // canvases made, so that a slot made again is told apart
    std::atomic<int> waiters{0};      // batch waiters still running
    std::atomic<bool> cancel{false};  // waiters stop waiting at their next slice
    std::vector<Canvas_Waiter> threads;
    Canvas stroke_cover = 0;  // a coverage canvas a program keeps here between strokes
    Canvas writing = 0;       // a direct write is open on this canvas
    std::array<std::int64_t, 4> write_rect{};
    std::vector<std::uint8_t> write_buf;  // reference mode: the open write's bytes
    bool write_said = false;
    bool debug = false;  // VESKA_DEBUG_CANVAS
};

enum class Resample : std::uint8_t { Nearest, Bilinear, Bicubic, Lanczos3 };

// The runtime's host, made on first use; none while a renderer exists but has no device
// (no window has been opened, or the device made ahead is not taken) yet.
Canvas_Host* canvas_host_for(Runtime& rt);
// Whether the host is there or `canvas_host_for` would make it now.
bool canvas_host_ready(const Runtime& rt);
// The entry of a usable canvas (in use and not lost), else null.
Canvas_Entry* canvas_entry(Canvas_Host* host, Canvas c);

// Limits: the device's (its image size and formats) with a renderer, else 32768 and all five.
Canvas canvas_create(Canvas_Host* host, std::int64_t w, std::int64_t h,
                     gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8,
                     gpu::Color_Space space = gpu::Color_Space::sRGB, bool mips = false);
void canvas_destroy(Canvas_Host* host, Canvas c);
// `pixels` holds h rows of w texels of the canvas's format, packed.
bool canvas_write(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                  std::span<const std::uint8_t> pixels);
void canvas_fill(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                 std::array<float, 4> color);
// Copies between formats through decode and encode; within one canvas the rectangles must not overlap.
bool canvas_copy(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                 Canvas dst, std::int64_t dx, std::int64_t dy);
// Blends a source rectangle onto the destination; the mask (its red channel) is addressed
// in source texels and may be the source.
bool canvas_blend(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                  Canvas dst, std::int64_t dx, std::int64_t dy, gpu::Blend_Mode mode, float opacity, Canvas mask,
                  std::uint32_t seed, bool linear);
// Paints a colour, or erases, through a mask addressed in the canvas's own texels;
// `linear` blends in linear light.
void canvas_paint(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                  std::array<float, 4> color, float opacity, gpu::Blend_Mode mode, Canvas mask, bool erase,
                  bool linear = false);

// Polyline strokes of round cones between points (`width` is the full width at a point).
struct Stroke_Point {
    std::array<float, 2> pos{};
    float width = 0;
};
struct Canvas_Stroke {
    std::vector<Stroke_Point> points;
    std::array<float, 4> color{};  // sRGB-encoded red, green, blue; alpha is the opacity
    bool pixel_widths = false;     // widths are canvas pixels, not scaled by the transform
};
// Draws each stroke in turn: its points through `m` (3 × 3 by columns, projective), its
// widths times the transform's mean scale (unless in pixels), one coverage mask over all
// its segments (per texel the largest clamp(0.5 − d) over the round cones) kept in the
// host's `stroke_cover`, then its colour laid through the mask with Normal blending in
// linear light, or with `erase` the target's alpha multiplied by 1 − coverage × opacity.
// Nothing for no strokes, an unusable target or a transform of no scale.
void canvas_strokes(Canvas_Host* host, Canvas target, std::span<const Canvas_Stroke> strokes,
                    const std::array<float, 9>& m, bool erase);
// Stamps round brush dabs: each texel at distance d from a dab's centre gets the coverage
// k of a hard (clamp(radius - d + 0.5)) or smoothstep-soft edge times the strength, and
// every channel v becomes v * (1 - k) + k, so overlapping dabs build up towards 1.
void canvas_dabs(Canvas_Host* host, Canvas c, std::span<const gpu::Dab> dabs);
// Draws a source rectangle through the projective matrix `m` (by columns, source to
// destination) over the destination; the mask is addressed in destination texels.
bool canvas_transform(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                      Canvas dst, const std::array<float, 9>& m, Resample resample, Canvas mask, float opacity);
// Applies a filter to a source rectangle into a destination rectangle (the same canvas
// too); curves and look-up tables read the `table` canvas.
bool canvas_filter_run(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                       Canvas dst, std::int64_t dx, std::int64_t dy, const gpu::Filter& filter, Canvas table);

// Application shaders (GPU mode only): registered from SPIR-V, run over (0, 0, w, h) of a
// canvas with input canvases (sets 0…) and up to 112 uniform bytes after the rectangle.
gpu::Shader shader_create(Gpu g, std::span<const std::uint32_t> code);
bool canvas_shader(Gpu g, gpu::Shader shader, Canvas dst, std::int64_t w, std::int64_t h,
                   std::span<const Canvas> inputs, std::span<const std::uint8_t> uniforms);
void shader_destroy(Gpu g, gpu::Shader shader);

// A direct write of (0, 0, w, h): the caller fills the returned bytes (texels of the
// canvas's format, rows packed) before the turn ends; they stand once `canvas_write_end`
// (or the canvas step) commits them. Empty for an unusable canvas, a rectangle larger than
// it or while another write is open.
std::span<std::uint8_t> canvas_write_begin(Canvas_Host* host, Canvas c, std::int64_t w, std::int64_t h);
void canvas_write_end(Canvas_Host* host, Canvas c);
void canvas_write_commit(Canvas_Host& host);

// Asks for the texels of a rectangle: the read's number. Every read is answered in a later
// turn, failures with `ok` false.
std::uint32_t canvas_host_read(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w,
                               std::int64_t h);
void canvas_read_ask(Canvas_Host& host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                     const Handler<Canvas_Read>& on_read, std::uint64_t tag);
// Collects the reads of a batch whose fence has signalled and frees the batch; nothing
// while it runs or when there is no such batch.
void canvas_host_take(Canvas_Host& host, std::uint64_t batch);
// Hands every answered read to its handler, in the order they were answered.
void canvas_done_deliver(Canvas_Host& host, Msg_Queue& out);
// Stops and joins every batch waiter. Before the device goes away (recovery, shut-down).
void canvas_waiters_stop(Canvas_Host& host);
// After the device came back: every canvas is lost (the application makes them again),
// and the reads the old device held are answered as failed.
void canvas_host_gpu_lost(Canvas_Host* host);

struct Canvas_Options {
    float width = 0, height = 0;  // 0 or less: from the canvas (keeping its aspect)
    float radius = 0;
    std::string_view label;
    Image_Fit fit = Image_Fit::Cover;
    Rect source;  // in texels; all zero: the whole canvas
    std::optional<bool> pixelated;
    bool pixel_grid = false;
    std::uint64_t key = 0;
};
// A node that shows a canvas; it repaints when the canvas's version moves. Without a
// usable canvas it is an empty node of the size asked for.
Node canvas(Ui& ui, Gpu g, Canvas c, const Canvas_Options& o = {},
            std::source_location loc = std::source_location::current());
// The paint procedure of canvas nodes: the canvas page itself, or on the reference path
// an sRGB copy made again only when the canvas changed.
void paint_canvas(Tree& t, Node n, Node_Data& nd, Layer& out);
// The reference path's display copy of an entry, made again when its version moved.
Image* canvas_display(Canvas_Entry& e);

// The loop's canvas step, once per turn after the update step.
void canvases_step(Runtime& rt);
// Starts the thread that waits for a submitted batch's fence (in slices, looking at the
// host's cancel flag) and then posts the batch's mail.
void canvas_waiter_start(Canvas_Host& host, const std::shared_ptr<Mailbox>& mailbox, std::uint64_t batch);
// Ends an open write, stops the waiters and frees the host.
void canvases_shutdown(Runtime& rt);

}  // namespace veska
