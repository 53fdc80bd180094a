// The colour themes end to end on the project's compositor: a JavaScript file's keyword in
// the desktop theme's keyword colour, then Nord chosen from the View menu with the seat's
// keys: the editor's background and the keyword in Nord's colours as the theme makes them.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code::themes_e2e_test {
namespace {

// The first line's text: "const" is its first word, right of the gutter.
constexpr int line_x = 40, line_y = 80, line_w = 60, line_h = 22;
// The top bar between its buttons, where the window's background shows.
constexpr int bar_x = 400, bar_y = 4, bar_w = 700, bar_h = 28;

TEST(Code_Editor_End_To_End, KeywordColourAndNordChosenFromTheMenu) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj", state = s->dir.path / "state";
    fs::create_directories(proj);
    write_file(proj / "app.js", "const answer = 42;\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string(), "TANVO_CODE_FRESH=1"};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), (proj / "app.js").string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-code");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));

    // The colours as the editor makes them, from the same desktop settings.
    testkit::Env_Guard config("XDG_CONFIG_HOME", s->comp->config.string());
    const veska::Theme desktop = veskatheme::tanvo_theme();
    veska::Theme nord;
    ASSERT_TRUE(code_theme_make(desktop, Code_Theme::Nord, nord));
    const Rgba keyword = rgba_of(desktop.color.code.keyword);
    Rgba nord_keyword = rgba_of(nord.color.code.keyword);
    const Rgba nord_bg = rgba_of(nord.color.bg);
    EXPECT_EQ(nord_bg, (Rgba{0x2e, 0x34, 0x40, 255}));
    ASSERT_GT(distance(keyword, nord_keyword), 60) << "the two keyword colours must tell apart";

    auto first = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_like(p, line_x, line_y, line_w, line_h, keyword, 30) > 15;
    });
    ASSERT_TRUE(first) << s->log();
    const std::string desk = keep(*first, "code-theme-desktop.png");
    EXPECT_GT(count_like(*first, line_x, line_y, line_w, line_h, keyword, 30), 15) << "const as a keyword " << desk;
    EXPECT_EQ(count_like(*first, bar_x, bar_y, bar_w, bar_h, nord_bg, 4), 0) << desk;

    // The desktop turns light, written by another program: the window follows it.
    const std::string before = file_text(s->comp->config / "tanvo/appearance.conf");
    fs::create_directories(s->comp->config / "tanvo");
    write_file(s->comp->config / "tanvo/appearance.conf", before + "\ntheme=light\n");
    const veska::Theme light = veskatheme::tanvo_theme();
    ASSERT_FALSE(light.dark);
    const Rgba light_bg = rgba_of(light.color.bg);
    ASSERT_GT(distance(light_bg, rgba_of(desktop.color.bg)), 60);
    auto lit = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_like(p, bar_x, bar_y, bar_w, bar_h, light_bg, 4) > bar_w * bar_h * 9 / 10;
    });
    ASSERT_TRUE(lit) << s->log();
    const std::string light_shot = keep(*lit, "code-theme-light-desktop.png");
    EXPECT_GT(count_like(*lit, bar_x, bar_y, bar_w, bar_h, light_bg, 4), bar_w * bar_h * 9 / 10) << light_shot;
    ASSERT_TRUE(code_theme_make(light, Code_Theme::Nord, nord));
    EXPECT_EQ(rgba_of(nord.color.bg), nord_bg) << "Nord is Nord on a light desktop too";
    nord_keyword = rgba_of(nord.color.code.keyword);

    // F10 and the arrows to the View menu, into Colour Theme, down to Nord.
    // Each menu is waited for before the key meant for it: the View menu opens below its title
    // and its submenu right of it, both over empty text.
    const auto shows = [&](int x, int y, int w, int h) {
        return [&, x, y, w, h](const compipc::Picture& p) {
            return w * h - count_like(p, x, y, w, h, light_bg, 48) > 300;
        };
    };
    for (const char* k : {"F10", "Right", "Right", "Down"}) ASSERT_TRUE(seat_key(*s, k));
    auto view_menu = capture_until(*s, win->id, shows(120, 120, 200, 100));
    ASSERT_TRUE(view_menu) << s->log();
    ASSERT_TRUE(shows(120, 120, 200, 100)(*view_menu)) << "the View menu " << keep(*view_menu, "code-theme-menu.png");
    ASSERT_TRUE(seat_key(*s, "Right"));
    auto menu = capture_until(*s, win->id, shows(360, 120, 180, 320));
    ASSERT_TRUE(menu) << s->log();
    const std::string menu_shot = keep(*menu, "code-theme-submenu.png");
    ASSERT_TRUE(shows(360, 120, 180, 320)(*menu)) << "the Colour Theme submenu " << menu_shot;
    for (const char* k : {"Down", "Down", "Down", "Down", "Return"}) ASSERT_TRUE(seat_key(*s, k));

    auto chosen = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_like(p, bar_x, bar_y, bar_w, bar_h, nord_bg, 4) > bar_w * bar_h * 9 / 10 &&
               count_like(p, line_x, line_y, line_w, line_h, nord_keyword, 30) > 15;
    });
    ASSERT_TRUE(chosen) << s->log();
    const std::string shot = keep(*chosen, "code-theme-nord.png");
    EXPECT_GT(count_like(*chosen, bar_x, bar_y, bar_w, bar_h, nord_bg, 4), bar_w * bar_h * 9 / 10)
        << "Nord's background " << shot;
    EXPECT_GT(count_like(*chosen, line_x, line_y, line_w, line_h, nord_keyword, 30), 15) << "Nord's keyword " << shot;
    EXPECT_EQ(count_like(*chosen, line_x, line_y, line_w, line_h, keyword, 12), 0) << shot;
    EXPECT_NE(file_text(state / "tanvo/code/settings.conf").find("code_theme=nord\n"), std::string::npos)
        << file_text(state / "tanvo/code/settings.conf");
}

}  // namespace
}  // namespace veska_code::themes_e2e_test
