// A toolkit window's menu: Alt+Space in the toolkit's sample window opens the compositor's
// menu at the window's corner, drawn over the window.
#include <gtest/gtest.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace {

TEST(Window_Menu, AltSpaceInAToolkitWindowOpensTheDesktopsMenuAtItsCorner) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, "org.tanvo.ToolkitSample");
    ASSERT_TRUE(win) << s->log();
    auto before = capture_at_rest(*s, win->id);
    ASSERT_TRUE(before) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in id:" + std::to_string(win->id) + " alt+space")) << s->log();
    bool open = false;
    std::optional<Menu_Row> row;
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "Terminal", 0, &open)).has_value(); },
                                  std::chrono::seconds(30)))
        << s->log();
    EXPECT_TRUE(open);
    // The menu's level starts at the window's left edge, and its rows show over the window.
    EXPECT_LT(std::abs(row->left - win->x), 8) << "the menu at " << row->left << ", the window at " << win->x;
    std::optional<compipc::Picture> shown;
    // Drawn: two pictures alike, the row's text on the menu's ground.
    ASSERT_TRUE(testkit::wait_for([&] {
        auto p = compipc::capture(s->ipc, "out");
        auto again = compipc::capture(s->ipc, "out");
        if (!p || !again) return false;
        shown = std::move(*p);
        return count_changed(*shown, *again, row->left, row->y - 10, row->w, 20, 0) == 0 &&
               count_unlike(*shown, row->left + 4, row->y - 8, row->w - 8, 16, shown->at(row->left + 2, row->y)) > 20;
    })) << s->log();
    write_png(*shown, artifact_dir() / "window-menu-alt-space.png");
    EXPECT_TRUE(compipc::command(s->ipc, "menu close"));
}

// The same with the keys in a text: the Text Editor's page has them as it opens, and
// Alt+Space opens the desktop's menu there too, not a space in the text.
TEST(Window_Menu, AltSpaceInATextOpensTheDesktopsMenu) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string()}, {}, error)) << error;
    auto win = wait_window(*s, "tanvo-editor");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(capture_at_rest(*s, win->id)) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in id:" + std::to_string(win->id) + " alt+space")) << s->log();
    bool open = false;
    std::optional<Menu_Row> row;
    ASSERT_TRUE(testkit::wait_for([&] { return (row = menu_row(*s, "Terminal", 0, &open)).has_value(); },
                                  std::chrono::seconds(30)))
        << s->log();
    EXPECT_TRUE(open);
    EXPECT_LT(std::abs(row->left - win->x), 8) << "the menu at " << row->left << ", the window at " << win->x;
    EXPECT_TRUE(compipc::command(s->ipc, "menu close"));
}

}  // namespace
