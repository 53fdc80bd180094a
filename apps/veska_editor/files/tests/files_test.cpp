// Opening and saving through the dispatcher with real files: the problems each file gets,
// one tab per file, long lines, the save answers and files changed by other programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <format>
#include <fstream>
#include <sstream>

#include "apps/textfile/testing/emptyings.hpp"
#include "apps/textfile/testing/rewrites.hpp"
#include "apps/textfile/testing/test_fs.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/testing/history.hpp"

namespace fs = std::filesystem;

namespace veska_editor::files_test {
namespace {

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

std::string with_crlf(std::string_view lf_text) {
    std::string out;
    for (char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Editor {
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    Editor() { doc_add(s, "", "", Mode::Text); }
    void send(Msg m) {
        rt.send(std::move(m));
        ASSERT_TRUE(rt.settle());
        rt.advance(0);
    }
    Doc& active() { return *s.docs[std::size_t(s.active)]; }
    std::string text() { return veska::document_text(active().document); }
    std::string last_toast() { return s.toasts.empty() ? std::string() : s.toasts.back().text; }
    void type_at_end(std::string_view t) {
        Doc& d = active();
        const auto n = std::int64_t(d.document.blocks.size());
        veska::Pos end{n - 1, std::int64_t(d.document.blocks[std::size_t(n - 1)].text.size())};
        veska::document_replace(&d.document, end, end, t, 7);
        rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    }
};

TEST(Editor_Open, FilesBecomeTabsOrSayWhyNot) {
    testkit::Temp_Dir dir;
    write(dir.path / "notes.md", "# Title\r\n\r\nBody\r\n");
    write(dir.path / "bin.dat", std::string("ab\0c", 4));
    write(dir.path / "old.txt", "caf\xE9");
    write(dir.path / "My Book.epub", std::string("PK\0\0", 4));
    ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    fs::create_symlink("notes.md", dir.path / "link.md");
    fs::create_symlink("/dev/zero", dir.path / "zero.txt");
    Editor e;
    e.send(Msg{msg::Open_Path{(dir.path / "notes.md").string(), false}});
    ASSERT_EQ(e.s.docs.size(), 1u) << "the blank document gives way";
    Doc& d = e.active();
    EXPECT_EQ(d.name, "notes.md");
    EXPECT_EQ(d.mode, Mode::Markdown);
    EXPECT_EQ(e.text(), "# Title\n\nBody\n");
    EXPECT_EQ(d.format.ending, textfile::Line_Ending::CRLF);
    EXPECT_EQ(d.words, 2) << "counted at once, the heading marker no word";
    EXPECT_FALSE(doc_edited(d));

    // The same file by another path is the same tab.
    e.send(Msg{msg::Open_Chosen{{(dir.path / "link.md").string(), (dir.path / "notes.md").string()}}});
    EXPECT_EQ(e.s.docs.size(), 1u);

    struct Case {
        const char* file;
        std::string toast;
        Toast_Act act;
    } cases[] = {
        {"absent.txt", "\u201cabsent.txt\u201d couldn't be found.", Toast_Act::None},
        {"bin.dat", "\u201cbin.dat\u201d isn't a text file.", Toast_Act::None},
        {"pipe", "\u201cpipe\u201d is a named pipe, not a file.", Toast_Act::None},
        {"zero.txt", "\u201czero.txt\u201d is a device, not a file.", Toast_Act::None},
        {"My Book.epub", "\u201cMy Book.epub\u201d is a book to read.", Toast_Act::Open_In_Books},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        e.send(Msg{msg::Open_Path{(dir.path / c.file).string(), false}});
        EXPECT_EQ(e.last_toast(), c.toast);
        EXPECT_EQ(e.s.toasts.back().act, c.act);
        EXPECT_EQ(e.s.docs.size(), 1u);
    }
    EXPECT_EQ(e.s.toasts.back().path, (dir.path / "My Book.epub").string());
    // Chosen in the dialog among others, a FIFO is said and the others open.
    e.send(Msg{msg::Open_Chosen{{(dir.path / "pipe").string(), (dir.path / "old.txt").string()}}});
    EXPECT_EQ(e.s.toasts.back().text, "\u201cpipe\u201d is a named pipe, not a file.");
    EXPECT_EQ(e.s.western_path, (dir.path / "old.txt").string());
    e.s.western_path.clear();
    // Quiet opens say nothing.
    const std::size_t toasts = e.s.toasts.size();
    e.send(Msg{msg::Open_Path{(dir.path / "absent.txt").string(), true}});
    EXPECT_EQ(e.s.toasts.size(), toasts);

    // Not UTF-8: the question, then Western text on yes.
    e.send(Msg{msg::Open_Path{(dir.path / "old.txt").string(), false}});
    EXPECT_EQ(e.s.western_path, (dir.path / "old.txt").string());
    e.send(Msg{msg::Legacy_Answer{true}});
    EXPECT_TRUE(e.s.western_path.empty());
    EXPECT_EQ(e.text(), "caf\u00E9");
    EXPECT_EQ(e.active().format.encoding, textfile::Encoding::Windows1252);
    EXPECT_EQ(e.s.docs.size(), 2u);
}

TEST(Editor_Open, TheOpenDialogStartsInTheActiveDocumentsFolder) {
    testkit::Temp_Dir dir;
    write(dir.path / "a.txt", "a");
    Editor e;
    e.send(Msg{msg::Open_Ask{}});
    ASSERT_EQ(e.rt.others.size(), 1u);
    EXPECT_EQ(e.rt.others[0].kind, veska::Cmd_Kind::Open_Files);
    EXPECT_EQ(e.rt.others[0].dialog.folder, "") << "an untitled document: the dialog's own folder";
    EXPECT_TRUE(e.rt.others[0].dialog.multiple);
    e.send(Msg{msg::Open_Chosen{{(dir.path / "a.txt").string()}}});
    e.rt.others.clear();
    e.send(Msg{msg::Open_Ask{}});
    ASSERT_EQ(e.rt.others.size(), 1u);
    EXPECT_EQ(e.rt.others[0].dialog.folder, dir.path.string());
    e.send(Msg{msg::Open_Chosen{}});  // cancelled: nothing opens
    EXPECT_EQ(e.s.docs.size(), 1u);
}

TEST(Editor_Open, ALineNumberFromTheCommandLinePutsTheCaret) {
    testkit::Temp_Dir dir;
    write(dir.path / "a.txt", "1\n2\n3\n4\n");
    Editor e;
    e.s.pending_gotos[(dir.path / "a.txt").string()] = 3;
    e.send(Msg{msg::Open_Path{(dir.path / "a.txt").string(), false}});
    const View_Request& r = e.active().view_request;
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.caret, (veska::Pos{2, 0}));
    EXPECT_TRUE(e.s.pending_gotos.empty());
}

TEST(Editor_Open, LongLinesAreCutBetweenCharacters) {
    // 20,000 bytes stay one line.
    std::string kept(std::size_t(long_line_bytes), 'a');
    std::string t = kept;
    EXPECT_EQ(break_long_lines(t).lines, 0);
    EXPECT_EQ(t, kept);
    // 20,001 bytes of three-byte characters after one byte: every boundary of 1,000 falls
    // inside a character.
    std::string line = "x";
    while (line.size() < 20001) line += "\u2192";
    line.resize(20001 - (20001 - 1) % 3);
    while (line.size() < 20001) line += "b";
    std::string text = "short\n" + line + "\n" + line + "\u2192\nend";
    Broken b = break_long_lines(text);
    EXPECT_EQ(b.lines, 2);
    EXPECT_EQ(b.at, 3) << "the longer second one";
    EXPECT_EQ(b.longest, 1 + 6666 + 2 + 1) << "x, 6,666 arrows, bb, one more arrow";
    std::string rebuilt;
    std::size_t start = 0;
    std::vector<std::string> pieces;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(pieces.front(), "short");
    EXPECT_EQ(pieces.back(), "end");
    for (const std::string& p : pieces) {
        EXPECT_LE(p.size(), std::size_t(piece_bytes));
        ASSERT_FALSE(p.empty());
        EXPECT_NE(static_cast<unsigned char>(p[0]) & 0xC0, 0x80) << "a piece starts inside a character";
    }
    std::string joined;
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) joined += pieces[i];
    EXPECT_EQ(joined, line + line + "\u2192");
}

TEST(Editor_Open, ALongLineDocumentIsReadOnlyAndNotSaved) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "long.txt";
    write(file, std::string(30000, 'z') + "\n");
    Editor e;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    EXPECT_TRUE(d.readonly);
    EXPECT_EQ(d.broken.lines, 1);
    EXPECT_EQ(d.document.blocks.size(), 31u);
    e.send(Msg{msg::Save{d.id}});
    EXPECT_FALSE(d.saving);
    EXPECT_EQ(e.last_toast(),
              "\u201clong.txt\u201d can't be saved from here: its long lines are shown broken up, and saving would "
              "put those breaks in the file.");
    e.send(Msg{msg::Save_As{d.id}});
    EXPECT_EQ(e.s.save_as_for, 0);
    EXPECT_EQ(read(file), std::string(30000, 'z') + "\n");
    // Once the file has no long lines any more, its reload can be edited and saved.
    write(dir.path / "short.txt", "short now\n");
    fs::rename(dir.path / "short.txt", file);
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "short now\n");
    EXPECT_FALSE(d.readonly);
    EXPECT_EQ(d.broken.lines, 0);
}

