// One sample of the machine with 2,000 extra child processes, beside `top -b -n 1` (which
// also reads every process's stat and status) and, for the walk of every process's
// descriptors, `lsof -n` over the same processes; and the model's adoption and layout of
// 5,000 rows. Processor time is measured with getrusage (own time for take_sample, the
// children's for top and lsof), averaged over 20 runs.
//
// Then the program's own cycle over 1,000 extra sleeping processes, one sample every 2 s
// as the program takes them: the sampling job's snapshot through its kept sampler, and on
// the loop thread the Sampled message (figures and model adopted, table relaid) and the
// window built and laid out after it (not drawn), as a share of one core against the 1 %
// budget; and the time from the message to the laid-out window against the 3 ms budget.
//
// And the program itself, running in the headless compositor with its window shown, for 60 s
// over 1,000 extra sleeping processes: the processor time of the whole process from
// /proc/PID/stat (utime + stime, which keep the time of every thread, those that have
// ended too: sampling, adoption, the window built, laid out and drawn, and whatever else it
// runs), as a share of one core against the 1 % budget, the part of it spent in threads
// that started and ended within the minute, and each kind of living thread's part. The
// sleeping processes are a process group of their own, ended by the group.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <thread>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/model/model.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "e2e/tests/drive.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/selection.hpp"

