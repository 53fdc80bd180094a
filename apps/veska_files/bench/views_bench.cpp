// The window's view in a folder of 100,000 entries, as a table and as an icon grid, against
// the frame budget of a 144 Hz screen (6.9 ms). Each row measures 1,000 passes of one kind:
//   pass:   a view pass with nothing changed (build, layout)      beside the 6.9 ms budget
//   scroll: a page scrolled down (or back up at the end), a pass  beside the 6.9 ms budget
// and reports the median and the 99th percentile of one pass, and p99 ÷ budget as `ratio`
// (below 1: within a frame). Not part of CI: `./dev bench veska_files_views`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <format>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"

namespace {

constexpr int entries = 100'000, passes = 1000;
constexpr double budget_ms = 1000.0 / 144;

struct Rig {
    veska_files::State s;
    veska::Ui ui;
    explicit Rig(bool grid) {
        s.spare_win = std::make_unique<veska_files::Window>();
        veska_files::win_add(s, "/srv/many", "");
        s.win = s.windows[0].get();
        for (int i = 0; i < entries; ++i) {
            veska_files::File_Entry e;
            e.name = std::format("photo {:06}.jpg", i);
            e.name_lower = e.name;
            e.size = i * 1024;
            e.mtime = 1'700'000'000'000'000'000 + std::int64_t(i) * 1'000'000'000;
            s.win->entries.push_back(std::move(e));
        }
        veska_files::rebuild_rows(s, {});
        s.win->grid = grid;
        ui.surface_tag = std::uint64_t(s.win->id);
    }
    void pass() {
        veska::build_begin(ui);
        veska_files::view(s, veska::Ui_Of<veska_files::Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {1180, 740});
        ui.msgs.clear();
    }
    // The listing's scrolling area: the one that holds the first row.
    veska::Node area() {
        veska::Node hit{};
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(ui.tree, n)); n = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str.starts_with("photo "))
                    hit = veska::scroll_ancestor(ui.tree, n);
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        return hit;
    }
};

void views(benchmark::State& state, bool grid, bool scroll) {
    Rig r(grid);
    r.pass();
    r.pass();
    const veska::Node area = r.area();
    std::vector<double> ms;
    ms.reserve(passes);
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < passes; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (scroll) veska::scroll_by(r.ui, area, {0, i % 200 < 100 ? 600.0f : -600.0f});
            r.pass();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::ranges::sort(ms);
        state.SetIterationTime(ms[ms.size() / 2] / 1000);
    }
    const double p50 = ms[ms.size() / 2], p99 = ms[ms.size() * 99 / 100];
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["budget_ms"] = budget_ms;
    state.counters["ratio"] = p99 / budget_ms;
    state.SetLabel(std::format("{} {} of 100,000 entries vs one 144 Hz frame", grid ? "grid" : "table",
                               scroll ? "page scroll and pass" : "view pass"));
}

#define VIEWS(name, grid, scroll) \
    BENCHMARK_CAPTURE(views, name, grid, scroll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

VIEWS(table_pass, false, false);
VIEWS(table_scroll, false, true);
VIEWS(grid_pass, true, false);
VIEWS(grid_scroll, true, true);

}  // namespace
