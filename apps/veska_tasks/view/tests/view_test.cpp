// The window built into a tree without a surface: the sidebar before and after samples,
// the table's columns with and without a graphics adapter, the row menu and the force-quit
// question, and the performance pages' headings, charts and facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/veska_tasks/devices/devices.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/testing/proc_tree.hpp"
#include "apps/veska_tasks/testing/rows.hpp"
#include "apps/veska_tasks/view/view.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/chart.hpp"
#include "veska/views/table.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_tasks {
namespace {

struct Window_Tree {
    veska::Ui ui{std::pmr::get_default_resource()};
    void build(State& s) {
        ui.tree.viewport = {1120, 700};
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {1120, 700});
    }
    std::vector<std::string> shown() const { return veska_test::tree_texts(ui.tree, true); }
    bool shows(std::string_view what) const { return std::ranges::contains(shown(), std::string(what)); }
    bool shows_start(std::string_view what) const {
        return std::ranges::any_of(shown(), [&](const std::string& t) { return t.starts_with(what); });
    }
    // What a reader hears of each sidebar row: "name: description".
    std::vector<std::string> heard() const {
        std::vector<std::string> out;
        for (std::uint32_t slot = 1; slot < ui.tree.node_count; ++slot) {
            const veska::Node_Data& d = ui.tree.slot(slot);
            if (d.has(veska::Node_Flag::Alive) && d.access.role == veska::Role::Button && !d.access.describe.empty())
                out.push_back(std::string(d.access.name) + ": " + std::string(d.access.describe));
        }
        return out;
    }
    bool says(std::string_view what) const { return std::ranges::contains(heard(), std::string(what)); }
    bool says_start(std::string_view what) const {
        return std::ranges::any_of(heard(), [&](const std::string& t) { return t.starts_with(what); });
    }
};

