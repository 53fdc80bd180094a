// A text area over a 10 MB, 200,000-line document: loading, the first paint list,
// keystrokes in the middle of the file (key to paint list) and paging.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "veska/edit/text_area.hpp"
#include "veska/text/text_engine.hpp"

using namespace veska;

namespace {

constexpr int line_count = 200000;
constexpr Vec2 window{1000, 800};

// 200,000 lines of 51 bytes and a line feed: about 10 MB.
const std::string& big_text() {
    static const std::string text = [] {
        std::string t;
        t.reserve(static_cast<std::size_t>(line_count) * 52);
        const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
        for (int i = 0; i < line_count; ++i) {
            std::string line = "    ";
            for (int w = 0; line.size() < 51; ++w) {
                line += words[(i + w) % 8];
                line += ' ';
            }
            line.resize(51);
            t += line;
            if (i + 1 < line_count) t += '\n';
        }
        return t;
    }();
    return text;
}

struct Editor {
    Text_Engine engine;
    std::unique_ptr<Ui> ui;
    Document doc;
    Node n{};

    Editor() {
        text_engine_init(engine, std::pmr::get_default_resource());
        ui = std::make_unique<Ui>();
        text_engine_attach(ui->tree, engine);
        doc = document_make(big_text());
    }
    ~Editor() {
        ui.reset();
        text_engine_destroy(engine);
    }
    // One view pass, layout and paint list, as a frame makes them.
    std::size_t frame() {
        build_begin(*ui);
        n = area_build(*ui, &doc, {.flex = 1, .mono = true, .def_wrap = false, .def_min_lines = 10});
        build_finish(*ui);
        layout(*ui, window);
        emit_dirty_layers(ui->tree);
        std::vector<Draw_Cmd> list;
        flatten_frame(ui->tree, list);
        return list.size();
    }
};

void BM_Load(benchmark::State& st) {
    const std::string& text = big_text();
    for (auto _ : st) {
        Document d = document_make(text);
        benchmark::DoNotOptimize(d.blocks.size());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_FirstPaintList(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        auto e = std::make_unique<Editor>();
        st.ResumeTiming();
        benchmark::DoNotOptimize(e->frame());
        st.PauseTiming();
        e.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPaintList)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 keystrokes in the middle of the file, each followed by a frame: words, with a
// line break after every 40 characters.
void BM_KeystrokesMidFile(benchmark::State& st) {
    Editor e;
    e.frame();
    set_focus(e.ui->tree, e.n, false);
    Text_Area_State& s = *area_state(e.ui->tree, e.n);
    area_move(e.ui->tree, e.n, s, line_count / 2, 10, false, false);
    e.frame();
    std::vector<double> ms;
    for (auto _ : st) {
        ms.clear();
        for (int k = 0; k < 1000; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            e.ui->tree.now_ms += 16;
            if (k % 41 == 40)
                text_area_key(*e.ui, Key::Enter, {});
            else
                text_area_type(*e.ui, k % 6 == 5 ? " " : "x");
            e.frame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    st.counters["p50_ms"] = ms[ms.size() / 2];
    st.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_KeystrokesMidFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// Page_Down through 100 viewports, a frame after each.
void BM_Paging(benchmark::State& st) {
    Editor e;
    e.frame();
    set_focus(e.ui->tree, e.n, false);
    for (auto _ : st) {
        for (int k = 0; k < 100; ++k) {
            text_area_key(*e.ui, Key::Page_Down, {});
            e.frame();
        }
    }
    st.counters["caret_line"] = static_cast<double>(area_state(e.ui->tree, e.n)->caret.block);
}
BENCHMARK(BM_Paging)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
