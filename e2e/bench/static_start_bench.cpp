// Five toolkit programs started from an installed prefix, which loads the desktop's libraries
// (lib/tanvo), and from a build of the same sources whose programs link the packages
// themselves (configured with -DTANVO_SHARED_LIBRARIES=OFF): the time from the start to the
// window being listed by the compositor with its first frame, the processor time of each run
// (started, listed, closed and ended: what a busy machine's other work changes least), and the
// summed proportional memory (Pss) of the five open together, on each side. tools/static-start-bench builds both
// sides and runs it.
//
// TANVO_BENCH_PREFIX names the installed prefix (the release tree's staged prefix, which
// `./dev run` makes, by default), TANVO_STATIC_PREFIX the other build's; TANVO_BENCH_ROUNDS
// the rounds (12). Every start is warm: each program is started once on each side, untimed,
// before the rounds, with one cache folder for both sides. In each round each program starts
// on both sides, the side that goes first taking turns, so that a change of the machine's load
// falls on both alike; each start's line on standard error gives the load.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <optional>
#include <string>
#include <vector>

#include "e2e/bench/bench_session.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

using namespace e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* programs[] = {"tanvo-calculator", "tanvo-clock", "tanvo-notes", "tanvo-focus", "tanvo-tasks"};

struct Side {
    const char* name;
    fs::path prefix;
    std::vector<std::vector<double>> ms, cpu_ms;  // each program's starts
    double pss_mb = 0;
};

// The prefix a variable names, or `fallback` when it is unset.
fs::path prefix_from(const char* variable, const fs::path& fallback) {
    const char* v = std::getenv(variable);
    return v && *v ? fs::path(v) : fallback;
}

// The environment a side's program runs with: its prefix's data first, the caches both sides
// share.
std::vector<std::string> side_env(const Side& side, const fs::path& caches) {
    return {"XDG_DATA_DIRS=" + (side.prefix / "share").string() + ":/usr/local/share:/usr/share",
            "XDG_CACHE_HOME=" + caches.string(), "MESA_SHADER_CACHE_DIR=" + (caches / "mesa").string()};
}

// Starts a side's program and waits until the compositor lists its window with a frame: the
// milliseconds from the start, or none (the reason in `error`).
std::optional<double> start_to_listed(Session& s, const Side& side, const char* program, const fs::path& caches,
                                      std::string& error) {
    if (!run_app(s, {(side.prefix / "bin" / program).string()}, side_env(side, caches), error)) return std::nullopt;
    if (!wait_window(s, program, 1, std::chrono::seconds(30))) {
        error = std::string(side.name) + " " + program + " listed no window: " + s.log();
        s.app.stop();
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - s.spawned).count();
}

// Closes the program's window as the user does and waits for its end (stopped when it does
// not end within 30 s) and for the window to be gone: the processor time of its whole run in
// milliseconds (its threads' and its waited children's), or none when it was stopped or failed.
std::optional<double> close_program(Session& s, const char* program) {
    auto w = wait_window(s, program, 0, std::chrono::seconds(5));
    std::optional<double> cpu;
    if (w && compipc::command(s.ipc, "close id:" + std::to_string(w->id))) {
        const int pidfd = spawn::pidfd_of(s.app.pid);
        struct rusage ru{};
        int status = 0;
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            if (::wait4(s.app.pid, &status, WNOHANG, &ru) == s.app.pid) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
                          double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
                ::kill(-s.app.pid, SIGKILL);  // what its group left behind
                s.app.pid = -1;
                break;
            }
            pollfd fd{pidfd, POLLIN, 0};
            if (pidfd < 0 || ::poll(&fd, 1, 100) < 0) {
                struct timespec pause{0, 2'000'000};
                nanosleep(&pause, nullptr);
            }
        }
        if (pidfd >= 0) ::close(pidfd);
    }
    if (s.app.pid > 0) s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, program, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
    return cpu;
}

// A process's proportional set size in kilobytes (smaps_rollup), 0 when it can't be read.
double pss_kb(pid_t pid) {
    bool ok = false;
    const std::string text = files::read_small_file(std::format("/proc/{}/smaps_rollup", pid), 1 << 16, &ok);
    const std::size_t at = text.find("\nPss:");
    return ok && at != std::string::npos ? std::strtod(text.c_str() + at + 5, nullptr) : 0;
}

// The five programs of a side open together, each settled: their summed Pss in megabytes.
std::optional<double> pss_of_five(Session& s, const Side& side, const fs::path& caches, std::string& error) {
    std::vector<testkit::Process> running;
    double kb = 0;
    for (const char* program : programs) {
        if (!start_to_listed(s, side, program, caches, error)) return std::nullopt;
        running.push_back(std::move(s.app));
    }
    for (const char* program : programs)
        if (auto w = wait_window(s, program, 1)) settle(s, w->id);
    for (testkit::Process& p : running) kb += pss_kb(p.pid);
    for (std::size_t i = 0; i < running.size(); ++i) {
        s.app = std::move(running[i]);
        close_program(s, programs[i]);
    }
    return kb / 1024;
}

