// The editor end to end on the project's compositor: a folder of three documents with an
// order file opens as a project; the side panel lists them in the file's order with the
// first one open, a click on the third row through the seat opens that one, and a
// document added by another program joins the list.
#include <gtest/gtest.h>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::project_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;

TEST_F(Editor_End_To_End, AFolderOpensAsAProjectInTheSidePanel) {
    std::string error;
    const fs::path folder = s->dir.path / "Novel";
    fs::create_directories(folder);
    write_file(folder / "alpha.md", "Alpha opens the story.\n");
    write_file(folder / "beta.md", "Beta carries on.\n");
    write_file(folder / "gamma.md", "Gamma ends it all here.\n");
    write_file(folder / ".tanvo-editor-order", "# order\ngamma.md\nalpha.md\nbeta.md\n");
    std::vector<std::string> env = app_env();
    env.push_back("HOME=" + (s->dir.path / "home").string());
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), folder.string()}, env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win.id)));

    // The rows, in the order file's order; the first document opens in the blank tab's place.
    std::vector<Seen> all;
    std::array<int, 3> row_y{};
    std::array<std::array<int, 4>, 3> boxes{};
    const char* names[] = {"gamma", "alpha", "beta"};
    for (int i = 0; i < 3; ++i) {
        const Seen* row = wait_named(c, heard->app, all, "", names[i]);
        ASSERT_NE(row, nullptr) << names[i] << listing(all);
        auto box = atspi::testing::window_extents(c, row->at);
        ASSERT_TRUE(box);
        boxes[std::size_t(i)] = *box;
        row_y[std::size_t(i)] = (*box)[1];
    }
    EXPECT_LT(row_y[0], row_y[1]);
    EXPECT_LT(row_y[1], row_y[2]);
    ASSERT_TRUE(wait_window_titled(*s, "tanvo-editor", "gamma.md \u2014 Text Editor")) << s->log();
    ASSERT_TRUE(settle(*s, win.id));
    auto first = capture_until(*s, win.id, [&](const compipc::Picture& p) { return p.w == 980 && p.h == 720; });
    ASSERT_TRUE(first);
    const std::string shown = keep(*first, "editor-project-panel.png");
    // The panel's rows stand left of the page, which is inked to the right of them.
    EXPECT_LT(boxes[0][0] + boxes[0][2], 300) << shown;
    const Rgba page = first->at(900, 600);
    EXPECT_GT(count_unlike(*first, 300, 100, 600, 200, page, 60), 20) << "the first document's text " << shown;

    // The third row, clicked through the seat, opens its document; its title names it.
    std::optional<Window> titled;
    ASSERT_TRUE(testkit::wait_for([&] {
        // The window's place is read again after settling: the first listing can come early.
        Window placed = win;
        if (auto w = wait_window(*s, "tanvo-editor", 1, std::chrono::seconds(5))) placed = *w;
        if (!click_centre(*s, placed, boxes[2])) return false;
        titled = wait_window_titled(*s, "tanvo-editor", "beta.md \u2014 Text Editor", 1, std::chrono::seconds(3));
        return titled.has_value();
    })) << s->log();
    ASSERT_TRUE(settle(*s, win.id));
    auto opened = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*first, p, 300, 80, 660, 200, 40) > 20;
    });
    ASSERT_TRUE(opened);
    keep(*opened, "editor-project-third-open.png");
    EXPECT_GT(count_unlike(*opened, 300, 100, 600, 200, opened->at(900, 600), 60), 20);

    // A document another program adds to the folder joins the list through the folder's watch.
    write_file(folder / "delta.md", "Delta comes later.\n");
    EXPECT_NE(wait_named(c, heard->app, all, "", "delta"), nullptr) << listing(all);
}

}  // namespace
}  // namespace veska_editor
