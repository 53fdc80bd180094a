// Built-in icons and pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <format>

#include "veska/picture/image.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Builds icon, image and canvas nodes and paints the icons. Each builder reconciles a custom node,
// compares what is asked for with what the node already holds, and marks layout or paint dirty
// only where they differ, so an unchanged pass costs little. An icon keeps its choice in `tag`,
// which `paint_icon` reads; images and canvases keep their fit there and the rest in records on
// the tree, by node. All three finish here, where an empty label leaves the node without a role
// and any other makes it a named image.
void set_role_name(Ui& ui, Node n, std::string_view label) {
    Node_Data* d = node_get(ui.tree, n);
    if (!d) return;
    d->access.role = label.empty() ? Role::None : Role::Image;
    set_name(ui.tree, n, label);
}

}  // namespace

Node icon(Ui& ui, Icon which, const Icon_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "icon");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    float s = o.size > 0 ? o.size : 16;
    Custom_Kind* ck = d->custom();
    // The painter is compared as well as the size, so a node that held another custom kind is
    // taken over properly.
    if (r.created || !ck || ck->size != Vec2{s, s} || ck->paint != paint_icon) {
        d->kind = Custom_Kind{.size = {s, s}, .paint = paint_icon};
        mark_layout_dirty(t, r.n);
    }
    // Another icon of the same size needs a repaint but no layout.
    if (d->tag != static_cast<std::uint64_t>(which)) {
        d->tag = static_cast<std::uint64_t>(which);
        mark_paint_dirty(t, r.n);
    }
    set_fg(ui, r.n, color_given(o.color) ? o.color : t.theme.color.on_surface);
    set_role_name(ui, r.n, o.label);
    return r.n;
}

// The same as `icon` with plain arguments. It passes no label, so the result has no role.
Node veska_icon(Ui& ui, Icon which, float size, Color color, std::source_location loc, std::uint64_t key) {
    return icon(ui, which, {.size = size, .color = color, .key = key}, loc);
}

void paint_icon(Tree& t, Node, Node_Data& nd, Layer& out) {
    auto which = static_cast<Icon>(nd.tag);
    if (which == Icon::None) return;
    // The size is the width layout gave the node, which need not be the size asked for.
    out.cmds.push_back(Draw_Icon{.pos = {nd.abs.x, nd.abs.y}, .icon = which, .size = nd.abs.w, .color = painted_fg(t, nd)});
}

// The node's foreground with the current paint opacity, dimmed if the node or an ancestor is
// disabled. The walk stops at the first disabled one, so nesting does not dim twice: with opacity
// 0.5 and a disabled alpha of 0.4, alpha 1 becomes 0.2 however many ancestors are disabled.
Color painted_fg(Tree& t, const Node_Data& nd) {
    Color c = nd.style.fg;
    c[3] *= t.paint_opacity;
    for (const Node_Data* a = &nd; a; a = node_get(t, a->parent))
        if (a->has(Node_Flag::Disabled)) {
            c[3] *= t.theme.state.disabled_alpha;
            break;
        }
    return c;
}

