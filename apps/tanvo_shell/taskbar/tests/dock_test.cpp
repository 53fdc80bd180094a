// Docks: their magnification options, the scales of the cells near the pointer, how the
// amount eases in and out, and the frame the cells sit in.
#include "apps/tanvo_shell/taskbar/dock.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_view.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace dock_test {

namespace {

using namespace tanvo_shell;

// Shared by all tests here, which only pass it on; the surface keys below use its name, "A".
std::vector<veska::Screen> screens = {shelltest::screen("A")};

// Shows the accepted range of magnify_max, 1.2 to 2, and the default of 1.5 for text that isn't a
// number. "nan" does parse and ends at the lower bound. An unknown magnify word, or a bar that
// isn't a dock, leaves it off with a factor of 1.
TEST(Dock, MagnifyOptions) {
    struct Case {
        const char* text;
        bool on;
        // The factor expected after clamping, not the option as written.
        float max;
    } cases[] = {
        {"style = dock\nmagnify = true\n", true, 1.5f},
        {"style = dock\nmagnify =  true \nmagnify_max = 3\n", true, 2.0f},
        {"style = dock\nmagnify = true\nmagnify_max = 1\n", true, 1.2f},
        {"style = dock\nmagnify = true\nmagnify_max = 1.75\n", true, 1.75f},
        {"style = dock\nmagnify = true\nmagnify_max = big\n", true, 1.5f},
        {"style = dock\nmagnify = true\nmagnify_max = nan\n", true, 1.2f},
        {"style = dock\nmagnify = yes\n", true, 1.5f},
        {"style = dock\nmagnify = True\n", true, 1.5f},
        {"style = dock\nmagnify = wide\n", false, 1},
        {"style = bar\nmagnify = true\n", false, 1},
    };
    for (const Case& c : cases) {
        Magnify m = dock_magnify(shelltest::bar("d", c.text));
        EXPECT_EQ(m.on, c.on) << c.text;
        EXPECT_FLOAT_EQ(m.factor, c.max) << c.text;
    }
}

// A 48 px dock: cells of 40 px, 44 px apart, the first 4 px in.
std::vector<int> pixels(const Dock_Scales& d) {
    // Rounding to whole pixels keeps the expected lists readable and hides small float
    // differences.
    std::vector<int> out;
    for (float k : d.scales) out.push_back(int(std::lround(k * 40)));
    return out;
}

TEST(Dock, CellsGrowByTheirDistanceFromThePointer) {
    // 112 is the centre of the third cell, which spans 92 to 132, so its index 2 is the hovered
    // one.
    Dock_Hover h{.inside = true, .along = 4 + 44 * 2 + 20, .hover = 1, .target = 1};
    Dock_Scales d = dock_scales(&h, 7, 40, 1.5f, true);
    EXPECT_EQ(d.hovered, 2);
    // The centre cell reaches the full 60 px. Cells 44 px away get 54, those 88 px away 42, and
    // from 132 px on they stay at 40, alike on both sides.
    EXPECT_EQ(pixels(d), (std::vector<int>{42, 54, 60, 54, 42, 40, 40}));

    h.hover = 0.5f;  // half eased in: the centre cell is 50 px
    EXPECT_EQ(pixels(dock_scales(&h, 7, 40, 1.5f, true))[2], 50);
    // An amount of 0 leaves all cells at rest even with the pointer over them.
    h.hover = 0;
    EXPECT_EQ(pixels(dock_scales(&h, 3, 40, 1.5f, true)), (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(pixels(dock_scales(&h, 3, 40, 1.5f, false)), (std::vector<int>{40, 40, 40}));

    // A cell includes its first pixel but not its end: the first covers 4 up to 44, then a 4 px
    // gap belongs to nobody until 48. The last row lies on the third cell, yet counts for nothing
    // because the pointer is outside.
    struct Where {
        bool inside;
        float along;
        int hovered;
    } places[] = {{true, 4, 0},    {true, 43.9f, 0}, {true, 44, -1},  {true, 48, 1},
                  {true, 400, -1}, {true, 0, -1},    {false, 112, -1}};
    for (const Where& w : places) {
        h = {.inside = w.inside, .along = w.along};
        EXPECT_EQ(dock_scales(&h, 3, 40, 1.5f, true).hovered, w.hovered) << w.along;
    }
    // No hover record means no hovered cell, and no cells give an empty list of scales.
    EXPECT_EQ(dock_scales(nullptr, 2, 40, 1.5f, true).hovered, -1);
    EXPECT_TRUE(dock_scales(nullptr, 0, 40, 1.5f, true).scales.empty());
}

// Drives the dock's update step without building a view. The second bar, at the top, is there to
// show that ordinary bars are ignored.
struct Desk {
    State s;
    std::uint64_t surface = 0;
    std::vector<veska::Toplevel_Info> windows;

    explicit Desk(std::string_view text) {
        s.bars = {shelltest::bar("dock", text), shelltest::bar("top", "edge = top\n")};
        surface = bar_surface_key("dock", "A");
    }
    // A from of 0 means the dock's own surface; other values send the pointer event from
    // elsewhere.
    Cmd point(veska::Pointer_At at, std::uint64_t from = 0) {
        return dock_update(s, Dock_Pointer{at}, from ? from : surface, screens, windows);
    }
    // Null until the dock has a record. It is looked up afresh at each use, so a test sees the
    // state after the latest message.
    const Dock_Hover* hover() const {
        auto h = s.dock_hover.find(surface);
        return h == s.dock_hover.end() ? nullptr : &h->second;
    }
};

// x and w run along a horizontal dock. The 68 px thickness is a 48 px plate plus 20 px for cells
// grown by 1.5.
veska::Pointer_At at(float x, bool inside = true, float w = 1000) {
    return {.pos = {x, 20}, .size = {w, 68}, .inside = inside};
}

// True only for a 16 ms delay that carries Dock_Ease for this surface, which is how a dock asks
// for its next step.
bool eases(const Cmd& c, std::uint64_t surface) {
    if (c.core.kind != veska::Cmd_Kind::Delay || c.core.delay_ms != 16) return false;
    const Msg* m = veska::msg_get<Msg>(c.core.msg);
    return m && std::holds_alternative<Dock_Ease>(*m) && std::get<Dock_Ease>(*m).tag == surface;
}

// Feeds each returned command back by hand, so the easing runs without a real timer.
TEST(Dock, TheAmountEasesInTenStepsAndOut) {
    Desk d("style = dock\nmagnify = true\ncenter = clock\n");
    Cmd c = d.point(at(100));
    ASSERT_TRUE(d.hover());
    EXPECT_TRUE(eases(c, d.surface));
    // The pointer event has already made the first step, so the count starts at 1 and the loop
    // adds nine. The cap of 20 ends the test if the easing never settles.
    int steps = 1;
    while (eases(c, d.surface) && steps < 20) {
        c = dock_update(d.s, Dock_Ease{d.surface});
        ++steps;
    }
    EXPECT_EQ(steps, 10) << "one at once, nine 16 ms apart";
    EXPECT_EQ(d.hover()->hover, 1.0f);
    EXPECT_FALSE(d.hover()->ticking);

    // A move while easing only changes the record: the pending step goes on.
    c = d.point(at(20, false));
    EXPECT_TRUE(eases(c, d.surface));
    // The step is already pending, so this move must not start a second one, or the dock would
    // ease twice as fast.
    EXPECT_EQ(d.point(at(30, false)).core.kind, veska::Cmd_Kind::None);
    for (int i = 0; i < 20 && eases(c, d.surface); ++i) c = dock_update(d.s, Dock_Ease{d.surface});
    EXPECT_EQ(d.hover()->hover, 0.0f);
    EXPECT_FALSE(d.hover()->inside);

    // With reduced motion it is on or off at once.
    d.s.theme.motion.reduce = true;
    EXPECT_EQ(d.point(at(100)).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(d.hover()->hover, 1.0f);
    EXPECT_EQ(d.point(at(100, false)).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(d.hover()->hover, 0.0f);

    // A step for a surface that has no record is dropped and asks for nothing more.
    EXPECT_EQ(dock_update(d.s, Dock_Ease{12345}).core.kind, veska::Cmd_Kind::None);
}

// The pointer normally decides the target, but a menu or the launcher on the dock's surface
// overrides it. Reduced motion in the first half makes each change land in one call.
TEST(Dock, APopupHoldsTheDockMagnifiedAndStill) {
    Desk d("style = dock\nmagnify = true\ncenter = clock\n");
    d.s.theme.motion.reduce = true;
    d.point(at(120));
    const float along = d.hover()->along;
    d.s.taskbar = {.menu = Taskbar_Menu::Context, .menu_surface = d.surface};
    d.point(at(300, false));
    EXPECT_EQ(d.hover()->hover, 1.0f) << "still magnified under its menu";
    EXPECT_EQ(d.hover()->along, along) << "the grown cells stay where they are";
    // The tick has nothing to do while the menu is open, so the target stays at 1.
    EXPECT_EQ(dock_tick(d.s).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(d.hover()->target, 1.0f);

    // The menu closes with the pointer elsewhere: the tick brings the dock to rest.
    d.s.taskbar = {};
    // No pointer event comes when a menu closes, so the tick has to notice it and set the new
    // target.
    dock_tick(d.s);
    EXPECT_EQ(d.hover()->hover, 0.0f);
    d.s.theme.motion.reduce = false;
    d.s.launcher.shown = true, d.s.launcher.surface = d.surface;
    // The pointer is outside and the dock at rest, so a step can only come from the launcher
    // raising the target to 1.
    EXPECT_TRUE(eases(d.point(at(300, false)), d.surface)) << "the launcher holds it too";
    d.s.launcher.shown = false;
    // Runs the pending steps to their end. They head for the recorded target and don't look at the
    // launcher again; the tick after them is what turns the dock back.
    while (dock_update(d.s, Dock_Ease{d.surface}).core.kind != veska::Cmd_Kind::None) {
    }
    EXPECT_TRUE(eases(dock_tick(d.s), d.surface));

    // A held button freezes the position as well.
    veska::Pointer_At held = at(500);
    held.held = true;
    const float before = d.hover()->along;
    d.point(held);
    EXPECT_EQ(d.hover()->along, before);
    // Only the position is frozen: inside still follows the pointer.
    EXPECT_TRUE(d.hover()->inside);
}

// Each case gives the pointer on the surface and expects its distance from where the run of cells
// begins, which depends on length, alignment and headroom. With align = end the 136 px of cells
// start at 864, so 900 becomes 36.
TEST(Dock, ThePointerIsMeasuredFromTheFirstCell) {
    struct Case {
        const char* text;
        float x, w;
        float along;
    } cases[] = {
        // Three cells of 40 centred on 1000 px: 136 px of cells from 432.
        {"style = dock\nlength = fill\nalign = center\ncenter = clock, volume, power\n", 500, 1000, 68},
        {"style = dock\nlength = fill\nalign = start\ncenter = clock, volume, power\n", 500, 1000, 500},
        {"style = dock\nlength = fill\nalign = end\ncenter = clock, volume, power\n", 900, 1000, 36},
        // A fit dock keeps 28 px of headroom at each end for a scale of 1.5.
        {"style = dock\nlength = fit\nmagnify = true\ncenter = clock\n", 30, 104, 2},
        {"style = dock\nlength = fit\ncenter = clock\n", 30, 48, 30},
        {"style = dock\nlength = fill\nalign = center\nedge = left\ncenter = clock\n", 500, 1000, 500 - 476},
    };
    for (const Case& c : cases) {
        Desk d(c.text);
        veska::Pointer_At p = at(c.x, true, c.w);
        // A left dock runs downwards, so position and size swap their axes. One cell takes 48 px
        // and starts at 476.
        if (d.s.bars[0].edge == panelconf::Edge::Left) p = {.pos = {20, c.x}, .size = {68, c.w}, .inside = true};
        d.point(p);
        ASSERT_TRUE(d.hover()) << c.text;
        EXPECT_FLOAT_EQ(d.hover()->along, c.along) << c.text;
    }
    // Only docks keep a record.
    Desk d("style = dock\nmagnify = true\n");
    // Neither the top bar nor an unknown surface, here 99, may leave a record behind.
    d.point(at(10), bar_surface_key("top", "A"));
    d.point(at(10), 99);
    EXPECT_TRUE(d.s.dock_hover.empty());
}

// ---- the frame ----

struct Frame {
    // Builds the dock's real view, so the tests can read nodes and rectangles from the tree.
    State s;
    std::unique_ptr<veska::Ui> ui = std::make_unique<veska::Ui>();
    explicit Frame(std::string_view text) { s.bars = {shelltest::bar("dock", text)}; }
    void build(veska::Vec2 size) {
        // The tag has to be set before the build, since it tells the view which bar's surface it
        // is drawing.
        ui->surface_tag = bar_surface_key("dock", "A");
        shelltest::build_view(s, *ui, screens, size);
    }
    const veska::Node_Data* node(std::uint64_t key) const { return shelltest::find_key(*ui, key); }
    // A missing node gives a rectangle of -1s, so a size check fails with a message instead of
    // following a null pointer.
    veska::Rect rect(std::uint64_t key) const {
        const veska::Node_Data* d = node(key);
        return d ? d->rect : veska::Rect{-1, -1, -1, -1};
    }
};

// The surface grows by 40 px times the factor less one: 20 px at 1.5 and 40 px at 2. The plate
// stays 48 px thick, so at the bottom its y equals that growth and at the top it is 0.
TEST(Dock, ThePlateAndTheRoomForGrownCells) {
    struct Case {
        const char* text;
        float thick;
        float plate_y;
    } cases[] = {
        {"style = dock\nlength = fit\ncenter = clock, volume, power\n", 48, 0},
        {"style = dock\nlength = fit\nmagnify = true\ncenter = clock, volume, power\n", 68, 20},
        {"style = dock\nlength = fit\nmagnify = true\nmagnify_max = 2\ncenter = clock, volume, power\n", 88, 40},
        {"style = dock\nlength = fit\nedge = top\nmagnify = true\ncenter = clock, volume, power\n", 68, 0},
    };
    for (const Case& c : cases) {
        Frame f(c.text);
        f.build({400, c.thick});
        veska::Rect stack = f.rect(word("dockstak")), plate = f.rect(word("dockplat"));
        EXPECT_EQ(stack.h, c.thick) << c.text;
        // The clock as long as its text, the two icon applets square cells of 40.
        const float clock = f.rect(cell_key("clock", 2, 0) ^ word("dockcel")).w;
        EXPECT_GT(clock, 40) << c.text;
        // 4 px at each end, two gaps of 4 px, the clock and two squares. The sum is the same for
        // magnified docks, as the headroom at the ends isn't part of the stack.
        EXPECT_EQ(stack.w, 8 + 4 * 2 + clock + 40 * 2) << c.text;
        EXPECT_EQ(plate.h, 48) << c.text;
        EXPECT_EQ(plate.y, c.plate_y) << c.text << ": the plate touches the screen edge";
        ASSERT_TRUE(f.node(word("dockview")));
        EXPECT_TRUE(f.node(word("dockview"))->has(veska::Node_Flag::Input_Area));
        EXPECT_TRUE(f.node(word("dockplat"))->has(veska::Node_Flag::Backdrop_Area));
    }
}

TEST(Dock, ACellMeasuredAtANewLengthAsksForAnUpdate) {
    // The dock's surface follows updates, not views: a view that measured the clock at a
    // new length must send a message, or the dock keeps its first length (all cells square)
    // until something else happens.
    Frame f("style = dock\nlength = fit\ncenter = clock, volume, power\n");
    // Counts the Dock_Measured messages and clears the queue, so each call covers only the builds
    // since the last one.
    auto measured = [&] {
        int n = 0;
        for (const veska::Msg_Box& b : f.ui->msgs)
            if (const Msg* m = veska::msg_get<Msg>(b); m && std::holds_alternative<Dock_Measured>(*m)) ++n;
        f.ui->msgs.clear();
        return n;
    };
    // With no length known the clock counts as a square cell, which makes 8 + 8 + 120 = 136 px.
    const float first = bar_surface(f.s, f.s.bars[0], "A").size[0];
    EXPECT_EQ(first, 8 + 4 * 2 + 40 * 3) << "nothing measured yet";
    f.build({first, 48});
    EXPECT_EQ(measured(), 0) << "not laid out yet";
    // A view reads the rectangles of the layout before it, so the clock's length first shows in
    // this second build.
    f.build({first, 48});
    EXPECT_EQ(measured(), 1) << "the clock's length, found in the first layout";
    const float clock = f.rect(cell_key("clock", 2, 0) ^ word("dockcel")).w;
    EXPECT_GT(clock, 40);
    // The surface length now includes the measured clock, though the view was still built at the
    // old size.
    EXPECT_EQ(bar_surface(f.s, f.s.bars[0], "A").size[0], 8 + 4 * 2 + clock + 40 * 2);
    f.build({first, 48});
    EXPECT_EQ(measured(), 0) << "the same length asks for nothing";
}

// A corner is square where the plate meets a screen edge. A bottom dock squares its two lower
// corners, and align = end adds the upper right one because it also touches the side. A fill dock
// that doesn't float has no rounding at all.
TEST(Dock, PlateCorners) {
    using C = gpu::Corner;
    // Packs corners into a mask with one bit for each gpu::Corner value, the form style.square
    // has.
    auto bits = [](std::initializer_list<C> cs) {
        std::uint8_t b = 0;
        for (C c : cs) b |= std::uint8_t(1u << unsigned(c));
        return b;
    };
    struct Case {
        const char* text;
        bool rounded;
        std::uint8_t square;
    } cases[] = {
        {"length = fit\nalign = end\nfloating = false\n", true, bits({C::Bottom_Left, C::Bottom_Right, C::Top_Right})},
        {"length = fit\nalign = center\nfloating = false\n", true, bits({C::Bottom_Left, C::Bottom_Right})},
        {"length = fit\n", true, 0},  // a dock floats unless told otherwise
        {"length = fill\nfloating = false\n", false, 0},
        {"length = fill\nfloating = true\n", true, 0},
        {"length = fit\nedge = left\nalign = start\nfloating = false\n", true,
         bits({C::Top_Left, C::Bottom_Left, C::Top_Right})},
        {"length = fit\nrounded = false\n", false, 0},
    };
    for (const Case& c : cases) {
        Frame f("style = dock\n" + std::string(c.text) + "center = clock\n");
        f.build({400, 48});
        const veska::Node_Data* p = f.node(word("dockplat"));
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->style.radius > 0, c.rounded) << c.text;
        // The mask is compared only for rounded plates; without a radius it isn't checked.
        if (c.rounded) {
            EXPECT_EQ(p->style.square, c.square) << c.text;
        }
    }
}

// A taskbar is a single applet but brings one dock cell for each group, so its cells take scales
// of their own while the clock keeps its length.
TEST(Dock, OnlyLaunchersOverviewsAndTaskbarCellsGrow) {
    Frame f("style = dock\nlength = fit\nmagnify = true\ncenter = clock, taskbar\n");
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    for (const char* id : {"files", "mail"}) {
        // The index is written before the app is added, so the list's size is the position the app
        // is about to get.
        list->index[id] = std::ptrdiff_t(list->apps.size());
        list->apps.push_back(appdb::App{.name = id, .exec = id, .exec_raw = id, .id = id});
    }
    db->list = list;
    f.s.apps = db;
    // Pins give the taskbar two groups without any window, which makes three dock cells with the
    // clock.
    f.s.pins = {"files", "mail"};
    EXPECT_EQ(dock_items(f.s, f.s.bars[0], "A", {}), 3) << "the taskbar counts its groups";
    // This first build measures the clock, so the pointer can be put on its true centre below.
    f.build({400, 68});
    const float clock = f.rect(cell_key("clock", 2, 0) ^ word("dockcel")).w;
    EXPECT_GT(clock, 40) << "as long as its text";
    // The pointer on the clock's centre: its neighbour grows, the clock does not.
    f.s.dock_hover[bar_surface_key("dock", "A")] = {.inside = true, .along = 4 + clock / 2, .hover = 1, .target = 1};
    f.build({400, 68});
    EXPECT_EQ(f.rect(cell_key("clock", 2, 0) ^ word("dockcel")).w, clock);
    // The taskbar is the second applet in center, hence the 1 at the end of its key.
    const std::uint64_t files = taskbar_cell_key(taskbar_key("files"), cell_key("taskbar", 2, 1));
    const veska::Node_Data* button = f.node(files);
    ASSERT_TRUE(button);
    const veska::Node_Data* cell = veska::node_get(f.ui->tree, button->parent);
    // The button's parent is the inner row; two steps up from it pass the outer stack and reach
    // the dock's lane cell, whose width carries the scale.
    for (int up = 0; up < 2 && cell; ++up) cell = veska::node_get(f.ui->tree, cell->parent);
    ASSERT_TRUE(cell);
    EXPECT_GT(cell->rect.w, 40) << "the first taskbar cell takes the second scale";
}

// With magnification on, growth alone marks the cell, so its background stays unset.
TEST(Dock, WithoutMagnificationTheCellUnderThePointerIsLit) {
    for (bool magnify : {false, true}) {
        Frame f(std::string("style = dock\nmagnify = ") + (magnify ? "true" : "false") + "\ncenter = clock, power\n");
        // 50 lies in the second square cell, from 48 to 88. That holds for a single build only,
        // while the clock still counts as 40 px.
        f.s.dock_hover[bar_surface_key("dock", "A")] = {.inside = true, .along = 50};
        f.build({400, 68});
        const veska::Node_Data* lit = f.node(cell_key("power", 2, 1) ^ word("dockcel"));
        const veska::Node_Data* other = f.node(cell_key("clock", 2, 0) ^ word("dockcel"));
        ASSERT_TRUE(lit && other);
        EXPECT_EQ(lit->style.bg, magnify ? veska::Color{} : f.ui->tree.theme.color.fill_strong) << magnify;
        EXPECT_EQ(other->style.bg, veska::Color{}) << magnify;
    }
}

// The pointer is at 24, the centre of the first cell, which therefore takes the full 1.5: 40 px
// become 60.
TEST(Dock, TheLauncherButtonGrowsWithItsCell) {
    Frame f("style = dock\nlength = fit\nmagnify = true\ncenter = launcher, clock\n");
    f.s.dock_hover[bar_surface_key("dock", "A")] = {.inside = true, .along = 24, .hover = 1, .target = 1};
    f.build({400, 68});
    EXPECT_EQ(f.rect(cell_key("launcher", 2, 0) ^ 0x6c616e6563656c6cull).w, 60);
    // The button's options are looked up by node under the applet's own cell key, and its icon has
    // to take the same scale as the cell around it.
    const veska::Button_Opts* o = f.ui->tree.button_opts.find(shelltest::find_node(*f.ui, cell_key("launcher", 2, 0)));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->icon_size, 39) << "26 px at rest, 1.5 times under the pointer";
}

}  // namespace

}  // namespace dock_test