TEST(Editor_Save, SavesInTheFilesOwnFormAndAnswersProblems) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "w.txt";
    write(file, "caf\xE9\r\n");
    Editor e;
    e.s.autosave = false;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    e.send(Msg{msg::Legacy_Answer{true}});
    Doc& d = e.active();
    e.type_at_end("\u20AC");
    e.send(Msg{msg::Save{d.id}});
    EXPECT_EQ(read(file), "caf\xE9\r\n\x80");
    EXPECT_FALSE(doc_edited(d));
    // A character Windows-1252 lacks: the question, nothing written; Save as UTF-8 writes it.
    e.type_at_end("\u2192");
    e.send(Msg{msg::Save{d.id}});
    EXPECT_EQ(e.s.utf8_ask, d.id);
    EXPECT_TRUE(doc_edited(d));
    EXPECT_EQ(read(file), "caf\xE9\r\n\x80");
    e.send(Msg{msg::Utf8_Answer{true}});
    EXPECT_EQ(read(file), "caf\u00E9\r\n\u20AC\u2192");
    EXPECT_EQ(textfile::format_name(d.format), "UTF-8, CRLF");

    // A save that fails keeps the edits and says why, offering Save As.
    e.type_at_end("!");
    e.send(
        Msg{msg::Saved{d.id, d.path, std::int64_t(d.document.version), {textfile::Save_Problem::Failed, {}}, false}});
    EXPECT_EQ(e.last_toast(), "\u201cw.txt\u201d couldn't be saved.");
    EXPECT_EQ(e.s.toasts.back().act, Toast_Act::Save_As);
    EXPECT_TRUE(doc_edited(d));
    e.send(Msg{msg::Saved{d.id, d.path, 0, {textfile::Save_Problem::No_Space, {}}, false}});
    EXPECT_EQ(e.last_toast(), "There isn't room on the disk to save \u201cw.txt\u201d.");
    EXPECT_EQ(e.s.toasts.back().act, Toast_Act::None);

    // Save As of an untitled document proposes a name by its mode and takes the new path.
    e.send(Msg{msg::New_Doc{}});
    Doc& u = e.active();
    e.type_at_end("# Heading");
    e.rt.others.clear();
    e.send(Msg{msg::Save{u.id}});
    ASSERT_EQ(e.rt.others.size(), 1u);
    EXPECT_EQ(e.rt.others[0].kind, veska::Cmd_Kind::Save_File);
    EXPECT_EQ(e.rt.others[0].dialog.name, "Untitled.txt");
    e.send(Msg{msg::Save_As_Chosen{(dir.path / "new.md").string()}});
    EXPECT_EQ(u.name, "new.md");
    EXPECT_EQ(u.mode, Mode::Markdown);
    EXPECT_EQ(read(dir.path / "new.md"), "# Heading");
}

