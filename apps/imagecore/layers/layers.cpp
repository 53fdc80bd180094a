// Operations on the layer stack, each one undoable step with its fixed name.
#include <algorithm>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// Opens a structural edit; the matching edit_end closes it.
void open_structural(Document& doc, std::string_view name, std::uint64_t key = 0) {
    // The operations check their arguments before calling this, so a rejected call opens no step.
    // After it, none of them returns before reaching edit_end, even when making a layer or mask
    // fails.
    edit_begin(doc, name, key);
    edit_structure(doc);
}

void dirty_all(Document& doc) {
    doc.dirty = doc_rect(doc);
}

// Kinds whose canvas can be copied or blended directly. Groups fail this test, so they can be
// neither duplicated nor merged down.
bool owns_pixels(Layer_Kind k) {
    return k == Layer_Kind::Pixels || k == Layer_Kind::Text || k == Layer_Kind::Shape;
}

// Takes an index from 0 up to the stack size, where the size itself appends. Callers pass the
// index of an entry plus one to land directly above it.
void insert_at(Document& doc, std::int64_t at, Stack_Entry e) {
    doc.stack.insert(doc.stack.begin() + at, e);
}

}  // namespace

std::optional<std::uint32_t> layer_add(Document& doc, Layer_Kind kind, std::string_view name) {
    open_structural(doc, kind == Layer_Kind::Group ? "New Group" : "New Layer");
    std::string n = name.empty() ? fresh_name(doc, kind) : std::string(name);
    auto id = layer_make(doc, kind, n);
    if (id) {
        // The new layer goes right above the active one and shares its parent, so with a group
        // active it becomes the group's sibling, not its child. With no active entry in the stack
        // it lands on top at the root, parent 0.
        std::int64_t a = stack_index(doc, doc.active);
        if (a >= 0)
            insert_at(doc, a + 1, {*id, doc.stack[std::size_t(a)].parent});
        else
            doc.stack.push_back({*id, 0});
        doc.active = *id;
    }
    edit_end(doc);
    return id;
}

void layer_delete(Document& doc, std::uint32_t id) {
    std::int64_t at = stack_index(doc, id);
    if (at < 0) return;
    // A group's contents sit directly below its own entry, so the range from s to at covers the
    // layer and everything inside it.
    std::int64_t s = span_start(doc, id);
    // Refuses when the span is the whole stack, so at least one entry remains and the lookup of
    // the new active layer below stays in range. With two children and their group as the only
    // entries, s is 0 and at is 2 of size 3, so the group stays.
    if (s == 0 && at == std::int64_t(doc.stack.size()) - 1) return;
    open_structural(doc, "Delete Layer");
    dirty_all(doc);
    doc.stack.erase(doc.stack.begin() + s, doc.stack.begin() + at + 1);
    // Selects the entry just below the removed span, or the new bottom entry if the span began at
    // 0.
    doc.active = doc.stack[std::size_t(s > 0 ? s - 1 : 0)].id;
    edit_end(doc);
}

std::uint32_t layer_duplicate(Document& doc, std::uint32_t id) {
    const Layer* src = layer(doc, id);
    if (!src || !owns_pixels(src->kind)) return 0;
    std::int64_t at = stack_index(doc, id);
    if (at < 0) return 0;
    open_structural(doc, "Duplicate Layer");
    std::uint32_t out = 0;
    if (auto copy = layer_make(doc, src->kind, src->props.name + " copy")) {
        src = layer(doc, id);  // the map may have grown
        Layer& c = *layer(doc, *copy);
        // Assigning the source's props replaces the name as well, so the copy's own name is set
        // aside and put back afterwards.
        std::string name = std::move(c.props.name);
        c.props = src->props;
        c.props.name = std::move(name);
        veska::canvas_copy(doc.host, src->canvas, 0, 0, doc.size[0], doc.size[1], c.canvas, 0, 0);
        // The copy gets a mask of its own instead of sharing the source's handle. If that mask
        // can't be made, the duplicate is still kept, without one.
        if (src->mask)
            if (auto m = mask_make(doc, true)) {
                veska::canvas_copy(doc.host, src->mask, 0, 0, doc.size[0], doc.size[1], *m, 0, 0);
                c.mask = *m;
            }
        insert_at(doc, at + 1, {*copy, doc.stack[std::size_t(at)].parent});
        doc.active = *copy;
        dirty_all(doc);
        out = *copy;
    }
    edit_end(doc);
    return out;
}

