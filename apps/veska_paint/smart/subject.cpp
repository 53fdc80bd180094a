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

Msg subject_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Smart{msg::Subject_Read{ev.value}};
}

Cmd queue(State& s, std::unique_ptr<Find_Req> req) {
    s.asks_out += 1;
    if (!finder_queue(std::move(req)).start) return {};
    return veska::job<Msg>(finder_work, veska::Job_Data{}, {});
}

Cmd smart_read(State& s, veska::Canvas_Read& r) {
    if (!s.reading) {
        s.pending_ask.reset();
        return {};
    }
    std::unique_ptr<Find_Req> req = std::move(s.pending_ask);
    s.reading = false;
    if (!r.ok || !req) {
        s.busy_text.clear();
        s.looking = false;
        s.clicks.clear();
        return say(s, "The picture couldn't be read back from the graphics card.");
    }
    req->pixels = std::move(r.pixels);
    req->format = gpu::Canvas_Format(r.format);
    return queue(s, std::move(req));
}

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

Msg erase_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Smart{msg::Erase_Read{ev.value}};
}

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
    req->state = e.state;
    req->layer = e.layer;
    req->mask = std::move(e.mask);
    req->rect = e.r;
    return queue(s, std::move(req));
}

// An Erase answer: its pixels written into the layer as one step.
Cmd erase_done(State& s, Found& f) {
    s.erasing = false;
    if (f.stopped || !s.doc) return {};
    if (!f.ok) return f.why.empty() ? Cmd{} : say(s, f.why);
    Document& d = *s.doc;
    if (f.state != current_serial(d)) return say(s, "The picture changed meanwhile: try again.");
    if (f.pixels.size() < std::size_t(f.rect.w * f.rect.h) * imagecore::pixel_bytes(d.format) ||
        !region_write(d, f.layer, f.rect, f.pixels, "Magic Erase"))
        return say(s, locked_why(s));
    s.erase_mark = f.state + 1;
    s.erase_after = current_serial(d);
    if (f.missing && !s.erase_offered) {
        s.erase_offered = true;
        msg::Smart_Msg ask = msg::Smart_Get_Ask{Find_Kind::Erase, Select_Op::Replace, 0};
        return smart_get_update(s, ask);
    }
    return {};
}