// A state after two snapshots: two groups (one with a window), a disk, an interface.
State sampled(bool gpu) {
    State s = init();
    for (int k = 0; k < 2; ++k) {
        auto snap = std::make_shared<Snapshot>();
        snap->rows = {testing::row(10, 1, "app"), testing::row(11, 10, "app"), testing::row(20, 1, "daemon")};
        snap->windows = {{5, 10, "app", "t"}};
        snap->total = 100 + 100 * std::uint64_t(k);
        snap->idle = snap->total;
        snap->mono_ns = 2'000'000'000LL * (k + 1);
        snap->mem_total_kb = 1000;
        snap->mem_avail_kb = 750;
        snap->disks = {{.name = "vda", .read_bytes = 1'000'000u * std::uint64_t(k), .size_bytes = 500'000'000'000}};
        snap->nets = {{.name = "eth0", .rx_bytes = 3'500'000u * std::uint64_t(k)}};
        if (gpu) snap->gpus = {{.name = "GPU 0", .driver = "drm", .busy_pct = 40, .has_busy = true}};
        update(s, Msg{msg::Sampled{snap}});
    }
    return s;
}

// The names of the table's cells, for a failure's message.
std::string testing_names(const veska::Tree& t) {
    std::string out;
    for (std::uint32_t slot = 1; slot < t.node_count; ++slot) {
        const veska::Node_Data& d = t.slot(slot);
        if (d.has(veska::Node_Flag::Alive) && d.access.role == veska::Role::Cell)
            out += "\"" + std::string(d.access.name) + "\"\n";
    }
    return out;
}

int line_of(const State& s, std::string_view key) {
    for (std::size_t i = 0; i < s.model.lines.size(); ++i)
        if (line_key(s.model, std::int64_t(i)) == key) return int(i);
    return -1;
}

TEST(Tasks_View, TheSidebarBeforeTheFirstSampleAndAfter) {
    State s = init();
    Window_Tree w;
    w.build(s);
    EXPECT_TRUE(w.shows("Processes"));
    EXPECT_FALSE(w.says_start("Processes: ")) << "no count before a sample";
    EXPECT_TRUE(w.says("CPU: 0 %"));
    EXPECT_TRUE(w.says("Memory: 0 B / 0 B \u00b7 0 %"));
    EXPECT_FALSE(w.shows_start("Disk 0"));

    State t = sampled(false);
    t.perf.cpu_mhz = 2400;
    t.perf.gpus = {{.name = "GPU 1", .driver = "drm"}};
    w.build(t);
    EXPECT_TRUE(w.says("Processes: 3 running"));
    EXPECT_TRUE(w.says_start("CPU: ")) ;
    EXPECT_TRUE(w.says_start("CPU: 0 % \u00b7 2.40 GHz"));
    EXPECT_TRUE(w.says("Memory: 256 KB / 1.0 MB \u00b7 25 %"));
    EXPECT_TRUE(w.says("Disk 0 (vda): R 500 KB/s \u00b7 W 0 B/s"));
    EXPECT_TRUE(w.says("Ethernet (eth0): \u2193 1.8 MB/s \u00b7 \u2191 0 B/s"));
    EXPECT_TRUE(w.says("GPU 0 (drm): Busy not reported"));
}

TEST(Tasks_View, TheGraphicsColumnsComeWithAnAdapter) {
    for (bool gpu : {false, true}) {
        State s = sampled(gpu);
        Window_Tree w;
        w.build(s);
        EXPECT_TRUE(w.shows("Name")) << gpu;
        EXPECT_TRUE(w.shows("CPU  0 %"));
        EXPECT_TRUE(w.shows("Memory  25 %"));
        EXPECT_TRUE(w.shows("Disk  500 KB/s"));
        EXPECT_EQ(w.shows("GPU  40 %"), gpu);
        EXPECT_EQ(w.shows("GPU memory"), gpu);
        EXPECT_TRUE(w.shows("Apps (1)"));
        EXPECT_TRUE(w.shows("Background processes (1)"));
        EXPECT_TRUE(w.shows("End task (disabled)")) << "nothing selected";
    }
}

// Every figure column's header cell holds its whole title with the sort arrow, at the
// widest figure it can show; a search that matches nothing leaves the header and no rows.
TEST(Tasks_View, HeadersShowTheirTotalsAndASearchWithoutMatchLeavesTheHeader) {
    State s = sampled(true);
    s.perf.cpu_pct = 100;
    s.perf.mem_used_kb = s.perf.mem_total_kb;
    Window_Tree w;
    w.build(s);
    const auto headers = [&] {
        int n = 0;
        auto walk = [&](auto& self, veska::Node at) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(w.ui.tree, at)); at = d->next) {
                if (d->access.role == veska::Role::Column_Header && d->access.name != "Name") {
                    ++n;
                    EXPECT_GE(d->abs.w + 0.5f, veska::table_header_width(w.ui, d->access.name)) << d->access.name;
                }
                self(self, d->first);
            }
        };
        walk(walk, w.ui.tree.root);
        return n;
    };
    EXPECT_EQ(headers(), 5);
    EXPECT_TRUE(w.shows("CPU  100 %"));
    EXPECT_TRUE(w.shows("Memory  100 %"));

    veska::text_set(s.query, "  zzzz-no-such-process ");
    update(s, Msg{msg::Query_Changed{}});
    w.build(s);
    ASSERT_TRUE(s.model.lines.empty());
    EXPECT_EQ(headers(), 5) << "the header stays";
}

TEST(Tasks_View, TheRowMenuAndTheForceQuitQuestion) {
    State s = sampled(false);
    Window_Tree w;
    // A background group: no window to go to.
    update(s, Msg{msg::Row_Menu{line_of(s, "g:b:daemon")}});
    ASSERT_TRUE(s.menu_shown);
    w.build(s);
    EXPECT_TRUE(w.shows("Go to its window (disabled)"));
    EXPECT_TRUE(w.shows("End task"));
    EXPECT_TRUE(w.shows("Force quit\u2026"));
    EXPECT_TRUE(w.shows("Show in Files"));
    EXPECT_TRUE(w.shows("Copy the command"));
    update(s, Msg{msg::Row_Menu{line_of(s, "g:w:app")}});
    w.build(s);
    EXPECT_TRUE(w.shows("Go to its window"));
    EXPECT_FALSE(w.shows("Go to its window (disabled)"));

    update(s, Msg{msg::Force_Ask{}});
    w.build(s);
    EXPECT_TRUE(w.shows("Force app to quit?"));
    EXPECT_TRUE(w.shows("It stops at once, without a chance to save anything. End task asks it to close first."));
    EXPECT_TRUE(w.shows("Cancel"));
    EXPECT_TRUE(w.shows("Force quit"));
    s.sel_key = "p:999/1";  // gone
    w.build(s);
    EXPECT_TRUE(w.shows("Force it to quit?"));
}

