// PNG export: the dialog's settings, the target from the save dialog or
// TQ_SKETCH_EXPORT_TO, the visible layers rendered into two offscreen canvases (a result
// and a scratch reused for every layer), the pixels read back, and a job that writes the
// file under a ".part" name and renames it into place.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/veska_sketch/core/state.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/job.hpp"

namespace veska_sketch {

namespace {

constexpr std::string_view nothing_drawn = "There's nothing drawn to export yet.";

Msg chosen(const veska::Ev<veska::Files>& e) {
    return msg::Export_Chosen{first_path(e.value)};
}
Msg read_back(const veska::Ev<veska::Canvas_Read>& e) {
    return msg::Export_Read{e.value};
}

// Owns the job once taken, and posts Exported whether or not the write worked, because
// export_write records failure in job.ok and exported turns it into a toast. A job with no payload
// posts nothing.
void write_job(veska::Job& j) {
    std::unique_ptr<Export_Job> job = veska::job_take<Export_Job>(j);
    if (!job) return;
    export_write(*job);
    veska::job_post(j, Msg{msg::Exported{std::shared_ptr<Export_Job>(std::move(job))}});
}

// Longest side in pixels: export_side_max, lowered to the device's own image limit when the host
// has a renderer that reports one. The cap at 2^30 comes before the cast, so a huge unsigned limit
// can't turn negative as an int.
int side_limit(const State& s) {
    int limit = export_side_max;
    if (s.gpu.host && s.gpu.host->r && s.gpu.host->r->max_image_dim > 0)
        limit = std::min(limit, int(std::min<std::uint32_t>(s.gpu.host->r->max_image_dim, 1u << 30)));
    return limit;
}

}  // namespace

// Picture pixels per document unit. Scale and zoom multiply, so 2× at zoom 1 and 1× at zoom 2 give
// the same picture.
float export_factor(const State& s) {
    return EXPORT_SCALES[std::size_t(std::clamp(s.export_scale, 0, 2))] * s.doc.viewport_zoom;
}

// The area in document units. A selection is taken exactly, its corners sorted because a drag may
// run in any direction; otherwise it is the strokes' bounds plus a margin. Inverted bounds mean
// nothing is drawn, and ok stays false.
Export_Area export_area(const State& s) {
    if (s.has_selection)
        return {.ok = true,
                .min = {std::min(s.sel_start[0], s.sel_end[0]), std::min(s.sel_start[1], s.sel_end[1])},
                .max = {std::max(s.sel_start[0], s.sel_end[0]), std::max(s.sel_start[1], s.sel_end[1])}};
    Bounds b = drawing_bounds(s.doc);
    if (b.left > b.right) return {};
    // The margin is 16 picture pixels whatever the scale: at factor 2 it is 8 units a side, so
    // strokes 110 units wide give (110 + 16) × 2 = 252 px. The floor keeps a zero factor from
    // dividing by zero.
    float margin = 16 / std::max(export_factor(s), 0.000001f);
    return {.ok = true, .min = {b.left - margin, b.top - margin}, .max = {b.right + margin, b.bottom + margin}};
}

std::array<int, 2> export_size(const State& s) {
    Export_Area a = export_area(s);
    if (!a.ok) return {0, 0};
    float f = export_factor(s);
    auto side = [&](int i) {
        // Adding 0.999 and truncating rounds up, yet drops an excess below 0.001 px left by float
        // arithmetic. The clamp keeps the int conversion in range, and a side that isn't finite
        // becomes 0.
        double v = double(a.max[std::size_t(i)] - a.min[std::size_t(i)]) * f + 0.999;
        return std::isfinite(v) ? int(std::clamp(v, 0.0, 2e9)) : 0;
    };
    return {side(0), side(1)};
}

std::string png_target(std::string_view p) {
    std::string out(p);
    bool png = p.size() >= 4;
    // Short names skip the loop, since p.size() - 4 would wrap. The unsigned char cast is needed
    // because tolower is undefined for negative values, which bytes of UTF-8 names can be.
    for (std::size_t i = 0; png && i < 4; ++i)
        png = char(std::tolower(static_cast<unsigned char>(p[p.size() - 4 + i]))) == ".png"[i];
    if (!png) out += ".png";
    return out;
}

std::string export_suggestion(std::string_view path) {
    if (path.empty()) return "Drawing.png";
    std::string_view name = base_name(path);
    // The match is case-sensitive, so "Notes.TSKETCH" keeps its ending and becomes
    // "Notes.TSKETCH.png".
    if (name.ends_with(".tsketch")) name.remove_suffix(8);
    return std::format("{}.png", name);
}

// Renders the picture and returns the command that reads it back. On success the state holds both
// canvases and the path until export_read takes them; on each early return nothing is kept.
Cmd export_start(State& s, const std::string& path) {
    Export_Area a = export_area(s);
    if (!a.ok) {
        toast(s, nothing_drawn, false);
        return {};
    }
    // A non-zero export_canvas marks an export in progress, so a second one is ignored instead of
    // overwriting the handles and path of the first.
    if (!s.gpu_ready || s.export_canvas) return {};
    float f = export_factor(s);
    double wd = std::ceil(double(a.max[0] - a.min[0]) * f), hd = std::ceil(double(a.max[1] - a.min[1]) * f);
    int limit = side_limit(s);
    veska::Canvas_Host* host = s.gpu.host;
    veska::Canvas result = 0, scratch = 0;
    // Compared as doubles before any cast to an integer; a NaN side fails these tests too.
    bool fits = wd >= 1 && hd >= 1 && wd <= limit && hd <= limit;
    if (fits) {
        result = veska::canvas_create(host, std::int64_t(wd), std::int64_t(hd));
        if (result) scratch = veska::canvas_create(host, std::int64_t(wd), std::int64_t(hd));
    }
    // scratch is made only after result, so a zero scratch covers an unfit size and either
    // creation failing, and result is the one canvas that may need destroying.
    if (!scratch) {
        if (result) veska::canvas_destroy(host, result);
        std::array<int, 2> shown = export_size(s);
        toast(s, std::format("Couldn't make a picture {} × {} px: try a smaller size, or select a part.", shown[0],
                             shown[1]),
              true);
        return {};
    }
    auto w = std::int64_t(wd), h = std::int64_t(hd);
    const veska::Color& bg = s.theme.color.bg;
    std::array<float, 4> fill{0, 0, 0, 0};
    // Theme colours are linear and the canvas takes sRGB. Paper is made fully opaque, but a theme
    // background with zero alpha leaves the picture transparent.
    if (s.export_paper && bg[3] > 0) fill = {to_srgb(bg[0]), to_srgb(bg[1]), to_srgb(bg[2]), 1};
    veska::canvas_fill(host, result, 0, 0, w, h, fill);
    // Column by column: scale by f, then shift so a.min lands on pixel (0, 0). With min x = -21
    // and f = 1, document x = 50 falls on pixel 71.
    std::array<float, 9> m{f, 0, 0, 0, f, 0, -a.min[0] * f, -a.min[1] * f, 1};
    for (const Layer& l : s.doc.layers) {
        if (!l.visible || l.strokes.empty()) continue;
        // Without this clear, the strokes of earlier layers would be blended in again with each
        // later one.
        veska::canvas_fill(host, scratch, 0, 0, w, h, {0, 0, 0, 0});
        strokes_into(host, scratch, l.strokes, m, s.doc.viewport_zoom, a.min, a.max, 0);
        veska::canvas_blend(host, scratch, 0, 0, w, h, result, 0, 0, gpu::Blend_Mode::Normal, 1, 0, 0, true);
    }
    s.export_canvas = result;
    s.export_scratch = scratch;
    s.export_path = path;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Canvas_Read)};
    c.core.host = host;
    c.core.canvas = result;
    c.core.w = w;
    c.core.h = h;
    c.core.on_canvas_read = veska::handler_fn(read_back);
    return c;
}

