// The task manager end to end on the project's compositor: its window is "Task Manager"
// at 1120×700 with the glass sidebar beside the page; rewriting appearance.conf from light
// to dark by rename changes the next capture; the compositor's close chord ends it with
// status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>


#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_tasks {
namespace {

double luminance(Rgba c) { return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0; }

// The mean colour of a box.
Rgba mean(const compipc::Picture& p, int x, int y, int w, int h) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int j = y; j < y + h && j < p.h; ++j)
        for (int i = x; i < x + w && i < p.w; ++i) {
            Rgba c = p.at(i, j);
            r += c[0];
            g += c[1];
            b += c[2];
            ++n;
        }
    if (n == 0) return {};
    return {int(r / n), int(g / n), int(b / n), 255};
}

TEST(Tasks_End_To_End, TheWindowItsThemeAndTheCloseChord) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"keybinds.conf", "ctrl+alt+k = close\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path conf = s->comp->config / "tanvo" / "appearance.conf";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-tasks").string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-tasks");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    EXPECT_EQ(win->w, 1120);
    // 700 high as it asks, less what its title bar takes of the 720 px screen: drawn within the
    // compositor's bounds from its first frame.
    EXPECT_EQ(win->h, 720 - 30);
    comptest::Json j(compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    ASSERT_TRUE(j.doc);
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == "tanvo-tasks") title = comptest::str(w, "title");
    EXPECT_EQ(title, "Task Manager");

    // The sidebar's glass and the page's own background (in the table, right of the names and
    // left of the figures, where no text falls); the page lists processes once the first
    // sample is in.
    auto page = [](const compipc::Picture& p) { return mean(p, 560, 600, 160, 60); };
    auto side = [](const compipc::Picture& p) { return mean(p, 20, 600, 150, 60); };
    // The glass shows once the compositor has handed the window its backdrop: waited for too.
    auto light = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return luminance(page(p)) > 0.8 && count_unlike(p, 280, 60, 600, 400, page(p), 60) > 200 &&
               distance(side(p), page(p)) > 8;
    });
    ASSERT_TRUE(light) << s->log();
    const std::string kept = keep(*light, "tasks-light.png");
    EXPECT_GT(luminance(page(*light)), 0.8) << kept;
    EXPECT_GT(distance(side(*light), page(*light)), 8) << "the sidebar is glass, not the page's colour: " << kept;

    // Dark, written beside and renamed over, as the settings program writes it.
    write_file(conf.string() + ".new", "theme = dark\n");
    fs::rename(conf.string() + ".new", conf);
    auto dark = capture_until(*s, win->id, [&](const compipc::Picture& p) { return luminance(page(p)) < 0.3; });
    ASSERT_TRUE(dark) << s->log();
    const std::string kept_dark = keep(*dark, "tasks-dark.png");
    EXPECT_LT(luminance(page(*dark)), 0.3) << kept_dark;
    EXPECT_GT(distance(side(*dark), side(*light)), 20) << "the glass follows the theme: " << kept_dark;

    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+k"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running after the close chord\n" << s->log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

}  // namespace
}  // namespace veska_tasks
