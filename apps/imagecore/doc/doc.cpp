// The document, its layers, the stack with its groups, names and the dirty rectangle.
#include <algorithm>
#include <charconv>

#include "apps/imagecore/history/history_parts.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

// Keeps a document's canvases, layers and stack consistent, on top of a few rectangle helpers.
// Making a layer registers it and its canvas with the document but does not place it in the stack;
// index, span and name lookups read the stack alone. The document's canvas list owns layer and
// mask canvases, and destruction frees them from there, not through the layers. Edits gather in
// one dirty rectangle, clipped to the document before it is joined.
bool rect_empty(const Rect& r) {
    return r.w <= 0 || r.h <= 0;
}

// Rectangles that only touch, or where one is empty, give the all-zero rectangle, so every empty
// result compares equal.
Rect rect_meet(const Rect& a, const Rect& b) {
    std::int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    std::int64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (rect_empty(a) || rect_empty(b) || x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect rect_join(const Rect& a, const Rect& b) {
    // An empty side is dropped instead of joined, otherwise its corner, often 0,0, would stretch
    // the result.
    if (rect_empty(a)) return b;
    if (rect_empty(b)) return a;
    std::int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    std::int64_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect doc_rect(const Document& doc) {
    return {0, 0, doc.size[0], doc.size[1]};
}

Rect doc_clip(const Document& doc, const Rect& r) {
    return rect_meet(r, doc_rect(doc));
}

// A rectangle wholly outside clips to nothing and leaves the present dirty area as it was.
void doc_dirty(Document& doc, const Rect& r) {
    Rect c = doc_clip(doc, r);
    if (!rect_empty(doc.dirty)) {
        if (!rect_empty(c)) doc.dirty = rect_join(doc.dirty, c);
    } else {
        doc.dirty = c;
    }
}

std::int64_t format_bytes(gpu::Canvas_Format f) {
    return gpu::texel_bytes(f);
}

Doc_Ptr doc_blank(veska::Canvas_Host* host, std::int64_t width, std::int64_t height, gpu::Canvas_Format format,
                  gpu::Color_Space space) {
    if (width <= 0 || height <= 0) return nullptr;
    Doc_Ptr doc(new Document{});
    doc->host = host;
    doc->size = {width, height};
    doc->format = format;
    doc->space = space;
    doc->composite = veska::canvas_create(host, width, height, format, space, true);
    // The composite is still 0 here, which doc_destroy skips when the half-made document is
    // released.
    if (doc->composite == 0) return nullptr;
    History& h = doc->history;
    h.host = host;
    h.limit = step_limit;
    std::uint64_t heap = 0;
    if (host && host->r && host->r->device) heap = host->r->canvas_memory;
    // History may use a quarter of the renderer's canvas memory, or 256 MiB when there is no
    // renderer or it reports none.
    h.budget = heap > 0 ? std::int64_t(heap / 4) : std::int64_t(256) << 20;
    std::uint64_t s = serial_next();
    // Equal serials make a new document count as saved.
    h.base_serial = h.saved_serial = h.base_picture = s;
    return doc;
}

void doc_destroy(Document* doc) {
    if (!doc) return;
    veska::Canvas_Host* host = doc->host;
    History& h = doc->history;
    // Steps go first, while the document they are freed against still has its layers and canvases.
    for (Step& s : h.steps) step_free(*doc, s);
    h.steps.clear();
    // A step still being recorded is not yet in the list and needs its own call.
    if (h.depth > 0) step_free(*doc, h.open);
    for (auto& list : h.pool) {
        for (veska::Canvas c : list) veska::canvas_destroy(host, c);
        list.clear();
    }
    for (auto& [id, l] : doc->layers)
        if (l->table) veska::canvas_destroy(host, l->table);
    doc->layers.clear();
    for (veska::Canvas c : doc->canvases) veska::canvas_destroy(host, c);
    doc->canvases.clear();
    scratch_drop(*doc);
    for (veska::Canvas c : doc->spent) veska::canvas_destroy(host, c);
    if (doc->stroke.buffer) veska::canvas_destroy(host, doc->stroke.buffer);
    if (doc->composite) veska::canvas_destroy(host, doc->composite);
    delete doc;
}

// Groups and adjustments get no canvas and keep 0. The caller puts the new id into the stack.
std::optional<std::uint32_t> layer_make(Document& doc, Layer_Kind kind, std::string_view name) {
    auto l = std::make_unique<Layer>();
    l->id = doc.next_id;
    l->kind = kind;
    l->props.name = std::string(name);
    l->props.pass_through = kind == Layer_Kind::Group;
    if (kind == Layer_Kind::Pixels || kind == Layer_Kind::Text || kind == Layer_Kind::Shape) {
        l->canvas = veska::canvas_create(doc.host, doc.size[0], doc.size[1], doc.format, doc.space);
        // Returns before next_id moves, so a failed layer uses up no id and leaves nothing
        // registered.
        if (l->canvas == 0) return std::nullopt;
        doc.canvases.push_back(l->canvas);
    }
    std::uint32_t id = l->id;
    doc.next_id += 1;
    doc.layers.emplace(id, std::move(l));
    return id;
}

std::optional<veska::Canvas> mask_make(Document& doc, bool white) {
    // Masks are RGBA8 whatever the document's format.
    veska::Canvas c = veska::canvas_create(doc.host, doc.size[0], doc.size[1], gpu::Canvas_Format::RGBA8, doc.space);
    if (c == 0) return std::nullopt;
    float v = white ? 1.0f : 0.0f;
    veska::canvas_fill(doc.host, c, 0, 0, doc.size[0], doc.size[1], {v, v, v, 1});
    doc.canvases.push_back(c);
    return c;
}

Layer* layer(Document& doc, std::uint32_t id) {
    auto it = doc.layers.find(id);
    return it == doc.layers.end() ? nullptr : it->second.get();
}

const Layer* layer(const Document& doc, std::uint32_t id) {
    auto it = doc.layers.find(id);
    return it == doc.layers.end() ? nullptr : it->second.get();
}

std::int64_t stack_index(const Document& doc, std::uint32_t id) {
    for (std::size_t i = 0; i < doc.stack.size(); ++i)
        if (doc.stack[i].id == id) return std::int64_t(i);
    return -1;
}

// The lowest index of the run that belongs to a group, whose members lie directly below it. With
// c, d, e, f at 2 to 5, e and c in f and d in e, the walk down from f accepts 4, 3 and 2, then
// stops at a top-level entry at 1 and returns 2. A plain layer gives its own index, an unknown id
// -1.
std::int64_t span_start(const Document& doc, std::uint32_t id) {
    std::int64_t g = stack_index(doc, id);
    if (g <= 0) return g;
    std::int64_t s = g;
    while (s > 0) {
        // Follow the entry below up through its groups; a cycle cannot loop for longer
        // than the stack is deep.
        std::uint32_t p = doc.stack[std::size_t(s - 1)].parent;
        bool inside = false;
        for (std::size_t steps = 0; p != 0 && steps <= doc.stack.size(); ++steps) {
            if (p == id) {
                inside = true;
                break;
            }
            std::int64_t at = stack_index(doc, p);
            // A parent missing from the stack ends the climb, and the entry counts as outside.
            if (at < 0) break;
            p = doc.stack[std::size_t(at)].parent;
        }
        if (!inside) return s;
        s -= 1;
    }
    return 0;
}

std::string fresh_name(const Document& doc, Layer_Kind kind) {
    std::string_view prefix = kind == Layer_Kind::Group ? "Group " : "Layer ";
    std::uint64_t n = 0;
    for (const Stack_Entry& e : doc.stack) {
        const Layer* l = layer(doc, e.id);
        if (!l) continue;
        std::string_view name = l->props.name;
        // A bare prefix must be skipped here: all_of is true for an empty range, and the failed
        // parse would then count as a huge number.
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        std::string_view rest = name.substr(prefix.size());
        if (!std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (ec != std::errc{}) v = UINT64_MAX - 1;  // too long to count: saturate
        n = std::max(n, v);
    }
    // One past the highest number, so gaps are not refilled: 2 and 10 give 11.
    return std::string(prefix) + std::to_string(n + 1);
}

}  // namespace imagecore
