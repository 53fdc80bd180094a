// New files and folders under free names, selected with their rename started; duplicates
// beside their items; a folder that can't be made says why.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::new_items_test {
namespace {

// Sends the messages for new files, new folders and duplicates to a window on a real folder, then
// checks the disk together with the selection, the rename field and the toasts. one_window lists
// the folder before it returns, so tests can go straight to rows, and it sets bin_files so that
// the bin can be told from other folders. A rename left open by one creation is cancelled before
// the next message is sent.
State one_window(const std::string& path) {
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    s.bin_files = trash::trash_dir() + "/files";
    win_add(s, path, "");
    testing::settle(s, load(s));
    return s;
}

TEST(New_Items, FreeNamesSelectedWithTheirRenameStarted) {
    testkit::Temp_Dir dir;
    // With the plain name and number 2 taken, the next free name is number 3, and the number goes
    // before the extension.
    testing::put((dir.path / "untitled file.txt").string());
    testing::put((dir.path / "untitled file 2.txt").string());
    State s = one_window(dir.path.string());
    testing::settle(s, update(s, Msg(msg::New_File{})));
    EXPECT_TRUE(fs::is_regular_file(dir.path / "untitled file 3.txt"));
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"untitled file 3.txt"});
    ASSERT_GE(s.win->edit_row, 0);
    EXPECT_EQ(s.win->edit_name, "untitled file 3.txt");
    testing::settle(s, update(s, Msg(msg::Edit_Cancel{})));

    testing::settle(s, update(s, Msg(msg::New_Folder{})));
    EXPECT_TRUE(fs::is_directory(dir.path / "untitled folder"));
    testing::settle(s, update(s, Msg(msg::Edit_Cancel{})));
    testing::settle(s, update(s, Msg(msg::New_Folder{})));
    // Cancelling the rename did not remove the first folder: its name is still taken, so this one
    // gets number 2.
    EXPECT_TRUE(fs::is_directory(dir.path / "untitled folder 2"));
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"untitled folder 2"});
    EXPECT_EQ(s.win->edit_name, "untitled folder 2");
    testing::settle(s, update(s, Msg(msg::Edit_Cancel{})));

    // Duplicates land beside their items under free names; the item stays as it was.
    testing::put((dir.path / "a.txt").string(), "a");
    // a.txt was written behind the window's back, so the folder is listed again before its row is
    // looked up.
    testing::settle(s, load(s));
    const std::vector<std::string> names = testing::row_names(s);
    const auto at = std::ranges::find(names, "a.txt");
    ASSERT_NE(at, names.end());
    // The selection holds row numbers, which here are positions in the list row_names gives.
    s.win->selection.rows = {std::int64_t(at - names.begin())};
    testing::settle(s, update(s, Msg(msg::Duplicate_Sel{})));
    std::ifstream copy(dir.path / "a (copy).txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "a");
    EXPECT_TRUE(fs::exists(dir.path / "a.txt"));
}

TEST(New_Items, NothingMadeInTheBinAndFailuresSayWhy) {
    testkit::Temp_Dir dir;
    State bin = one_window(trash::trash_dir() + "/files");
    testing::settle(bin, update(bin, Msg(msg::New_Folder{})));
    testing::settle(bin, update(bin, Msg(msg::New_File{})));
    EXPECT_TRUE(fs::is_empty(trash::trash_dir() + "/files"));

    // The folder went away after it was listed.
    const fs::path gone = dir.path / "gone";
    fs::create_directories(gone);
    State s = one_window(gone.string());
    // The window keeps showing a folder that no longer exists, so the failure comes from the
    // attempt to create and not from the listing.
    fs::remove(gone);
    testing::run(update(s, Msg(msg::New_Folder{})));
    ASSERT_FALSE(s.win->toasts.empty());
    EXPECT_EQ(s.win->toasts.back().text, "Couldn't create a folder here: No such file or directory");
    EXPECT_EQ(s.win->toasts.back().tone, veska::Tone::Danger);
    testing::run(update(s, Msg(msg::New_File{})));
    EXPECT_EQ(s.win->toasts.back().text, "Couldn't create a file here: File does not exist");
    // Neither attempt brought the missing folder back as a parent of the new item.
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace veska_files::new_items_test
