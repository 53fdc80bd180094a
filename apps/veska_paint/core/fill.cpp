// The fills: the magic wand and the paint bucket (a readback of the layer or the composite,
// a flood on a job thread, then a selection or a painted step), and the gradient (texels
// rendered on a job thread, laid onto the layer within the selection).
#include <algorithm>
#include <cmath>

#include "apps/imagecore/files/files.hpp"
#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Turns clicks and drags into fills without blocking the loop thread. A flood starts in
// flood_start, which parks its job in s.flood_job and asks for a canvas readback; fill_msg puts
// the pixels in the job and sends it to flood_run, and flooded then selects or paints from the
// result. A gradient goes from gradient_release through gradient_run to gradient_made, with no
// readback. The document can change while a worker runs, so the serials and sizes recorded in a
// job are compared again before anything is laid.
constexpr std::size_t slot_cover = 6, slot_gradient = 8;
constexpr std::string_view changed_note = "The picture changed meanwhile: click again.";
constexpr std::string_view gradient_note = "Couldn't lay the gradient: the picture may have changed meanwhile.";

Msg flood_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Fill{msg::Flood_Read{ev.value, ev.tag}};
}

void flood_run(veska::Job& j) {
    auto job = veska::job_take<std::shared_ptr<Flood_Job>>(j);
    if (!job || !*job) return;
    flood_work(**job);
    // The same shared pointer travels back, because flooded recognises its flood by comparing it
    // with s.flood_job.
    veska::job_post(j, Msg{msg::Fill{msg::Flooded{*job}}});
}

void gradient_run(veska::Job& j) {
    auto job = veska::job_take<std::shared_ptr<Gradient_Job>>(j);
    if (!job || !*job) return;
    gradient_work(**job);
    veska::job_post(j, Msg{msg::Fill{msg::Gradient_Made{*job}}});
}

// The pixel layer a tool paints on, or null.
const Layer* paintable(const Document& d) {
    const Layer* l = layer(d, d.active);
    return l && l->kind == Layer_Kind::Pixels && !l->props.locked ? l : nullptr;
}

// The bucket: the foreground colour painted through the fill's coverage (and the
// selection) onto the active layer's pixels or mask, as one step.
bool bucket_lay(State& s, const Flood_Job& job) {
    Document& d = *s.doc;
    const Layer* l = paintable(d);
    if (!l) return false;
    const veska::Canvas target = s.on_mask ? l->mask : l->canvas;
    // The job's bounds are grown by a pixel, so they can reach past the picture's edge and are
    // clipped before they index the mask.
    const Rect r = doc_clip(d, job.bounds);
    if (target == 0 || rect_empty(r)) return false;
    const veska::Canvas cover = scratch(d, slot_cover, 0);
    if (cover == 0) return false;
    const auto bpp = std::size_t(format_bytes(d.format));
    std::vector<std::uint8_t> rows(std::size_t(r.w * r.h) * bpp);
    for (std::int64_t y = 0; y < r.h; ++y)
        for (std::int64_t x = 0; x < r.w; ++x) {
            // The mask spans the whole picture while rows holds just the box. With a picture 100
            // wide and a box 20 wide at (10, 5), x = 3 and y = 2 read mask index 7 * 100 + 13 =
            // 713 and write texel 2 * 20 + 3 = 43.
            const float m = float(job.mask[std::size_t((r.y + y) * job.size[0] + r.x + x)]) / 255.0f;
            texel_put(std::span(rows).subspan(std::size_t(y * r.w + x) * bpp, bpp), d.format, {m, m, m, 1});
        }
    if (!veska::canvas_write(d.host, cover, r.x, r.y, r.w, r.h, rows)) return false;
    // The selection narrows the scratch coverage here, before the step opens, so one paint call
    // below honours both.
    if (d.sel_on && d.sel)
        veska::canvas_blend(d.host, d.sel, r.x, r.y, r.w, r.h, cover, r.x, r.y, gpu::Blend_Mode::Multiply, 1, 0, 0,
                            false);
    edit_begin(d, "Paint Bucket");
    // The paint waits for edit_pixels to accept the region. If it refuses, the target stays as it
    // was, and edit_end still closes the step opened above.
    const bool ok = edit_pixels(d, l->id, s.on_mask, r);
    if (ok) {
        veska::canvas_paint(d.host, target, r.x, r.y, r.w, r.h, stored(s, s.fg), s.brush_opacity,
                            gpu::Blend_Mode::Normal, cover, false);
        doc_dirty(d, r);
    }
    edit_end(d);
    return ok;
}

