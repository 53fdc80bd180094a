// Pastes and drops through the core: what is refused with which notice, the check of the
// destination off the UI thread, the name-clash question and its answers, and the job.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::paste_test {
namespace {

// Follows a transfer from its start to the files on disk. begin_transfer, called directly or
// reached through a paste or drop message, refuses with a toast or hands back work that
// testing::run or testing::settle carries out. When names clash, the transfer waits in the
// window's conflict fields until Conflict_Resolve or Conflict_Cancel arrives. This one_window does
// not load the folder, so the tests go by paths and toasts, not by rows.
State one_window(std::string path) {
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    win_add(s, path, "");
    return s;
}

// A file that can't be opened reads as an empty string, so comparing with text that isn't empty
// also proves that the file is there.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The message itself names no window, so paste_win is set first to say which window the files are
// for. Call it only once the State has a window.
Cmd paste(State& s, std::vector<std::string> files, bool cut) {
    s.paste_win = s.win->id;
    return update(s, Msg(msg::Pasted_In{std::move(files), cut, false}));
}

TEST(Paste, RefusedWithTheirReasons) {
    testkit::Temp_Dir dir;
    const std::string d = (dir.path / "d").string(), f = (dir.path / "f.txt").string();
    testing::put(d + "/sub/x");
    testing::put(f, "f");
    const std::string bin_files = trash::trash_dir() + "/files";
    struct Case {
        FS_Op op;
        std::vector<std::string> srcs;
        std::string dst;
        bool by_device;
        std::string toast;
        // Only the cases where nothing is wrong, just nothing to do, override this with Neutral.
        veska::Tone tone = veska::Tone::Warning;
    };
    // One bad item refuses the whole transfer: f alone could go into d/sub, but together with d
    // nothing is copied. An empty source list is answered like items already in place, and the bin
    // refuses a copy though it takes a move further down.
    const Case cases[] = {
        {FS_Op::Copy, {f}, "archive:/srv/a.zip!/in", false, "An archive can't be changed here. Compress a new one instead."},
        {FS_Op::Copy, {f}, "backup://snap", false, "A backup can't be changed. Restore what you need from it instead."},
        {FS_Op::Copy, {f}, "search://", false, "Open a folder to put files in; Recent and search results only list them."},
        {FS_Op::Copy, {f}, bin_files, false, "Copies can't go in the Rubbish Bin. Move things there instead."},
        {FS_Op::Copy, {f, d}, d + "/sub", false, "A folder can't go inside itself."},
        {FS_Op::Move, {d}, d, false, "A folder can't go inside itself."},
        {FS_Op::Move, {f}, dir.path.string(), false, "Those items are already here.", veska::Tone::Neutral},
        {FS_Op::Copy, {}, dir.path.string(), false, "Those items are already here.", veska::Tone::Neutral},
    };
    for (const Case& c : cases) {
        // Each case needs its own State, as the checks expect exactly one toast and a job counter
        // still at 0.
        State s = one_window(dir.path.string());
        const testing::Ran r = testing::run(begin_transfer(s, c.op, c.srcs, c.dst, c.by_device));
        EXPECT_EQ(r.jobs, 0) << c.toast;
        ASSERT_EQ(s.win->toasts.size(), 1u) << c.toast;
        EXPECT_EQ(s.win->toasts[0].text, c.toast);
        EXPECT_EQ(s.win->toasts[0].tone, c.tone) << c.toast;
        // The refusal comes before a job number is taken, so a refused transfer leaves no trace in
        // the numbering.
        EXPECT_EQ(s.next_job_id, 0) << c.toast;
    }
    // /data/ab is not inside /data/abc.
    testing::put((dir.path / "ab/y").string());
    fs::create_directories(dir.path / "abc");
    State s = one_window((dir.path / "abc").string());
    testing::settle(s, begin_transfer(s, FS_Op::Copy, {(dir.path / "ab").string()}, (dir.path / "abc").string(), false));
    EXPECT_TRUE(s.win->toasts.empty());
    EXPECT_TRUE(fs::exists(dir.path / "abc/ab/y"));
    // A destination that is inside the source through a link is caught by the check.
    fs::create_directory_symlink(d + "/sub", dir.path / "link");
    // The text of this path doesn't begin with d, so comparing names can't show that it leads into
    // d/sub; the link has to be followed on disk.
    State l = one_window((dir.path / "link").string());
    testing::settle(l, begin_transfer(l, FS_Op::Move, {d}, (dir.path / "link").string(), false));
    ASSERT_EQ(l.win->toasts.size(), 1u);
    EXPECT_EQ(l.win->toasts[0].text, "A folder can't go inside itself.");
    EXPECT_TRUE(fs::exists(d + "/sub/x"));
    // A destination that is no folder.
    State n = one_window(dir.path.string());
    // d/sub/x is the plain file written at the top of the test.
    testing::settle(n, begin_transfer(n, FS_Op::Copy, {f}, d + "/sub/x", false));
    ASSERT_EQ(n.win->toasts.size(), 1u);
    EXPECT_EQ(n.win->toasts[0].text, "The destination isn't a folder.");
}

// A file pasted into its own folder reached through a linked folder is the same file: no
// question to replace it with itself, no copy beside it, and a sentence says why.
TEST(Paste, TheSameFileThroughALinkedFolderIsRefused) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "A", link = dir.path / "A link";
    testing::put((a / "report.pdf").string(), "pdf bytes");
    fs::create_directory_symlink(a, link);
    // Copy and cut are both tried, since a move onto itself could lose the file where a copy would
    // only add a second one.
    for (const bool cut : {false, true}) {
        State s = one_window(link.string());
        testing::settle(s, paste(s, {(a / "report.pdf").string()}, cut));
        EXPECT_FALSE(s.win->conflict_open) << "no Replace offered";
        ASSERT_FALSE(s.win->toasts.empty());
        EXPECT_EQ(s.win->toasts.back().text,
                  "\u201creport.pdf\u201d is already in that folder: it's the same item, "
                  "reached through a link, so nothing was copied or moved.");
        // The whole folder is listed, so a stray "report (copy).pdf" would be caught as well as a
        // missing original.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(a)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"report.pdf"});
        EXPECT_EQ(text_of(a / "report.pdf"), "pdf bytes");
    }
}

