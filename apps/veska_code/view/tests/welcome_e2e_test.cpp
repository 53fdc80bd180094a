// The welcome page end to end: a start without paths and without a session shows the ways
// to start and the recent projects, a missing one among them; the row's menu removes the
// missing one from the page and from recent.conf; a click on a row opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <format>

#include "apps/veska_code/state.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

TEST(Code_Editor_End_To_End, WelcomePageListsRecentProjects) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "alpha";
    fs::create_directories(proj);
    const fs::path state = s->dir.path / "state";
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    write_file(state / "tanvo/code/recent.conf",
               recent_text({{proj.string(), now, true}, {(s->dir.path / "gone").string(), now - 40 * 86400, false}}));
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string(), "TANVO_CODE_FRESH=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-code");
    ASSERT_TRUE(win) << s->log();
    // The recent column right of the start column: the heading and two rows of two lines.
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && count_unlike(p, 400, 0, 600, 300, p.at(2, 790), 40) > 800;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string page = keep(*shown, "code-welcome.png");
    EXPECT_GT(count_unlike(*shown, 400, 0, 600, 300, shown->at(2, 790), 40), 800) << page;

    // A right click on the missing project's row opens its menu; "Remove from Recent
    // Projects" takes the row off the page and the project out of recent.conf.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(settle(*s, win->id));
    win = wait_window(*s, "tanvo-code");
    ASSERT_TRUE(win);
    const Rgba bg = shown->at(2, 790);
    const int gone_y = 122;  // the second row's middle, as the page above shows it
    const std::string recent = state / "tanvo/code/recent.conf";
    ASSERT_NE(file_text(recent).find("/gone"), std::string::npos);
    std::optional<compipc::Picture> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, std::format("seat click right {} {}", win->x + 450, win->y + gone_y)));
        menu = capture_until(
            *s, win->id, [&](const compipc::Picture& p) { return count_changed(*shown, p, 450, gone_y, 180, 60) > 200; },
            std::chrono::seconds(10));
        if (menu && count_changed(*shown, *menu, 450, gone_y, 180, 60) <= 200) menu.reset();
    }
    ASSERT_TRUE(menu) << s->log();
    const std::string menu_page = keep(*menu, "code-welcome-menu.png");
    ASSERT_TRUE(seat_click(*s, win->x + 450 + 60, win->y + gone_y + 20)) << menu_page;
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(recent).find("/gone") == std::string::npos; }))
        << file_text(recent) << menu_page;
    EXPECT_NE(file_text(recent).find("/alpha"), std::string::npos) << file_text(recent);
    auto removed = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_unlike(p, 340, gone_y - 16, 500, 90, bg, 40) == 0;
    });
    ASSERT_TRUE(removed);
    const std::string one_row = keep(*removed, "code-welcome-removed.png");
    EXPECT_EQ(count_unlike(*removed, 340, gone_y - 16, 500, 90, bg, 40), 0) << "the row and its menu gone " << one_row;
    EXPECT_GT(count_unlike(*removed, 340, 50, 500, 40, bg, 40), 200) << "alpha's row stays " << one_row;

    // A click on the first row's name opens its project in this window.
    ASSERT_TRUE(click_centre(*s, *win, {384, 54, 200, 20}));
    EXPECT_TRUE(wait_window_titled(*s, "tanvo-code", "alpha \u2014 Code")) << page;
}

}  // namespace
}  // namespace veska_code
