// The preview pane's content: the heads of text files (no character cut, NULs as blanks),
// which job the focused entry starts, and text heads that come too late dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::preview_test {
namespace {

namespace fs = std::filesystem;

// Compares text_head's result with the expected bytes for files around its limit of 8,000 bytes,
// then checks which work the preview pane asks for. The later tests build a Pane, whose folder
// holds a subfolder and files of several kinds, change the selection and look at the jobs and
// cancels that update returns. After the set-up, posted results do not flow back by themselves: a
// test hands them to update when the state is to take them in.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Preview, TextHeads) {
    testkit::Temp_Dir t("files-preview");
    const std::string e_acute = "\xc3\xa9";
    struct Case {
        std::string name, bytes, want;
    };
    // The é takes two bytes. In ends.txt it fills bytes 7,999 and 8,000 and is still left out of a
    // shortened head; in cut.txt the limit falls between its bytes, so 7,999 remain. The explicit
    // length 3 keeps the NUL inside the string.
    const Case cases[] = {
        {"short.txt", "hello\n", "hello\n"},
        {"nul.txt", std::string("a\0b", 3), "a b"},
        {"whole.txt", std::string(7997, 'x') + e_acute, std::string(7997, 'x') + e_acute},  // 7,999 bytes
        {"ends.txt", std::string(7998, 'x') + e_acute + "tail", std::string(7998, 'x')},
        {"cut.txt", std::string(7999, 'x') + e_acute, std::string(7999, 'x')},
        {"ascii.txt", std::string(9000, 'y'), std::string(8000, 'y')},
    };
    for (const Case& c : cases) {
        write(t.path / c.name, c.bytes);
        EXPECT_EQ(text_head((t.path / c.name).string()), c.want) << c.name;
    }
    EXPECT_EQ(text_head((t.path / "gone.txt").string()), "(this file can't be read)");
}

struct Pane {
    // Declared first, because the initialisers below build their paths from it.
    testkit::Temp_Dir t{"files-preview"};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (t.path / "config").string()};
    std::string T = (t.path / "here").string();
    State s;
    Pane() {
        testing::put((t.path / "config/tanvo-files/prefs.conf").string(), "defview\t0\npreview\t1\n");
        fs::create_directories(T + "/a folder");
        write(T + "/b.txt", "text of b");
        write(T + "/c.png", "not a picture");
        write(T + "/d.log", std::string(1 << 20, 'l'));
        write(T + "/e.bin", "x");
        s = testing::state_for({T});
        testing::settle(s, start(s));
    }
    testing::Ran pick(std::int64_t row) {
        // The selection is in place before the message arrives, as update works from the state.
        veska::selection_set(s.win->selection, row);
        return testing::run(update(s, Msg(msg::Select_Row{row})));
    }
};

TEST(Preview, TheFocusedEntryStartsItsJob) {
    Pane p;
    ASSERT_EQ(testing::row_names(p.s), (std::vector<std::string>{"a folder", "b.txt", "c.png", "d.log", "e.bin"}));
    ASSERT_TRUE(p.s.preview_on);
    const std::int64_t id = p.s.win->id;
    // a folder: its size
    p.s.dir_sizes.clear();
    auto r = p.pick(0);
    ASSERT_EQ(r.posted.size(), 1u);
    EXPECT_EQ(r.posted[0].tag(), Msg_Tag::Dir_Size_Ready);
    // a text file: its head, once
    r = p.pick(1);
    EXPECT_EQ(r.cancels, (std::vector<std::uint64_t>{job_tag(id, Job_Kind::Text_Preview)}));
    ASSERT_EQ(r.posted.size(), 1u);
    EXPECT_EQ(r.posted[0].as<Msg_Tag::Text_Head_Ready>().text, "text of b");
    EXPECT_EQ(p.s.win->text_head_path, p.T + "/b.txt");
    // The path was noted when the job started; the text arrives only with this message.
    update(p.s, Msg(r.posted[0]));
    EXPECT_EQ(p.s.win->text_head_text, "text of b");
    EXPECT_EQ(p.pick(1).jobs, 0) << "asked already";
    // a picture: the preview's own thumbnail job
    r = p.pick(2);
    EXPECT_EQ(r.cancels, (std::vector<std::uint64_t>{job_tag(id, Job_Kind::Picture_Preview)}));
    ASSERT_EQ(r.posted.size(), 1u);
    EXPECT_EQ(r.posted[0].tag(), Msg_Tag::Thumb_Ready);
    // The failure must be taken in before the next pick, which then finds nothing left to try.
    update(p.s, Msg(r.posted[0]));
    EXPECT_EQ(p.pick(2).jobs, 0) << "failed already";
    // a text-like file of 1 MiB, and a file of no kind the pane shows: nothing
    EXPECT_EQ(p.pick(3).jobs, 0);
    EXPECT_EQ(p.pick(4).jobs, 0);
    // a head that comes after the focus moved on is dropped
    update(p.s, Msg(msg::Text_Head_Ready{p.T + "/old.txt", "old", id}));
    // The late message carries the right window id, so only its path tells it apart.
    EXPECT_EQ(p.s.win->text_head_text, "text of b");
}

TEST(Preview, NothingWhileThePaneIsHidden) {
    Pane p;
    update(p.s, Msg(msg::Toggle_Preview{}));
    ASSERT_FALSE(p.s.preview_on);
    for (std::int64_t r = 0; r < 5; ++r) EXPECT_EQ(p.pick(r).jobs, 0) << r;
}

TEST(Preview, TheFocusedEntryIsTheCursorsWhenSelected) {
    Pane p;
    EXPECT_EQ(focused_entry(p.s), nullptr);
    p.s.win->selection.rows = {3, 1};
    p.s.win->selection.cursor = 3;
    EXPECT_EQ(focused_entry(p.s)->name, "d.log");
    p.s.win->selection.cursor = 0;
    // Row 0 is not selected, so the cursor is passed over for a selected row, here row 1.
    EXPECT_EQ(focused_entry(p.s)->name, "b.txt");
    // Row 40 lies beyond the five entries and must give null, not a read out of range.
    p.s.win->selection.rows = {40};
    EXPECT_EQ(focused_entry(p.s), nullptr);
}

}  // namespace
}  // namespace veska_files
