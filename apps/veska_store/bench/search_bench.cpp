// Search as the user types: every prefix of a ten-letter word over the system's DEP-11
// catalogue (where the machine has one) and a generated Flathub catalogue of 10,000 apps,
// p50 and p99 per keystroke against a 2 ms budget, beside warm `apt-cache search` of the
// same prefixes; and the catalogue's load time. Then the same typing in the store's window,
// built and laid out without a surface after each letter (update, view and layout; the
// drawing and the compositor's commit are not in it), p50 and p99 against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/search/search.hpp"
#include "apps/veska_store/state/state.hpp"
#include "veska/tree/tree.hpp"
#include "sys/spawn/spawn.hpp"

using namespace veska_store;
using clock_type = std::chrono::steady_clock;

namespace {

// Ten letters give ten searches a round, from "c" to the whole word.
constexpr std::string_view WORD = "calculator";
constexpr double BUDGET_MS = 2.0;

// Builds AppStream XML for `n` apps. The fixed seed makes the same catalogue on each run, so times
// can be compared between runs.
std::string generated_appstream(int n) {
    static const char* words[] = {"photo", "editor", "music", "player", "office", "game", "chess", "terminal",
                                  "browser", "mail", "calendar", "notes", "paint", "video", "calculator", "maps"};
    std::mt19937 rng(7);
    std::string xml = "<components>\n";
    for (int i = 0; i < n; ++i) {
        // The 16 is the length of `words` and has to change with it. With two draws per app,
        // "calculator" turns up in about 31 of 256 apps, so some 1,200 of 10,000, which gives even
        // the full word many matches.
        std::string a = words[rng() % 16], b = words[rng() % 16];
        // The running number keeps ids unique although the words repeat.
        std::string id = "org.bench." + a + std::to_string(i);
        xml += "<component type=\"desktop-application\"><id>" + id + "</id><name>" + a + " " + b + " " +
               std::to_string(i) + "</name><summary>A " + b + " for your " + a +
               "</summary><categories><category>Utility</category></categories><keywords><keyword>" + b +
               "</keyword></keywords><bundle type=\"flatpak\">app/" + id + "/x86_64/stable</bundle>"
               "<icon type=\"stock\">x</icon></component>\n";
    }
    return xml + "</components>\n";
}

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Quantiles {
    double p50 = 0, p99 = 0;
};
// Takes its own copy to sort, so the caller's order stays. `v` must not be empty. With 200 samples
// p50 is `v[100]` and p99 is `v[198]`, the second slowest; with 100 samples p99 is `v[99]`, the
// slowest.
Quantiles quantiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

void BM_SearchAsYouType(benchmark::State& state) {
    // The load time covers reading the system's catalogue, generating and parsing the XML, and
    // merging the two.
    auto t0 = clock_type::now();
    Dep11_Read deb = dep11_load();
    std::vector<App> flat = appstream_scan(generated_appstream(10000), "/nonexistent");
    Catalog cat = merge(std::move(deb.apps), std::move(flat));
    double load = ms(clock_type::now() - t0);
    // What of the load the letters take: counted once more over the same catalogue.
    t0 = clock_type::now();
    index_letters(cat);
    const double letters = ms(clock_type::now() - t0);
    std::vector<double> ours;
    std::vector<std::vector<double>> per_prefix(WORD.size());
    for (auto _ : state) {
        for (std::size_t n = 1; n <= WORD.size(); ++n) {
            auto a = clock_type::now();
            auto r = search(cat, WORD.substr(0, n));
            // Keeps the compiler from dropping a search whose result is not used. The clock is
            // read before `r` goes out of scope, so freeing the result is not counted.
            benchmark::DoNotOptimize(r);
            ours.push_back(ms(clock_type::now() - a));
            per_prefix[n - 1].push_back(ours.back());
        }
    }
    // Where the tail is: each prefix's median and slowest time.
    std::printf("\ntanvo-store, per prefix (median / slowest ms):");
    for (std::size_t n = 0; n < per_prefix.size(); ++n) {
        // A sorted copy gives the median in the middle and the slowest time at the end.
        std::vector<double> v = per_prefix[n];
        std::sort(v.begin(), v.end());
        // The precision sets how many letters are printed, as a prefix has no terminating zero of
        // its own.
        std::printf(" %.*s %.2f/%.2f", int(n + 1), WORD.data(), v[v.size() / 2], v.back());
    }
    std::printf("\n");
    std::vector<double> apt;
    // Two of the three rounds are kept, so at most 20 samples. A run that fails ends its round,
    // and when none succeeds `apt` stays empty and the comparison below is left out.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t n = 1; n <= WORD.size(); ++n) {
            spawn::Options o;
            o.argv = {"apt-cache", "search", std::string(WORD.substr(0, n))};
            // The matches are thrown away, so no time goes into collecting them.
            o.out = spawn::Output::Null;
            o.err = spawn::Output::Null;
            auto a = clock_type::now();
            if (!spawn::run(o, std::chrono::seconds(60))) break;
            if (round > 0) apt.push_back(ms(clock_type::now() - a));  // the first round warms the cache
        }
    }
    Quantiles q = quantiles(ours);
    state.counters["apps"] = static_cast<double>(cat.apps.size());
    state.counters["load_ms"] = load;
    state.counters["letters_ms"] = letters;
    state.counters["p50_ms"] = q.p50;
    state.counters["p99_ms"] = q.p99;
    // A share, where 1 is the whole budget: a p99 of 1 ms gives 0.5. It is reported only and fails
    // nothing.
    state.counters["p99_of_budget"] = q.p99 / BUDGET_MS;
    std::printf("\ntanvo-store: every prefix of \"%.*s\" searched in process over %zu apps (this system's DEP-11, "
                "if any, and 10,000 generated Flathub apps): p50 %.2f ms, p99 %.2f ms per keystroke\n",
                int(WORD.size()), WORD.data(), cat.apps.size(), q.p50, q.p99);
    if (!apt.empty()) {
        Quantiles a = quantiles(apt);
        std::printf("apt-cache search: the same prefixes, a warm process each, over this system's apt lists (other "
                    "data, and a process start each): p50 %.2f ms, p99 %.2f ms; ratios %.1fx and %.1fx\n",
                    a.p50, a.p99, a.p50 / q.p50, a.p99 / q.p99);
        state.counters["apt_cache_p50_ratio"] = a.p50 / q.p50;
        state.counters["apt_cache_p99_ratio"] = a.p99 / q.p99;
    }
}
// The fixed count gives 20 rounds of ten prefixes, the 200 samples behind the quantiles.
BENCHMARK(BM_SearchAsYouType)->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr double FRAME_MS = 1000.0 / 60;

