// The undo history: edits recorded as saved tiles and structure snapshots, undo and
// redo by exchanging tiles, the limits, the tile pool and the garbage collection.
#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "apps/imagecore/history/history_parts.hpp"

namespace imagecore {

namespace {

// Keeps the undo history as a list of steps with a cursor that counts the applied ones. An
// outermost edit fills `open`: edit_structure snapshots the layer records and edit_pixels copies
// tiles aside before they change; edit_end then folds the step into the last one, discards it when
// nothing changed, or appends it and trims. Undo and redo both exchange tiles through step_swap,
// then restore the snapshot of the side they move to. Steps hold canvas handles, so gc counts them
// as references before it destroys anything. Saved tiles come from a pool per format and return to
// it.
std::atomic<std::uint64_t> g_serial{0};

// Copies the layer records and canvas handles but no pixels, so a snapshot is good only while gc
// keeps the canvases it names.
Snapshot snapshot_take(const Document& doc) {
    Snapshot s;
    s.order = doc.stack;
    s.layers.reserve(doc.stack.size());
    for (const Stack_Entry& e : doc.stack) {
        const Layer* l = layer(doc, e.id);
        if (!l) continue;
        s.layers.push_back({l->id, l->kind, l->props, l->canvas, l->mask});
    }
    s.active = doc.active;
    s.sel_on = doc.sel_on;
    s.sel_rect = doc.sel_rect;
    s.sel = doc.sel;
    s.size = doc.size;
    s.format = doc.format;
    return s;
}

void snapshot_restore(Document& doc, const Snapshot& s) {
    doc.stack = s.order;
    for (const Snapshot_Layer& r : s.layers) {
        Layer* l = layer(doc, r.id);
        if (!l) continue;  // gc keeps every layer a snapshot names
        l->kind = r.kind;
        l->props = r.props;
        l->canvas = r.canvas;
        l->mask = r.mask;
    }
    doc.active = s.active;
    // Compared before the fields are overwritten. Changed selection pixels under the same handle
    // do not show here; step_swap counts those.
    if (doc.sel_on != s.sel_on || doc.sel_rect != s.sel_rect || doc.sel != s.sel) doc.sel_version += 1;
    doc.sel_on = s.sel_on;
    doc.sel_rect = s.sel_rect;
    doc.sel = s.sel;
    if (doc.size != s.size || doc.format != s.format) {
        // The format has to be set first, because size_changed makes the new composite in
        // doc.format; doc.size is left for it to set.
        doc.format = s.format;
        size_changed(doc, s.size);
    }
}

// Whether a step can change what the composite shows.
bool step_shows(const Step& s) {
    if (std::ranges::any_of(s.tiles, [](const Saved_Tile& t) { return t.id != selection_id; })) return true;
    if (!s.structural) return false;
    const Snapshot &a = s.before, &b = s.after;
    if (a.order != b.order || a.size != b.size || a.format != b.format) return true;
    if (a.layers.size() != b.layers.size()) return true;
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        Snapshot_Layer x = a.layers[i], y = b.layers[i];
        // Names are blanked in copies, so a rename compares equal. The active layer and the
        // selection are not compared at all, so they do not count as showing either.
        x.props.name.clear();
        y.props.name.clear();
        if (x != y) return true;
    }
    return false;
}

// Exchanges a step's tiles with the live pixels. Every spare is taken first: when one
// cannot be had nothing is exchanged and the step stays as it was.
bool step_swap(Document& doc, Step& s) {
    std::vector<veska::Canvas> spares;
    spares.reserve(s.tiles.size());
    for (const Saved_Tile& t : s.tiles) {
        // Forced past the budget: the exchange gives back one tile for each it takes, so the
        // history does not grow by it.
        auto c = pool_get(doc, t.format, true);
        if (!c) {
            for (std::size_t i = 0; i < spares.size(); ++i) pool_put(doc, s.tiles[i].format, spares[i]);
            return false;
        }
        spares.push_back(*c);
    }
    for (std::size_t i = 0; i < s.tiles.size(); ++i) {
        Saved_Tile& t = s.tiles[i];
        // The live pixels must reach the spare before the saved ones overwrite them. Afterwards
        // `saved` holds the other version, which is why one function serves both undo and redo.
        veska::canvas_copy(doc.host, t.canvas, t.rect.x, t.rect.y, t.rect.w, t.rect.h, spares[i], 0, 0);
        veska::canvas_copy(doc.host, t.saved, 0, 0, t.rect.w, t.rect.h, t.canvas, t.rect.x, t.rect.y);
        pool_put(doc, t.format, t.saved);
        t.saved = spares[i];
        if (t.id == selection_id)
            doc.sel_version += 1;
        else
            doc_dirty(doc, t.rect);
    }
    if (s.structural) doc.dirty = doc_rect(doc);
    return true;
}

std::uint64_t picture_before(const History& h, std::int64_t index) {
    return index >= 1 ? h.steps[std::size_t(index - 1)].picture : h.base_picture;
}

}  // namespace

