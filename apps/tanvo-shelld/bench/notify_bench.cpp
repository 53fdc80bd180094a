// Notify under load beside the bus's own floor: each client thread makes one Notify and
// one org.freedesktop.DBus.Peer.Ping (answered by sd-bus inside the daemon, without the
// notification server) to the same daemon in turn, so both see the same load. 10,000 of
// each, from 1 and from 8 clients, with history_max at 100 and at 0 (the list then grows
// to its hard cap). Reports calls per second, p99 latency, their ratios, the daemon's RSS
// and the size of the history file it saves.
#include <benchmark/benchmark.h>

#include "apps/tanvo-shelld/tests/harness.hpp"
#include "sys/procfs/procfs.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace shelldtest;

namespace {

constexpr int total_calls = 10'000;

struct Timings {
    std::vector<double> notify_us, ping_us;
    double notify_busy_s = 0, ping_busy_s = 0;  // summed over the calls
    bool failed = false;
};

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void client(const std::string& address, int calls, Timings& out) {
    Bus bus(address);
    using clock = std::chrono::steady_clock;
    out.notify_us.reserve(calls);
    out.ping_us.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        auto t0 = clock::now();
        Reply n = call(bus.bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "bench", 0u, "mail-unread",
                       "A new message", "From: someone <someone@example.org>\nSubject: the benchmark", 2, "default",
                       "Open", 1, "urgency", "y", std::uint8_t{1}, -1);
        auto t1 = clock::now();
        Reply p = call(bus.bus, "org.tanvo.Shell1", "/", "org.freedesktop.DBus.Peer", "Ping", "");
        auto t2 = clock::now();
        if (!n.ok() || !p.ok()) {
            out.failed = true;
            return;
        }
        out.notify_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        out.ping_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
}

long rss_kib(pid_t pid) {
    return long(procfs::read_status_kib(procfs::pid_entry(pid), "VmRSS").value_or(0));
}

void notify_vs_ping(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const long history_max = state.range(1);
    auto world = make_world();
    if (!world) {
        state.SkipWithError("no private buses");
        return;
    }
    world->write_config("notifications.conf", "history_max = " + std::to_string(history_max) + "\n");
    // No per-sender rate: the benchmark's clients send as fast as they can.
    auto daemon = world->start({.env = {"TANVO_SHELLD_NOTIFY_RATE=0"}});
    if (!daemon) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<Timings> timings(clients);
        std::vector<std::thread> threads;
        auto started = std::chrono::steady_clock::now();
        for (int c = 0; c < clients; ++c)
            threads.emplace_back(client, world->session.address, total_calls / clients, std::ref(timings[c]));
        for (auto& t : threads) t.join();
        double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(wall_s);
        std::vector<double> notify, ping;
        for (auto& t : timings) {
            if (t.failed) {
                state.SkipWithError("a call failed");
                return;
            }
            notify.insert(notify.end(), t.notify_us.begin(), t.notify_us.end());
            ping.insert(ping.end(), t.ping_us.begin(), t.ping_us.end());
        }
        double notify_s = 0, ping_s = 0;
        for (double v : notify) notify_s += v / 1e6;
        for (double v : ping) ping_s += v / 1e6;
        // Calls a second of each kind, with the clients' time shared out as each kind used it.
        const double notify_rate = static_cast<double>(notify.size()) / (wall_s * notify_s / (notify_s + ping_s));
        const double ping_rate = static_cast<double>(ping.size()) / (wall_s * ping_s / (notify_s + ping_s));
        state.counters["notify_per_s"] = notify_rate;
        state.counters["ping_per_s"] = ping_rate;
        state.counters["notify_p99_us"] = percentile(notify, 0.99);
        state.counters["ping_p99_us"] = percentile(ping, 0.99);
        state.counters["rate_x_ping"] = notify_rate / ping_rate;
        state.counters["p99_x_ping"] = percentile(notify, 0.99) / percentile(ping, 0.99);
        state.counters["rss_kib"] = static_cast<double>(rss_kib(daemon->proc.pid));
    }
    // The save comes 2 s after the last change; a stop writes a pending one at once.
    daemon->stop();
    struct stat st{};
    state.counters["history_bytes"] =
        stat(world->history_path().c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
    state.SetLabel(std::to_string(clients) + (clients == 1 ? " client" : " clients") + ", history_max " +
                   std::to_string(history_max) + ": Notify (one action, one hint) beside Peer.Ping to the same daemon");
}
BENCHMARK(notify_vs_ping)
    ->Args({1, 100})
    ->Args({8, 100})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
