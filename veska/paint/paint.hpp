// The paint list: what one compositing layer draws, as plain records in logical units,
// and the walk that builds it from the laid-out node tree.
#pragma once

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <optional>
#include <span>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/cmd.hpp"
#include "veska/tree/anim.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/paint/icon.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Theme;
struct Typeset;
struct Image;
struct Canvas_Host;

enum class Image_Fit : std::uint8_t { Cover, Stretch, Contain };

struct Draw_Rect {
    Rect rect;
    Color color{}, color2{};  // fill; second colour of a two-colour fill (zero = none)
    float radius = 0;
    float border_w = 0;  // inside the rectangle
    Color border{};
    bool horizontal = false;  // the two-colour fill runs left to right
    std::uint8_t square = 0;  // corners drawn square (bits of `gpu::Corner`)
};
struct Draw_Shadow {
    Rect rect;  // the casting rectangle, already moved by the offset
    float radius = 0, blur = 0;
    Color color{};
    std::uint8_t square = 0;
    Rect hole;  // not darkened; zero = none
};
struct Draw_Backdrop {
    Rect rect;
    float radius = 0;
    Material material;
    std::uint8_t square = 0;
    float fade = 0;  // 0 shown, 1 gone
};
// `str` points into the emitting layer's own string store (`layer_keep`).
struct Draw_Text {
    Vec2 pos;  // top-left of the text box
    std::string_view str;
    float size = 0;
    Color color{};
    float wrap_w = 0;
    Font_Weight weight = Font_Weight::Regular;
    bool mono = false, italic = false, no_ligatures = false, tabular = false;
    std::uint8_t tab = 0;
    Text_Align align = Text_Align::Start;
    float box_w = 0;
    Family_Id family = 0;
};
struct Draw_Icon {
    Vec2 pos;
    Icon icon = Icon::None;
    float size = 0;
    Color color{};
};
struct Draw_Wave {
    Vec2 pos;
    float width = 0;
    Color color{};
};
struct Draw_Line {
    Vec2 a, b;
    float width = 0;
    Color color{};
    bool flat = false, snap = false;
};
// A picture by its id in the tree's picture registry (`picture_register`).
struct Draw_Image {
    Rect rect;
    std::uint64_t id = 0, version = 0;
    float radius = 0;
    Color color{1, 1, 1, 1};
    Image_Fit fit = Image_Fit::Cover;
    std::array<std::int64_t, 2> size{};
    std::uint8_t square = 0;
    Rect source;  // zero = whole
    gpu::Pixels pixels = gpu::Pixels::Auto;
    bool pixel_grid = false;
};
struct Draw_Canvas {
    Rect rect;
    std::uint32_t page = 0;
    std::array<std::int64_t, 2> size{};
    float radius = 0;
    std::uint8_t square = 0;
    Color color{1, 1, 1, 1};
    Image_Fit fit = Image_Fit::Stretch;
    Rect source;
    gpu::Pixels pixels = gpu::Pixels::Auto;
    bool pixel_grid = false;
};
struct Draw_Theme_Icon {
    Rect rect;
    std::string_view name, dir;  // in the layer's string store
    Color color{};
    Icon fallback = Icon::None;
};
struct Draw_Clip_Push {
    Rect rect;
};
struct Draw_Clip_Pop {};
struct Draw_Glow_Push {
    Glow glow;  // all zero: no glow
};
struct Draw_Glow_Pop {};
struct Draw_Layer {
    Node node{};
    float opacity = 1;
    Vec2 shift;
    bool at_rest = false;
};
struct Draw_Cells {
    Node node{};
    Vec2 pos;
    float alpha = 1;
};
struct Draw_Typeset {
    Vec2 pos;
    const Typeset* ts = nullptr;
    std::int64_t first = 0, count = 0;
    Color color{};
    float scale = 0;  // 0 counts as 1
};

using Draw_Cmd = std::variant<Draw_Rect, Draw_Shadow, Draw_Backdrop, Draw_Text, Draw_Icon, Draw_Wave, Draw_Line,
                              Draw_Image, Draw_Canvas, Draw_Theme_Icon, Draw_Clip_Push, Draw_Clip_Pop,
                              Draw_Glow_Push, Draw_Glow_Pop, Draw_Layer, Draw_Cells, Draw_Typeset>;

// One layer node's paint list. The strings its commands show are copies kept here, so
// the list stays valid for as long as the layer is not emitted again.
// The kept bytes are wiped whenever they are let go (a shown secret must not linger).
// They live in chunks that outlast `layer_clear`, so a layer emitted again in the same
// shape allocates nothing.
struct Layer {
    std::pmr::vector<Draw_Cmd> cmds;
    Rect bounds;  // union of what was emitted; zero while empty
    std::pmr::deque<std::pmr::string> strings;  // chunks, each filled within its capacity
    std::size_t strings_used = 0;                // chunks holding kept bytes; the last is being filled