void BM_TypingInTheWindow(benchmark::State& state) {
    // Only generated apps are used here, so the catalogue's size does not depend on the machine.
    auto cat = std::make_shared<Catalog>(merge({}, appstream_scan(generated_appstream(10000), "/nonexistent")));
    veska_store::State s = init();
    update(s, Msg{msg::Loaded{.cat = cat, .marks = std::make_shared<Marks>()}});
    veska::Ui ui;
    // One window build without drawing. `view` has to run between `build_begin` and
    // `build_finish`, and the layout uses the same size as the viewport.
    auto frame = [&] {
        ui.tree.viewport = {1180, 780};
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {1180, 780});
    };
    // The first build is done before any timing, so the first letter does not pay for it.
    frame();
    std::vector<double> per_key;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= WORD.size(); ++n) {
            auto a = clock_type::now();
            // The message carries no text, so the query has to be in the state before `update`
            // runs.
            veska::text_set(s.query, WORD.substr(0, n));
            update(s, Msg{msg::Query_Changed{}});
            frame();
            per_key.push_back(ms(clock_type::now() - a));
        }
        // Clearing the field is not timed; it lets every round start again from an empty query.
        veska::text_set(s.query, "");
        update(s, Msg{msg::Query_Changed{}});
        frame();
    }
    Quantiles q = quantiles(per_key);
    state.counters["p50_ms"] = q.p50;
    state.counters["p99_ms"] = q.p99;
    state.counters["p99_of_frame"] = q.p99 / FRAME_MS;
    std::printf("\ntanvo-store window: every prefix of \"%.*s\" typed over %zu apps, the state updated, the "
                "window built and laid out at 1180x780 (not drawn): p50 %.2f ms, p99 %.2f ms per keystroke, "
                "%.0f%% of a 16.7 ms frame at p99\n",
                int(WORD.size()), WORD.data(), cat->apps.size(), q.p50, q.p99, 100 * q.p99 / FRAME_MS);
}
// Ten rounds of ten letters give 100 samples, so the p99 here is the slowest one.
BENCHMARK(BM_TypingInTheWindow)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
