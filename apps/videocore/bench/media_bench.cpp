// The media costs beside their floors and peers, in one run, with the ratios printed:
// mix_render of 480-frame callbacks with 50 entries (budget 0.3 ms a callback) and its
// throughput beside `sox -m` mixing the same sources (when sox is installed); the peaks of
// a one-hour sound beside reading its audio.pcm once; make_pieces beside one `ffmpeg -g 1`
// pass over the same video.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "apps/videocore/media/cache.hpp"
#include "apps/videocore/media/proxy.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/mix/mix.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// True only when the program started, exited by itself and returned 0. Both output streams are
// discarded, so a time taken around this call covers the whole life of the process, start-up
// included.
bool run(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
    return r && r->exit.exited && r->exit.code == 0;
}

// Writes headerless 16-bit stereo with the same sine in both channels, peaking at 6000. Nothing in
// the file tells its rate or layout, so each reader has to be told, as the sox arguments in
// mix_bench do.
void write_sound(const fs::path& p, std::int64_t frames, double hz) {
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (std::int64_t f = 0; f < frames; ++f)
        s[std::size_t(2 * f)] = s[std::size_t(2 * f + 1)] =
            static_cast<std::int16_t>(std::lround(6000 * std::sin(2 * M_PI * hz * double(f) / 48000)));
    // The size is in samples and write wants bytes, hence the 2: 960,000 frames are 1,920,000
    // samples and 3,840,000 bytes.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

void mix_bench(const fs::path& dir) {
    const int sources = 50;
    const std::int64_t frames = 20 * 48000;
    Project p = project_new();
    std::uint32_t audio[2] = {0, 0};
    // The first audio track found fills audio[0] and a later one goes to audio[1], with 0 standing
    // for not found yet. The clips below alternate between the two, so the new project must come
    // with two audio tracks.
    for (const Track& t : *p.tracks)
        if (t.kind == Track_Kind::Audio) (audio[0] ? audio[1] : audio[0]) = t.id;
    p.tracks.edit().back().duck = true;
    Sound_Map sounds;
    std::vector<std::string> files;
    for (int i = 0; i < sources; ++i) {
        const fs::path f = dir / ("s" + std::to_string(i) + ".pcm");
        write_sound(f, frames, 110 + 7 * i);
        files.push_back(f.string());
        // The number i + 1 is both the key's first field here and the clip's media below, which
        // ties each clip to its sound without adding media items to the project.
        sounds.emplace(Sound_Key{std::uint32_t(i + 1), 1, false},
                       std::make_shared<const Sound>(std::move(*sound_open_file(f.string()))));
        // The clips are pushed straight into the list because place would clear whatever already
        // lies on the track, and here all 50 must overlap from time 0. Times are in microseconds:
        // 20'000'000 is the same 20 s as the 960,000 frames written.
        Clip c{.id = take_id(p), .media = std::uint32_t(i + 1), .track = audio[i % 2], .at = 0, .src_in = 0,
               .src_out = 20'000'000};
        // Some clips take other paths through the mixer: 17 of the 50 have a one-second fade-in
        // (0, 3, ... 48) and 8 play reversed (0, 7, ... 49).
        c.fade_in = i % 3 == 0 ? 1'000'000 : 0;
        c.reverse = i % 7 == 0;
        p.clips.edit().push_back(c);
    }
    const Mix mix = mix_make(p, sounds);
    std::vector<float> out(480 * 2);
    // 960,000 / 480 gives 2,000 callbacks, each standing for 10 ms of sound, so the last one still
    // lies inside the clips.
    const int callbacks = int(frames / 480);
    double worst = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < callbacks; ++i) {
        const auto c0 = Clock::now();
        mix_render(&mix, std::int64_t(i) * 480, out, true);
        worst = std::max(worst, seconds_since(c0));
    }
    const double total = seconds_since(t0);
    std::printf("mix_render: %d callbacks of 480 frames, %zu entries: %.3f ms each (worst %.3f ms, budget 0.3 ms)\n",
                callbacks, mix.entries.size(), total / callbacks * 1e3, worst * 1e3);
    const std::string sox = spawn::find_in_path("sox");
    if (sox.empty()) {
        std::printf("  sox -m: not installed here, no ratio\n");
        return;
    }
    // Options in sox apply to the file that follows them, so the raw format is repeated before
    // every input and once more before the output.
    std::vector<std::string> argv{sox, "-m"};
    for (const std::string& f : files) argv.insert(argv.end(), {"-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", f});
    argv.insert(argv.end(), {"-t", "raw", "-r", "48000", "-e", "float", "-b", "32", "-c", "2", (dir / "sox.raw").string()});
    // The sox time includes starting the process, reading 50 files and writing the result, while
    // the mix_render total covers only the callbacks. A ratio above 1 means mix_render took less
    // time.
    const auto s0 = Clock::now();
    if (!run(argv)) return;
    const double sox_s = seconds_since(s0);
    std::printf("  sox -m of the same 50 sources: %.3f s; mix_render %.3f s; ratio (sox / ours) %.2f\n", sox_s, total,
                sox_s / total);
}

