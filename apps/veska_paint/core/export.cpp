// Exporting the flattened picture: flattened onto a matte or kept transparent, scaled in
// linear light, at 8 or 16 bits, and encoded as PNG or JPEG here, or as WebP, AVIF and TIFF
// by ffmpeg from a PNG in a scratch folder of its own.

#include <cmath>
#include <cstring>
#include <fstream>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/picture/image.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace veska_paint {

namespace {

using imagecore::Bytes;

constexpr auto ffmpeg_limit = std::chrono::minutes(2);

float to_linear(float x) {
    return veska::to_linear(x, gpu::Color_Space::sRGB);
}
float to_encoded(float x) {
    return veska::from_linear(x, gpu::Color_Space::sRGB);
}

// A separable cubic (B, C) filter's weight at distance x.
float cubic(float x, float b, float c) {
    x = std::abs(x);
    // One cubic piece covers distances below 1, another those from 1 to 2, and beyond that a
    // sample has no weight. With b = 0 and c = 0.5 the weight is 1 at x = 0 and 0 at x = 1, so a
    // source sample hit exactly is kept as it is; with both at 1/3 it is about 0.89 at x = 0, a
    // softer curve.
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    if (x < 2)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
    return 0;
}

// One axis of `n` rows of `count` samples of 4 floats, resampled from `from` to `to` samples.
std::vector<float> resample_axis(const std::vector<float>& in, std::int64_t from, std::int64_t to, std::int64_t rows,
                                 bool across, std::int64_t other) {
    const float scale = float(to) / float(from);
    const bool shrink = scale < 1;
    const float b = shrink ? 1.0f / 3 : 0, c = shrink ? 1.0f / 3 : 0.5f;  // Mitchell or Catmull-Rom
    // When shrinking, the filter is widened by 1 / scale so that no source sample is skipped: at
    // scale 0.5 it reaches 4 source samples to either side. The distance given to cubic below is
    // multiplied by scale to match, and the two must change together.
    const float support = shrink ? 2 / scale : 2;
    std::vector<float> out(std::size_t(to * rows) * 4);
    std::vector<float> weights;
    for (std::int64_t d = 0; d < to; ++d) {
        // The half terms line up the centres of samples; without them the picture would shift as
        // it is scaled. From 4 samples to 2, output 0 has its centre at 0.5 / 0.5 - 0.5 = 0.5,
        // midway between source samples 0 and 1, and k runs from -4 to 5.
        const float centre = (float(d) + 0.5f) / scale - 0.5f;
        const auto lo = std::int64_t(std::floor(centre - support)), hi = std::int64_t(std::ceil(centre + support));
        weights.assign(std::size_t(hi - lo + 1), 0);
        float total = 0;
        for (std::int64_t k = lo; k <= hi; ++k) {
            const float w = cubic((float(k) - centre) * (shrink ? scale : 1), b, c);
            weights[std::size_t(k - lo)] = w;
            total += w;
        }
        // Weights are later divided by this sum so that a flat area keeps its value; a sum of 0
        // must not reach that division.
        if (total == 0) total = 1;
        for (std::int64_t r = 0; r < rows; ++r) {
            float acc[4] = {0, 0, 0, 0};
            for (std::int64_t k = lo; k <= hi; ++k) {
                // Positions past either end read the edge sample again, so the weights there need
                // no special case.
                const std::int64_t s = std::clamp<std::int64_t>(k, 0, from - 1);
                // Across, a line is `from` samples long and `other` plays no part. Down, r picks
                // the column and `other` is the row length, which is the same in the input and the
                // output.
                const std::size_t at = across ? std::size_t(r * from + s) * 4 : std::size_t(s * other + r) * 4;
                const float w = weights[std::size_t(k - lo)] / total;
                for (int ch = 0; ch < 4; ++ch) acc[ch] += w * in[at + std::size_t(ch)];
            }
            const std::size_t o = across ? std::size_t(r * to + d) * 4 : std::size_t(d * other + r) * 4;
            for (int ch = 0; ch < 4; ++ch) out[o + std::size_t(ch)] = acc[ch];
        }
    }
    return out;
}

// RGBA of 8 or 16 bits, resampled in linear light (colour weighted by alpha unless it was
// flattened); false when the result would be too large.
bool scale_pixels(Bytes& px, std::int64_t& w, std::int64_t& h, int depth, float scale, bool weigh_alpha) {
    // Sizes round to the nearest pixel and never fall below 1: 101 pixels at 0.5 give 50.5 + 0.5,
    // cut to 51. A refusal comes before px, w or h is changed.
    const auto nw = std::max<std::int64_t>(1, std::int64_t(float(w) * scale + 0.5f));
    const auto nh = std::max<std::int64_t>(1, std::int64_t(float(h) * scale + 0.5f));
    if (nw > imagecore::side_limit || nh > imagecore::side_limit) return false;
    const std::size_t n = std::size_t(w * h), bpp = depth == 16 ? 8 : 4;
    const float top = depth == 16 ? 65535.0f : 255.0f;
    auto sample = [&](std::size_t i) {
        if (depth == 16) {
            std::uint16_t v;
            std::memcpy(&v, px.data() + i * 2, 2);
            return float(v) / top;
        }
        return float(px[i]) / top;
    };
    std::vector<float> f(n * 4);
    for (std::size_t p = 0; p < n; ++p) {
        const float a = sample(p * 4 + 3);
        // Weighting by alpha keeps the colour stored under transparent pixels from bleeding into
        // their visible neighbours when samples are averaged. A flattened picture has full alpha
        // everywhere and needs no weighting.
        for (std::size_t c = 0; c < 3; ++c) f[p * 4 + c] = to_linear(sample(p * 4 + c)) * (weigh_alpha ? a : 1);
        f[p * 4 + 3] = a;
    }
    // The first pass changes only the width, so the second works on rows already nw long and takes
    // nw both as its number of columns and as its stride.
    f = resample_axis(f, w, nw, h, true, 0);
    f = resample_axis(f, h, nh, nw, false, nw);
    const std::size_t m = std::size_t(nw * nh);
    px.assign(m * bpp, 0);
    for (std::size_t p = 0; p < m; ++p) {
        const float a = std::clamp(f[p * 4 + 3], 0.0f, 1.0f);
        for (std::size_t c = 0; c < 4; ++c) {
            float v = std::clamp(f[p * 4 + c], 0.0f, 1.0f);
            if (c < 3) {
                // The weighting is undone with the resampled alpha, and a fully transparent pixel
                // becomes black instead of dividing by zero. The clamps matter because the cubic
                // filter has negative lobes and can overshoot 0 to 1 near sharp edges.
                if (weigh_alpha) v = a > 0 ? std::clamp(f[p * 4 + c] / a, 0.0f, 1.0f) : 0;
                v = std::clamp(to_encoded(v), 0.0f, 1.0f);
            }
            const auto q = std::uint32_t(v * top + 0.5f);
            if (depth == 16) {
                const auto s = std::uint16_t(q);
                std::memcpy(px.data() + (p * 4 + c) * 2, &s, 2);
            } else {
                px[p * 4 + c] = std::uint8_t(q);
            }
        }
    }
    w = nw, h = nh;
    return true;
}

std::optional<Bytes> jpeg_encode(const Bytes& rgba, std::int64_t w, std::int64_t h, float quality) {
    // The fraction becomes a whole percentage from 1 to 100: 0.8 gives 80.
    const int q = int(std::clamp(quality, 0.01f, 1.0f) * 100 + 0.5f);
    return veska::image_encode_jpeg(rgba, int(w), int(h), q);
}

std::optional<Bytes> ffmpeg_encode(const Bytes& png, const Export_Options& o, bool deep16) {
    // Once the folder exists, each way out of this function passes through work_done.
    const std::string dir = picdecode::work_dir();
    if (dir.empty()) return std::nullopt;
    const std::string in = dir + "/in.png", out = dir + "/out." + std::string(EXPORT_EXT[std::size_t(o.kind)]);
    std::optional<Bytes> result;
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!f) {
            picdecode::work_done(dir);
            return std::nullopt;
        }
    }
    const float q = std::clamp(o.quality, 0.01f, 1.0f);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in, "-frames:v", "1"};
    auto more = [&](std::initializer_list<std::string> a) { argv.insert(argv.end(), a); };
    switch (o.kind) {
        case Export_Kind::Tiff:
            more({"-c:v", "tiff", "-compression_algo", "deflate", "-pix_fmt",
                  deep16 ? (o.transparent ? "rgba64le" : "rgb48le") : (o.transparent ? "rgba" : "rgb24")});
            break;
        case Export_Kind::Avif:
            // The scale is turned round because a lower CRF means better quality: q = 0.8 gives
            // 0.2 * 50 = 10, and q = 1 gives 0.
            more({"-c:v", "libaom-av1", "-still-picture", "1", "-crf", std::to_string(int((1 - q) * 50 + 0.5f)),
                  "-cpu-used", "4", "-pix_fmt", deep16 ? "yuv444p10le" : "yuv444p", "-f", "avif"});
            break;
        default:
            if (o.lossless)
                more({"-c:v", "libwebp", "-lossless", "1", "-pix_fmt", "bgra"});
            else
                more({"-c:v", "libwebp", "-quality", std::to_string(int(q * 100 + 0.5f)), "-pix_fmt",
                      o.transparent ? "yuva420p" : "yuv420p"});
    }
    argv.push_back(out);
    spawn::Options so{.argv = argv, .out = spawn::Output::Null, .err = spawn::Output::Null, .new_group = true};
    auto ran = spawn::run(so, ffmpeg_limit);
    // A failed start, an abnormal end and a nonzero exit code all leave the result empty, as do an
    // output file that can't be opened and one with no bytes in it.
    if (ran && ran->exit.exited && ran->exit.code == 0) {
        std::ifstream f(out, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (f.good() || f.eof()) result = std::move(bytes);
        if (result && result->empty()) result.reset();
    }
    picdecode::work_done(dir);
    return result;
}

}  // namespace

