// The task bar over the canvas: which items it offers in each state (the finder at work,
// a selection, Magic Erase, the smart tools), what hides it, and what its buttons send.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/smart/smart_msg.hpp"
#include "apps/veska_paint/view/task_bar.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;

namespace task_bar_test {
namespace {

struct Bar_Rig : Paint_View_Rig {
    Bar_Rig() : Paint_View_Rig(64, 48) { build(); }
    std::vector<std::uint64_t> keys() {
        std::vector<std::uint64_t> out;
        for (const Task_Item& it : task_items(s)) out.push_back(it.key);
        return out;
    }
    // The item of that key; a failure, and an empty item, when the bar has none.
    Task_Item item(std::uint64_t key) {
        const std::vector<Task_Item> items = task_items(s);
        const auto it = std::ranges::find(items, key, &Task_Item::key);
        if (it != items.end()) return *it;
        ADD_FAILURE() << "no item " << key;
        return {};
    }
};

using Keys = std::vector<std::uint64_t>;

TEST(Paint_Task_Bar, EachStateOffersItsItems) {
    Bar_Rig r;
    EXPECT_EQ(r.keys(), (Keys{20, 21, 22, 25})) << "the smart tools";
    // (The tools set here directly: picking the Object tool starts the finder's look.)
    r.s.tool = Tool::Object;
    EXPECT_EQ(r.keys(), (Keys{20, 21, 23, 25})) << "the hint stands for Click to select";
    EXPECT_EQ(r.item(23).label, "Point at something, and click it");
    r.s.tool = Tool::Remove;
    EXPECT_EQ(r.keys(), (Keys{24}));
    r.s.tool = Tool::Brush;
    update(r.s, msg::Select_All{});
    ASSERT_TRUE(r.s.doc->sel_on);
    EXPECT_EQ(r.keys(), (Keys{11, 10, 12})) << "what to do with the selection";
    r.s.asks_out = 1;
    EXPECT_EQ(r.keys(), (Keys{1, 2, 3})) << "the finder at work comes first";
    EXPECT_EQ(r.item(2).label, "Working\u2026");
    r.s.busy_text = "Looking at the picture\u2026";
    EXPECT_EQ(r.item(2).label, "Looking at the picture\u2026");
}

TEST(Paint_Task_Bar, TheTextToolATransformAndTheSwitchHideIt) {
    Bar_Rig r;
    update(r.s, msg::Pick_Tool{Tool::Text});
    EXPECT_TRUE(r.keys().empty());
    update(r.s, msg::Pick_Tool{Tool::Brush});
    r.s.xf_active = true;
    EXPECT_TRUE(r.keys().empty());
    r.s.xf_active = false;
    r.s.task_bar = false;
    EXPECT_TRUE(r.keys().empty());
    r.build();
    EXPECT_FALSE(r.shows("Hide this bar"));
    r.s.task_bar = true;
    r.build();
    EXPECT_TRUE(r.shows("Hide this bar"));
    EXPECT_TRUE(r.shows("Select subject"));
}

TEST(Paint_Task_Bar, MaskButtonsAreDisabledWhereTheyCannotAct) {
    Bar_Rig r;
    EXPECT_FALSE(r.item(21).disabled) << "a pixel layer without a mask";
    update(r.s, msg::Mask_Add{});
    EXPECT_TRUE(r.item(21).disabled) << "it has a mask already";
    update(r.s, msg::Select_All{});
    EXPECT_TRUE(r.item(11).disabled);
    update(r.s, msg::Deselect{});
    update(r.s, msg::Layer_New{Layer_Kind::Text});
    EXPECT_TRUE(r.item(21).disabled) << "not a pixel layer";
    update(r.s, msg::Select_All{});
    EXPECT_FALSE(r.item(11).disabled) << "a text layer can take a mask";
}

TEST(Paint_Task_Bar, ItLiesOverTheCanvasBottomAndItsButtonsSendTheirMessages) {
    Bar_Rig r;
    r.build();
    const veska::Node hide = veska_test::find_named(r.t(), "Hide this bar");
    ASSERT_NE(hide, veska::Node{});
    const veska::Node picture = veska_test::find_named(r.t(), "Picture");
    ASSERT_NE(picture, veska::Node{});
    // Its bottom lies above the canvas area's bottom edge, and it is centred across it.
    const veska::Rect b = r.abs(hide);
    const veska::Node_Data* area = veska::node_get(r.t(), veska::node_get(r.t(), picture)->parent);
    ASSERT_NE(area, nullptr);
    const veska::Node_Data* stack = veska::node_get(r.t(), area->parent);
    ASSERT_NE(stack, nullptr);
    EXPECT_LT(b.y + b.h, stack->abs.y + stack->abs.h);
    EXPECT_GT(b.y, stack->abs.y + stack->abs.h - 54);
    r.sent();
    r.click(r.centre(veska_test::find_named(r.t(), "Magic erase")));
    bool picked = false;
    for (Msg& m : r.sent())
        if (auto* p = std::get_if<msg::Pick_Tool>(&m)) picked = p->tool == Tool::Remove;
    EXPECT_TRUE(picked) << "Magic erase picks the Remove tool";
    Bar_Rig fresh;  // a second click in the same rig would be a double click
    fresh.build();
    fresh.click(fresh.centre(veska_test::find_named(fresh.t(), "Hide this bar")));
    bool toggled = false;
    for (Msg& m : fresh.sent()) toggled = toggled || std::holds_alternative<msg::Task_Bar_Toggle>(m);
    EXPECT_TRUE(toggled);
}

}  // namespace

}  // namespace task_bar_test