    // Made in the tree's allocator when the tree's `layers` map makes it.
    using allocator_type = std::pmr::polymorphic_allocator<>;
    Layer() = default;
    explicit Layer(const allocator_type& a) : cmds(a), strings(a) {}
    Layer(Layer&&) noexcept = default;
    Layer& operator=(Layer&& o) noexcept;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer();
};

// Copies a string into the layer's store; the view lives until `layer_clear`.
std::string_view layer_keep(Layer& out, std::string_view s);
// Empties the list and its store (wiping the kept bytes).
void layer_clear(Layer& out);

// The selection's highlight colour (written to `highlight`) and the selected text's
// colour, both opaque: the accent, or for a field whose background `bg` is too close to
// the accent an inverted look from its ink; legible either way.
Color selection_pair(const Theme& th, std::optional<Color> bg, std::optional<Color> ink, Color& highlight);
// Appends, for each rectangle with an area, the highlight clipped to it and the text and
// thin rules of `list.cmds[first, last)` drawn again over it in the selected-text colour.
void selection_overpaint(Tree& t, Layer& list, std::size_t first, std::size_t last, std::span<const Rect> rects,
                         Color highlight, Color text);
// Paints a single-line text field node (veska/widgets/text_input_paint.cpp).
void paint_text_input(Tree& t, Node n, Node_Data& d, Layer& out);
// A node that drew outside what a repaint of it clears, once per build site and kind.
struct Bounds_Fault {
    std::source_location loc;  // where the node was built
    std::string_view builder;  // the widget procedure that built it
    std::size_t cmd = 0;       // the offending command's kind (its index in `Draw_Cmd`)
    Rect drawn;                // the visible part of what it drew
    Rect bounds;               // the paint bounds it was checked against
};
// The name of a command kind, such as "Draw_Rect".
std::string_view draw_cmd_name(std::size_t kind);
// Checks a run of commands a node appended against its paint bounds (moved by its shift),
// under the clip in force for the run; reports each new (build site, kind) pair to
// standard error and in `bounds_faults`. Drawing is not changed.
void bounds_check(Tree& t, const Node_Data& nd, std::span<const Draw_Cmd> cmds, Rect bounds, Rect clip);
// Appends the commands of `node` and its subtree to `out` in paint order.
void emit_node(Tree& t, Node node, Layer& out, bool is_root, bool on_glass, Rect clip, float opacity, Vec2 shift);
// Appends the track and thumb of a scroll area's scrollbar on one axis, shown while it is
// scrolled, dragged or hovered; nothing when it does not scroll that way or has faded.
// Drawn at the tree's `paint_opacity`.
void emit_scrollbar(Tree& t, Node node, Layer& out, bool vertical);
// Appends the fades at the ends of a strip that scrolls only sideways where content is
// hidden, into the colour it stands on.
void emit_scroll_fades(Tree& t, Node node, Layer& out);
// Re-emits every layer whose node is alive and has `Layer_Dirty`; returns how many.
std::int64_t emit_dirty_layers(Tree& t);

// The offset an enter or exit transition adds at its value v (0 = hidden, 1 = in place).
Vec2 transition_offset(Transition_Kind k, float v, float width);
inline Color times_alpha(Color c, float k) { return {c[0], c[1], c[2], c[3] * k}; }

Draw_Shadow node_shadow(const Tree& t, const Node_Data& nd, bool dim, float opacity, Rect hole);
Draw_Cmd shifted(const Draw_Cmd& cmd, Vec2 by);
// The intersection; the zero rectangle when empty.
Rect rect_clip(Rect r, Rect clip);
void paint_left_behind(Tree& t, Node node, Rect visible);

// The picture registry of a tree: a view registers a picture it shows (giving it an id
// when it has none) and the application forgets it before freeing it.
std::uint64_t picture_register(Tree& t, Image& img);
// The display copy of a canvas of `host`, found through the host at each use: it is gone
// from the registry's point of view once the canvas is destroyed or lost.
std::uint64_t picture_register_canvas(Tree& t, Canvas_Host* host, std::uint32_t canvas, Image& display);
void picture_forget(Tree& t, std::uint64_t id);
// The picture, or null when it went away.
const Image* picture_find(const Tree& t, std::uint64_t id);

// Appends the flattened commands of a layer: nested `Draw_Layer` references replaced by
// their lists, with opacity, shift and scale applied.
void flatten_layer(const Tree& t, Node node, std::vector<Draw_Cmd>& out, bool skip_popups, float opacity, Vec2 shift,
                   float scale, Vec2 origin);
// The frame list of a window surface: the root layer, then the overlay without popups.
void flatten_frame(const Tree& t, std::vector<Draw_Cmd>& out);

}  // namespace veska
