// The tray's icons.
// - Conversion: argb_to_rgba over a 512 × 512 pixmap beside a plain copy of the same bytes.
// - Changing icons: the shell in the software compositor with a tray on each of two
//   screens and 20 status-notifier items (python3-dbus, registered with the real
//   tanvo-shelld) that each change their icon every 200 ms for 60 s: the shell's CPU time
//   over those 60 s beside its CPU time over 60 s of the same items standing still, and
//   for each change the time to the first bar commit after it in refresh intervals (never
//   fewer than one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "apps/tanvo_shell/testing/session.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::mono_ms;
using shelltest::percentile;
using shelltest::refresh_interval_ms;
using Clock = std::chrono::steady_clock;

// ---- conversion ----

void BM_Argb_To_Rgba_512_Beside_A_Copy(benchmark::State& state) {
    // Four bytes a pixel, 1048576 in all.
    const std::size_t bytes = 512 * 512 * 4;
    std::vector<std::uint8_t> argb(bytes), out(bytes);
    // The product is cut to 8 bits, so byte 37 holds 259 - 256 = 3. As 7 is odd, all 256 values
    // occur before the pattern repeats, and each channel differs from one pixel to the next.
    for (std::size_t i = 0; i < bytes; ++i) argb[i] = std::uint8_t(i * 7);
    // Each clock reading spans 200 calls, which makes the cost of reading the clock negligible.
    const int rounds = 200;
    double ours_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            argb_to_rgba(argb, out);
            // The two calls make the compiler assume that the buffer is read after each round;
            // otherwise it could drop rounds whose result the next one overwrites.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        auto t1 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // Uses the same two buffers as the conversion, so both sides touch the same memory and
            // the copy shows what moving the bytes alone costs.
            std::memcpy(out.data(), argb.data(), bytes);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        auto t2 = Clock::now();
        // Adds this iteration's mean time per call; the counters below divide the sum by the
        // number of iterations.
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
        copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count() / rounds;
    }
    state.counters["convert_us"] = benchmark::Counter(ours_ns / 1000, benchmark::Counter::kAvgIterations);
    state.counters["copy_us"] = benchmark::Counter(copy_ns / 1000, benchmark::Counter::kAvgIterations);
    // A ratio of two sums over the same iterations, so it needs no averaging.
    state.counters["convert/copy"] = copy_ns > 0 ? ours_ns / copy_ns : 0;
    state.SetLabel(
        "a 512 x 512 ARGB32 pixmap: argb_to_rgba to straight RGBA (convert_us) beside memcpy of the same 1 MiB "
        "(copy_us)");
}

// ---- changing icons ----

std::vector<std::int64_t> change_times(const std::string& log) {
    // Collects the times an item logs, one for each line such as "changed 123456", in the order
    // they were written. Other lines are skipped; a matching line without a number would make
    // stoll throw.
    std::vector<std::int64_t> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("changed ")) out.push_back(std::stoll(line.substr(8)));
    return out;
}

