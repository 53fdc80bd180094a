// Rows sorted folders first in every column and direction, filtered, and the selection
// carried by name across reloads.
#include <gtest/gtest.h>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::rows_test {
namespace {

// `name_lower` has to be filled here, because sorting and filtering read it and not `name`.
File_Entry entry(std::string name, bool dir, std::int64_t size, std::int64_t mtime) {
    File_Entry e;
    e.name = name;
    e.name_lower = lower_name(name);
    e.is_dir = dir;
    e.size = size;
    e.mtime = mtime;
    return e;
}

// A window with made-up entries and no disk behind them. Its path, /srv/f, is the prefix of the
// keys the tests use in `dir_sizes` and `folder_sorts`.
State with_entries(std::vector<File_Entry> entries) {
    State s;
    s.spare_win = std::make_unique<Window>();
    win_add(s, "/srv/f", "");
    s.win->entries = std::move(entries);
    return s;
}

// The entries share some times and sizes on purpose, so that the tie rule shows: b.txt and c10
// both have time 300 and stay in that order in both directions of column 1.
TEST(Rows, SortTable) {
    const std::vector<File_Entry> entries = {
        entry("b.txt", false, 10, 300), entry("A.txt", false, 10, 100), entry("zdir", true, 0, 200),
        entry("adir", true, 0, 400),    entry("c10", false, 5, 300),    entry("c2", false, 99, 50),
        entry("mdir", true, 0, 100),
    };
    struct Case {
        std::int64_t col;
        bool desc;
        std::vector<std::string> order;
    };
    // Names compare character by character, not as numbers, so c10 comes before c2.
    const Case cases[] = {
        {0, false, {"adir", "mdir", "zdir", "A.txt", "b.txt", "c10", "c2"}},
        {0, true, {"zdir", "mdir", "adir", "c2", "c10", "b.txt", "A.txt"}},
        {1, false, {"mdir", "zdir", "adir", "c2", "A.txt", "b.txt", "c10"}},
        {1, true, {"adir", "zdir", "mdir", "b.txt", "c10", "A.txt", "c2"}},
        // Unmeasured folders are -1 (ties by name); equal sizes by name in both directions.
        {2, false, {"adir", "zdir", "mdir", "c10", "A.txt", "b.txt", "c2"}},
        {2, true, {"mdir", "adir", "zdir", "c2", "A.txt", "b.txt", "c10"}},
        {3, false, {"adir", "mdir", "zdir", "c10", "c2", "A.txt", "b.txt"}},
    };
    // Each case gets a fresh state, so no sort or selection leaks from the one before.
    for (const Case& c : cases) {
        State s = with_entries(entries);
        // Just mdir is measured. Ascending by size, adir and zdir tie at -1 and come first by
        // name, then mdir with 500.
        s.dir_sizes["/srv/f/mdir"] = {500, false};
        s.win->sort_col = c.col;
        s.win->sort_desc = c.desc;
        rebuild_rows(s, {});
        EXPECT_EQ(testing::row_names(s), c.order) << "column " << c.col << (c.desc ? " descending" : " ascending");
    }
}

// The kind column sorts by the kind it shows: a dot file's kind is its name after the dot, a
// name ending in a dot is a plain "File".
TEST(Rows, TheKindColumnSortsByTheKindItShows) {
    State s = with_entries({entry("notes.", false, 1, 1), entry(".bashrc", false, 1, 1), entry("x.BMP", false, 1, 1),
                            entry("a.cpp", false, 1, 1), entry("Makefile", false, 1, 1), entry("GNUmakefile.", false, 1, 1)});
    // Without this .bashrc would be dropped for its leading dot.
    s.show_hidden = true;
    s.win->sort_col = 3;
    rebuild_rows(s, {});
    // The last three are of one kind, so their lowered names decide: gnumakefile., makefile,
    // notes.
    EXPECT_EQ(testing::row_names(s),
              (std::vector<std::string>{".bashrc", "x.BMP", "a.cpp", "GNUmakefile.", "Makefile", "notes."}));
}

// The file with score 9 comes before the folders with 5 and 1, which a folders-first sort would
// not allow.
TEST(Rows, SearchResultsByScoreMixingFoldersAndFiles) {
    std::vector<File_Entry> e = {entry("low", true, 0, 0), entry("high", false, 0, 0), entry("mid", true, 0, 0)};
    e[0].score = 1;
    e[1].score = 9;
    e[2].score = 5;
    State s = with_entries(std::move(e));
    s.win->sort_col = -1;
    rebuild_rows(s, {});
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"high", "mid", "low"}));
}