// A name of 251 bytes saves in place: the file keeps its name byte for byte and no
// temporary is left beside it.
TEST(Editor_Save, ANameNearTheFileSystemsLimitSaves) {
    testkit::Temp_Dir dir;
    const std::string name = std::string(247, 'n') + ".txt";
    const fs::path file = dir.path / name;
    write(file, "one\n");
    Editor e;
    e.s.autosave = false;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    e.type_at_end("two");
    e.send(Msg{msg::Save{d.id}});
    EXPECT_EQ(read(file), "one\ntwo");
    EXPECT_FALSE(doc_edited(d)) << e.last_toast();
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir.path)) names.push_back(f.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(Editor_Disk, ChangesByOtherProgramsAreFollowedOrShown) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "d.txt";
    write(file, "one\ntwo\nthree\n");
    Editor e;
    e.s.autosave = false;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    d.sel_from = d.sel_to = {2, 1};
    // Rename over an unedited document: reloaded silently, the caret where it was.
    write(dir.path / "tmp", "one\ntwo\nTHREE\nfour\n");
    fs::rename(dir.path / "tmp", file);
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "one\ntwo\nTHREE\nfour\n");
    EXPECT_FALSE(doc_edited(d));
    EXPECT_FALSE(d.disk_changed);
    EXPECT_TRUE(d.view_request.pending);
    EXPECT_EQ(d.view_request.caret, (veska::Pos{2, 1}));
    // The same stamp again changes nothing.
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "one\ntwo\nTHREE\nfour\n");

    // Written in place under an edited document: the bar; Reload asks first, and Undo
    // brings the edits back after it.
    e.type_at_end("mine");
    write(file, "theirs, longer\n");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_TRUE(d.disk_changed);
    EXPECT_EQ(e.text(), "one\ntwo\nTHREE\nfour\nmine");
    e.send(Msg{msg::Reload{d.id}});
    EXPECT_EQ(e.s.reload_ask, d.id);
    EXPECT_EQ(e.text(), "one\ntwo\nTHREE\nfour\nmine");
    e.send(Msg{msg::Reload_Answer{true}});
    EXPECT_EQ(e.s.reload_ask, 0);
    EXPECT_EQ(e.text(), "theirs, longer\n");
    EXPECT_FALSE(d.disk_changed);
    EXPECT_FALSE(doc_edited(d));
    ASSERT_TRUE(veska::document_undo(&d.document).done);
    EXPECT_EQ(e.text(), "one\ntwo\nTHREE\nfour\nmine");

    // Keep mine: the bar goes and the same change does not ask again.
    write(file, "theirs again\n");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_TRUE(d.disk_changed);
    e.send(Msg{msg::Keep_Mine{d.id}});
    EXPECT_FALSE(d.disk_changed);
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_FALSE(d.disk_changed);

    // Deleted: the deleted-or-moved bar; Save writes it back where it was.
    fs::remove(file);
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_TRUE(d.missing);
    e.send(Msg{msg::Save{d.id}});
    EXPECT_FALSE(d.missing);
    EXPECT_EQ(read(file), "one\ntwo\nTHREE\nfour\nmine");

    // The editor's own save does not show the bar.
    e.type_at_end("!");
    e.send(Msg{msg::Save{d.id}});
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_FALSE(d.disk_changed);
    EXPECT_FALSE(doc_edited(d));
}

