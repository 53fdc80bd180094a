// The editor end to end on the project's compositor: it starts as "Untitled — Clips" at
// 1360 × 860 on the desktop's theme, and the compositor's close chord ends it well, with
// no safety copy left behind; its regions show the lane headers, the ruler and the recent
// projects, and the knife key picks the knife in the toolbar.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <functional>
#include <optional>

#include "apps/veskatheme/veskatheme.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_clips {
namespace {

// The editor started in a session of its own with an empty project; its window once
// placed. `before_start` writes what its configuration should hold.
struct Started {
    std::optional<Session> s;
    std::optional<Window> win;
    std::string error;
};
Started start_clips(const comptest::Comp_Options& o, const std::function<void(Session&)>& before_start = {}) {
    Started r;
    r.s = start_session(r.error, o);
    if (!r.s) return r;
    if (!compipc::command(r.s->ipc, "output HEADLESS-1 mode 1600x1000")) {
        r.error = "no output mode";
        return r;
    }
    Session& s = *r.s;
    if (before_start) before_start(s);
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                          "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                          "XDG_DATA_HOME=" + (s.dir.path / "data").string(), "TQ_CLIPS_NO_SOUND=1"};
    if (!run_app(s, {(bin_dir() / "tanvo-clips").string()}, env, r.error)) return r;
    auto listed = wait_window_titled(s, "tanvo-clips", "Untitled \u2014 Clips");
    if (!listed || !settle(s, listed->id)) {
        r.error = "no window placed\n" + s.log();
        return r;
    }
    // Read again after settling: the first listing can come before the placing.
    r.win = wait_window_titled(s, "tanvo-clips", "Untitled \u2014 Clips");
    if (!r.win) r.error = "the window went away\n" + s.log();
    return r;
}

TEST(Clips_End_To_End, StartsUntitledOnTheThemeAndClosesCleanly) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"keybinds.conf", "ctrl+alt+q = close\n"}};
    Started started = start_clips(o);
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;
    const fs::path data = s->dir.path / "data";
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

TEST(Clips_End_To_End, RegionsShowAndTheKnifeKeyPicksTheKnife) {
    comptest::Comp_Options o;
    // Two recent projects, one of them gone: the empty editor offers the other.
    Started started = start_clips(o, [](Session& s) {
        write_file(s.dir.path / "trip.clips", "{}");
        write_file(s.comp->config / "tanvo" / "clips-recent",
                   (s.dir.path / "gone.clips").string() + "\n" + (s.dir.path / "trip.clips").string() + "\n");
    });
    ASSERT_TRUE(started.win) << started.error;
    auto& s = started.s;
    auto& win = started.win;

    // At 1360 × 860 the timeline (361 px) starts at y 499 under the menu bar and the top
    // row; its toolbar is 40 high, the headers 150 wide, the board's ruler 28 high.
    constexpr int toolbar_y = 499, board_y = 539, board_x = 150;
    const Rgba card = {0x1f, 0x22, 0x28, 255};
    auto shot = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1360 && p.h == 860 && count_like(p, 300, 36, 1060, 420, card, 3) > 2000;
    });
    ASSERT_TRUE(shot) << keep(*capture_window(*s, win->id), "clips-regions.png") << "\n" << s->log();
    keep(*shot, "clips-regions.png");
    const compipc::Picture& p = *shot;
    // Four lane headers, each with its name's ink on its fill.
    const struct {
        int top, h;
    } heads[] = {{28, 58}, {86, 58}, {152, 46}, {198, 46}};
    for (const auto& h : heads) {
        const int y = board_y + h.top + 1;
        const Rgba fill = p.at(2, y + h.h / 2);
        EXPECT_GT(count_unlike(p, 4, y + 4, 90, h.h - 10, fill, 30), 20) << "header at " << h.top;
    }
    // The ruler's labels.
    const Rgba ruler = p.at(board_x + 60, board_y + 22);
    EXPECT_GT(count_unlike(p, board_x, board_y + 2, 1200, 14, ruler, 30), 60) << "ruler labels";

    // "C" picks the knife: the toolbar's tool group is drawn again with Knife selected.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    auto knife = [&](const compipc::Picture& q) { return count_changed(p, q, 0, toolbar_y, 260, 40, 30) > 40; };
    std::optional<compipc::Picture> after;
    for (int attempt = 0; attempt < 3 && !after; ++attempt) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused c"));
        after = capture_until(*s, win->id, knife, std::chrono::seconds(10));
    }
    ASSERT_TRUE(after) << keep(*capture_window(*s, win->id), "clips-knife.png") << "\n" << s->log();
    keep(*after, "clips-knife.png");
    EXPECT_EQ(count_changed(p, *after, board_x, board_y, 1200, 200, 30), 0) << "the board is as it was";
}

}  // namespace
}  // namespace veska_clips