Cmd finder_done(State& s, Found& f) {
    s.asks_out = std::max<std::int64_t>(s.asks_out - 1, 0);
    if (f.kind == Find_Kind::Look) s.looking = false;
    if (s.asks_out == 0 && !s.reading) s.busy_text.clear();
    if (f.kind == Find_Kind::Erase) return erase_done(s, f);
    if (f.stopped || f.missing || !f.why.empty()) {
        s.clicks.clear();
        if (f.erase || (f.kind == Find_Kind::Look && s.erase_wait)) {
            s.erasing = false;
            s.erase_region.reset();
            s.erase_wait.reset();
        }
        if (f.kind == Find_Kind::Look) s.look_failed = true;
    }
    if (f.stopped) return {};
    if (f.missing) {
        msg::Smart_Msg ask = msg::Smart_Get_Ask{f.kind, f.op, f.layer};
        return smart_get_update(s, ask);
    }
    if (!f.why.empty()) return say(s, f.why);
    if (f.kind == Find_Kind::Look) {
        if (s.erase_wait && s.doc) {
            std::unique_ptr<Find_Req> req = std::move(s.erase_wait);
            req->state = current_serial(*s.doc);
            s.busy_text = "Erasing\u2026";
            return queue(s, std::move(req));
        }
        return object_send(s);
    }
    if (f.erase) return erase_found(s, f);
    const bool object = f.kind == Find_Kind::Click;
    if (!s.doc || !f.ok || f.w != s.doc->size[0] || f.h != s.doc->size[1] ||
        f.mask.size() != std::size_t(f.w * f.h))
        return {};
    Document& d = *s.doc;
    if (f.state != current_serial(d)) return say(s, "The picture changed meanwhile: try again.");
    const auto set = std::ranges::count_if(f.mask, [](std::uint8_t v) { return v >= 128; });
    if (set < 256) return say(s, object ? "Nothing was found there to select." : "Nothing stood out as the subject of this picture.");
    const veska::Mask m{.origin = {0, 0}, .size = {int(f.w), int(f.h)}, .alpha = f.mask};
    if (f.layer != 0) {
        if (!mask_from(d, f.layer, m)) return say(s, "The layer has changed meanwhile: try again.");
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

Cmd subject_start(State& s, std::optional<Select_Op> op, bool remove_background) {
    if (!s.doc) return {};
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

Cmd object_look(State& s, bool quiet) {
    if (!s.doc || s.looking || s.reading || (quiet && s.look_failed)) return {};
    s.look_failed = false;
    Document& d = *s.doc;
    if (finder_looked() == current_serial(d) + 1) return {};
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
    if (!s.doc || !(at[0] >= 0 && at[1] >= 0 && at[0] < float(s.doc->size[0]) && at[1] < float(s.doc->size[1])))
        return {};
    const bool shift = mods.has(veska::Mod::Shift), alt = mods.has(veska::Mod::Alt);
    Select_Op op = shift && alt ? Select_Op::Intersect
                   : shift      ? Select_Op::Add
                   : alt        ? Select_Op::Subtract
                                : Select_Op::Add;
    if (op == Select_Op::Add && !s.doc->sel_on) op = Select_Op::Replace;
    s.look_failed = false;
    s.clicks.push_back({at[0], at[1], 1.0f});
    s.click_op = op;
    if (finder_looked() == current_serial(*s.doc) + 1 && !s.looking) return object_send(s);
    if (!s.looking && !s.reading) return object_look(s, false);
    return {};
}

Cmd erase_start(State& s, std::uint32_t layer_id, const Rect& region, std::vector<std::uint8_t> mask) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    const Layer* l = layer(d, layer_id);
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
    const Rect r = erase_window(f.bounds, f.w, f.h);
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
    req->keep = std::trunc(s.brush_size * 0.5f) + 4;
    s.erasing = true;
    if (finder_looked() == current_serial(*s.doc) + 1 && !s.looking) {
        s.busy_text = "Erasing\u2026";
        return queue(s, std::move(req));
    }
    s.erase_wait = std::move(req);
    if (!s.looking && !s.reading) return object_look(s, false);
    return {};
}

Cmd erase_release(State& s) {
    if (!s.doc) return {};
    Document& d = *s.doc;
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
    if (z * length < 8) return erase_find(s, {{dabs[0].centre[0], dabs[0].centre[1], 1}}, {}, layer_id);
    if (std::max(bw, bh) * 0.35f > ends && std::min(bw, bh) >= std::max(s.brush_size * 1.5f, 24 / z) &&
        (bw + bh) * 3.2f > length) {
        std::vector<std::array<float, 2>> outline;
        for (const auto& dab : dabs) outline.push_back(dab.centre);
        return erase_find(s, {{x0, y0, 2}, {x1, y1, 3}}, std::move(outline), layer_id);
    }
    // Painted over: the marked area itself, within its window.
    Rect marked;
    for (const gpu::Dab& dab : dabs) {
        const auto side = std::int64_t(2 * (dab.radius + 2) + 3);
        marked = rect_join(marked, {std::int64_t(dab.centre[0] - dab.radius - 2),
                                    std::int64_t(dab.centre[1] - dab.radius - 2), side, side});
    }
    marked = doc_clip(d, marked);
    const Rect area = erase_window(marked, d.size[0], d.size[1]);
    if (rect_empty(area)) return {};
    const std::vector<float> cover = dab_coverage(dabs, area);
    std::vector<std::uint8_t> mask(std::size_t(area.w * area.h), 0);
    for (std::size_t i = 0; i < mask.size() && i < cover.size(); ++i) mask[i] = cover[i] > 0.02f;
    grow(mask, area.w, area.h, 3);
    return erase_start(s, layer_id, area, std::move(mask));
}

Cmd subject_stop(State& s) {
    if (s.asks_out <= 0 && !s.reading) return {};
    s.asks_out = std::max<std::int64_t>(s.asks_out - finder_stop(), 0);
    s.busy_text = s.asks_out > 0 ? "Stopping\u2026" : "";
    return {};
}

Cmd smart_msg(State& s, msg::Smart_Msg& m) {
    if (auto* a = std::get_if<msg::Select_Subject>(&m)) return subject_start(s, a->op);
    if (std::holds_alternative<msg::Remove_Background>(m)) return subject_start(s, std::nullopt, true);
    if (auto* r = std::get_if<msg::Subject_Read>(&m)) return smart_read(s, r->r);
    if (auto* r = std::get_if<msg::Erase_Read>(&m)) return erase_read(s, r->r);
    if (auto* r = std::get_if<msg::Erase_Reach_Set>(&m)) {
        s.erase_reach = REACH_CHOICES[std::size_t(std::clamp(r->position, 0, 2))];
        return {};
    }
    if (auto* f = std::get_if<msg::Finder_Done>(&m)) return f->found ? finder_done(s, *f->found) : Cmd{};
    if (std::holds_alternative<msg::Subject_Stop>(m)) return subject_stop(s);
    return smart_get_update(s, m);
}

}  // namespace veska_paint