// A backup or sync tool touches the file or writes its bytes again (in place, or by rename
// with the old time): the document is still the file, so no bar shows and Save and autosave
// write it, whether the watch's notice came before the save or not. Other bytes of the same
// size and time are still another program's version.
TEST(Editor_Disk, ATouchOrTheSameBytesAgainLeaveTheFileSavable) {
    using textfile::testing::Way;
    struct Case {
        const char* what;
        Way way;
        bool after_own_save;  // the bytes the window last wrote, rather than read
        bool notice_first;    // the watch's notice is handled before Ctrl+S
        bool autosave;
    } cases[] = {
        {"touch", Way::Touch, false, false, false},
        {"touch, noticed", Way::Touch, false, true, false},
        {"touch after a save, noticed", Way::Touch, true, true, false},
        {"touch, noticed, autosave", Way::Touch, false, true, true},
        {"same bytes in place", Way::Same_In_Place, false, false, false},
        {"same bytes in place after a save", Way::Same_In_Place, true, false, false},
        {"same bytes by rename with the old time, noticed", Way::Same_By_Rename, false, true, false},
        {"other bytes of the same size and time", Way::Other_Same_Size, false, false, false},
        {"other bytes of the same size and time, noticed", Way::Other_Same_Size, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::Temp_Dir dir;
        const fs::path file = dir.path / "t.txt";
        write(file, "first\r\n");
        ASSERT_TRUE(textfile::testing::set_time(file, 1'000'000'000));
        Editor e;
        e.s.autosave = c.autosave;
        e.send(Msg{msg::Open_Path{file.string(), false}});
        Doc& d = e.active();
        std::string on_disk = "first\r\n";
        if (c.after_own_save) {
            e.type_at_end("saved");
            e.send(Msg{msg::Save{d.id}});
            ASSERT_FALSE(doc_edited(d));
            on_disk = "first\r\nsaved";
        }
        e.type_at_end("mine");
        const std::string mine = e.text();
        const std::string theirs = textfile::testing::rewrite(file, on_disk, c.way);
        const bool same = c.way != Way::Other_Same_Size;
        if (c.notice_first) {
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_EQ(d.disk_changed, !same);
        }
        if (c.autosave) {
            e.rt.advance(recovery_delay_ms);
            ASSERT_TRUE(e.rt.settle());
        } else {
            e.send(Msg{msg::Save{d.id}});
        }
        EXPECT_FALSE(d.saving);
        if (same) {
            EXPECT_EQ(read(file), with_crlf(mine));
            EXPECT_FALSE(d.disk_changed) << "no bar";
            EXPECT_FALSE(doc_edited(d));
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_FALSE(d.disk_changed) << "its own save is no change";
        } else {
            EXPECT_EQ(read(file), theirs) << "the other program's bytes stay";
            EXPECT_TRUE(d.disk_changed);
            EXPECT_TRUE(d.save_refused);
        }
        EXPECT_TRUE(e.s.toasts.empty()) << e.last_toast();
    }
}

}  // namespace
}  // namespace veska_editor::files_test

namespace veska_editor::files_test {
namespace {

// A Windows-1252 file is never autosaved (a character it can't hold would stop the save),
// and nothing is asked; Keep mine with autosave on writes the edits over the other program's version at once.
TEST(Editor_Save, AutosaveProblemsAndKeepMine) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "k.txt";
    write(file, "caf\xE9\n");
    Editor e;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    e.send(Msg{msg::Legacy_Answer{true}});
    Doc& d = e.active();
    e.type_at_end("\u2192");
    e.rt.advance(recovery_delay_ms);
    ASSERT_TRUE(e.rt.settle());
    EXPECT_EQ(e.s.utf8_ask, 0);
    EXPECT_TRUE(e.s.toasts.empty());
    EXPECT_FALSE(d.autosave_failed);
    EXPECT_EQ(read(file), "caf\xE9\n");
    e.type_at_end("x");
    e.rt.advance(recovery_delay_ms);
    ASSERT_TRUE(e.rt.settle());
    EXPECT_FALSE(d.saving);
    EXPECT_EQ(read(file), "caf\xE9\n") << "autosave waits for a save";

    const fs::path other = dir.path / "o.txt";
    write(other, "first\n");
    e.send(Msg{msg::Open_Path{other.string(), false}});
    Doc& o = e.active();
    e.type_at_end("mine");
    write(other, "theirs\n");
    e.send(Msg{msg::Disk_Changed{o.id}});
    ASSERT_TRUE(o.disk_changed);
    e.send(Msg{msg::Keep_Mine{o.id}});
    EXPECT_FALSE(o.disk_changed);
    EXPECT_EQ(read(other), "first\nmine");
    EXPECT_FALSE(doc_edited(o));
}

}  // namespace
}  // namespace veska_editor::files_test

