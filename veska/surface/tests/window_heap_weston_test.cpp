// A real window on headless weston, drawn on the software GPU: after its first two frames of
// scrolling, a wheel notch down a 10,000-row table (new rows coming into view) allocates
// nothing in the toolkit's own code, from the event to the frame presented, and neither does
// a keystroke in a field that has the keyboard, from the first one on, whether the window is
// the default one or one the application declares. The
// driver's, the window system's and the application's own allocations are left uncounted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory_resource>
#include <vector>

#include "gpu/renderer.hpp"
#include "platform/wayland/wayland.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/runtime.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/testing/quiet_driver.hpp"
#include "veska/testing/sample_table.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace window_heap_weston_test {

using namespace veska;
namespace pf = platform;

namespace {

constexpr float row_height = 28;

struct Sample {
    Selection selection;
    Node field{};
    int changes = 0;
    std::int64_t first_row = 0;  // the first row built
};
struct Changed {};

// The events the test sends, handed to the loop with the compositor's at its next turn.
std::span<const pf::Event> (*real_pump)(pf::Backend&, std::int32_t) = nullptr;
std::vector<pf::Event> sent, pumped;
std::span<const pf::Event> pump_with_sent(pf::Backend& b, std::int32_t t) {
    testkit::Heap_Count_Pause pause;  // the test's own
    auto events = real_pump(b, sent.empty() && (t < 0 || t > 100) ? 100 : sent.empty() ? t : 0);
    pumped.assign(events.begin(), events.end());
    pumped.insert(pumped.end(), sent.begin(), sent.end());
    sent.clear();
    return pumped;
}

// The window: the default one, or one the application declares anew at every sync.
enum class Window_From { Default, Declared };

void count_in_a_real_window(Window_From from) {
    auto w = testkit::start_weston(800, 600);
    ASSERT_TRUE(w) << w.error();
    setenv("WAYLAND_DISPLAY", w->socket_path().c_str(), 1);
    setenv("VESKA_A11Y", "0", 1);
    setenv("VESKA_VALIDATE", "0", 1);
    std::pmr::unsynchronized_pool_resource pool;
    pf::Backend* b = pf::wayland::backend(&pool);
    ASSERT_NE(b, nullptr);
    auto up = b->init(*b);
    ASSERT_TRUE(up) << up.error();
    vt::quiet_backend<testkit::Heap_Count_Pause>(*b);
    real_pump = b->pump;
    b->pump = pump_with_sent;
    auto r = std::make_unique<gpu::Renderer>();
    std::vector<std::string_view> exts;
    for (const char* e : b->vk_instance_extensions(*b)) exts.emplace_back(e);
    auto ok = gpu::init(*r, exts);
    ASSERT_TRUE(ok) << ok.error();
    sent.reserve(16);
    pumped.reserve(4096);
    // The text engine a program brings up: the text is shaped, laid out and rasterised.
    auto engine = std::make_unique<Text_Engine>();
    ASSERT_TRUE(text_engine_init(*engine, std::pmr::get_default_resource()));

    Sample state;
    // The default window (a title too long to be kept inside its string) of an application
    // told of every change to the field, so that each keystroke passes through its update
    // and view and the surfaces are synced again.
    App_Core app;
    app.title = "A long table beside a field";
    app.size = {640, 480};
    if (from == Window_From::Declared)
        app.surfaces = [](void*, std::vector<Surface_Desc>& out) {
            testkit::Heap_Count_Pause pause;  // the application's own
            Surface_Desc d;
            d.tag = 7;
            d.title = "A long table beside a field, declared";
            d.size = {640, 480};
            out.push_back(std::move(d));
        };
    app.msg_ops = &msg_ops_of<Changed>;
    app.user = &state;
    app.update = [](void* u, Msg_Box&, Cmd_Core&) { ++static_cast<Sample*>(u)->changes; };
    app.view = [](void* u, Ui& ui) {
        auto& s = *static_cast<Sample*>(u);
        column(ui, {.gap = 8.0f, .padding = 16.0f, .align = Align::Stretch, .flex = 1});
        text(ui, "A long table", {.role = Text_Role::Headline, .nowrap = true});
        s.field = text_input(ui, {.placeholder = "Type here",
                                  .on_change = handler_msg<std::string_view>(Changed{}),
                                  .label = "Words",
                                  .width = 320,
                                  .focus = true});
        s.first_row = vt::sample_table(ui, s.selection, row_height).first;
        end(ui);
    };
    {
        Runtime rt;
        rt.app = &app;
        rt.backend = b;
        rt.renderer = r.get();
        rt.text = engine.get();
        rt.mailbox = std::make_shared<Mailbox>();
        ASSERT_TRUE(sync_surfaces(rt));
        ASSERT_EQ(rt.surfaces.size(), 1u);
        Surface_Ctx& sc = *rt.surfaces[0];
        const pf::Surface surface = sc.surface;
        // Turns until the loop has presented a frame more than `after`.
        auto presented_after = [&](std::uint64_t after) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sc.frame.frames <= after && std::chrono::steady_clock::now() < end) run_turn(rt);
            return sc.frame.frames > after;
        };
        ASSERT_TRUE(presented_after(0)) << r->last_error;
        vt::quiet_driver<testkit::Heap_Count_Pause>(r->vk);  // its device is made for the window
        sent.push_back(pf::Ev_Focus{.surface = surface, .focused = true});
        sent.push_back(pf::Ev_Pointer_Enter{.surface = surface, .pos = {320, 400}});
        sent.push_back(pf::Ev_Pointer_Motion{.surface = surface, .pos = {320, 400}});
        ASSERT_TRUE(presented_after(sc.frame.frames));

