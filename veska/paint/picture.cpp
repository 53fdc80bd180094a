/*
 * Turns a picture node into a single Draw_Image and cuts the tree's ties to a picture that is
 * going away. What a node shows comes from two places: the live Image behind its custom user
 * pointer, and its slot in `t.picture_slots`, which holds an id, version and size of its own.
 * Releasing nulls the pointer and marks the slot, after which `paint_image` draws from the slot
 * alone.
 */
#include "veska/paint/picture.hpp"

#include <cstdio>

#include "veska/paint/paint.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Leaves id, version, size and source in place, because `from_slot` still draws from them after
// the release.
void release_slot(Picture& slot) {
    slot.released = true;
    slot.frames = slot.cols = 0;
    slot.delays = {};
}

Draw_Image from_slot(const Node_Data& nd, const Picture* slot, float opacity) {
    Draw_Image d{.rect = nd.abs, .radius = nd.style.radius, .color = {1, 1, 1, opacity},
                 .fit = static_cast<Image_Fit>(nd.tag), .square = nd.style.square};
    if (slot) {
        d.id = slot->id;
        d.version = slot->version;
        d.size = {slot->size[0], slot->size[1]};
        d.source = slot->source;
        d.pixels = static_cast<gpu::Pixels>(slot->pixels);
        d.pixel_grid = slot->pixel_grid;
    }
    return d;
}

}  // namespace

float paint_opacity_of(Tree& t, Node n) {
    float opacity = t.paint_opacity;
    // The walk stops at the first disabled node, so nesting does not compound: with a disabled
    // alpha of 0.5, two disabled ancestors give a factor of 0.5, not 0.25.
    for (Node p = n; p != Node{};) {
        const Node_Data* pd = node_get(t, p);
        if (!pd || !pd->has(Node_Flag::Alive)) break;
        if (pd->has(Node_Flag::Disabled)) {
            opacity *= t.theme.state.disabled_alpha;
            break;
        }
        p = pd->parent;
    }
    return opacity;
}

void paint_image(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Custom_Kind* ck = nd.custom();
    if (!ck) return;
    auto* img = static_cast<Image*>(ck->user);
    float opacity = paint_opacity_of(t, n);
    Picture* slot = t.picture_slots.find(n);
    if (img && image_drawable(*img)) {
        Draw_Image d = from_slot(nd, slot, opacity);
        // The live image overrides the slot's id, version and size; source, sampling and pixel
        // grid still come from the slot.
        d.id = picture_register(t, *img);
        d.version = img->version;
        d.size = {img->width, img->height};
        out.cmds.push_back(d);
        return;
    }
    if (img) {
        if (!t.picture_said) {
            t.picture_said = true;
            std::fprintf(stderr,
                         "veska: a picture went away while a node was still showing it (%.*s at %s:%d read %d x %d, "
                         "%#x x %#x): call image_forget(ui, img) before freeing an Image, or free it only after the "
                         "build that stops showing it.\n",
                         static_cast<int>(nd.builder.size()), nd.builder.data(), nd.loc.file_name(),
                         static_cast<int>(nd.loc.line()), img->width, img->height, static_cast<unsigned>(img->width),
                         static_cast<unsigned>(img->height));
        }
        // With the pointer null, later paints take the last branch below until a picture is set
        // again.
        ck->user = nullptr;
        if (!slot) return;
        release_slot(*slot);
        out.cmds.push_back(from_slot(nd, slot, opacity));
        return;
    }
    if (slot && slot->released) out.cmds.push_back(from_slot(nd, slot, opacity));
}

void image_forget(Tree& t, const Image* img) {
    if (!img) return;
    // No early exit, since several nodes can show the same Image. `img` is read again after the
    // loop for its id, so it must still be valid throughout.
    for (auto& [n, slot] : t.picture_slots) {
        Node_Data* nd = node_get(t, n);
        if (!nd || !nd->has(Node_Flag::Alive)) continue;
        Custom_Kind* ck = nd->custom();
        if (!ck || ck->user != img) continue;
        ck->user = nullptr;
        release_slot(slot);
        mark_paint_dirty(t, n);
    }
    if (img->id != 0) picture_forget(t, img->id);
}

// Children are visited whether or not the node itself has a slot, and a dead node ends its branch.
// Unlike `image_forget`, this leaves the registry entry alone.
void pictures_release(Tree& t, Node n) {
    Node_Data* nd = node_get(t, n);
    if (!nd || !nd->has(Node_Flag::Alive)) return;
    if (Picture* slot = t.picture_slots.find(n)) {
        slot->released = true;
        if (Custom_Kind* ck = nd->custom()) ck->user = nullptr;
        mark_paint_dirty(t, n);
    }
    for (Node c = nd->first; c != Node{};) {
        Node next = node_get(t, c) ? node_get(t, c)->next : Node{};
        pictures_release(t, c);
        c = next;
    }
}

}  // namespace veska
