// The taskbar's groups and its bar under retitling windows.
// - Groups: taskbar_entries with 50 pins (40 installed) and 300 windows of 80 applications
//   on two screens, beside the least work that gives the same groups: one hash map from
//   the lower-cased app id to its windows, then the pins in order and the rest by their
//   earliest window. Both sides answer for screen "A"; the groups are checked equal first.
// - Retitles: the shell in the software compositor with a taskbar on each of two screens,
//   60 windows (one cell each) on the first, all retitled together every 100 ms for 5 s:
//   the bar's commits per second on each screen beside the 10 batches a second the titles
//   allow, and for each batch the time to the first bar commit after it in refresh
//   intervals (never fewer than one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "apps/tanvo_shell/testing/session.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "comp/ipc/ipc.hpp"
#include "xdg-shell-client-protocol.h"

namespace {

using namespace tanvo_shell;
using shelltest::mono_ms;
using shelltest::percentile;
using shelltest::refresh_interval_ms;
using Clock = std::chrono::steady_clock;

// ---- groups ----

struct Desk {
    // The pins and installed applications that both sides read; taskbar_entries takes the whole
    // State, plain_groups only these two parts of it.
    State s;
    panelconf::Bar bar = shelltest::bar("b", "");
    std::vector<veska::Toplevel_Info> windows;
};

// Builds the same desk on each run: a fixed seed drives the pseudo-random choices, so two runs
// time the same work.
Desk desk() {
    Desk d;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    for (int i = 0; i < 80; ++i) {
        std::string id = "org.example.App" + std::to_string(i);
        list->apps.push_back(appdb::App{.name = "App " + std::to_string(i), .id = id});
    }
    // The sort is by text, so "App 10" comes before "App 2" and a position is not the
    // application's number. The index below stores positions and therefore has to be filled after
    // the sort.
    std::sort(list->apps.begin(), list->apps.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < list->apps.size(); ++i) {
        // Keys are lower-cased because plain_groups lower-cases a pin before it looks it up; a key
        // in mixed case would make an installed pin count as missing.
        std::string low = list->apps[i].id;
        std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
        list->index[low] = std::ptrdiff_t(i);
    }
    db->list = list;
    d.s.apps = db;
    // 40 installed pins, then 10 of applications that are not installed.
    for (int i = 0; i < 40; ++i) d.s.pins.push_back("org.example.App" + std::to_string(i * 2));
    // No application in the list has these ids, so plain_groups gives such a pin a group only if
    // it has windows.
    for (int i = 0; i < 10; ++i) d.s.pins.push_back("gone.App" + std::to_string(i));
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (std::uint64_t id = 1; id <= 300; ++id) {
        std::string app = next() % 10 == 0 ? "gone.App" + std::to_string(next() % 10)
                                           : "org.example.App" + std::to_string(next() % 80);
        // Some ids come in capitals, so a grouping that compared bytes would split
        // ORG.EXAMPLE.APP7 from org.example.App7.
        if (next() % 3 == 0) std::transform(app.begin(), app.end(), app.begin(), ::toupper);
        // Ids fall from 997 to 100 down the list, so a group's earliest window is the last one met
        // and its smallest id has to be searched for. No id is 0, the value Plain_Group::first
        // uses for "none yet".
        d.windows.push_back({.id = 1000 - id * 3,
                             .title = "Window " + std::to_string(id),
                             .app_id = app,
                             .outputs = {next() % 4 == 0 ? "B" : "A"}});
    }
    return d;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The same groups with one hash map: id → windows in list order, then pins in order (an
// uninstalled one only with windows), then the others by their earliest window.
struct Plain_Group {
    // Spelled as the first window in the list spells it, until a pin for the same application puts
    // its own spelling here.
    std::string id;
    // Pointers into Desk::windows, valid only while that vector lives and is not changed.
    std::vector<const veska::Toplevel_Info*> windows;
    // The smallest window id in the group, 0 while it has none.
    std::uint64_t first = 0;
};
std::vector<Plain_Group> plain_groups(const Desk& d, std::string_view screen) {
    std::unordered_map<std::string, Plain_Group> by_id;
    for (const veska::Toplevel_Info& w : d.windows) {
        // A window may list several screens; it counts if the asked one is among them.
        if (std::find(w.outputs.begin(), w.outputs.end(), screen) == w.outputs.end()) continue;
        // The first window of an application creates its group here; later ones in any letter case
        // find the same entry.
        Plain_Group& g = by_id[lower(w.app_id)];
        if (g.id.empty()) g.id = w.app_id;
        g.windows.push_back(&w);
        // Windows 997 and then 994 leave 994. The test for 0 is needed because a plain minimum
        // would stay at 0.
        g.first = g.first ? std::min(g.first, w.id) : w.id;
    }
    std::vector<Plain_Group> out;
    for (const std::string& pin : d.s.pins) {
        auto it = by_id.find(lower(pin));
        const bool installed = d.s.apps->list->index.contains(lower(pin));
        // A pin without windows on this screen still gets an empty group if it is installed, and
        // nothing at all if it is not.
        if (it == by_id.end()) {
            if (installed) out.push_back({pin, {}, 0});
            continue;
        }
        it->second.id = pin;
        // The group is moved out and its entry erased, so what stays in by_id after the loop is
        // exactly the applications without a pin.
        out.push_back(std::move(it->second));
        by_id.erase(it);
    }
    std::vector<Plain_Group> rest;
    for (auto& [_, g] : by_id) rest.push_back(std::move(g));
    // A hash map's order of iteration is arbitrary; sorting by the earliest window gives the rest
    // a fixed order, and two groups cannot tie because window ids are distinct.
    std::sort(rest.begin(), rest.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (Plain_Group& g : rest) out.push_back(std::move(g));
    return out;
}

// Compares order as well as content: group i must have the same id, apart from letter case, and
// the same windows in the same order. Sizes are compared first, so the indexing stays in bounds.
bool same_groups(const std::vector<Taskbar_Group>& a, const std::vector<Plain_Group>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i].id) != lower(b[i].id) || a[i].windows.size() != b[i].windows.size()) return false;
        for (std::size_t k = 0; k < a[i].windows.size(); ++k)
            if (a[i].windows[k].id != b[i].windows[k]->id) return false;
    }
    return true;
}

