// A text area over documents of 0.65, 2.6 and 10.4 MB (12,500, 50,000 and 200,000
// lines of 52 bytes): loading, the first paint list, keystrokes in the middle of the
// file (key to paint list, p50 and p99 at each size, and the ratio of the largest to the
// smallest) and paging.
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

// Lines of 51 bytes and a line feed: 200,000 of them make about 10 MB.
std::string make_text(int lines) {
    std::string t;
    t.reserve(static_cast<std::size_t>(lines) * 52);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (int i = 0; i < lines; ++i) {
        std::string line = "    ";
        for (int w = 0; line.size() < 51; ++w) {
            line += words[(i + w) % 8];
            line += ' ';
        }
        line.resize(51);
        t += line;
        if (i + 1 < lines) t += '\n';
    }
    return t;
}

const std::string& big_text() {
    static const std::string text = make_text(line_count);
    return text;
}

struct Editor {
    Text_Engine engine;
    std::unique_ptr<Ui> ui;
    Document doc;
    Node n{};

    explicit Editor(std::string_view text = big_text()) {
        text_engine_init(engine, std::pmr::get_default_resource());
        ui = std::make_unique<Ui>();
        text_engine_attach(ui->tree, engine);
        doc = document_make(text);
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

struct Keystroke_Times {
    double p50 = 0, p99 = 0;
};

// 1,000 keystrokes in the middle of a document of `lines` lines, each followed by a
// frame: words, with a line break after every 40 characters.
Keystroke_Times keystrokes_mid_file(int lines) {
    Editor e(make_text(lines));
    e.frame();
    set_focus(e.ui->tree, e.n, false);
    Text_Area_State& s = *area_state(e.ui->tree, e.n);
    area_move(e.ui->tree, e.n, s, lines / 2, 10, false, false);
    e.frame();
    std::vector<double> ms;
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
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

// Three runs at each size; the medians of their p50 and p99, and the ratio of the
// 10.4 MB figures to the 0.65 MB ones (1 when a keystroke costs the same at any size).
void BM_KeystrokesMidFile(benchmark::State& st) {
    const int sizes[] = {12500, 50000, 200000};
    Keystroke_Times med[3];
    for (auto _ : st) {
        for (int i = 0; i < 3; ++i) {
            std::vector<double> p50, p99;
            for (int r = 0; r < 3; ++r) {
                Keystroke_Times k = keystrokes_mid_file(sizes[i]);
                p50.push_back(k.p50);
                p99.push_back(k.p99);
            }
            std::sort(p50.begin(), p50.end());
            std::sort(p99.begin(), p99.end());
            med[i] = {p50[1], p99[1]};
        }
    }
    const char* names[] = {"0.65MB", "2.6MB", "10.4MB"};
    for (int i = 0; i < 3; ++i) {
        st.counters[std::string("p50_ms_") + names[i]] = med[i].p50;
        st.counters[std::string("p99_ms_") + names[i]] = med[i].p99;
    }
    st.counters["p99_ratio_10.4_to_0.65"] = med[2].p99 / std::max(med[0].p99, 1e-9);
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