void peaks_bench(const fs::path& dir) {
    const fs::path pcm = dir / "hour.pcm";
    {
        // One minute is 5,760,000 samples, or 11,520,000 bytes; writing it 60 times makes an hour
        // of 691,200,000 bytes while only a minute is held in memory.
        std::vector<std::int16_t> minute(48000 * 60 * 2);
        // The multiplication scatters the index, and the shift and cast keep 16 bits of the
        // product, which gives varied, repeatable samples without a random generator.
        for (std::size_t i = 0; i < minute.size(); ++i) minute[i] = std::int16_t((i * 2654435761u) >> 17);
        // The stream closes at the end of this block, so its buffer is flushed before the timed
        // read opens the file.
        std::ofstream o(pcm, std::ios::binary);
        for (int m = 0; m < 60; ++m) o.write(reinterpret_cast<const char*>(minute.data()), std::streamsize(minute.size() * 2));
    }
    const auto r0 = Clock::now();
    {
        const int fd = ::open(pcm.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buf(262'144);
        std::uint64_t sum = 0;
        while (true) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) break;
            // One byte of each block goes into a sum that is tested after the loop, so the data
            // read has a visible use.
            sum += std::uint8_t(buf[0]);
        }
        ::close(fd);
        if (sum == 1) std::printf(" ");
    }
    const double floor_s = seconds_since(r0);
    const auto p0 = Clock::now();
    const auto peaks = peaks_of_file(pcm.string());
    const double ours = seconds_since(p0);
    std::printf("peaks of one hour (%zu bytes of peaks): %.3f s; reading audio.pcm once %.3f s; ratio %.2f\n",
                peaks ? peaks->size() : 0, ours, floor_s, ours / floor_s);
    // Frees the 691 MB before the next benchmark instead of leaving it to the final clean-up in
    // main.
    fs::remove(pcm);
}

void pieces_bench(const fs::path& dir) {
    const fs::path clip = dir / "v.mp4";
    // The test video is 30 s at 30 frames a second, so 900 frames, and it is encoded before any
    // clock starts.
    if (!run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30",
              "-c:v", "libx264", "-preset", "veryfast", clip.string()})) {
        std::printf("make_pieces: ffmpeg could not make the video\n");
        return;
    }
    Media m{.path = clip.string(), .duration = 30'000'000, .width = 1280, .height = 720};
    const std::string cache = (dir / "cache").string();
    cache_dir_make(cache);
    Import im;
    const auto t0 = Clock::now();
    const bool ok = make_pieces(m, cache, im);
    const double ours = seconds_since(t0);
    const auto f0 = Clock::now();
    // The comparison pass encodes only the picture (-an drops sound), and -g 1 makes every frame a
    // keyframe.
    run({"nice", "-n", "10", "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip.string(), "-map", "0:v:0", "-an",
         "-vf", "scale=1280:720:flags=bicubic:out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264",
         "-preset", "veryfast", "-tune", "fastdecode", "-g", "1", "-crf", "26", "-f", "mp4", (dir / "whole.mp4").string()});
    const double whole = seconds_since(f0);
    std::printf("make_pieces of 30 s at 1280x720 (%s): %.2f s; one ffmpeg -g 1 pass %.2f s; ratio %.2f\n",
                ok ? "3 pieces" : "failed", ours, whole, ours / whole);
}

}  // namespace

int main() {
    std::error_code ec;
    // The process id in the folder name keeps runs at the same time apart. The calls that take ec
    // report through it instead of throwing.
    const fs::path dir = fs::temp_directory_path() / ("videocore-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    mix_bench(dir);
    peaks_bench(dir);
    pieces_bench(dir);
    fs::remove_all(dir, ec);
    return 0;
}
