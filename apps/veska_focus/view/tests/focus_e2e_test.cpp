// The focus timer end to end on the project's compositor: Start clicked through the seat
// writes a running session to focus.conf, and the window shows 25:00 counting down; with the
// pictures the build draws, the window shows the rat.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/focuscore/focuscore.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_focus {
namespace {

constexpr std::array<int, 4> start_button = {175, 186, 70, 26};

TEST(Focus_End_To_End, StartRunsTheSessionAndTheTimeCountsDown) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-focus").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "TANVO_FOCUS_ART=" + s->dir.path.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-focus");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(settle(*s, win->id));
    auto ready = capture_window(*s, win->id);
    ASSERT_TRUE(ready);
    const std::string kept = keep(*ready, "focus-ready.png");
    EXPECT_EQ(ready->w, 420) << kept;
    EXPECT_EQ(ready->h, 640) << kept;
    // The Start button, alone in the middle of its row under the bar.
    ASSERT_TRUE(click_centre(*s, *win, start_button));

    const fs::path conf = s->comp->config / "tanvo" / "focus.conf";
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("run = run ") != std::string::npos; },
                                  std::chrono::seconds(20)))
        << file_text(conf) << " " << kept;
    focuscore::Loaded l = focuscore::parse(file_text(conf));
    EXPECT_EQ(l.run.state, focuscore::Run_State::Run);
    // The time moves by itself: two captures some seconds apart differ in the figures.
    std::optional<compipc::Picture> first;
    ASSERT_TRUE(capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            if (count_changed(*ready, p, 0, 0, p.w, p.h) < 500) return false;
            first = p;
            return true;
        },
        std::chrono::seconds(20)));
    const std::string started = keep(*first, "focus-running.png");
    auto later = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_changed(*first, p, 0, 60, p.w, 160, 30) > 50; },
        std::chrono::seconds(30));
    ASSERT_TRUE(later) << "the time counts down: " << started;
    keep(*later, "focus-later.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+q"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    EXPECT_EQ(focuscore::parse(file_text(conf)).run, l.run) << "closing leaves the session going";
}

// The pictures the build draws (share/tanvo/focus of the build tree): the rat at its laptop
// in the figure's stage, under the dots and above the time, with its pink ears, nose, paws
// and tail.
TEST(Focus_End_To_End, TheDrawnFigureShowsInTheWindow) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path art = bin_dir().parent_path() / "share" / "tanvo" / "focus";
    ASSERT_TRUE(fs::exists(art / "focus-working.png")) << art;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-focus").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string(), "TANVO_FOCUS_ART=" + art.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-focus");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    const Rgba pink{0xee, 0xa3, 0xb0, 255};
    auto shown = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_like(p, 0, 0, p.w, p.h, pink, 24) > 400; });
    ASSERT_TRUE(shown) << keep(*capture_window(*s, win->id), "focus-figure.png");
    const std::string kept = keep(*shown, "focus-figure.png");
    // The figure lies in the window's middle, between the title and the time.
    EXPECT_GT(count_like(*shown, 84, 90, 252, 252, pink, 24), 400) << kept;
    EXPECT_LT(count_like(*shown, 0, 0, shown->w, 90, pink, 24), 20) << kept;
}

}  // namespace
}  // namespace veska_focus