void wand_select(State& s, Flood_Job& job) {
    const Rect r = doc_clip(*s.doc, job.bounds);
    if (rect_empty(r)) return;
    std::vector<std::uint8_t> rows(std::size_t(r.w * r.h));
    // Picks the box's rows out of the full-width mask and packs them without gaps, as the
    // selection mask below is r.w wide.
    for (std::int64_t y = 0; y < r.h; ++y)
        std::copy_n(job.mask.begin() + (r.y + y) * job.size[0] + r.x, r.w, rows.begin() + y * r.w);
    const veska::Mask m{.origin = {int(r.x), int(r.y)}, .size = {int(r.w), int(r.h)}, .alpha = rows};
    select_mask(*s.doc, m, job.op, "Magic Wand");
}

Cmd flooded(State& s, const std::shared_ptr<Flood_Job>& job) {
    // A result that isn't from the flood now in progress is dropped.
    if (!job || job != s.flood_job) return {};
    // Cleared before the other checks, since flood_start ignores clicks while a job is set and
    // each exit below must let the next one in. The message still holds the job, so it stays
    // alive.
    s.flood_job.reset();
    if (!s.doc || !job->ok || job->bounds.w < 1 || job->size != s.doc->size || job->of_doc != s.doc_serial) return {};
    // The history moved on between click and result, so the mask may no longer fit the pixels. The
    // user is told, whereas a closed or replaced document above ends the flood quietly.
    if (current_serial(*s.doc) != job->state) return say(s, changed_note);
    if (job->kind == Flood_For::Wand) {
        wand_select(s, *job);
        return {};
    }
    if (!bucket_lay(s, *job)) return say(s, locked_why(s));
    return {};
}

// The texels depend on the job's ends, colours, box and format and not on the picture's contents,
// so there is no history check as in flooded. What must still hold is the document, a paintable
// layer, the box and the format.
Cmd gradient_made(State& s, Gradient_Job& job) {
    s.busy_text.clear();
    if (!s.doc || job.of_doc != s.doc_serial) return {};
    Document& d = *s.doc;
    // A deleted layer's record stays for its undo: only one in the stack is painted.
    const Layer* l = stack_index(d, job.layer) >= 0 ? layer(d, job.layer) : nullptr;
    const veska::Canvas target = !l || l->kind != Layer_Kind::Pixels || l->props.locked ? 0
                                 : job.on_mask                                          ? l->mask
                                                                                        : l->canvas;
    // Negative sides count as 0 before the cast, which would otherwise wrap them to huge numbers.
    // A box of 200 by 100 at 4 bytes a pixel needs 80,000 bytes.
    const std::uint64_t need = std::uint64_t(std::max<std::int64_t>(job.r.w, 0)) *
                               std::uint64_t(std::max<std::int64_t>(job.r.h, 0)) *
                               std::uint64_t(format_bytes(job.format));
    // A box that clipping leaves unchanged lies wholly inside the picture as it is now. Any failed
    // condition leaves work at 0, which the next test reports.
    const veska::Canvas work = target && doc_clip(d, job.r) == job.r && !rect_empty(job.r) &&
                                       job.format == d.format && job.pixels.size() >= need
                                   ? scratch(d, slot_gradient, 0)
                                   : 0;
    const Rect& r = job.r;
    if (work == 0 || !veska::canvas_write(d.host, work, r.x, r.y, r.w, r.h, std::span(job.pixels).first(need)))
        return say(s, gradient_note);
    edit_begin(d, "Gradient");
    // l can't be null here: without a layer the target is 0, so work is 0 and the function has
    // returned.
    const bool ok = edit_pixels(d, l->id, job.on_mask, r);
    if (ok) {
        veska::canvas_blend(d.host, work, r.x, r.y, r.w, r.h, target, r.x, r.y, gpu::Blend_Mode::Normal, job.opacity,
                            d.sel_on ? d.sel : 0, 0, false);
        doc_dirty(d, r);
    }
    edit_end(d);
    return ok ? Cmd{} : say(s, gradient_note);
}

}  // namespace

