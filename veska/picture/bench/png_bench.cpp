// PNG rows beside zlib and libpng, on the same bytes: the hostile 11585² pictures of two
// flat halves (8- and 16-bit RGBA, every row after the first filtered "up" to nothing), so
// nearly all the work is inflating and unfiltering. Two kinds of run:
// - rows: every row inflated, unfiltered and turned into RGBA8 in one row buffer used again
//   (our row reader; libpng's png_read_row with its 16-bit samples stripped to 8), beside
//   zlib's own `uncompress` of the same stream into a buffer made beforehand, which only
//   inflates;
// - whole: the picture decoded into a new buffer of all its RGBA8 pixels (`picture_decode`;
//   libpng's rows read into a buffer of the same size).
// Each row of output reports both times and the ratio ours / peer.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <csetjmp>
#include <cstring>

#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/tests/made.hpp"

namespace {

using veska::picture_test::Bytes;

constexpr int side = 11585;

const Bytes& sample(int depth) {
    static const Bytes eight = veska::picture_test::halves_png(side, side, 8);
    static const Bytes sixteen = veska::picture_test::halves_png(side, side, 16);
    return depth == 8 ? eight : sixteen;
}

std::uint32_t be32(const Bytes& d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// The file's image data chunks joined: the zlib stream libpng and our reader inflate.
Bytes zlib_stream(const Bytes& png) {
    Bytes out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t len = be32(png, at);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
        at += len + 12;
    }
    return out;
}

double seconds_of(auto&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Memory_Reader {
    const Bytes* file;
    std::size_t at = 0;
};

void read_memory(png_structp png, png_bytep to, png_size_t n) {
    auto* r = static_cast<Memory_Reader*>(png_get_io_ptr(png));
    if (r->at + n > r->file->size()) png_error(png, "read past the end");
    std::memcpy(to, r->file->data() + r->at, n);
    r->at += n;
}

// libpng's read of every row into RGBA8 (grey made RGB, an opaque alpha added where there is
// none): each row into `row_at(y)`.
bool libpng_rows(const Bytes& file, auto&& row_at) {
    Memory_Reader reader{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, read_memory);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const auto h = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, row_at(y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void report(benchmark::State& state, double ours, double peer, const char* peer_name, const std::string& label) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters[std::string(peer_name) + "_ms"] = peer / n * 1000;
    state.counters["ratio"] = ours / peer;
    state.SetLabel(label);
}

// Rows into one row buffer: our reader beside libpng's.
void rows_beside_libpng(benchmark::State& state, int depth) {
    const Bytes& file = sample(depth);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 8);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += seconds_of([&] {
            veska::Png_Rows p;
            if (!veska::png_rows_begin(&p, file, veska::image_pixels_max)) state.SkipWithError("not read");
            for (int y = 0; y < side; ++y)
                if (!veska::png_row(&p, row.data())) state.SkipWithError("a row short");
        });
        peer += seconds_of([&] {
            if (!libpng_rows(file, [&](png_uint_32) { return row.data(); })) state.SkipWithError("libpng failed");
        });
    }
    report(state, ours, peer, "libpng", std::to_string(depth) + "-bit 11585² rows into RGBA8: png_row / png_read_row");
}

// Rows into one row buffer beside zlib inflating the stream alone, into a buffer made before.
void rows_beside_uncompress(benchmark::State& state, int depth) {
    const Bytes& file = sample(depth);
    const Bytes stream = zlib_stream(file);
    const std::size_t inflated =
        static_cast<std::size_t>(side) * (static_cast<std::size_t>(side) * 4 * (depth / 8) + 1);
    std::vector<std::uint8_t> out(inflated, 1), row(static_cast<std::size_t>(side) * 8);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += seconds_of([&] {
            veska::Png_Rows p;
            if (!veska::png_rows_begin(&p, file, veska::image_pixels_max)) state.SkipWithError("not read");
            for (int y = 0; y < side; ++y)
                if (!veska::png_row(&p, row.data())) state.SkipWithError("a row short");
        });
        peer += seconds_of([&] {
            uLongf size = out.size();
            if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK || size != inflated)
                state.SkipWithError("uncompress failed");
        });
    }
    report(state, ours, peer, "uncompress",
           std::to_string(depth) + "-bit 11585² (" + std::to_string(inflated >> 20) +
               " MB inflated): png_row into RGBA8 / zlib uncompress alone");
}

// The whole picture into a new buffer: the hub beside libpng.
void whole_beside_libpng(benchmark::State& state, int depth) {
    const Bytes& file = sample(depth);
    const std::size_t row = static_cast<std::size_t>(side) * 4;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += seconds_of([&] {
            veska::Image img;
            if (!veska::picture_decode("image/png", file, &img)) state.SkipWithError("not decoded");
        });
        peer += seconds_of([&] {
            std::vector<std::uint8_t> pixels(row * side);
            if (!libpng_rows(file, [&](png_uint_32 y) { return &pixels[row * y]; }))
                state.SkipWithError("libpng failed");
            benchmark::DoNotOptimize(pixels.data());
        });
    }
    report(state, ours, peer, "libpng",
           std::to_string(depth) + "-bit 11585² whole, 537 MB of RGBA8: picture_decode / libpng");
}

// A photograph's kind of picture: smooth colour with noise over it, 3000 × 2000, written as
// the toolkit writes PNG (zlib at level 6, each row's filter chosen), so its image data is
// literals and short runs rather than the hostile pictures' long ones.
const Bytes& photo() {
    static const Bytes file = [] {
        const int w = 3000, h = 2000;
        Bytes px(static_cast<std::size_t>(w) * h * 4);
        std::uint32_t seed = 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>(seed >> 16 & 15);
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                p[0] = static_cast<std::uint8_t>(x * 200 / w + noise);
                p[1] = static_cast<std::uint8_t>(y * 200 / h + noise);
                p[2] = static_cast<std::uint8_t>((x + y) * 100 / (w + h) + 60 + noise);
                p[3] = 255;
            }
        return *veska::image_encode_png(*veska::image_from_rgba(w, h, px));
    }();
    return file;
}

// The photograph whole: the hub beside libpng, the pixels compared once.
void photo_beside_libpng(benchmark::State& state) {
    const Bytes& file = photo();
    const std::size_t w = 3000, h = 2000, row = w * 4;
    double ours = 0, peer = 0;
    veska::Image img;
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        // Each side makes its picture anew each round, as a viewer opening it does.
        ours += seconds_of([&] {
            img = {};
            if (!veska::picture_decode("image/png", file, &img)) state.SkipWithError("not decoded");
        });
        peer += seconds_of([&] {
            pixels = std::vector<std::uint8_t>(row * h);
            if (!libpng_rows(file, [&](png_uint_32 y) { return &pixels[row * y]; }))
                state.SkipWithError("libpng failed");
            benchmark::DoNotOptimize(pixels.data());
        });
    }
    if (img.pixels != pixels) state.SkipWithError("the pixels differ from libpng's");
    report(state, ours, peer, "libpng",
           "3000x2000 photograph-like RGBA8 (" + std::to_string(file.size() >> 20) +
               " MB), whole: picture_decode / libpng");
}

BENCHMARK(photo_beside_libpng)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows_beside_libpng, png8, 8)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows_beside_libpng, png16, 16)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows_beside_uncompress, png8, 8)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows_beside_uncompress, png16, 16)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_beside_libpng, png8, 8)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_beside_libpng, png16, 16)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
