// Saving and exporting, beside libvips' command-line tools on the same pixels:
//   - an OpenRaster document of 10 layers of 3840 × 2160 at 8 and at 16 bits a channel
//     (ora_write: every layer's PNG, the composite, the thumbnail and the ZIP), beside
//     `vips pngsave` of each layer and of the composite plus `zip -0` of the PNGs;
//   - png_encode of a 4000 × 3000 photo beside `vips pngsave --compression 6 --filter all`,
//     time and bytes;
//   - the JPEG export at quality 90 and half size (export_encode) beside `vips resize 0.5`
//     and `vips jpegsave --Q 90`: time, bytes and PSNR against the same 2 × 2 mean.
// The peers are timed as whole processes (each start counts: about a few milliseconds);
// their input is the vips native file, which loads by mapping. Generated photo-like
// pictures, no downloads. Not in CI: ./dev bench veska_paint_save_bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using imagecore::Bytes;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A photo-like picture, values 0…1 in `channels` (3 or 4, alpha 1): soft light across the
// frame, a few hard-edged shapes, fine texture and sensor noise, shifted by `seed`.
std::vector<float> photo(int w, int h, int channels, unsigned seed) {
    std::vector<float> px(std::size_t(w) * h * channels);
    std::uint32_t noise = 0x9e3779b9u * (seed + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = float(x) / w, v = float(y) / h;
            const float light = 0.35f + 0.4f * std::sin(3.1f * u + seed) * std::cos(2.3f * v - seed * 0.5f);
            const bool disc = std::hypot(u - 0.3f - 0.05f * seed, v - 0.55f) < 0.18f;
            const bool bar = std::abs(u + v - 1.1f) < 0.04f;
            const float texture = 0.05f * std::sin(x * 0.21f + std::sin(y * 0.07f) * 4);
            float* p = &px[(std::size_t(y) * w + x) * channels];
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const float grain = (float(noise >> 8) / float(1 << 24) - 0.5f) * 0.04f;
                float value = light * (0.8f + 0.15f * c) + texture + grain;
                if (disc) value = 0.8f - 0.25f * c + grain;
                if (bar) value = 0.1f + grain;
                p[c] = std::clamp(value, 0.0f, 1.0f);
            }
            if (channels == 4) p[3] = 1;
        }
    return px;
}

Bytes quantise(const std::vector<float>& px, int depth) {
    Bytes out(px.size() * (depth / 8));
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (depth == 8) {
            out[i] = std::uint8_t(px[i] * 255 + 0.5f);
        } else {
            const auto s = std::uint16_t(px[i] * 65535 + 0.5f);
            std::memcpy(&out[i * 2], &s, 2);
        }
    }
    return out;
}

bool write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

Bytes read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One tool run to the end; its time in milliseconds, or -1 when it failed.
double timed_run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    spawn::Options o{.argv = argv, .out = spawn::Output::Null, .err = spawn::Output::Capture};
    o.cwd = cwd.string();
    const auto t0 = Clock::now();
    auto ran = spawn::run(o, std::chrono::minutes(5));
    const double ms = ms_since(t0);
    if (!ran || !ran->exit.exited || ran->exit.code != 0) {
        std::fprintf(stderr, "veska_paint_save_bench: %s failed%s%s\n", argv[0].c_str(), ran ? ": " : "",
                     ran ? ran->err.c_str() : "");
        return -1;
    }
    return ms;
}

// Raw samples made into a vips native file (outside the timing).
bool vips_native(const fs::path& dir, const std::string& name, std::span<const std::uint8_t> samples, int w, int h,
                 int bands, int depth) {
    const fs::path raw = dir / (name + ".raw");
    if (!write_file(raw, samples)) return false;
    const bool ok = timed_run({"vips", "rawload", raw.string(), (dir / (name + ".v")).string(), std::to_string(w),
                               std::to_string(h), std::to_string(bands), "--format", depth == 16 ? "ushort" : "uchar"}) >= 0;
    fs::remove(raw);
    return ok;
}

double ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int a_step, int b_step) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t p = 0; p * a_step < a.size() && p * b_step < b.size(); ++p)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[p * a_step + c]) - b[p * b_step + c];
            sum += d * d;
            ++n;
        }
    return n && sum > 0 ? 10 * std::log10(255.0 * 255.0 / (sum / double(n))) : 99;
}

void document_save(const fs::path& dir, int depth) {
    constexpr int W = 3840, H = 2160, layers = 10;
    imagecore::File_Doc doc;
    doc.size = {W, H};
    doc.format = depth == 16 ? gpu::Canvas_Format::RGBA16 : gpu::Canvas_Format::RGBA8;
    for (int i = 0; i < layers; ++i) {
        imagecore::File_Layer l;
        l.props.name = "Layer " + std::to_string(i + 1);
        l.pixels = quantise(photo(W, H, 4, unsigned(i)), depth);
        doc.layers.push_back(std::move(l));
    }
    doc.active = layers - 1;
    doc.composite = doc.layers.back().pixels;  // opaque top layer: the flattened picture is the same

    const auto t0 = Clock::now();
    auto ora = imagecore::ora_write(doc);
    const double ours = ms_since(t0);
    if (!ora) {
        std::printf("  save %2d-bit  ora_write failed\n", depth);
        return;
    }

    // The peer: one PNG a layer and the composite, then one stored ZIP of them.
    const fs::path out = dir / "peer";
    fs::create_directories(out);
    std::vector<std::string> zip{"zip", "-0", "-q", (dir / "peer.ora").string()};
    double theirs = 0;
    for (int i = 0; i <= layers; ++i) {
        const std::string name = "layer" + std::to_string(i);
        const auto& px = i < layers ? doc.layers[std::size_t(i)].pixels : doc.composite;
        if (!vips_native(dir, name, px, W, H, 4, depth)) return;
        const double ms = timed_run({"vips", "pngsave", (dir / (name + ".v")).string(), (out / (name + ".png")).string(),
                                     "--compression", "6", "--bitdepth", std::to_string(depth)});
        fs::remove(dir / (name + ".v"));
        if (ms < 0) return;
        theirs += ms;
        zip.push_back(name + ".png");
    }
    const double zip_ms = timed_run(zip, out);
    if (zip_ms < 0) return;
    theirs += zip_ms;
    std::printf("  save %2d-bit  ora_write of 10 layers     %9.1f ms %10zu bytes\n", depth, ours, ora->size());
    std::printf("  save %2d-bit  vips pngsave ×11 + zip -0  %9.1f ms %10ju bytes  (zip %.1f ms)  ratio tanvo/vips %.2f\n",
                depth, theirs, std::uintmax_t(fs::file_size(dir / "peer.ora")), zip_ms, ratio(ours, theirs));
    fs::remove_all(out);
    fs::remove(dir / "peer.ora");
}

