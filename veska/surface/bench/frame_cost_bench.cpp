// What the frames of a window of the sample's shape cost: a label, a button, a focused
// single-line field and a 10,000-row table, 640×480 on the software driver (offscreen).
// Three kinds of frame, each the way the run loop makes it:
//   idle   the view built again unchanged, laid out, and the frame asked for;
//   blink  the caret's blink: no view, the frame alone;
//   scroll one wheel notch (3 rows) down the table: view, layout and frame.
// For each: the processor time of the drawing thread, the processor time of the whole
// process (the driver's rasteriser threads too, waited for after each frame), the share
// of the window's pixels drawn again (0 for a frame skipped as unchanged) and the
// allocations (operator new) made in the toolkit's own code, the driver's entry points
// left out. Three runs of 200 frames each; the medians of their medians. No peer: these
// are the toolkit's own figures.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gpu/renderer.hpp"
#include "veska/surface/frame.hpp"
#include "veska/testing/quiet_driver.hpp"
#include "veska/testing/sample_table.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

// ---- a counting operator new: the allocations of the calling thread, unless paused ----

namespace {
thread_local std::int64_t allocations = 0;
thread_local int paused = 0;

void* counted(std::size_t n, std::size_t align) {
    if (!paused) ++allocations;
    if (n == 0) n = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return counted(n, 0); }
void* operator new[](std::size_t n) { return counted(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted(n, std::size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return operator new(n, a, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace veska;

namespace {

// While one lives, the thread's allocations go uncounted (the driver's).
struct Pause {
    Pause() { ++paused; }
    ~Pause() { --paused; }
};

double cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

constexpr float row_height = 28;
constexpr std::array<std::uint32_t, 2> size_px{640, 480};

struct Window {
    gpu::Renderer& r;
    Text_Engine& engine;
    Ui ui;
    Selection selection;
    Surface_Frame f;
    Node field{}, table_node{};
    double now = 1000;

    Window(gpu::Renderer& r, Text_Engine& e, gpu::Target target) : r(r), engine(e) {
        text_engine_attach(ui.tree, engine);
        f.ui = &ui;
        f.renderer = &r;
        f.target = target;
        f.size = {float(size_px[0]), float(size_px[1])};
        f.size_px = {size_px[0], size_px[1]};
        f.host = page_host_of(r);
        f.app_clear = {1, 1, 1, 1};
        f.icons_wait_ms = 0;
        view();
        set_focus(ui.tree, field, false);
    }

    void view() {
        const Theme& th = ui.tree.theme;
        build_begin(ui);
        column(ui, {.gap = 8.0f, .padding = 16.0f, .align = Align::Stretch, .flex = 1, .bg = th.color.bg});
        row(ui, {.align = Align::Center, .height = 40});
        text(ui, "Hello from veska", {.role = Text_Role::Headline, .nowrap = true});
        end(ui);
        row(ui, {.gap = 16.0f, .align = Align::Center, .height = 48});
        button(ui, "Greet", {}, {.variant = Button_Variant::Secondary, .icon = Icon::Bell});
        text(ui, "Not clicked yet", {.muted = true, .nowrap = true});
        end(ui);
        row(ui, {.gap = 16.0f, .align = Align::Center, .height = 48});
        field = text_input(ui, {.placeholder = "Type here", .label = "Words", .width = 320});
        end(ui);
        vt::sample_table(ui, selection, row_height);
        end(ui);
        build_finish(ui);
        layout(ui, {f.size[0], f.size[1]});
        table_node = ui.tree.tables.items.begin()->first;
    }

    // One frame `step_ms` after the last. The caret stops blinking 10 s after the last
    // keystroke, so every 16 frames the field is touched as a key would.
    void draw(double step_ms) {
        now += step_ms;
        if (++drawn_here % 16 == 0)
            if (Text_Input_State* s = text_input_state(ui.tree, field)) s->blink_start = now;
        f.frame_now_ms = now;
        ui.tree.now_ms = now;
        do_frame(f);
    }
    int drawn_here = 0;

    Node list() { return ui.tree.tables.find(table_node)->list; }
};

struct Figures {
    double thread_ms = 0, process_ms = 0, allocations = 0, redrawn = 0;
};

enum class Kind { Idle, Blink, Scroll };

// 200 frames of one kind after 20 to warm up; the median of each figure.
Figures frames(Window& w, Kind kind) {
    auto one = [&] {
        if (kind == Kind::Scroll) {
            if (!scroll_by(w.ui, w.list(), {0, 3 * row_height})) scroll_to(w.ui, w.list(), {0, 0});
            w.view();
        } else if (kind == Kind::Idle) {
            w.view();
        }
        // Idle: no time passes; a blink: one blink period (the caret shows or hides);
        // a scroll: a frame at 60 Hz.
        w.draw(kind == Kind::Idle ? 0 : kind == Kind::Blink ? 530 : 1000.0 / 60);
    };
    for (int i = 0; i < 20; ++i) {
        one();
        w.r.vk.vkDeviceWaitIdle(w.r.device);
    }
    std::vector<double> th, pr, al, rd;
    const double whole = double(size_px[0]) * size_px[1];
    for (int i = 0; i < 200; ++i) {
        std::int64_t a0 = allocations;
        std::uint64_t frames_before = w.f.frames;
        double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), p0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        one();
        double t1 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        std::int64_t a1 = allocations;
        w.r.vk.vkDeviceWaitIdle(w.r.device);
        double p1 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        th.push_back(t1 - t0);
        pr.push_back(p1 - p0);
        al.push_back(double(a1 - a0));
        // What the renderer drew again: its region of the frame, or all of it; nothing
        // for a frame that was skipped.
        double area = 0;
        if (w.f.frames != frames_before) {
            const gpu::Target_State& ts = w.r.targets[0];
            const gpu::Region& last = ts.redrawn;
            for (const gpu::Scissor& sc : last.view()) area += double(sc.w) * sc.h;
            if (last.count == 0) area = whole;
        }
        rd.push_back(area / whole);
    }
    return {median(th), median(pr), median(al), median(rd)};
}

void BM_Window_Frames(benchmark::State& state) {
    setenv("VESKA_VALIDATE", "0", 1);
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    if (auto ok = gpu::init(r, {}); !ok) {
        state.SkipWithError(("no GPU device: " + ok.error()).c_str());
        return;
    }
    auto target = gpu::target_add_offscreen(r, size_px, false);
    if (!target) {
        state.SkipWithError(r.last_error.c_str());
        gpu::destroy(r);
        return;
    }
    vt::quiet_driver<Pause>(r.vk);
    Text_Engine engine;
    if (!text_engine_init(engine, std::pmr::get_default_resource())) {
        state.SkipWithError("no fonts");
        gpu::destroy(r);
        return;
    }
    const char* names[] = {"idle", "blink", "scroll"};
    std::array<std::vector<Figures>, 3> runs;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            Window w(r, engine, *target);
            for (int k = 0; k < 3; ++k) runs[k].push_back(frames(w, Kind(k)));
        }
    }
    for (int k = 0; k < 3; ++k) {
        auto med = [&](double Figures::* field) {
            std::vector<double> v;
            for (const Figures& f : runs[k]) v.push_back(f.*field);
            return median(v);
        };
        std::string n = names[k];
        state.counters[n + "_thread_ms"] = med(&Figures::thread_ms);
        state.counters[n + "_process_ms"] = med(&Figures::process_ms);
        state.counters[n + "_allocs"] = med(&Figures::allocations);
        state.counters[n + "_redrawn_share"] = med(&Figures::redrawn);
    }
    state.SetLabel("640x480 sample-shaped window on the software driver, field focused; per frame: drawing "
                   "thread CPU, process CPU with the rasteriser, toolkit allocations, share redrawn");
    text_engine_destroy(engine);
    gpu::destroy(r);
}
BENCHMARK(BM_Window_Frames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
