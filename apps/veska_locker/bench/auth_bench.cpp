// From Submit to Auth_Done: the locker's password check (the update step's Submit, the
// check's job on a thread of its own, its message back through the mailbox, the update
// step's Auth_Done) beside pamtester authenticating the same user with the same password
// on the same PAM stack (pam_wrapper's pam_matrix as "tanvo-lock", authenticate and the
// account). pamtester's side starts a program each time: that is what pamtester is. Each
// side runs 50 checks; the median of each and the ratio locker / pamtester are printed.
// Not in CI: ./dev bench locker_auth (pamtester comes with the build root).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <cstring>

#include "apps/veska_locker/auth/auth.hpp"
#include "apps/veska_locker/core/state.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veska_locker;

constexpr int runs = 50;
double median_ms[2] = {0, 0};

// The stack, made once; the process is started again under pam_wrapper when it is not yet.
const fs::path& services() {
    static testkit::Temp_Dir dir("locker-auth-bench");
    static const fs::path svc = [] {
        const fs::path s = dir.path / "pam.d", db = dir.path / "passdb";
        fs::create_directories(s);
        std::ofstream(db) << "bench:bench-password:tanvo-lock\n";
        const fs::path matrix = testkit::pam_wrapper_module("pam_matrix");
        std::ofstream(s / "tanvo-lock") << "auth required " << matrix.string() << " passdb=" << db.string()
                                        << "\naccount required "
                                        << (matrix.parent_path().parent_path() / "security" / "pam_permit.so").string()
                                        << "\n";
        return s;
    }();
    if (!std::getenv("PAM_WRAPPER")) {
        for (const std::string& e : testkit::pam_wrapper_env(svc)) ::putenv(::strdup(e.c_str()));
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args;
        {
            std::ifstream in("/proc/self/cmdline");
            for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
    }
    return svc;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

void locker(benchmark::State& state) {
    services();
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            State s;
            s.user = "bench";
            s.locking = true;
            veska::text_set(s.password, "bench-password");
            const auto t0 = std::chrono::steady_clock::now();
            Cmd c = update(s, msg::Submit{});
            auto box = std::make_shared<veska::Mailbox>();
            auto job = veska::job_start(box, c.core.work, std::move(c.core.data), {}, c.core.tag);
            bool ok = false;
            while (!ok) {
                for (veska::Mail& m : veska::mailbox_take(*box))
                    if (const Msg* msg = veska::msg_get<Msg>(m.msg))
                        if (auto* d = std::get_if<msg::Auth_Done>(msg)) {
                            update(s, *d);
                            ok = true;
                        }
                if (!ok) std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            job->thread.join();
            (void)veska::mailbox_take(*box);  // the job's last post holds its record
            if (s.fails != 0 || s.locking) state.SkipWithError("the right password was refused");
        }
    }
    median_ms[0] = median(ms);
    state.counters["median_ms"] = median_ms[0];
}

void pamtester(benchmark::State& state) {
    services();
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            auto r = testkit::run(
                {"sh", "-c", "echo bench-password | exec pamtester tanvo-lock bench authenticate acct_mgmt"});
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            if (r.status != 0) state.SkipWithError(("pamtester: " + r.output).c_str());
        }
    }
    median_ms[1] = median(ms);
    state.counters["median_ms"] = median_ms[1];
}

void ratio(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.counters["locker_over_pamtester"] = median_ms[1] > 0 ? median_ms[0] / median_ms[1] : 0;
    std::printf(
        "Submit to Auth_Done (locker, in process, job thread and mailbox): median %.2f ms of %d\n"
        "pamtester authenticate + acct_mgmt (a process each): median %.2f ms of %d\n"
        "ratio locker / pamtester: %.3f\n",
        median_ms[0], runs, median_ms[1], runs, median_ms[1] > 0 ? median_ms[0] / median_ms[1] : 0.0);
}

BENCHMARK(locker)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pamtester)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ratio)->Iterations(1);

}  // namespace