// Checks the picture, works out its natural size and the box, then brings the node's picture slot
// and custom kind up to date. A picture that fails the check still gets its node and box, but
// nothing to draw.
Node image(Ui& ui, Image* img, const Image_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "image");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;

    // A picture with pixels must add up; a freed or torn one is not drawn.
    bool in_range = img && img->width >= 1 && img->width <= image_side_max && img->height >= 1 &&
                    img->height <= image_side_max;
    // An image without pixels stays invalid and draws nothing, without a message; its width and
    // height still count for layout.
    bool valid = false;
    if (img && !img->pixels.empty()) {
        // `in_range` comes first so the division never meets a width of 0 or a negative one, and
        // dividing instead of multiplying avoids overflow. At four bytes a pixel, 100 x 50 needs
        // 20000 bytes: 20000 / 4 / 100 is 50 and passes, while 19999 gives 49 and fails.
        valid = in_range && img->pixels.size() / 4 / static_cast<std::uint64_t>(img->width) >=
                                static_cast<std::uint64_t>(img->height);
        // Said once for the tree, not on every pass.
        if (!valid && !t.image_said) {
            t.image_said = true;
            diag(t, loc,
                 std::format("the picture given to image() does not add up: {} x {} ({:#x} x {:#x}) with {} bytes of "
                             "pixels, so it is not drawn. An Image freed while the toolkit was still showing it reads "
                             "like this — image_forget(ui, img) before freeing one, and never hand over a freed Image.",
                             img->width, img->height, static_cast<unsigned>(img->width),
                             static_cast<unsigned>(img->height), img->pixels.size()));
        }
    }

    // Natural size: the picture, one cell of an animation, or the explicit source.
    bool explicit_source = o.source.w != 0 || o.source.h != 0 || o.source.x != 0 || o.source.y != 0;
    // At least 1, since the cell sizes below divide by it.
    int cols = img ? std::max(img->cols, 1) : 1;
    bool animated = img && img->frames >= 2;
    Vec2 natural{};
    Rect source = o.source;
    if (in_range) {
        natural = {static_cast<float>(img->width), static_cast<float>(img->height)};
        if (explicit_source) {
            // Both corners are held inside the picture, so a part that hangs over is trimmed: in a
            // picture 100 wide, x = 80 with w = 50 becomes 80 with 20.
            float x0 = std::clamp(source.x, 0.0f, natural.x), y0 = std::clamp(source.y, 0.0f, natural.y);
            float x1 = std::clamp(source.x + source.w, 0.0f, natural.x), y1 = std::clamp(source.y + source.h, 0.0f, natural.y);
            source = {x0, y0, x1 - x0, y1 - y0};
            natural = {source.w, source.h};
        } else if (animated) {
            // Rounded up, so a last row that is partly filled counts: 10 frames in 4 columns make
            // 3 rows, and a 400 x 300 sheet has cells of 100 x 100.
            int rows = (img->frames + cols - 1) / cols;
            natural = {natural.x / static_cast<float>(cols), natural.y / static_cast<float>(rows)};
        }
    }
    float aspect = natural.y != 0 ? natural.x / natural.y : 1;
    Vec2 box{o.width, o.height};
    // Two given sides are taken as they are, even if they stretch the shape. One given side draws
    // the other from the aspect: width 200 for a 400 x 300 picture gives height 150. With neither,
    // the natural size is used.
    if (o.width > 0 && o.height > 0) {
    } else if (o.height > 0) {
        box.x = o.height * aspect;
    } else if (o.width > 0) {
        box.y = o.width / aspect;
    } else if (in_range) {
        box = natural;
    }

    Image* shown = valid ? img : nullptr;
    if (!shown) {
        // Dropping the slot makes the next valid picture count as fresh, so its animation starts
        // from the first frame.
        t.picture_slots.erase(r.n);
    } else {
        image_id(shown);
        std::uint8_t pixels = !o.pixelated ? static_cast<std::uint8_t>(gpu::Pixels::Auto)
                              : *o.pixelated ? static_cast<std::uint8_t>(gpu::Pixels::Hard)
                                             : static_cast<std::uint8_t>(gpu::Pixels::Smooth);
        // Has to be asked before the next line, which creates a missing slot.
        bool fresh = !t.picture_slots.contains(r.n);
        Picture& p = t.picture_slots[r.n];
        int frames = animated ? shown->frames : 0;
        // Another number of frames restarts the animation; a new version with the same number
        // plays on from the current frame.
        if (fresh || p.frames != frames) {
            p.started_ms = t.now_ms;
            p.frame = 0;
        }
        Rect src = source;
        if (!explicit_source && animated) {
            float cw = static_cast<float>(shown->width) / static_cast<float>(cols);
            float ch = natural.y;
            // Frames run left to right, then down: with 4 columns, frame 5 is column 1 of row 1.
            src = {static_cast<float>(p.frame % cols) * cw, static_cast<float>(p.frame / cols) * ch, cw, ch};
        } else if (!explicit_source) {
            // An empty source stands for the whole picture.
            src = {};
        }
        // A new picture or a new version of the same one (its pixels replaced in place, as an
        // animation's frames are) is painted again like a change of place or of touched pixels.
        bool repaint = fresh || p.id != shown->id || p.version != shown->version || !(p.source == src) ||
                       p.touched != shown->touched || p.pixels != pixels || p.pixel_grid != o.pixel_grid;
        // Stored only now, because the comparison above needs the values of the last pass.
        p.id = shown->id;
        p.version = shown->version;
        p.size = {shown->width, shown->height};
        p.source = src;
        p.touched = shown->touched;
        p.frames = frames;
        p.cols = animated ? cols : 0;
        p.delays = shown->delays;
        p.pixels = pixels;
        p.pixel_grid = o.pixel_grid;
        p.released = false;
        if (repaint) mark_paint_dirty(t, r.n);
    }

    Custom_Kind* ck = d->custom();
    // The kind holds the `Image` pointer, so handing over another object replaces it even when the
    // size is the same.
    if (!ck || ck->size != box || ck->user != shown || ck->paint != paint_image) {
        d->kind = Custom_Kind{.size = box, .paint = paint_image, .user = shown};
        mark_layout_dirty(t, r.n);
    }
    // Neither the corner radius nor the fit changes the box, so a repaint is enough.
    if (d->style.radius != o.radius || d->tag != static_cast<std::uint64_t>(o.fit)) {
        d->style.radius = o.radius;
        d->tag = static_cast<std::uint64_t>(o.fit);
        mark_paint_dirty(t, r.n);
    }
    set_role_name(ui, r.n, o.label);
    return r.n;
}

