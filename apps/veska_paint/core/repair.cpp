// Repairs: the Healing Brush and Content-Aware Fill read a region of the layer back, run
// `imagecore::fix_run` on a job thread and write the region back as one step.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

Msg fix_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Fill{msg::Fix_Read{ev.value, ev.tag}};
}

void fix_work(veska::Job& j) {
    auto job = veska::job_take<std::shared_ptr<Fix_Job>>(j);
    if (!job || !*job) return;
    Fix_Job& f = **job;
    f.ok = fix_run(f.pixels, f.fix);
    veska::job_post(j, Msg{msg::Fill{msg::Fixed{*job}}});
}

}  // namespace

Cmd fix_start(State& s, Fix fix, std::uint32_t layer_id) {
    if (!s.doc || s.fix_job || stack_index(*s.doc, layer_id) < 0) return {};
    Document& d = *s.doc;
    const Layer* l = layer(d, layer_id);
    if (!l || l->canvas == 0 || std::size_t(fix.kind) >= FIX_NAMES.size()) return {};
    composite_update(d);
    auto job = std::make_shared<Fix_Job>();
    job->fix = std::move(fix);
    job->layer = layer_id;
    job->state = current_serial(d);
    job->number = ++s.fix_serial;
    job->reads = job->fix.kind == Fix_Kind::Fill ? 2 : 1;
    job->of_doc = s.doc_serial;
    const Rect r = job->fix.r;
    s.busy_text = std::format("{}\u2026", FIX_NAMES[std::size_t(job->fix.kind)]);
    Cmd pixels = canvas_read(d, l->canvas, r, veska::handler_fn(fix_answer), job->number << 1);
    const bool fill = job->fix.kind == Fix_Kind::Fill;
    s.fix_job = std::move(job);
    if (!fill) return pixels;
    auto sel = sel_canvas(d);
    if (!sel) {
        s.fix_job.reset();
        s.busy_text.clear();
        return {};
    }
    return veska::batch(std::move(pixels), canvas_read(d, *sel, r, veska::handler_fn(fix_answer), s.fix_serial << 1 | 1));
}

Cmd fix_read(State& s, msg::Fix_Read& m) {
    // The repair's own answers only: a failed read ends it, and its other answer, arriving
    // later, must not feed the next repair.
    if (!s.fix_job || m.tag >> 1 != s.fix_job->number) return {};
    if (!m.r.ok) {
        s.fix_job.reset();
        s.busy_text.clear();
        return say(s, "Couldn't read the picture back from the graphics card.");
    }
    Fix_Job& job = *s.fix_job;
    (m.tag & 1 ? job.fix.sel : job.pixels) = std::move(m.r.pixels);
    if (--job.reads > 0) return {};
    return veska::job<Msg>(fix_work, s.fix_job, {});
}

Cmd fixed(State& s, const std::shared_ptr<Fix_Job>& job) {
    if (!job || job != s.fix_job) return {};
    s.fix_job.reset();
    s.busy_text.clear();
    if (!s.doc || job->of_doc != s.doc_serial) return {};
    if (!job->ok)
        return say(s, job->fix.kind == Fix_Kind::Heal
                          ? "Nothing to heal from there."
                          : "There's too little round it to fill from. Try a smaller area, or the Clone Stamp.");
    if (current_serial(*s.doc) != job->state) return say(s, "The picture changed meanwhile: try again.");
    if (!region_write(*s.doc, job->layer, job->fix.r, job->pixels, FIX_NAMES[std::size_t(job->fix.kind)]))
        return say(s, locked_why(s));
    return {};
}

Cmd heal_release(State& s) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    Stroke& st = d.stroke;
    std::vector<gpu::Dab> dabs = st.stroke_dabs;
    const std::array<std::int64_t, 2> offset = st.clone_offset;
    const std::uint32_t layer_id = st.layer;
    stroke_clear(d);
    if (dabs.empty()) return {};
    Rect region;
    for (const gpu::Dab& dab : dabs) {
        const auto side = std::int64_t(2 * (dab.radius + 2) + 3);
        region = rect_join(region, {std::int64_t(dab.centre[0] - dab.radius - 2),
                                     std::int64_t(dab.centre[1] - dab.radius - 2), side, side});
    }
    if (rect_empty(region)) return {};
    const std::int64_t m = std::max<std::int64_t>(std::int64_t(dabs[0].radius), 8);
    const Rect grown{region.x - m, region.y - m, region.w + 2 * m, region.h + 2 * m};
    const Rect source{region.x - offset[0], region.y - offset[1], region.w, region.h};
    const Rect area = doc_clip(d, rect_join(grown, source));
    if (rect_empty(area)) return {};
    Fix fix{.kind = Fix_Kind::Heal,
            .r = area,
            .format = d.format,
            .dabs = std::move(dabs),
            .from = offset,
            .radius = std::max<std::int64_t>(std::int64_t(s.brush_size), 8),
            .seed = std::int64_t(std::uint32_t(current_serial(d)) + 1u)};
    return fix_start(s, std::move(fix), layer_id);
}

Cmd fill_aware(State& s) {
    if (!s.doc) return {};
    Document& d = *s.doc;
    if (!d.sel_on) return say(s, "Select what to fill first (the Lasso's good for it), then Content-Aware Fill.");
    const Layer* l = layer(d, d.active);
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked) return say(s, locked_why(s));
    const Rect& b = d.sel_rect;
    const std::int64_t m = std::clamp<std::int64_t>(2 * std::max(b.w, b.h), 48, 400);
    const Rect r = doc_clip(d, {b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m});
    if (rect_empty(r)) return {};
    Fix fix{.kind = Fix_Kind::Fill,
            .r = r,
            .format = d.format,
            .seed = std::int64_t(std::uint32_t(current_serial(d)) + 1u)};
    return fix_start(s, std::move(fix), l->id);
}

}  // namespace veska_paint