namespace {

using namespace veska_tasks;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double cpu_of(int who) {
    rusage r{};
    ::getrusage(who, &r);
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// Sleeping children in a process group of their own, ended by their group alone.
struct Children {
    pid_t group = 0;
    std::vector<pid_t> pids;
    explicit Children(int n) {
        for (int i = 0; i < n; ++i) {
            pid_t p = ::fork();
            if (p == 0) {
                ::setpgid(0, group);
                ::pause();
                ::_exit(0);
            }
            if (p < 0) break;
            // Set from both sides, so the group holds it before the next fork.
            ::setpgid(p, group);
            if (group == 0) group = p;
            pids.push_back(p);
        }
    }
    ~Children() {
        if (group > 0) ::kill(-group, SIGKILL);
        for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    }
};

double child_cpu_of(const char* command, int runs) {
    const double before = cpu_of(RUSAGE_CHILDREN);
    for (int i = 0; i < runs; ++i)
        if (std::system(command) != 0) return -1;
    return (cpu_of(RUSAGE_CHILDREN) - before) / runs;
}

void compare_sample(benchmark::State& state) {
    Children extra(2000);
    const Sample_Source src{.windows = false};
    const int runs = 20;
    double own = 0, own_fd = 0;
    int procs = 0;
    for (auto _ : state) {
        for (bool gpu : {false, true}) {
            g_gpu_per_process = gpu;
            const double before = cpu_of(RUSAGE_SELF);
            for (int i = 0; i < runs; ++i) procs = int(take_sample(src).rows.size());
            (gpu ? own_fd : own) = (cpu_of(RUSAGE_SELF) - before) / runs;
        }
    }
    // The sampling job's way: through one sampler kept from snapshot to snapshot, reading
    // what the columns of this machine show (its graphics adapters' use where it has any).
    double kept_cpu = 0;
    {
        g_gpu_per_process = !take_sample(src).gpus.empty();
        Sampler kept;
        (void)take_sample(kept, src);
        const double before = cpu_of(RUSAGE_SELF);
        for (int i = 0; i < runs; ++i) procs = int(take_sample(kept, src).rows.size());
        kept_cpu = (cpu_of(RUSAGE_SELF) - before) / runs;
    }
    const double top = child_cpu_of("top -b -n 1 > /dev/null 2>&1", runs);
    const double lsof = child_cpu_of("lsof -n > /dev/null 2>&1", 5);
    // Per 1,000 processes, sampled every 2 s: the share of one core.
    const double share = own_fd / 2.0 * 1000.0 / std::max(procs, 1) * 100;
    std::printf(
        "take_sample over %d processes (stat, status, io, cmdline): %.2f ms of CPU; top -b -n 1: %.2f ms; "
        "ratio %.2f\n",
        procs, own * 1e3, top * 1e3, top > 0 ? own / top : 0);
    std::printf(
        "take_sample with every process's DRM fdinfo: %.2f ms; lsof -n (every descriptor): %.2f ms; ratio "
        "%.2f\n",
        own_fd * 1e3, lsof * 1e3, lsof > 0 ? own_fd / lsof : 0);
    std::printf("every 2 s at 1,000 processes: %.2f %% of a core read afresh with fdinfo\n", share);
    const double kept_share = kept_cpu / 2.0 * 1000.0 / std::max(procs, 1) * 100;
    std::printf(
        "through kept descriptors (the sampling job's way, fdinfo %s): %.2f ms of CPU, ratio to top %.2f; "
        "every 2 s at 1,000 processes: %.2f %% of a core (budget 1 %%)\n",
        g_gpu_per_process ? "read" : "not read: no graphics adapter", kept_cpu * 1e3, top > 0 ? kept_cpu / top : 0,
        kept_share);
    state.counters["kept_ms"] = kept_cpu * 1e3;
    state.counters["kept_core_pct_per_1000"] = kept_share;
    state.counters["sample_ms"] = own * 1e3;
    state.counters["sample_fdinfo_ms"] = own_fd * 1e3;
    state.counters["top_ms"] = top * 1e3;
    state.counters["lsof_ms"] = lsof * 1e3;
    state.counters["core_pct_per_1000"] = share;
}
BENCHMARK(compare_sample)->Iterations(1)->Unit(benchmark::kMillisecond);

double thread_cpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The program's cycle at its own interval: what one 2 s period costs the sampling job and
// the loop thread, per 1,000 processes, with the per-process graphics reading as the
// program sets it on this machine and, for a machine with a graphics adapter, switched on.
void whole_sample_every_2s(benchmark::State& state) {
    Children extra(1000);
    const Sample_Source src{.windows = false};
    const bool adapters = !take_sample(src).gpus.empty();
    const int rounds = 8;
    for (auto _ : state) {
        for (bool gpu : adapters ? std::vector{true} : std::vector{false, true}) {
            Sampler kept;
            State s = init();
            veska::Ui ui;
            auto frame = [&] {
                ui.tree.viewport = {1120, 700};
                veska::build_begin(ui);
                view(s, veska::Ui_Of<Msg>{&ui});
                veska::build_finish(ui);
                veska::layout(ui, {1120, 700});
            };
            double job = 0, loop = 0, worst = 0;
            std::vector<double> each;
            std::size_t rows = 0, lines = 0;
            Sample_Stats opened;
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i <= rounds; ++i) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(i == 0 ? first_delay_ms : sample_delay_ms);
                g_gpu_per_process = gpu;
                const double a = thread_cpu();
                Sample_Stats stats;
                auto snap = std::make_shared<Snapshot>(take_sample(kept, src, &stats));
                const double b = thread_cpu();
                rows = snap->rows.size();
                const auto began = std::chrono::steady_clock::now();
                update(s, Msg{msg::Sampled{std::move(snap)}});
                frame();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
                const double c = thread_cpu();
                lines = s.model.lines.size();
                if (i == 0) {
                    // The sleepers' group shown open: the table holds a line for each.
                    for (std::size_t g = 0; g < s.model.groups.size(); ++g)
                        if (s.model.groups[g].procs.size() >= 100) update(s, Msg{msg::Toggle{int(g)}});
                    continue;  // the first sample opens every descriptor
                }
                job += b - a;
                loop += c - b;
                opened.process_files += stats.process_files;
                opened.fdinfo_files += stats.fdinfo_files;
                opened.stat_reads += stats.stat_reads;
                each.push_back(ms);
                worst = std::max(worst, ms);
            }
            std::ranges::sort(each);
            const double per_sample = (job + loop) / rounds;
            const double share = per_sample / (double(sample_delay_ms) / 1e3) * 1000.0 / double(std::max<std::size_t>(rows, 1)) * 100;
            std::printf(
                "every 2 s over %zu processes (%zu table lines), graphics use per process %s: sampling job %.2f ms, "
                "loop thread (adoption, relayout, window built and laid out) %.2f ms of CPU a sample: %.2f %% of a "
                "core per 1,000 processes (budget 1 %%); Sampled to laid-out window median %.2f ms, worst %.2f ms "
                "(budget 3 ms); files opened a sample: %.1f of processes, %.1f fdinfo; stat files read: %.1f\n",
                rows, lines, gpu ? "read" : "not read (no graphics adapter)", job / rounds * 1e3, loop / rounds * 1e3,
                share, each[each.size() / 2], worst, double(opened.process_files) / rounds,
                double(opened.fdinfo_files) / rounds, double(opened.stat_reads) / rounds);
            const std::string tag = gpu ? "_fdinfo" : "";
            state.counters["core_pct_per_1000" + tag] = share;
            state.counters["job_ms" + tag] = job / rounds * 1e3;
            state.counters["loop_ms" + tag] = loop / rounds * 1e3;
            state.counters["relayout_worst_ms" + tag] = worst;
        }
    }
}
BENCHMARK(whole_sample_every_2s)->Iterations(1)->Unit(benchmark::kMillisecond);