void flood_work(Flood_Job& job) {
    auto f = flood_mask(job.pixels, job.size, job.format, job.seed, job.tolerance, job.contiguous);
    job.pixels = {};
    // Without a result, ok stays false and flooded drops the job without touching the document.
    job.ok = f.has_value();
    if (!f) return;
    job.mask = std::move(f->coverage);
    job.bounds = f->bounds;
}

void gradient_work(Gradient_Job& job) {
    job.pixels = gradient_texels(job.kind, job.from, job.to, job.c0, job.c1, job.r, job.format);
}

Cmd flood_start(State& s, Flood_For kind, veska::Mods mods, std::array<float, 2> at) {
    // One flood at a time: a click while another is under way is ignored.
    if (!s.doc || s.flood_job) return {};
    Document& d = *s.doc;
    const float tx = std::trunc(at[0]), ty = std::trunc(at[1]);
    // Written as a negated test so that NaN fails it too. In a picture 100 wide, 99.9 becomes
    // pixel 99 and passes, while 100 is outside.
    if (!(tx >= 0 && ty >= 0 && tx < float(d.size[0]) && ty < float(d.size[1]))) return {};
    const Layer* active = layer(d, d.active);
    veska::Canvas source = 0;
    if (s.all_layers) {
        source = d.composite;
    } else if (active && active->kind == Layer_Kind::Pixels) {
        source = active->canvas;
    } else {
        return say(s, "Choose a layer with pixels, or tick \u201cAll layers\u201d.");
    }
    // Refuses before the readback is paid for; bucket_lay asks again, as the layer can be locked
    // meanwhile. The wand changes no pixels, so it may read a locked layer.
    if (kind == Flood_For::Bucket && !paintable(d)) return say(s, locked_why(s));
    const bool shift = mods.has(veska::Mod::Shift), alt = mods.has(veska::Mod::Alt);
    // Both keys together are tested first, because either single test would also match them. With
    // neither held, the tool's own setting applies.
    const Select_Op op = shift && alt ? Select_Op::Intersect
                         : shift      ? Select_Op::Add
                         : alt        ? Select_Op::Subtract
                                      : s.sel_op;
    composite_update(d);
    // Taken again after composite_update, as the handle read above may be from before it.
    if (s.all_layers) source = d.composite;
    if (source == 0) return {};
    auto job = std::make_shared<Flood_Job>();
    job->kind = kind;
    job->size = d.size;
    job->format = d.format;
    job->seed = {std::int64_t(tx), std::int64_t(ty)};
    job->tolerance = s.tolerance;
    job->contiguous = s.contiguous;
    job->op = op;
    job->state = current_serial(d);
    job->of_doc = s.doc_serial;
    // Set once nothing here can return early any more; the readback's answer looks for the job in
    // the state.
    s.flood_job = std::move(job);
    return canvas_read(d, source, doc_rect(d), veska::handler_fn(flood_answer), 0);
}

void gradient_drag(State& s, std::array<float, 2> at, veska::Mods mods) {
    s.gradient_to = mods.has(veska::Mod::Shift) ? snap_45(s.gradient_from, at) : at;
    // The overlay's key includes the view version, so raising it gets the gradient's line drawn
    // again.
    s.view_version += 1;
}