TEST(Rows, FilterAndHiddenFiles) {
    std::vector<File_Entry> e = {entry("Report.pdf", false, 0, 0), entry(".config", true, 0, 0),
                                 entry("old~", false, 0, 0), entry("deport", false, 0, 0), entry("x", false, 0, 0)};
    // Hidden by its flag alone, as its name has no leading dot; .config is the opposite case,
    // hidden by its name.
    e[2].hidden = true;
    State s = with_entries(std::move(e));
    rebuild_rows(s, {});
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"deport", "Report.pdf", "x"}));
    // Trimmed and lowered to "por", which is found inside both "deport" and "report.pdf".
    veska::text_set(s.win->filter, "  POR ");
    rebuild_rows(s, {});
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"deport", "Report.pdf"}));
    s.show_hidden = true;
    veska::text_set(s.win->filter, "");
    rebuild_rows(s, {});
    // With the filter empty and hidden files shown, all five entries are back, old~ and .config
    // among them.
    EXPECT_EQ(testing::row_names(s).size(), 5u);
}

TEST(Rows, TheSelectionIsKeptByNameAcrossAReloadThatRemovesOneOfIt) {
    testkit::Temp_Dir t("files-rows");
    const std::string T = t.path.string();
    for (const char* n : {"a", "b", "c", "d"}) testing::put(T + "/" + n);
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    ASSERT_EQ(testing::row_names(s), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Rows 1 and 3 are b and d.
    veska::selection_toggle(s.win->selection, 1);
    veska::selection_toggle(s.win->selection, 3);
    std::filesystem::remove(T + "/b");
    // The new file sorts first and makes up for the removed one, so row 1 now holds a. A selection
    // carried by row number would have picked a up; by name, d alone is left.
    testing::put(T + "/0");
    testing::settle(s, update(s, Msg(msg::Reload{})));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"0", "a", "c", "d"}));
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"d"});
    // A re-sort moves the selection with its item.
    testing::run(update(s, Msg(msg::Sort_By{0})));
    // Sorting by the column already in use flips it to descending, which takes d from row 3 to row
    // 0.
    EXPECT_EQ(testing::row_names(s).front(), "d");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"d"});
    EXPECT_TRUE(s.win->selection.rows.contains(0));
}

// Column 1 starts descending when chosen from another column, while column 0 starts ascending.
TEST(Rows, SortByStartsModifiedNewestFirstAndFlipsOnTheSameColumn) {
    State s = with_entries({entry("a", false, 0, 1), entry("b", false, 0, 2)});
    testing::run(update(s, Msg(msg::Sort_By{1})));
    EXPECT_TRUE(s.win->sort_desc);
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"b", "a"}));
    testing::run(update(s, Msg(msg::Sort_By{1})));
    EXPECT_FALSE(s.win->sort_desc);
    // The pair is the column's stored number, 2 for column 1, and then 1 for ascending.
    EXPECT_EQ((s.folder_sorts["/srv/f"]), (std::array<int, 2>{2, 1}));
    testing::run(update(s, Msg(msg::Sort_By{0})));
    EXPECT_FALSE(s.win->sort_desc);
    // Back at ascending by name, the folder's entry is erased instead of being written as the
    // default.
    EXPECT_FALSE(s.folder_sorts.contains("/srv/f"));
}

}  // namespace
}  // namespace veska_files::rows_test