// The processor ticks (utime + stime) of /proc/PID/stat or /proc/PID/task/TID/stat; -1 when
// it can't be read.
double ticks_of(const std::string& stat_path) {
    const std::string text = e2e::file_text(stat_path);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = -1, stime = -1;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// The whole process's ticks and those of its living threads, read at one moment, with
// each kind of thread's by its name.
struct Ticks {
    double process = 0, living = 0;
    int threads = 0;
    std::map<std::string, double> by_name;
};
Ticks ticks_now(pid_t pid) {
    Ticks t;
    const std::string dir = "/proc/" + std::to_string(pid);
    t.process = ticks_of(dir + "/stat");
    for (const auto& e : std::filesystem::directory_iterator(dir + "/task")) {
        const double v = ticks_of(e.path().string() + "/stat");
        if (v < 0) continue;
        t.living += v, ++t.threads;
        // A pool's threads ("llvmpipe-0", "llvmpipe-1"…) counted as one.
        std::string name = e2e::file_text(e.path() / "comm");
        while (!name.empty() && (name.back() == '\n' || std::isdigit(static_cast<unsigned char>(name.back()))))
            name.pop_back();
        if (name.ends_with('-')) name.pop_back();
        t.by_name[name] += v;
    }
    return t;
}

void running_program_60s(benchmark::State& state) {
    Children extra(1000);
    for (auto _ : state) {
        std::string error;
        auto s = e2e::start_session(error);
        if (!s) return state.SkipWithError(error.c_str());
        const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                              "XDG_CONFIG_HOME=" + s->comp->config.string()};
        if (!e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-tasks").string()}, env, error))
            return state.SkipWithError(error.c_str());
        if (!e2e::wait_window(*s, "tanvo-tasks")) return state.SkipWithError("no window");
        // Past the first samples, which open every process's files.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const double hz = double(::sysconf(_SC_CLK_TCK));
        const Ticks a = ticks_now(s->app.pid);
        const auto began = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const Ticks b = ticks_now(s->app.pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double cpu = (b.process - a.process) / hz;
        const double ended = ((b.process - b.living) - (a.process - a.living)) / hz;
        const double share = cpu / wall * 100;
        std::printf(
            "tanvo-tasks running %.0f s over 1,000 extra sleeping processes: %.2f s of processor time, %.2f %% of a "
            "core (budget 1 %%); %.2f s of it in threads that ended within the minute; %d threads at the end\n",
            wall, cpu, share, ended, b.threads);
        for (const auto& [name, v] : b.by_name) {
            auto before = a.by_name.find(name);
            const double spent = (v - (before == a.by_name.end() ? 0 : before->second)) / hz;
            if (spent > 0) std::printf("  threads named %s: %.2f s\n", name.c_str(), spent);
        }
        state.counters["core_pct"] = share;
        state.counters["ended_threads_s"] = ended;
        state.counters["threads"] = b.threads;
    }
}
BENCHMARK(running_program_60s)->Iterations(1)->Unit(benchmark::kSecond);

void model_at_5000_rows(benchmark::State& state) {
    const appdb::App_List apps;
    Model m;
    veska::Selection sel;
    auto snapshot = [](std::uint64_t t) {
        Snapshot s;
        s.total = 1000 + t * 100;
        s.mono_ns = std::int64_t(1 + t) * 2'000'000'000;
        for (int i = 0; i < 5000; ++i) {
            PSample r;
            r.pid = 100 + i;
            r.ppid = i % 50 == 0 ? 1 : 100 + i - i % 50;
            r.start_time = 5;
            r.name = r.app = "app" + std::to_string(i / 50);
            r.user = "u";
            r.cmd = "/usr/bin/" + r.name + " --flag";
            r.ticks = t * std::uint64_t(i % 7);
            r.mem_kb = i;
            s.rows.push_back(std::move(r));
        }
        for (int i = 0; i < 40; ++i) s.windows.push_back({std::uint32_t(i + 1), 100 + 50 * i, "app.id" + std::to_string(i), "t"});
        return s;
    };
    std::uint64_t t = 0;
    double worst = 0;
    std::vector<double> each;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot s = snapshot(++t);
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        model_adopt(m, s, apps);
        relayout(m, "", sel, "g:w:app.id3");
        each.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        worst = std::max(worst, each.back());
    }
    std::ranges::sort(each);
    const double median = each[each.size() / 2];
    std::printf("model_adopt + relayout at 5,000 rows: median %.2f ms, worst %.2f ms (budget 3 ms)\n", median, worst);
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = worst;
}
BENCHMARK(model_at_5000_rows)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
