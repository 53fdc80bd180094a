// The IPC socket under load: round trips beside a Unix-socket echo of the same reply
// measured in the same run (the cheapest requests, the capabilities, outputs and
// workspaces, and the window list with 20, 50 and 200 windows open), and one event fanned
// out to 50 subscribers.
#include <benchmark/benchmark.h>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

using namespace comptest;
using namespace comp;

namespace {

// One request and its whole reply on a blocking socket, the same for both sides: one
// send, then reads until the reply's header and payload are in. False on a broken stream.
bool round_trip(int fd, const std::string& request, std::string& reply) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    reply.resize(4096);
    std::size_t got = 0, want = ipc_header_size;
    while (got < want) {
        ssize_t n = recv(fd, reply.data() + got, reply.size() - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
        if (want == ipc_header_size && got >= ipc_header_size) {
            auto head = compipc::decode_header(reply.data(), compipc::max_reply);
            if (!head) return false;
            want = ipc_header_size + head->length;
            if (want > reply.size()) reply.resize(want);
        }
    }
    reply.resize(got);
    return true;
}

// The floor: a child process that answers each 14-byte request with `reply` over a Unix
// stream socket, with the compositor's kind of loop and nothing else in it: it waits in
// epoll for its socket to be readable, reads as much as is there (up to 4 KiB), and
// writes the reply once for each whole request read. (A loop blocked in read() instead
// would be woken once more each time the client takes a reply, which frees the echo's
// side of the socket; epoll only wakes it for what it asked to hear of.)
struct Echo {
    pid_t pid = -1;
    int fd = -1;
    explicit Echo(const std::string& reply) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(sv[0]);
            const int ep = epoll_create1(EPOLL_CLOEXEC);
            epoll_event want{.events = EPOLLIN, .data = {.fd = sv[1]}};
            if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, sv[1], &want) != 0) _exit(1);
            char in[4096];
            std::size_t held = 0;
            for (;;) {
                epoll_event ev;
                if (epoll_wait(ep, &ev, 1, -1) < 0) {
                    if (errno == EINTR) continue;
                    _exit(1);
                }
                ssize_t n = read(sv[1], in + held, sizeof in - held);
                if (n <= 0) _exit(0);
                held += static_cast<std::size_t>(n);
                std::size_t at = 0;
                for (; held - at >= ipc_header_size; at += ipc_header_size)
                    if (write(sv[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) _exit(1);
                std::memmove(in, in + at, held - at);
                held -= at;
            }
        }
        close(sv[1]);
        fd = sv[0];
    }
    ~Echo() {
        if (fd >= 0) close(fd);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

double percentile(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Requests against the echo: the two sides take turns in blocks of round trips, so that
// both see the same load. All three processes tend to share one CPU, where what a side
// does after its reply (the compositor's way back to its poll, the echo woken once more
// when the client takes its reply) runs when the client next waits: in blocks, that is
// the same side's next round trip, so neither side is charged the other's work. The
// second argument is how many windows are open (each 200 × 150, drawn once).
void round_trip_vs_echo(benchmark::State& state) {
    auto c = start_comp();
    if (!c) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    const auto type = static_cast<std::uint32_t>(state.range(0));
    auto cl = connect(*c);
    std::vector<std::unique_ptr<Window>> wins;
    for (int i = 0; cl && i < state.range(1); ++i) {
        wins.push_back(open_window(*cl, "bench.app", 200, 150));
        wins.back()->draw(200, 150);
    }
    if (cl) cl->roundtrip();
    // The windows' idle times are then four digits long for the whole run (the reply the
    // echo is given is as long as the compositor's), unless they took 8 s to open.
    if (!wins.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Conn conn = dial(*c);
    const std::string request = frame(type);
    std::string reply;
    if (!round_trip(conn.fd, request, reply)) {
        state.SkipWithError("no reply");
        return;
    }
    Echo echo(reply);
    std::string echoed;
    if (echo.fd < 0 || !round_trip(echo.fd, request, echoed) || echoed != reply) {
        state.SkipWithError("the echo did not answer");
        return;
    }
    // The client and both sides on one CPU, where the scheduler mostly puts them anyway:
    // left to it, a side put on another CPU for a run was up to a third slower or faster.
    cpu_set_t all, one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_getaffinity(0, sizeof all, &all) != 0 || sched_setaffinity(0, sizeof one, &one) != 0 ||
        sched_setaffinity(c->proc.pid, sizeof one, &one) != 0 || sched_setaffinity(echo.pid, sizeof one, &one) != 0) {
        state.SkipWithError("the three processes could not be put on one CPU");
        return;
    }
    constexpr int block = 64;  // round trips of one side before the other's turn
    std::vector<double> comp_us, echo_us;
    comp_us.reserve(static_cast<std::size_t>(state.max_iterations) * block);
    echo_us.reserve(static_cast<std::size_t>(state.max_iterations) * block);
    using clock = std::chrono::steady_clock;
    const auto turn = [&](int fd, std::string& answer, std::vector<double>& us) {
        for (int i = 0; i < block; ++i) {
            const auto t0 = clock::now();
            if (!round_trip(fd, request, answer)) return false;
            us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
        }
        return true;
    };
    for (auto _ : state) {
        if (!turn(conn.fd, reply, comp_us) || !turn(echo.fd, echoed, echo_us)) {
            state.SkipWithError("a round trip failed");
            break;
        }
    }
    sched_setaffinity(0, sizeof all, &all);
    if (comp_us.empty()) return;
    const double cm = percentile(comp_us, 0.5), cp = percentile(comp_us, 0.99);
    const double em = percentile(echo_us, 0.5), ep = percentile(echo_us, 0.99);
    state.counters["comp_median_us"] = cm;
    state.counters["comp_p99_us"] = cp;
    state.counters["echo_median_us"] = em;
    state.counters["echo_p99_us"] = ep;
    state.counters["median_x_echo"] = cm / em;
    state.counters["p99_x_echo"] = cp / ep;
    // Both sides get the same 14 bytes and answer with as many bytes: the echo with the
    // compositor's first reply, the compositor with that reply again but for the windows'
    // idle times' digits.
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.counters["echo_bytes"] = static_cast<double>(echoed.size());
    state.SetLabel(
        "compositor: request type " + std::to_string(type) + " with " + std::to_string(state.range(1)) + " windows, " +
        std::to_string(reply.size()) +
        "-byte reply; echo: a child's epoll loop answering the same 14 bytes with the compositor's first reply (" +
        std::to_string(echoed.size()) + " bytes); turns of " + std::to_string(block) + " round trips, all on one CPU");
}
// 14: an unknown type (the error reply); 13: the pointer query; the capabilities, the
// outputs and the workspaces; 2: the window list.
BENCHMARK(round_trip_vs_echo)
    ->ArgNames({"type", "windows"})
    ->Args({14, 0})
    ->Args({ZVO_MSG_GET_POINTER, 0})
    ->Args({ZVO_MSG_GET_CAPABILITIES, 0})
    ->Args({ZVO_MSG_GET_OUTPUTS, 0})
    ->Args({ZVO_MSG_GET_WORKSPACES, 0})
    ->Args({ZVO_MSG_GET_WINDOWS, 20})
    ->Args({ZVO_MSG_GET_WINDOWS, 50})
    ->Args({ZVO_MSG_GET_WINDOWS, 200})
    ->Iterations(320)  // blocks of 64 round trips a side: 20480 each
    ->Unit(benchmark::kMicrosecond);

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
