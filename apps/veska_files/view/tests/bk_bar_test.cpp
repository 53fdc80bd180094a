// The backup bar as the window builds it: Older and Newer follow the folder's neighbours
// (off while the record is for another place), Restore shows with a selection, and the row
// about what isn't on this computer now counts gone entries or names a folder gone from it.
#include <gtest/gtest.h>

#include <ctime>

#include "apps/veska_files/testing/view_rig.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::bk_bar_test {
namespace {

// Whether a button labelled `label` was built and not disabled.
bool pressable(testing::View_Rig& r, std::string_view label) {
    const std::vector<std::string> all = veska_test::tree_texts(r.ui.tree, false);
    return std::ranges::count(all, std::string(label)) > 0 &&
           std::ranges::count(all, std::string(label) + " (disabled)") == 0;
}

TEST(Backup_Bar, StepsRestoreAndWhatIsMissing) {
    testkit::Temp_Dir t;
    testing::View_Rig r(t.path.string());
    State& s = r.s;
    Window& w = *s.win;
    s.bk_labels = {{.name = "aa", .label = "Today at 09:07", .unix = std::int64_t(std::time(nullptr)) - 60}};
    w.path = "backup://aa/Docs";
    w.entries = {{.name = "a.txt", .name_lower = "a.txt"}, {.name = "b.txt", .name_lower = "b.txt", .gone = true}};
    w.rows = {0, 1};

    // No record for this folder yet: both steps off, nothing said about what's missing.
    w.bk_here = {.place = "backup://zz/Docs", .older = "x", .newer = "y", .ours = true, .real = true};
    r.build();
    EXPECT_TRUE(r.shows("Older") && r.shows("Newer"));
    EXPECT_FALSE(pressable(r, "Older"));
    EXPECT_FALSE(pressable(r, "Newer"));
    EXPECT_FALSE(r.shows("1 item here isn't on your computer now."));
    EXPECT_FALSE(r.shows("Restore"));

    w.bk_here = {.place = w.path, .older = "a0", .newer = "", .ours = true, .real = true};
    w.selection.rows = {0};
    r.build();
    EXPECT_TRUE(pressable(r, "Older"));
    EXPECT_FALSE(pressable(r, "Newer"));
    EXPECT_TRUE(r.shows("Restore"));
    EXPECT_TRUE(r.shows("1 item here isn't on your computer now."));
    EXPECT_TRUE(r.shows("Restore It"));

    w.entries[0].gone = true;
    EXPECT_EQ(bk_missing_words(s), "2 items here aren't on your computer now.");
    // The folder itself is gone from the home folder.
    w.bk_here.real = false;
    EXPECT_EQ(bk_missing_words(s), "\u201cDocs\u201d isn't on your computer now. Go up a folder to restore all of it.");
    // Another computer's backup: nothing to compare with.
    w.bk_here.ours = false;
    EXPECT_EQ(bk_missing_words(s), "");
}

}  // namespace
}  // namespace veska_files
