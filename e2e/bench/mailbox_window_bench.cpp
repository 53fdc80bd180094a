// A round trip through the mailbox with a window shown, beside SDL3's with a window shown,
// both on the project's compositor (headless, software). A thread posts one message, the
// UI thread answers it (the toolkit in `update`, SDL in its SDL_WaitEvent loop) and the
// thread waits for the answer before the next post. Neither window changes what it shows:
// the toolkit builds its view again after every message, as it does for any change of
// state, and SDL's loop draws nothing. Each side starts its window anew, waits until it
// has been shown for a while and times `pings` round trips from the posting thread; three
// runs each, every run in a process of its own forked before either side started anything
// (so neither finds what an earlier run loaded or left running), medians, and the
// toolkit's time over SDL's. Both are release builds: the toolkit's from this tree, SDL
// the system's. Beside each round trip, the
// answering thread's processor time per round trip (what its turn costs, sleeping and
// waking included) and how often it slept in one (its voluntary context switches).
//
// Two ways of posting. Back to back, the next post follows the answer at once: it lands
// while the answering loop is still finishing its turn or already asleep, whichever comes
// first, so a loop that reaches its wait sooner pays a sleep and a wake the slower one
// does not. Woken, the thread posts only once the answering thread sleeps, so every post
// wakes it on both sides: the toolkit through its wake descriptor, SDL through a
// wl_display_sync to the compositor whose answer ends its poll.
// After the round trips each window stays shown, idle, for a second: the processor time
// the whole program used in it (both windows' loops and threads).
// While the round trips run, the posting thread waits for each answer spinning on its own
// processor, not yielding, so a trip is not rounded up to whole system calls.
// Each run also writes a line to standard error with the spread of its trips: the median
// and the 99th percentile, the trips over 20 µs and their share of the time, its sleeps, and
// how often each thread was put off its processor for another. On a shared virtual machine
// a slow run is mostly a few trips of ~4 ms in which the answering thread neither ran nor
// slept nor was switched out (its processor taken by the host), on either side.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "comp/testing/harness.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/app.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int pings = 20000;
// How long a window is shown before the first post: its first frames are done by then.
constexpr auto settle = std::chrono::milliseconds(500);

// One compositor for the whole program; clients find it through the environment.
bool compositor(benchmark::State& state) {
    static std::unique_ptr<comptest::Comp> comp;
    if (comp) return true;
    testkit::isolate_environment();
    comp = comptest::start_comp();
    if (!comp) {
        state.SkipWithError("the compositor did not start");
        return false;
    }
    setenv("XDG_RUNTIME_DIR", comp->runtime.c_str(), 1);
    setenv("WAYLAND_DISPLAY", comp->display.c_str(), 1);
    return true;
}

// Processor time of the calling thread, in microseconds.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}
long thread_sleeps() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}
// Times the calling thread was put off its processor for another (involuntary switches).
long thread_preemptions() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
}
// The answering thread's processor time and sleeps per round trip, from the first answer
// to the last.
double ui_cpu_began = 0, ui_cpu_us = 0;
long ui_sleeps_began = 0;
double ui_sleeps = 0;
long ui_preempted_began = 0, ui_preempted = 0;
void ui_answered(int n) {
    if (n == 1) {
        ui_cpu_began = thread_cpu_us();
        ui_sleeps_began = thread_sleeps();
        ui_preempted_began = thread_preemptions();
    }
    if (n == pings) {
        ui_cpu_us = (thread_cpu_us() - ui_cpu_began) / (pings - 1);
        ui_sleeps = double(thread_sleeps() - ui_sleeps_began) / (pings - 1);
        ui_preempted = thread_preemptions() - ui_preempted_began;
    }
}

// Posting woken: the answering thread's /proc stat, read for its state ('S': asleep).
bool woken = false;
int ui_stat = -1;
pid_t ui_tid = 0;
void watch_ui_thread() {
    ui_tid = gettid();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(ui_tid));
    ui_stat = open(path, O_RDONLY | O_CLOEXEC);
}

