// The smart selections from the loop's side: Select Subject and Remove Background (the
// picture read back, a request queued to the finder's worker, its answer made the
// selection or the layer's mask as one step, refused with a note when the picture changed
// meanwhile), the Object tool's clicks once the finder has looked at the picture, and Stop.
#include <cmath>

#include "apps/imagecore/files/files.hpp"
#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Turns tool actions into finder requests and their answers into edits, with smart_msg as the way
// in for messages. A request that needs pixels waits in State while the canvas is read, is queued
// when the readback arrives, and comes back through finder_done. Clicks and erases also need the
// finder to have looked at the present picture, so they are held until that look is answered. The
// history serial stamped on a request is compared when its answer arrives, and asks_out counts
// what is still out.
Msg subject_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Smart{msg::Subject_Read{ev.value}};
}

// Starts a job only when finder_queue reports that no worker is running; a running worker takes
// the request from the queue itself.
Cmd send(std::unique_ptr<Find_Req> req) {
    if (!finder_queue(std::move(req)).start) return {};
    return veska::job<Msg>(finder_work, veska::Job_Data{}, {});
}

// Every request but a hover is counted while it is out.
Cmd queue(State& s, std::unique_ptr<Find_Req> req) {
    // Balanced by the decrement in finder_done, or by subject_stop for requests dropped from the
    // queue. Hovers call send directly and stay out of the count.
    s.asks_out += 1;
    return send(std::move(req));
}

// finder_looked gives the serial plus 1 so that 0 can mean no picture: a look at serial 0 is
// reported as 1.
bool finder_has_looked(const State& s) {
    return s.doc && finder_looked() == current_serial(*s.doc) + 1;
}

// Serves the readbacks of both subject_start and object_look; the request waiting in pending_ask
// says which one it was.
Cmd smart_read(State& s, veska::Canvas_Read& r) {
    if (!s.reading) {
        s.pending_ask.reset();
        return {};
    }
    std::unique_ptr<Find_Req> req = std::move(s.pending_ask);
    s.reading = false;
    // On failure the look is no longer pending, so `looking` is cleared and held clicks are
    // dropped; left set, `looking` would make object_look refuse to try again.
    if (!r.ok || !req) {
        s.busy_text.clear();
        s.looking = false;
        s.clicks.clear();
        return say(s, "The picture couldn't be read back from the graphics card.");
    }
    req->pixels = std::move(r.pixels);
    // The format comes from the readback, since it describes the bytes that were actually
    // delivered.
    req->format = gpu::Canvas_Format(r.format);
    return queue(s, std::move(req));
}

// Carries no pixels or size: the finder answers a click from the picture it looked at, so callers
// first make sure that look is current.
Cmd object_send(State& s) {
    if (!s.doc || s.clicks.empty()) return {};
    auto req = std::make_unique<Find_Req>();
    req->kind = Find_Kind::Click;
    req->points = {s.clicks.back()};  // presses made while looking come down to the latest
    s.clicks.clear();
    req->op = s.click_op;
    req->state = current_serial(*s.doc);
    return queue(s, std::move(req));
}

Msg taken_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Smart{msg::Sel_Taken{ev.value}};
}

// The 8-connected parts of `on` (non-zero bytes), labelled from 1 in scan order; the label
// map and each part's size, index 0 unused.
struct Parts {
    std::vector<std::int32_t> label;
    std::vector<std::int64_t> size;
};
Parts parts_of(std::span<const std::uint8_t> on, std::int64_t w, std::int64_t h) {
    // The size list starts with an unused zero entry, so the first part gets label 1 and 0 can
    // mean no part.
    Parts p{std::vector<std::int32_t>(on.size(), 0), {0}};
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < w * h; ++start) {
        if (!on[std::size_t(start)] || p.label[std::size_t(start)]) continue;
        const auto id = std::int32_t(p.size.size());
        p.size.push_back(0);
        // Pixels are labelled when pushed, not when popped, so each enters the stack at most once.
        p.label[std::size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::int64_t i = stack.back();
            stack.pop_back();
            // Parts are filled one after another, so the last entry is the part being filled.
            p.size.back() += 1;
            const std::int64_t x = i % w, y = i / w;
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const std::int64_t nx = x + dx, ny = y + dy;
                    // Tested on x and y, not on the index: at width 4, the pixel right of (3, 1)
                    // would otherwise be index 8, the start of the next row.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const auto j = std::size_t(ny * w + nx);
                    if (!on[j] || p.label[j]) continue;
                    p.label[j] = id;
                    stack.push_back(std::int64_t(j));
                }
        }
    }
    return p;
}