// A paste into B, again into B: the clash question, "Keep both" gives "name (copy)".
TEST(Paste, CopiedThenClashing) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "A", b = dir.path / "B";
    testing::put((a / "report.pdf").string(), "pdf bytes");
    testing::put((a / "other.txt").string(), "o");
    fs::create_directories(b);
    State s = one_window(b.string());
    testing::settle(s, paste(s, {(a / "report.pdf").string()}, false));
    EXPECT_EQ(text_of(b / "report.pdf"), "pdf bytes");
    EXPECT_TRUE(fs::exists(a / "report.pdf"));
    EXPECT_EQ(s.jobs_running, 0) << "its end was reported";
    EXPECT_FALSE(s.win->conflict_open);
    // report.pdf is already in B and other.txt is not, so the question counts 1 clash out of 2
    // items. The whole paste waits for the answer, and other.txt arrives along with the renamed
    // copy.
    testing::settle(s, paste(s, {(a / "report.pdf").string(), (a / "other.txt").string()}, false));
    ASSERT_TRUE(s.win->conflict_open);
    EXPECT_EQ(s.win->conflict_n, 1);
    EXPECT_EQ(s.win->conflict_first, "report.pdf");
    EXPECT_EQ(s.win->conflict_op, FS_Op::Copy);
    testing::settle(s, update(s, Msg(msg::Conflict_Resolve{Conflict_Policy::Keep_Both})));
    EXPECT_FALSE(s.win->conflict_open);
    EXPECT_EQ(text_of(b / "report (copy).pdf"), "pdf bytes");
    EXPECT_EQ(text_of(b / "other.txt"), "o");
    // Cancelled: nothing starts, and a late answer does nothing.
    testing::settle(s, paste(s, {(a / "other.txt").string()}, false));
    // The step before put other.txt into B, which is why pasting it again raises the question.
    ASSERT_TRUE(s.win->conflict_open);
    testing::run(update(s, Msg(msg::Conflict_Cancel{})));
    EXPECT_FALSE(s.win->conflict_open);
    EXPECT_TRUE(s.win->conflict_srcs.empty());
    // Earlier pastes have already used job numbers, so the counter is compared with its value from
    // just before the late answer and not with 0.
    const std::int64_t ids = s.next_job_id;
    EXPECT_EQ(testing::run(update(s, Msg(msg::Conflict_Resolve{Conflict_Policy::Replace}))).jobs, 0);
    EXPECT_EQ(s.next_job_id, ids);
    // Cut items move, and the clipboard is forgotten.
    testing::put((a / "cut.txt").string(), "c");
    testing::settle(s, paste(s, {(a / "cut.txt").string()}, true));
    EXPECT_EQ(text_of(b / "cut.txt"), "c");
    EXPECT_FALSE(fs::exists(a / "cut.txt"));
    // Nothing on the clipboard.
    testing::run(paste(s, {}, false));
    // Toasts of earlier steps may still be in the list, so the newest one is read.
    EXPECT_EQ(s.win->toasts.back().text, "There's nothing on the clipboard to paste.");
}

TEST(Paste, DropsDecideByDeviceAndBinsGoToTheBin) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "A", b = dir.path / "B";
    testing::put((a / "one.txt").string(), "1");
    testing::put((a / "two.txt").string(), "2");
    fs::create_directories(b);
    // A and B lie in the same temporary folder, so a drop between them stays on one file system,
    // and Default then means move.
    State s = one_window(b.string());
    // Same file system, default action: a move.
    testing::settle(s, update(s, Msg(msg::Dropped{-1, {(a / "one.txt").string()}, false, true, platform::Drag_Action::Default})));
    EXPECT_TRUE(fs::exists(b / "one.txt"));
    EXPECT_FALSE(fs::exists(a / "one.txt"));
    // A move into the bin is a binning.
    const std::string bin_files = trash::trash_dir() + "/files";
    // Moving to the bin's files folder is accepted, where the refusal test shows that copying
    // there is not.
    testing::settle(s, begin_transfer(s, FS_Op::Move, {(a / "two.txt").string()}, bin_files, false));
    EXPECT_FALSE(fs::exists(a / "two.txt"));
    EXPECT_TRUE(fs::exists(fs::path(bin_files) / "two.txt"));
    // The bin's record must hold the place the item came from, which a plain move into that folder
    // would not write and a restore needs.
    EXPECT_EQ(trash::trash_orig_path(trash::trash_info_for(bin_files + "/two.txt")), (a / "two.txt").string());
    // The bin is not inside the test's temporary folder, so it is removed by hand.
    fs::remove_all(trash::trash_dir());
}

}  // namespace
}  // namespace veska_files::paste_test