void layer_move(Document& doc, std::uint32_t id, std::uint32_t target, bool below) {
    if (id == target) return;
    std::int64_t at = stack_index(doc, id), t = stack_index(doc, target);
    if (at < 0 || t < 0) return;
    std::int64_t s = span_start(doc, id);
    // A target inside the moving span would be erased along with it, so a group can't be moved
    // into its own contents.
    if (t >= s && t <= at) return;
    open_structural(doc, "Move Layer");
    std::vector<Stack_Entry> block(doc.stack.begin() + s, doc.stack.begin() + at + 1);
    doc.stack.erase(doc.stack.begin() + s, doc.stack.begin() + at + 1);
    // Looked up again because the erase shifted the indices. Moving A above C in A, B, C leaves B,
    // C, where C is at 1, so the block goes in at 2 and gives B, C, A. Going below a group means
    // going below its whole span.
    std::int64_t where = below ? span_start(doc, target) : stack_index(doc, target) + 1;
    // The last entry of the block is the moved layer itself. Only it changes parent; entries
    // nested inside it keep theirs.
    block.back().parent = doc.stack[std::size_t(stack_index(doc, target))].parent;
    doc.stack.insert(doc.stack.begin() + where, block.begin(), block.end());
    dirty_all(doc);
    edit_end(doc);
}

std::uint32_t layer_group(Document& doc, std::uint32_t id) {
    std::int64_t at = stack_index(doc, id);
    if (at < 0) return 0;
    open_structural(doc, "Group Layers");
    std::uint32_t out = 0;
    if (auto g = layer_make(doc, Layer_Kind::Group, fresh_name(doc, Layer_Kind::Group))) {
        // Read before it is overwritten, as the group takes over the layer's former place.
        // Grouping A in A, B gives A, group, B, with A now parented to the group.
        std::uint32_t p = doc.stack[std::size_t(at)].parent;
        doc.stack[std::size_t(at)].parent = *g;
        insert_at(doc, at + 1, {*g, p});
        doc.active = *g;
        dirty_all(doc);
        out = *g;
    }
    edit_end(doc);
    return out;
}

void layer_ungroup(Document& doc, std::uint32_t id) {
    std::int64_t at = stack_index(doc, id);
    const Layer* l = layer(doc, id);
    if (at < 0 || !l || l->kind != Layer_Kind::Group) return;
    open_structural(doc, "Ungroup Layers");
    std::uint32_t p = doc.stack[std::size_t(at)].parent;
    // Only direct children move up to the group's parent; deeper entries still point at their own
    // groups. Their order needs no change.
    for (Stack_Entry& e : doc.stack)
        if (e.parent == id) e.parent = p;
    doc.stack.erase(doc.stack.begin() + at);
    // Ungrouping an empty group that was the sole entry leaves no layers, hence active 0.
    if (doc.stack.empty())
        doc.active = 0;
    else
        doc.active = doc.stack[std::size_t(at > 0 ? at - 1 : 0)].id;
    dirty_all(doc);
    edit_end(doc);
}

void layer_set(Document& doc, std::uint32_t id, const Props& props, std::string_view step_name,
               std::uint64_t merge_key) {
    Layer* l = layer(doc, id);
    if (!l) return;
    open_structural(doc, step_name, merge_key);
    // Equal props skip the write and the repaint, though the step is still opened and closed.
    if (l->props != props) {
        l->props = props;
        dirty_all(doc);
    }
    edit_end(doc);
}

bool mask_add(Document& doc, std::uint32_t id) {
    Layer* l = layer(doc, id);
    if (!l || l->mask) return false;
    open_structural(doc, "Add Layer Mask");
    auto m = mask_make(doc, true);
    if (m) {
        l->mask = *m;
        // An active selection becomes the mask's initial content.
        if (doc.sel_on && doc.sel) veska::canvas_copy(doc.host, doc.sel, 0, 0, doc.size[0], doc.size[1], *m, 0, 0);
        l->props.mask_on = true;
        dirty_all(doc);
    }
    edit_end(doc);
    return m.has_value();
}

void mask_delete(Document& doc, std::uint32_t id) {
    Layer* l = layer(doc, id);
    if (!l || !l->mask) return;
    open_structural(doc, "Delete Layer Mask");
    // Drops only the layer's reference to the mask; mask_on keeps its value, and mask_add sets it
    // again.
    l->mask = 0;
    dirty_all(doc);
    edit_end(doc);
}