// A group row says its name and its count in its first cell, which a reader is on, and tells
// whether it is open; its expander is part of the row (Right and Left open and close it), no
// Tab stop and no object of its own.
TEST(Tasks_View, AGroupRowSaysItsNameAndCountAndItsExpanderIsPartOfTheRow) {
    State s = sampled(false);
    Window_Tree w;
    w.build(s);
    const veska::Tree& t = w.ui.tree;
    const auto cell_named = [&](std::string_view name) -> const veska::Node_Data* {
        for (std::uint32_t slot = 1; slot < t.node_count; ++slot) {
            const veska::Node_Data& d = t.slot(slot);
            if (d.has(veska::Node_Flag::Alive) && d.access.role == veska::Role::Cell && d.access.name == name)
                return &d;
        }
        return nullptr;
    };
    const veska::Node_Data* group = cell_named("app (2)");
    ASSERT_TRUE(group) << testing_names(t);
    EXPECT_TRUE(veska::has_state(*group, veska::A11y_State::Collapsed));
    EXPECT_FALSE(veska::has_state(*group, veska::A11y_State::Expanded));
    EXPECT_TRUE(cell_named("daemon")) << "a program of one process says its name alone";
    EXPECT_TRUE(group->has(veska::Node_Flag::Figures)) << "its count refreshes silently under the focus";
    for (std::uint32_t slot = 1; slot < t.node_count; ++slot) {
        const veska::Node_Data& d = t.slot(slot);
        if (!d.has(veska::Node_Flag::Alive)) continue;
        EXPECT_FALSE(d.access.role == veska::Role::Button && (d.access.name == "Open" || d.access.name == "Close"))
            << "an expander of its own";
    }
    std::vector<veska::Node> stops;
    veska::collect_focusable(w.ui, t.root, stops);
    for (veska::Node n : stops) {
        const veska::Node_Data* d = veska::node_get(t, n);
        ASSERT_TRUE(d);
        EXPECT_NE(d->access.name, "Open") << "a Tab stop";
    }
    // Opened, it says so.
    update(s, Msg{msg::Toggle{s.model.lines[std::size_t(line_of(s, "g:w:app"))].group}});
    w.build(s);
    group = cell_named("app (2)");
    ASSERT_TRUE(group) << testing_names(t);
    EXPECT_TRUE(veska::has_state(*group, veska::A11y_State::Expanded));
}

// A view built again over the same state changes nothing on the window: the two-second
// tick between samples draws no frame.
TEST(Tasks_View, AViewBuiltAgainOverTheSameStateChangesNothing) {
    State s = sampled(false);
    update(s, Msg{msg::Toggle{s.model.lines[std::size_t(line_of(s, "g:w:app"))].group}});
    Window_Tree w;
    w.build(s);
    w.build(s);  // the table's columns take the widths the first build measured
    veska::emit_dirty_layers(w.ui.tree);
    w.ui.tree.damage.clear();
    w.build(s);
    EXPECT_TRUE(w.ui.tree.damage.empty()) << w.ui.tree.damage.size() << " rectangles";
    EXPECT_EQ(veska::emit_dirty_layers(w.ui.tree), 0);
}

