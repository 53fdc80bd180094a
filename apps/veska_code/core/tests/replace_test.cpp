// Replace in the project on real files: open documents changed in their editors as one
// undo step, closed files on disk only while they are as the search read them, the toasts
// that count and name, Undo Replace All and its own stamp checks, formats kept, and a bad
// expression that leaves the last run undoable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/textfile/testing/test_fs.hpp"
#include "apps/veska_code/state.hpp"
#include "apps/veska_code/testing/drive_cmds.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Project {
    testkit::Temp_Dir dir{"code-replace"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    Project() {
        fs::create_directories(dir.path / "proj/src");
        w->folder = (dir.path / "proj").string();
    }
    std::string path(const std::string& rel) const { return join(w->folder, rel); }
    void write(const std::string& rel, std::string_view text) {
        std::ofstream(path(rel), std::ios::binary) << text;
    }
    Doc& loaded(const std::string& rel) {
        Doc& d = doc_add(s, *w, path(rel), false);
        (void)update(s, msg::Doc_Loaded{d.id, std::make_shared<textfile::Loaded>(load_text(path(rel))), {}, false});
        return d;
    }
    Cmd_Driver driver;
    void drive(Cmd c) { driver.drive(s, std::move(c)); }
    void search(std::string_view query, bool regex = false) {
        veska::text_set(w->query, query);
        w->regex = regex;
        drive(update(s, msg::Search_Run{w->id, -1}));
        ASSERT_FALSE(w->searching);
    }
    void replace_all(std::string_view with) {
        veska::text_set(w->replace_text, with);
        (void)update(s, msg::Replace_Ask{w->id});
        ASSERT_TRUE(w->replace_ask);
        drive(update(s, msg::Replace_Do{w->id}));
        EXPECT_FALSE(w->replace_ask);
        EXPECT_FALSE(w->replacing);
    }
    std::string last_toast(veska::Tone* tone = nullptr) const {
        if (w->toasts.empty()) return {};
        if (tone) *tone = w->toasts.back().tone;
        return w->toasts.back().text;
    }
};

// Another program changes a file: a new size and a new modification time, whatever the
// clock's grain.
void change_behind(const std::string& path, std::string_view text) {
    const auto before = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, before + std::chrono::seconds(2));
}

TEST(Code_Editor_Replace, OpenAndClosedFilesThenUndo) {
    Project p;
    p.write("open.c", "int needle;\n");
    p.write("src/two.c", "needle + needle\n");
    p.write("notes.txt", "a needle\n");
    p.write("none.c", "nothing\n");
    Doc& d = p.loaded("open.c");
    p.search("needle");
    ASSERT_EQ(p.w->results.size(), 3u);
    // Between the search and the replace another program edits notes.txt.
    change_behind(p.path("notes.txt"), "a needle, edited\n");

    p.replace_all("pin");
    veska::Tone tone{};
    EXPECT_EQ(p.last_toast(&tone),
              "Replaced 3 matches in 2 files. notes.txt changed since the search, so it was left alone.");
    EXPECT_EQ(tone, veska::Tone::Warning);
    EXPECT_EQ(read(p.path("src/two.c")), "pin + pin\n");
    EXPECT_EQ(read(p.path("notes.txt")), "a needle, edited\n");  // left as the other program made it
    // The open document changed in its editor only, and one undo takes it all back.
    EXPECT_EQ(veska::document_text(d.text), "int pin;\n");
    EXPECT_EQ(read(p.path("open.c")), "int needle;\n");
    EXPECT_TRUE(doc_modified(d));
    ASSERT_EQ(p.w->replaced.size(), 1u);
    EXPECT_EQ(p.w->replaced[0].rel, "src/two.c");
    EXPECT_EQ(p.w->replaced_open_files, 1);
    // The search ran again: only notes.txt, which was left alone, still has a hit.
    ASSERT_EQ(p.w->results.size(), 1u);
    EXPECT_EQ(p.w->results[0].hits.rel, "notes.txt");

    p.drive(update(p.s, msg::Replace_Undo{p.w->id}));
    EXPECT_EQ(p.last_toast(&tone), "Put back 1 file. In open files, Ctrl+Z undoes it.");
    EXPECT_EQ(tone, veska::Tone::Neutral);
    EXPECT_EQ(read(p.path("src/two.c")), "needle + needle\n");
    EXPECT_EQ(veska::document_text(d.text), "int pin;\n");  // the undo leaves open documents be
    EXPECT_TRUE(p.w->replaced.empty());
    EXPECT_EQ(update(p.s, msg::Replace_Undo{p.w->id}).core.kind, veska::Cmd_Kind::None);  // only once

    EXPECT_TRUE(veska::document_undo(&d.text).done);
    EXPECT_EQ(veska::document_text(d.text), "int needle;\n");
}

TEST(Code_Editor_Replace, UndoLeavesFilesChangedSinceAndSingularWords) {
    Project p;
    p.write("a.c", "x\n");
    p.write("b.c", "x\n");
    p.search("x");
    p.replace_all("y");
    veska::Tone tone{};
    EXPECT_EQ(p.last_toast(&tone), "Replaced 2 matches in 2 files.");
    EXPECT_EQ(tone, veska::Tone::Success);
    change_behind(p.path("b.c"), "y changed again\n");
    p.drive(update(p.s, msg::Replace_Undo{p.w->id}));
    EXPECT_EQ(p.last_toast(), "Put back 1 file. b.c changed since, so it was left as it is.");
    EXPECT_EQ(read(p.path("a.c")), "x\n");
    EXPECT_EQ(read(p.path("b.c")), "y changed again\n");

    Project one;
    one.write("only.c", "aa\n");
    one.search("aa");
    one.replace_all("b");
    EXPECT_EQ(one.last_toast(), "Replaced 1 match in 1 file.");
}