// The object of a kept Click answer taken away from the selection read back: by the
// object's own shape, with the fringe crumbs it leaves near the object cleared.
Cmd object_take(State& s, veska::Canvas_Read& r) {
    if (!s.take_found) return {};
    // Moving the answer out means a second readback message finds nothing and returns.
    const std::shared_ptr<Found> f = std::move(s.take_found);
    if (!s.doc || !r.ok || f->w != s.doc->size[0] || f->h != s.doc->size[1]) return {};
    Document& d = *s.doc;
    // The mask belongs to the picture it was found in, so it must not be applied after another
    // edit.
    if (f->state != current_serial(d)) return say(s, "The picture changed meanwhile: try again.");
    const std::int64_t w = f->w, h = f->h;
    const auto n = std::size_t(w * h);
    // The readback holds four bytes per pixel, of which the first is used as the selection's
    // strength.
    if (r.pixels.size() < n * 4 || f->mask.size() < n) return {};
    const std::vector<std::uint8_t>& object = f->mask;
    std::vector<std::uint8_t> on(n);
    for (std::size_t i = 0; i < n; ++i) on[i] = object[i] >= 128;
    const std::vector<std::int32_t> to_object = distance_to(on, w, h);
    if (to_object.size() < n) return say(s, "There wasn't the memory to make the selection.");
    // The margin scales with the shorter side but never goes below 8: 1000 × 800 gives 16, while
    // 300 × 200 would give 4 and gets 8.
    const std::int64_t m = std::max<std::int64_t>(8, 2 * std::min(w, h) / 100);
    auto near_object = [&](std::size_t i) { return to_object[i] <= 3 * m; };
    std::vector<std::uint8_t> next(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Close to the object's core the selection is removed completely, so a soft mask edge
        // leaves no rim there. Farther out the mask's own value is subtracted: 200 less 60 leaves
        // 140, which still counts as selected.
        const int take = to_object[i] < 7 ? 255 : object[i];
        next[i] = std::uint8_t(std::max(0, int(r.pixels[i * 4]) - take));
        on[i] = next[i] >= 128;
    }
    const Parts parts = parts_of(on, w, h);
    // Counts how much of each remaining part lies near the object, which separates leftover fringe
    // from parts that merely reach close to it.
    std::vector<std::int64_t> near(parts.size.size(), 0);
    for (std::size_t i = 0; i < n; ++i)
        if (parts.label[i] && near_object(i)) near[std::size_t(parts.label[i])] += 1;
    // The list has at least its zero entry, so there is a maximum even when nothing remains.
    const std::int64_t largest = *std::ranges::max_element(parts.size);
    std::vector<std::uint8_t> kept(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = std::size_t(parts.label[i]);
        // A part stays if it has at least 3% of the largest part's pixels or if less than half of
        // it is near the object. With a largest of 10,000, a part of 300 stays; one of 250 goes
        // with 200 pixels near, but stays with 100 near.
        if (id && (parts.size[id] * 100 >= 3 * largest || near[id] * 2 < parts.size[id])) kept[i] = 1;
    }
    const std::vector<std::int32_t> to_kept = distance_to(kept, w, h);
    if (to_kept.size() < n) return say(s, "There wasn't the memory to make the selection.");
    std::int64_t strong = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Clears by distance from the kept parts, not by label, so their soft edges below 128
        // survive while crumbs farther off vanish.
        if (near_object(i) && to_kept[i] >= 10) next[i] = 0;
        strong += next[i] >= 128;
    }
    // Fewer than 256 strongly selected pixels are treated as nothing left, and the selection is
    // dropped altogether.
    if (strong < 256) {
        deselect(d);
        return {};
    }
    const veska::Mask sel{.origin = {0, 0}, .size = {int(w), int(h)}, .alpha = next};
    // `next` is already the complete result, so it replaces the selection; subtracting here would
    // take the object away from it a second time.
    select_subject(d, sel, Select_Op::Replace, "Object Selection");
    return {};
}

Msg erase_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Smart{msg::Erase_Read{ev.value}};
}

