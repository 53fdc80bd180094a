// Rebuild and layout costs of the node tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <string>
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

// A text at the size of a body's, 8 pixels a letter and 20 a line where no engine measures.
Node body_text(Ui& ui, std::string_view s, std::source_location loc = std::source_location::current()) {
    Node n = text(ui, s, loc);
    std::get<Text_Kind>(node_get(ui.tree, n)->kind).size = 16;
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

// 300 cards as a page of questions and settings shows them: each a column of bounded height
// holding a title, a body of 40 to 3,000 letters, a label beside an icon, a list that scrolls
// and a row of buttons, so that every card shares its height among the children that can give
// room; all laid out again at each pass.
void BM_BoundedCards300(benchmark::State& st) {
    Ui ui;
    std::string letters(3000, 'a');
    for (std::size_t i = 0; i < letters.size(); i += 7) letters[i] = ' ';
    auto laid = [&](Node n, const Layout_Props& lp) {
        set_layout(ui.tree, n, lp);
        return n;
    };
    build_begin(ui);
    laid(box(ui, 1, true), {.axis = Axis::Wrap, .gap = 8});
    for (std::uint64_t k = 1; k <= 300; ++k) {
        laid(box(ui, k, true), {.width = 300, .max_h = 260, .padding = {10, 10, 10, 10}, .gap = 6});
        Node title = body_text(ui, "A question");
        std::get<Text_Kind>(node_get(ui.tree, title)->kind).nowrap = true;
        body_text(ui, std::string_view(letters).substr(0, 40 + (k * 97) % 2960));
        laid(box(ui, 1, true), {.axis = Axis::Row, .gap = 6});
        laid(box(ui, 0, false), {.width = 20, .height = 20});
        laid(body_text(ui, std::string_view(letters).substr(0, 20 + k % 80)), {.flex = 1});
        end(ui);
        Node list = box(ui, 2, true);
        node_get(ui.tree, list)->set(Node_Flag::Scroll_V);
        for (int i = 0; i < 8; ++i) laid(box(ui, 0, false), {.height = 18});
        end(ui);
        laid(box(ui, 3, true), {.axis = Axis::Row, .gap = 6});
        for (int i = 0; i < 2; ++i) laid(box(ui, 0, false), {.width = 60, .height = 28});
        end(ui);
        end(ui);
    }
    end(ui);
    build_finish(ui);
    layout(ui, {1280, 800});
    std::int64_t passes = 0, before = ui.tree.stats.layout_nodes;
    for (auto _ : st) {
        mark_all_layout_dirty(ui.tree);  // every card laid out again
        layout(ui, {1280, 800});
        ++passes;
    }
    st.counters["nodes"] = static_cast<double>(node_live_count(ui.tree));
    st.counters["laid_out_per_pass"] = static_cast<double>(ui.tree.stats.layout_nodes - before) /
                                       static_cast<double>(std::max<std::int64_t>(passes, 1));
}
BENCHMARK(BM_BoundedCards300)->Unit(benchmark::kMillisecond);

// Bounded columns nested 24 deep, each holding the next and a line under it, a paragraph at the
// bottom: the whole laid out again as the window's width changes.
void BM_NestedBoundedColumns24(benchmark::State& st) {
    Ui ui;
    build_begin(ui);
    Node outer = box(ui, 1, true);
    set_layout(ui.tree, outer, {.height = 600});
    for (int i = 0; i < 24; ++i) {
        box(ui, 1, true);
        body_text(ui, "a line under the next column");
    }
    body_text(ui, std::string(4000, 'p'));
    body_text(ui, "the end");
    for (int i = 0; i < 24; ++i) end(ui);
    end(ui);
    build_finish(ui);
    std::int64_t passes = 0, before = ui.tree.stats.layout_nodes;
    float w = 1280;
    for (auto _ : st) {
        w = w == 1280 ? 1281 : 1280;
        layout(ui, {w, 800});
        ++passes;
    }
    st.counters["nodes"] = static_cast<double>(node_live_count(ui.tree));
    st.counters["laid_out_per_pass"] = static_cast<double>(ui.tree.stats.layout_nodes - before) /
                                       static_cast<double>(std::max<std::int64_t>(passes, 1));
}
BENCHMARK(BM_NestedBoundedColumns24)->Unit(benchmark::kMillisecond);

}  // namespace