// While the round trips run, the answering and the posting thread each keep a processor
// of their own, the same two on both sides: otherwise a wake that draws the woken thread
// to the waker's processor (the toolkit's wake comes straight from the poster, SDL's
// through the compositor) decides which side sleeps at every round trip.
cpu_set_t ui_allowed;
bool pinned = false;
void pin_threads() {
    pinned = false;
    if (sched_getaffinity(ui_tid, sizeof ui_allowed, &ui_allowed) != 0) return;
    int cpus[2], n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &ui_allowed)) cpus[n++] = c;
    if (n < 2) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    if (sched_setaffinity(ui_tid, sizeof one, &one) != 0) return;
    pinned = true;
    CPU_ZERO(&one);
    CPU_SET(cpus[1], &one);
    sched_setaffinity(0, sizeof one, &one);
}
void unpin_threads() {
    if (pinned) sched_setaffinity(ui_tid, sizeof ui_allowed, &ui_allowed);
    pinned = false;
}
void unwatch_ui_thread() {
    if (ui_stat >= 0) close(ui_stat);
    ui_stat = -1;
}
// Waits (a few milliseconds at most) until the answering thread sleeps.
void until_ui_sleeps() {
    auto give_up = Clock::now() + std::chrono::milliseconds(5);
    char buf[512];
    while (Clock::now() < give_up) {
        ssize_t n = pread(ui_stat, buf, sizeof buf - 1, 0);
        if (n <= 0) return;
        buf[n] = 0;
        const char* close = std::strrchr(buf, ')');
        if (close && close[1] == ' ' && close[2] == 'S') return;
        std::this_thread::yield();
    }
}

