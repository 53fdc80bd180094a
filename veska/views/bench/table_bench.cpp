// A table of 100,000 rows: a page scrolled per frame, select-all, and a marquee band
// over 10,000 rows.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include "veska/tree/containers.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/table.hpp"

using namespace veska;

namespace {

// Times three uses of one table through the toolkit's real build, layout and paint steps.
// Bench_Table owns the Ui, the selection and the columns; its constructor runs a first frame,
// which also finds the table's node, so each benchmark starts from a table that is already laid
// out. The benchmarks then drive it by scrolling, by key or by pointer and report a row count as a
// counter.
constexpr std::int64_t rows = 100'000;
constexpr Vec2 window{1280, 800};

struct Bench_Table {
    Ui ui;
    Selection sel{.multi = true};
    std::array<Column, 3> cols{Column{.title = "Name", .sortable = true}, Column{.title = "Size", .width = 120, .numeric = true},
                               Column{.title = "Kind", .width = 160}};
    std::array<char, 32> buf{};
    Node table_node{};

    Bench_Table() { frame(); }
    // One frame: the view, the layout and the paint lists.
    void frame() {
        build_begin(ui);
        container(ui, {.align = Align::Stretch, .flex = 1});
        // Only the rows of the returned range are built, so a frame's cost follows the visible
        // part and not the 100,000 rows.
        List_Range r = table(ui, {.columns = cols, .count = rows, .selection = &sel, .row_height = 28, .flex = 1});
        for (std::int64_t i = r.first; i < r.last; ++i) {
            table_row(ui, i);
            int n = std::snprintf(buf.data(), buf.size(), "file %lld", static_cast<long long>(i));
            cell_text(ui, {buf.data(), static_cast<std::size_t>(n)});
            n = std::snprintf(buf.data(), buf.size(), "%lld kB", static_cast<long long>(i % 977));
            cell_text(ui, {buf.data(), static_cast<std::size_t>(n)}, {.muted = true, .tabular = true});
            cell_text(ui, "Text");
            end(ui);
        }
        end(ui);
        end(ui);
        build_finish(ui);
        layout(ui, window);
        emit_dirty_layers(ui.tree);
        // Taking the first entry is enough because this Ui builds a single table.
        table_node = ui.tree.tables.items.begin()->first;
    }
    Table_State& state() { return *ui.tree.tables.find(table_node); }
};

void BM_TablePagePerFrame(benchmark::State& st) {
    Bench_Table b;
    b.frame();
    Node list = b.state().list;
    float page = b.ui.tree.scrolls.find(list)->viewport.y;
    float y = 0;
    for (auto _ : st) {
        y += page;
        // Wraps to the top once y passes 28 * 99,900 = 2,797,200, so long runs keep scrolling over
        // real rows. The 28 must match `row_height` in frame().
        if (y > 28.0f * (rows - 100)) y = 0;
        scroll_to(b.ui, list, {0, y});
        b.frame();
    }
    st.counters["rows_built"] = static_cast<double>(b.ui.lists.find(list)->last - b.ui.lists.find(list)->first);
}
BENCHMARK(BM_TablePagePerFrame)->Unit(benchmark::kMicrosecond);

void BM_TableSelectAll(benchmark::State& st) {
    Bench_Table b;
    // table_key is given no node, so the focus is put on the table first.
    set_focus(b.ui, b.table_node, false);
    for (auto _ : st) {
        selection_set(b.sel, -1);
        table_key(b.ui, Key::A, Mods{Mod::Ctrl});
        // Emptied in every pass, so messages do not pile up over the iterations.
        b.ui.msgs.clear();
        b.frame();
    }
    st.counters["selected"] = static_cast<double>(b.sel.rows.size());
}
BENCHMARK(BM_TableSelectAll)->Unit(benchmark::kMillisecond);

void BM_TableMarquee10000(benchmark::State& st) {
    Bench_Table b;
    const Node_Data* list = node_get(b.ui.tree, b.state().list);
    Vec2 from{list->abs.x + 40, list->abs.y + 2};
    for (auto _ : st) {
        grid_start_band(b.ui, b.table_node, from);
        // The list scrolled with the band: its end lies 10,000 rows further down.
        grid_marquee_drag(b.ui, {from.x + 100, from.y + 28.0f * 10'000 - 4});
        grid_marquee_release(b.ui);
        b.ui.msgs.clear();
    }
    st.counters["selected"] = static_cast<double>(b.sel.rows.size());
}
BENCHMARK(BM_TableMarquee10000)->Unit(benchmark::kMillisecond);

}  // namespace

