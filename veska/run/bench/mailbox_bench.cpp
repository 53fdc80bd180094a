// Cross-thread posts reaching `update` with no window: throughput with 1, 4 and 16 posting
// threads and the round trip of one post. The comparison with SDL3 is made with a window
// shown on both sides (mailbox_window_bench): without its video subsystem SDL's wait
// sleeps and polls instead of being woken, which is not the work a program with a window
// does.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "veska/run/runtime.hpp"

using namespace veska;
namespace pf = platform;

namespace {

// A backend that only waits: its pump sleeps on an eventfd that `wake` writes.
struct Waiting_Backend {
    pf::Backend b;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Waiting_Backend() {
        b.name = "bench";
        b.data = this;
        b.wake = [](pf::Backend& b) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(static_cast<Waiting_Backend*>(b.data)->fd, &one, 8);
        };
        b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
            int fd = static_cast<Waiting_Backend*>(b.data)->fd;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, t) > 0) {
                std::uint64_t n;
                [[maybe_unused]] auto r = read(fd, &n, 8);
            }
            return {};
        };
    }
    ~Waiting_Backend() { close(fd); }
};

// ---- throughput: P threads post K messages each; the run ends when all arrived ----

struct Flood {
    int posters = 1, per_poster = 0;
    std::vector<std::jthread> threads;
    long got = 0;
};
struct Flood_Msg {
    Poster poster;
};
Flood* flood = nullptr;

Cmd<Flood_Msg> flood_update(Flood& s, Flood_Msg m) {
    if (m.poster.box) {
        for (int t = 0; t < s.posters; ++t)
            s.threads.emplace_back([p = m.poster, n = s.per_poster] {
                for (int i = 0; i < n; ++i) post(p, Flood_Msg{});
            });
        return {};
    }
    if (++s.got == long(s.posters) * s.per_poster) return quit<Flood_Msg>();
    return {};
}

void BM_Veska_Post(benchmark::State& state) {
    const int posters = int(state.range(0)), total = 64000;
    Waiting_Backend wb;
    for (auto _ : state) {
        App<Flood, Flood_Msg> app{
            .title = "bench",
            .init = [] { return Flood{flood->posters, flood->per_poster}; },
            .start = [](Flood&) {
                return get_poster<Flood_Msg>(handler_fn(+[](const Ev<Poster>& e) { return Flood_Msg{e.value}; }));
            },
            .update = flood_update,
            .surfaces = [](Flood&, std::vector<Surface_Desc>&) {},
            .keep_running = [](Flood&) { return true; }};
        Flood shape{posters, total / posters};
        flood = &shape;
        run(app, {.backend = &wb.b});
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Veska_Post)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- latency: one post, `update` answers, the poster waits for the answer ----

std::atomic<int> answered{0};
struct Ping {
    std::jthread thread;
};
struct Ping_Msg {
    Poster poster;
    int n = 0;
};
constexpr int pings = 2000;

Cmd<Ping_Msg> ping_update(Ping& s, Ping_Msg m) {
    if (m.poster.box) {
        s.thread = std::jthread([p = m.poster] {
            for (int i = 1; i <= pings; ++i) {
                post(p, Ping_Msg{{}, i});
                while (answered.load(std::memory_order_acquire) != i) std::this_thread::yield();
            }
        });
        return {};
    }
    answered.store(m.n, std::memory_order_release);
    if (m.n == pings) return quit<Ping_Msg>();
    return {};
}

void BM_Veska_Round_Trip(benchmark::State& state) {
    Waiting_Backend wb;
    for (auto _ : state) {
        answered = 0;
        App<Ping, Ping_Msg> app{
            .title = "bench",
            .start = [](Ping&) {
                return get_poster<Ping_Msg>(handler_fn(+[](const Ev<Poster>& e) { return Ping_Msg{e.value}; }));
            },
            .update = ping_update,
            .surfaces = [](Ping&, std::vector<Surface_Desc>&) {},
            .keep_running = [](Ping&) { return true; }};
        run(app, {.backend = &wb.b});
    }
    state.SetItemsProcessed(state.iterations() * pings);
}
BENCHMARK(BM_Veska_Round_Trip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
