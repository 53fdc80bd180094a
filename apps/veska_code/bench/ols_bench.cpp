// The language-server client beside its floors, in one run:
// - reading a 10 MB "textDocument/publishDiagnostics" message as the editor's reader does
//   (the framing split, then the body parsed into diagnostic records) beside
//   `jq . FILE >/dev/null` on the same body (jq parses it and writes it out again, and
//   starts a process: it is the peer, not the same code path);
// - framed request and answer round trips ("textDocument/definition") through the scripted
//   stand-in server (python3) beside a socketpair echo of the same byte counts by a thread
//   (the floor: what the pipes and framing cost alone).
// The ratios are ours over the peer's time (below 1: faster).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "apps/codecore/lsp.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// Best of three: the 10 MB read ours, jq's; 200 round trips through the server, the echo's.
double best_ms[4] = {1e18, 1e18, 1e18, 1e18};
std::size_t request_bytes = 0, answer_bytes = 0;

testkit::Temp_Dir& dir() {
    static testkit::Temp_Dir d("ols-bench");
    return d;
}

// About 10 MB of diagnostics for one file, as a server sends them for a broken one.
const std::string& diagnostics_body() {
    static const std::string body = [] {
        std::string b = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///p/main.odin","diagnostics":[)";
        for (int i = 0; b.size() < (10u << 20); ++i) {
            if (i) b += ',';
            b += R"({"range":{"start":{"line":)" + std::to_string(i) + R"(,"character":4},"end":{"line":)" +
                 std::to_string(i) + R"(,"character":12}},"severity":1,"source":"ols","message":"Undeclared name: value_)" +
                 std::to_string(i) + R"("})";
        }
        return b + "]}}";
    }();
    return body;
}

std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

void bench_read(benchmark::State& state, int which) {
    const std::string message = framed(diagnostics_body());
    const std::string file = (dir().path / "diags.json").string();
    if (which == 1) std::ofstream(file, std::ios::binary) << diagnostics_body();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (which == 0) {
            codecore::Lsp_Framer f;
            std::size_t diags = 0;
            // As the reader gets it: 64 KiB reads.
            for (std::size_t at = 0; at < message.size(); at += 65536)
                codecore::lsp_frame(f, std::string_view(message).substr(at, 65536), [&](std::string_view body) {
                    if (auto h = codecore::lsp_handle(nullptr, body))
                        if (auto* d = std::get_if<codecore::Lsp_Diags>(&*h)) diags += d->diags.size();
                });
            if (diags == 0) state.SkipWithError("no diagnostics read");
        } else {
            auto r = testkit::run({"sh", "-c", "jq . \"$0\" >/dev/null", file}, {}, std::chrono::seconds(120));
            if (r.status != 0) state.SkipWithError(("jq failed: " + r.output).c_str());
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        best_ms[which] = std::min(best_ms[which], ms);
    }
}

// Reads from `fd` into the framer until one whole message is there; false at the end.
bool read_message(int fd, codecore::Lsp_Framer& f, std::string& body) {
    bool got = false;
    char buf[65536];
    while (!got) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        codecore::lsp_frame(f, std::string_view(buf, std::size_t(n)), [&](std::string_view b) {
            body.assign(b);
            got = true;
        });
    }
    return true;
}

constexpr int rounds = 200;

void bench_round_trips(benchmark::State& state) {
    testkit::Env_Guard log("SCRIPTED_OLS_LOG", std::string("/dev/null"));
    const fs::path server = testkit::source_dir() / "apps/veska_code/ols/tests/scripted_ols.py";
    auto started = codecore::lsp_start(server.string(), dir().path.string(), "");
    if (!started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    codecore::Lsp* lsp = *started;
    codecore::Lsp_Framer f;
    std::string body;
    codecore::lsp_request(lsp, "initialize", R"({"rootUri":"file:///p","capabilities":{}})", 0);
    if (!read_message(codecore::lsp_output(lsp), f, body)) state.SkipWithError("no answer to initialize");
    (void)codecore::lsp_handle(lsp, body);
    const std::string params = codecore::lsp_at("/p/main.odin", 3, 2);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            if (codecore::lsp_request(lsp, "textDocument/definition", params, 0) == 0 ||
                !read_message(codecore::lsp_output(lsp), f, body) || !codecore::lsp_handle(lsp, body)) {
                state.SkipWithError("a round trip failed");
                break;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        best_ms[2] = std::min(best_ms[2], ms);
    }
    answer_bytes = framed(body).size();
    request_bytes = framed(R"({"jsonrpc":"2.0","id":1000,"method":"textDocument/definition","params":)" + params + "}").size();
    codecore::lsp_close(lsp);
    codecore::lsp_read(lsp, [](codecore::Lsp_Heard&&) {});
    codecore::lsp_destroy(lsp);
}

void bench_echo(benchmark::State& state) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    // The peer reads each request whole and writes back as many bytes as the server's answer.
    const std::size_t in = request_bytes ? request_bytes : 180, out = answer_bytes ? answer_bytes : 200;
    std::thread peer([&] {
        std::string buf(std::max(in, out), 'x');
        for (;;) {
            std::size_t got = 0;
            while (got < in) {
                const ssize_t n = ::read(sv[1], buf.data(), in - got);
                if (n <= 0) return;
                got += std::size_t(n);
            }
            if (::write(sv[1], buf.data(), out) != ssize_t(out)) return;
        }
    });
    const std::string request(in, 'r');
    std::string answer(out, 0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            if (::write(sv[0], request.data(), in) != ssize_t(in)) state.SkipWithError("write");
            std::size_t got = 0;
            while (got < out) {
                const ssize_t n = ::read(sv[0], answer.data() + got, out - got);
                if (n <= 0) break;
                got += std::size_t(n);
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        best_ms[3] = std::min(best_ms[3], ms);
    }
    ::close(sv[0]);
    peer.join();
    ::close(sv[1]);
}

}  // namespace

int main(int argc, char** argv) {
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (int which : {0, 1})
        benchmark::RegisterBenchmark(which == 0 ? "ols_read_10MB_diagnostics/tanvo-code" : "ols_read_10MB_diagnostics/jq",
                                     [which](benchmark::State& s) { bench_read(s, which); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ols_200_round_trips/scripted_server", bench_round_trips)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ols_200_round_trips/socketpair_echo", bench_echo)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (best_ms[0] < 1e17 && best_ms[1] < 1e17)
        std::printf("\nReading 10 MB of diagnostics, best of three: tanvo-code %.1f ms, jq . %.1f ms (ratio %.2f)\n",
                    best_ms[0], best_ms[1], best_ms[0] / best_ms[1]);
    if (best_ms[2] < 1e17 && best_ms[3] < 1e17)
        std::printf("200 framed round trips (%zu bytes out, %zu back), best of three: through the scripted server "
                    "%.1f ms, socketpair echo %.1f ms (ratio %.1f)\n",
                    request_bytes, answer_bytes, best_ms[2], best_ms[3], best_ms[2] / best_ms[3]);
    benchmark::Shutdown();
    return 0;
}
