// The rubbish bin through the real `gio trash` in the test's private home, its Undo, and
// the update step around them.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/tanvo_view/handoff/bin.hpp"
#include "apps/tanvo_view/testing/cmds.hpp"
#include "apps/tanvo_view/testing/script.hpp"
#include "apps/trash/trash.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;
using namespace tanvo_view::testing;

// The same path is binned three times with different contents, so the text that comes back shows
// which record was used.
TEST(Bin, EachMoveFindsItsOwnRecordAndUndoPutsItBack) {
    testkit::Temp_Dir dir;
    // The space and the # need escaping in a trash record's path, so reading the original path
    // back tests the decoding too.
    const fs::path pic = dir.path / "a b#1.png";
    std::vector<std::string> records;
    for (int i = 0; i < 3; ++i) {
        std::ofstream(pic) << "picture " << i;
        msg::Binned b = bin_now(pic);
        ASSERT_TRUE(b.ok) << b.reason;
        EXPECT_FALSE(fs::exists(pic));
        ASSERT_FALSE(b.record.empty()) << "binning " << i + 1;
        // The earlier records name the same original path, so finding just any record for it would
        // fail here.
        EXPECT_EQ(std::ranges::count(records, b.record), 0) << "the third move's record is its own";
        EXPECT_EQ(trash::trash_orig_path(b.record), pic.string());
        records.push_back(b.record);
    }
    // All three moves must still be on record before the restores begin to use them up.
    EXPECT_EQ(trash::records_from(pic, trash::bins_for(pic)).size(), 3u);
    // The last one back; a file that appeared at the old path meanwhile is never replaced.
    msg::Unbinned back = unbin_now({.kind = Undo_Kind::Unbin, .path = pic, .record = records[2]});
    EXPECT_TRUE(back.ok) << back.reason;
    EXPECT_EQ(e2e::file_text(pic), "picture 2");
    // The path is occupied by the picture just restored, so this record must be refused, and must
    // stay in the bin for a later try.
    msg::Unbinned taken = unbin_now({.kind = Undo_Kind::Unbin, .path = pic, .record = records[1]});
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.reason, "something else has its name there now");
    EXPECT_EQ(e2e::file_text(pic), "picture 2");
    EXPECT_TRUE(fs::exists(records[1]));
    // The first restore used this record up, so a repeated Undo gets a reason of its own.
    msg::Unbinned again = unbin_now({.kind = Undo_Kind::Unbin, .path = pic, .record = records[2]});
    EXPECT_EQ(again.reason, "the Rubbish Bin no longer has it");
    // What gio says when it can't.
    msg::Binned missing = bin_now(dir.path / "gone.png");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.reason.empty());
    // The reason is shown to the user in a toast, so gio's program prefix must be gone.
    EXPECT_EQ(missing.reason.find("gio: "), std::string::npos) << missing.reason;
}

TEST(Bin, GioReasons) {
    // The expected reason is the trimmed text after the last colon and space, taken from the last
    // line; where nothing follows or there is no such separator, a fixed sentence stands in.
    const struct {
        const char* output;
        const char* reason;
    } cases[] = {
        {"gio: file:///p/a.png: Error trashing file /p/a.png: Permission denied\n", "Permission denied"},
        {"first: one\r\nsecond: two  \r\n", "two"},
        {"nothing useful\n", "gio couldn't move it"},
        {"", "gio couldn't move it"},
        {"ends with: \n", "gio couldn't move it"},
    };
    for (const auto& c : cases) EXPECT_EQ(trash::gio_reason(c.output), c.reason) << c.output;
}

TEST(Bin, TheUpdateStepAroundAMove) {
    State s;
    s.files = {"/p/a.png", "/p/b.png", "/p/c.png"};
    s.index = 1;
    Script t{s};
    // Script collects the jobs and this test never runs them; the answers are sent by hand, so
    // none of these paths need exist.
    t.send(msg::Bin{});
    t.send(msg::Bin{});
    EXPECT_EQ(t.jobs.size(), 1u) << "a second Delete while binning is ignored";
    EXPECT_TRUE(s.binning);
    t.jobs.clear();
    // The current picture went: the one after it shows, and the toast offers Undo.
    t.send(msg::Binned{"/p/b.png", "/bin/info/b.png.trashinfo", "", true});
    EXPECT_FALSE(s.binning);
    EXPECT_EQ(s.files, (std::vector<std::string>{"/p/a.png", "/p/c.png"}));
    EXPECT_EQ(current_path(s), "/p/c.png");
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "b.png moved to the Rubbish Bin");
    EXPECT_EQ(s.toasts[0].undo.kind, Undo_Kind::Unbin);
    // Without a record found there is nothing to undo.
    t.send(msg::Binned{"/p/a.png", "", "", true});
    EXPECT_EQ(s.toasts.back().undo.kind, Undo_Kind::None);
    EXPECT_EQ(current_path(s), "/p/c.png");
    // A failed move leaves the list alone: c.png is still there when b.png comes back below.
    t.send(msg::Binned{"/p/c.png", "", "Permission denied", false});
    EXPECT_EQ(s.toasts.back().text, "c.png couldn't be moved to the Rubbish Bin: Permission denied");
    EXPECT_TRUE(s.toasts.back().danger);
    // Undo: the job gets the record; the toast is gone.
    const std::int64_t id = s.toasts[0].id;
    t.jobs.clear();
    t.send(msg::Toast_Undo{id});
    ASSERT_EQ(t.jobs.size(), 1u);
    EXPECT_EQ(t.jobs[0].work, unbin_work);
    // The record given with the Binned answer has to travel through the toast to the job, as
    // restoring depends on it.
    EXPECT_EQ(veska::job_peek<Undo>(t.jobs[0].data)->record, "/bin/info/b.png.trashinfo");
    EXPECT_EQ(std::ranges::count(s.toasts, id, &Toast_Item::id), 0);
    t.jobs.clear();
    t.send(msg::Unbinned{"/p/b.png", "", true});
    // The list held only c.png by now; b.png returns to its place in front of it, not to the end.
    EXPECT_EQ(s.files, (std::vector<std::string>{"/p/b.png", "/p/c.png"}));
    EXPECT_EQ(current_path(s), "/p/b.png") << "the picture brought back shows";
    // A failed restore reports the reason it was given, under the file's name without its folder.
    t.send(msg::Unbinned{"/p/z.png", "something else has its name there now", false});
    EXPECT_EQ(s.toasts.back().text, "z.png couldn't be brought back: something else has its name there now");
    // The last picture binned: an empty list, no slideshow, the plain title.
    State one;
    one.files = {"/p/a.png"};
    // Switched on beforehand, so the test sees that emptying the list ends it.
    one.slideshow = true;
    Script u{one};
    u.send(msg::Binned{"/p/a.png", "", "", true});
    EXPECT_TRUE(one.files.empty());
    EXPECT_FALSE(one.slideshow);
    EXPECT_EQ(one.title, "Image Viewer");
}
