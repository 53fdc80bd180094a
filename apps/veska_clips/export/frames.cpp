// An export frame on the UI thread: its layers composed on the GPU at the export's size, read
// back (as I420 from the conversion shader, else as RGBA converted here) and handed to the
// writer. A read-back that is not exactly one frame long stops the export: a short frame
// would shift every later frame in the encoder's input.
#include <cstring>

#include "apps/veska_clips/compose/shaders.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/videocore/export/export.hpp"
#include "gpu/renderer.hpp"
#include "veska/tree/tree.hpp"

namespace veska_clips {

namespace {

// Turns the worker's layers into one encoder-ready frame in two halves joined by an asynchronous
// read-back. export_frame uploads and composes the layers, then returns a read command tagged with
// export id and frame number; export_read checks the answer and puts the bytes in frames_ready
// under the record's lock. Canvases are kept on the record between frames and remade when their
// size or format changes. A failure of the frame as a whole records the first trouble and cancels
// the export, while a layer that can't be made is left out.
void fail(State& s, Export_Job& e, Trouble t) {
    if (e.trouble == Trouble::Unknown) e.trouble = t;
    export_cancel(s);
}

// One full plane and two of half the width and height: 1920x1080 gives 2'073'600 + 2 * 518'400 =
// 3'110'400 bytes. For an even width this equals the w by h + h / 2 canvas that export_frame reads
// back.
std::size_t i420_bytes(int w, int h) {
    return std::size_t(w) * std::size_t(h) + 2 * (std::size_t(w / 2) * std::size_t(h / 2));
}

// A nonzero handle is not enough, as its canvas may no longer exist on the host; the entry lookup
// decides.
bool alive(veska::Gpu g, veska::Canvas c) {
    return c != 0 && g.host && veska::canvas_entry(g.host, c) != nullptr;
}

void drop(veska::Gpu g, veska::Canvas& c) {
    if (alive(g, c)) veska::canvas_destroy(g.host, c);
    c = 0;
}

// The canvas of a picture layer at exactly its size and format, made again when either changed.
veska::Canvas layer_canvas(veska::Gpu g, Sized_Canvas& slot, int w, int h, gpu::Canvas_Format f) {
    const veska::Canvas_Entry* e = alive(g, slot.canvas) ? veska::canvas_entry(g.host, slot.canvas) : nullptr;
    if (e && slot.w == w && slot.h == h && e->format == f) return slot.canvas;
    // If creation fails, the slot holds handle 0, which alive() rejects, so the next frame tries
    // again.
    drop(g, slot.canvas);
    slot = {veska::canvas_create(g.host, w, h, f), w, h};
    return slot.canvas;
}

// Gives nothing when the title, its clip or its raster can't be had, and the frame then goes on
// without it. The raster's canvas comes through the title cache, so the layer must not destroy it.
std::optional<Compose_Layer> title_layer(State& s, Export_Job& e, const videocore::Layer_Ref& ref) {
    const videocore::Title* t = videocore::find_title(e.project, ref.title);
    const videocore::Clip* c = videocore::find_clip(e.project, ref.clip);
    if (!t || !c) return std::nullopt;
    // The raster is drawn from the title as it stands at this layer's time, while tilt, style and
    // amount below are read from the stored title.
    const videocore::Title shown = title_shown(*t, *c, ref.t);
    const auto r = title_canvas(e.composer.gpu, s.the_ui ? &s.the_ui->tree : nullptr, e.title_cache, shown, e.canvas[0],
                                e.canvas[1], ref.chars);
    if (!r) return std::nullopt;
    Compose_Layer l;
    l.ref = ref;
    l.canvas = r->canvas;
    l.w = r->w;
    l.h = r->h;
    l.title = true;
    l.at = r->at;
    l.pivot = r->pivot;
    l.scale = r->scale;
    l.tilt = t->tilt;
    l.region = t->style == videocore::Title_Style::Blur || t->style == videocore::Title_Style::Pixelate;
    l.pixelate = t->style == videocore::Title_Style::Pixelate;
    l.amount = t->amount;
    return l;
}

Cmd read_of(veska::Gpu g, veska::Canvas c, int w, int h, std::int64_t id, std::int64_t k) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
    out.core.host = g.host;
    out.core.canvas = c;
    out.core.w = w;
    out.core.h = h;
    out.core.tag = read_tag(id, k);
    // The handler captures nothing, so the tag is its sole source for the export and frame the
    // pixels belong to: the upper 32 bits are the id, the lower 32 the frame.
    out.core.on_canvas_read = veska::handler_fn<Msg>(+[](const veska::Ev<veska::Canvas_Read>& ev) -> Msg {
        return msg::Export_Read{std::int64_t(ev.tag >> 32), std::int64_t(ev.tag & 0xffffffffu), ev.value};
    });
    return out;
}

}  // namespace

