// The compositor the end-to-end benchmarks run their programs in.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/app.hpp"
#include "veska/tree/tree.hpp"

namespace e2e {

// One compositor for every run of every benchmark in the program, in a private environment
// with the icon theme the samples use; the program is started anew each time. None (the
// benchmark skipped with the reason) when the compositor does not start.
inline Session* bench_session(benchmark::State& state) {
    static std::optional<Session> s;
    if (!s) {
        static bool isolated = (testkit::isolate_environment(), true);
        (void)isolated;
        write_icon_fixture(std::getenv("XDG_DATA_HOME"));
        std::string error;
        auto made = start_session(error);
        if (!made) {
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        s.emplace(std::move(*made));
    }
    return &*s;
}

// A plain text file of about `mib` MiB (lines of words, numbered) at `path`, made once.
inline void write_text_file(const std::filesystem::path& path, std::size_t mib) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= (mib << 20)) return;
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t n = 0, i = 0; n < (mib << 20); ++i) {
        line = "Line " + std::to_string(i) + " of plain words that a person might write, with a number " +
               std::to_string(i * 7) + ".\n";
        out << line;
        n += line.size();
    }
}

// The time from a program's start until a capture of its window shows ink in the middle of
// its page, the text drawn (more than 300 pixels unlike the page's right margin in the
// window's middle third), in milliseconds; none, with the reason, when it never does. The
// program is stopped after.
inline std::optional<double> first_ink_ms(Session& s, const std::vector<std::string>& argv,
                                          const std::vector<std::string>& env, std::string_view app_id,
                                          std::string& error) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run_app(s, argv, env, error)) return std::nullopt;
    auto win = wait_window(s, app_id, 1, std::chrono::seconds(60));
    const bool shown =
        win && capture_until(
                   s, win->id,
                   [](const compipc::Picture& p) {
                       const Rgba page = p.at(p.w - 40, p.h / 2);
                       return p.w > 200 && count_unlike(p, 60, p.h / 3, p.w / 3, p.h / 3, page, 60) > 300;
                   },
                   std::chrono::seconds(60))
                   .has_value();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, app_id, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
    if (!shown) {
        error = std::string(app_id) + " never showed the text";
        return std::nullopt;
    }
    return ms;
}

// The median of the times.
inline double median_of(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

// The milliseconds of a program's first view and layout of its state at 1200 × 800,
// without a surface (`view` is the program's view procedure).
template <class Msg, class State, class View>
double first_view_ms(State& s, View view) {
    const auto t0 = std::chrono::steady_clock::now();
    veska::Ui ui;
    ui.tree.viewport = {1200, 800};
    veska::build_begin(ui);
    view(s, veska::Ui_Of<Msg>{&ui});
    veska::build_finish(ui);
    veska::layout(ui, {1200, 800});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Where an opening's time went inside a program, printed.
inline void print_open_phases(const char* program, double load, double adopt, double first) {
    std::printf("\nOpening 50 MiB inside %s: load %.0f ms, the document made %.0f ms, first view and layout %.0f ms\n",
                program, load, adopt, first);
}

// One big text file (TANVO_BENCH_MIB, 50 MiB) opened by our program `exe` and by geany on
// the same compositor, the two taking turns at going first, each iteration one opening of
// each; the medians and their ratio are printed.
inline void open_beside_geany(benchmark::State& state, Session& s, const std::string& exe, std::string_view app_id,
                              const std::vector<std::string>& env, const std::filesystem::path& file) {
    const char* mib_env = std::getenv("TANVO_BENCH_MIB");
    const std::size_t mib = mib_env && *mib_env ? std::size_t(std::atoll(mib_env)) : 50;
    write_text_file(file, mib);
    const bool geany = !spawn::find_in_path("geany").empty();
    std::vector<double> ours, theirs;
    int turn = 0;
    for (auto _ : state) {
        const bool geany_first = turn++ % 2 == 1;
        for (int side : {0, 1}) {
            const int which = geany_first ? 1 - side : side;
            if (which == 1 && !geany) continue;
            std::string error;
            auto ms = which == 0 ? first_ink_ms(s, {exe, file.string()}, env, app_id, error)
                                 : first_ink_ms(s, {"geany", "--new-instance", file.string()}, env, "geany", error);
            if (!ms) {
                state.SkipWithError(error.c_str());
                return;
            }
            (which == 0 ? ours : theirs).push_back(*ms);
        }
        state.SetIterationTime(ours.back() / 1000);
    }
    std::printf("\nOpening a %zu MiB text file, start to the first frame with its text, medians of %zu: %.*s %.0f ms",
                mib, ours.size(), int(app_id.size()), app_id.data(), median_of(ours));
    if (!theirs.empty())
        std::printf(", geany %.0f ms (ratio %.2f)", median_of(theirs), median_of(ours) / median_of(theirs));
    else
        std::printf(" (geany is not installed here)");
    std::printf("\n");
}

}  // namespace e2e
