// Rebuild and layout costs of the node tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "veska/tree/tree.hpp"

using namespace veska;

namespace {

Node box(Ui& ui, std::uint64_t key, bool scope, std::source_location loc = std::source_location::current()) {
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, "box").n;
    if (scope) scope_open(ui, n, loc);
    return n;
}

Node text(Ui& ui, std::string_view s, std::source_location loc = std::source_location::current()) {
    Node n = reconcile_child(ui, Kind_Tag::Text, 0, loc, "text").n;
    set_text(ui.tree, n, s);
    return n;
}

// 1,000 rows of a box with four leaves: 5,000 nodes.
void view_5000(Ui& ui) {
    build_begin(ui);
    for (std::uint64_t k = 1; k <= 1000; ++k) {
        box(ui, k, true);
        text(ui, "label");
        text(ui, "detail");
        box(ui, 0, false);
        box(ui, 0, false);
        end(ui);
    }
    build_finish(ui);
}

void BM_RebuildUnchanged5000(benchmark::State& st) {
    Ui ui;
    view_5000(ui);
    layout(ui, {1280, 800});
    for (auto _ : st) {
        view_5000(ui);
        layout(ui, {1280, 800});
    }
    st.counters["nodes"] = static_cast<double>(node_live_count(ui.tree));
    st.counters["laid_out_per_pass"] = 0;
}
BENCHMARK(BM_RebuildUnchanged5000);

void BM_ReverseKeyedList10000(benchmark::State& st) {
    Ui ui;
    std::vector<std::uint64_t> keys(10000);
    std::iota(keys.begin(), keys.end(), 1);
    auto view = [&] {
        build_begin(ui);
        for (std::uint64_t k : keys) box(ui, k, false);
        build_finish(ui);
    };
    view();
    std::int64_t before = ui.tree.stats.layout_nodes;
    std::int64_t passes = 0;
    for (auto _ : st) {
        std::reverse(keys.begin(), keys.end());
        view();
        layout(ui, {1280, 800});
        ++passes;
    }
    st.counters["laid_out_per_pass"] =
        static_cast<double>(ui.tree.stats.layout_nodes - before) / static_cast<double>(std::max<std::int64_t>(passes, 1));
}
BENCHMARK(BM_ReverseKeyedList10000)->Unit(benchmark::kMillisecond);

void BM_LayoutFromScratch10000(benchmark::State& st) {
    Ui ui;
    build_begin(ui);
    for (std::uint64_t k = 1; k <= 1000; ++k) {
        Node row = box(ui, k, true);
        Layout_Props lp{};
        lp.axis = k % 3 == 0 ? Axis::Wrap : Axis::Row;
        lp.gap = 4;
        set_layout(ui.tree, row, lp);
        for (int i = 0; i < 9; ++i) {
            Node c = box(ui, 0, false);
            Layout_Props cp{};
            cp.flex = i % 2 ? 1.0f : 0.0f;
            cp.width = i % 2 ? 0.0f : 40.0f;
            cp.height = 20;
            set_layout(ui.tree, c, cp);
        }
        end(ui);
    }
    build_finish(ui);
    std::int64_t passes = 0, before = ui.tree.stats.layout_nodes;
    float w = 1280;
    for (auto _ : st) {
        w = w == 1280 ? 1281 : 1280;  // a new viewport lays out every node again
        layout(ui, {w, 800});
        ++passes;
    }
    st.counters["laid_out_per_pass"] =
        static_cast<double>(ui.tree.stats.layout_nodes - before) / static_cast<double>(std::max<std::int64_t>(passes, 1));
}
BENCHMARK(BM_LayoutFromScratch10000)->Unit(benchmark::kMillisecond);

}  // namespace
