// The IPC socket under load: window-list round trips at 1, 20 and 100 windows, and one
// event fanned out to 50 subscribers.
#include <benchmark/benchmark.h>

#include "comp/ipc.hpp"
#include "comp/tests/harness.hpp"
#include "comp/tests/ipc_client.hpp"

using namespace comptest;
using namespace comp;

namespace {

void window_list(benchmark::State& state) {
    auto c = start_comp();
    if (!c) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    auto cl = connect(*c);
    std::vector<std::unique_ptr<Window>> wins;
    for (int i = 0; i < state.range(0); ++i) {
        wins.push_back(open_window(*cl, "bench.app", 200, 150));
        wins.back()->draw(200, 150);
    }
    cl->roundtrip();
    Conn conn = dial(*c);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = query(conn.fd, ZVO_MSG_GET_WINDOWS);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(window_list)->Arg(1)->Arg(20)->Arg(100)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void event_fanout(benchmark::State& state) {
    auto c = start_comp();
    if (!c) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    std::vector<Conn> subs;
    for (int i = 0; i < 50; ++i) {
        subs.push_back(dial(*c));
        query(subs.back().fd, ZVO_MSG_SUBSCRIBE);
    }
    Conn conn = dial(*c);
    for (auto _ : state) {
        // "launcher" sends one event to every subscriber.
        send_all(conn.fd, frame(ZVO_MSG_COMMAND, "launcher"));
        read_frame(conn.fd);
        for (auto& s : subs) benchmark::DoNotOptimize(read_frame(s.fd));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(event_fanout)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