namespace veska_editor::files_test {
namespace {

// Another program rewrites an open UTF-8 file as Windows-1252 text, by rename or in place
// (emptied first, its bytes after: each step seen as a change of its own). Whether the
// document had edits or not, the window keeps its text, the bar offers the new version as
// Western text, and Save never writes over the other program's version without asking.
TEST(Editor_Disk, ARewriteInAnotherEncodingIsNeverSavedOverUnasked) {
    struct Case {
        const char* what;
        bool in_place, edited;
    };
    const std::string theirs = "caf\xE9 cr\xE8me, na\xEFve \x93quoted\x94\n";
    for (const Case c : {Case{"by rename", false, false}, Case{"in place", true, false},
                         Case{"by rename, edited", false, true}, Case{"in place, edited", true, true}}) {
        SCOPED_TRACE(c.what);
        testkit::Temp_Dir dir;
        const fs::path file = dir.path / "notes.txt";
        write(file, "first line\nsecond line\n");
        Editor e;
        e.s.autosave = false;
        e.send(Msg{msg::Open_Path{file.string(), false}});
        Doc& d = e.active();
        const std::string mine = c.edited ? "first line\nsecond line\nmine" : "first line\nsecond line\n";
        if (c.edited) e.type_at_end("mine");
        if (c.in_place) {
            write(file, "");
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_EQ(e.text(), mine) << "the empty moment is not taken for the file";
            write(file, theirs);
        } else {
            write(dir.path / "tmp", theirs);
            fs::rename(dir.path / "tmp", file);
        }
        e.send(Msg{msg::Disk_Changed{d.id}});
        e.rt.advance(empty_wait_ms);
        ASSERT_TRUE(e.rt.settle());
        EXPECT_EQ(e.text(), mine);
        EXPECT_TRUE(d.disk_changed) << "the bar shows";
        EXPECT_EQ(d.disk_western, !c.edited) << "a reload was tried only without edits";

        // Ctrl+S: refused, the other version kept, the bar says why.
        e.send(Msg{msg::Save{d.id}});
        EXPECT_EQ(read(file), theirs);
        EXPECT_TRUE(d.disk_changed);
        EXPECT_TRUE(d.save_refused);
        EXPECT_FALSE(d.saving);

        if (c.edited) {
            // Keep mine after the refusal writes the document, as asked.
            e.send(Msg{msg::Keep_Mine{d.id}});
            EXPECT_EQ(read(file), mine);
            EXPECT_FALSE(d.disk_changed);
            EXPECT_FALSE(doc_edited(d));
        } else {
            // Reload reads the new version as Western text, and saving then keeps its bytes.
            e.send(Msg{msg::Reload{d.id}});
            EXPECT_EQ(e.text(), "caf\u00e9 cr\u00e8me, na\u00efve \u201cquoted\u201d\n");
            EXPECT_EQ(d.format.encoding, textfile::Encoding::Windows1252);
            EXPECT_FALSE(d.disk_changed);
            EXPECT_FALSE(d.save_refused);
            e.send(Msg{msg::Save{d.id}});
            EXPECT_EQ(read(file), theirs);
        }
    }
}

// A file really emptied by another program empties the unedited document once a second
// look finds it still empty; one whose bytes follow never shows as empty.
TEST(Editor_Disk, AnEmptiedFileIsBelievedOnASecondLook) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "e.txt";
    write(file, "some text\n");
    Editor e;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    write(file, "");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "some text\n");
    write(file, "new text\n");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "new text\n");
    e.rt.advance(empty_wait_ms);
    ASSERT_TRUE(e.rt.settle());
    EXPECT_EQ(e.text(), "new text\n") << "the late second look changes nothing";

    write(file, "");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(e.text(), "new text\n");
    e.rt.advance(empty_wait_ms);
    ASSERT_TRUE(e.rt.settle());
    e.rt.advance(0);
    EXPECT_EQ(e.text(), "");
    EXPECT_FALSE(d.disk_changed);
    EXPECT_FALSE(doc_edited(d));
}