// Times both sides over one Desk within the same iteration, so that their ratio comes from the
// same run and the same input.
void BM_Taskbar_Groups_Beside_One_Hash_Map(benchmark::State& state) {
    const Desk d = desk();
    auto ours = taskbar_entries(d.s, d.bar, "A", d.windows);
    auto plain = plain_groups(d, "A");
    // Checked before the timing starts, since a ratio between two different results would mean
    // nothing.
    if (!same_groups(ours, plain)) return state.SkipWithError("the two sides give different groups");
    // One call is short beside the cost and jitter of reading the clock, so each reading spans
    // 2000 calls and is divided by them.
    const int rounds = 2000;
    double ours_ns = 0, plain_ns = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // DoNotOptimize makes the result count as used; without it the compiler could drop the
        // call.
        for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(taskbar_entries(d.s, d.bar, "A", d.windows));
        auto t1 = Clock::now();
        for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(plain_groups(d, "A"));
        auto t2 = Clock::now();
        ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
        plain_ns += std::chrono::duration<double, std::nano>(t2 - t1).count() / rounds;
    }
    state.counters["groups"] = double(ours.size());
    // The sum grows by one mean per iteration and kAvgIterations divides it by their number: five
    // means of 8000 ns add up to 40000, become 40 and are shown as 8 µs.
    state.counters["taskbar_us"] = benchmark::Counter(ours_ns / 1000, benchmark::Counter::kAvgIterations);
    state.counters["hash_map_us"] = benchmark::Counter(plain_ns / 1000, benchmark::Counter::kAvgIterations);
    // Both sums cover the same iterations, so the number of iterations cancels out and no
    // averaging flag is needed.
    state.counters["taskbar/hash_map"] = plain_ns > 0 ? ours_ns / plain_ns : 0;
    state.SetLabel(
        "50 pins, 300 windows of 80 apps on 2 screens, groups of screen A: taskbar_entries (taskbar_us) "
        "beside one hash map of lower-cased ids, pins, then the rest by earliest window (hash_map_us); "
        "taskbar_entries copies each window's record into its group, the hash map keeps pointers");
}

