// Recovery files: written two seconds after the typing stops, removed when the text is
// saved, reloaded or thrown away, private, never overwriting another run's, and
// offered back by the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veska_editor/testing/editor_testing.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::recovery_test {
namespace {

struct Recovery_Fixture : testing::Private_State {
    fs::path folder() const { return editor_dir() / "recovery"; }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        if (fs::exists(folder()))
            for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path());
        std::ranges::sort(out);
        return out;
    }
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

struct Editor {
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    Editor() {
        s = init();
        s.autosave = false;
    }
    Doc& open(const fs::path& p, bool western = false) {
        rt.send(Msg{msg::Open_Path{p.string()}});
        EXPECT_TRUE(rt.settle());
        if (western) {
            rt.send(Msg{msg::Legacy_Answer{true}});
            EXPECT_TRUE(rt.settle());
        }
        return *s.docs[std::size_t(s.active)];
    }
    void edit(Doc& d, std::string_view t) {
        testing::type_at_end(d, t);
        rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    }
    void wait_tick() {
        rt.advance(recovery_delay_ms);
        EXPECT_TRUE(rt.settle());
    }
};

TEST(Editor_Recovery, WrittenAfterTheTypingStopsAndRemovedBySaving) {
    Recovery_Fixture f;
    const fs::path a = f.file("a.md", "# A\n");
    Editor e;
    Doc& d = e.open(a);
    e.edit(d, "more");
    e.rt.advance(recovery_delay_ms - 1);
    EXPECT_TRUE(f.files().empty());
    e.wait_tick();
    ASSERT_EQ(f.files().size(), 1u);
    const std::string got = e2e::file_text(f.files()[0]);
    const std::string head = "tanvo-editor-recovery 1\npath=" + a.string() + "\nname=a.md\nmode=Markdown\ntime=";
    EXPECT_TRUE(got.starts_with(head)) << got;
    EXPECT_TRUE(got.ends_with("\n\n# A\nmore")) << got;
    struct stat st{};
    ASSERT_EQ(::stat(f.files()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    e.rt.send(Msg{msg::Save{d.id}});
    ASSERT_TRUE(e.rt.settle());
    EXPECT_TRUE(f.files().empty()) << "saved: the recovery file goes";

    // Reloaded from the file (after asking): the edits and their recovery file go.
    e.edit(d, "x");
    e.wait_tick();
    ASSERT_EQ(f.files().size(), 1u);
    e.rt.send(Msg{msg::Reload{d.id}});
    e.rt.send(Msg{msg::Reload_Answer{true}});
    ASSERT_TRUE(e.rt.settle());
    EXPECT_FALSE(doc_edited(d));
    EXPECT_TRUE(f.files().empty());
    // Closed with "Don't Save": the same.
    e.edit(d, "z");
    e.wait_tick();
    ASSERT_EQ(f.files().size(), 1u);
    e.rt.send(Msg{msg::Tab_Close{d.id}});
    e.rt.send(Msg{msg::Close_Answer{msg::Close_Kind::Discard}});
    EXPECT_TRUE(f.files().empty());
}

// Undone back to the text of the file (or of its last save), a document has no changes:
// its recovery file goes at the next tick and closing it asks nothing. Text of the same
// length that differs is still a change.
TEST(Editor_Recovery, UndoneBackToTheSavedTextIsNoChange) {
    Recovery_Fixture f;
    const fs::path a = f.file("a.md", "# A\n");
    Editor e;
    Doc& d = e.open(a);
    e.edit(d, "more");
    e.wait_tick();
    ASSERT_EQ(f.files().size(), 1u);
    veska::document_undo(&d.document);
    e.rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    EXPECT_TRUE(doc_edited(d)) << "until the tick";
    e.wait_tick();
    EXPECT_FALSE(doc_edited(d));
    EXPECT_TRUE(f.files().empty()) << "the recovery file went";
    EXPECT_EQ(window_title(e.s), "a.md \u2014 Text Editor");

    // After a save the saved text is the new one; one of the same length is a change.
    e.edit(d, "one");
    e.rt.send(Msg{msg::Save{d.id}});
    ASSERT_TRUE(e.rt.settle());
    const veska::Pos end{std::int64_t(d.document.blocks.size()) - 1, 3};
    veska::document_replace(&d.document, {end.block, 0}, end, "two", d.document.version + 1);
    e.rt.send(Msg{msg::Edited{d.id, std::int64_t(d.document.version)}});
    e.wait_tick();
    EXPECT_TRUE(doc_edited(d));
    ASSERT_EQ(f.files().size(), 1u);
    veska::document_replace(&d.document, {end.block, 0}, end, "one", d.document.version + 1);
    e.rt.send(Msg{msg::Tab_Close{d.id}});
    EXPECT_EQ(e.s.close_ask, 0) << "typed back to the saved text: closed without asking";
    EXPECT_TRUE(f.files().empty());
    EXPECT_EQ(e2e::file_text(a), "# A\none");
}

// With autosave on a UTF-8 file saves itself; a Windows-1252 one and a read-only one keep
// their edits in a recovery file instead.
TEST(Editor_Recovery, AutosaveOrARecoveryFile) {
    Recovery_Fixture f;
    const fs::path utf8 = f.file("u.txt", "plain");
    const fs::path western = f.file("w.txt", "caf\xE9");
    const fs::path ro = f.file("ro.txt", "locked");
    Editor e;
    e.s.autosave = true;
    Doc& u = e.open(utf8);
    e.edit(u, "!");
    e.wait_tick();
    EXPECT_EQ(e2e::file_text(utf8), "plain!");
    EXPECT_TRUE(f.files().empty());
    Doc& w = e.open(western, true);
    ASSERT_EQ(w.format.encoding, textfile::Encoding::Windows1252);
    e.edit(w, "!");
    e.wait_tick();
    EXPECT_EQ(e2e::file_text(western), "caf\xE9");
    EXPECT_EQ(f.files().size(), 1u);
    Doc& r = e.open(ro);
    r.readonly = true;
    e.edit(r, "!");
    e.wait_tick();
    EXPECT_EQ(e2e::file_text(ro), "locked");
    EXPECT_EQ(f.files().size(), 2u);
}

// A name or path holding a line break cannot add header lines: restored, the document has
// its own path only. Under umask 000 the folder is 0700 and the files 0600, and a file
// already there under a name is never written over.
TEST(Editor_Recovery, HostileNamesAndPrivateFiles) {
    Recovery_Fixture f;
    const std::string evil = (f.dir.path / "notes\npath=/root/.bashrc\nname=x%0A.md").string();
    const std::string text = recovery_text(evil, "n\r\nmode=Code", Mode::Markdown, "body\n\nmore", 5);
    std::optional<Recovered> r = recovery_parse(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, evil);
    EXPECT_EQ(r->name, "n\r\nmode=Code");
    EXPECT_EQ(r->mode, Mode::Markdown);
    EXPECT_EQ(r->time, 5);
    EXPECT_EQ(r->text, "body\n\nmore");

    struct Case {
        const char* what;
        std::string bytes;
        bool kept;
        std::string path, name;
        Mode mode = Mode::Text;
    } cases[] = {
        {"no header", "path=/a\n\nx", false},
        {"no blank line", "tanvo-editor-recovery 1\npath=/a\n", false},
        {"an empty key block", "tanvo-editor-recovery 1\n\ntext", true, "", "Untitled"},
        {"a lower-case mode", "tanvo-editor-recovery 1\nmode=markdown\n\n", true, "", "Untitled"},
        {"no name line", "tanvo-editor-recovery 1\npath=/home/u/a.md\n\n", true, "/home/u/a.md", "a.md"},
        {"a relative path names no file", "tanvo-editor-recovery 1\npath=../a.md\nname=a\n\n", true, "", "a"},
        {"an escaped NUL names no file", "tanvo-editor-recovery 1\npath=/tmp/a%00b\n\n", true, "", "Untitled"},
        {"the last key wins", "tanvo-editor-recovery 1\nmode=Code\nmode=Text\nmode=odd\n\n", true, "", "Untitled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Recovered> got = recovery_parse(c.bytes);
        ASSERT_EQ(got.has_value(), c.kept);
        if (!got) continue;
        EXPECT_EQ(got->path, c.path);
        EXPECT_EQ(got->name, c.name);
        EXPECT_EQ(got->mode, c.mode);
    }

    const mode_t old = ::umask(0);
    const std::string first = recovery_claim(100);
    ::umask(old);
    ASSERT_FALSE(first.empty());
    struct stat st{};
    ASSERT_EQ(::stat(f.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ofstream(first) << "an earlier run's work";
    const std::string second = recovery_claim(100);
    EXPECT_NE(second, first);
    EXPECT_EQ(e2e::file_text(first), "an earlier run's work");
    // An earlier run (another boot, another container) with this process id left its file
    // under the plain "pid-id" name: this run's names carry the boot and the start time too.
    const fs::path same_pid = f.folder() / (std::to_string(::getpid()) + "-101.recovery");
    std::ofstream(same_pid) << "kept";
    const std::string third = recovery_claim(101);
    EXPECT_NE(fs::path(third), same_pid);
    EXPECT_EQ(e2e::file_text(same_pid), "kept");
}

// A run that ends without quitting leaves its files; the next start lists them oldest
// first, Restore opens them as changed in place of the blank tab, a file already open from
// the session is offered again next time, and Later keeps the files.
TEST(Editor_Recovery, TheNextStartOffersThemBack) {
    Recovery_Fixture f;
    const fs::path a = f.file("a.md", "saved\r\n");
    const fs::path open_again = f.file("b.txt", "b");
    {
        Editor e;
        Doc& u = *e.s.docs[0];
        e.edit(u, "untitled work");
        e.wait_tick();
        Doc& d = e.open(a);
        e.edit(d, "edited");
        e.wait_tick();
        Doc& b = e.open(open_again);
        e.edit(b, "!");
        e.wait_tick();
        // Made older than the others by hand: the list is by time, not by name.
        std::ofstream(f.folder() / "old.recovery")
            << "tanvo-editor-recovery 1\npath=\nname=Oldest\nmode=Text\ntime=1\n\nfirst";
    }  // no quit: the files stay, as after kill -9
    ASSERT_EQ(f.files().size(), 4u);
    const std::string taken = recovery_claim(999);  // a name taken, never written
    ASSERT_EQ(f.files().size(), 5u);

    Editor later;
    EXPECT_FALSE(fs::exists(taken)) << "an empty file offers nothing and goes";
    ASSERT_EQ(later.s.recovered.size(), 4u);
    EXPECT_EQ(later.s.recovered[0].name, "Oldest");
    later.rt.send(Msg{msg::Restore_Later{}});
    EXPECT_TRUE(later.s.recovered.empty());
    EXPECT_EQ(f.files().size(), 4u) << "Later keeps them for the next start";

    Editor e;
    e.open(open_again);
    ASSERT_EQ(e.s.recovered.size(), 4u);
    e.rt.send(Msg{msg::Restore_Answer{true}});
    e.rt.settle();
    std::vector<std::string> names;
    for (const auto& d : e.s.docs) names.push_back(d->name);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], "Oldest");
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Oldest", "Untitled", "a.md", "b.txt"}));
    const Doc* restored = nullptr;
    for (const auto& d : e.s.docs) {
        if (d->name == "a.md") restored = d.get();
        if (d->name == "b.txt") continue;
        EXPECT_TRUE(doc_edited(*d)) << d->name;
        EXPECT_FALSE(d->recovery_path.empty()) << d->name;
    }
    ASSERT_TRUE(restored);
    EXPECT_EQ(veska::document_text(restored->document), "saved\nedited");
    EXPECT_EQ(restored->format.ending, textfile::Line_Ending::CRLF) << "the file's own form, for the next save";
    EXPECT_TRUE(restored->from_recovery);
    State on;
    on.autosave = true;
    EXPECT_FALSE(autosave_ok(on, *restored)) << "not saved over its file before the user saves";
    EXPECT_EQ(f.files().size(), 4u) << "renamed to this run's names, b.txt's kept";

    Editor last;
    ASSERT_EQ(last.s.recovered.size(), 4u);
    last.rt.send(Msg{msg::Restore_Answer{false}});
    EXPECT_TRUE(f.files().empty()) << "Discard removes them";
}

}  // namespace
}  // namespace veska_editor::recovery_test

namespace veska_editor::recovery_test {
namespace {

// The older editor's unsaved documents become recovery files once; one of blank lines
// only is passed over but still counts; its recent list fills an empty one.
TEST(Editor_Recovery, TheOlderEditorsWorkIsTakenOverOnce) {
    Recovery_Fixture f;
    const fs::path old = f.dir.path / "state/tanvo";
    fs::create_directories(old / "editor-unsaved");
    std::ofstream(old / "editor-unsaved/one") << "first";
    std::string recent;
    for (int i = 0; i < 25; ++i) recent += std::format("/old/{}\n", i);
    std::ofstream(old / "editor-recent") << "relative\n" << recent;
    {
        State s = init();
        ASSERT_EQ(s.recent.size(), 20u);
        EXPECT_EQ(s.recent[0], "/old/0");
        ASSERT_EQ(s.recovered.size(), 1u);
        EXPECT_EQ(s.recovered[0].name, "Untitled (from the old editor)");
        EXPECT_EQ(s.recovered[0].text, "first");
    }
    EXPECT_TRUE(fs::exists(old / "editor/migrated-from-morrin"));
    EXPECT_EQ(e2e::file_text(old / "editor-unsaved/one"), "first") << "the old files are only read";
    std::ofstream(old / "editor-unsaved/two") << "second";
    State again = init();
    EXPECT_EQ(again.recovered.size(), 1u) << "taken over once";
}

TEST(Editor_Recovery, TakeoverNumbersEveryOldEntry) {
    Recovery_Fixture f;
    const fs::path old = f.dir.path / "state/tanvo/editor-unsaved";
    fs::create_directories(old);
    std::ofstream(old / "a") << "x";
    std::ofstream(old / "b") << "\n  \n";
    std::ofstream(old / "c") << "z";
    // The folder's own listing order numbers the entries, the blank one too.
    std::vector<std::string> expected;
    int k = 0;
    for (const auto& e : fs::directory_iterator(old)) {
        const int number = k++;
        if (e.path().filename() == "b") continue;
        expected.push_back(number == 0 ? std::string("Untitled (from the old editor)")
                                       : std::format("Untitled {} (from the old editor)", number + 1));
    }
    State s = init();
    std::vector<std::string> names;
    for (const Recovered& r : s.recovered) names.push_back(r.name);
    std::ranges::sort(names);
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected) << "the blank one is passed over and its number not reused";
}

}  // namespace
}  // namespace veska_editor::recovery_test