std::optional<Bytes> export_encode(const imagecore::File_Doc& f, const Export_Options& o) {
    auto [w, h] = f.size;
    const std::size_t n = std::size_t(w * h);
    // The loops below index by n, so the composite must hold exactly that many pixels in its own
    // format.
    if (w < 1 || h < 1 || f.composite.size() != n * imagecore::pixel_bytes(f.format)) return std::nullopt;
    // Sixteen bits are used only when the kind can carry them, the user asked for them and the
    // document has more than 8 to give.
    const bool deep16 = (o.kind == Export_Kind::Png || o.kind == Export_Kind::Avif || o.kind == Export_Kind::Tiff) &&
                        o.deep && f.format != gpu::Canvas_Format::RGBA8;
    // JPEG and AVIF are flattened here whatever the transparency setting says; the other kinds
    // only when it is off.
    const bool flatten = o.kind == Export_Kind::Jpeg || o.kind == Export_Kind::Avif || !o.transparent;
    Bytes px;
    if (deep16) {
        px.resize(n * 8);
        const std::size_t bpp = imagecore::pixel_bytes(f.format);
        for (std::size_t p = 0; p < n; ++p)
            imagecore::texel_put(std::span(px).subspan(p * 8, 8), gpu::Canvas_Format::RGBA16,
                                 imagecore::texel_get(std::span(f.composite).subspan(p * bpp, bpp), f.format));
    } else {
        px = imagecore::to_rgba8(f.composite, f.format);
    }
    const int depth = deep16 ? 16 : 8;
    const float top = deep16 ? 65535.0f : 255.0f;
    auto get = [&](std::size_t i) -> float {
        if (!deep16) return px[i];
        std::uint16_t v;
        std::memcpy(&v, px.data() + i * 2, 2);
        return v;
    };
    auto set = [&](std::size_t i, float v) {
        const auto q = std::uint32_t(v);
        if (!deep16) {
            px[i] = std::uint8_t(q);
            return;
        }
        const auto s = std::uint16_t(q);
        std::memcpy(px.data() + i * 2, &s, 2);
    };
    if (flatten) {
        for (std::size_t p = 0; p < n; ++p) {
            // The matte and the picture are mixed as sRGB-encoded values, not linear ones. At 8
            // bits, colour 200 with alpha 128 over white gives 127 + 100.4 = 227.4, stored as 227
            // after the 0.5 is added and the fraction cut.
            const float a = get(p * 4 + 3) / top;
            for (std::size_t c = 0; c < 3; ++c)
                set(p * 4 + c, (o.matte_rgb[c] * (1 - a) + get(p * 4 + c) / top * a) * top + 0.5f);
            set(p * 4 + 3, top);
        }
    }
    // Scaling follows flattening, so the matte is already part of the edges being averaged. A
    // scale within 0.0001 of 1 leaves the pixels untouched.
    if (std::abs(o.scale - 1) > 0.0001f && !scale_pixels(px, w, h, depth, o.scale, !flatten)) return std::nullopt;
    switch (o.kind) {
        case Export_Kind::Png: return imagecore::png_encode(w, h, 4, depth, px);
        case Export_Kind::Jpeg: return jpeg_encode(px, w, h, o.quality);
        default: {
            // PNG is lossless and keeps the chosen depth, so the only loss comes from ffmpeg's own
            // encoding.
            auto png = imagecore::png_encode(w, h, 4, depth, px);
            if (!png) return std::nullopt;
            return ffmpeg_encode(*png, o, deep16);
        }
    }
}

}  // namespace veska_paint