// Emptyings as shells and programs make them, with the watch's notices when they come:
// the text never goes empty sooner than the second look after the empty file was first
// read, bytes that follow before it are taken, and a file that stays empty is believed.
TEST(Editor_Disk, AnEmptyingIsNeverBelievedBeforeItsSecondLook) {
    for (const textfile::testing::Emptying& c : textfile::testing::emptyings()) {
        SCOPED_TRACE(c.name);
        testkit::Temp_Dir dir;
        const fs::path file = dir.path / "e.txt";
        write(file, "some text\n");
        Editor e;
        e.send(Msg{msg::Open_Path{file.string(), false}});
        Doc& d = e.active();
        textfile::testing::play_emptying(
            c, file,
            [&](int ms) {
                e.rt.advance(ms);
                ASSERT_TRUE(e.rt.settle());
            },
            [&] { e.send(Msg{msg::Disk_Changed{d.id}}); }, [&] { return e.text(); });
        EXPECT_FALSE(doc_edited(d));
        EXPECT_FALSE(d.disk_changed);
    }
}

// The user's Reload of an edited document whose file was emptied waits for the second look
// too, and then empties it as asked; a key typed before that look keeps the document,
// under the bar.
TEST(Editor_Disk, TheUsersReloadOfAnEmptiedFileWaitsForTheSecondLook) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed before the look" : "as asked");
        testkit::Temp_Dir dir;
        const fs::path file = dir.path / "e.txt";
        write(file, "their text\n");
        Editor e;
        e.s.autosave = false;
        e.send(Msg{msg::Open_Path{file.string(), false}});
        Doc& d = e.active();
        e.type_at_end("mine");
        write(file, "");
        e.send(Msg{msg::Disk_Changed{d.id}});
        ASSERT_TRUE(d.disk_changed);
        e.send(Msg{msg::Reload{d.id}});
        e.send(Msg{msg::Reload_Answer{true}});
        EXPECT_EQ(e.text(), "their text\nmine") << "not before the second look";
        if (typed) e.type_at_end(" typed");
        e.rt.advance(empty_wait_ms);
        ASSERT_TRUE(e.rt.settle());
        e.rt.advance(0);
        EXPECT_EQ(e.text(), typed ? "their text\nmine typed" : "");
        EXPECT_EQ(d.disk_changed, typed);
        EXPECT_EQ(doc_edited(d), typed);
    }
}

