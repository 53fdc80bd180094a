// The rubbish bin through the core: items listed under their former names with the time
// of binning, restore, the scan before emptying and the delete question it opens, and the
// no-bin questions that wait for an open one.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/view/view.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::bin_test {
namespace {

// Opens a window on the bin's files folder and returns the state once its listing has loaded. The
// bin's contents have to be on disk before the call if the first listing is to show them.
// bin_files is set before win_add because the same path is handed on as the folder to open.
State bin_window() {
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    s.bin_files = trash::trash_dir() + "/files";
    win_add(s, s.bin_files, "");
    testing::settle(s, load(s));
    return s;
}

// Selects one row by its displayed name, using its position in row_names as the row index, and
// raises the version because the selection is written directly. The ASSERT leaves only this helper
// when the name is missing, so the calling test carries on with its old selection.
void select_row(State& s, const std::string& name) {
    const std::vector<std::string> names = testing::row_names(s);
    const auto at = std::ranges::find(names, name);
    ASSERT_NE(at, names.end()) << name;
    s.win->selection.rows = {std::int64_t(at - names.begin())};
    s.win->selection.cursor = std::int64_t(at - names.begin());
    ++s.win->selection.version;
}

// The result refers into the window's entries, so use it before an update that may replace the
// listing. A missing name records a failure and yields a static empty entry, which gives the
// reference something to refer to after the return.
const File_Entry& entry_named(const State& s, const std::string& name) {
    for (const File_Entry& e : s.win->entries)
        if (e.name == name) return e;
    static const File_Entry none;
    ADD_FAILURE() << name;
    return none;
}

// The steps share one State and one bin on disk, so their order matters: restoring a.txt is what
// leaves the two items that emptying then counts.
TEST(Rubbish_Bin, ListsFormerNamesRestoresAndEmpties) {
    testkit::Temp_Dir dir;
    const fs::path bin = trash::trash_dir();
    const std::string docs = (dir.path / "docs").string();
    // The stored name differs from the former one: the file is a.txt.2 while its record's Path
    // ends in a.txt, so the listing has to take the name from the record.
    testing::put((bin / "files/a.txt.2").string(), "a");
    testing::put((bin / "info/a.txt.2.trashinfo").string(),
                 "[Trash Info]\nPath=" + docs + "/a.txt\nDeletionDate=2024-03-05T10:20:30\n");
    testing::put((bin / "files/b").string(), "b");
    testing::put((bin / "info/b.trashinfo").string(), "[Trash Info]\nPath=" + docs + "/b\nDeletionDate=2024-03-05\n");
    testing::put((bin / "files/norecord").string(), "n");

    State s = bin_window();
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"a.txt", "b", "norecord"}));
    const File_Entry& a = entry_named(s, "a.txt");
    EXPECT_EQ(a.origin, docs);
    // The row shows the former name, but target keeps the real path inside the bin.
    EXPECT_EQ(a.target, (bin / "files/a.txt.2").string());
    // tm counts months from 0 and years from 1900, so 2 and 124 mean March 2024. The date is read
    // as local time, with -1 leaving daylight saving to mktime, and the seconds are scaled to
    // nanoseconds to match mtime.
    tm t{.tm_sec = 30, .tm_min = 20, .tm_hour = 10, .tm_mday = 5, .tm_mon = 2, .tm_year = 124, .tm_isdst = -1};
    EXPECT_EQ(a.mtime, std::int64_t(mktime(&t)) * 1'000'000'000);
    // A date too short to read leaves the item's own time.
    EXPECT_NE(entry_named(s, "b").mtime, 0);
    EXPECT_NE(entry_named(s, "b").mtime, a.mtime);
    EXPECT_TRUE(entry_named(s, "norecord").origin.empty());

    testing::run(update(s, Msg(msg::Restore_Sel{})));
    ASSERT_FALSE(s.win->toasts.empty());
    EXPECT_EQ(s.win->toasts.back().text, "Select what to restore first.");

    // Restored where it came from, its folder made again, and its record gone.
    select_row(s, "a.txt");
    testing::settle(s, update(s, Msg(msg::Restore_Sel{})));
    EXPECT_TRUE(fs::exists(dir.path / "docs/a.txt"));
    EXPECT_FALSE(fs::exists(bin / "files/a.txt.2"));
    EXPECT_FALSE(fs::exists(bin / "info/a.txt.2.trashinfo"));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"b", "norecord"}));

    // Emptying asks first, with the count of items, and deletes them with their records.
    testing::settle(s, update(s, Msg(msg::Empty_Bin_Ask{})));
    ASSERT_TRUE(s.win->delete_ask);
    // b and norecord remain, so an item without a record counts too.
    EXPECT_EQ(s.win->delete_bin_count, 2);
    EXPECT_EQ(active_dialog(s), 1);
    const Question_Words q = delete_words(s);
    EXPECT_EQ(q.title, "Empty the Rubbish Bin?");
    EXPECT_EQ(q.body, "Delete all 2 items in the Rubbish Bin permanently? This can't be undone.");
    // A second scan while the question is open is dropped.
    testing::settle(s, update(s, Msg(msg::Empty_Bin_Ask{})));
    EXPECT_EQ(s.win->delete_bin_count, 2);
    testing::settle(s, update(s, Msg(msg::Delete_Confirm{})));
    EXPECT_FALSE(s.win->delete_ask);
    // is_empty throws on a missing path, so emptying must leave both folders in place.
    EXPECT_TRUE(fs::is_empty(bin / "files"));
    EXPECT_TRUE(fs::is_empty(bin / "info"));
    EXPECT_TRUE(testing::row_names(s).empty());

    // Only stray records left: nothing to empty, and they stay.
    testing::put((bin / "info/stray.trashinfo").string(), "[Trash Info]\nPath=/stray\n");
    testing::settle(s, update(s, Msg(msg::Empty_Bin_Ask{})));
    EXPECT_FALSE(s.win->delete_ask);
    EXPECT_EQ(s.win->toasts.back().text, "The Rubbish Bin is already empty.");
    EXPECT_TRUE(fs::exists(bin / "info/stray.trashinfo"));
    // Removes the stray record along with the bin, so that a later test using the same path
    // doesn't find it.
    fs::remove_all(bin);
}