// One icon process together with the pipe that steers it; the benchmark writes commands to the
// pipe and reads the answers from the process's log.
struct Item {
    testkit::Process process;
    // Must be the same path as "commands" in the item's JSON file, or the two sides would not
    // meet.
    std::string fifo;
    void say(const std::string& line) const {
        // Opening a pipe for writing would normally block until somebody reads it. With O_NONBLOCK
        // it fails at once if no reader is there, so an item that has died cannot hang the
        // benchmark; the command is then dropped.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        std::string text = line + "\n";
        // A line this short is below the pipe's atomic limit, so it is written whole or not at
        // all.
        [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
};

// Measures two phases of equal length in one session, first still and then changing, so that the
// same shell, bars and items stand behind both CPU figures.
void BM_Tray_Twenty_Items_Changing_Icons(benchmark::State& state) {
    static bool isolated = (testkit::isolate_environment(), true);
    (void)isolated;
    // The daemon, the shell and the items all get this bus's address; on different buses they
    // could not find each other.
    auto bus = testkit::start_dbus_session();
    if (!bus) return state.SkipWithError(bus.error().c_str());
    // Declared before the items, so it is destroyed after them and their files outlast them.
    testkit::Temp_Dir dir("tray-bench");
    auto daemon = shelltest::start_shelld(bus->address, dir.path);
    if (!daemon) return state.SkipWithError(daemon.error().c_str());
    auto s = shelltest::start(2, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nend = tray\n"}});
    if (!s || !shelltest::run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}))
        return state.SkipWithError("the session did not start");
    auto screens = s->screens();
    if (screens.size() != 2) return state.SkipWithError("two screens were asked for");
    // Delays are measured on this screen only, while the CPU time is that of the whole shell
    // process with both bars.
    const std::string here = screens[0].name;

    std::vector<Item> items;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "item" + std::to_string(i);
        const std::string fifo = (dir.path / (name + ".cmd")).string();
        // The pipe has to exist before the item starts, since the item is given its path in the
        // JSON file.
        if (::mkfifo(fifo.c_str(), 0600) != 0) return state.SkipWithError("no fifo");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before python3 is started to read it.
        std::ofstream(dir.path / (name + ".json"))
            << "{\"commands\": \"" << fifo << "\", \"name\": \"org.tanvo.Bench" << i << "\", \"props\": {\"Id\": \""
            << name << "\", \"Title\": \"" << name << "\", \"IconPixmap\": [[22, 22, \"20a040ff\"]]}}";
        auto p =
            testkit::spawn({"python3", (testkit::source_dir() / "apps/tanvo_shell/testing/peers/sni_item.py").string(),
                            (dir.path / (name + ".json")).string()},
                           {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address}, .log = dir.path / (name + ".log")});
        if (!p) return state.SkipWithError(p.error().c_str());
        items.push_back({std::move(*p), fifo});
    }
    // Waits only after all 20 have been spawned, so that they start side by side and not one after
    // another.
    for (Item& it : items)
        if (!shelltest::eventually([&] { return it.process.log_text().find("ready") != std::string::npos; }))
            return state.SkipWithError("an item did not start");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the bars settle with their 20 icons
    const double frame_ms = refresh_interval_ms(*s);

    for (auto _ : state) {
        const int seconds = 60;
        // cpu_ms is read as a running total, so each phase takes a difference. The still phase
        // comes first, before any item has been told to animate.
        const double idle0 = shelltest::cpu_ms(s->shell.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double idle = shelltest::cpu_ms(s->shell.pid) - idle0;

        // Every bar commit of the first screen while the icons change, by number.
        std::map<std::uint64_t, std::int64_t> commits;
        // Entries are keyed by commit number, so overlapping histories from successive polls merge
        // without duplicates.
        auto poll = [&] {
            for (const shelltest::Layer_Seen& l : s->layers()) {
                if (l.ns != "tanvo-shell" || l.output != here || !l.mapped) continue;
                // With 130 commits and 64 times kept, the oldest time belongs to number 67.
                const std::uint64_t first_no = l.commits - l.commit_ms.size() + 1;
                for (std::size_t k = 0; k < l.commit_ms.size(); ++k) commits[first_no + k] = l.commit_ms[k];
            }
        };
        const double busy0 = shelltest::cpu_ms(s->shell.pid);
        // Taken before the commands go out, so that the first change of each item falls inside the
        // window.
        const std::int64_t from_ms = mono_ms();
        for (const Item& it : items) it.say("animate 200");
        const auto t0 = Clock::now();
        while (Clock::now() < t0 + std::chrono::seconds(seconds)) {
            // Polling often matters: a commit that leaves the bounded history between two polls
            // would be missing from the map.
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const Item& it : items) it.say("animate 0");
        const std::int64_t until_ms = mono_ms();
        // Read before the settling second below, so that the second does not count as changing
        // time.
        const double busy = shelltest::cpu_ms(s->shell.pid) - busy0;
        // One more second of polling catches the commits that answer the last changes.
        const auto settle = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < settle) poll(), std::this_thread::sleep_for(std::chrono::milliseconds(5));

        std::vector<std::int64_t> times;
        for (const auto& [_, ms] : commits) times.push_back(ms);
        // The map is ordered by number; lower_bound below needs the times themselves in order.
        std::sort(times.begin(), times.end());
        std::vector<double> frames;
        int changes = 0, unseen = 0;
        for (const Item& it : items)
            for (std::int64_t t : change_times(it.process.log_text())) {
                // Changes logged outside the animated phase are left out, among them those made
                // while the stop commands were still taking effect.
                if (t < from_ms || t > until_ms) continue;
                ++changes;
                // The first commit at or after the change: with commits at 100, 116 and 133, a
                // change at 110 gets 116. Several changes may share one commit.
                auto c = std::lower_bound(times.begin(), times.end(), t);
                if (c == times.end()) {
                    // Counted apart, so a change without a later commit does not enter the
                    // percentiles.
                    ++unseen;
                    continue;
                }
                // With 16 ms per frame, 6 ms gives 0.375 and counts as 1, 20 ms as 2.
                frames.push_back(std::max(1.0, std::ceil(double(*c - t) / frame_ms)));
            }
        state.counters["cpu_changing_ms"] = busy;
        state.counters["cpu_still_ms"] = idle;
        state.counters["changing/still"] = idle > 0 ? busy / idle : 0;
        state.counters["changes"] = changes;
        state.counters["commits"] = double(commits.size());
        state.counters["unseen"] = unseen;
        state.counters["p50_frames"] = percentile(frames, 0.5);
        state.counters["p95_frames"] = percentile(frames, 0.95);
        state.counters["max_frames"] = percentile(frames, 1.0);
        state.counters["frame_ms"] = frame_ms;
        // The two phases of 60 s each; starting up and settling are not part of the reported time.
        state.SetIterationTime(2.0 * seconds);
    }
    state.SetLabel(
        "20 tray items on 2 bars, each changing its 22-pixel icon every 200 ms for 60 s: the shell's CPU time then "
        "(cpu_changing_ms) beside 60 s of the same items still (cpu_still_ms), and each change to the first commit "
        "of the first bar after it in refresh intervals (floor 1)");
}

}  // namespace

// A fixed count, since each iteration already averages 200 conversions and 200 copies.
BENCHMARK(BM_Argb_To_Rgba_512_Beside_A_Copy)->Iterations(5)->Unit(benchmark::kMillisecond);
// One iteration takes over two minutes, so it is run once and reports the time set by hand.
BENCHMARK(BM_Tray_Twenty_Items_Changing_Icons)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