// Continues erase_start once the layer's pixels have arrived. With no region waiting, for instance
// after subject_stop cleared it, the readback is ignored.
Cmd erase_read(State& s, veska::Canvas_Read& r) {
    if (!s.erase_region) return {};
    Erase_Region e = std::move(*s.erase_region);
    s.erase_region.reset();
    if (!r.ok || !s.doc || r.pixels.size() < std::size_t(e.r.w * e.r.h) * imagecore::pixel_bytes(s.doc->format)) {
        s.erasing = false;
        s.busy_text.clear();
        return say(s, "The picture couldn't be read back from the graphics card.");
    }
    auto req = std::make_unique<Find_Req>();
    req->kind = Find_Kind::Erase;
    req->w = e.r.w;
    req->h = e.r.h;
    req->format = s.doc->format;
    req->pixels = std::move(r.pixels);
    // The serial is the one from when the erase began, so an edit made during the readback is
    // noticed by erase_done.
    req->state = e.state;
    req->layer = e.layer;
    req->mask = std::move(e.mask);
    req->rect = e.r;
    return queue(s, std::move(req));
}

// An Erase answer: its pixels written into the layer as one step.
Cmd erase_done(State& s, Found& f) {
    // Cleared before any return, since a flag left set would block hovers and further strokes.
    s.erasing = false;
    if (f.stopped || !s.doc) return {};
    if (!f.ok) return f.why.empty() ? Cmd{} : say(s, f.why);
    Document& d = *s.doc;
    if (f.state != current_serial(d)) return say(s, "The picture changed meanwhile: try again.");
    if (f.pixels.size() < std::size_t(f.rect.w * f.rect.h) * imagecore::pixel_bytes(d.format) ||
        !region_write(d, f.layer, f.rect, f.pixels, "Magic Erase"))
        return say(s, locked_why(s));
    // Stored with the same plus 1 as the finder's marks, so 0 stays free for none. It names the
    // serial the erase started from, while erase_after holds the one it led to.
    s.erase_mark = f.state + 1;
    s.erase_after = current_serial(d);
    // An answer can carry usable pixels and still report something missing. The result is kept,
    // and the offer to install is made only the first time.
    if (f.missing && !s.erase_offered) {
        s.erase_offered = true;
        msg::Smart_Msg ask = msg::Smart_Get_Ask{Find_Kind::Erase, Select_Op::Replace, 0};
        return smart_get_update(s, ask);
    }
    return {};
}

// A hover's answer: the preview kept for the picture it belongs to, and the next asked
// when the pointer moved meanwhile; a failed one waits for the pointer to move.
Cmd hover_done(State& s, Found& f) {
    // Must be cleared before hover_ask is called below, which returns at once while a hover is
    // out.
    s.hover_asking = false;
    if (f.stopped || f.missing || !f.why.empty()) {
        s.hover_valid = false;
        return {};
    }
    // An answer for an older picture is not shown, but the next hover is still asked for.
    if (f.ok && s.doc && f.state == current_serial(*s.doc)) {
        s.hover_mask = std::move(f.mask);
        s.hover_size = {f.w, f.h};
        s.hover_state = f.state;
        s.hover_shown = 0;
    }
    return hover_ask(s);
}