// Keys typed while a reload reads the file are kept: the reload's result, arriving after
// the edit, leaves the text as it is and shows the bar, and a save asks first. Whether the
// file was touched or rewritten, and whether the reload was the watch's or the user's.
TEST(Editor_Disk, AnEditMadeWhileTheFileIsReadIsKept) {
    struct Case {
        const char* name;
        std::string theirs;  // the file's bytes after the change
        bool asked;          // the user's Reload of an edited document, not the watch's
    } cases[] = {
        {"touched", "the file\n", false},
        {"rewritten", "their version\n", false},
        {"Reload answered", "their version\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Temp_Dir dir;
        const fs::path file = dir.path / "notes.txt";
        write(file, "the file\n");
        Editor e;
        e.s.autosave = false;
        e.send(Msg{msg::Open_Path{file.string(), false}});
        Doc& d = e.active();
        if (c.asked) e.type_at_end("first edit");
        write(file, c.theirs);
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(5));
        textfile::Stamp st;
        ASSERT_TRUE(textfile::stamp(file.string(), st));
        // The reload begins, and a word is typed before its result is taken in.
        Cmd reading;
        if (c.asked) {
            e.send(Msg{msg::Reload{d.id}});
            ASSERT_EQ(e.s.reload_ask, d.id);
            reading = update(e.s, Msg{msg::Reload_Answer{true}});
        } else {
            reading = update(e.s, Msg{msg::Disk_Checked{d.id, st, true}});
        }
        const std::string before = e.text();
        e.type_at_end(" typed");
        e.rt.run(std::move(reading));
        ASSERT_TRUE(e.rt.settle());
        e.rt.advance(0);
        EXPECT_EQ(e.text(), before + " typed") << "the word stays";
        EXPECT_TRUE(doc_edited(d));
        EXPECT_TRUE(d.disk_changed) << "the bar shows";

        if (c.theirs != "the file\n") {
            e.send(Msg{msg::Save{d.id}});
            EXPECT_EQ(read(file), c.theirs) << "saved over the other version only when asked";
            EXPECT_TRUE(d.save_refused);
        }
        e.send(Msg{msg::Reload{d.id}});
        e.send(Msg{msg::Reload_Answer{true}});
        EXPECT_EQ(e.text(), c.theirs) << "Reload then reads it";
        EXPECT_FALSE(d.disk_changed);
    }
}

// A file another program keeps appending to, open and unedited: the document follows each
// version, and what its history holds stays within a few times the file's size however
// many versions came; one Undo brings back the text it had before the first of them.
TEST(Editor_Disk, AFileAppendedToWhileOpenKeepsASmallHistory) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "app.log";
    const std::string first = "started\n";
    write(file, first);
    Editor e;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    std::string now = first;
    for (int i = 0; i < 200; ++i) {
        std::string chunk;
        for (int k = 0; k < 40; ++k) chunk += std::format("{:4} {:2} a line the program wrote\n", i, k);
        now += chunk;
        std::ofstream(file, std::ios::binary | std::ios::app) << chunk;
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(i + 1));
        e.send(Msg{msg::Disk_Changed{d.id}});
        ASSERT_EQ(e.text(), now);
    }
    EXPECT_FALSE(doc_edited(d));
    EXPECT_LE(veska_test::history_bytes(d.document), 5 * now.size()) << "the file is " << now.size() << " bytes";
    ASSERT_TRUE(veska::document_undo(&d.document).done);
    EXPECT_EQ(e.text(), first);
    ASSERT_TRUE(veska::document_redo(&d.document).done);
    EXPECT_EQ(e.text(), now);
}

}  // namespace
}  // namespace veska_editor::files_test

namespace veska_editor::files_test {
namespace {

// A file with a second name is saved in place. On a file system without fallocate that is
// too full for the edit, the save is refused in the usual words and the file and its other
// name stay byte for byte as they were; the editor doesn't take its own failed save for
// another program's change, and the next save, once there is room, writes it.
TEST(Editor_Save, AFullDiskWithoutFallocateLeavesAFileInPlaceWhole) {
    auto disk = textfile::testing::start_test_fs(1 << 20);
    if (!disk) GTEST_SKIP() << disk.error();
    const fs::path file = (*disk)->root / "a.txt", other = (*disk)->root / "b.txt";
    std::string old;
    for (int i = 0; old.size() < (300 << 10); ++i) old += std::format("line {} of the file\n", i);
    write(file, old);
    fs::create_hard_link(file, other);
    write((*disk)->root / "filler", std::string((1 << 20) - (300 << 10) - (100 << 10), 'f'));
    Editor e;
    e.s.autosave = false;
    e.send(Msg{msg::Open_Path{file.string(), false}});
    Doc& d = e.active();
    e.type_at_end(std::string(200 << 10, 'x'));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt ? "the second save" : "the first save");
        e.send(Msg{msg::Save{d.id}});
        EXPECT_EQ(e.last_toast(), "There isn't room on the disk to save \u201ca.txt\u201d.");
        EXPECT_TRUE(read(file) == old) << "the file is " << read(file).size() << " bytes";
        EXPECT_TRUE(read(other) == old) << "its other name is " << read(other).size() << " bytes";
        EXPECT_TRUE(doc_edited(d));
        // The watch's notice of the editor's own attempt.
        e.send(Msg{msg::Disk_Changed{d.id}});
        EXPECT_FALSE(d.disk_changed) << "no changed-by-another-program bar";
        EXPECT_FALSE(d.save_refused);
    }
    fs::remove((*disk)->root / "filler");
    e.s.toasts.clear();
    e.send(Msg{msg::Save{d.id}});
    EXPECT_TRUE(e.s.toasts.empty()) << e.last_toast();
    EXPECT_FALSE(doc_edited(d));
    EXPECT_TRUE(read(other) == old + std::string(200 << 10, 'x'));
}

