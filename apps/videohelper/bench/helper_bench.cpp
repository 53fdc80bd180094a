// The helper beside FFmpeg on the same work (./dev bench videohelper; not run in CI):
// - copy mode: the helper's processor time per delivered 1080p picture, playing 60 s of
//   1080p30 testsrc2 with every picture released at once, beside the floor of decoding
//   and converting the same file to RGBA with `ffmpeg -f rawvideo -pix_fmt rgba`;
// - previews: the time of one 320-wide preview (one in flight) beside
//   `ffmpeg -ss T -i clip -frames:v 1 -vf scale=320:-2`.
// libmpv's own decode-only figure (`mpv --vo=null --ao=null`) needs the mpv program,
// which the build root does not hold.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "apps/videohelper/testing/driver.hpp"

using namespace videohelper::testing;
using clock_type = std::chrono::steady_clock;

namespace {

double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double children_cpu() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    testkit::Temp_Dir dir("videohelper-bench");
    std::string clip = (dir.path / "clip-1080p30.mkv").string();
    std::fprintf(stderr, "making 60 s of 1080p30 testsrc2…\n");
    std::string made = ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-pix_fmt", "yuv420p", "-g", "30", clip});
    if (!made.empty()) {
        std::fprintf(stderr, "%s\n", made.c_str());
        return 1;
    }

    // Copy mode, every picture released at once.
    auto h = start_helper();
    if (!h || !wait_verb(*h, "ready")) return 1;
    send(*h, {"size", "1920", "1080"});
    send(*h, {"load", clip});
    int frames = 0;
    wait_msg(
        *h,
        [&](const Msg& m) {
            if (m.f[0] == "frame") {
                ++frames;
                send(*h, {"done", m.f[1]});
            }
            return m.f[0] == "prop" && m.f[1] == "eof-reached" && m.f[2] == "yes";
        },
        std::chrono::seconds(180));
    h->seen.clear();
    double helper_cpu = cpu_seconds_of(h->proc.pid);
    send(*h, {"quit"});
    wait_exit(*h);

    double before = children_cpu();
    ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgba", "/dev/null"});
    double floor_cpu = children_cpu() - before;
    double per_helper = helper_cpu / (frames ? frames : 1) * 1e3, per_floor = floor_cpu / 1800 * 1e3;
    std::printf(
        "copy mode: helper %.2f ms CPU per delivered picture (%d delivered), ffmpeg decode+RGBA %.2f ms: "
        "ratio %.2f\n",
        per_helper, frames, per_floor, per_helper / per_floor);

    // Previews, one in flight.
    auto p = start_helper();
    if (!p || !wait_verb(*p, "ready")) return 1;
    send(*p, {"load", clip});
    wait_verb(*p, "loaded");
    const int cells = 20;
    double ours = 0, theirs = 0;
    for (int i = 0; i < cells; ++i) {
        std::string t = std::to_string(i * 3 + 1);
        auto start = clock_type::now();
        send(*p, {"preview", t, "320"});
        wait_verb(*p, "preview");
        ours += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        p->seen.clear();
        start = clock_type::now();
        ffmpeg({"-ss", t, "-i", clip, "-frames:v", "1", "-vf", "scale=320:-2", "-f", "rawvideo", "/dev/null"});
        theirs += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    }
    std::printf("previews: helper %.1f ms per cell, ffmpeg -ss %.1f ms: ratio %.2f\n", ours / cells, theirs / cells,
                ours / theirs);
    return 0;
}
