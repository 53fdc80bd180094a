// Copy, Cut and Copy Merged: the wanted pixels read back, cut to the selection's shape, and
// put on the clipboard as a picture; Paste: the clipboard's picture as a new layer "Pasted".
#include <cmath>

#include "apps/veska_paint/core/state.hpp"
#include "veska/clip/clip_later.hpp"

namespace veska_paint {

namespace {

using namespace imagecore;

// Longest side, in pixels, that copy_read will turn into a picture. The bound also keeps its casts
// of width and height to int exact.
constexpr std::int64_t clip_side_max = 1'048'576;

// The tag given to canvas_read comes back with the answer, and is how copy_read tells the layer's
// pixels (1) from the selection's mask (2).
Msg copy_answer(const veska::Ev<veska::Canvas_Read>& ev) {
    return msg::Copy_Read{ev.value, std::int64_t(ev.tag)};
}
Msg paste_answer(const veska::Ev<veska::Pasted_Image>& ev) {
    return msg::Pasted{ev.value};
}

// Clears what was copied: the selected area, or the whole layer (or its mask) without a
// selection, as one step.
void cut_area(Document& d, std::uint32_t id, bool on_mask) {
    if (d.sel_on) {
        clear_selection(d, id, on_mask);
        return;
    }
    const Layer* l = layer(d, id);
    if (!l || l->props.locked) return;
    // The target is settled before edit_begin, so a layer without the wanted canvas leaves no step
    // behind.
    const veska::Canvas target = on_mask ? l->mask : l->canvas;
    if (target == 0) return;
    const Rect all = doc_rect(d);
    edit_begin(d, "Clear", 0);
    // The canvas is written only once edit_pixels has agreed to the area. Either way edit_end
    // below closes the step that edit_begin opened.
    if (edit_pixels(d, id, on_mask, all)) {
        // A mask cleared hides; pixels cleared are transparent.
        if (on_mask)
            veska::canvas_fill(d.host, target, 0, 0, all.w, all.h, {0, 0, 0, 1});
        else
            veska::canvas_fill(d.host, target, 0, 0, all.w, all.h, {0, 0, 0, 0});
        doc_dirty(d, all);
    }
    edit_end(d);
}

}  // namespace

// Only builds the command: nothing is read until the caller returns it to the runtime, and the
// pixels arrive later through `answer`, carrying `tag`.
Cmd canvas_read(Document& d, veska::Canvas c, const Rect& r, veska::Handler<veska::Canvas_Read> answer,
                std::uint64_t tag) {
    Cmd one{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
    one.core.host = d.host;
    one.core.canvas = c;
    one.core.x = r.x, one.core.y = r.y, one.core.w = r.w, one.core.h = r.h;
    one.core.on_canvas_read = std::move(answer);
    one.core.tag = tag;
    return one;
}

Cmd copy_start(State& s, bool cut, bool merged) {
    // One copy at a time: copy_read files every answer into the single s.copy_job, so a second job
    // started now would receive the first one's pixels.
    if (!s.doc || s.copy_job) return {};
    Document& d = *s.doc;
    const Layer* l = layer(d, d.active);
    // A merged copy reads the composite and needs no layer. For the others this test also
    // guarantees that `l` isn't null where it is read below.
    if (!merged && (!l || l->kind != Layer_Kind::Pixels)) return say(s, "Choose a layer with pixels to copy.");
    if (cut && !merged && l->props.locked) return say(s, "This layer is locked.");
    const Rect r = d.sel_on ? doc_clip(d, d.sel_rect) : doc_rect(d);
    if (rect_empty(r)) return {};
    composite_update(d);
    auto job = std::make_unique<Copy_Job>();
    job->rect = r;
    job->cut = cut && !merged;
    job->layer = d.active;
    // The number of answers copy_read waits for. It must match the reads returned below: one too
    // many and the job would never finish, which would block later copies.
    job->reads = d.sel_on ? 2 : 1;
    auto read = [&](veska::Canvas c, std::uint64_t tag) {
        return canvas_read(d, c, r, veska::handler_fn(copy_answer), tag);
    };
    Cmd pixels = read(merged ? d.composite : l->canvas, 1);
    s.copy_job = std::move(job);
    if (!d.sel_on) return pixels;
    // Both reads cover the same rectangle, so that a pixel and its mask value sit at the same
    // offset in the two buffers.
    return veska::batch(std::move(pixels), read(d.sel, 2));
}

Cmd copy_read(State& s, const veska::Canvas_Read& r, std::int64_t tag) {
    Copy_Job* job = s.copy_job.get();
    // After a failed read the job is gone, so the other answer of the pair ends here and the
    // message is shown once.
    if (!job) return {};
    if (!r.ok || (tag != 1 && tag != 2)) {
        s.copy_job.reset();
        return say(s, "Couldn't read the picture back to copy it.");
    }
    // Both answers become four bytes a pixel whatever the canvas format, which lets the mask be
    // walked in step with the pixels. The tag picks the buffer, so the answers may come in either
    // order.
    Bytes rgba = to_rgba8(r.pixels, gpu::Canvas_Format(r.format));
    (tag == 1 ? job->pixels : job->mask) = std::move(rgba);
    if (--job->reads > 0) return {};
    const auto [x, y, w, h] = job->rect;
    const std::size_t n = std::size_t(w * h) * 4;
    Cmd out;
    if (w >= 1 && h >= 1 && w <= clip_side_max && h <= clip_side_max && job->pixels.size() >= n) {
        // Alpha is scaled by the mask's first byte and rounded down: alpha 200 under mask 128
        // gives 200 * 128 / 255 = 100. The colour bytes stay as they were. Without a selection the
        // mask buffer is empty and alpha is left alone.
        if (job->mask.size() >= n)
            for (std::size_t p = 0; p < n; p += 4) job->pixels[p + 3] = std::uint8_t(job->pixels[p + 3] * job->mask[p] / 255);
        auto img = veska::image_from_rgba(int(w), int(h), std::span(job->pixels).first(n));
        platform::Clip_Later* later = img ? veska::clip_picture_make(*img) : nullptr;
        if (later) out = veska::copy_image<Msg>(later);
        // The layer is cleared only once there is a picture for the clipboard, so a copy that
        // fails on the way doesn't lose the pixels.
        if (later && job->cut && s.doc) cut_area(*s.doc, job->layer, s.on_mask);
    }
    // The job ends here whether or not a picture was made; while it exists copy_start refuses to
    // begin another.
    s.copy_job.reset();
    return out;
}

Cmd paste_start(State&) {
    return veska::paste_image<Msg>(veska::handler_fn(paste_answer));
}

Cmd pasted(State& s, const veska::Pasted_Image& p) {
    const veska::Image* img = p.image.get();
    if (!p.ok || !img || img->width <= 0) return say(s, "There's no picture on the clipboard to paste.");
    if (!s.doc) return {};
    Document& d = *s.doc;
    const std::int64_t pw = img->width, ph = img->height;
    // The loop below reads four bytes for each pixel straight from the buffer, so one shorter than
    // its stated size is turned away first.
    if (ph <= 0 || img->pixels.size() < std::size_t(pw * ph) * 4) return say(s, "There isn't the memory for another layer.");
    const std::array<float, 2> centre =
        s.fit_pending ? std::array<float, 2>{float(d.size[0]) / 2, float(d.size[1]) / 2} : s.pan;
    // The corner may be negative when the picture is larger than the space around the centre. A
    // picture 300 wide centred on x = 100 starts at -50: its first 50 columns are cut off by
    // doc_clip, and copying starts at source column 0 - (-50) = 50.
    const auto left = std::int64_t(centre[0]) - pw / 2, top = std::int64_t(centre[1]) - ph / 2;
    const Rect placed = doc_clip(d, {left, top, pw, ph});
    edit_begin(d, "Paste", 0);
    auto id = layer_add(d, Layer_Kind::Pixels, "Pasted");
    if (!id) {
        edit_end(d);
        return say(s, "There isn't the memory for another layer.");
    }
    // A picture that lands wholly outside the document still adds its layer, just without pixels.
    if (!rect_empty(placed)) {
        const std::size_t bpp = pixel_bytes(d.format);
        Bytes part(std::size_t(placed.w * placed.h) * bpp);
        for (std::int64_t yy = 0; yy < placed.h; ++yy)
            for (std::int64_t xx = 0; xx < placed.w; ++xx) {
                const std::uint8_t* src =
                    img->pixels.data() + std::size_t((placed.y - top + yy) * pw + (placed.x - left + xx)) * 4;
                // The bytes go to 0..1 and then into the document's own format, at `bpp` bytes a
                // pixel in rows without gaps.
                texel_put(std::span(part).subspan(std::size_t(yy * placed.w + xx) * bpp, bpp), d.format,
                          {src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f, src[3] / 255.0f});
            }
        if (edit_pixels(d, *id, false, placed))
            veska::canvas_write(d.host, layer(d, *id)->canvas, placed.x, placed.y, placed.w, placed.h, part);
        doc_dirty(d, placed);
    }
    edit_end(d);
    // Leaves mask editing, so that what follows applies to pixels and not to a mask.
    s.on_mask = false;
    return {};
}

}  // namespace veska_paint