// Sorts the answers by kind, and the order of the tests matters: hovers leave before the count is
// lowered, and erases leave before the shared failure handling, because erase_done accepts a
// result that is also marked missing.
Cmd finder_done(State& s, std::shared_ptr<Found> found) {
    Found& f = *found;
    if (f.kind == Find_Kind::Hover) return hover_done(s, f);
    // Held at zero because subject_stop may already have lowered the count.
    s.asks_out = std::max<std::int64_t>(s.asks_out - 1, 0);
    if (f.kind == Find_Kind::Look) s.looking = false;
    if (s.asks_out == 0 && !s.reading) s.busy_text.clear();
    if (f.kind == Find_Kind::Erase) return erase_done(s, f);
    // A look serves both tools and is queued without the erase flag, so a waiting erase or the
    // tool in use decides. This has to be worked out before erase_wait is reset below.
    const bool for_eraser =
        f.erase || (f.kind == Find_Kind::Look && (s.erase_wait || tool_in_effect(s) == Tool::Remove));
    if (f.stopped || f.missing || !f.why.empty()) {
        s.clicks.clear();
        if (for_eraser) {
            s.erasing = false;
            s.erase_region.reset();
            s.erase_wait.reset();
        }
        // Keeps hovers from repeating a failed look at each pointer move; a click clears the flag
        // and tries again.
        if (f.kind == Find_Kind::Look) s.look_failed = true;
    }
    if (f.stopped) return {};
    if (f.missing) {
        msg::Smart_Msg ask = msg::Smart_Get_Ask{for_eraser ? Find_Kind::Erase : f.kind, f.op, f.layer};
        return smart_get_update(s, ask);
    }
    if (!f.why.empty()) return say(s, f.why);
    if (f.kind == Find_Kind::Look) {
        // What was held for the look goes out now: a waiting erase first, then the latest click,
        // else a hover.
        if (s.erase_wait && s.doc) {
            std::unique_ptr<Find_Req> req = std::move(s.erase_wait);
            req->state = current_serial(*s.doc);
            s.busy_text = "Erasing\u2026";
            return queue(s, std::move(req));
        }
        if (!s.clicks.empty()) return object_send(s);
        return hover_ask(s);
    }
    if (f.erase) return erase_found(s, f);
    const bool object = f.kind == Find_Kind::Click;
    if (!s.doc || !f.ok || f.w != s.doc->size[0] || f.h != s.doc->size[1] ||
        f.mask.size() != std::size_t(f.w * f.h))
        return {};
    Document& d = *s.doc;
    if (f.state != current_serial(d)) return say(s, "The picture changed meanwhile: try again.");
    const auto set = std::ranges::count_if(f.mask, [](std::uint8_t v) { return v >= 128; });
    // Below 256 strongly marked pixels the answer counts as nothing found, and the present
    // selection is left alone.
    if (set < 256) return say(s, object ? "Nothing was found there to select." : "Nothing stood out as the subject of this picture.");
    if (object && f.op == Select_Op::Subtract) {
        if (!d.sel_on || d.sel == 0)
            return say(s, "Nothing's selected yet to take that from: choose Add, and click what you want.");
        // Taking away needs the present selection's pixels, so the answer is kept here until their
        // readback reaches object_take.
        s.take_found = std::move(found);
        return canvas_read(d, d.sel, doc_rect(d), veska::handler_fn(taken_answer), 0);
    }
    const veska::Mask m{.origin = {0, 0}, .size = {int(f.w), int(f.h)}, .alpha = f.mask};
    // A non-zero layer marks Remove Background, whose answer becomes that layer's mask and not a
    // selection.
    if (f.layer != 0) {
        if (!mask_from(d, f.layer, m)) return say(s, "The layer has changed meanwhile: try again.");
        // For the active layer, painting is switched to the mask, as the message below invites the
        // user to paint it.
        if (f.layer == d.active) s.on_mask = true;
        return say(s, "The background is hidden by a mask, not deleted: paint the mask white to bring a part back, "
                      "black to hide more.");
    }
    if (!select_subject(d, m, f.op, object ? "Object Selection" : "Select Subject"))
        return say(s, "There was nothing selected to take it from.");
    if (!object && s.tool != Tool::Object)
        return say(s, "Not quite right? With Object Selection (Shift+W), click on what it missed, or with Take away on "
                      "what shouldn't be in it.");
    return {};
}

}  // namespace

// Reads the active layer for Remove Background and the whole composite otherwise. The request
// waits in pending_ask, without pixels, until smart_read completes it.
Cmd subject_start(State& s, std::optional<Select_Op> op, bool remove_background) {
    if (!s.doc) return {};
    // There is one slot for a request awaiting its readback, so a second one is refused while it
    // is in use.
    if (s.reading) return say(s, "Still finding the subject\u2026");
    Document& d = *s.doc;
    veska::Canvas source = d.composite;
    std::uint32_t layer_id = 0;
    if (remove_background) {
        const Layer* l = layer(d, d.active);
        if (!l || l->kind != Layer_Kind::Pixels) return say(s, "Choose a layer with pixels to take the background from.");
        if (l->mask) return say(s, "This layer has a mask already: delete it first (Layer \u203a Delete Layer Mask).");
        source = l->canvas;
        layer_id = l->id;
    } else {
        // The composite must be brought up to date before it is read, or the finder would be given
        // an older picture than the serial claims.
        composite_update(d);
        source = d.composite;
    }
    auto req = std::make_unique<Find_Req>();
    req->layer = layer_id;
    req->kind = Find_Kind::Subject;
    req->w = d.size[0];
    req->h = d.size[1];
    req->format = d.format;
    req->op = op.value_or(s.sel_op);
    req->state = current_serial(d);
    s.pending_ask = std::move(req);
    s.reading = true;
    s.busy_text = "Finding the subject\u2026";
    return canvas_read(d, source, doc_rect(d), veska::handler_fn(subject_answer), 0);
}