void BM_Start_Beside_Static(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    const fs::path installed = prefix_from("TANVO_BENCH_PREFIX", bin_dir().parent_path() / "prefix");
    const fs::path statics = prefix_from("TANVO_STATIC_PREFIX", {});
    if (statics.empty()) {
        state.SkipWithError("TANVO_STATIC_PREFIX names no prefix: tools/static-start-bench makes one and runs this");
        return;
    }
    std::vector<Side> sides{{"installed", installed, {}}, {"static", statics, {}}};
    for (Side& side : sides) {
        side.ms.resize(std::size(programs));
        side.cpu_ms.resize(std::size(programs));
        for (const char* program : programs)
            if (!fs::is_regular_file(side.prefix / "bin" / program)) {
                state.SkipWithError(std::format("{} is not in {}", program, (side.prefix / "bin").string()).c_str());
                return;
            }
    }
    const char* rounds_env = std::getenv("TANVO_BENCH_ROUNDS");
    const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 12;
    testkit::Temp_Dir caches;
    fs::create_directories(caches.path / "mesa");
    std::string error;
    // The caches filled, and the files read once, before anything is timed.
    for (const char* program : programs)
        for (const Side& side : sides) {
            if (!start_to_listed(*s, side, program, caches.path, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            close_program(*s, program);
            wait_warm_helpers(caches.path);
        }
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round)
            for (std::size_t p = 0; p < std::size(programs); ++p)
                for (std::size_t k = 0; k < sides.size(); ++k) {
                    Side& side = sides[(k + std::size_t(round) + p) % sides.size()];
                    auto ms = start_to_listed(*s, side, programs[p], caches.path, error);
                    if (!ms) {
                        state.SkipWithError(error.c_str());
                        return;
                    }
                    auto cpu = close_program(*s, programs[p]);
                    if (!cpu) {
                        state.SkipWithError(
                            std::format("{} {} did not end by itself once closed", side.name, programs[p]).c_str());
                        return;
                    }
                    side.ms[p].push_back(*ms);
                    side.cpu_ms[p].push_back(*cpu);
                    std::fprintf(stderr, "static_start_bench: %s %s %.1f ms, processor %.1f ms (load %.1f)\n",
                                 side.name, programs[p], *ms, *cpu, load_average());
                }
        for (Side& side : sides) {
            auto pss = pss_of_five(*s, side, caches.path, error);
            if (!pss) {
                state.SkipWithError(error.c_str());
                return;
            }
            side.pss_mb = *pss;
        }
        state.SetIterationTime(0.001);
    }
    std::vector<double> all[2], all_cpu[2];
    std::printf(
        "\nStart to the window being listed, and the processor time of the run, medians of %d warm starts; "
        "the installed prefix %s and the static build %s\n",
        rounds, installed.c_str(), statics.c_str());
    for (std::size_t p = 0; p < std::size(programs); ++p) {
        const double a = median_of(sides[0].ms[p]), b = median_of(sides[1].ms[p]);
        const double ca = median_of(sides[0].cpu_ms[p]), cb = median_of(sides[1].cpu_ms[p]);
        std::printf("  %-18s %7.1f ms  static %7.1f ms  ratio %.3f   processor %6.1f ms  static %6.1f ms  ratio %.3f\n",
                    programs[p], a, b, a / b, ca, cb, ca / cb);
        state.counters[std::string(programs[p]) + "_ratio"] = a / b;
        state.counters[std::string(programs[p]) + "_cpu_ratio"] = ca / cb;
        for (std::size_t k = 0; k < 2; ++k) {
            all[k].insert(all[k].end(), sides[k].ms[p].begin(), sides[k].ms[p].end());
            all_cpu[k].insert(all_cpu[k].end(), sides[k].cpu_ms[p].begin(), sides[k].cpu_ms[p].end());
        }
    }
    const double a = median_of(all[0]), b = median_of(all[1]);
    const double ca = median_of(all_cpu[0]), cb = median_of(all_cpu[1]);
    std::printf(
        "  all starts         %7.1f ms  static %7.1f ms  ratio %.3f   processor %6.1f ms  static %6.1f ms  "
        "ratio %.3f (load now %.1f)\n",
        a, b, a / b, ca, cb, ca / cb, load_average());
    std::printf("Summed Pss of the five open together: installed %.1f MB, static %.1f MB\n", sides[0].pss_mb,
                sides[1].pss_mb);
    state.counters["installed_ms"] = a;
    state.counters["static_ms"] = b;
    state.counters["ratio"] = a / b;
    state.counters["cpu_ratio"] = ca / cb;
    state.counters["installed_pss_mb"] = sides[0].pss_mb;
    state.counters["static_pss_mb"] = sides[1].pss_mb;
}

}  // namespace

BENCHMARK(BM_Start_Beside_Static)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