// A file rewritten in place after the replace with other bytes of the same size, its time
// put back (as a FAT stick's two-second times leave it by themselves): Undo leaves it as it
// is, on this disk and on two-second times.
TEST(Code_Editor_Replace, UndoLeavesAFileRewrittenWithTheSameSizeAndTime) {
    auto fat = textfile::testing::start_test_fs(1 << 20, 2);
    std::vector<const char*> places{"this disk"};
    if (fat) places.push_back("two-second times");
    for (const char* where : places) {
        SCOPED_TRACE(where);
        Project p;
        if (std::string_view(where) != "this disk") {
            fs::create_directories((*fat)->root / "proj");
            p.w->folder = ((*fat)->root / "proj").string();
        }
        p.write("a.c", "x\n");
        p.write("b.c", "x\n");
        p.search("x");
        p.replace_all("y");
        ASSERT_EQ(read(p.path("b.c")), "y\n");
        struct stat st{};
        ASSERT_EQ(::stat(p.path("b.c").c_str(), &st), 0);
        p.write("b.c", "z\n");
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.path("b.c").c_str(), times, 0), 0);
        p.drive(update(p.s, msg::Replace_Undo{p.w->id}));
        EXPECT_EQ(p.last_toast(), "Put back 1 file. b.c changed since, so it was left as it is.");
        EXPECT_EQ(read(p.path("a.c")), "x\n");
        EXPECT_EQ(read(p.path("b.c")), "z\n");
    }
    if (!fat) GTEST_SKIP() << "seen on this disk; not tried on two-second times: " << fat.error();
}

TEST(Code_Editor_Replace, ExpressionGroupsAndTheFilesFormatKept) {
    Project p;
    const std::string bom = "\xEF\xBB\xBF";
    p.write("crlf.ini", bom + "left=right\r\nkeep\r\nup=down\r\n");
    p.search("(\\w+)=(\\w+)", true);
    ASSERT_EQ(p.w->total, 2);
    p.replace_all("$2=$1 $$");
    EXPECT_EQ(read(p.path("crlf.ini")), bom + "right=left $\r\nkeep\r\ndown=up $\r\n");
    p.drive(update(p.s, msg::Replace_Undo{p.w->id}));
    EXPECT_EQ(read(p.path("crlf.ini")), bom + "left=right\r\nkeep\r\nup=down\r\n");
}

TEST(Code_Editor_Replace, BadExpressionKeepsTheLastUndo) {
    Project p;
    p.write("a.c", "f(x)\n");
    p.search("x");
    p.replace_all("y");
    ASSERT_EQ(p.w->replaced.size(), 1u);
    // The query is now an expression that does not compile: Replace All does nothing
    // and the last run can still be undone.
    p.search("a.c", false);
    veska::text_set(p.w->query, "f(");
    p.w->regex = true;
    p.w->replace_ask = true;
    EXPECT_EQ(update(p.s, msg::Replace_Do{p.w->id}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(p.w->replace_ask);
    ASSERT_EQ(p.w->replaced.size(), 1u);
    p.drive(update(p.s, msg::Replace_Undo{p.w->id}));
    EXPECT_EQ(read(p.path("a.c")), "f(x)\n");
}

TEST(Code_Editor_Replace, QuestionOnlyOverFinishedResults) {
    Project p;
    (void)update(p.s, msg::Replace_Ask{p.w->id});
    EXPECT_FALSE(p.w->replace_ask);  // no results
    p.write("a.c", "q\n");
    veska::text_set(p.w->query, "q");
    Cmd running = update(p.s, msg::Search_Run{p.w->id, -1});
    ASSERT_TRUE(p.w->searching);
    p.w->results.push_back({});
    (void)update(p.s, msg::Replace_Ask{p.w->id});
    EXPECT_FALSE(p.w->replace_ask);  // still searching
    p.w->searching = false;
    (void)update(p.s, msg::Replace_Ask{p.w->id});
    EXPECT_TRUE(p.w->replace_ask);
    (void)update(p.s, msg::Replace_Cancel{p.w->id});
    EXPECT_FALSE(p.w->replace_ask);
    // The toggle shows the Search pane with its replace row and puts the focus there.
    p.w->side = Side::Files;
    p.w->side_hidden = true;
    (void)update(p.s, msg::Replace_Toggle{p.w->id});
    EXPECT_TRUE(p.w->replace_open);
    EXPECT_EQ(p.w->side, Side::Search);
    EXPECT_FALSE(p.w->side_hidden);
    EXPECT_TRUE(p.w->search_focus);
}

TEST(Code_Editor_Replace, DocumentStillLoadingIsReplacedOnDisk) {
    Project p;
    p.write("late.c", "old old\n");
    p.search("old");
    Doc& d = doc_add(p.s, *p.w, p.path("late.c"), false);
    ASSERT_TRUE(d.loading);
    p.replace_all("new");
    EXPECT_EQ(read(p.path("late.c")), "new new\n");
    EXPECT_EQ(p.w->replaced_open_files, 0);
}

TEST(Code_Editor_Replace, SkippedNames) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a"}, "a"},
        {{"a", "b"}, "a, b"},
        {{"a", "b", "c"}, "a, b, c"},
        {{"a", "b", "c", "d"}, "a, b and 2 others"},
    };
    for (const auto& [names, want] : cases) EXPECT_EQ(skipped_names(names), want);
}

}  // namespace
}  // namespace veska_code