// Has the finder look at the present picture, unless that is done or under way. A quiet call, as
// made for hovers, also gives up after a failed look; a click's call does not.
Cmd object_look(State& s, bool quiet) {
    if (!s.doc || s.looking || s.reading || (quiet && s.look_failed)) return {};
    s.look_failed = false;
    Document& d = *s.doc;
    if (finder_has_looked(s)) return {};
    composite_update(d);
    auto req = std::make_unique<Find_Req>();
    req->kind = Find_Kind::Look;
    req->w = d.size[0];
    req->h = d.size[1];
    req->format = d.format;
    req->state = current_serial(d);
    s.pending_ask = std::move(req);
    s.looking = true;
    s.reading = true;
    s.busy_text = "Getting ready: looking at the picture\u2026";
    return canvas_read(d, d.composite, doc_rect(d), veska::handler_fn(subject_answer), 0);
}

Cmd object_click(State& s, std::array<float, 2> at, veska::Mods mods) {
    // Written as a negated test so that a NaN coordinate, which fails every comparison, is refused
    // too.
    if (!s.doc || !(at[0] >= 0 && at[1] >= 0 && at[0] < float(s.doc->size[0]) && at[1] < float(s.doc->size[1])))
        return {};
    const bool shift = mods.has(veska::Mod::Shift), alt = mods.has(veska::Mod::Alt);
    Select_Op op = shift && alt         ? Select_Op::Intersect
                   : shift               ? Select_Op::Add
                   : alt || s.take_away  ? Select_Op::Subtract
                                         : Select_Op::Add;
    // With no selection there is nothing to add to, so a first plain click replaces, and later
    // ones add.
    if (op == Select_Op::Add && !s.doc->sel_on) op = Select_Op::Replace;
    s.look_failed = false;
    s.hover_valid = false;
    s.clicks.push_back({at[0], at[1], 1.0f});
    s.click_op = op;
    // If a look is still running, the click stays in the list and finder_done sends it when the
    // look ends.
    if (finder_has_looked(s) && !s.looking) return object_send(s);
    if (!s.looking && !s.reading) return object_look(s, false);
    return {};
}

// The common end of both ways to erase, a found object and a painted area. `mask` holds one byte
// per pixel of `region`, row by row; a shorter one ends the erase without a message.
Cmd erase_start(State& s, std::uint32_t layer_id, const Rect& region, std::vector<std::uint8_t> mask) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    const Layer* l = layer(d, layer_id);
    // Checked before the readback, so no finder run is spent on a layer that can't be written.
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked) {
        s.erasing = false;
        return say(s, locked_why(s));
    }
    if (rect_empty(region) || mask.size() < std::size_t(region.w * region.h)) {
        s.erasing = false;
        return {};
    }
    s.erase_region = Erase_Region{layer_id, region, std::move(mask), current_serial(d)};
    s.erasing = true;
    s.busy_text = "Erasing\u2026";
    return canvas_read(d, l->canvas, region, veska::handler_fn(erase_answer), 0);
}

Cmd erase_found(State& s, Found& f) {
    if (!s.doc || !f.ok || f.w != s.doc->size[0] || f.h != s.doc->size[1] ||
        f.mask.size() != std::size_t(f.w * f.h)) {
        s.erasing = false;
        return {};
    }
    if (f.state != current_serial(*s.doc)) {
        s.erasing = false;
        return say(s, "The picture changed meanwhile: try again.");
    }
    // The window is larger than the area to erase, so the finder gets surroundings to fill from.
    const Rect r = erase_window(f.bounds, f.w, f.h);
    // Cuts the window out of the full mask row by row. With a picture 1,000 wide and a window at
    // (200, 100), the first row starts at byte 100,200. This relies on erase_window staying inside
    // the picture.
    std::vector<std::uint8_t> mask(std::size_t(r.w * r.h));
    for (std::int64_t y = 0; y < r.h; ++y)
        std::copy_n(f.mask.begin() + std::ptrdiff_t((r.y + y) * f.w + r.x), r.w, mask.begin() + std::ptrdiff_t(y * r.w));
    return erase_start(s, f.layer, r, std::move(mask));
}