        // One notch (three rows) or one keystroke, waited for until its frame is presented.
        auto notch = [&] {
            sent.push_back(pf::Ev_Scroll{.surface = surface, .delta = {0, 3 * row_height}, .pos = {320, 400}});
            return presented_after(sc.frame.frames);
        };
        auto keystroke = [&] {
            sent.push_back(pf::Ev_Text{.surface = surface, .text = "a"});
            return presented_after(sc.frame.frames);
        };
        // The allocations of `count` steps after `warm` steps of the same kind (the stacks of
        // the first few are printed, to say whose they are).
        auto allocations = [&](auto step, int warm, int count) -> std::int64_t {
            for (int i = 0; i < warm; ++i)
                if (!step()) return -1;
            testkit::heap_trace_next(8);
            const std::int64_t before = testkit::heap_allocations();
            for (int i = 0; i < count; ++i)
                if (!step()) return -1;
            const std::int64_t made = testkit::heap_allocations() - before;
            testkit::heap_trace_next(0);
            return made;
        };
        const std::int64_t first_row = state.first_row;
        EXPECT_EQ(allocations(notch, 2, 100), 0) << "allocations in 100 scroll notches; " << r->last_error;
        // Each notch brought three new rows into view (the rows built start a few ahead).
        EXPECT_GE(state.first_row, first_row + 102 * 3 - 6);
        // Typing without a pause, in one step of the field's undo history, from the first
        // keystroke: the field made its room when it took the keyboard.
        EXPECT_EQ(allocations(keystroke, 0, 100), 0) << "allocations in the first 100 keystrokes; " << r->last_error;
        EXPECT_EQ(allocations(keystroke, 0, 40), 0) << "allocations in 40 more keystrokes; " << r->last_error;
        Text_Input_State* field = text_input_state(sc.ui->tree, state.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->caret, 140) << "the field has the keyboard";
        EXPECT_EQ(state.changes, 140);
        EXPECT_EQ(sc.frame.last_result, gpu::Render_Result::OK) << r->last_error;
    }
    gpu::destroy(*r);
    text_engine_destroy(*engine);
    b->shutdown(*b);
    unsetenv("WAYLAND_DISPLAY");
}

TEST(Window_Heap_Weston, ScrollNotchesAndKeystrokesInARealWindowAllocateNothing) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    count_in_a_real_window(Window_From::Default);
}

TEST(Window_Heap_Weston, AWindowTheApplicationDeclaresAllocatesNothingAtASync) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    count_in_a_real_window(Window_From::Declared);
}

}  // namespace

}  // namespace window_heap_weston_test
