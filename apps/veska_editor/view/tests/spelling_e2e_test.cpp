// The editor end to end on the project's compositor: a misspelt word of a markdown file is
// underlined in the theme's error colour; a right click on it and its first correction
// (clicked through the seat) fix it, Ctrl+S writes the fix, and one Ctrl+Z brings the word back.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_editor/testing/editor_e2e.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_editor::spelling_e2e_test {
namespace {

using atspi::testing::listing;
using Editor_End_To_End = testing::On_Compositor;

// Pixels of the rectangle whose red stands well above their green and blue: the wave of
// a spelling mark, unlike the text's grey ink and the page.
int reddish(const compipc::Picture& p, int x, int y, int w, int h) {
    int n = 0;
    for (int yy = std::max(y, 0); yy < std::min(y + h, p.h); ++yy)
        for (int xx = std::max(x, 0); xx < std::min(x + w, p.w); ++xx) {
            const Rgba c = p.at(xx, yy);
            n += c[0] - std::max(c[1], c[2]) > 60;
        }
    return n;
}

// The first and last rows of ink in [y0, y1) of columns [x0, x1), and its first column.
struct Ink_Box {
    int x0 = -1, y0 = -1, y1 = -1;
};
Ink_Box ink_box(const compipc::Picture& p, int x0, int x1, int y0, int y1, Rgba page) {
    Ink_Box b;
    for (int y = y0; y < y1; ++y)
        if (count_unlike(p, x0, y, x1 - x0, 1, page, 60) > 0) {
            if (b.y0 < 0) b.y0 = y;
            b.y1 = y + 1;
        }
    if (b.y0 < 0) return b;
    for (int x = x0; x < x1 && b.x0 < 0; ++x)
        if (count_unlike(p, x, b.y0, 1, b.y1 - b.y0, page, 60) > 0) b.x0 = x;
    return b;
}

TEST_F(Editor_End_To_End, AMisspeltWordIsMarkedAndFixedFromTheContextMenu) {
    std::string error;
    const fs::path docs = s->dir.path / "docs";
    fs::create_directories(docs);
    const fs::path file = docs / "notes.md", words = docs / "words";
    write_file(file, "teh cat sat on the mat.\n");
    write_file(words, "the\ncat\nsat\non\nmat\nten\ntea\n");
    std::vector<std::string> env = app_env();
    env.push_back("TANVO_SPELL_DICT=" + words.string());
    env.push_back("LANG=en_GB.UTF-8");
    env.push_back("HOME=" + (s->dir.path / "home").string());
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-editor").string(), file.string()}, env, error)) << error;
    auto heard = hear_settings(*s, bus->address, "tanvo-editor");
    ASSERT_TRUE(heard) << heard.error();
    const Window win = heard->win;
    dbus::Connection& c = *heard->reader;
    const std::string id = "id:" + std::to_string(win.id);
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));
    ASSERT_TRUE(settle(*s, win.id));

    // The line's ink and, under its first word, the mark.
    const int text_x0 = 20, text_x1 = 500;
    Ink_Box line;
    auto marked = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        if (p.w != 980 || p.h != 720) return false;
        line = ink_box(p, text_x0, text_x1, 100, 400, p.at(700, 300));
        return line.x0 >= 0 && reddish(p, line.x0, line.y0, 60, line.y1 - line.y0 + 4) > 10;
    });
    ASSERT_TRUE(marked) << s->log();
    const std::string shown = keep(*marked, "editor-spelling-marked.png");
    ASSERT_GE(line.x0, 0) << shown;
    const int band_y = line.y0, band_h = line.y1 - line.y0 + 4;
    EXPECT_GT(reddish(*marked, line.x0, band_y, 60, band_h), 10) << "the wave under \"teh\" " << shown;
    EXPECT_EQ(reddish(*marked, line.x0 + 60, band_y, 400, band_h), 0) << "only the misspelt word is marked " << shown;

    // A right click on the word opens the menu; its first row is the first correction.
    std::vector<Seen> all;
    const Seen* fix = nullptr;
    const std::string right =
        std::format("seat click right {} {}", win.x + line.x0 + 8, win.y + (line.y0 + line.y1) / 2);
    ASSERT_TRUE(testkit::wait_for([&] {
        if (!compipc::command(s->ipc, right)) return false;
        fix = wait_named(c, heard->app, all, "", "the", std::chrono::seconds(3));
        return fix != nullptr;
    })) << listing(all);
    EXPECT_NE(atspi::testing::named(all, "", "Add \u201cteh\u201d to the dictionary"), nullptr) << listing(all);
    const auto box = atspi::testing::window_extents(c, fix->at);
    ASSERT_TRUE(box);
    ASSERT_TRUE(click_centre(*s, win, *box));
    auto fixed = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*marked, p, 0, 0, 980, 720, 40) > 0 && reddish(p, line.x0, band_y, 500, band_h) == 0;
    });
    ASSERT_TRUE(fixed);
    const std::string after = keep(*fixed, "editor-spelling-fixed.png");
    EXPECT_EQ(reddish(*fixed, line.x0, band_y, 500, band_h), 0) << "no mark once fixed " << after;

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(file) == "the cat sat on the mat.\n"; })) << file_text(file);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+z"));
    auto undone = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return reddish(p, line.x0, band_y, 60, band_h) > 10;
    });
    ASSERT_TRUE(undone) << "one undo brings the word and its mark back";
    keep(*undone, "editor-spelling-undone.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(file) == "teh cat sat on the mat.\n"; })) << file_text(file);
}

}  // namespace
}  // namespace veska_editor