Cmd erase_find(State& s, std::vector<std::array<float, 3>> points, std::vector<std::array<float, 2>> outline,
               std::uint32_t layer_id) {
    if (!s.doc) return {};
    auto req = std::make_unique<Find_Req>();
    req->kind = Find_Kind::Click;
    req->w = s.doc->size[0];
    req->h = s.doc->size[1];
    req->points = std::move(points);
    req->outline = std::move(outline);
    req->state = current_serial(*s.doc);
    req->layer = layer_id;
    req->erase = true;
    req->reach = s.erase_reach;
    // How far from the outline the mask may reach: half the brush, truncated, plus 4. A brush of
    // 25 gives 12 + 4 = 16.
    req->keep = std::trunc(s.brush_size * 0.5f) + 4;
    s.erasing = true;
    s.hover_valid = false;
    if (finder_has_looked(s) && !s.looking) {
        s.busy_text = "Erasing\u2026";
        return queue(s, std::move(req));
    }
    // The finder hasn't looked at this picture yet, so the request is held until finder_done sees
    // the look answered, which also stamps it with the serial of that moment.
    s.erase_wait = std::move(req);
    if (!s.looking && !s.reading) return object_look(s, false);
    return {};
}

// Decides from the finished stroke's shape what was meant: a short one is a click, a roughly
// closed loop is an outline, and anything else marks the area to erase directly.
Cmd erase_release(State& s) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    // Copied first, because stroke_clear discards the stroke. It is cleared even when the erase is
    // then refused.
    const std::vector<gpu::Dab> dabs = d.stroke.stroke_dabs;
    const std::uint32_t layer_id = d.stroke.layer;
    stroke_clear(d);
    if (dabs.empty()) return {};
    if (s.erasing) return say(s, "Still erasing the last\u2026");
    float length = 0;
    float x0 = dabs[0].centre[0], y0 = dabs[0].centre[1], x1 = x0, y1 = y0;
    for (std::size_t i = 0; i < dabs.size(); ++i) {
        const auto& c = dabs[i].centre;
        x0 = std::min(x0, c[0]), y0 = std::min(y0, c[1]), x1 = std::max(x1, c[0]), y1 = std::max(y1, c[1]);
        if (i) length += std::hypot(c[0] - dabs[i - 1].centre[0], c[1] - dabs[i - 1].centre[1]);
    }
    const float z = effective_zoom(s), bw = x1 - x0, bh = y1 - y0;
    const float ends = std::hypot(dabs.back().centre[0] - dabs[0].centre[0], dabs.back().centre[1] - dabs[0].centre[1]);
    // Measured on the screen, not in picture pixels: at zoom 2 a path of 3 pixels is 6 long and
    // still counts as a click.
    if (z * length < 8) return erase_find(s, {{dabs[0].centre[0], dabs[0].centre[1], 1}}, {}, layer_id);
    // A loop must nearly close, be wide enough to enclose something, and not be a scribble. For a
    // box of 200 × 100 the ends must be under 70 apart and the path under 960, where one trip
    // round the box is 600.
    if (std::max(bw, bh) * 0.35f > ends && std::min(bw, bh) >= std::max(s.brush_size * 1.5f, 24 / z) &&
        (bw + bh) * 3.2f > length) {
        std::vector<std::array<float, 2>> outline;
        for (const auto& dab : dabs) outline.push_back(dab.centre);
        // The outline's box goes along as two corner points, top left labelled 2 and bottom right
        // labelled 3.
        return erase_find(s, {{x0, y0, 2}, {x1, y1, 3}}, std::move(outline), layer_id);
    }
    // Painted over: the marked area itself, within its window.
    Rect marked;
    for (const gpu::Dab& dab : dabs) {
        // Two pixels of margin on both sides, and 3 more for what truncation loses: radius 10
        // gives a side of 27, so a centre at 50 covers 38 up to 65.
        const auto side = std::int64_t(2 * (dab.radius + 2) + 3);
        marked = rect_join(marked, {std::int64_t(dab.centre[0] - dab.radius - 2),
                                    std::int64_t(dab.centre[1] - dab.radius - 2), side, side});
    }
    marked = doc_clip(d, marked);
    const Rect area = erase_window(marked, d.size[0], d.size[1]);
    if (rect_empty(area)) return {};
    const std::vector<float> cover = dab_coverage(dabs, area);
    std::vector<std::uint8_t> mask(std::size_t(area.w * area.h), 0);
    // The low threshold takes in the brush's soft rim too, and the mask is then grown by 3.
    for (std::size_t i = 0; i < mask.size() && i < cover.size(); ++i) mask[i] = cover[i] > 0.02f;
    grow(mask, area.w, area.h, 3);
    return erase_start(s, layer_id, area, std::move(mask));
}

