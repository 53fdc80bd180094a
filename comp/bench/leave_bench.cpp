// A client that leaves with many windows: one raw Wayland client maps 1,000, 2,000, 4,000
// or 10,000 windows (64 × 48, floating), a taskbar client lists them (wlr foreign-toplevel and
// the ext list), then the window client's socket is shut at once, as a program that exits
// or crashes leaves. Timed from that moment: until the compositor answers an IPC request
// again (a plain blocking round trip on a socket opened beforehand), and until a taskbar
// client heard every window go. The opening is timed too, a thousand windows at a time until the
// taskbar heard of them: all of them (open) and the last thousand. TANVO_BENCH_COMPOSITOR names
// another compositor program to run instead of the built one (an older build, to compare).
#include <benchmark/benchmark.h>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <sys/socket.h>
#include <wayland-client.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

using namespace comptest;
using namespace comp;

namespace {

// One request and its whole reply, with no deadline: the compositor may be busy for minutes.
bool blocking_request(int fd, std::uint32_t type, std::string& payload) {
    const std::string request = frame(type);
    if (!send_all(fd, request)) return false;
    std::string head(ipc_header_size, '\0');
    std::size_t got = 0;
    const auto fill = [&](std::string& into, std::size_t want) {
        for (got = 0; got < want;) {
            ssize_t n = recv(fd, into.data() + got, want - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!fill(head, ipc_header_size)) return false;
    auto h = compipc::decode_header(head.data(), compipc::max_reply);
    if (!h) return false;
    payload.assign(h->length, '\0');
    return fill(payload, h->length);
}

// The windows a taskbar client holds handles of (the ext list), followed as it hears of them;
// it binds the wlr foreign-toplevel manager too, whose events it reads and drops.
int g_handles = 0;

void bind_taskbar(Client& bar) {
    static const ext_foreign_toplevel_handle_v1_listener handle = {
        [](void*, ext_foreign_toplevel_handle_v1* h) {
            --g_handles;
            ext_foreign_toplevel_handle_v1_destroy(h);
        },
        [](void*, ext_foreign_toplevel_handle_v1*) {}, [](void*, ext_foreign_toplevel_handle_v1*, const char*) {},
        [](void*, ext_foreign_toplevel_handle_v1*, const char*) {},
        [](void*, ext_foreign_toplevel_handle_v1*, const char*) {}};
    static const ext_foreign_toplevel_list_v1_listener list = {
        [](void*, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* h) {
            ++g_handles;
            ext_foreign_toplevel_handle_v1_add_listener(h, &handle, nullptr);
        },
        [](void*, ext_foreign_toplevel_list_v1*) {}};
    static const wl_registry_listener listener = {
        [](void*, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
            if (std::strcmp(iface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
                wl_registry_bind(reg, name, &zwlr_foreign_toplevel_manager_v1_interface, 3);
            if (std::strcmp(iface, ext_foreign_toplevel_list_v1_interface.name) == 0)
                ext_foreign_toplevel_list_v1_add_listener(static_cast<ext_foreign_toplevel_list_v1*>(wl_registry_bind(
                                                              reg, name, &ext_foreign_toplevel_list_v1_interface, 1)),
                                                          &list, nullptr);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(wl_display_get_registry(bar.display), &listener, nullptr);
    bar.roundtrip();
}

void client_leaves(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    if (const char* other = std::getenv("TANVO_BENCH_COMPOSITOR")) o.binary = other;
    auto c = start_comp(o);
    if (!c) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    Conn ipc = dial(*c);
    const timeval forever{};  // the compositor may be busy for minutes
    setsockopt(ipc.fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
    g_handles = 0;
    auto bar = connect(*c);
    if (bar) bind_taskbar(*bar);
    for (auto _ : state) {
        auto cl = connect(*c);
        Many_Windows wins;
        // Opened a thousand at a time, each thousand timed until a taskbar heard of it.
        double open_ms = 0, last_ms = 0;
        for (int opened = 0; opened < count;) {
            const int step = std::min(1000, count - opened);
            const auto t0 = std::chrono::steady_clock::now();
            if (!cl || !open_many_windows(*cl, "leave.app", step, wins)) {
                state.SkipWithError("the windows did not open");
                return;
            }
            opened += step;
            // Every window mapped and heard of (the last may map a loop turn after the round trip).
            if (!bar || !bar->until([&] { return g_handles == opened; }, 600000)) {
                state.SkipWithError(
                    ("a taskbar heard of " + std::to_string(g_handles) + " windows of " + std::to_string(opened))
                        .c_str());
                return;
            }
            last_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            open_ms += last_ms;
        }
        state.counters["open_ms"] = open_ms;
        state.counters["last_1000_open_ms"] = last_ms;
        if (bar) bar->roundtrip();
        const auto t0 = std::chrono::steady_clock::now();
        cut_connection(*cl);
        std::string reply;
        if (!blocking_request(ipc.fd, ZVO_MSG_GET_OUTPUTS, reply)) {
            const std::string log = c->log();
            std::fprintf(stderr, "comp_leave_bench: no answer; the compositor's log ends:\n%s\n",
                         log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
            state.SkipWithError("no answer");
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!bar->until([&] { return g_handles == 0; }, 600000)) {
            state.SkipWithError("the windows did not go");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        state.counters["answer_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["gone_ms"] = std::chrono::duration<double, std::milli>(t2 - t0).count();
    }
    state.SetLabel(
        "one client with " + std::to_string(count) +
        " mapped windows shuts its socket; answer: the next IPC reply, gone: a taskbar heard every window go; "
        "open: a taskbar heard of every window opened");
}
BENCHMARK(client_leaves)
    ->ArgName("windows")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
