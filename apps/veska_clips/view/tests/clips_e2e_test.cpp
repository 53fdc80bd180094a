// The editor end to end on the project's compositor: it starts as "Untitled — Clips" at
// 1360 × 860 on the desktop's theme, and the compositor's close chord ends it well, with
// no safety copy left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>

#include "apps/veskatheme/veskatheme.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clips {
namespace {

TEST(Clips_End_To_End, StartsUntitledOnTheThemeAndClosesCleanly) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"keybinds.conf", "ctrl+alt+q = close\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path data = s->dir.path / "data";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(), "TQ_CLIPS_NO_SOUND=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-clips").string()}, env, error)) << error;
    auto listed = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    ASSERT_TRUE(listed) << s->log();
    ASSERT_TRUE(settle(*s, listed->id));
    auto win = wait_window_titled(*s, "tanvo-clips", "Untitled \u2014 Clips");
    ASSERT_TRUE(win);
    EXPECT_EQ(win->w, 1360);
    EXPECT_EQ(win->h, 860);

    // The theme's background shows in the window's margins around the regions.
    testkit::Env_Guard config("XDG_CONFIG_HOME", s->comp->config.string());
    const veska::Color bg = veskatheme::tanvo_theme().color.bg;
    auto byte = [](float v) { return int(std::lround(veska::srgb_encode(v) * 255)); };
    const Rgba want{byte(bg[0]), byte(bg[1]), byte(bg[2]), 255};
    auto shot = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1360 && p.h == 860 && count_like(p, 0, 0, p.w, 3, want, 12) > p.w * 2;
    });
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-start.png") << "\n" << s->log();
    keep(*shot, "clips-start.png");
    EXPECT_GT(count_unlike(*shot, 0, 40, shot->w, shot->h - 80, want, 12), shot->w * 100)
        << "regions drawn over the background";

    // The compositor's close chord: the editor ends by itself, status 0.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    int status = -1;
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q"));
    // Pressed again should the chord go astray on a loaded machine (once the window is
    // gone the compositor may refuse it: nothing is left to close).
    for (int attempt = 0; attempt < 3 && (status = wait_exit(*s, std::chrono::seconds(10))) == -1; ++attempt)
        (void)compipc::command(s->ipc, "seat key-in bindings ctrl+alt+q");
    if (status == -1) status = wait_exit(*s, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    std::error_code ec;
    const fs::path copies = data / "tanvo" / "clips";
    EXPECT_TRUE(!fs::exists(copies, ec) || fs::is_empty(copies, ec)) << "no safety copy left";
}

}  // namespace
}  // namespace veska_clips
