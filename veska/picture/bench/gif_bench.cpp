// GIF decoding beside giflib: both sides decode the same files into straight RGBA, every
// frame of an animation composed on its screen (transparency and disposal) and copied into
// a frame grid. giflib's side is DGifSlurp plus that composition written here, since giflib
// itself stops at palette indices. Each pair reports both times and the ratio ours / giflib.
// A file of 10,000 frames (written here by an LZW encoder of our own) measures the LZW loop:
// both sides step through every frame, composing each on the screen, with no grid.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/tests/made.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Sample { photo_still, animation, many_frames };

// Makes each file on first use and keeps it for the whole run, so the returned reference stays
// valid. An empty entry means not made yet; if the tool fails the entry stays empty, callers see
// an empty file, and the next call tries again.
const Bytes& sample(Sample which) {
    static Bytes files[3];
    Bytes& out = files[static_cast<int>(which)];
    if (!out.empty()) return out;
    if (which == Sample::many_frames) return out = veska::picture_test::many_frames_gif();
    static testkit::Temp_Dir dir;
    const std::string gif = (dir.path / (which == Sample::animation ? "anim.gif" : "still.gif")).string();
    if (which == Sample::photo_still) {
        testkit::run({"magick", "-size", "1920x1080", "plasma:", "-seed", "5", "-blur", "0x2", "-colors", "256", gif},
                     {}, std::chrono::seconds(300));
    } else {
        const std::string base = (dir.path / "base.png").string();
        testkit::run({"magick", "-size", "480x270", "plasma:", "-seed", "7", base}, {}, std::chrono::seconds(120));
        std::vector<std::string> cmd{"magick"};
        // The square moves 10 pixels a frame, from x 0 to 60 in the first to 390 to 450 in the
        // last, so it stays inside the 480 columns.
        for (int i = 0; i < 40; ++i) {
            // The base with a moving square over it.
            cmd.insert(cmd.end(), {"(", base, "-fill", "#ff3040", "-draw",
                                   "rectangle " + std::to_string(i * 10) + ",60 " + std::to_string(i * 10 + 60) +
                                       ",150",
                                   ")"});
        }
        // Optimize stores just the changed part of a frame where it can, so decoding has to
        // compose partial frames over earlier ones.
        cmd.insert(cmd.end(), {"-delay", "4", "-layers", "Optimize", gif});
        testkit::run(cmd, {}, std::chrono::seconds(300));
    }
    std::ifstream in(gif, std::ios::binary);
    // If the file was never written the stream yields no bytes, and `out` stays empty.
    out.assign(std::istreambuf_iterator<char>(in), {});
    return out;
}

// A read position over bytes it doesn't own. It reaches giflib through UserData, so both it and
// the file must outlive the open handle.
struct Reader {
    const Bytes* file;
    std::size_t at = 0;
};

// Copies at most what is left and returns that count. A short or zero return is how giflib learns
// that the data has run out.
int read_memory(GifFileType* gif, GifByteType* to, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t left = r->file->size() - r->at;
    const std::size_t take = std::min<std::size_t>(left, static_cast<std::size_t>(n));
    std::memcpy(to, r->file->data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// giflib's side: slurp, then compose every frame on the screen and copy it to the grid.
std::size_t giflib_decode(const Bytes& file) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_memory, &error);
    if (!gif) return 0;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return 0;
    }
    const int sw = gif->SWidth, sh = gif->SHeight, count = gif->ImageCount;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(sw) * sh * 4, 0), saved;
    // A still keeps no grid. For the animation it is 480 × 270 × 4 = 518,400 bytes a frame, about
    // 20.7 MB for 40 frames.
    std::vector<std::uint8_t> grid(count > 1 ? canvas.size() * count : 0);
    for (int i = 0; i < count; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        // A zeroed block would make palette index 0 transparent. This value matches no index, so a
        // frame without a control block is drawn whole.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& d = frame.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // The screen has to be saved before this frame touches it, as it is put back once the
        // frame has been copied out.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        for (int y = 0; y < d.Height; ++y) {
            const int cy = d.Top + y;
            // Frames may hang over the bottom or right edge. The rows further down are outside
            // too, so the loop can stop.
            if (cy >= sh) break;
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x;
                if (cx >= sw) break;
                const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                // A skipped pixel keeps what earlier frames left there. An index past the palette,
                // or a frame with no palette at all, is treated the same way.
                if (index == gcb.TransparentColor || !map || index >= map->ColorCount) continue;
                std::uint8_t* px = &canvas[(static_cast<std::size_t>(cy) * sw + cx) * 4];
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        }
        // The copy comes before disposal, which prepares the screen for the next frame and would
        // otherwise wipe this one from the grid.
        if (count > 1) std::memcpy(grid.data() + canvas.size() * i, canvas.data(), canvas.size());
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            // Clears the frame's rectangle to transparent black, not to the file's background
            // colour.
            for (int y = std::max(0, d.Top); y < std::min(sh, d.Top + d.Height); ++y)
                std::memset(&canvas[(static_cast<std::size_t>(y) * sw + d.Left) * 4], 0,
                            static_cast<std::size_t>(std::min(d.Width, sw - d.Left)) * 4);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = saved;
        }
    }
    DGifCloseFile(gif, &error);
    return static_cast<std::size_t>(count);
}