Cmd export_read(State& s, const veska::Canvas_Read& read) {
    // Freed before the result is checked, so a failed read also releases both canvases and lets
    // the next export start.
    for (veska::Canvas* c : {&s.export_canvas, &s.export_scratch}) {
        if (*c) veska::canvas_destroy(s.gpu.host, *c);
        *c = 0;
    }
    std::string path = std::exchange(s.export_path, {});
    // Four bytes a pixel. Negative sides count as 0, so they can't wrap into a huge size and are
    // refused below as an empty picture.
    auto bytes = std::size_t(std::max<std::int64_t>(read.w, 0)) * std::size_t(std::max<std::int64_t>(read.h, 0)) * 4;
    if (!read.ok || bytes == 0 || read.pixels.size() < bytes || read.w > export_side_max ||
        read.h > export_side_max) {
        toast(s, std::format("Couldn't make the picture for {}.", file_label(path)), true);
        return {};
    }
    Export_Job job{.path = std::move(path),
                   .size = {int(read.w), int(read.h)},
                   .pixels = {read.pixels.begin(), read.pixels.begin() + std::ptrdiff_t(bytes)},
                   .ok = false};
    return veska::job<Msg>(write_job, std::move(job), {});
}

// The target is touched only by the final rename, so an older file there survives a failed encode
// or write. ok becomes true only after the write, flush, close and rename have all succeeded.
void export_write(Export_Job& job) {
    std::string part = job.path + ".part";
    veska::Image img;
    img.width = job.size[0];
    img.height = job.size[1];
    img.pixels = std::move(job.pixels);
    std::optional<std::vector<std::uint8_t>> png = veska::image_encode_png(img);
    job.pixels = std::move(img.pixels);
    job.ok = false;
    if (png) {
        std::FILE* f = std::fopen(part.c_str(), "wb");
        if (f) {
            bool wrote = std::fwrite(png->data(), 1, png->size(), f) == png->size();
            // fflush and fclose stand left of the && so they run even after a failed write: the
            // file still gets closed, and a full disk that shows up only here counts as failure.
            wrote = std::fflush(f) == 0 && wrote;
            wrote = std::fclose(f) == 0 && wrote;
            job.ok = wrote && std::rename(part.c_str(), job.path.c_str()) == 0;
        }
    }
    if (!job.ok) std::remove(part.c_str());
}

