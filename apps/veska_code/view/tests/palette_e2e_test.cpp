// The command palette and replace in the project end to end on the project's compositor:
// Ctrl+K and a typed "solarized light" run that theme's row (the window turns its colours); then a
// project search, Replace in Project chosen from the palette, a replacement typed and
// Replace All confirmed with the keyboard change the files on disk.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

// The top bar between its buttons, where the window's background shows.
constexpr int bar_x = 400, bar_y = 4, bar_w = 700, bar_h = 28;

TEST(Code_Editor_End_To_End, PaletteRunsACommandAndReplaceAllChangesTheFiles) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj", state = s->dir.path / "state";
    write_file(proj / "a.c", "int needle;\n");
    write_file(proj / "src" / "b.c", "needle + needle\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string(), "TANVO_CODE_FRESH=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), proj.string()}, env, error)) << error;
    auto win = wait_window_titled(*s, "tanvo-code", "proj \u2014 Code");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));

    testkit::Env_Guard config("XDG_CONFIG_HOME", s->comp->config.string());
    const veska::Theme desktop = veskatheme::tanvo_theme();
    veska::Theme light;
    ASSERT_TRUE(code_theme_make(desktop, Code_Theme::Solarized_Light, light));
    const Rgba light_bg = rgba_of(light.color.bg);
    ASSERT_GT(distance(light_bg, rgba_of(desktop.color.bg)), 60);

    auto before = capture_until(*s, win->id, [&](const compipc::Picture& p) { return p.w == 1200; });
    ASSERT_TRUE(before) << s->log();
    ASSERT_TRUE(seat_key(*s, "ctrl+k"));
    // The dialog over the middle of the window with every command, then narrowed to the
    // theme's one row: told by the lines of text in it.
    auto lines = [&](const compipc::Picture& p) { return int(bands(p, 372, 600, 100, 720, p.at(335, 400)).size()); };
    auto full = capture_until(*s, win->id, [&](const compipc::Picture& p) { return lines(p) >= 10; });
    ASSERT_TRUE(full) << s->log();
    keep(*full, "code-palette-all.png");
    ASSERT_GE(lines(*full), 10);
    ASSERT_TRUE(seat_type(*s, "solarized light"));
    auto open = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const int n = lines(p);
        return n >= 2 && n <= 5;
    });
    ASSERT_TRUE(open) << s->log();
    const std::string shot = keep(*open, "code-palette-query.png");
    EXPECT_LE(lines(*open), 5) << "one row left " << shot;
    EXPECT_EQ(count_like(*open, bar_x, bar_y, bar_w, bar_h, light_bg, 4), 0) << shot;
    ASSERT_TRUE(seat_key(*s, "Return"));
    auto chosen = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_like(p, bar_x, bar_y, bar_w, bar_h, light_bg, 4) > bar_w * bar_h * 9 / 10;
    });
    ASSERT_TRUE(chosen) << s->log();
    const std::string chosen_shot = keep(*chosen, "code-palette-theme-chosen.png");
    ASSERT_TRUE(testkit::wait_for(
        [&] { return file_text(state / "tanvo/code/settings.conf").find("code_theme=solarized-light\n") != std::string::npos; },
        std::chrono::seconds(20)));

    // Search, then Replace in Project from the palette: the focus is in the search field,
    // the replace field and Replace All follow it.
    ASSERT_TRUE(seat_key(*s, "ctrl+shift+f"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "needle"));
    ASSERT_TRUE(settle(*s, win->id, std::chrono::milliseconds(800)));
    ASSERT_TRUE(seat_key(*s, "ctrl+k"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "replace in project"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_key(*s, "Return"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_key(*s, "Tab"));
    ASSERT_TRUE(seat_type(*s, "pin"));
    ASSERT_TRUE(seat_key(*s, "Tab"));
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_key(*s, "space"));
    ASSERT_TRUE(settle(*s, win->id));
    auto question = capture_window(*s, win->id);
    ASSERT_TRUE(question);
    keep(*question, "code-replace-question.png");
    ASSERT_TRUE(seat_key(*s, "Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(proj / "src" / "b.c") == "pin + pin\n"; },
                                  std::chrono::seconds(20)))
        << file_text(proj / "src" / "b.c") << s->log();
    EXPECT_EQ(file_text(proj / "a.c"), "int pin;\n");
    // The question is gone and the search, run again, finds nothing left.
    auto done = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*question, p, 370, 310, 460, 180) > 5000 &&
               count_changed(*question, p, 0, 230, 250, 150) > 1000;
    });
    ASSERT_TRUE(done) << s->log();
    keep(*done, "code-replace-done.png");
}

}  // namespace
}  // namespace veska_code
