// The paint program's layered document: layers and nested groups on canvases of one
// canvas host, masks, the selection, an undo history of saved tiles and structure
// snapshots, and the composite drawn from the stack over its dirty rectangle. Every
// operation runs on the loop thread and takes no locks. Operations whose preconditions
// fail refuse silently and open no edit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "veska/picture/svg/path.hpp"
#include "veska/surface/canvas.hpp"

namespace imagecore {

// Canvas pixels, origin top left, y down. Empty when w or h is 0 or less.
struct Rect {
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
bool rect_empty(const Rect& r);
// The intersection; an empty one is (0, 0, 0, 0).
Rect rect_meet(const Rect& a, const Rect& b);
// The smallest rectangle holding both; an empty side gives the other.
Rect rect_join(const Rect& a, const Rect& b);

enum class Layer_Kind : std::uint8_t { Pixels, Group, Adjustment, Text, Shape };

// What an adjustment layer does; its display name is ADJUST_NAMES[kind].
enum class Adjust_Kind : std::uint8_t {
    None, Brightness_Contrast, Levels, Curves, Exposure, Hue_Saturation, Vibrance, Colour_Balance,
    Black_White, Photo_Filter, Channel_Mixer, Gradient_Map, Invert, Threshold, Posterize
};
inline constexpr std::size_t adjust_kinds = 15;
extern const std::array<std::string_view, adjust_kinds> ADJUST_NAMES;

// An adjustment layer's settings; colours on the 0..1 scale. Levels rows and curves are
// 0 the composite, 1 red, 2 green, 3 blue; a levels row is (input black, input white,
// gamma, output black, output white); a curve uses its first curve_n points (x ascending).
struct Adjust {
    Adjust_Kind kind = Adjust_Kind::None;
    float brightness = 0, contrast = 0;
    std::array<std::array<float, 5>, 4> levels{};
    std::array<std::array<std::array<float, 2>, 16>, 4> curve{};
    std::array<std::uint8_t, 4> curve_n{};
    float exposure = 0, offset = 0, gamma = 0;
    float hue = 0, saturation = 0, lightness = 0;
    bool colorize = false;
    float vibrance = 0;
    std::array<std::array<float, 3>, 3> balance{};  // shadows, midtones, highlights × C–R, M–G, Y–B
    bool keep_light = false;
    std::array<float, 6> bw{};  // reds, yellows, greens, cyans, blues, magentas, percent
    std::array<float, 3> tint{};
    float density = 0;
    std::array<std::array<float, 4>, 3> mixer{};  // output rows × red, green, blue, constant
    bool monochrome = false;
    std::array<float, 3> map_from{}, map_to{};
    float threshold = 0, steps = 0;
    bool operator==(const Adjust&) const = default;
};
// The settings a new adjustment layer of a kind starts with.
Adjust adjust_start(Adjust_Kind kind);
// Every number and switch of the record in field order (switches as 0 or 1), as the
// files keep them; adjust_from_numbers reads such a list over the starting settings of
// the kind, a shorter list leaving the rest, curve point counts held to 0..16.
inline constexpr std::size_t adjust_number_count = 203;
std::array<float, adjust_number_count> adjust_numbers(const Adjust& a);
Adjust adjust_from_numbers(Adjust_Kind kind, std::span<const float> numbers);
// The per-channel function (0 red, 1 green, 2 blue) of the kinds drawn by a 1D table;
// other kinds give x back.
float adjust_channel(const Adjust& a, int channel, float x);
// One tone curve (0..3) at x, a monotone cubic through its points; not clamped.
float curve_at(const Adjust& a, int curve, float x);
// Hue in degrees, saturation, lightness.
std::array<float, 3> hsl_of(float r, float g, float b);
// The colour of a hue (degrees, 0 up to 360) at a chroma, with m added to every channel:
// HSL and HSV back to RGB.
std::array<float, 3> hue_rgb(float hue, float chroma, float m);
// The colour of the kinds drawn by a 3D table; other kinds give the colour back.
std::array<float, 3> adjust_colour(const Adjust& a, std::array<float, 3> rgb);
// Whether the kind is drawn through a 1D table (a function per channel).
bool adjust_is_1d(Adjust_Kind kind);
// A text layer's properties: a fixed-size record, copied and compared as a value. Only the
// first n bytes of chars and family_n bytes of family count.
inline constexpr std::size_t text_capacity = 2048;
inline constexpr std::size_t family_capacity = 64;
struct Text_Props {
    std::array<char, text_capacity> chars{};  // UTF-8
    std::uint16_t n = 0;
    std::array<char, family_capacity> family{};
    std::uint8_t family_n = 0;
    float size = 0;  // pixels
    std::uint16_t weight = 0;
    bool italic = false;
    std::uint8_t align = 0;  // 0 start, 1 centre, 2 end
    float line = 0;          // a multiple of size; 0 or less: the font's own
    float tracking = 0;
    std::array<float, 4> colour{};  // straight r, g, b, a
    std::array<float, 2> at{};      // document pixels
    float width = 0;                // the box the text wraps to
    bool operator==(const Text_Props&) const = default;
};
enum class Shape_Kind : std::uint8_t { Rectangle, Rounded, Ellipse, Line, Arrow };
// A shape layer's properties: a and b are opposite corners (either order) or, for Line and
// Arrow, the start and the end (the head at b).
struct Shape_Props {
    Shape_Kind kind = Shape_Kind::Rectangle;
    std::array<float, 2> a{}, b{};
    float radius = 0;
    bool fill_on = false;
    std::array<float, 4> fill{};
    bool stroke_on = false;
    std::array<float, 4> stroke{};
    float stroke_w = 0;
    bool operator==(const Shape_Props&) const = default;
};
// Properties read from a file made sound: false when a number is not finite; else
// geometry held within geometry_limit pixels, colours to 0..1 and the text size to
// 1..4000, so nothing drawn from them overflows or flattens without end.
inline constexpr float geometry_limit = 1'000'000;
bool text_sound(Text_Props& t);
bool shape_sound(Shape_Props& s);
std::string_view text_of(const Text_Props& t);
// Stores at most text_capacity bytes, cut at a character boundary.
void text_set(Text_Props& t, std::string_view s);
// The first `max` bytes of UTF-8 text at most, cut before a character that would not fit.
std::string_view cut_at_char(std::string_view s, std::size_t max);
std::string_view family_of(const Text_Props& t);
// Stores the first family_capacity bytes, wherever that cuts.
void family_set(Text_Props& t, std::string_view name);

struct Props {
    std::string name;
    bool visible = true;
    bool locked = false;
    bool clip = false;
    bool mask_on = true;
    float opacity = 1;
    gpu::Blend_Mode mode = gpu::Blend_Mode::Normal;
    bool pass_through = false;
    Adjust adjust;
    Text_Props text;
    Shape_Props shape;
    bool operator==(const Props&) const = default;
};

struct Layer {
    std::uint32_t id = 0;
    Layer_Kind kind = Layer_Kind::Pixels;
    Props props;
    veska::Canvas canvas = 0;  // none for groups and adjustment layers
    veska::Canvas mask = 0;    // RGBA8, red reveals
    veska::Canvas table = 0;   // an adjustment layer's cached table
    Adjust table_for;
    bool table_3d = false;
    Text_Props text_drawn;
    Shape_Props shape_drawn;
    veska::Canvas drawn_canvas = 0;
    Rect drawn_rect;
};

// A place in the stack; parent is the containing group's id, 0 at top level.
struct Stack_Entry {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    bool operator==(const Stack_Entry&) const = default;
};

// The id of tiles of the selection canvas.
inline constexpr std::uint32_t selection_id = 0xFFFFFFFFu;
inline constexpr std::int64_t tile_side = 512;
inline constexpr std::int64_t step_limit = 100;
inline constexpr std::size_t pool_keep = 32;

struct Saved_Tile {
    std::uint32_t id = 0;
    veska::Canvas canvas = 0;
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    Rect rect;
    veska::Canvas saved = 0;  // tile_side square, the other version at (0, 0)
};

struct Snapshot_Layer {
    std::uint32_t id = 0;
    Layer_Kind kind = Layer_Kind::Pixels;
    Props props;
    veska::Canvas canvas = 0, mask = 0;
    bool operator==(const Snapshot_Layer&) const = default;
};
struct Snapshot {
    std::vector<Stack_Entry> order;
    std::vector<Snapshot_Layer> layers;  // one per entry, in stack order
    std::uint32_t active = 0;
    bool sel_on = false;
    Rect sel_rect;
    veska::Canvas sel = 0;
    std::array<std::int64_t, 2> size{};
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    bool operator==(const Snapshot&) const = default;
};

struct Step {
    std::string name;
    std::uint64_t serial = 0;  // 0 while open
    std::vector<Saved_Tile> tiles;
    bool structural = false;
    Snapshot before, after;
    std::int64_t bytes = 0;
    std::uint64_t merge_key = 0;
    std::uint64_t picture = 0;
};

struct History {
    veska::Canvas_Host* host = nullptr;
    std::vector<Step> steps;  // oldest first
    std::int64_t cursor = 0;  // steps applied
    Step open;
    std::int64_t depth = 0;
    std::unordered_set<std::uint64_t> touched;  // tile keys saved during the open edit
    std::array<std::vector<veska::Canvas>, gpu::canvas_format_count> pool;
    std::int64_t bytes = 0;
    std::int64_t budget = 0;
    std::int64_t limit = step_limit;
    std::uint64_t base_serial = 0;
    std::uint64_t saved_serial = 0;
    std::uint64_t base_picture = 0;
};

inline constexpr std::size_t scratch_slots = 18;

// The brush a stroke starts with. Spacing is a fraction of the size, never below 0.01.
struct Brush {
    float size = 10;
    float hardness = 1;
    float flow = 1;
    float spacing = 0.1f;
    float angle = 0;
    bool size_pressure = false;
    bool flow_pressure = false;
};

// A stroke in progress: dabs stamped into a coverage buffer that the composite lays over
// the layer (or its mask) until the caller commits it.
struct Stroke {
    bool active = false;
    std::uint32_t layer = 0;
    bool on_mask = false;
    std::array<float, 4> colour{};
    float opacity = 1;
    gpu::Blend_Mode mode = gpu::Blend_Mode::Normal;
    bool erase = false;
    Brush brush;
    std::array<float, 2> last{};
    float last_pressure = 0;
    float travelled = 0;
    bool has_last = false;
    Rect bounds;
    veska::Canvas buffer = 0;  // RGBA16 coverage, kept between strokes
    std::vector<gpu::Dab> dabs, stroke_dabs;
    bool clone = false;
    std::array<std::int64_t, 2> clone_offset{};  // the source of (x, y) is (x - dx, y - dy)
};

// A move in progress: the offset the caller sets, and a lifted selection held in scratch
// slot 7 at its old place.
struct Move {
    bool active = false;
    std::vector<std::uint32_t> moved;
    std::array<std::int64_t, 2> offset{};
    bool floating = false;
    std::uint32_t floating_layer = 0;
    Rect floating_rect;
    std::size_t tiles_before = 0;    // tiles the open edit held when the move began
    bool structural_before = false;  // whether it held a structure snapshot then
};

// A free transform in progress: the forward matrix the caller replaces while dragging.
struct Xform {
    bool active = false;
    std::vector<std::uint32_t> targets;
    bool selection_part = false;
    std::uint32_t layer = 0;
    Rect box;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::uint8_t sampling = 2;
};

// The seven layer filters, in the order of their names.
enum class Filter_Effect : std::uint8_t {
    Gaussian_Blur, Motion_Blur, Unsharp_Mask, High_Pass, Add_Noise, Box_Blur, Pixelate
};
inline constexpr std::array<std::string_view, 7> FILTER_NAMES = {
    "Gaussian Blur", "Motion Blur", "Unsharp Mask", "High Pass", "Add Noise", "Box Blur", "Pixelate"};
// What a filter is asked to do; each kind reads its own fields.
struct Filter_Settings {
    Filter_Effect kind = Filter_Effect::Gaussian_Blur;
    float radius = 0;     // pixels: the blurs, Unsharp Mask, High Pass
    float cell = 0;       // pixels: Pixelate
    float amount = 0;     // per cent: Unsharp Mask, Add Noise
    float threshold = 0;  // 8-bit levels: Unsharp Mask
    float angle = 0;      // degrees counter-clockwise on screen: Motion Blur
    float distance = 0;   // pixels: Motion Blur
    bool gaussian = false, mono = false;  // Add Noise: bell-shaped; one value for red, green and blue
    std::uint32_t seed = 0;
    bool operator==(const Filter_Settings&) const = default;
};
// The live filter preview: the layer shown filtered (0 for none).
struct Filter_Preview {
    std::uint32_t layer = 0;
    Filter_Settings settings;
};

struct Document {
    veska::Canvas_Host* host = nullptr;
    std::array<std::int64_t, 2> size{};
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    gpu::Color_Space space = gpu::Color_Space::sRGB;
    std::unordered_map<std::uint32_t, std::unique_ptr<Layer>> layers;
    std::vector<veska::Canvas> canvases;  // every layer canvas, mask and selection made
    std::vector<Stack_Entry> stack;       // bottom first
    std::uint32_t active = 0;
    std::uint32_t next_id = 1;
    veska::Canvas composite = 0;
    Rect dirty;
    std::array<std::vector<veska::Canvas>, scratch_slots> scratch;  // by nesting level
    History history;
    veska::Canvas sel = 0;
    bool sel_on = false;
    Rect sel_rect;
    std::int64_t sel_version = 0;
    Stroke stroke;
    Move move;
    Xform xform;
    // Work canvases that queued GPU work still reads; freed at the next whole-picture change
    // and with the document (destroying them at once would drop that work).
    std::vector<veska::Canvas> spent;
    Filter_Preview preview;
};

void doc_destroy(Document* doc);
struct Doc_Free {
    void operator()(Document* doc) const { doc_destroy(doc); }
};
using Doc_Ptr = std::unique_ptr<Document, Doc_Free>;

// Document and layers.
Doc_Ptr doc_blank(veska::Canvas_Host* host, std::int64_t width, std::int64_t height,
                  gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8,
                  gpu::Color_Space space = gpu::Color_Space::sRGB);
// Makes a layer record (and its canvas) outside the stack, recording nothing.
std::optional<std::uint32_t> layer_make(Document& doc, Layer_Kind kind, std::string_view name);
// A mask canvas of the document filled white (reveal all) or black.
std::optional<veska::Canvas> mask_make(Document& doc, bool white);
Layer* layer(Document& doc, std::uint32_t id);
const Layer* layer(const Document& doc, std::uint32_t id);
// Index in the stack, or -1.
std::int64_t stack_index(const Document& doc, std::uint32_t id);
// The first entry of the span of `id` (a group with all it holds), or -1.
std::int64_t span_start(const Document& doc, std::uint32_t id);
std::string fresh_name(const Document& doc, Layer_Kind kind);
Rect doc_rect(const Document& doc);
Rect doc_clip(const Document& doc, const Rect& r);
void doc_dirty(Document& doc, const Rect& r);
std::int64_t format_bytes(gpu::Canvas_Format f);

// Undo history. Every change runs between edit_begin and edit_end; nested edits form one
// step named after the outermost.
void edit_begin(Document& doc, std::string_view name, std::uint64_t merge_key = 0);
void edit_structure(Document& doc);
// Saves the tiles of a rectangle of a layer's canvas (its mask when `on_mask`; the
// selection for `selection_id`) before they change; false leaves the pixels unchanged.
bool edit_pixels(Document& doc, std::uint32_t id, bool on_mask, const Rect& r);
void edit_end(Document& doc);
bool undo(Document& doc);
bool redo(Document& doc);
struct History_Names {
    std::vector<std::string_view> names;  // valid until the history changes
    std::int64_t cursor = 0;
};
History_Names history_names(const Document& doc);
std::uint64_t current_serial(const Document& doc);
bool is_clean(const Document& doc);
// After a save that began at `serial` (read with current_serial) succeeded.
void mark_saved(Document& doc, std::uint64_t serial);
std::uint64_t picture_of(const Document& doc);
bool region_write(Document& doc, std::uint32_t id, const Rect& r, std::span<const std::uint8_t> pixels,
                  std::string_view name);

// Layer operations, each one step with a fixed name.
std::optional<std::uint32_t> layer_add(Document& doc, Layer_Kind kind, std::string_view name);
void layer_delete(Document& doc, std::uint32_t id);
std::uint32_t layer_duplicate(Document& doc, std::uint32_t id);
void layer_move(Document& doc, std::uint32_t id, std::uint32_t target, bool below);
std::uint32_t layer_group(Document& doc, std::uint32_t id);
void layer_ungroup(Document& doc, std::uint32_t id);
void layer_set(Document& doc, std::uint32_t id, const Props& props, std::string_view step_name,
               std::uint64_t merge_key);
bool mask_add(Document& doc, std::uint32_t id);
void mask_delete(Document& doc, std::uint32_t id);
bool mask_from(Document& doc, std::uint32_t id, const veska::Mask& coverage);
void merge_down(Document& doc, std::uint32_t id);
void flatten(Document& doc);
void rasterize(Document& doc, std::uint32_t id);

// Selection.
enum class Select_Op : std::uint8_t { Replace, Add, Subtract, Intersect };
std::optional<veska::Canvas> sel_canvas(Document& doc);
bool select_mask(Document& doc, const veska::Mask& coverage, Select_Op op, std::string_view name);
bool select_path(Document& doc, const veska::Path& path, const Rect& bounds, Select_Op op, std::string_view name);
bool select_subject(Document& doc, const veska::Mask& coverage, Select_Op op, std::string_view name);
bool select_all(Document& doc);
bool deselect(Document& doc);
void select_invert(Document& doc);
void select_feather(Document& doc, float radius);
bool clear_selection(Document& doc, std::uint32_t id, bool on_mask);
bool fill_selection(Document& doc, std::uint32_t id, bool on_mask, std::array<float, 4> color);
struct Flood {
    std::vector<std::uint8_t> coverage;  // the whole area: 255 filled, 128 soft edge
    Rect bounds;
};
// Runs on copied pixels, off the loop thread.
std::optional<Flood> flood_mask(std::span<const std::uint8_t> pixels, std::array<std::int64_t, 2> size,
                                gpu::Canvas_Format format, std::array<std::int64_t, 2> seed, float tolerance,
                                bool contiguous);
using Outline = std::vector<std::vector<std::array<float, 2>>>;
// The marching-ants loops of RGBA8 pixels read from rectangle `r` of the selection.
Outline sel_outline(std::span<const std::uint8_t> pixels, const Rect& r);

// Brush strokes. The caller: stroke_begin, stroke_to per sample; on release, when the
// bounds are not empty, one edit named after the tool holding edit_pixels of the bounds
// and lay onto the layer's canvas (or mask); then stroke_clear, which cancelling calls alone.
bool stroke_begin(Document& doc, const Brush& brush, bool erase, bool on_mask, std::array<float, 4> colour,
                  float opacity);
void stroke_to(Document& doc, std::array<float, 2> p, float pressure);
void lay(Document& doc, const Layer& l, veska::Canvas target, const Rect& r);
veska::Canvas coverage(Document& doc, const Rect& r);
veska::Canvas stroke_pixels(Document& doc, const Layer& l, const Rect& r);
void stroke_clear(Document& doc);
// The caller's commit: one step named `name`; false when nothing was laid.
bool stroke_commit(Document& doc, std::string_view name);

// Gradients from c0 at `from` to c1 at `to`, channel by channel in the stored encoding:
// the texels of rectangle `r`, rows top to bottom, in `format` (8-bit RGBA with an ordered
// dither); empty when `r` is empty or too large. Runs off the loop thread.
enum class Gradient_Kind : std::uint8_t { Linear, Radial, Reflected };
std::vector<std::uint8_t> gradient_texels(Gradient_Kind kind, std::array<float, 2> from, std::array<float, 2> to,
                                          std::array<float, 4> c0, std::array<float, 4> c1, const Rect& r,
                                          gpu::Canvas_Format format);

// Retouching a rectangle of a layer's pixels read back into a plain buffer, off the loop
// thread: Remove and Fill replace a hole (the brushed dabs, or the selection) by patches
// from around it; Heal clones from an offset and takes the colour of the surroundings.
enum class Fix_Kind : std::uint8_t { Remove, Heal, Fill };
struct Fix {
    Fix_Kind kind = Fix_Kind::Remove;
    Rect r;  // what the buffer covers, in layer coordinates
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    std::vector<gpu::Dab> dabs;             // Remove and Heal, in layer coordinates
    std::array<std::int64_t, 2> from{};     // Heal: the source of pixel p is p − from
    std::int64_t radius = 0;                // Heal: the colour correction's blur, at least 2
    std::vector<std::uint8_t> sel;          // Fill: the selection over r as 8-bit RGBA
    std::int64_t seed = 0;                  // Remove and Fill: the random search's seed
};
// In place on `pixels` (r.w × r.h texels of the format); false, leaving them untouched, for
// an empty rectangle, short pixels or selection, or a hole with nothing whole around it.
bool fix_run(std::span<std::uint8_t> pixels, const Fix& fix);
// The dabs' coverage over the rectangle, 0..1 per pixel row by row: the largest any gave.
std::vector<float> dab_coverage(std::span<const gpu::Dab> dabs, const Rect& r);
// Grows a byte mask in place by one pixel per time, through the four edge neighbours.
void grow(std::span<std::uint8_t> mask, std::int64_t w, std::int64_t h, int times);

// The subject finder's side of the picture, off the loop thread: the guide picture sent to
// it (8-bit RGB, the long side at most 2048), and its mask fitted back to the picture's
// size and edges by a guided filter of radius r (`hard`: the mask thresholded first).
struct Guide {
    std::vector<std::uint8_t> rgb;
    std::int64_t w = 0, h = 0;
};
Guide subject_guide(std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h, gpu::Canvas_Format format);
// False, with `out` empty, for a bad size or short buffers; else W × H bytes at (0, 0).
bool subject_fit(std::span<const std::uint8_t> mask, std::int64_t mw, std::int64_t mh, const Guide& guide,
                 std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h, gpu::Canvas_Format format,
                 std::int64_t r, bool hard, std::vector<std::uint8_t>& out);
// A float plane's box mean of radius r (edges repeated), and its bilinear sample.
std::vector<float> box(std::span<const float> plane, std::int64_t w, std::int64_t h, std::int64_t r);
float bilinear_f32(std::span<const float> plane, std::int64_t w, std::int64_t h, float x, float y);

// The finder's masks cleaned and grown. A mask pixel is set when its byte is 128 or more;
// a byte map's pixel when it is non-zero. Masks whose alpha is shorter than their size are
// left alone.
//
// A 3-4 chamfer distance to the nearest set pixel (3 a side step, 4 a diagonal one; 0 on
// set pixels, `unreached` everywhere when none is set). Empty for a short map.
inline constexpr std::int32_t unreached = 1 << 29;
std::vector<std::int32_t> distance_to(std::span<const std::uint8_t> map, std::int64_t w, std::int64_t h);
// Square dilation (any sample set) or erosion (all set) over (2r + 1)², the edges repeated;
// 0 and 1 only. Empty for a short map.
std::vector<std::uint8_t> square_filter(std::span<const std::uint8_t> map, std::int64_t w, std::int64_t h,
                                        std::int64_t r, bool dilate);
// Clears small islands (under 3% of the largest) that lie far from the largest one.
void erase_specks(const veska::Mask& m);
// Every pixel within g pixels of a set one becomes 255, the rest 0; the bounds of the set
// pixels plus the origin, or a negative size (-width, -height) past the end when none is.
Rect mask_grow(const veska::Mask& m, float g);
// How far the smart eraser reaches beyond the finder's mask of n set pixels.
enum class Erase_Reach : std::uint8_t { Normal, Close, Wide };
inline constexpr std::array<float, 3> REACH_K = {1.0f, 0.4f, 2.5f};
float reach_distance(std::int64_t w, std::int64_t h, std::int64_t n, Erase_Reach reach);
// The object mask with the thin detail of a second w × h mask near it merged in (hair, a
// strap), leaving out specks and large parts of the detail mask away from the object.
// False, with `out` empty, for a bad size.
bool object_detail(const veska::Mask& m, std::span<const std::uint8_t> detail, std::int64_t w, std::int64_t h,
                   std::vector<std::uint8_t>& out);

// Moves by whole pixels: the caller sets move.offset between begin and end.
bool move_begin(Document& doc);
void move_end(Document& doc);
// Puts everything back as it was before move_begin, history included.
void move_cancel(Document& doc);

// Free transform. Matrices by columns: x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7.
using Matrix = std::array<float, 9>;
inline constexpr Matrix matrix_identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// Scales about the box centre, turns by `angle` radians, then places the centre at `centre`.
// Angles within 1e-6 of a quarter turn use exact sines and cosines.
Matrix xform_matrix(const Rect& box, std::array<float, 2> centre, std::array<float, 2> scale, float angle);
Rect xform_bounds(const Matrix& m, const Rect& r);
// The layers a transform would change; true when it met a text or shape layer.
bool xform_targets(const Document& doc, std::vector<std::uint32_t>& out);
bool xform_begin(Document& doc, const Rect& content);
// Commits as one step named `name`; true when pixels changed.
bool xform_end(Document& doc, std::string_view name);
void xform_cancel(Document& doc);
veska::Canvas xform_pixels(Document& doc, const Layer& l, const Rect& r);
veska::Canvas xform_mask(Document& doc, const Layer& l, const Rect& r);

// Whole-picture changes, each one structure step that gives the layers new canvases; all
// but the depth change drop the selection.
enum class Anchor : std::uint8_t {
    Top_Left, Top, Top_Right, Left, Centre, Right, Bottom_Left, Bottom, Bottom_Right
};
enum class Resample : std::uint8_t { Smooth, Sharp, Pixel_Art };  // bicubic, Lanczos, nearest
enum class Turn : std::uint8_t { Right, Half, Left, Flip_Across, Flip_Down };
inline constexpr std::array<std::string_view, 5> TURN_NAMES = {
    "Rotate 90\u00b0 Clockwise", "Rotate 180\u00b0", "Rotate 90\u00b0 Counter Clockwise",
    "Flip Canvas Horizontal", "Flip Canvas Vertical"};
// The largest canvas side the document's host makes (0 when it makes none), and whether it
// makes canvases of a format.
std::int64_t largest_side(const Document& doc);
bool format_allowed(const Document& doc, gpu::Canvas_Format f);
// Sets the size and rebuilds what depends on it and the format: a new composite, no
// scratch canvases, no stroke buffer, all dirty. False (nothing changed) when no composite
// can be made.
bool size_changed(Document& doc, std::array<std::int64_t, 2> size);
// A new canvas size w × h with the old picture's origin at (ox, oy); the fill colour (the
// document's stored encoding) covers the bottom layer's new area, masks get white.
bool doc_reframe(Document& doc, std::int64_t w, std::int64_t h, std::int64_t ox, std::int64_t oy,
                 std::optional<std::array<float, 4>> fill, std::string_view name);
// The rectangle clipped to the canvas: step "Crop".
bool crop(Document& doc, const Rect& rect);
bool canvas_size(Document& doc, std::int64_t w, std::int64_t h, Anchor anchor,
                 std::optional<std::array<float, 4>> fill);
// Every layer and mask resampled to w × h: step "Image Size". A uniform scale keeps text
// and shape layers, scaling their geometry; any other turns them into pixels.
bool doc_resize(Document& doc, std::int64_t w, std::int64_t h, Resample mode);
// Every layer and mask through one matrix into w × h, sampled with the canvas filter
// (0 nearest … 3 Lanczos) from a copy bordered by `margin` repeated edge texels.
bool doc_resample(Document& doc, std::int64_t w, std::int64_t h, const Matrix& m, std::uint8_t filter,
                  std::int64_t margin, float uniform, std::string_view name);
bool doc_turn(Document& doc, Turn turn);
// The step name of a depth change: "8 Bits a Channel" …; empty for the one-channel formats.
std::string_view depth_name(gpu::Canvas_Format f);
bool doc_convert(Document& doc, gpu::Canvas_Format format);

// Filters: every step a canvas operation, so the preview (drawn by the composite) and the
// applied result come from the one routine and agree.
// How far beyond its rectangle a filter reads.
std::int64_t filter_margin(const Filter_Settings& f);
// The filter of `src` over `r` into the same rectangle of `dst` (Pixelate: the cells
// holding it); false for an unknown kind or a canvas operation that failed.
bool filter_run(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f);
// The mean along one axis over the window [p + start, p + start + count − 1], of the samples
// inside the picture.
void running_mean(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, bool horizontal,
                  std::int64_t start, std::int64_t count);
void filter_preview(Document& doc, std::uint32_t id, const Filter_Settings& f);
// Ends any preview, then filters the layer within the selection's box (the whole picture
// without one) as one step named after the filter; true when the layer changed.
bool filter_apply(Document& doc, std::uint32_t id, const Filter_Settings& f);
// The previewed layer's pixels over `r` while a preview is set on it, else 0.
veska::Canvas filter_pixels(Document& doc, const Layer& l, const Rect& r);

// Text and shape layers: their pixels are a cache of their properties. text_drawn replaces
// a Text layer's pixels with its colour at the coverage of `mask` (the typeset text, in
// document pixels; none clears them); shape_draw redraws a Shape layer from its props.
// Each clears the area drawn before, dirties the old and new areas and records what was
// drawn; other layers are left alone.
void text_drawn(Document& doc, std::uint32_t id, const veska::Mask* mask);
void shape_draw(Document& doc, Layer& l);
// Whether a layer's pixels are older than its properties.
bool text_stale(const Layer& l);
bool shape_stale(const Layer& l);
// Adds a rounded rectangle between corners lo and hi (a plain one for r <= 0).
void rounded_rect(veska::Path& path, std::array<float, 2> lo, std::array<float, 2> hi, float r);
// Blends a straight colour over the texels of `r` (document pixels, rows packed) at the
// mask's coverage, source over.
void lay_colour(std::span<std::uint8_t> pixels, const Rect& r, const veska::Mask& mask, gpu::Canvas_Format format,
                std::array<float, 4> colour);

// Compositing.
void composite_update(Document& doc);
void draw_span(Document& doc, std::int64_t first, std::int64_t last, std::uint32_t parent, veska::Canvas target,
               std::size_t level, const Rect& r);
void draw_layer(Document& doc, const Layer& l, veska::Canvas target, veska::Canvas mask, const Rect& r);
veska::Canvas mask_of(Document& doc, const Layer& l, const Rect& r);
// Recolours `r` of the target (what lies below the layer) with an adjustment layer's
// settings through its cached table (rebuilt when the settings changed), blended back with
// the layer's opacity, mode and the mask; on failure the target keeps its pixels.
void draw_adjustment(Document& doc, Layer& l, veska::Canvas target, veska::Canvas mask, std::size_t level,
                     const Rect& r);
// The pool canvas of a slot and nesting level, made on first use; 0 when it cannot be.
veska::Canvas scratch(Document& doc, std::size_t slot, std::size_t level);
// The slots a move and a transform keep the selection and the pixels they started from in.
constexpr std::size_t slot_mask_copy = 6, slot_pixels_copy = 8;
// Destroys every scratch canvas (after the size or format changed).
void scratch_drop(Document& doc);

}  // namespace imagecore
