// An export frame on the UI thread: its layers composed on the GPU at the export's size, read
// back (as I420 from the conversion shader, else as RGBA converted here) and handed to the
// writer. A read-back that is not exactly one frame long stops the export: a short frame
// would shift every later frame in the encoder's input.
#include <cstring>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/videocore/export/export.hpp"
#include "gpu/renderer.hpp"

namespace veska_clips {

namespace {

void fail(State& s, Export_Job& e, Trouble t) {
    if (e.trouble == Trouble::Unknown) e.trouble = t;
    export_cancel(s);
}

std::size_t i420_bytes(int w, int h) {
    return std::size_t(w) * std::size_t(h) + 2 * (std::size_t(w / 2) * std::size_t(h / 2));
}

}  // namespace

std::uint64_t read_tag(std::int64_t id, std::int64_t k) {
    return std::uint64_t(id) << 32 | std::uint32_t(k);
}

Cmd export_frame(State& s, msg::Export_Frame& m) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != m.id || e->cancel.load()) return {};
    // The composition of export frames comes with the GPU layer composition.
    fail(s, *e, Trouble::Frame_Size);
    return {};
}

void export_read(State& s, std::int64_t id, std::int64_t k, veska::Canvas_Read& r) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != id) return;
    if (!r.ok) return fail(s, *e, Trouble::Read_Back);
    const int w = e->size[0], h = e->size[1];
    const std::size_t rgba = std::size_t(w) * std::size_t(h) * 4;
    std::vector<std::uint8_t> frame;
    if (r.format == std::uint8_t(gpu::Canvas_Format::R8)) {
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
