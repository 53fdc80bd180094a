// The tool, brush and colour settings: every value kept within its range, the size steps,
// the colours swapped and reset, and every tool's key choosing it.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_paint/core/state.hpp"

using namespace veska_paint;

namespace settings_test {
namespace {

TEST(Settings, ValuesAreKeptWithinTheirRanges) {
    State s;
    struct Case {
        Msg msg;
        // A pointer to member lets one loop check different float fields of State through
        // s.*c.field.
        float State::* field;
        float want;
    };
    // The NaN row starts from the 1000 that the row before it left, and must end there too; no NaN
    // may stay in the field.
    const float nan = std::nanf("");
    const Case cases[] = {
        {msg::Brush_Size{0.2f}, &State::brush_size, 1},       {msg::Brush_Size{5000}, &State::brush_size, 1000},
        {msg::Brush_Size{nan}, &State::brush_size, 1000},     {msg::Brush_Opacity{0}, &State::brush_opacity, 0.01f},
        {msg::Brush_Opacity{2}, &State::brush_opacity, 1},    {msg::Brush_Hardness{-1}, &State::brush_hardness, 0},
        {msg::Brush_Hardness{0.5f}, &State::brush_hardness, 0.5f}, {msg::Brush_Flow{0}, &State::brush_flow, 0.01f},
        {msg::Tolerance_Set{300}, &State::tolerance, 255},    {msg::Tolerance_Set{-4}, &State::tolerance, 0},
        {msg::Sel_Feather_Set{300}, &State::sel_feather, 250},
    };
    for (const Case& c : cases) {
        update(s, c.msg);
        EXPECT_FLOAT_EQ(s.*c.field, c.want) << c.msg.index();
    }
}

TEST(Settings, SizeStepsGrowWithTheSize) {
    State s;
    struct Case {
        float from;
        std::int64_t n;
        float want;
    };
    // The step depends on the current size: 9 goes up by 1, 10 by 5, 100 down by 25 and 300 by 50.
    // The last two rows would leave the range, so they stop at its ends, 1000 and 1.
    const Case cases[] = {{9, 1, 10}, {10, 1, 15}, {100, -1, 75}, {300, 1, 350}, {990, 3, 1000}, {1, -1, 1}};
    for (const Case& c : cases) {
        // Written straight into the state, so no row depends on the result of the one before.
        s.brush_size = c.from;
        update(s, msg::Size_Step{c.n});
        EXPECT_FLOAT_EQ(s.brush_size, c.want) << c.from << " by " << c.n;
    }
}

TEST(Settings, ColoursAreSetSwappedAndReset) {
    State s;
    update(s, msg::Set_Colour{{1, 0, 0, 1}});
    EXPECT_EQ(s.fg, (std::array<float, 4>{1, 0, 0, 1}));
    // From here Set_Colour writes to the background instead of the foreground.
    update(s, msg::Edit_Bg{true});
    update(s, msg::Set_Colour{{0, 0, 1, 1}});
    EXPECT_EQ(s.bg, (std::array<float, 4>{0, 0, 1, 1}));
    // One NaN channel rejects the whole colour, so the blue set just before stays.
    update(s, msg::Set_Colour{{std::nanf(""), 0, 0, 1}});
    EXPECT_EQ(s.bg, (std::array<float, 4>{0, 0, 1, 1})) << "not a colour";
    update(s, msg::Swap_Colours{});
    EXPECT_EQ(s.fg, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(s.bg, (std::array<float, 4>{1, 0, 0, 1}));
    update(s, msg::Reset_Colours{});
    EXPECT_EQ(s.fg, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(s.bg, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(Settings, PickingAToolEndsALoanAndEveryToolHasItsOwnKey) {
    State s;
    s.tool = Tool::Brush;
    update(s, msg::Key_Held{{veska::Key::Space, true}});
    ASSERT_EQ(tool_in_effect(s), Tool::Hand);
    // Brush is already s.tool, so the loan has to end even though the chosen tool doesn't change.
    update(s, msg::Pick_Tool{Tool::Brush});
    EXPECT_EQ(tool_in_effect(s), Tool::Brush) << "the same tool still ends the loan";
    // Starting b at a + 1 compares each pair of keys once and no key with itself.
    for (std::size_t a = 0; a < tool_count; ++a)
        for (std::size_t b = a + 1; b < tool_count; ++b) EXPECT_NE(TOOL_KEYS[a], TOOL_KEYS[b]) << TOOL_NAMES[a];
}

}  // namespace

}  // namespace settings_test
