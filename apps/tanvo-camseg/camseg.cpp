/*
 * Serves person masks over a pair of streams: raw RGB frames of one fixed size come in, and one
 * mask of a byte per pixel goes out for each. serve starts the runtime and models, announces
 * readiness, then loops over segment until input or output ends. segment runs the square model
 * and, when loaded, the wide one, and merges their results in the one Buffers that is reused for
 * all frames.
 */
#include "apps/tanvo-camseg/camseg.hpp"
#include "sys/prefix/prefix.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace camseg {
namespace {

namespace said = modelwire::camseg_said;

// Rows of `src` (src_rows of 256) blended to `dst_rows`, linearly between the two nearest
// at half-pixel centres; columns are kept.
void resample_rows(const float* src, int src_rows, float* dst, int dst_rows) {
    for (int k = 0; k < dst_rows; ++k) {
        // From 256 rows to 144, row 0 reads at 0.5 * 256 / 144 - 0.5 = 0.39, a mix of source rows
        // 0 and 1. From 144 to 256 it would be -0.22, hence the clamp.
        float y = (static_cast<float>(k) + 0.5f) * static_cast<float>(src_rows) / static_cast<float>(dst_rows) - 0.5f;
        y = std::clamp(y, 0.0f, static_cast<float>(src_rows - 1));
        const int y0 = static_cast<int>(y), y1 = std::min(y0 + 1, src_rows - 1);
        const float f = y - static_cast<float>(y0);
        const float* a = src + static_cast<std::size_t>(y0) * side;
        const float* b = src + static_cast<std::size_t>(y1) * side;
        float* d = dst + static_cast<std::size_t>(k) * side;
        for (int x = 0; x < side; ++x) d[x] = a[x] + (b[x] - a[x]) * f;
    }
}

std::size_t area_of(const float* v) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < plane; ++i) n += v[i] > 0.5f;
    return n;
}

std::uint8_t mask_byte(float v) {
    const float g = v * 255.0f + 0.5f;
    // Written as a negation so that NaN gives 0 too, since converting it to an integer is
    // undefined. A value of 0.5 gives 128.
    if (!(g > 0.0f)) return 0;
    if (g >= 255.0f) return 255;
    return static_cast<std::uint8_t>(g);
}