// Both sides step through every frame composing it on the screen, with no grid: ours with
// the frame stepper, giflib's with DGifSlurp and the same composition.
std::size_t giflib_step_all(const Bytes& file) {
    Reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_memory, &error);
    if (!gif) return 0;
    // Slurping unpacks every frame's indices into memory before the first is composed, whereas
    // ours_step_all asks for one frame at a time.
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return 0;
    }
    const int sw = gif->SWidth, sh = gif->SHeight, count = gif->ImageCount;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(sw) * sh * 4, 0);
    for (int i = 0; i < count; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& d = frame.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height && d.Top + y < sh; ++y) {
            const GifByteType* row = frame.RasterBits + static_cast<std::size_t>(y) * d.Width;
            std::uint8_t* px = &canvas[(static_cast<std::size_t>(d.Top + y) * sw + d.Left) * 4];
            // px advances in the loop header so that the continue for a transparent pixel still
            // moves it along.
            for (int x = 0; x < d.Width && d.Left + x < sw; ++x, px += 4) {
                const int index = row[x];
                if (index == gcb.TransparentColor || !map || index >= map->ColorCount) continue;
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return static_cast<std::size_t>(count);
}

// Returns 0 when the file is refused at the start. After that the first false from frames_step
// ends the count, so the caller compares totals with giflib's to notice an early stop.
std::size_t ours_step_all(const Bytes& file) {
    veska::Frame_Steps s;
    if (!veska::frames_begin(&s, file)) return 0;
    std::size_t n = 0;
    int delay = 0;
    while (veska::frames_step(&s, &delay)) ++n;
    return n;
}

// Mean wall-clock seconds for one call over n calls; n must be above zero because it is the
// divisor.
double seconds_of(auto&& work, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void gif_decode_pair(benchmark::State& state, Sample which) {
    const Bytes& file = sample(which);
    if (file.empty()) {
        state.SkipWithError("magick is missing");
        return;
    }
    // Same work on both sides: the same number of frames out.
    auto ours_image = veska::gif_decode(file);
    // A decoded still counts as at least one frame, which leaves 0 to mean that decoding failed.
    // giflib_decode also returns 0 on failure, so either side failing skips the row.
    const std::size_t ours_frames = ours_image ? std::max(1, ours_image->frames) : 0;
    if (ours_frames == 0 || ours_frames != giflib_decode(file)) {
        state.SkipWithError("the two decoders disagree on the frame count");
        return;
    }
    auto ours = [&] { benchmark::DoNotOptimize(veska::gif_decode(file)); };
    auto theirs = [&] { benchmark::DoNotOptimize(giflib_decode(file)); };
    double a = 0, b = 0;
    // Each pass times both decoders, so the time the library prints for the row is their sum. The
    // counters carry the separate figures, and as a and b are overwritten they hold the last pass.
    for (auto _ : state) {
        a = seconds_of(ours, 5);
        b = seconds_of(theirs, 5);
    }
    state.counters["frames"] = static_cast<double>(ours_frames);
    state.counters["ours_ms"] = a * 1000;
    state.counters["giflib_ms"] = b * 1000;
    // Below 1 means gif_decode took less time than giflib.
    state.counters["ratio"] = a / b;
    state.SetLabel(which == Sample::animation
                       ? "480x270 animation, every frame composed into a grid: gif_decode / DGifSlurp+compose"
                       : "1920x1080 still: gif_decode / DGifSlurp+compose");
}

void gif_step_pair(benchmark::State& state) {
    const Bytes& file = sample(Sample::many_frames);
    // Besides giving the count to compare, this first run happens before the timed loop, as does
    // building the sample.
    const std::size_t frames = ours_step_all(file);
    if (frames == 0 || frames != giflib_step_all(file)) {
        state.SkipWithError("the two decoders disagree on the frame count");
        return;
    }
    double a = 0, b = 0;
    for (auto _ : state) {
        a = seconds_of([&] { benchmark::DoNotOptimize(ours_step_all(file)); }, 2);
        b = seconds_of([&] { benchmark::DoNotOptimize(giflib_step_all(file)); }, 2);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["ours_ms"] = a * 1000;
    state.counters["giflib_ms"] = b * 1000;
    state.counters["ratio"] = a / b;
    state.SetLabel("10,000 frames of 128x96, each composed on the screen: frames_step / DGifSlurp+compose");
}

// A fixed count stops the library from choosing its own. Three passes of five calls make fifteen
// timed decodes a side.
BENCHMARK_CAPTURE(gif_decode_pair, still, Sample::photo_still)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gif_decode_pair, animation, Sample::animation)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(gif_step_pair)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