// Export 3, frame 5 gives 3 * 2^32 + 5, which read_of splits again with a shift and a mask. Both
// numbers must fit in 32 bits to come back unchanged.
std::uint64_t read_tag(std::int64_t id, std::int64_t k) {
    return std::uint64_t(id) << 32 | std::uint32_t(k);
}

Cmd export_frame(State& s, msg::Export_Frame& m) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != m.id || e->cancel.load()) return {};
    Composer& c = e->composer;
    // Set anew for each frame, so the composer follows the state's current GPU.
    c.gpu = s.gpu;
    c.resample = veska::Resample::Bicubic;
    c.deep = true;
    const veska::Gpu g = c.gpu;
    const int cw = e->canvas[0], ch = e->canvas[1], w = e->size[0], h = e->size[1];
    if (!g.host || !compose_frame(c, cw, ch)) {
        fail(s, *e, Trouble::Frame_Size);
        return {};
    }
    std::vector<Compose_Layer> list;
    for (std::size_t q = 0; q < m.layers.size(); ++q) {
        Export_Layer& l = m.layers[q];
        if (l.ref.title != 0) {
            if (auto t = title_layer(s, *e, l.ref)) list.push_back(*t);
            continue;
        }
        // Slots go by position in the whole list, titles included, so a title leaves its slot
        // unused. A layer that keeps its position, size and format from frame to frame reuses its
        // canvas.
        if (e->layer_canvases.size() <= q) e->layer_canvases.resize(q + 1);
        if (e->yuv_slots.size() <= q) e->yuv_slots.resize(q + 1);
        const int lw = l.size[0], lh = l.size[1];
        const veska::Canvas canvas = layer_canvas(g, e->layer_canvases[q], lw, lh,
                                                  l.yuv ? gpu::Canvas_Format::RGBA16 : gpu::Canvas_Format::RGBA8);
        if (!canvas) continue;
        if (l.yuv) {
            if (!yuv_upload(c, e->yuv_slots[q], canvas, lw, lh, Yuv_Kind::BT709, l.px)) continue;
        } else {
            (void)veska::canvas_write(g.host, canvas, 0, 0, lw, lh, l.px);
        }
        Compose_Layer cl;
        cl.ref = l.ref;
        cl.canvas = canvas;
        cl.w = lw;
        cl.h = lh;
        list.push_back(cl);
    }
    // The layers now live in canvases, so the pixel buffers can go before composing.
    m.layers.clear();
    compose(c, list);

    veska::Canvas source = c.out;
    // The composed shape is centred on black: a 608x1080 canvas in a 1920x1080 output is copied to
    // x = (1920 - 608) / 2 = 656, y = 0.
    if (cw != w || ch != h) {
        if (!alive(g, e->letterbox)) e->letterbox = veska::canvas_create(g.host, w, h, gpu::Canvas_Format::RGBA16);
        if (!e->letterbox) {
            fail(s, *e, Trouble::Frame_Size);
            return {};
        }
        veska::canvas_fill(g.host, e->letterbox, 0, 0, w, h, {0, 0, 0, 1});
        (void)veska::canvas_copy(g.host, c.out, 0, 0, cw, ch, e->letterbox, (w - cw) / 2, (h - ch) / 2);
        source = e->letterbox;
    }

    // A still stays RGBA and skips the I420 conversion.
    if (e->preset != Export_As::Still) {
        // Shader creation is tried once; if it gives none, the frames take the RGBA path below.
        if (!c.i420_tried) {
            c.i420_tried = true;
            if (!i420_spirv().empty()) c.i420_shader = veska::shader_create(g, i420_spirv());
        }
        if (c.i420_shader != gpu::Shader{}) {
            // One byte per pixel, with the two smaller planes in the extra h / 2 rows: a height of
            // 1080 makes 1620 rows.
            const int th = h + h / 2;
            const veska::Canvas target = layer_canvas(g, e->i420_canvas, w, th, gpu::Canvas_Format::R8);
            const std::array<std::int32_t, 4> u{w, h, 0, 0};
            const veska::Canvas in[1]{source};
            if (target && veska::canvas_shader(g, c.i420_shader, target, w, th, in,
                                               std::span(reinterpret_cast<const std::uint8_t*>(u.data()), sizeof u)))
                return read_of(g, target, w, th, e->id, m.k);
        }
    }
    if (!alive(g, e->rgba_canvas) || e->rgba_px != e->size) {
        drop(g, e->rgba_canvas);
        e->rgba_canvas = veska::canvas_create(g.host, w, h, gpu::Canvas_Format::RGBA8);
        e->rgba_px = e->size;
    }
    if (!e->rgba_canvas || !veska::canvas_copy(g.host, source, 0, 0, w, h, e->rgba_canvas, 0, 0)) {
        fail(s, *e, Trouble::Read_Back);
        return {};
    }
    // Tells export_read to convert this frame. A still needs no mark, as its preset already says
    // the read is RGBA.
    if (e->preset != Export_As::Still) e->rgba_reads.insert(m.k);
    return read_of(g, e->rgba_canvas, w, h, e->id, m.k);
}