Cmd gradient_release(State& s) {
    s.gradient_preview = false;
    s.view_version += 1;
    if (!s.doc) return {};
    const float dx = s.gradient_to[0] - s.gradient_from[0], dy = s.gradient_to[1] - s.gradient_from[1];
    // A drag shorter than one picture pixel lays nothing: (0.6, 0.7) gives 0.36 + 0.49 = 0.85 and
    // stops here.
    if (!(dx * dx + dy * dy >= 1)) return {};
    Document& d = *s.doc;
    const Layer* l = paintable(d);
    if (!l) return say(s, locked_why(s));
    auto job = std::make_shared<Gradient_Job>();
    job->kind = s.gradient_kind;
    job->from = s.gradient_from;
    job->to = s.gradient_to;
    job->c0 = stored(s, s.fg);
    // Fading to clear keeps the first colour and takes alpha to 0, so the colour itself doesn't
    // shift along the way.
    job->c1 = s.gradient_to_clear ? std::array<float, 4>{job->c0[0], job->c0[1], job->c0[2], 0} : stored(s, s.bg);
    if (s.on_mask)
        for (auto* c : {&job->c0, &job->c1}) {
            // A mask takes grey, so each end becomes its weighted brightness. The weights add up
            // to 1: white stays 1, and pure red becomes 0.2126.
            const float grey = 0.2126f * (*c)[0] + 0.7152f * (*c)[1] + 0.0722f * (*c)[2];
            *c = {grey, grey, grey, 1};
        }
    // With a selection, just its box is rendered; the selection's exact shape is applied when
    // gradient_made blends.
    job->r = d.sel_on ? d.sel_rect : doc_rect(d);
    job->format = d.format;
    job->opacity = s.brush_opacity;
    // Kept as an id and not a pointer, since the layer may be deleted before the texels are ready.
    job->layer = l->id;
    job->on_mask = s.on_mask;
    job->of_doc = s.doc_serial;
    s.busy_text = "Working\u2026";
    return veska::job<Msg>(gradient_run, std::move(job), {});
}

Cmd fill_msg(State& s, msg::Fill_Msg& m) {
    if (auto* r = std::get_if<msg::Flood_Read>(&m)) {
        if (!s.flood_job) return {};
        if (!r->r.ok) {
            // A failed readback must let go of the job, or every later click would be ignored.
            s.flood_job.reset();
            return {};
        }
        s.flood_job->pixels = std::move(r->r.pixels);
        // The readback's own format replaces the one noted at the click, so that the flood reads
        // the bytes as they were delivered.
        s.flood_job->format = gpu::Canvas_Format(r->r.format);
        // The pointer is shared and not moved: the state keeps its copy for the comparison in
        // flooded.
        return veska::job<Msg>(flood_run, s.flood_job, {});
    }
    if (auto* f = std::get_if<msg::Flooded>(&m)) return flooded(s, f->job);
    if (auto* g = std::get_if<msg::Gradient_Made>(&m)) return g->job ? gradient_made(s, *g->job) : Cmd{};
    if (std::holds_alternative<msg::Fill_Aware>(m)) return fill_aware(s);
    if (auto* r = std::get_if<msg::Fix_Read>(&m)) return fix_read(s, *r);
    if (auto* f = std::get_if<msg::Fixed>(&m)) return fixed(s, f->job);
    if (auto* c = std::get_if<msg::Contiguous_Set>(&m)) s.contiguous = c->on;
    if (auto* a = std::get_if<msg::All_Layers_Set>(&m)) s.all_layers = a->on;
    // A kind outside the known range is ignored and the earlier choice stays.
    if (auto* k = std::get_if<msg::Gradient_Set>(&m))
        if (std::uint8_t(k->kind) <= 2) s.gradient_kind = k->kind;
    if (auto* t = std::get_if<msg::To_Clear_Set>(&m)) s.gradient_to_clear = t->on;
    return {};
}

}  // namespace veska_paint