bool mask_from(Document& doc, std::uint32_t id, const veska::Mask& coverage) {
    Layer* l = layer(doc, id);
    if (!l || l->kind != Layer_Kind::Pixels || l->mask) return false;
    open_structural(doc, "Remove Background");
    auto m = mask_make(doc, false);
    if (m) {
        Rect area = doc_clip(doc, {coverage.origin[0], coverage.origin[1], coverage.size[0], coverage.size[1]});
        if (!rect_empty(area)) {
            std::vector<std::uint8_t> px(std::size_t(area.w * area.h) * 4);
            for (std::int64_t y = 0; y < area.h; ++y)
                for (std::int64_t x = 0; x < area.w; ++x) {
                    // Converts from document to coverage coordinates. With an origin x of -3 and
                    // an area starting at 0, the first column reads cx = 3.
                    std::int64_t cx = area.x + x - coverage.origin[0], cy = area.y + y - coverage.origin[1];
                    std::size_t at = std::size_t(cy) * std::size_t(coverage.size[0]) + std::size_t(cx);
                    // Coverage data shorter than its stated size reads as 0 instead of running
                    // past the end.
                    std::uint8_t v = at < coverage.alpha.size() ? coverage.alpha[at] : 0;
                    std::uint8_t* o = px.data() + std::size_t(y * area.w + x) * 4;
                    o[0] = o[1] = o[2] = v;
                    o[3] = 255;
                }
            veska::canvas_write(doc.host, *m, area.x, area.y, area.w, area.h, px);
        }
        l->mask = *m;
        l->props.mask_on = true;
        dirty_all(doc);
    }
    edit_end(doc);
    return m.has_value();
}

void merge_down(Document& doc, std::uint32_t id) {
    std::int64_t at = stack_index(doc, id);
    if (at <= 0) return;
    const Layer* up = layer(doc, id);
    // The entry directly below must be a pixel layer with the same parent, so a merge never
    // crosses a group boundary.
    Stack_Entry below = doc.stack[std::size_t(at - 1)];
    const Layer* low = layer(doc, below.id);
    if (!up || !low || !owns_pixels(up->kind) || low->kind != Layer_Kind::Pixels) return;
    if (below.parent != doc.stack[std::size_t(at)].parent) return;
    open_structural(doc, "Merge Down");
    if (edit_pixels(doc, below.id, false, doc_rect(doc))) {
        // A hidden upper layer is removed without being blended, leaving the lower pixels as they
        // were.
        if (up->props.visible) {
            veska::Canvas m = up->mask && up->props.mask_on ? up->mask : 0;
            veska::canvas_blend(doc.host, up->canvas, 0, 0, doc.size[0], doc.size[1], low->canvas, 0, 0, up->props.mode,
                                up->props.opacity, m, up->id, false);
        }
        doc.stack.erase(doc.stack.begin() + at);
        doc.active = below.id;
        dirty_all(doc);
    }
    edit_end(doc);
}

void flatten(Document& doc) {
    if (doc.stack.size() == 1) {
        const Layer* only = layer(doc, doc.stack[0].id);
        if (only && only->kind == Layer_Kind::Pixels) return;
    }
    open_structural(doc, "Flatten Image");
    // Marks the full document before the composite is updated, since that composite is then copied
    // as the flattened image.
    doc.dirty = doc_rect(doc);
    composite_update(doc);
    if (auto id = layer_make(doc, Layer_Kind::Pixels, "Background")) {
        veska::canvas_copy(doc.host, doc.composite, 0, 0, doc.size[0], doc.size[1], layer(doc, *id)->canvas, 0, 0);
        // The stack is replaced only once the new layer exists, so a failed layer_make leaves the
        // old layers in place.
        doc.stack = {{*id, 0}};
        doc.active = *id;
        dirty_all(doc);
    }
    edit_end(doc);
}

void rasterize(Document& doc, std::uint32_t id) {
    Layer* l = layer(doc, id);
    if (!l || (l->kind != Layer_Kind::Text && l->kind != Layer_Kind::Shape)) return;
    open_structural(doc, "Rasterize Layer");
    // Text and shape layers already have a canvas, so changing the kind is enough; no pixels
    // change and nothing is marked dirty.
    l->kind = Layer_Kind::Pixels;
    edit_end(doc);
}

}  // namespace imagecore
