// Comparing a document with its file on disk: the lines that differ with their numbers,
// the note for equal texts and for a file that cannot be read, a file that is not UTF-8,
// and the comparison dropped when the difference is settled or closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;
using codecore::Diff_Kind;

struct Window {
    testkit::Temp_Dir dir{"code-compare"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    Doc& loaded(const std::string& name, std::string_view text) {
        const std::string path = (dir.path / name).string();
        std::ofstream(path, std::ios::binary) << text;
        Doc& d = doc_add(s, *w, path, false);
        (void)update(s, msg::Doc_Loaded{d.id, std::make_shared<textfile::Loaded>(load_text(path)), {}, false});
        return d;
    }
};

std::string kinds(const Win& w) {
    std::string out;
    for (const codecore::Diff_Line& l : w.compare_lines)
        out += l.kind == Diff_Kind::Same ? '=' : l.kind == Diff_Kind::Only_Disk ? '-' : l.kind == Diff_Kind::Only_Here ? '+' : '~';
    return out;
}

TEST(Code_Editor_Compare, ChangedLinesAgainstTheFileOnDisk) {
    Window t;
    Doc& d = t.loaded("a.txt", "one\ntwo\nthree\n");
    veska::document_set_text(&d.text, "one\nTWO\nthree\n");
    (void)update(t.s, msg::Compare_Open{d.id});
    EXPECT_EQ(t.w->compare_doc, d.id);
    EXPECT_TRUE(t.w->compare_note.empty());
    ASSERT_EQ(kinds(*t.w), "=-+==");  // the final empty line is the same on both sides
    EXPECT_EQ(t.w->compare_lines[1].text, "two");
    EXPECT_EQ(t.w->compare_lines[1].disk_line, 2);
    EXPECT_EQ(t.w->compare_lines[2].text, "TWO");
    EXPECT_EQ(t.w->compare_lines[2].here_line, 2);

    // The file changes again behind the editor: a new comparison reads it anew.
    std::ofstream(d.path, std::ios::binary | std::ios::trunc) << "one\nTWO\nthree\n";
    (void)update(t.s, msg::Compare_Open{d.id});
    EXPECT_TRUE(t.w->compare_lines.empty());
    EXPECT_EQ(t.w->compare_note, "They're the same now: nothing differs.");

    // A change in the middle of a long file keeps three lines around it and no gap at the ends.
    std::string disk;
    for (int i = 1; i <= 200; ++i) disk += "line " + std::to_string(i) + "\n";
    std::ofstream(d.path, std::ios::binary | std::ios::trunc) << disk;
    std::string here = disk;
    here.replace(here.find("line 100\n"), 9, "changed\n");
    veska::document_set_text(&d.text, here);
    (void)update(t.s, msg::Compare_Open{d.id});
    ASSERT_EQ(kinds(*t.w), "===-+===");
    EXPECT_EQ(t.w->compare_lines.front().disk_line, 97);
    EXPECT_EQ(t.w->compare_lines.back().here_line, 103);

    (void)update(t.s, msg::Compare_Close{t.w->id});
    EXPECT_EQ(t.w->compare_doc, 0);
    EXPECT_TRUE(t.w->compare_lines.empty());
}

TEST(Code_Editor_Compare, NotesUnreadableAndLegacyFiles) {
    Window t;
    Doc& d = t.loaded("latin.txt", "caf\xE9\n");
    veska::document_set_text(&d.text, "caf\u00e9 au lait\n");
    (void)update(t.s, msg::Compare_Open{d.id});
    ASSERT_EQ(kinds(*t.w), "-+=");
    EXPECT_EQ(t.w->compare_lines[0].text, "caf\u00e9");  // read as Windows-1252

    fs::remove(d.path);
    (void)update(t.s, msg::Compare_Open{d.id});
    EXPECT_EQ(t.w->compare_doc, d.id);  // stays open to show why
    EXPECT_TRUE(t.w->compare_lines.empty());
    EXPECT_EQ(t.w->compare_note, problem_words(textfile::Problem::Missing, d.name));

    // An untitled document has no file to compare with.
    (void)update(t.s, msg::Compare_Close{t.w->id});
    Doc& u = doc_add(t.s, *t.w, "", false);
    u.loading = false;
    (void)update(t.s, msg::Compare_Open{u.id});
    EXPECT_EQ(t.w->compare_doc, 0);
    (void)update(t.s, msg::Compare_Open{987654});
    EXPECT_EQ(t.w->compare_doc, 0);
}

TEST(Code_Editor_Compare, SettlingTheDifferenceDropsTheComparison) {
    Window t;
    Doc& d = t.loaded("a.txt", "x\n");
    veska::document_set_text(&d.text, "y\n");
    for (bool reload : {false, true}) {
        (void)update(t.s, msg::Compare_Open{d.id});
        ASSERT_EQ(t.w->compare_doc, d.id);
        if (reload)
            (void)update(t.s, msg::Reload{d.id});
        else
            (void)update(t.s, msg::Keep_Mine{d.id});
        EXPECT_EQ(t.w->compare_doc, 0) << (reload ? "Reload" : "Keep Mine");
    }
}

}  // namespace
}  // namespace veska_code
