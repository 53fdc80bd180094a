// From start to the first frame of a video: tanvo-videos beside mpv on the same headless
// compositor, the same sound server (PipeWire) and the same clip (10 s of 1080p30 H.264, an
// orange picture, with AAC sound), each timed from its start until a capture of its window
// shows the picture's colour in the middle, and from its window's first commit to that
// frame. Both decode in software and draw through Vulkan on the same device; tanvo-videos
// with its helper in its sandbox, as it plays. tanvo-videos is timed twice: with no watch
// history, and with six places whose files have no picture to make (sounds), as a user's
// history can hold. The ratios are tanvo-videos' medians of seven starts over mpv's. mpv is
// not in the build root: install it first (`./dev shell apt-get install -y mpv`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/main.hpp"
#include "testkit/services.hpp"

namespace {

using namespace e2e;
using compipc::Picture;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

enum Which { Tanvo, Tanvo_History, Mpv };
constexpr const char* names[] = {"tanvo-videos", "tanvo-videos-history", "mpv"};
constexpr int history_places = 6;

struct Times {
    std::vector<double> whole, after_window;  // ms: start to the frame, the window's first commit to it
};
Times times[3];

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::ranges::sort(v);
    return v[v.size() / 2];
}

struct Shared {
    testkit::Temp_Dir dir{"videos-start-bench"};
    std::string clip, error;
    std::vector<std::string> sounds;  // the history's files
    std::optional<testkit::Dbus_Session> bus;
    std::optional<testkit::Pipewire> sound;
    std::string vulkan_device;  // libplacebo passes over a software device unless it is named
};

Shared& shared() {
    static Shared s = [] {
        Shared s;
        s.clip = (s.dir.path / "orange.mkv").string();
        s.error = avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "color=c=0xff8000:size=1920x1080:rate=30:duration=10",
                                            "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264",
                                            "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", s.clip});
        for (int i = 0; i < history_places && s.error.empty(); ++i) {
            s.sounds.push_back((s.dir.path / std::format("sound-{}.m4a", i)).string());
            s.error = avprobe::testing::ffmpeg(
                {"-f", "lavfi", "-i", "sine=frequency=300:duration=30", "-c:a", "aac", s.sounds.back()});
        }
        if (auto b = testkit::start_dbus_session())
            s.bus = std::move(*b);
        else
            s.error = b.error();
        if (auto p = testkit::start_sound_server("speakers"))
            s.sound = std::move(*p);
        else
            s.error = p.error();
        const auto listed = spawn::output_of({"mpv", "--no-config", "--vulkan-device=help"});
        const std::string text = listed ? *listed : std::string();
        const std::size_t from = text.find('\'');
        const std::size_t to = from == std::string::npos ? from : text.find('\'', from + 1);
        if (to != std::string::npos) s.vulkan_device = text.substr(from + 1, to - from - 1);
        return s;
    }();
    return s;
}

// Six places of the watch history, newest last, whose files give no picture.
void write_history(const fs::path& state, const std::vector<std::string>& sounds) {
    const fs::path places = state / "tanvo/videos/places";
    fs::create_directories(places);
    for (std::size_t i = 0; i < sounds.size(); ++i)
        std::ofstream(places / std::format("{:016x}.conf", i + 1))
            << "path=" << sounds[i] << "\ntitle=\nat=5.000\nduration=0.000\nwhen=" << 1000 + i << "\n";
}

void bench_start(benchmark::State& state, Which which) {
    Shared& sh = shared();
    if (!sh.error.empty()) {
        state.SkipWithError(sh.error.c_str());
        return;
    }
    if (which == Mpv && spawn::find_in_path("mpv").empty()) {
        state.SkipWithError("mpv is not installed");
        return;
    }
    std::vector<std::string> argv{(bin_dir() / "tanvo-videos").string()};
    const char* app_id = "tanvo-videos";
    if (which == Mpv) {
        argv = {"mpv",
                "--no-config",
                "--hwdec=no",
                "--vo=gpu-next",
                "--gpu-api=vulkan",
                "--vulkan-device=" + sh.vulkan_device,
                "--keep-open=yes",
                "--osd-level=0"};
        app_id = "mpv";
    }
    argv.push_back(sh.clip);
    int run = 0;
    for (auto _ : state) {
        std::string error;
        auto s = start_session(error);
        if (!s) {
            state.SkipWithError(error.c_str());
            return;
        }
        // A home and state folder of its own each time: no place to carry on from.
        const fs::path home = s->dir.path / ("home-" + std::to_string(run++));
        fs::create_directories(home);
        if (which == Tanvo_History) write_history(home / "state", sh.sounds);
        std::vector<std::string> env = sh.sound->env();
        env.insert(env.end(),
                   {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + sh.bus->address,
                    "HOME=" + home.string(), "XDG_STATE_HOME=" + (home / "state").string(), "TANVO_VIDEOS_HWDEC=no",
                    "TANVO_VIDEO_HELPER=" + (bin_dir() / "tanvo-video-helper").string()});
        const auto t0 = clock_type::now();
        if (!run_app(*s, argv, env, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto win = wait_window(*s, app_id);
        const auto mapped = clock_type::now();
        const bool shown =
            win && capture_until(*s, win->id, [](const Picture& pic) {
                       return count_like(pic, pic.w / 2 - 20, pic.h / 2 - 20, 40, 40, {255, 128, 0, 255}, 30) == 1600;
                   }).has_value();
        const auto frame = clock_type::now();
        if (!shown) {
            const auto last = win ? capture_window(*s, win->id) : std::nullopt;
            const std::string kept = last ? keep(*last, "videos-start-bench.png") : std::string("no window");
            state.SkipWithError(
                (std::string(names[which]) + " never showed the picture (" + kept + "): " + s->log()).c_str());
            return;
        }
        state.SetIterationTime(ms_between(t0, frame) / 1000);
        times[which].whole.push_back(ms_between(t0, frame));
        times[which].after_window.push_back(ms_between(mapped, frame));
    }
}

}  // namespace

int main(int argc, char** argv) {
    testkit::allow_nested_sandboxes();
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (Which which : {Tanvo, Tanvo_History, Mpv})
        benchmark::RegisterBenchmark(std::string("first_frame/") + names[which],
                                     [which](benchmark::State& s) { bench_start(s, which); })
            ->Iterations(7)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    double whole[3], after[3];
    for (int w = 0; w < 3; ++w) {
        whole[w] = median(times[w].whole);
        after[w] = median(times[w].after_window);
        if (whole[w] > 0)
            std::printf("%s: start to the first frame %.0f ms, window to the first frame %.0f ms (medians of %zu)\n",
                        names[w], whole[w], after[w], times[w].whole.size());
    }
    for (int w : {Tanvo, Tanvo_History})
        if (whole[w] > 0 && whole[Mpv] > 0)
            std::printf("%s over mpv: start to the first frame %.2f, window to the first frame %.2f\n", names[w],
                        whole[w] / whole[Mpv], after[w] / after[Mpv]);
    benchmark::Shutdown();
    return 0;
}