void exported(State& s, Export_Job& job) {
    if (job.ok)
        toast(s, std::format("Exported {} ({} × {} px).", file_label(job.path), job.size[0], job.size[1]), false);
    else
        toast(s, std::format("Couldn't write {}: is its folder still there, with room?", file_label(job.path)), true);
    // Exported holds the job by shared pointer, so emptying it here frees the pixels even if a
    // copy of the message lives on. The toasts above need the path first.
    job.pixels = {};
    job.path.clear();
}

// Returns false, with out untouched, for messages that aren't about exporting. A handled message
// may also leave out empty when there is nothing more to run.
bool export_message(State& s, Msg& m, Cmd& out) {
    if (std::holds_alternative<msg::Export_Ask>(m)) {
        if (has_strokes(s.doc))
            s.export_open = true;
        else
            toast(s, nothing_drawn, false);
    } else if (std::holds_alternative<msg::Export_Close>(m)) {
        s.export_open = false;
    } else if (auto* ep = std::get_if<msg::Export_Paper>(&m)) {
        s.export_paper = ep->paper;
    } else if (auto* es = std::get_if<msg::Export_Scale>(&m)) {
        s.export_scale = std::clamp(es->index, 0, 2);
    } else if (std::holds_alternative<msg::Export_Go>(m)) {
        s.export_open = false;
        const char* to = std::getenv("TQ_SKETCH_EXPORT_TO");
        // A non-empty variable skips the dialog by handling Export_Chosen at once, so the name
        // still goes through png_target.
        if (to && *to) {
            Msg go{msg::Export_Chosen{to}};
            return export_message(s, go, out);
        }
        out = veska::save_file<Msg>(veska::handler_fn(chosen), "Export a Picture", export_suggestion(s.path),
                                    {{.name = "PNG pictures", .patterns = {"*.png"}}}, folder_of(s));
    } else if (auto* ec = std::get_if<msg::Export_Chosen>(&m)) {
        // An empty path means the dialog was cancelled.
        if (!ec->path.empty()) out = export_start(s, png_target(ec->path));
    } else if (auto* er = std::get_if<msg::Export_Read>(&m)) {
        out = export_read(s, er->read);
    } else if (auto* ed = std::get_if<msg::Exported>(&m)) {
        if (ed->job) exported(s, *ed->job);
    } else {
        return false;
    }
    return true;
}

}  // namespace veska_sketch
