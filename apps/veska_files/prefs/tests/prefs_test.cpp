// prefs.conf read, written and read back; the per-folder sorts and views; the save made
// once after a burst of changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/testing/fixture.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::prefs_test {
namespace {

// Feeds preference text through read and checks the State it yields, then the text or file that
// State gives back. The later tests send messages through update and run the returned commands
// with testing::run, which hands over delayed messages instead of letting them arrive by
// themselves, so a test chooses when each one is delivered. Tests that open a window set spare_win
// before win_add, and those that save point prefs_path into a temporary folder.
State read(std::string_view text) {
    State s;
    read_prefs(s, text);
    return s;
}

// Each case starts from a fresh State, so the columns a line doesn't touch show the defaults: zoom
// 1, sidebar 224, preview 300, view 2. "true" isn't "1" and so reads as false, and "nan" lands on
// the low bound, 0.7.
TEST(Prefs, ValuesAreClampedAndOnlyOneIsTrue) {
    struct Case {
        std::string text;
        float zoom, side_w, preview_w;
        bool hidden;
        int default_view;
    };
    const Case cases[] = {
        {"font\t5\n", 2.0f, 224, 300, false, 2},
        {"font\tabc\n", 1.0f, 224, 300, false, 2},
        {"font\tnan\n", 0.7f, 224, 300, false, 2},
        {"sidew\t10\npvw\t900\n", 1.0f, 180, 520, false, 2},
        {"hidden\ttrue\n", 1.0f, 224, 300, false, 2},
        {"hidden\t1\r\n", 1.0f, 224, 300, true, 2},
        {"defview\t7\n", 1.0f, 224, 300, false, 2},
        {"pane0\t0\n", 1.0f, 224, 300, false, 0},
        {"defview\t2\npane0\t0\n", 1.0f, 224, 300, false, 2},
        {"font\t1.5\nfont\t1.2\n", 1.2f, 224, 300, false, 2},  // the last valid line counts
    };
    for (const Case& c : cases) {
        State s = read(c.text);
        EXPECT_FLOAT_EQ(s.zoom, c.zoom) << c.text;
        EXPECT_FLOAT_EQ(s.zoom_shown, c.zoom) << c.text;
        EXPECT_FLOAT_EQ(s.side_w, c.side_w) << c.text;
        EXPECT_FLOAT_EQ(s.preview_w, c.preview_w) << c.text;
        EXPECT_EQ(s.show_hidden, c.hidden) << c.text;
        EXPECT_EQ(s.default_view, c.default_view) << c.text;
    }
}

// The text is laid out just as prefs_text orders it, with the kept lines between thumbnet and
// defview; otherwise an exact comparison would fail.
TEST(Prefs, RoundTripKeepsOtherLinesInTheirPlace) {
    const std::string text =
        "hidden\t1\nfont\t1.250\nsidew\t300\npreview\t1\npvw\t400\nthumbnet\t1\npane0\t0\nlater\tkey\tkept\n"
        "defview\t0\nfsort\t2\t0\t/srv/photos\nfview\t2\t/srv/photos\n";
    State s = read(text + "no tab at all\nfsort\t1\t1\n");
    EXPECT_EQ(s.kept_lines, (std::vector<std::string>{"pane0\t0", "later\tkey\tkept"}));
    EXPECT_EQ(prefs_text(s), text) << "a line without a TAB and an fsort of three fields are dropped";
    State again = read(prefs_text(s));
    EXPECT_EQ(prefs_text(again), text);
}

// The duplicates carry other values, so a later line that overwrote the first would show. The line
// for /b has a column that isn't a number and must leave no entry.
TEST(Prefs, TheFirstLineForAFolderWins) {
    State s = read("fsort\t1\t1\t/a\nfsort\t3\t0\t/a\nfview\t0\t/a\nfview\t2\t/a\nfsort\tx\t1\t/b\n");
    ASSERT_EQ(s.folder_sorts.size(), 1u);
    EXPECT_EQ(s.folder_sorts["/a"], (std::array<int, 2>{1, 1}));
    EXPECT_EQ(s.folder_views["/a"], 0);
}

// The last name holds a real backslash and an n, next to one with a true line feed: the two must
// not be confused after a round trip.
TEST(Prefs, FolderNamesWithTabsLineFeedsHashesAndBackslashesReadBackWhole) {
    testkit::Temp_Dir t("files-prefs");
    const std::vector<std::string> names = {"/srv/a\tb",        "/srv/line\nfeed", "/srv/#tag",
                                            "/srv/back\\slash", "/srv/ends\r",     "/srv/back\\n"};
    State s;
    s.prefs_path = (t.path / "tanvo-files/prefs.conf").string();
    for (const auto& n : names) {
        s.folder_sorts[n] = {2, 0};
        s.folder_views[n] = 0;
    }
    save_prefs(s);
    bool ok = false;
    const std::string text = files::read_small_file(s.prefs_path, 1 << 20, &ok);
    ASSERT_TRUE(ok);
    State back = read(text);
    EXPECT_EQ(back.folder_sorts, s.folder_sorts) << text;
    EXPECT_EQ(back.folder_views, s.folder_views) << text;
    // Six plain settings and defview make 7 lines, and each name adds an fsort and an fview. With
    // six names that is 19; a line feed left raw in a name would add more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 2 * std::ptrdiff_t(names.size()));
    // A file written before escaping, with a raw TAB in a path, still reads.
    EXPECT_EQ(read("fsort\t2\t0\t/srv/a\tb\n").folder_sorts.count("/srv/a\tb"), 1u);
}

// Stored column 2 with flag 0 is sort_col 1, descending, and the folder's list view beats the
// default of icons.
TEST(Prefs, AFolderOpensWithItsRememberedSortAndView) {
    State s = read("defview\t2\nfsort\t2\t0\t/srv\nfview\t0\t/srv\n");
    s.spare_win = std::make_unique<Window>();
    Window& w = win_add(s, "/srv", "");
    EXPECT_EQ(w.sort_col, 1);
    EXPECT_TRUE(w.sort_desc);
    EXPECT_FALSE(w.grid);
    // Back to Name ascending and to icons (the default): both lines go.
    testing::run(update(s, Msg(msg::Sort_By{0})));
    testing::run(update(s, Msg(msg::Set_Grid{true})));
    EXPECT_TRUE(s.folder_sorts.empty());
    EXPECT_TRUE(s.folder_views.empty());
    Window& recent = win_add(s, "recent://", "");
    EXPECT_EQ(recent.sort_col, 1);
    EXPECT_TRUE(recent.sort_desc);
}

// The save messages are held back and delivered in order, as if all five changes fell within one
// delay. Reduced motion makes the zoom land at once, so zoom_shown can be checked without frames.
TEST(Prefs, FiveChangesWithin800msAreWrittenOnce) {
    testkit::Temp_Dir t("files-prefs");
    State s;
    s.theme.motion.reduce = true;
    s.prefs_path = (t.path / "tanvo-files/prefs.conf").string();
    s.spare_win = std::make_unique<Window>();
    win_add(s, t.path.string(), "");
    std::vector<testing::Ran::Delayed> saves;
    // The last two are out of range and are clamped to 2.0 and 0.7, so each of the five still
    // changes the zoom and asks for a save.
    for (float z : {1.1f, 1.2f, 1.3f, 5.0f, 0.1f}) {
        auto r = testing::run(update(s, Msg(msg::Zoom_Set{z})));
        ASSERT_EQ(r.delays.size(), 1u);
        EXPECT_EQ(r.delays[0].ms, 800);
        saves.push_back(std::move(r.delays[0]));
    }
    EXPECT_FLOAT_EQ(s.zoom, 0.7f);
    EXPECT_FLOAT_EQ(s.zoom_shown, 0.7f) << "reduced motion jumps";
    // All but the last carry an outdated prefs_gen, so none of them may create the file.
    for (std::size_t i = 0; i + 1 < saves.size(); ++i) {
        testing::run(update(s, std::move(saves[i].msg)));
        EXPECT_FALSE(std::filesystem::exists(s.prefs_path)) << "save " << i << " was overtaken";
    }
    testing::run(update(s, std::move(saves.back().msg)));
    EXPECT_TRUE(std::filesystem::exists(s.prefs_path));
    EXPECT_FALSE(s.prefs_dirty);
    EXPECT_EQ(read(files::read_small_file(s.prefs_path, 1 << 20)).zoom, 0.7f);
}

// Zero, one and two cover the wording: "folder" loses its s exactly when "opens" gains one.
TEST(Prefs, ResetFolderViewsCountsThem) {
    for (auto [n, text] :
         std::initializer_list<std::pair<int, const char*>>{{0, "0 folders now open in the default view."},
                                                            {1, "1 folder now opens in the default view."},
                                                            {2, "2 folders now open in the default view."}}) {
        State s;
        s.spare_win = std::make_unique<Window>();
        win_add(s, "/", "");
        for (int i = 0; i < n; ++i) s.folder_views["/f" + std::to_string(i)] = 0;
        testing::run(update(s, Msg(msg::Reset_Folder_Views{})));
        ASSERT_EQ(s.win->toasts.size(), 1u);
        EXPECT_EQ(s.win->toasts[0].text, text);
        EXPECT_TRUE(s.folder_views.empty());
    }
}

}  // namespace
}  // namespace veska_files::prefs_test