// The posting thread's wait for an answer. With a processor of its own it spins: a yield is a
// system call (about a microsecond on a virtual machine), which would round every trip up to
// the next whole yield on both sides and hide what each side's answer took.
void wait_a_moment() {
    if (!pinned) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The processor time of the whole program, in milliseconds.
double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
double idle_cpu_ms = 0;  // in the idle second after the round trips
// Where a run's time went: the median and the 99th percentile trip, the share of the time
// in trips over 20 µs (a sleep, a preemption), and how often the posting thread was put off
// its processor.
double trip_p50_us = 0, trip_p99_us = 0, trip_max_us = 0, long_share = 0;
long poster_preempted = 0, long_trips = 0;

// Posts `pings` times, each after the answer to the one before; the microseconds per round
// trip. Then a second with nothing posted, and a last post (`pings` + 1) that ends the run.
template <class Post>
double time_pings(std::atomic<int>& answered, Post post) {
    std::this_thread::sleep_for(settle);
    pin_threads();
    std::vector<float> trips(pings);
    long preempted_began = thread_preemptions();
    Clock::duration taken{};
    for (int i = 1; i <= pings; ++i) {
        if (woken) until_ui_sleeps();
        auto began = Clock::now();
        post(i);
        while (answered.load(std::memory_order_acquire) != i) wait_a_moment();
        Clock::duration trip = Clock::now() - began;
        taken += trip;
        trips[i - 1] = std::chrono::duration<float, std::micro>(trip).count();
    }
    double us = std::chrono::duration<double, std::micro>(taken).count() / pings;
    poster_preempted = thread_preemptions() - preempted_began;
    double long_us = 0;
    long_trips = 0;
    for (float t : trips)
        if (t > 20) {
            long_us += t;
            ++long_trips;
        }
    long_share = long_us / (us * pings);
    std::sort(trips.begin(), trips.end());
    trip_p50_us = trips[pings / 2];
    trip_p99_us = trips[pings * 99 / 100];
    trip_max_us = trips.back();
    unpin_threads();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last answer's turn ends
    double cpu0 = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    idle_cpu_ms = process_cpu_ms() - cpu0;
    post(pings + 1);
    return us;
}

// ---- the toolkit: a window with a label, a poster thread and `update` ----

std::atomic<int> veska_answered{0};
double veska_us = 0;
struct Ping {
    std::jthread thread;
};
struct Ping_Msg {
    Poster poster;
    int n = 0;
};

Cmd<Ping_Msg> ping_update(Ping& s, Ping_Msg m) {
    if (m.poster.box) {
        s.thread = std::jthread(
            [p = m.poster] { veska_us = time_pings(veska_answered, [&](int i) { post(p, Ping_Msg{{}, i}); }); });
        return {};
    }
    if (m.n > pings) return quit<Ping_Msg>();
    ui_answered(m.n);
    veska_answered.store(m.n, std::memory_order_release);
    return {};
}

void ping_view(Ping&, Ui_Of<Ping_Msg> typed) {
    Ui& ui = *typed.core;
    column(ui, {.padding = 16.0f, .flex = 1});
    text(ui, "Answering posts");
    end(ui);
}

double veska_run() {
    veska_answered = 0;
    veska_us = 0;
    watch_ui_thread();
    App<Ping, Ping_Msg> app{
        .title = "Mailbox",
        .app_id = "org.tanvo.MailboxBench",
        .start =
            [](Ping&) {
                return get_poster<Ping_Msg>(handler_fn(+[](const Ev<Poster>& e) { return Ping_Msg{e.value}; }));
            },
        .update = ping_update,
        .view = ping_view};
    Error e = run(app);
    unwatch_ui_thread();
    return e == Error::None ? veska_us : 0;
}

// ---- SDL3: a window drawn once, a poster thread and the SDL_WaitEvent loop ----

double sdl_run() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "wayland");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return 0;
    SDL_Window* w = SDL_CreateWindow("Mailbox", 640, 480, 0);
    SDL_Renderer* ren = w ? SDL_CreateRenderer(w, nullptr) : nullptr;
    if (!ren) {
        if (w) SDL_DestroyWindow(w);
        SDL_Quit();
        return 0;
    }
    SDL_SetRenderDrawColor(ren, 250, 250, 250, 255);
    SDL_RenderClear(ren);
    SDL_RenderPresent(ren);
    Uint32 type = SDL_RegisterEvents(1);
    watch_ui_thread();
    std::atomic<int> answered{0};
    double us = 0;
    std::jthread poster([&] {
        us = time_pings(answered, [&](int i) {
            SDL_Event e{};
            e.type = type;
            e.user.code = i;
            while (!SDL_PushEvent(&e)) {
            }
        });
    });
    SDL_Event e;
    for (int got = 0; got < pings;)
        if (SDL_WaitEvent(&e) && e.type == type) {
            ui_answered(++got);
            answered.store(got, std::memory_order_release);
        }
    while (!(SDL_WaitEvent(&e) && e.type == type && e.user.code > pings)) {
    }
    poster.join();
    unwatch_ui_thread();
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return us;
}

// What one run measured, handed from its process to the benchmark's.
struct Run_Figures {
    double us = 0, ui_cpu_us = 0, ui_sleeps = 0, idle_cpu_ms = 0;
    double p50_us = 0, p99_us = 0, max_us = 0, long_share = 0;
    long ui_preempted = 0, poster_preempted = 0, long_trips = 0;
};

// One line a run on standard error, so a slow run shows what it did differently.
void print_run(const char* side, const Run_Figures& f) {
    std::fprintf(stderr,
                 "mailbox_window_bench: %-5s trip %.2f µs (median %.2f, p99 %.2f, longest %.0f; %ld trips over "
                 "20 µs, %.0f%% of the time), sleeps a trip %.4f, preempted: answering %ld, posting %ld\n",
                 side, f.us, f.p50_us, f.p99_us, f.max_us, f.long_trips, f.long_share * 100, f.ui_sleeps,
                 f.ui_preempted, f.poster_preempted);
}