Cmd subject_stop(State& s) {
    if (s.asks_out <= 0 && !s.reading) return {};
    // Only requests dropped from the queue leave the count here; the one in hand still sends an
    // answer. With three out and two of them queued, one remains and "Stopping…" shows until it
    // arrives.
    s.asks_out = std::max<std::int64_t>(s.asks_out - finder_stop(), 0);
    s.hover_asking = false;
    s.busy_text = s.asks_out > 0 ? "Stopping\u2026" : "";
    if (s.asks_out == 0) {
        s.erase_wait.reset();
        s.erase_region.reset();
        s.erasing = false;
    }
    return {};
}

// Asks for one preview at a time, and only while nothing else is out, being read or waiting. It is
// called again after each hover answer, so the preview catches up with the pointer.
Cmd hover_ask(State& s) {
    if (!s.hover_valid || s.hover_asking || !s.doc || s.asks_out != 0 || s.reading || !s.clicks.empty() ||
        s.erasing)
        return {};
    const Tool tool = tool_in_effect(s);
    if (tool != Tool::Object && tool != Tool::Remove) return {};
    Document& d = *s.doc;
    if (!finder_has_looked(s)) return object_look(s, true);
    if (!s.hover_mask.empty() && s.hover_state == current_serial(d)) {
        // Only after a move of 3 points on the screen.
        const float per = effective_zoom(s) / device_scale(s);
        const float dx = (s.hover_at[0] - s.hover_asked_at[0]) * per, dy = (s.hover_at[1] - s.hover_asked_at[1]) * per;
        // Compares squared lengths, so 9 stands for 3 points: a move of (2, 2) gives 8 and is
        // skipped, (3, 0) gives 9 and is asked.
        if (dx * dx + dy * dy < 9) return {};
    }
    s.hover_asking = true;
    s.hover_asked_at = s.hover_at;
    auto req = std::make_unique<Find_Req>();
    req->kind = Find_Kind::Hover;
    req->w = d.size[0];
    req->h = d.size[1];
    req->points = {{s.hover_at[0], s.hover_at[1], 1.0f}};
    req->state = current_serial(d);
    req->erase = tool == Tool::Remove;
    req->reach = s.erase_reach;
    // Sent without being counted, so a hover shows no busy text and holds up no click.
    return send(std::move(req));
}

void hover_forget(State& s) {
    s.hover_mask.clear();
    s.hover_size = {};
    s.hover_shown = 0;
}

Cmd smart_msg(State& s, msg::Smart_Msg& m) {
    if (auto* a = std::get_if<msg::Select_Subject>(&m)) return subject_start(s, a->op);
    if (std::holds_alternative<msg::Remove_Background>(m)) return subject_start(s, std::nullopt, true);
    if (auto* r = std::get_if<msg::Subject_Read>(&m)) return smart_read(s, r->r);
    if (auto* r = std::get_if<msg::Erase_Read>(&m)) return erase_read(s, r->r);
    if (auto* r = std::get_if<msg::Erase_Reach_Set>(&m)) {
        s.erase_reach = REACH_CHOICES[std::size_t(std::clamp(r->position, 0, 2))];
        // The old preview was grown by the former reach. Emptying it also lifts hover_ask's
        // movement test, so a new one can be asked for while the pointer rests.
        hover_forget(s);
        return hover_ask(s);
    }
    if (auto* t = std::get_if<msg::Object_Take>(&m)) {
        s.take_away = t->take;
        return {};
    }
    if (auto* r = std::get_if<msg::Sel_Taken>(&m)) return object_take(s, r->r);
    if (auto* f = std::get_if<msg::Finder_Done>(&m)) return f->found ? finder_done(s, f->found) : Cmd{};
    if (std::holds_alternative<msg::Subject_Stop>(m)) return subject_stop(s);
    // What is left over belongs to the installation offer; smart_get_update ignores kinds it
    // doesn't know.
    return smart_get_update(s, m);
}

}  // namespace veska_paint