TEST(Rubbish_Bin, DeleteQuestionWordsAndNoBinListsThatWait) {
    testkit::Temp_Dir dir;
    State s = bin_window();
    Window& w = *s.win;
    // The first three fields are copied into the window, and the last two are the words expected
    // back.
    struct Case {
        std::vector<std::string> paths;
        bool no_bin;
        std::int64_t bin_count;
        std::string title, body;
    };
    // A bin count above zero selects the emptying words, even with a single path. One path is
    // named by its last part, so /data/a.txt gives a.txt, while three become "these 3 items" and
    // an empty list reads "nothing".
    const Case cases[] = {
        {{"/data/a.txt"}, false, 0, "Delete permanently?",
         "Delete \u201ca.txt\u201d permanently? This can't be undone."},
        {{"/x/f1"}, false, 1, "Empty the Rubbish Bin?",
         "Delete all 1 item in the Rubbish Bin permanently? This can't be undone."},
        {{"/m/1", "/m/2", "/m/3"}, true, 0, "This drive has no Rubbish Bin",
         "They can't go to a Rubbish Bin on this drive. Delete these 3 items permanently instead? This can't be "
         "undone."},
        {{"/m/1"}, true, 0, "This drive has no Rubbish Bin",
         "It can't go to a Rubbish Bin on this drive. Delete \u201c1\u201d permanently instead? This can't be undone."},
        {{}, false, 0, "Delete permanently?", "Delete nothing permanently? This can't be undone."},
    };
    for (const Case& c : cases) {
        w.delete_paths = c.paths;
        w.delete_no_bin = c.no_bin;
        w.delete_bin_count = c.bin_count;
        const Question_Words q = delete_words(s);
        EXPECT_EQ(q.title, c.title);
        EXPECT_EQ(q.body, c.body);
    }
    // Clears the fields set by hand, so the questions below don't depend on which case came last.
    w.delete_paths.clear();
    w.delete_no_bin = false;
    w.delete_bin_count = 0;

    // A second list of items without a bin waits for the open question, then is asked.
    const std::string one = (dir.path / "one").string(), two = (dir.path / "two").string();
    testing::put(one, "1");
    testing::put(two, "2");
    ask_no_bin(s, {one});
    ask_no_bin(s, {two});
    ASSERT_TRUE(w.delete_ask);
    EXPECT_EQ(w.delete_paths, std::vector<std::string>{one});
    // Cancelling keeps the first file and brings up the waiting list, with its no-bin wording
    // still set.
    testing::settle(s, update(s, Msg(msg::Delete_Cancel{})));
    EXPECT_TRUE(fs::exists(one));
    ASSERT_TRUE(w.delete_ask);
    EXPECT_TRUE(w.delete_no_bin);
    EXPECT_EQ(w.delete_paths, std::vector<std::string>{two});
    testing::settle(s, update(s, Msg(msg::Delete_Confirm{})));
    EXPECT_FALSE(fs::exists(two));
    EXPECT_FALSE(w.delete_ask);
    EXPECT_TRUE(w.no_bin_later.empty());
}

}  // namespace
}  // namespace veska_files