// On a lost GPU the handles no longer refer to anything that could be destroyed, so they are just
// cleared. Zeroed handles fail alive(), which makes the next frame create its canvases again.
void export_frames_free(Export_Job& e, bool lost) {
    const veska::Gpu g = e.composer.gpu;
    if (g.host && !lost) {
        drop(g, e.letterbox);
        for (Sized_Canvas& sc : e.layer_canvases) drop(g, sc.canvas);
        for (Sized_Canvas& sc : e.yuv_slots) drop(g, sc.canvas);
        drop(g, e.i420_canvas.canvas);
        drop(g, e.rgba_canvas);
        title_cache_free(g, e.title_cache, false);
        compose_free(e.composer, false);
    }
    if (lost) compose_free(e.composer, true);
    e.letterbox = e.rgba_canvas = 0;
    e.i420_canvas = {};
    e.layer_canvases.clear();
    e.yuv_slots.clear();
    e.title_cache.clear();
}

void export_read(State& s, std::int64_t id, std::int64_t k, veska::Canvas_Read& r) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != id) return;
    if (!r.ok) return fail(s, *e, Trouble::Read_Back);
    const int w = e->size[0], h = e->size[1];
    const std::size_t rgba = std::size_t(w) * std::size_t(h) * 4;
    std::vector<std::uint8_t> frame;
    // Which read this is: the frame's own record, as the answer need not say its format.
    const bool rgba_read = e->rgba_reads.erase(k) > 0;
    if (!rgba_read && e->preset != Export_As::Still) {
        // The exact size also catches a mix-up of formats: at 1920x1080 an I420 frame has
        // 3'110'400 bytes and an RGBA one 8'294'400.
        if (r.pixels.size() != i420_bytes(w, h)) return fail(s, *e, Trouble::Read_Back);
        frame = std::move(r.pixels);
    } else if (e->preset == Export_As::Still) {
        if (r.pixels.size() != rgba) return fail(s, *e, Trouble::Read_Back);
        frame = std::move(r.pixels);
    } else {
        if (r.pixels.size() != rgba) return fail(s, *e, Trouble::Read_Back);
        frame.resize(i420_bytes(w, h));
        videocore::rgba_to_i420(r.pixels, w, h, frame);
    }
    std::lock_guard lock(e->mu);
    // Keyed by frame number, so the frames stay in order even if their reads are answered out of
    // order.
    e->frames_ready[k] = std::move(frame);
    e->cv.notify_all();
}

namespace handle {

Cmd on(State& s, msg::Export_Frame& m) {
    return export_frame(s, m);
}
Cmd on(State& s, msg::Export_Read& m) {
    export_read(s, m.id, m.k, m.r);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
