// A view that reads the window's width is built again when the width changes, and only then.
#include <gtest/gtest.h>

#include "veska/input/input.hpp"
#include "veska/views/window_width.hpp"

namespace veska {
namespace {

TEST(Window_Width, AViewThatReadItIsBuiltAgainWhenItChanges) {
    Ui ui;
    ui.tree.viewport = {1180, 780};
    window_width_tick(ui);
    EXPECT_FALSE(input_of(ui).view_dirty) << "no view read it";
    EXPECT_EQ(window_width(ui), 1180);
    ui.tree.viewport = {1180, 500};  // taller or shorter changes nothing
    window_width_tick(ui);
    EXPECT_FALSE(input_of(ui).view_dirty);
    ui.tree.viewport = {700, 500};
    window_width_tick(ui);
    EXPECT_TRUE(input_of(ui).view_dirty);
    input_of(ui).view_dirty = false;
    EXPECT_EQ(window_width(ui), 700);  // the rebuild reads it again
    window_width_tick(ui);
    EXPECT_FALSE(input_of(ui).view_dirty);
}

}  // namespace
}  // namespace veska
