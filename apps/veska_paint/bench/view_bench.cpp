// A view pass of the whole paint window with 100 layers and a full history list, against
// the 6.9 ms frame of a 144 Hz screen: p50 and p99 over 1,000 passes, and a check that the
// pictures the views keep on the CPU are not drawn again while nothing they show changes
// (./dev bench veska_paint_view_bench; not in CI).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/icons/icons.hpp"
#include "veska/testing/view_rig.hpp"

namespace {

using namespace veska_paint;
using Clock = std::chrono::steady_clock;

constexpr double frame_ms = 1000.0 / 144;

void BM_WindowPass(benchmark::State& st) {
    vr::View_Rig r({1600, 1000});
    veska::Canvas_Host host;
    State s;
    s.window = {1600, 1000};
    s.view_size = {800, 600};
    r.app.msg_ops = &veska::msg_ops_of<Msg>;
    r.view = [&](veska::Ui& ui) { view(s, veska::Ui_Of<Msg>{&ui}); };
    update(s, msg::Gpu_Ready{{&host}});
    if (!s.doc || !new_document(s, 256, 256, gpu::Canvas_Format::RGBA8, false)) {
        st.SkipWithError("no picture");
        return;
    }
    for (int i = 0; i < 99; ++i) update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Layer_Opacity{0.5f});
    update(s, msg::Layer_Opacity_Done{0.5f});
    update(s, msg::Side_Tab{st.range(0)});
    r.build();
    r.build();
    const auto checker = s.checker.version, square = s.sv_picture.version, strip = s.hue_picture.version;
    veska::Image* icon = paint_icon(Icon_Kind::Pixels, 1, r.t().theme.color.on_surface_muted);
    const auto icon_version = icon->version;

    std::vector<double> ms;
    ms.reserve(1000);
    for (auto _ : st) {
        for (int i = 0; i < 1000; ++i) {
            const auto t0 = Clock::now();
            r.build();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    std::ranges::sort(ms);
    const double p50 = ms[ms.size() / 2], p99 = ms[ms.size() * 99 / 100];
    st.counters["p50_ms"] = p50;
    st.counters["p99_ms"] = p99;
    st.counters["frame_ms"] = frame_ms;
    st.counters["layers"] = double(s.doc->stack.size());
    st.counters["steps"] = double(imagecore::history_names(*s.doc).names.size());
    if (s.checker.version != checker || s.sv_picture.version != square || s.hue_picture.version != strip ||
        icon->version != icon_version)
        st.SkipWithError("a kept picture was drawn again though nothing it shows changed");
    else if (p99 > frame_ms)
        st.SetLabel("p99 over the frame budget");
}
// 0: the layers panel below the side panel's switch; 1: the history list.
BENCHMARK(BM_WindowPass)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