void photo_png(const fs::path& dir, const Bytes& rgba, int w, int h) {
    const auto t0 = Clock::now();
    auto png = imagecore::png_encode(w, h, 4, 8, rgba);
    const double ours = ms_since(t0);
    if (!png || !vips_native(dir, "photo4", rgba, w, h, 4, 8)) return;
    const fs::path out = dir / "photo.png";
    const double theirs = timed_run({"vips", "pngsave", (dir / "photo4.v").string(), out.string(), "--compression",
                                     "6", "--filter", "all"});
    fs::remove(dir / "photo4.v");
    if (theirs < 0) return;
    const auto their_bytes = std::uintmax_t(fs::file_size(out));
    std::printf("  png  png_encode                        %9.1f ms %10zu bytes\n", ours, png->size());
    std::printf("  png  vips pngsave -c 6 --filter all     %9.1f ms %10ju bytes  ratio tanvo/vips time %.2f, bytes %.3f\n",
                theirs, their_bytes, ratio(ours, theirs), ratio(double(png->size()), double(their_bytes)));
    fs::remove(out);
}

void photo_jpeg(const fs::path& dir, const Bytes& rgba, const Bytes& rgb, int w, int h) {
    // The reference both are measured against: the mean of each 2 × 2 cell.
    const int hw = w / 2, hh = h / 2;
    Bytes half(std::size_t(hw) * hh * 3);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += rgb[(std::size_t(y * 2 + dy) * w + x * 2 + dx) * 3 + c];
                half[(std::size_t(y) * hw + x) * 3 + c] = std::uint8_t((sum + 2) / 4);
            }

    imagecore::File_Doc doc;
    doc.size = {w, h};
    doc.composite = rgba;
    veska_paint::Export_Options o;
    o.kind = veska_paint::Export_Kind::Jpeg;
    o.scale = 0.5f;
    o.quality = 0.9f;
    o.transparent = false;
    o.matte_rgb = {1, 1, 1};
    const auto t0 = Clock::now();
    auto jpeg = veska_paint::export_encode(doc, o);
    const double ours = ms_since(t0);
    if (!jpeg || !vips_native(dir, "photo3", rgb, w, h, 3, 8)) return;
    const fs::path small = dir / "half.v", out = dir / "photo.jpg";
    const double resize = timed_run({"vips", "resize", (dir / "photo3.v").string(), small.string(), "0.5"});
    const double save = timed_run({"vips", "jpegsave", small.string(), out.string(), "--Q", "90"});
    fs::remove(dir / "photo3.v");
    if (resize < 0 || save < 0) return;
    const Bytes theirs = read_file(out);
    auto ours_px = imagecore::picture_decode(*jpeg, 8, w, h);
    auto theirs_px = imagecore::picture_decode(theirs, 8, w, h);
    if (!ours_px || !theirs_px || ours_px->width != hw || theirs_px->width != hw) {
        std::printf("  jpeg a result could not be read back at %d × %d\n", hw, hh);
        return;
    }
    const double our_psnr = psnr(ours_px->pixels, half, 4, 3), their_psnr = psnr(theirs_px->pixels, half, 4, 3);
    std::printf("  jpeg export_encode Q 90, half size      %9.1f ms %10zu bytes  PSNR %.2f dB\n", ours, jpeg->size(),
                our_psnr);
    std::printf("  jpeg vips resize 0.5 + jpegsave Q 90    %9.1f ms %10zu bytes  PSNR %.2f dB  (resize %.1f ms)"
                "  ratio tanvo/vips time %.2f, bytes %.3f\n",
                resize + save, theirs.size(), their_psnr, resize, ratio(ours, resize + save),
                ratio(double(jpeg->size()), double(theirs.size())));
    fs::remove(small);
    fs::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).starts_with("--benchmark_list_tests")) return 0;  // one program, no list
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path() / ("save-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    std::printf("veska_paint_save_bench: one run each; the peers' times include their process starts\n");
    document_save(dir, 8);
    document_save(dir, 16);
    constexpr int PW = 4000, PH = 3000;
    const Bytes rgba = quantise(photo(PW, PH, 4, 7), 8), rgb = quantise(photo(PW, PH, 3, 7), 8);
    std::printf("  a %d × %d photo-like picture:\n", PW, PH);
    photo_png(dir, rgba, PW, PH);
    photo_jpeg(dir, rgba, rgb, PW, PH);
    fs::remove_all(dir, ec);
    return 0;
}
