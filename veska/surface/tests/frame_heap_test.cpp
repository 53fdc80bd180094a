// Frames in the steady state (a blinking caret, a row lit and unlit under the pointer, a
// wheel notch down a long table) allocate nothing in the toolkit's own code, and draw
// again only where they changed. The software driver's own allocations are left uncounted.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "gpu/renderer.hpp"
#include "testkit/cost.hpp"
#include "veska/surface/frame.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/quiet_driver.hpp"
#include "veska/testing/sample_table.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace veska;

namespace {


TEST(Frame_Heap, SteadyFramesAllocateNothingAndDrawOnlyWhatChanged) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    setenv("VESKA_VALIDATE", "0", 1);
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    ASSERT_TRUE(gpu::init(r, {}));
    auto target = gpu::target_add_offscreen(r, {320, 240}, false);
    ASSERT_TRUE(target) << r.last_error;
    vt::quiet_driver<testkit::Heap_Count_Pause>(r.vk);

    Text_Engine engine;
    ASSERT_TRUE(text_engine_init(engine, std::pmr::get_default_resource()));
    {
        Ui ui;
        Tree& t = ui.tree;
        text_engine_attach(t, engine);
        Text value = text_make("a field that blinks");
        Node field{}, lit{};
        build_begin(ui);
        Text_Input_Options o{.value = &value};
        field = text_input(ui, o);
        for (int i = 0; i < 12; ++i) {
            Node row = vt::label(ui, "a row of the list under the field", std::uint64_t(i + 1));
            if (i == 4) lit = row;
        }
        build_finish(ui);
        set_focus(t, field, false);

        Surface_Frame f;
        f.ui = &ui;
        f.renderer = &r;
        f.target = *target;
        f.size = {320, 240};
        f.size_px = {320, 240};
        f.host = page_host_of(r);
        f.app_clear = {1, 1, 1, 1};

        double now = 1000;
        bool on = false;
        Style plain = node_get(t, lit)->style, hover = plain;
        hover.bg = Color{0.2f, 0.4f, 0.9f, 0.15f};
        // One frame of each kind; `step` says what changes before it.
        auto frame = [&](int step) {
            now += 600;  // past the next blink
            if (step % 2 == 1) {
                set_style(t, lit, on ? plain : hover);
                on = !on;
            }
            f.frame_now_ms = now;
            do_frame(f);
        };
        for (int i = 0; i < 6; ++i) frame(i);  // caches, pages and arenas warm up
        ASSERT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;

        std::uint64_t drawn = f.frames;
        std::int64_t before = testkit::heap_allocations();
        for (int i = 0; i < 8; ++i) frame(i);
        std::int64_t made = testkit::heap_allocations() - before;
        EXPECT_EQ(made, 0) << "allocations in 8 steady frames";
        EXPECT_EQ(f.frames, drawn + 8);
        EXPECT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;
        // A blink alone draws again just the caret's rectangle, and presents just that.
        frame(0);
        ASSERT_EQ(f.damage_px.size(), 1u);
        std::size_t whole = 320 * 240;
        EXPECT_LT(std::size_t(f.damage_px[0][2] * f.damage_px[0][3]), whole / 50);
        const gpu::Target_State& ts = r.targets[0];
        const gpu::Region& last = ts.redrawn;
        EXPECT_GT(last.count, 0u) << "the frame was drawn whole";
        std::size_t area = 0;
        for (const gpu::Scissor& s : last.view()) area += std::size_t(s.w) * s.h;
        EXPECT_LT(area, whole / 50);
    }
    text_engine_destroy(engine);
    gpu::destroy(r);
}


// A window of a label, a button with its icon, a focused field and a 10,000-row table
// scrolled a wheel notch (three rows) a frame: the new rows' text laid out, the frame
// drawn, nothing allocated in the toolkit's own code once the caches have warmed up.
TEST(Frame_Heap, ScrollFramesOverALongTableAllocateNothing) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    setenv("VESKA_VALIDATE", "0", 1);
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    ASSERT_TRUE(gpu::init(r, {}));
    constexpr std::array<std::uint32_t, 2> px{640, 480};
    auto target = gpu::target_add_offscreen(r, px, false);
    ASSERT_TRUE(target) << r.last_error;
    vt::quiet_driver<testkit::Heap_Count_Pause>(r.vk);

    Text_Engine engine;
    ASSERT_TRUE(text_engine_init(engine, std::pmr::get_default_resource()));
    {
        constexpr float row_height = 28;
        Ui ui;
        Tree& t = ui.tree;
        text_engine_attach(t, engine);
        Selection selection;
        Node field{}, table_node{};
        Surface_Frame f;
        f.ui = &ui;
        f.renderer = &r;
        f.target = *target;
        f.size = {float(px[0]), float(px[1])};
        f.size_px = px;
        f.host = page_host_of(r);
        f.app_clear = {1, 1, 1, 1};
        f.icons_wait_ms = 0;
        std::int64_t first_built = -1;
        auto view = [&] {
            build_begin(ui);
            column(ui, {.gap = 8.0f, .padding = 16.0f, .align = Align::Stretch, .flex = 1});
            text(ui, "A long table", {.role = Text_Role::Headline, .nowrap = true});
            button(ui, "Greet", {}, {.variant = Button_Variant::Secondary, .icon = Icon::Bell});
            field = text_input(ui, {.placeholder = "Type here", .label = "Words", .width = 320});
            first_built = vt::sample_table(ui, selection, row_height).first;
            end(ui);
            build_finish(ui);
            layout(ui, {f.size[0], f.size[1]});
            table_node = t.tables.items.begin()->first;
        };
        view();
        set_focus(t, field, false);
        double now = 1000;
        auto notch = [&](bool draw) {
            ASSERT_TRUE(scroll_by(ui, t.tables.find(table_node)->list, {0, 3 * row_height}));
            view();
            if (!draw) return;
            now += 1000.0 / 60;
            f.frame_now_ms = now;
            t.now_ms = now;
            do_frame(f);
        };
        // The shape cache fills first (its pools grow while it does), laid out without
        // drawing to be quick; then frames warm the glyph atlas and the pages up.
        for (int i = 0; i < 3000 && std::int64_t(engine.cache.index.size()) < engine.cache.capacity; ++i)
            notch(false);
        ASSERT_EQ(std::int64_t(engine.cache.index.size()), engine.cache.capacity) << "the shape cache is full";
        for (int i = 0; i < 60; ++i) notch(true);
        ASSERT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;

        std::int64_t first_before = first_built;
        std::uint64_t drawn = f.frames;
        std::int64_t before = testkit::heap_allocations();
        for (int i = 0; i < 16; ++i) notch(true);
        std::int64_t made = testkit::heap_allocations() - before;
        EXPECT_EQ(made, 0) << "allocations in 16 scroll frames";
        EXPECT_EQ(first_built, first_before + 16 * 3) << "each frame built three new rows";
        EXPECT_EQ(f.frames, drawn + 16);
        EXPECT_EQ(f.last_result, gpu::Render_Result::OK) << r.last_error;
    }
    text_engine_destroy(engine);
    gpu::destroy(r);
}

}  // namespace
