// The Files pane end to end on the project's compositor: a project from the command line
// shows its tree with the ignored name drawn muted and a file made meanwhile; a click on a file row previews it in a
// tab, and the project state file holds it shortly after; F2 on it asks its new name and
// renames the file and its tab; the row's context menu makes a new file beside it.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

// The strongest ink of a band: the largest distance of one of its pixels from `page`.
int strongest(const compipc::Picture& p, int x0, int x1, std::pair<int, int> band, Rgba page) {
    int best = 0;
    for (int y = band.first; y < band.second; ++y)
        for (int x = x0; x < x1; ++x) best = std::max(best, distance(p.at(x, y), page));
    return best;
}

// Whether the project state holds a tab of the file, relative to the project.
bool has_tab(const std::string& state, std::string_view rel) {
    return !tab_line(state, rel).empty();
}

// A click on a file's row of the tree: once the project state holds its tab, the capture
// that shows its text where `before` had none; nothing when either does not come.
std::optional<compipc::Picture> preview_row(Session& s, const Window& win, std::pair<int, int> row,
                                            const fs::path& state, std::string_view rel,
                                            const compipc::Picture& before) {
    if (!compipc::command(s.ipc, "focus id:" + std::to_string(win.id))) return std::nullopt;
    if (!click_centre(s, win, {60, (row.first + row.second) / 2 - 4, 80, 8})) return std::nullopt;
    if (!testkit::wait_for([&] { return has_tab(state_file_text(state), rel); }, std::chrono::seconds(30)))
        return std::nullopt;
    return capture_until(s, win.id, [&](const compipc::Picture& p) {
        return count_changed(before, p, 300, 90, 800, 200, 40) > 200;
    });
}

// tanvo-code started on the project folder, its window once titled with the folder's name.
std::optional<Window> start_project(Session& s, const fs::path& proj, const fs::path& state, std::string& error) {
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
                                          "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string()};
    if (!run_app(s, {(bin_dir() / "tanvo-code").string(), proj.string()}, env, error)) return std::nullopt;
    auto win = wait_window_titled(s, "tanvo-code", proj.filename().string() + " \u2014 Code");
    if (!win) error = s.log();
    return win;
}

TEST(Code_Editor_End_To_End, FilesPaneShowsTheTreeAndAClickPreviews) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    write_file(proj / ".gitignore", "*.log\n");
    write_file(proj / "debug.log", "noise\n");
    write_file(proj / "main.c", "int main(void) { return 42; }\n");
    write_file(proj / "notes.txt", "notes\n");
    write_file(proj / "src" / "util.c", "\n");
    const fs::path state = s->dir.path / "state";
    auto win = start_project(*s, proj, state, error);
    ASSERT_TRUE(win) << error;
    // The project row and its five children: src, .gitignore, debug.log, main.c, notes.txt.
    // Right of the tree's guide line and chevrons, left of the divider.
    const int side_x0 = 45, side_x1 = 250;
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && bands(p, side_x0, side_x1, 86, 500, p.at(4, 700)).size() >= 6;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string tree = keep(*shown, "code-files-pane.png");
    const Rgba page = shown->at(4, 700);
    auto rows = bands(*shown, side_x0, side_x1, 86, 500, page);
    ASSERT_EQ(rows.size(), 6u) << tree;
    // debug.log (the fourth row) is drawn muted: its ink is weaker than main.c's below it.
    EXPECT_LT(strongest(*shown, side_x0, side_x1, rows[3], page) + 30, strongest(*shown, side_x0, side_x1, rows[4], page))
        << "the ignored name muted " << tree;

    // A file made by another program shows as a row of its own, through the folder's watch.
    write_file(proj / "added.txt", "new\n");
    auto grown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return bands(p, side_x0, side_x1, 86, 500, page).size() >= 7;
    });
    ASSERT_TRUE(grown);
    const std::string more = keep(*grown, "code-files-added.png");
    rows = bands(*grown, side_x0, side_x1, 86, 500, page);
    ASSERT_EQ(rows.size(), 7u) << "a row for added.txt " << more;
    rows.erase(rows.begin() + 3);  // added.txt, after .gitignore: main.c is the fifth row again

    // A click on main.c: a preview tab with its text; the state file holds it 800 ms later.
    auto opened = preview_row(*s, *win, rows[4], state, "main.c", *grown);
    ASSERT_TRUE(opened);
    const std::string preview = keep(*opened, "code-files-preview.png");
    EXPECT_GT(count_changed(*grown, *opened, 300, 90, 800, 200, 40), 200) << "the file's text " << preview;
}

