// The marching ants of a 3840 × 2160 selection: tracing its outline (about 10,000 points)
// and one overlay tick, which strokes the outline dashed twice at full size (black, then
// white a dash on) into a 4K overlay. Beside them, on the same mask and the same path:
// OpenCV's findContours (python3-opencv, timed inside Python, so the interpreter's start is
// not counted) and cairo stroking the same dashed path twice, black then white, into an
// ARGB32 image surface (the overlay's work: a 4K surface cleared and two dashed strokes).
// The tracer reads the selection in 2 × 2 cells at this size, so findContours is timed on
// that grid too (the same work) and on the full mask. Not in CI:
// ./dev bench veska_paint_ants_bench.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "apps/imagecore/imagecore.hpp"
#include "apps/veska_paint/core/overlay.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/picture/svg/path.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 3840, H = 2160, runs = 9;
constexpr float dash = veska_paint::overlay_dash;

// Best of `runs`, in milliseconds.
template <class F>
double best_ms(F f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// Six discs in a row, apart, each edge waving 26 times: their stair steps on the tracer's
// 2 × 2 cells give about 10,000 outline corners.
std::vector<std::uint8_t> selection_mask() {
    std::vector<std::uint8_t> rgba(std::size_t(W) * H * 4, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool in = false;
            for (int k = 0; k < 6 && !in; ++k) {
                const double cx = 480 + k * 576, cy = 1080, dx = x - cx, dy = y - cy;
                const double r = std::hypot(dx, dy), a = std::atan2(dy, dx);
                in = r < 230 + 40 * std::sin(26 * a);
            }
            rgba[(std::size_t(y) * W + x) * 4] = in ? 255 : 0;
        }
    return rgba;
}

std::size_t point_count(const imagecore::Outline& o) {
    std::size_t n = 0;
    for (const auto& loop : o) n += loop.size();
    return n;
}

veska::Path path_of(const imagecore::Outline& o) {
    veska::Path path;
    for (const auto& loop : o) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const veska::Path_Point p{std::floor(loop[i][0]) + 0.5f, std::floor(loop[i][1]) + 0.5f};
            i == 0 ? veska::path_move(&path, p) : veska::path_line(&path, p);
        }
        veska::path_close(&path);
    }
    return path;
}

// One tick as the paint program's overlay draws it: cleared, then its ants stroked.
void tick(const veska::Path& path, veska::Image& img, std::vector<std::uint8_t>& cover, float phase) {
    std::ranges::fill(img.pixels, 0);
    veska_paint::overlay_marching(img, path, phase, cover);
}

void cairo_tick(const imagecore::Outline& o, cairo_surface_t* surface, float phase) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    for (const auto& loop : o) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const double x = std::floor(loop[i][0]) + 0.5, y = std::floor(loop[i][1]) + 0.5;
            i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
    }
    const double dashes[] = {dash, dash};
    for (int light = 0; light < 2; ++light) {
        cairo_set_dash(cr, dashes, 2, phase + (light ? dash : 0));
        cairo_set_source_rgb(cr, light, light, light);
        cairo_stroke_preserve(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

constexpr const char* opencv_script = R"(
import sys, time, numpy, cv2
w, h, runs = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
m = numpy.fromfile(sys.argv[1], dtype=numpy.uint8).reshape(h, w)
best = 1e30
for _ in range(runs):
    t0 = time.perf_counter()
    c, _h = cv2.findContours(m, cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
    best = min(best, (time.perf_counter() - t0) * 1000)
print(best, sum(len(x) for x in c))
)";

struct Peer {
    double ms = -1;
    long points = 0;
};

Peer opencv_trace(const std::filesystem::path& dir, const std::vector<std::uint8_t>& plane, int w, int h) {
    const auto file = dir / ("mask-" + std::to_string(w) + ".raw");
    const auto script = dir / "trace.py";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(plane.data()), std::streamsize(plane.size()));
    std::ofstream(script) << opencv_script;
    auto out = spawn::output_of(
        {"python3", script.string(), file.string(), std::to_string(w), std::to_string(h), std::to_string(runs)});
    Peer p;
    if (out) std::sscanf(out->c_str(), "%lf %ld", &p.ms, &p.points);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).starts_with("--benchmark_list_tests")) return 0;  // one program, no list
    const auto rgba = selection_mask();
    const imagecore::Rect all{0, 0, W, H};
    imagecore::Outline outline;
    const double trace_ms = best_ms([&] { outline = imagecore::sel_outline(rgba, all); });
    const veska::Path path = path_of(outline);

    veska::Image img;
    img.width = W;
    img.height = H;
    img.pixels.assign(std::size_t(W) * H * 4, 0);
    std::vector<std::uint8_t> cover(std::size_t(W) * H);
    float phase = 0;
    const double tick_ms = best_ms([&] { tick(path, img, cover, phase += 1); });

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    phase = 0;
    const double cairo_ms = best_ms([&] { cairo_tick(outline, surface, phase += 1); });
    cairo_surface_destroy(surface);

    // The mask as one plane at full size, and as the tracer's 2 × 2 cells read at their middles.
    std::vector<std::uint8_t> full(std::size_t(W) * H), cells(std::size_t(W / 2) * (H / 2));
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = rgba[i * 4] >= 128 ? 255 : 0;
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x)
            cells[std::size_t(y) * (W / 2) + x] = full[std::size_t(y * 2 + 1) * W + x * 2 + 1];
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path() / ("ants-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir, ec);
    const Peer cv_cells = opencv_trace(dir, cells, W / 2, H / 2);
    const Peer cv_full = opencv_trace(dir, full, W, H);
    std::filesystem::remove_all(dir, ec);

    std::printf(
        "veska_paint_ants_bench: a %d x %d selection (six wavy discs), %zu outline points in %zu loops; best of %d "
        "runs\n",
        W, H, point_count(outline), outline.size(), runs);
    std::printf("  trace   tanvo sel_outline (2 x 2 cells)                 %8.2f ms\n", trace_ms);
    if (cv_cells.ms >= 0) {
        std::printf(
            "  trace   OpenCV findContours, the same 1920 x 1080 cells %8.2f ms  (%ld points)  ratio tanvo/OpenCV "
            "%.2f\n",
            cv_cells.ms, cv_cells.points, trace_ms / cv_cells.ms);
        std::printf(
            "  trace   OpenCV findContours, the full 3840 x 2160 mask  %8.2f ms  (%ld points)  ratio tanvo/OpenCV "
            "%.2f\n",
            cv_full.ms, cv_full.points, trace_ms / cv_full.ms);
    } else {
        std::printf("  trace   OpenCV findContours: not measured (python3 with cv2 did not run)\n");
    }
    std::printf("  tick    tanvo overlay: clear, two dashed strokes, two paints into RGBA8 %8.2f ms\n", tick_ms);
    std::printf(
        "  tick    cairo: clear, two dashed strokes of the same path into ARGB32   %8.2f ms  ratio tanvo/cairo %.2f\n",
        cairo_ms, tick_ms / cairo_ms);
    std::printf("  one tick every 150 ms on a 4K canvas: %.1f %% of one core\n", tick_ms / 150 * 100);
    return 0;
}