TEST(Tasks_View, ThePerformancePages) {
    testing::Tree sys;
    sys.put("block/vda/device/model", "  QEMU HARDDISK \n");
    sample_source().sys = sys.path();
    State s = sampled(true);
    s.perf.uptime_s = 125 * 60;
    s.cpu_model = "Test CPU";
    s.cpu_cores = 4;
    s.cpu_logical = 8;
    Window_Tree w;
    struct Case {
        msg::Show page;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{Page_Kind::Cpu, 0}, {"CPU", "Test CPU", "CPU use", "Speed", "\u2014", "2 h 5 min", "Logical processors", "8"}},
        {{Page_Kind::Memory, 0}, {"Memory", "1.0 MB in all", "Memory in use", "No swap", "768 KB"}},
        {{Page_Kind::Disk, 0}, {"Disk 0 (vda)", "QEMU HARDDISK", "Disk reading and writing", "500.0 GB", "500 KB/s"}},
        {{Page_Kind::Network, 0}, {"Ethernet (eth0)", "eth0", "Network receiving and sending", "Received in all", "3.5 MB"}},
        {{Page_Kind::Gpu, 0}, {"GPU 0 (drm)", "GPU 0", "GPU use", "40 %", "Driver", "drm"}},
    };
    for (const Case& c : cases) {
        update(s, Msg{c.page});
        w.build(s);
        for (const std::string& want : c.want) EXPECT_TRUE(w.shows(want)) << int(c.page.kind) << ": " << want;
    }
    // Two series: a legend entry for each.
    update(s, Msg{msg::Show{Page_Kind::Network, 0}});
    w.build(s);
    EXPECT_TRUE(w.shows_start("Receiving, ")) << "the legend";
    EXPECT_TRUE(w.shows_start("Sending, "));

    // No model file: the size; a device that went away: an empty page.
    sample_source().sys = sys.path("none");
    update(s, Msg{msg::Show{Page_Kind::Disk, 0}});
    w.build(s);
    EXPECT_TRUE(w.shows("500.0 GB disk"));
    update(s, Msg{msg::Show{Page_Kind::Disk, 3}});
    w.build(s);
    EXPECT_FALSE(w.shows("Disk reading and writing"));
    EXPECT_TRUE(w.says("Disk 0 (vda): R 500 KB/s \u00b7 W 0 B/s")) << "the sidebar stays";

    // An adapter without a busy figure has no chart.
    s.perf.gpus[0].has_busy = false;
    update(s, Msg{msg::Show{Page_Kind::Gpu, 0}});
    w.build(s);
    EXPECT_TRUE(w.shows("Not reported"));
    EXPECT_FALSE(w.shows("GPU use"));
    sample_source() = {};
}

// Every pending toast is shown at once.
TEST(Tasks_View, ThreeToastsAtOnce) {
    State s = init();
    toast(s, "one was asked to close.", false);
    toast(s, "two was stopped.", false);
    toast(s, "three can't be ended from here: it belongs to another user.", true);
    Window_Tree w;
    w.build(s);
    for (const Toast& t : s.toasts) EXPECT_TRUE(w.shows(t.text)) << t.text;
    EXPECT_EQ(s.toasts.back().id, 3);
}

TEST(Tasks_View, ChartPointsAndTheirAxis) {
    std::vector<float> cpu(39, 5.0f);
    auto pts = chart_points(cpu, 40, false);
    ASSERT_EQ(pts.size(), 39u);
    EXPECT_EQ(pts.front().x, 2);
    EXPECT_EQ(pts.back().x, 40);
    // A peak of 3,500,000 bytes a second reads 3.5 MB a second on an axis up to 4.
    std::vector<float> rx = {1e6f, 3.5e6f};
    auto mb = chart_points(rx, 2, true);
    EXPECT_DOUBLE_EQ(mb[1].y, 3.5);
    const veska::Chart_Series series[] = {{.name = "Receiving", .points = mb}};
    auto b = veska::chart_bounds(series, veska::Chart_Kind::Line, -87, 2, std::nullopt);
    EXPECT_DOUBLE_EQ(b.y_hi, 4);
}

TEST(Tasks_View, UptimeAndSummedHistories) {
    const std::pair<int, std::string_view> uptimes[] = {
        {59, "59 min"}, {125, "2 h 5 min"}, {1500, "1 day 1 h"}, {3000, "2 days 2 h"}, {0, "0 min"}};
    for (auto [min, want] : uptimes) EXPECT_EQ(uptime_text(min * 60.0 + 30), want) << min;
    EXPECT_EQ(sum_hist({1, 2, 3}, {10, 20}), (std::vector<float>{12, 23}));
    EXPECT_TRUE(sum_hist({}, {1}).empty());
}

}  // namespace
}  // namespace veska_tasks