bool readable(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string models_folder(const char* arg, const char* models_env) {
    // An empty `arg` still counts as chosen: it leads to the installed folder, not to
    // `models_env`.
    const char* chosen = arg ? arg : models_env;
    return chosen && *chosen ? std::string(chosen) : prefix::data("camera");
}

int run_threads(const char* value) {
    if (!value) return 2;
    int n = 0;
    const char* end = value + std::strlen(value);
    const auto [at, ec] = std::from_chars(value, end, n);
    // The whole text must be a positive number that fits an int; "4x", "0" and "-1" all give 2.
    return ec == std::errc() && at == end && n > 0 ? n : 2;
}

bool run_model(const Helper& h, OrtSession* session, float* in, float* out, int rows) {
    const auto& rt = h.rt;
    const std::int64_t in_shape[] = {1, 3, rows, side}, out_shape[] = {1, 1, rows, side};
    const std::size_t n = static_cast<std::size_t>(rows) * side;
    ortbind::Run_Values values(rt);
    const OrtValue* input = values.keep(ortbind::tensor_over(rt, in, 3 * n, in_shape));
    // The output tensor is made beforehand over `out`, so Run writes the mask straight into the
    // caller's buffer.
    OrtValue* output = values.keep(ortbind::tensor_over(rt, out, n, out_shape));
    if (!input || !output) return false;
    static const char* in_name = "input";
    static const char* out_name = "mask";
    return !ortbind::failed(rt, rt.api->Run(session, nullptr, &in_name, &input, 1, &out_name, 1, &output));
}

std::expected<Helper, Start_Failure> start(const std::string& folder, int threads) {
    const std::string square = folder + "/person.onnx", wide = folder + "/person-wide.onnx";
    if (!readable(square)) return std::unexpected(Start_Failure{2, said::model_missing});
    auto rt = ortbind::start(program);
    if (!rt) {
        if (rt.error() == ortbind::Start_Error::Not_Installed)
            return std::unexpected(Start_Failure{3, ortbind::missing_text});
        return std::unexpected(Start_Failure{1, said::not_started});
    }
    Helper h;
    h.rt = std::move(*rt);
    const ortbind::Session_Options options{.intra_threads = threads, .inter_threads = 1};
    h.square = ortbind::load(h.rt, square, options);
    if (!h.square) {
        // No Helper reaches the caller on this path, so the runtime has to be let go here.
        ortbind::finish(h.rt);
        return std::unexpected(Start_Failure{1, said::not_loaded});
    }
    // The wide model is optional: without it `wide` stays null and segment uses the square one
    // alone.
    if (readable(wide)) h.wide = ortbind::load(h.rt, wide, options);
    return h;
}

void finish(Helper& h) {
    if (!h.rt.api) return;
    // Sessions are released through the runtime's api, so they go before the runtime itself.
    if (h.square) h.rt.api->ReleaseSession(h.square);
    if (h.wide) h.rt.api->ReleaseSession(h.wide);
    h.square = h.wide = nullptr;
    ortbind::finish(h.rt);
}

void segment(const Helper& h, Buffers& b) {
    // Interleaved bytes become three planes, one per channel, scaled to 0..1.
    for (std::size_t i = 0; i < plane; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch) b.in[ch * plane + i] = static_cast<float>(b.rgb[i * 3 + ch]) / 255.0f;
    const bool square_ok = h.run(h, h.square, b.in, b.out, side);
    // Zeros keep a failed run's leftovers out of the merge, so the wide result can stand alone.
    if (!square_ok) std::fill(std::begin(b.out), std::end(b.out), 0.0f);
    bool wide_ok = false;
    if (h.wide) {
        for (std::size_t ch = 0; ch < 3; ++ch)
            resample_rows(b.in + ch * plane, side, b.in_w + ch * wide_plane, wide_rows);
        wide_ok = h.run(h, h.wide, b.in_w, b.out_w, wide_rows);
        if (wide_ok) {
            resample_rows(b.out_w, wide_rows, b.up, side);
            const std::size_t wide_area = area_of(b.up), square_area = square_ok ? area_of(b.out) : 0;
            // Areas of 1000 and 400 pixels are far apart (800 < 1000), and the larger value wins
            // at each pixel, so a person only one model found isn't faded. With 1000 and 500 the
            // two are blended.
            const bool far_apart = 2 * std::min(wide_area, square_area) < std::max(wide_area, square_area);
            for (std::size_t i = 0; i < plane; ++i) {
                const float s = b.out[i], w = b.up[i];
                b.out[i] = far_apart ? std::max(s, w) : 0.45f * s + 0.55f * w;
            }
        }
    }
    if (!square_ok && !wide_ok) {
        std::fill(std::begin(b.mask), std::end(b.mask), std::uint8_t{0});
        return;
    }
    for (std::size_t i = 0; i < plane; ++i) b.mask[i] = mask_byte(b.out[i]);
}

int serve(const std::string& folder, std::FILE* in, std::FILE* out) {
    auto helper = start(folder, run_threads(std::getenv("TANVO_CAMSEG_THREADS")));
    if (!helper) {
        std::fprintf(out, "ERR %d %.*s\n", helper.error().code, static_cast<int>(helper.error().text.size()),
                     helper.error().text.data());
        // Flushed at once, as is every reply here, because a reader waiting on a pipe would
        // otherwise not see it yet.
        std::fflush(out);
        return 1;
    }
    const std::string ready = modelwire::camseg_ready_line();
    std::fwrite(ready.data(), 1, ready.size(), out);
    std::fflush(out);
    auto buffers = std::make_unique<Buffers>();
    // A short read, whether end of input or a partial frame, ends the loop without a mask.
    while (std::fread(buffers->rgb, 1, sizeof buffers->rgb, in) == sizeof buffers->rgb) {
        segment(*helper, *buffers);
        if (std::fwrite(buffers->mask, 1, sizeof buffers->mask, out) != sizeof buffers->mask || std::fflush(out) != 0)
            break;
    }
    finish(*helper);
    return 0;
}

}  // namespace camseg
