// The helper beside its peers on the same work, each comparison saying what both sides do:
// - 100 page regions at 150 and 300 dpi, a process a region on both sides: the helper
//   started, the document opened, the region rendered and its pixels read back over the
//   helper's pipe, beside pdftoppm (-r R -x -y -W -H -singlefile) started, opening the
//   document and writing the region's PPM to its standard output, a pipe read to its end;
// - the same regions in one process with the document opened before the timer on both
//   sides: the helper's render requests beside poppler-glib's own page rendering with cairo
//   (the helper's engine) called in this process, each into pixels in memory;
// - the printable copy of the whole document as a whole process on both sides: the helper
//   started, opening the document and answering "printable" over its pipe, beside
//   pdftocairo -pdf writing the copy to its standard output.
// Prints each side's time and their ratio. Not run in CI: ./dev bench pdfhelper
#include <cairo-pdf.h>
#include <poppler.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/pdfhelper/testing/helper.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

using namespace pdfhelper::test;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int pages = 20;
constexpr int regions = 100;
constexpr int side = 256;  // pixels of a region

// Pages of text lines, shapes and a gradient, A4.
void make_document(const fs::path& path) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (int p = 0; p < pages; ++p) {
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 595, 200);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.2, 0.4, 0.8);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.6, 0.2);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, 40, 40, 515, 120);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        for (int c = 0; c < 12; ++c) {
            cairo_set_source_rgba(cr, 0.1 * (c % 5), 0.5, 0.3, 0.6);
            cairo_arc(cr, 60 + 40 * c, 200 + 10 * (c % 3), 18, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_font_size(cr, 10);
        for (int line = 0; line < 50; ++line) {
            cairo_move_to(cr, 40, 250 + 11.5 * line);
            const std::string text = "Page " + std::to_string(p + 1) + ", line " + std::to_string(line + 1) +
                                     ": the quick brown fox jumps over the lazy dog, again and again.";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

struct Region {
    int page, x, y;
};

std::vector<Region> regions_at(int dpi) {
    const int width = static_cast<int>(595.0 * dpi / 72), height = static_cast<int>(842.0 * dpi / 72);
    std::vector<Region> out;
    for (int i = 0; i < regions; ++i)
        out.push_back({i % pages, (i * 97) % std::max(1, width - side), (i * 191) % std::max(1, height - side)});
    return out;
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void row(const char* what, double ours, const char* peer_what, double peer) {
    std::printf("%-72s %8.3f s\n%-72s %8.3f s\n%-72s %8.2f\n\n", what, ours, peer_what, peer,
                "  ratio helper / peer", ours / peer);
}

// A program run to its end with its standard output read from a pipe; false unless it
// ended well and wrote something.
bool run_to_pipe(const std::vector<std::string>& argv) {
    auto r = spawn::run({.argv = argv, .out = spawn::Output::Capture, .err = spawn::Output::Null});
    return r && r->exit.exited && r->exit.code == 0 && !r->out.empty();
}

std::vector<std::string> render_fields(const Region& r, int dpi) {
    return {"render",        std::to_string(r.page), std::to_string(dpi / 72.0), std::to_string(r.x),
            std::to_string(r.y), std::to_string(side), std::to_string(side)};
}

// The region rendered by poppler-glib with cairo in this process, as the helper renders it.
void render_in_process(PopplerDocument* doc, const Region& r, int dpi) {
    PopplerPage* page = poppler_document_get_page(doc, r.page);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, -double(r.x), -double(r.y));
    cairo_scale(cr, dpi / 72.0, dpi / 72.0);
    if (page) poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (page) g_object_unref(page);
}

}  // namespace

int main() {
    testkit::Temp_Dir dir("pdfhelper-bench");
    const fs::path doc = dir.path / "bench.pdf";
    make_document(doc);
    std::printf("document: %d A4 pages of text and shapes; regions of %d x %d pixels\n\n", pages, side, side);
    gchar* uri = g_filename_to_uri(doc.c_str(), nullptr, nullptr);
    PopplerDocument* in_process = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (!in_process) return 1;

    for (int dpi : {150, 300}) {
        const auto list = regions_at(dpi);
        // A process a region on both sides: start, open, render one region, hand its pixels over a pipe.
        auto t0 = clock_type::now();
        for (const Region& r : list) {
            auto cold = start_helper();
            if (!cold || cold->ask({"open", doc.string()}).status != 0) return 1;
            if (cold->ask(render_fields(r, dpi)).status != 0) return 1;
            cold->finish();
        }
        const double cold = seconds_since(t0);
        t0 = clock_type::now();
        for (const Region& r : list)
            if (!run_to_pipe({"pdftoppm", "-r", std::to_string(dpi), "-x", std::to_string(r.x), "-y",
                              std::to_string(r.y), "-W", std::to_string(side), "-H", std::to_string(side), "-f",
                              std::to_string(r.page + 1), "-l", std::to_string(r.page + 1), "-singlefile",
                              doc.string()}))
                return 1;
        const double oracle = seconds_since(t0);
        // One process on both sides, the document opened before the timer.
        auto h = start_helper();
        if (!h || h->ask({"open", doc.string()}).status != 0) return 1;
        t0 = clock_type::now();
        for (const Region& r : list)
            if (h->ask(render_fields(r, dpi)).status != 0) return 1;
        const double warm = seconds_since(t0);
        t0 = clock_type::now();
        for (const Region& r : list) render_in_process(in_process, r, dpi);
        const double library = seconds_since(t0);
        std::printf("%d dpi, %d regions\n", dpi, regions);
        row("  helper: a process a region (starts, opens, renders, pixels over a pipe)", cold,
            "  pdftoppm: a process a region (starts, opens, renders, PPM over a pipe)", oracle);
        row("  helper: one process, opened before, a request a region (pixels over a pipe)", warm,
            "  poppler-glib with cairo in this process, opened before (pixels in memory)", library);
    }

    // The printable copy as a whole process on both sides.
    auto t0 = clock_type::now();
    auto h = start_helper();
    if (!h || h->ask({"open", doc.string()}).status != 0) return 1;
    Answer printable = h->ask({"printable"});
    h->finish();
    const double ours = seconds_since(t0);
    if (printable.status != 0) return 1;
    t0 = clock_type::now();
    if (!run_to_pipe({"pdftocairo", "-pdf", doc.string(), "-"})) return 1;
    const double peer = seconds_since(t0);
    std::printf("printable copy of %d pages\n", pages);
    row("  helper: a process (starts, opens, \"printable\", the copy over a pipe)", ours,
        "  pdftocairo -pdf: a process (starts, opens, the copy over a pipe)", peer);
    g_object_unref(in_process);
    return 0;
}