std::uint64_t serial_next() {
    return g_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int64_t tile_bytes(gpu::Canvas_Format f) {
    // Counts a whole square even for a tile cut at the edge, as the saved canvas is always full
    // size: 512 * 512 * 4 = 1048576 for RGBA8.
    return tile_side * tile_side * format_bytes(f);
}

std::optional<veska::Canvas> pool_get(Document& doc, gpu::Canvas_Format f, bool force) {
    History& h = doc.history;
    auto& list = h.pool[std::size_t(f)];
    if (!list.empty()) {
        veska::Canvas c = list.back();
        list.pop_back();
        return c;
    }
    // An eighth over the budget is tolerated: a budget of 2097152 refuses above 2359296, so
    // 2097152 held plus one RGBA8 tile is too much. `bytes` covers finished steps, not the open
    // edit, and a pooled canvas skips this test.
    if (!force && h.budget + h.budget / 8 < h.bytes + tile_bytes(f)) return std::nullopt;
    veska::Canvas c = veska::canvas_create(doc.host, tile_side, tile_side, f, gpu::Color_Space::sRGB);
    if (c == 0) return std::nullopt;
    return c;
}

void pool_put(Document& doc, gpu::Canvas_Format f, veska::Canvas c) {
    if (c != 0) doc.history.pool[std::size_t(f)].push_back(c);
}

void step_free(Document& doc, Step& s) {
    for (const Saved_Tile& t : s.tiles) pool_put(doc, t.format, t.saved);
    // Only a step with a serial was added to the total; an open or discarded one still has serial
    // 0.
    if (s.serial != 0) doc.history.bytes -= s.bytes;
    s = Step{};
}

void gc(Document& doc) {
    History& h = doc.history;
    std::unordered_set<std::uint32_t> ids;
    std::unordered_set<veska::Canvas> canvases;
    for (const Stack_Entry& e : doc.stack) ids.insert(e.id);
    auto refer = [&](const Step& s) {
        // Snapshots can name canvases their layers no longer use, so handles are collected besides
        // the layer ids.
        if (s.structural)
            for (const Snapshot* snap : {&s.before, &s.after}) {
                for (const Snapshot_Layer& r : snap->layers) {
                    ids.insert(r.id);
                    canvases.insert(r.canvas);
                    canvases.insert(r.mask);
                }
                canvases.insert(snap->sel);
            }
        for (const Saved_Tile& t : s.tiles) {
            if (t.id != selection_id) ids.insert(t.id);
            canvases.insert(t.canvas);
        }
    };
    for (const Step& s : h.steps) refer(s);
    // edit_pixels can get here through trim in the middle of an edit, whose tiles and snapshot
    // must survive.
    if (h.depth > 0) refer(h.open);
    canvases.insert(doc.sel);
    for (auto it = doc.layers.begin(); it != doc.layers.end();) {
        Layer& l = *it->second;
        if (ids.contains(l.id)) {
            canvases.insert(l.canvas);
            canvases.insert(l.mask);
            ++it;
            continue;
        }
        if (l.table) veska::canvas_destroy(doc.host, l.table);
        it = doc.layers.erase(it);
    }
    canvases.erase(0);
    std::vector<veska::Canvas> kept;
    kept.reserve(doc.canvases.size());
    for (veska::Canvas c : doc.canvases) {
        if (canvases.contains(c))
            kept.push_back(c);
        else
            veska::canvas_destroy(doc.host, c);
    }
    doc.canvases = std::move(kept);
}

std::int64_t trim(Document& doc, std::int64_t extra) {
    History& h = doc.history;
    std::int64_t dropped = 0;
    // The oldest step must be applied to become the new base, and one applied step must remain
    // after it. With 101 steps, all applied, and a limit of 100, one goes; with the cursor at 1
    // none does, whatever the budget.
    while (h.steps.size() >= 2 && h.cursor >= 2 &&
           (std::int64_t(h.steps.size()) > h.limit || h.bytes + extra > h.budget)) {
        Step& oldest = h.steps.front();
        // Read before step_free clears the step: its result is now the earliest state undo can
        // reach.
        h.base_serial = oldest.serial;
        h.base_picture = oldest.picture;
        step_free(doc, oldest);
        h.steps.erase(h.steps.begin());
        h.cursor -= 1;
        dropped += 1;
    }
    // With `extra` set the caller could not get a tile, so unused layers are collected even when
    // no step was dropped.
    if (dropped > 0 || extra > 0) gc(doc);
    for (std::size_t f = 0; f < h.pool.size(); ++f) {
        auto& list = h.pool[f];
        while (list.size() > pool_keep) {
            veska::canvas_destroy(doc.host, list.back());
            list.pop_back();
        }
    }
    return dropped;
}

bool size_changed(Document& doc, std::array<std::int64_t, 2> size) {
    // The new composite is made before the old one is destroyed, so a failure leaves the document
    // as it was.
    veska::Canvas c = veska::canvas_create(doc.host, size[0], size[1], doc.format, doc.space, true);
    if (c == 0) c = veska::canvas_create(doc.host, size[0], size[1], doc.format, doc.space);
    if (c == 0) return false;
    if (doc.composite) veska::canvas_destroy(doc.host, doc.composite);
    doc.composite = c;
    doc.size = size;
    scratch_drop(doc);
    if (doc.stroke.buffer) veska::canvas_destroy(doc.host, doc.stroke.buffer);
    doc.stroke.buffer = 0;
    doc.dirty = doc_rect(doc);
    return true;
}

void edit_begin(Document& doc, std::string_view name, std::uint64_t merge_key) {
    History& h = doc.history;
    if (h.depth == 0) {
        h.open = Step{};
        h.open.name = std::string(name);
        h.open.merge_key = merge_key;
        h.touched.clear();
    }
    h.depth += 1;
}

void edit_structure(Document& doc) {
    History& h = doc.history;
    // Only the first call takes the snapshot; a later one would already contain changes of this
    // edit.
    if (h.depth == 0 || h.open.structural) return;
    h.open.before = snapshot_take(doc);
    h.open.structural = true;
}

bool edit_pixels(Document& doc, std::uint32_t id, bool on_mask, const Rect& r) {
    History& h = doc.history;
    if (h.depth == 0) return false;
    veska::Canvas live = 0;
    gpu::Canvas_Format format = gpu::Canvas_Format::RGBA8;
    if (id == selection_id) {
        live = doc.sel;
    } else {
        const Layer* l = layer(doc, id);
        if (!l) return false;
        live = on_mask ? l->mask : l->canvas;
        if (!on_mask) format = doc.format;
    }
    if (live == 0) return false;
    Rect c = doc_clip(doc, r);
    if (rect_empty(c)) return true;
    std::int64_t x1 = c.x + c.w, y1 = c.y + c.h;
    // The - 1 keeps a rectangle that ends on a tile border out of the next tile. For x from 500 to
    // 1500, tx runs from 0 to 1499 / 512 = 2.
    for (std::int64_t ty = c.y / tile_side; ty <= (y1 - 1) / tile_side; ++ty)
        for (std::int64_t tx = c.x / tile_side; tx <= (x1 - 1) / tile_side; ++tx) {
            // Keyed by canvas and not by layer id, so a layer's pixels and its mask stay apart.
            // Each index has 16 bits; a side of 32768 makes only 64 tiles.
            std::uint64_t key = (std::uint64_t(live) << 32) | (std::uint64_t(tx) << 16) | std::uint64_t(ty);
            // A second copy in the same edit would save pixels the edit has already changed.
            if (h.touched.contains(key)) continue;
            Rect tile{tx * tile_side, ty * tile_side, 0, 0};
            tile.w = std::min(tile.x + tile_side, doc.size[0]) - tile.x;
            tile.h = std::min(tile.y + tile_side, doc.size[1]) - tile.y;
            auto spare = pool_get(doc, format, false);
            if (!spare) {
                // Dropped steps return their tiles to the pool, where the second try can find one.
                trim(doc, tile_bytes(format));
                spare = pool_get(doc, format, false);
            }
            if (!spare) return false;
            veska::canvas_copy(doc.host, live, tile.x, tile.y, tile.w, tile.h, *spare, 0, 0);
            h.open.tiles.push_back({id, live, format, tile, *spare});
            h.open.bytes += tile_bytes(format);
            h.touched.insert(key);
        }
    return true;
}

void edit_end(Document& doc) {
    History& h = doc.history;
    if (h.depth == 0) return;
    h.depth -= 1;
    if (h.depth > 0) return;
    Step s = std::move(h.open);
    h.open = Step{};
    h.touched.clear();
    if (s.structural) {
        s.after = snapshot_take(doc);
        // A structural edit that ends where it began leaves no step, and returning here also keeps
        // the steps that can still be redone.
        if (s.tiles.empty() && s.before == s.after) {
            step_free(doc, s);
            return;
        }
    } else if (s.tiles.empty()) {
        return;
    }
    std::int64_t n = std::int64_t(h.steps.size());
    // Folding replaces only the `after` snapshot, so neither step may hold tiles and nothing may
    // be waiting for redo. The first `before` stays, so one undo takes back the whole run.
    if (s.merge_key != 0 && s.structural && s.tiles.empty() && h.cursor == n && h.cursor >= 1) {
        Step& last = h.steps.back();
        if (last.merge_key == s.merge_key && last.structural && last.tiles.empty()) {
            last.after = std::move(s.after);
            last.serial = serial_next();
            // Judged over the folded step as a whole: if it now ends looking as it began, the
            // picture serial falls back to the one before it.
            last.picture = step_shows(last) ? last.serial : picture_before(h, n - 1);
            return;
        }
    }
    bool tail = h.cursor < n;
    while (std::int64_t(h.steps.size()) > h.cursor) {
        step_free(doc, h.steps.back());
        h.steps.pop_back();
    }
    s.serial = serial_next();
    // picture_of has to be read while the cursor still stands before this step.
    s.picture = step_shows(s) ? s.serial : picture_of(doc);
    h.bytes += s.bytes;
    h.steps.push_back(std::move(s));
    h.cursor = std::int64_t(h.steps.size());
    // trim collects by itself when it drops a step; otherwise only discarded redo steps can have
    // left something unused.
    if (trim(doc, 0) == 0 && tail) gc(doc);
}

void edit_rollback(Document& doc, std::size_t first, bool keep_structure) {
    History& h = doc.history;
    if (h.depth == 0) return;
    auto& tiles = h.open.tiles;
    for (std::size_t i = tiles.size(); i > first; --i) {
        Saved_Tile& t = tiles[i - 1];
        veska::canvas_copy(doc.host, t.saved, 0, 0, t.rect.w, t.rect.h, t.canvas, t.rect.x, t.rect.y);
        if (t.id == selection_id)
            doc.sel_version += 1;
        else
            doc_dirty(doc, t.rect);
        // Must match the key built in edit_pixels, so that a later change to this tile in the same
        // edit saves it again.
        h.touched.erase((std::uint64_t(t.canvas) << 32) | (std::uint64_t(t.rect.x / tile_side) << 16) |
                        std::uint64_t(t.rect.y / tile_side));
        pool_put(doc, t.format, t.saved);
        h.open.bytes -= tile_bytes(t.format);
    }
    if (first < tiles.size()) tiles.resize(first);
    if (!keep_structure && h.open.structural) {
        snapshot_restore(doc, h.open.before);
        h.open.structural = false;
        h.open.before = Snapshot{};
    }
}

bool undo(Document& doc) {
    History& h = doc.history;
    if (h.cursor < 1 || h.depth > 0) return false;
    Step& s = h.steps[std::size_t(h.cursor - 1)];
    // The exchange comes first because it can refuse, and then neither structure nor cursor has
    // moved.
    if (!step_swap(doc, s)) return false;
    if (s.structural) snapshot_restore(doc, s.before);
    h.cursor -= 1;
    return true;
}

bool redo(Document& doc) {
    History& h = doc.history;
    if (h.cursor >= std::int64_t(h.steps.size()) || h.depth > 0) return false;
    Step& s = h.steps[std::size_t(h.cursor)];
    if (!step_swap(doc, s)) return false;
    if (s.structural) snapshot_restore(doc, s.after);
    h.cursor += 1;
    return true;
}

History_Names history_names(const Document& doc) {
    History_Names out;
    out.names.reserve(doc.history.steps.size());
    for (const Step& s : doc.history.steps) out.names.push_back(s.name);
    out.cursor = doc.history.cursor;
    return out;
}

std::uint64_t current_serial(const Document& doc) {
    const History& h = doc.history;
    // Undo brings back an earlier serial, so returning to the saved state counts as clean again.
    return h.cursor >= 1 ? h.steps[std::size_t(h.cursor - 1)].serial : h.base_serial;
}

bool is_clean(const Document& doc) {
    return current_serial(doc) == doc.history.saved_serial;
}

void mark_saved(Document& doc, std::uint64_t serial) {
    doc.history.saved_serial = serial;
}

std::uint64_t picture_of(const Document& doc) {
    return picture_before(doc.history, doc.history.cursor);
}

bool region_write(Document& doc, std::uint32_t id, const Rect& r, std::span<const std::uint8_t> pixels,
                  std::string_view name) {
    const Layer* l = layer(doc, id);
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked) return false;
    // The rectangle must lie wholly inside the document, as clipping may not change it: x 62 with
    // width 4 fails in a picture 64 wide.
    if (rect_empty(r) || doc_clip(doc, r) != r) return false;
    // Sizes inside the document cannot overflow: both sides are at most 32768.
    if (std::uint64_t(pixels.size()) < std::uint64_t(r.w * r.h * format_bytes(doc.format))) return false;
    edit_begin(doc, name, 0);
    bool ok = false;
    if (edit_pixels(doc, id, false, r) && veska::canvas_write(doc.host, l->canvas, r.x, r.y, r.w, r.h, pixels)) {
        doc_dirty(doc, r);
        ok = true;
    }
    edit_end(doc);
    return ok;
}

}  // namespace imagecore
