// Playing an album beside mpv: the same generated album (six 10-second songs, 440 Hz ogg
// files with their tags) played for a minute by tanvo-music and by `mpv --no-video` with
// its media-player bus script (mpv-mpris), each on a private session bus and a private
// PipeWire's null sink through PulseAudio's protocol. Each side is started paused and set
// playing by `playerctl play`, as a media key does; from then on for the whole minute the
// processor time of the player's process is counted (/proc/PID/stat, user and system) and
// `dbus-monitor` counts the PropertiesChanged signals it sends on its media-player object.
// tanvo-music runs in the project's headless compositor with its window up (its playing bar
// drawn as the time goes on, which its processor time includes); mpv has no window.
// TANVO_BENCH_SECONDS sets the time played (60).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "apps/avprobe/testing/media.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

int seconds_played() {
    const char* n = std::getenv("TANVO_BENCH_SECONDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 60;
}

struct Album {
    testkit::Temp_Dir dir{"music-play-bench"};
    fs::path music = dir.path / "Music";
    std::vector<std::string> files;
    Album() {
        fs::create_directories(music / "Sines");
        for (int i = 1; i <= 6; ++i) {
            const fs::path f = music / "Sines" / (std::to_string(i) + ".ogg");
            const std::string failed = avprobe::testing::make_song(f.string(),
                                                                   {{"title", "Tone " + std::to_string(i)},
                                                                    {"artist", "Bench"},
                                                                    {"album", "Sines"},
                                                                    {"track", std::to_string(i) + "/6"}},
                                                                   10);
            if (!failed.empty()) std::fprintf(stderr, "play_bench: %s\n", failed.c_str());
            files.push_back(f.string());
        }
    }
};
Album& album() {
    static Album a;
    return a;
}

// The process's processor time so far (user and system), in seconds; -1 when it is gone.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state … cmajflt
    long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string playback_status(const std::string& bus, const std::string& player) {
    return testkit::run({"playerctl", "-p", player, "status"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus},
                        std::chrono::seconds(10))
        .output;
}

struct Played {
    double cpu = -1;
    int signals = 0;
};

// Sets the paused player `name` (its process `pid`) playing and measures the time played.
std::optional<Played> play_and_measure(benchmark::State& state, const std::string& bus, const std::string& name,
                                       pid_t pid, const fs::path& monitor_log) {
    if (!testkit::wait_for(
            [&] {
                return playback_status(bus, name).starts_with("Paused") ||
                       playback_status(bus, name).starts_with("Stopped");
            },
            std::chrono::seconds(60))) {
        state.SkipWithError(("no player " + name + " on the bus").c_str());
        return std::nullopt;
    }
    auto monitor = testkit::spawn(
        {"dbus-monitor", "--address", bus, "type='signal',path='/org/mpris/MediaPlayer2',member='PropertiesChanged'"},
        {.log = monitor_log});
    if (!monitor) {
        state.SkipWithError(monitor.error().c_str());
        return std::nullopt;
    }
    // The monitor prints its own name's signal first once it listens.
    testkit::wait_for([&] { return monitor->log_text().find("NameAcquired") != std::string::npos; },
                      std::chrono::seconds(10));
    const double cpu0 = cpu_seconds(pid);
    testkit::run({"playerctl", "-p", name, "play"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!testkit::wait_for([&] { return playback_status(bus, name).starts_with("Playing"); },
                           std::chrono::seconds(20))) {
        state.SkipWithError((name + " does not play").c_str());
        return std::nullopt;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_played());
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Played p;
    p.cpu = cpu_seconds(pid) - cpu0;
    monitor->stop();
    const std::string seen = monitor->log_text();
    for (std::size_t at = 0; (at = seen.find("member=PropertiesChanged", at)) != std::string::npos; ++at) ++p.signals;
    return p;
}

std::map<std::string, Played> results;

void record(benchmark::State& state, const std::string& side, const Played& p) {
    state.SetIterationTime(p.cpu);
    state.counters["signals"] = p.signals;
    results[side] = p;
}

void tanvo_music(benchmark::State& state) {
    Album& a = album();
    for (auto _ : state) {
        auto bus = testkit::start_dbus_session();
        auto pw = testkit::start_sound_server("bench");
        std::string error;
        auto s = start_session(error);
        if (!bus || !pw || !s) {
            state.SkipWithError("the bus, the sound server or the compositor did not start");
            return;
        }
        const fs::path data = a.dir.path / "data-tanvo";
        fs::remove_all(data);
        const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                              "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                              "XDG_DATA_HOME=" + data.string(),
                                              "XDG_CACHE_HOME=" + (a.dir.path / "cache-tanvo").string(),
                                              "TANVO_MUSIC_DIR=" + a.music.string(),
                                              "TANVO_MUSIC_AO=pulse",
                                              "PULSE_SERVER=" + pw->pulse_server,
                                              "DBUS_SESSION_BUS_ADDRESS=" + bus->address};
        if (!run_app(*s, {(bin_dir() / "tanvo-music").string()}, env, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The library is in and the window drawn before the play: its start is not counted.
        testkit::wait_for(
            [&] { return file_text(data / "tanvo/music/library.tsv").find("Tone 6") != std::string::npos; },
            std::chrono::seconds(60));
        if (auto win = wait_window(*s, "tanvo-music")) settle(*s, win->id);
        auto p = play_and_measure(state, bus->address, "tanvomusic", s->app.pid, a.dir.path / "monitor-tanvo.log");
        s->app.stop();
        pw->stop();
        if (!p) return;
        record(state, "tanvo-music", *p);
    }
}

void mpv(benchmark::State& state) {
    Album& a = album();
    const fs::path script = "/usr/lib/mpv-mpris/mpris.so";
    for (auto _ : state) {
        if (!fs::exists(script)) {
            state.SkipWithError("mpv-mpris is not installed");
            return;
        }
        auto bus = testkit::start_dbus_session();
        auto pw = testkit::start_sound_server("bench");
        if (!bus || !pw) {
            state.SkipWithError("the bus or the sound server did not start");
            return;
        }
        // Its own empty configuration folder: only the bus script is loaded.
        const fs::path config = a.dir.path / "mpv-config";
        fs::create_directories(config);
        std::vector<std::string> argv = {"mpv",
                                         "--no-video",
                                         "--no-terminal",
                                         "--pause",
                                         "--ao=pulse",
                                         "--config-dir=" + config.string(),
                                         "--script=" + script.string()};
        argv.insert(argv.end(), a.files.begin(), a.files.end());
        auto player = testkit::spawn(argv, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                                    "PULSE_SERVER=" + pw->pulse_server, "WAYLAND_DISPLAY=", "DISPLAY="},
                                            .log = a.dir.path / "mpv.log"});
        if (!player) {
            state.SkipWithError(player.error().c_str());
            return;
        }
        auto p = play_and_measure(state, bus->address, "mpv", player->pid, a.dir.path / "monitor-mpv.log");
        player->stop();
        pw->stop();
        if (!p) return;
        record(state, "mpv", *p);
    }
}

void print_ratios() {
    auto ours = results.find("tanvo-music"), theirs = results.find("mpv");
    if (ours == results.end() || theirs == results.end()) return;
    const int played = seconds_played();
    std::printf("\nThe same six-song album played for %d s by each, on its own bus and null sink.\n", played);
    std::printf("%-28s %10s %10s %8s\n", "", "tanvo-music", "mpv", "ratio");
    std::printf("%-28s %10.2f %10.2f %8.2f  (%.1f%% beside %.1f%% of one core)\n", "processor time, s",
                ours->second.cpu, theirs->second.cpu, ours->second.cpu / theirs->second.cpu,
                100 * ours->second.cpu / played, 100 * theirs->second.cpu / played);
    std::printf("%-28s %10d %10d %8.2f\n", "PropertiesChanged signals", ours->second.signals, theirs->second.signals,
                theirs->second.signals ? static_cast<double>(ours->second.signals) / theirs->second.signals : 0.0);
    std::printf("below 1 is less; tanvo-music's time includes drawing its window, mpv has none.\n");
}

}  // namespace

int main(int argc, char** argv) {
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (auto [name, fn] : {std::pair{"play/tanvo-music", tanvo_music}, std::pair{"play/mpv --no-video", mpv}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
