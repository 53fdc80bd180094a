// The Panels pane end to end: tanvo-settings in the software compositor with a layout of
// two bars, drawn on lavapipe and captured; the selected bar's "Dock" choice clicked
// through the seat, the bar's file holding the new style, and "Bar" again bringing the
// bar's own settings back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/panelconf/panelconf.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The pane area, and a column inside the rows' left padding (no text there).
constexpr int pane_x1 = 950, row_pad_x = 288;

}  // namespace

TEST(Panels_End_To_End, ADockChosenForABarReachesItsFile) {
    std::string error;
    comptest::Comp_Options o;
    o.config_files = {{"panels.conf", "version = 3\norder = top, dock\n"}};
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const std::string conf_dir = (s->comp->config / "tanvo").string();
    std::filesystem::create_directories(conf_dir + "/panels");
    // The top bar floats: a setting of the bar kind that the dock kind has its own of.
    panelconf::Bar top = panelconf::shape_bar("top", panelconf::Shape::Top_Bar, "all");
    top.floating = true;
    ASSERT_TRUE(panelconf::write_bar(conf_dir, top));
    ASSERT_TRUE(panelconf::write_bar(conf_dir, panelconf::shape_bar("dock", panelconf::Shape::Dock, "all")));
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=panels", "--row=Kind"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    // A window taller than the free area with its title bar is shown, and placed, once it
    // has drawn at the size it was told: a frame later.
    win = wait_window(*s, "tanvo-settings", win->commits + 1);
    ASSERT_TRUE(win) << s->log() << s->comp->log();

    // The first bar's Kind row is lit for a while: it gives the row's place. Above it, the
    // selected bar's row in the list has a fill of its own too.
    std::optional<Rgba> pane_bg;
    auto lit = [&](const Picture& p) -> std::optional<Row_Span> {
        if (!pane_bg) pane_bg = p.at(pane_x1 + 20, p.h - 4);
        auto selected = lit_row(p, row_pad_x, 80, *pane_bg);
        return selected ? lit_row(p, row_pad_x, selected->y1, *pane_bg) : std::nullopt;
    };
    auto shown = capture_until(*s, win->id, [&](const Picture& p) { return lit(p).has_value(); });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-panels.png"));
    std::printf("capture of the Panels pane: %s\n", (artifact_dir() / "settings-panels.png").c_str());
    auto row = lit(*shown);
    ASSERT_TRUE(row) << keep(*shown, "panels-failed.png");
    // Across the row: its fill, the title and help, the two choices "Bar" and "Dock", then
    // the fill to the row's end. "Dock" is the right half of the last ink.
    const Rgba fill = shown->at(row_pad_x, row->mid());
    const int last_ink = ink_across(*shown, row->mid(), row_pad_x, pane_x1, fill).last_ink;
    ASSERT_GT(last_ink, row_pad_x + 400) << keep(*shown, "panels-failed.png");
    ASSERT_EQ(panelconf::read_bar(conf_dir, "top")->style, panelconf::Style::Bar);

    // The compositor fits the window into the usable area a few frames after it shows (700
    // high asked, 690 given under its title bar), and a click that comes while that resize
    // is under way can be lost: clicking "Dock" again is harmless, so up to three clicks.
    auto is_dock = [&] {
        auto bar = panelconf::read_bar(conf_dir, "top");
        return bar && bar->style == panelconf::Style::Dock;
    };
    bool written = false;
    for (int i = 0; i < 3 && !written; ++i) {
        ASSERT_TRUE(seat_click(*s, win->x + last_ink - 30, win->y + row->mid()));
        written = testkit::wait_for(is_dock, std::chrono::seconds(i < 2 ? 5 : 30));
    }
    ASSERT_TRUE(written) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto docked = capture_window(*s, win->id);
    ASSERT_TRUE(docked);
    write_png(*docked, artifact_dir() / "settings-panels-dock.png");

    // "Bar" again, the left half of the choices: the bar floats as it did.
    // The row is no longer lit: the choices' left end is where the row's own fill begins.
    // The choice not taken is filled only a shade lighter than the row (11 levels), so
    // only the row's own colour counts.
    const Rgba unlit = docked->at(row_pad_x, row->mid());
    int left = last_ink;
    for (int run = 0; left > row_pad_x && run < 16; --left)
        run = distance(docked->at(left, row->mid()), unlit) <= 4 ? run + 1 : 0;
    left += 16;
    ASSERT_GT(left, row_pad_x + 100) << keep(*docked, "panels-failed.png");
    ASSERT_TRUE(seat_click(*s, win->x + left + (last_ink - left) / 4, win->y + row->mid()));
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            auto bar = panelconf::read_bar(conf_dir, "top");
            return bar && bar->style == panelconf::Style::Bar;
        },
        std::chrono::seconds(30)))
        << s->log();
    const panelconf::Bar back = *panelconf::read_bar(conf_dir, "top");
    EXPECT_TRUE(back.floating) << "Floating is kept across the change to a dock and back";
    EXPECT_EQ(back.length, top.length);
    EXPECT_EQ(back.exclusive, top.exclusive);
    ASSERT_TRUE(settle(*s, win->id));
    if (auto after = capture_window(*s, win->id)) write_png(*after, artifact_dir() / "settings-panels-bar-again.png");

    auto closed = compipc::command(s->ipc, "close id:" + std::to_string(win->id));
    ASSERT_TRUE(closed) << closed.error();
    int status = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << s->log();
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}