// Runs one side in a child process and reads back its figures; `us` is 0 when the run failed.
Run_Figures run_in_child(double (*side)()) {
    Run_Figures f;
    int fds[2];
    if (pipe(fds) != 0) return f;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        f.us = side();
        f.ui_cpu_us = ui_cpu_us;
        f.ui_sleeps = ui_sleeps;
        f.idle_cpu_ms = idle_cpu_ms;
        f.p50_us = trip_p50_us;
        f.p99_us = trip_p99_us;
        f.long_share = long_share;
        f.max_us = trip_max_us;
        f.long_trips = long_trips;
        f.ui_preempted = ui_preempted;
        f.poster_preempted = poster_preempted;
        [[maybe_unused]] auto n = write(fds[1], &f, sizeof f);
        _exit(0);
    }
    close(fds[1]);
    if (pid > 0 && read(fds[0], &f, sizeof f) != sizeof f) f = {};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return f;
}

void round_trips(benchmark::State& state, bool post_woken) {
    if (!compositor(state)) return;
    woken = post_woken;
    std::vector<double> ours, theirs, ours_cpu, theirs_cpu, ours_idle, theirs_idle, ours_sleeps, theirs_sleeps;
    for (auto _ : state) {
        for (int r = 0; r < 3; ++r) {
            Run_Figures v = run_in_child(veska_run);
            ours_cpu.push_back(v.ui_cpu_us);
            ours_sleeps.push_back(v.ui_sleeps);
            ours_idle.push_back(v.idle_cpu_ms);
            Run_Figures s = run_in_child(sdl_run);
            print_run("veska", v);
            print_run("sdl", s);
            theirs_cpu.push_back(s.ui_cpu_us);
            theirs_sleeps.push_back(s.ui_sleeps);
            theirs_idle.push_back(s.idle_cpu_ms);
            if (v.us <= 0 || s.us <= 0) {
                state.SkipWithError(v.us <= 0 ? "the toolkit's window did not run" : "SDL's window did not open");
                return;
            }
            ours.push_back(v.us);
            theirs.push_back(s.us);
        }
        state.SetIterationTime(median(ours) * pings / 1e6);
    }
    state.counters["veska_us"] = median(ours);
    state.counters["sdl_us"] = median(theirs);
    state.counters["veska_ui_cpu_us"] = median(ours_cpu);
    state.counters["sdl_ui_cpu_us"] = median(theirs_cpu);
    state.counters["ratio_veska_to_sdl"] = median(ours) / median(theirs);
    state.counters["ratio_ui_cpu"] = median(ours_cpu) / median(theirs_cpu);
    state.counters["veska_sleeps_per_trip"] = median(ours_sleeps);
    state.counters["sdl_sleeps_per_trip"] = median(theirs_sleeps);
    state.counters["veska_idle_cpu_ms_per_s"] = median(ours_idle);
    state.counters["sdl_idle_cpu_ms_per_s"] = median(theirs_idle);
    state.SetLabel(post_woken ? "both release builds, each run a fresh process with a shown window, nothing "
                                "redrawn: post once the answering thread sleeps, answer in update / the "
                                "SDL_WaitEvent loop, wait (the poster spinning on its own processor when pinned, else "
                                "yielding); then a second idle"
                              : "both release builds, each run a fresh process with a shown window, nothing "
                                "redrawn: post at once after the answer, answer in update / the SDL_WaitEvent "
                                "loop, wait (the poster spinning on its own processor when pinned, else "
                                "yielding); then a second idle");
}

void BM_Round_Trip_With_A_Window(benchmark::State& state) {
    round_trips(state, false);
}
void BM_Round_Trip_Woken_With_A_Window(benchmark::State& state) {
    round_trips(state, true);
}
BENCHMARK(BM_Round_Trip_With_A_Window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Round_Trip_Woken_With_A_Window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
