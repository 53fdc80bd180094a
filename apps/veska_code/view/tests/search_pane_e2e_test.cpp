// The Search pane end to end on the project's compositor: Ctrl+Shift+F and a typed word
// list the hits under their files; a click on a hit opens its file with the caret on the
// hit's line, which the project state file holds shortly after.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

TEST(Code_Editor_End_To_End, SearchPaneListsHitsByFileAndAClickOpensTheLine) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    write_file(proj / "a.c", "int needle;\n");
    write_file(proj / "notes.txt", "nothing here\n");
    write_file(proj / "src" / "b.c", "first line\nsecond line\nthird needle\nfourth needle too\n");
    const fs::path state = s->dir.path / "state";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), proj.string()}, env, error)) << error;
    auto win = wait_window_titled(*s, "tanvo-code", "proj \u2014 Code");
    ASSERT_TRUE(win) << s->log();
    const int side_x0 = 45, side_x1 = 250;
    auto tree = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && bands(p, side_x0, side_x1, 86, 500, p.at(4, 700)).size() >= 4;
    });
    ASSERT_TRUE(tree) << s->log();
    const Rgba page = tree->at(4, 700);

    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+shift+f"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("needle")));
    // Two file rows and three hit rows below the field, options and summary.
    auto found = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return bands(p, side_x0, side_x1, 86, 600, page).size() >= 9;
    });
    ASSERT_TRUE(found) << s->log();
    const std::string shot = keep(*found, "code-search-pane.png");
    auto rows = bands(*found, side_x0, side_x1, 86, 600, page);
    ASSERT_GE(rows.size(), 9u) << shot;
    // The last row is src/b.c's second hit, on line 4.
    const auto last = rows.back();
    ASSERT_TRUE(click_centre(*s, *win, {80, (last.first + last.second) / 2 - 4, 80, 8}));
    ASSERT_TRUE(testkit::wait_for([&] { return !tab_line(state_file_text(state), "src/b.c").empty(); },
                                  std::chrono::seconds(30)))
        << shot << "\n" << state_file_text(state);
    EXPECT_TRUE(tab_line(state_file_text(state), "src/b.c").starts_with("tab=3:"))
        << "the caret on line 4: " << tab_line(state_file_text(state), "src/b.c");
}

}  // namespace
}  // namespace veska_code
