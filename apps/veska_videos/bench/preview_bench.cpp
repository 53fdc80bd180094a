// Seek-bar previews beside FFmpeg on the same work (./dev bench videos_preview; not run in
// CI): a 2-hour 1080p clip, every one of the 240 cells asked as the bar asks it (the
// pointer over the cell, the helper's answer read and kept) at window scale 2, so 384 wide,
// timed from the hover to the kept picture; beside the floor of one
// `ffmpeg -ss T -i clip -frames:v 1 -vf scale=384:-2` per cell at the same times.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <format>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

using namespace veska_videos;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Handles the helper's messages until `done` holds; false after 60 s without it.
template <class Pred>
bool read_until(State& s, Pred done) {
    const auto end = clock_type::now() + std::chrono::seconds(60);
    std::string line;
    while (!done()) {
        if (!s.player || clock_type::now() > end) return false;
        pollfd p{.fd = s.player->sock, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = -1;
        const long n = receive(s.player->sock, line, fd);
        if (n <= 0) return false;
        said(s, said_words(line), fd);
    }
    return true;
}

std::pair<double, double> p50_p99(std::vector<double> v) {
    std::ranges::sort(v);
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

}  // namespace

int main() {
    testkit::Temp_Dir dir("videos-preview-bench");
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const std::string helper = (exe.parent_path().parent_path() / "bin" / "tanvo-video-helper").string();
    ::setenv("TANVO_VIDEO_HELPER", helper.c_str(), 1);
    ::setenv("TANVO_VIDEOS_AO", "null", 1);
    const std::string clip = (dir.path / "film-1080p.mkv").string();
    std::fprintf(stderr, "making 2 hours of 1080p testsrc2 (2 pictures a second, a keyframe every 10 s)…\n");
    const std::string made = avprobe::testing::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=2:duration=7200", "-c:v", "libx264", "-preset", "ultrafast",
         "-threads", "4", "-g", "20", "-pix_fmt", "yuv420p", clip});
    if (!made.empty()) {
        std::fprintf(stderr, "%s\n", made.c_str());
        return 1;
    }

    State s;
    s.gpu_ok = true;  // no canvases: copied frames are only handed back
    s.window_scale = 2;
    (void)open(s, clip);
    player_send(s, {"set", "pause", "yes"});
    if (!read_until(s, [&] { return s.loaded && s.duration > 0; })) {
        std::fprintf(stderr, "the helper did not load the clip\n");
        return 1;
    }
    s.tracks = {{.kind = Track_Kind::Video, .id = 1}};
    std::vector<double> ours, floor_ms;
    for (int cell = 0; cell < preview_cells; ++cell) {
        const auto t0 = clock_type::now();
        preview_hover(s, {float(cell + 0.5), float(preview_cells), true});
        if (!read_until(s, [&] { return s.preview_asked < 0; })) {
            std::fprintf(stderr, "no answer for cell %d\n", cell);
            return 1;
        }
        ours.push_back(ms_since(t0));
    }
    const std::size_t kept = s.previews.size();
    player_stop(s.player);
    s.player = nullptr;
    for (int cell = 0; cell < preview_cells; ++cell) {
        const auto t0 = clock_type::now();
        const auto r = spawn::run(
            {.argv = {"ffmpeg", "-v", "error", "-ss", std::format("{:.3f}", cell_time(cell, 7200)), "-i", clip,
                      "-frames:v", "1", "-vf", "scale=384:-2", "-f", "rawvideo", "-pix_fmt", "rgba", "-y", "/dev/null"},
             .out = spawn::Output::Null,
             .err = spawn::Output::Null});
        if (!r || !r->exit.exited || r->exit.code != 0) {
            std::fprintf(stderr, "ffmpeg failed at cell %d\n", cell);
            return 1;
        }
        floor_ms.push_back(ms_since(t0));
    }
    const auto [a50, a99] = p50_p99(ours);
    const auto [f50, f99] = p50_p99(floor_ms);
    std::printf("seek-bar previews of a 2-hour 1080p clip, 240 cells at 384 wide (%zu pictures kept)\n", kept);
    std::printf("  hover to kept picture (helper, slot 3): p50 %.1f ms  p99 %.1f ms\n", a50, a99);
    std::printf("  ffmpeg -ss T -frames:v 1 per cell:       p50 %.1f ms  p99 %.1f ms\n", f50, f99);
    std::printf("  ratio (helper / ffmpeg):                 p50 %.2f     p99 %.2f\n", a50 / f50, a99 / f99);
    return 0;
}