// ---- retitles ----

// The shell's bar on each screen.
std::map<std::string, shelltest::Layer_Seen> bars_of(const shelltest::Session& s) {
    std::map<std::string, shelltest::Layer_Seen> out;
    // Other namespaces and unmapped layers are passed over, so a screen whose bar is not up has no
    // entry; callers test for that with size() or contains().
    for (shelltest::Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped) out[l.output] = std::move(l);
    return out;
}

// Retitles the windows on a fixed schedule while poll() matches each batch to the bar's commit
// history; the figures are then read from the totals before and after.
void BM_Taskbar_Bar_Under_Retitles(benchmark::State& state) {
    // The static initialiser runs once per process, however often the function is entered; the
    // comma gives it a value to store.
    static bool isolated = (testkit::isolate_environment(), true);
    (void)isolated;
    auto s = shelltest::start(2, {{"panels.conf", "version = 3\norder = top\n"},
                                  {"panels/top.conf",
                                   "edge = top\nsize = 40\noutputs = all\nstart = taskbar\n"
                                   "taskbar.group = window\n"}});
    if (!s || !shelltest::run_shell(*s)) return state.SkipWithError("the session did not start");
    auto screens = s->screens();
    if (screens.size() != 2) return state.SkipWithError("two screens were asked for");
    const std::string here = screens[0].name;
    // Both bars must be mapped before the windows open, because the figures compare the two
    // screens.
    if (!shelltest::eventually([&] { return bars_of(*s).size() == 2; }))
        return state.SkipWithError(("the bars did not map: " + s->shell_log()).c_str());
    auto app = comptest::connect(*s->comp);
    if (!app) return state.SkipWithError("no client connection");
    std::vector<std::unique_ptr<comptest::Window>> windows;
    for (int i = 0; i < 60; ++i) {
        auto w = comptest::open_window(*app, ("bench.app" + std::to_string(i)).c_str(), 200, 150);
        if (!w) return state.SkipWithError("a window did not open");
        xdg_toplevel_set_title(w->toplevel, ("Document " + std::to_string(i)).c_str());
        w->draw();
        windows.push_back(std::move(w));
    }
    // After the round trip the compositor has handled the windows' requests, so the settling time
    // below starts with all the titles in place.
    app->roundtrip();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the bar settles with its 60 cells
    const double frame_ms = refresh_interval_ms(*s);

    for (auto _ : state) {
        struct Batch {
            // Compared directly with commit_ms, so both have to come from the same clock.
            std::int64_t sent_ms;
            std::uint64_t base;  // the bar's commits before it
        };
        std::vector<Batch> pending;
        std::vector<double> frames;
        // Counts batches whose first commit may have dropped out of the history before it was
        // read; their time is an upper bound.
        int coarse = 0;
        auto start = bars_of(*s);
        // Needs a value before the first batch, which takes its base from last.commits.
        shelltest::Layer_Seen last = start[here];
        auto poll = [&] {
            auto b = bars_of(*s);
            // A bar that is gone for a moment leaves the previous reading in place.
            if (!b.contains(here)) return;
            last = b[here];
            // commits is a running total and commit_ms holds the times of the latest ones, so 120
            // commits with 50 times kept means that the first time belongs to number 71.
            const std::uint64_t first_no = last.commits - last.commit_ms.size() + 1;
            // Drops each batch that has its answer and records the delay on the way; one commit
            // may answer several batches.
            std::erase_if(pending, [&](Batch& p) {
                for (std::size_t k = 0; k < last.commit_ms.size(); ++k) {
                    // Both tests are needed: base dates from the last poll, so a commit made
                    // between that poll and the sending has a higher number but an earlier time.
                    if (first_no + k <= p.base || last.commit_ms[k] < p.sent_ms) continue;
                    // With base 70 and a history starting at 75, numbers 71 to 74 were not seen
                    // and one of them may have been the real first answer.
                    coarse += k == 0 && first_no > p.base + 1;
                    // With 16 ms per frame, a delay of 20 ms gives 1.25 and counts as 2; a delay
                    // of 0 is raised to 1.
                    frames.push_back(std::max(1.0, std::ceil(double(last.commit_ms[k] - p.sent_ms) / frame_ms)));
                    return true;
                }
                return false;
            });
        };
        const int batches = 50;
        const auto gap = std::chrono::milliseconds(100);
        const auto t0 = Clock::now();
        for (int b = 0; b < batches; ++b) {
            // Due times are counted from t0, not from the previous batch, so a late one does not
            // shift the rest: batch 3 is due at 300 ms.
            while (Clock::now() < t0 + b * gap) {
                poll();
                app->dispatch_once(2);
            }
            // The batch number is part of the title, so each retitle really changes the text.
            for (int i = 0; i < 60; ++i)
                xdg_toplevel_set_title(windows[std::size_t(i)]->toplevel,
                                       ("Document " + std::to_string(i) + " · " + std::to_string(b)).c_str());
            // libwayland only buffers requests; the flush sends the batch now, and the time is
            // taken right after it.
            wl_display_flush(app->display);
            pending.push_back({mono_ms(), last.commits});
        }
        while (Clock::now() < t0 + batches * gap) poll(), app->dispatch_once(2);
        // Read before the extra wait below, so batches_per_s stays near 10: 50 batches over about
        // 5 s.
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // The last batches get up to two more seconds to be answered; what is still pending then
        // is reported as unseen.
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (!pending.empty() && Clock::now() < end) poll(), app->dispatch_once(2);
        auto after = bars_of(*s);
        for (const auto& [output, l] : after) {
            const double per_s = double(l.commits - start[output].commits) / seconds;
            state.counters[output == here ? "commits_per_s_here" : "commits_per_s_other"] = per_s;
        }
        state.counters["batches_per_s"] = batches / seconds;
        state.counters["commits/batches"] = double(after[here].commits - start[here].commits) / batches;
        state.counters["unseen"] = double(pending.size());
        state.counters["coarse"] = double(coarse);
        state.counters["p50_frames"] = percentile(frames, 0.5);
        state.counters["p95_frames"] = percentile(frames, 0.95);
        state.counters["max_frames"] = percentile(frames, 1.0);
        state.counters["frame_ms"] = frame_ms;
        // UseManualTime takes the iteration's time from this call.
        state.SetIterationTime(seconds);
    }
    state.SetLabel(
        "60 windows, one taskbar cell each, on screen 1 of 2, all retitled every 100 ms for 5 s: the bar's "
        "commits per second on each screen beside the batches per second, and each batch to the first bar "
        "commit after it in refresh intervals (floor 1)");
}

}  // namespace

// A fixed count, since each iteration already averages 2000 calls per side.
BENCHMARK(BM_Taskbar_Groups_Beside_One_Hash_Map)->Iterations(5)->Unit(benchmark::kMillisecond);
// One iteration already lasts over 5 s, so the library is kept from repeating it to gather more
// time.
BENCHMARK(BM_Taskbar_Bar_Under_Retitles)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