TEST(Code_Editor_End_To_End, F2RenamesTheOpenFileAndTheTreeMenuMakesOne) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    write_file(proj / "main.c", "int main(void) { return 42; }\n");
    write_file(proj / "notes.txt", "notes\n");
    const fs::path state = s->dir.path / "state";
    auto win = start_project(*s, proj, state, error);
    ASSERT_TRUE(win) << error;
    const int side_x0 = 45, side_x1 = 250;
    // The project row, main.c and notes.txt.
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && bands(p, side_x0, side_x1, 86, 500, p.at(4, 700)).size() >= 3;
    });
    ASSERT_TRUE(shown) << s->log();
    const auto rows = bands(*shown, side_x0, side_x1, 86, 500, shown->at(4, 700));
    ASSERT_EQ(rows.size(), 3u) << keep(*shown, "code-rename-tree.png");
    auto opened = preview_row(*s, *win, rows[1], state, "main.c", *shown);
    ASSERT_TRUE(opened);

    // F2: the dialog over the window's middle, its field holding the name, picked whole.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused F2"));
    auto asked = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*opened, p, 420, 300, 360, 200, 40) > 2000;
    });
    ASSERT_TRUE(asked) << s->log();
    const std::string dialog = keep(*asked, "code-rename-dialog.png");
    EXPECT_GT(count_changed(*opened, *asked, 420, 300, 360, 200, 40), 2000) << "the name dialog " << dialog;
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("app.c")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(proj / "app.c"); }, std::chrono::seconds(30)))
        << s->log();
    EXPECT_FALSE(fs::exists(proj / "main.c"));
    EXPECT_EQ(file_text(proj / "app.c"), "int main(void) { return 42; }\n");
    // The tab follows: the project state names the new path.
    ASSERT_TRUE(testkit::wait_for(
        [&] { return has_tab(state_file_text(state), "app.c"); },
        std::chrono::seconds(30)))
        << state_file_text(state);
    auto renamed = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*asked, p, 420, 300, 360, 200, 40) > 2000;
    });
    ASSERT_TRUE(renamed);
    keep(*renamed, "code-renamed.png");

    // A right click on notes.txt: its menu at the pointer; "New File…", its first entry,
    // asks a name and makes the file beside it, opened in a tab of its own.
    const int notes_y = win->y + (rows[2].first + rows[2].second) / 2, notes_x = win->x + 90;
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(notes_x) + " " + std::to_string(notes_y)));
    const int mx = notes_x - win->x, my = notes_y - win->y;
    // The entries' words on the menu's own fill, left of them (lines of the edge and the
    // separators are thinner than words, the pane below the menu taller).
    auto entries_of = [&](const compipc::Picture& p) {
        auto out = bands(p, mx + 40, mx + 200, my + 12, my + 300, p.at(mx + 8, my + 60));
        std::erase_if(out, [](std::pair<int, int> b) { return b.second - b.first < 6 || b.second - b.first > 30; });
        return out;
    };
    auto menu = capture_until(*s, win->id, [&](const compipc::Picture& p) { return entries_of(p).size() >= 7; });
    ASSERT_TRUE(menu) << s->log();
    const std::string menu_png = keep(*menu, "code-tree-menu.png");
    const auto entries = entries_of(*menu);
    ASSERT_EQ(entries.size(), 7u) << "seven entries for a file " << menu_png;
    ASSERT_TRUE(click_centre(*s, *win, {mx + 40, entries[0].first, 60, entries[0].second - entries[0].first}));
    auto named = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*renamed, p, 420, 300, 360, 200, 40) > 2000;
    });
    ASSERT_TRUE(named) << s->log();
    keep(*named, "code-new-file-dialog.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("added.c")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(testkit::wait_for([&] { return fs::is_regular_file(proj / "added.c"); }, std::chrono::seconds(30)))
        << s->log();
    ASSERT_TRUE(testkit::wait_for(
        [&] { return has_tab(state_file_text(state), "added.c"); },
        std::chrono::seconds(30)))
        << state_file_text(state);
    auto made = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return bands(p, side_x0, side_x1, 86, 500, p.at(4, 700)).size() >= 4;
    });
    ASSERT_TRUE(made);
    keep(*made, "code-new-file.png");
}

TEST(Code_Editor_End_To_End, TheProjectStateKeepsTheCaretAndTheFirstLineShown) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += std::format("line {}\n", i);
    write_file(proj / "long.txt", lines);
    const fs::path state = s->dir.path / "state";
    auto win = start_project(*s, proj, state, error);
    ASSERT_TRUE(win) << error;
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && bands(p, 45, 250, 86, 500, p.at(4, 700)).size() >= 2;
    });
    ASSERT_TRUE(shown) << s->log();
    const auto rows = bands(*shown, 45, 250, 86, 500, shown->at(4, 700));
    ASSERT_EQ(rows.size(), 2u) << keep(*shown, "code-state-tree.png");
    auto opened = preview_row(*s, *win, rows[1], state, "long.txt", *shown);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(click_centre(*s, *win, {600, 300, 20, 20}));  // the keys to the editor
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+End"));
    // Scrolled, and settled: two captures alike.
    std::optional<compipc::Picture> last;
    auto settled = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        const bool moved = count_changed(*opened, p, 300, 90, 800, 600, 40) > 200;
        const bool still = last && count_changed(*last, p, 300, 90, 800, 600, 40) == 0;
        last = p;
        return moved && still;
    });
    ASSERT_TRUE(settled);
    keep(*settled, "code-state-end.png");
    ASSERT_TRUE(click_centre(*s, *win, {280, 50, 20, 12}));  // the tab chosen: a change the state is saved for
    std::string text;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            text = state_file_text(state);
            return text.contains("tab=300:0\t");
        },
        std::chrono::seconds(30)))
        << text;
    const std::size_t at = text.find("tab=300:0\t") + 10;
    const veska::Pos top = parse_pos(std::string_view(text).substr(at, text.find('\t', at) - at));
    EXPECT_GT(top.block, 250) << "the first line shown, near the end " << text;
    EXPECT_LT(top.block, 300) << text;
}

}  // namespace
}  // namespace veska_code