// Another program rewrites the file in place with other bytes of the same size and puts the
// old time back, as a FAT stick's two-second times do by themselves: seen, on this disk and
// on two-second times, whether the watch's notice or a save comes first. An edited document
// gets the bar and nothing is written over the other version; an unedited one reloads.
TEST(Editor_Disk, ARewriteOfTheSameSizeAndTimeIsSeen) {
    auto fat = textfile::testing::start_test_fs(1 << 20, 2);
    testkit::Temp_Dir here;
    std::vector<std::pair<const char*, fs::path>> places{{"this disk", here.path}};
    if (fat) places.emplace_back("two-second times", (*fat)->root);
    for (const auto& [where, folder] : places) {
        for (const bool edited : {true, false}) {
            for (const bool notice_first : {true, false}) {
                SCOPED_TRACE(std::format("{}, {}, {}", where, edited ? "edited" : "unedited",
                                         notice_first ? "noticed" : "saved first"));
                const fs::path file = folder / "t.txt";
                write(file, "First version\n");
                ASSERT_TRUE(textfile::testing::set_time(file, 1'000'000'000));
                Editor e;
                e.s.autosave = false;
                e.send(Msg{msg::Open_Path{file.string(), false}});
                Doc& d = e.active();
                if (edited) e.type_at_end("mine");
                const std::string mine = e.text();
                const std::string theirs = textfile::testing::rewrite(
                    file, "First version\n", textfile::testing::Way::Other_In_Place, 1'000'000'000);
                if (notice_first) e.send(Msg{msg::Disk_Changed{d.id}});
                if (notice_first && !edited) {
                    EXPECT_EQ(e.text(), theirs) << "reloaded";
                    EXPECT_FALSE(d.disk_changed);
                    continue;
                }
                e.send(Msg{msg::Save{d.id}});
                EXPECT_EQ(read(file), theirs) << "nothing written over it";
                EXPECT_TRUE(d.disk_changed) << "the bar shows";
                EXPECT_EQ(e.text(), mine);
            }
        }
    }
    if (!fat) GTEST_SKIP() << "seen on this disk; not tried on two-second times: " << fat.error();
}

// The edit was autosaved, and another program rewrites the file: the unedited document takes
// the new version in, however many reloads of the change are in flight and in whatever order
// they come back, with no bar offering to keep the other program's text as the user's; Undo
// brings the user's text back. An edit made after the change came in keeps the user's text.
TEST(Editor_Disk, AnAutosavedEditThenARewriteNeverOffersTheirTextAsMine) {
    for (const bool late_first : {false, true}) {
        for (const bool typed_between : {false, true}) {
            SCOPED_TRACE(std::format("{}{}", late_first ? "the later reload back first" : "in order",
                                     typed_between ? ", typed between" : ""));
            testkit::Temp_Dir dir;
            const fs::path file = dir.path / "n.txt";
            write(file, "the notes\n");
            Editor e;
            e.send(Msg{msg::Open_Path{file.string(), false}});
            Doc& d = e.active();
            e.type_at_end("mine");
            e.rt.advance(recovery_delay_ms);
            ASSERT_TRUE(e.rt.settle());
            ASSERT_EQ(read(file), "the notes\nmine") << "autosaved";
            ASSERT_FALSE(doc_edited(d));
            write(file, "their notes, all new\n");
            // Two notices of the one rewrite, each checked and each starting a reload.
            textfile::Stamp st;
            ASSERT_TRUE(textfile::stamp(file.string(), st));
            const msg::Disk_Checked checked{d.id, st, true, false, d.stamp, d.file_print};
            Cmd first = update(e.s, Msg{checked});
            Cmd second = update(e.s, Msg{checked});
            e.rt.run(std::move(late_first ? second : first));
            ASSERT_TRUE(e.rt.settle());
            EXPECT_EQ(e.text(), "their notes, all new\n");
            if (typed_between) e.type_at_end("more");
            e.rt.run(std::move(late_first ? first : second));
            ASSERT_TRUE(e.rt.settle());
            EXPECT_FALSE(d.disk_changed) << "no bar";
            EXPECT_EQ(e.text(), typed_between ? "their notes, all new\nmore" : "their notes, all new\n");
            if (typed_between) continue;
            EXPECT_FALSE(doc_edited(d));
            ASSERT_TRUE(veska::document_undo(&d.document).done);
            EXPECT_EQ(e.text(), "the notes\nmine");
        }
    }
}

}  // namespace
}  // namespace veska_editor::files_test