// Works like `image`, but takes its size from the entry the host holds for the canvas and
// remembers what was last shown in `t.canvases`.
Node canvas(Ui& ui, Gpu g, Canvas c, const Canvas_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "canvas");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    std::uint8_t pixels = !o.pixelated ? std::uint8_t(gpu::Pixels::Auto)
                          : *o.pixelated ? std::uint8_t(gpu::Pixels::Hard)
                                         : std::uint8_t(gpu::Pixels::Smooth);
    Vec2 box{o.width, o.height};
    // Without an entry the box is just the width and height asked for, and nothing is derived from
    // a shape.
    if (const Canvas_Entry* e = canvas_entry(g.host, c)) {
        Vec2 natural{};
        if (e->size[0] > 0 && e->size[1] > 0) natural = {float(e->size[0]), float(e->size[1])};
        const Rect& s = o.source;
        if (s.x != 0 || s.y != 0 || s.w != 0 || s.h != 0) {
            // The part asked for is trimmed to the canvas for sizing only; the record below keeps
            // `o.source` as given. On a 300 x 200 canvas, x = 250 with a size of 100 x 100 leaves
            // 50 x 100, so a width of 100 gives a height of 200. If nothing is left, the natural
            // size is zero and the aspect falls back to 1.
            float x0 = std::max(s.x, 0.0f), y0 = std::max(s.y, 0.0f);
            float x1 = std::min(s.x + s.w, natural.x), y1 = std::min(s.y + s.h, natural.y);
            natural = x1 - x0 > 0 && y1 - y0 > 0 ? Vec2{x1 - x0, y1 - y0} : Vec2{};
        }
        float aspect = natural.y > 0 ? natural.x / natural.y : 1;
        if (o.width > 0)
            box = {o.width, o.height > 0 ? o.height : o.width / aspect};
        else if (o.height > 0)
            box = {aspect * o.height, o.height};
        else
            box = natural;
        // Gathers what the picture on screen depends on, the canvas version included, so one
        // comparison decides whether to repaint. A new input to the drawing belongs in it, or its
        // changes would not show.
        Canvas_Shown shown{g.host, c, e->version, e->made, o.source, pixels, o.pixel_grid};
        const Canvas_Shown* had = t.canvases.find(r.n);
        if (!had || !(*had == shown)) {
            t.canvases[r.n] = shown;
            mark_paint_dirty(t, r.n);
        }
    } else if (t.canvases.find(r.n)) {
        t.canvases.erase(r.n);
        mark_paint_dirty(t, r.n);  // what it painted may be gone
    }
    Custom_Kind* ck = d->custom();
    if (r.created || !ck || ck->size != box || ck->paint != paint_canvas) {
        d->kind = Custom_Kind{.size = box, .paint = paint_canvas};
        mark_layout_dirty(t, r.n);
    }
    if (d->style.radius != o.radius || d->tag != std::uint64_t(o.fit)) {
        d->style.radius = o.radius;
        d->tag = std::uint64_t(o.fit);
        mark_paint_dirty(t, r.n);
    }
    set_role_name(ui, r.n, o.label);
    return r.n;
}

}  // namespace veska
