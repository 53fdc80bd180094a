// Documents against real files: languages, names, tabs and preview tabs, closed tabs
// reopened, files in their own encoding saved back byte for byte, and the disk checks
// that tell the editor's own saves from other programs' writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;

// Stands in for the running editor: one window over a temporary directory, with load, save and
// check doing inline what a background job would do. Nothing runs by itself, so a test chooses
// when each answer arrives and can hold one back or send an old one. Member order matters: dir
// must exist before state uses its path, and the environment must be set before s is constructed.
struct Fixture {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    State s;
    Win* w = nullptr;
    Fixture() {
        // Starts from no windows at all, so the one made next is windows[0] and the counts in the
        // tests are exact.
        s.windows.clear();
        w = &win_new(s);
    }
    // The name may hold subdirectories, which must already exist because the stream creates none.
    // An existing file is overwritten, and the temporary stream is closed at the end of its
    // statement, so the bytes are written out before the path is returned.
    std::string file(std::string_view name, std::string_view bytes) const {
        const fs::path p = dir.path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // What the load job would post for the document, handled.
    void load(Doc& d, bool reload = false) {
        // A load that fails closes the tab, so the caller must not use d afterwards unless the
        // load is known to succeed. The window's folder bounds the search for settings; it is
        // empty when the window isn't found.
        auto l = std::make_shared<textfile::Loaded>(load_text(d.path));
        Win* in = win_find(s, d.win);
        (void)update(s, msg::Doc_Loaded{d.id, l, editor_config_for(d.path, in ? in->folder : ""), reload});
    }
    // What the save job would do and post.
    void save(Doc& d) {
        // Works for a document that has a path and isn't already being saved; otherwise update
        // answers with another kind and the assertion ends this helper, though not the test that
        // called it.
        Cmd c = update(s, msg::Save{d.id});
        ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        ASSERT_TRUE(d.saving);
        // Text and version are read after update has returned, so whatever Save itself changed,
        // such as trimmed blanks, is in the bytes written and in the version reported back.
        textfile::Saved r = textfile::save(d.path, veska::document_text(d.text), d.format);
        (void)update(s, msg::Saved{d.id, d.path, std::int64_t(d.text.version), r});
    }
    // What the disk check would post.
    Cmd check(Doc& d) {
        // When the file is gone, st stays as constructed and exists carries the news. Passing the
        // current d.saves marks the answer as fresh; a test that wants a stale one builds the
        // message itself.
        textfile::Stamp st;
        const bool exists = textfile::stamp(d.path, st);
        return update(s, msg::Disk_Checked{d.id, st, exists, d.saves});
    }
};

// Inserts after the last character of the last block, so the document needs at least one block. It
// raises the version by one, which makes the document count as modified, but posts no Edited
// message.
void type_at_end(Doc& d, std::string_view t) {
    const auto n = std::int64_t(d.text.blocks.size());
    const veska::Pos end{n - 1, std::int64_t(d.text.blocks[std::size_t(n - 1)].text.size())};
    veska::document_replace(&d.text, end, end, t, d.text.version + 1);
}

TEST(Code_Editor_Docs, LanguageTable) {
    // The rows pin down how the extension is found: case is ignored, only the part after the last
    // dot counts (a.min.js is JS), a dot in a directory name doesn't, and a name that is nothing
    // but an extension still has one. An empty or unknown extension gives Plain.
    struct Row {
        std::string_view path;
        Lang lang;
    } rows[] = {{"src/Main.CPP", Lang::C},   {"dir.with.dots/README", Lang::Plain}, {"index.HTML", Lang::HTML},
                {"a.svg", Lang::HTML},       {"b.xml", Lang::HTML},                 {"s.scss", Lang::CSS},
                {"t.ts", Lang::Plain},       {"x.jsx", Lang::Plain},                {"l.less", Lang::Plain},
                {"", Lang::Plain},           {".json", Lang::JSON},                 {"a.min.js", Lang::JS},
                {"notes.txt", Lang::Plain},  {"archive.tar.gz", Lang::Plain},       {"end.", Lang::Plain},
                {"Makefile", Lang::Plain},   {"m.odin", Lang::Odin},                {"q.sql", Lang::SQL},
                {"v.vert", Lang::C},         {"app.webmanifest", Lang::JSON}};
    for (const Row& r : rows) EXPECT_EQ(lang_of(r.path), r.lang) << r.path;
    // A value outside the known languages falls back to plain syntax.
    EXPECT_EQ(lang_syntax(Lang(200)), &veska::LANG_PLAIN);
    EXPECT_EQ(lang_syntax(Lang::JS)->name, "JavaScript");
    EXPECT_EQ(LANG_NAMES[std::size_t(Lang::Plain)], "Plain Text");
}

TEST(Code_Editor_Docs, NamesIdsAndPreviewTabs) {
    Fixture f;
    EXPECT_EQ(f.w->id, 1000);
    for (int i = 0; i < 3; ++i) (void)update(f.s, msg::New_File{f.w->id});
    ASSERT_EQ(f.w->docs.size(), 3u);
    EXPECT_EQ(f.w->docs[0]->name, "Untitled");
    EXPECT_EQ(f.w->docs[1]->name, "Untitled 2");
    EXPECT_EQ(f.w->docs[2]->name, "Untitled 3");
    // Windows and documents draw from one sequence of ids: the window took 1000, so its first
    // document gets 1001.
    EXPECT_EQ(f.w->docs[0]->id, 1001);
    (void)update(f.s, msg::Tab_Close{f.w->docs[1]->id});
    (void)update(f.s, msg::New_File{f.w->id});
    // Closing the second tab freed its number. With "Untitled" and "Untitled 3" still open, the
    // lowest free one is 2, not 4.
    EXPECT_EQ(f.w->docs.back()->name, "Untitled 2");

    const std::string a = f.file("a.c", "a\n"), b = f.file("b.json", "{}\n"), c = f.file("c.txt", "c\n");
    (void)open_file(f.s, *f.w, a, true);
    // active is an index into docs, so an equal value later means the same place in the tab row,
    // not the same document.
    const std::int64_t preview_at = f.w->active;
    (void)open_file(f.s, *f.w, b, true);
    EXPECT_EQ(f.w->active, preview_at) << "the next preview takes the clean preview's place";
    EXPECT_EQ(doc_active(*f.w)->path, b);
    EXPECT_EQ(doc_open_in(*f.w, a), nullptr);
    // No load has been delivered for this document yet, so the width of 2 can't have been guessed
    // from its text.
    EXPECT_EQ(doc_active(*f.w)->indent_width, 2);
    // A modified preview stays; the new one goes after the active tab.
    f.load(*doc_active(*f.w));
    // The helper only changes the text, so the Edited message has to be posted by hand after it.
    type_at_end(*doc_active(*f.w), "x");
    (void)update(f.s, msg::Edited{doc_active(*f.w)->id});
    EXPECT_FALSE(doc_open_in(*f.w, b)->preview) << "an edit makes it permanent";
    (void)open_file(f.s, *f.w, c, true);
    EXPECT_NE(doc_open_in(*f.w, b), nullptr);
    EXPECT_NE(doc_open_in(*f.w, c), nullptr);
    // Opening a path again selects its tab.
    const std::size_t n = f.w->docs.size();
    (void)open_file(f.s, *f.w, b, false);
    EXPECT_EQ(f.w->docs.size(), n);
    EXPECT_EQ(doc_active(*f.w)->path, b);
    EXPECT_EQ(doc_open_in(*f.w, ""), nullptr) << "never an untitled document";
    // The bullet is there because of the unsaved "x". The window has no folder, so no project name
    // stands between the file and the application.
    EXPECT_EQ(window_title(*f.w), "\u2022 b.json \u2014 Code");
}

TEST(Code_Editor_Docs, ClosedTabsReopenUpToTwenty) {
    Fixture f;
    std::vector<std::string> paths;
    // Two files more than the list of closed tabs holds, so that its limit is passed.
    for (int i = 0; i < 22; ++i) paths.push_back(f.file("f" + std::to_string(i) + ".txt", "x"));
    for (const std::string& p : paths) (void)open_file(f.s, *f.w, p, false);
    // Closed in the order they were opened, so f21 is the newest entry and f0 and f1 are the ones
    // pushed out. None was edited, so no close stops to ask.
    for (const std::string& p : paths) (void)update(f.s, msg::Tab_Close{doc_open_in(*f.w, p)->id});
    ASSERT_TRUE(f.w->docs.empty());
    EXPECT_EQ(f.w->active, -1);
    ASSERT_EQ(f.w->closed_tabs.size(), 20u);
    // Removes the newest entry's file, so a single reopen has to skip f21 and go on to f20.
    fs::remove(paths[21]);
    (void)update(f.s, msg::Tab_Reopen{f.w->id});
    ASSERT_EQ(f.w->docs.size(), 1u);
    EXPECT_EQ(f.w->docs[0]->path, paths[20]) << "a deleted file is passed over";
    // The first reopen used up f21 and f20, leaving f2 to f19, which is 18 entries. With f20
    // already open that makes 19 tabs, and the last 7 of these 25 requests find an empty list and
    // do nothing.
    for (int i = 0; i < 25; ++i) (void)update(f.s, msg::Tab_Reopen{f.w->id});
    EXPECT_EQ(f.w->docs.size(), 19u) << "the deleted file and the two oldest are gone";
    EXPECT_EQ(doc_open_in(*f.w, paths[1]), nullptr) << "the two oldest were dropped";
}

TEST(Code_Editor_Docs, FilesSaveBackByteForByte) {
    Fixture f;
    // A name of 251 bytes, near the file system's 255: its temporary must still fit.
    const std::string long_name = std::string(247, 'n') + ".txt";
    // A hex escape swallows every hex digit that follows it, so in a new row the character after
    // an escape must not be 0-9 or a-f in either case, unless the literal is split there.
    struct Row {
        std::string_view name, bytes;
        std::string_view typed_bytes;  // the file after "!" is typed at the end
    } rows[] = {
        {"latin1.txt", "caf\xE9 cr\xE8me\n", "caf\xE9 cr\xE8me\n!"},
        {"bom-crlf.c", "\xEF\xBB\xBFint a;\r\nint b;\r\n", "\xEF\xBB\xBFint a;\r\nint b;\r\n!"},
        {"cp1252.txt", "\x93quoted\x94 \x80", "\x93quoted\x94 \x80!"},
        {long_name, "long\n", "long\n!"},
    };
    for (const Row& r : rows) {
        const std::string path = f.file(r.name, r.bytes);
        (void)open_file(f.s, *f.w, path, false);
        Doc& d = *doc_open_in(*f.w, path);
        f.load(d);
        ASSERT_FALSE(d.loading) << r.name;
        // Saves before any edit, which shows that reading and writing alone change nothing. A
        // clean document still gets a save job, as the helper asserts.
        f.save(d);
        EXPECT_EQ(files::read_small_file(path, 1 << 16), r.bytes) << r.name;
        type_at_end(d, "!");
        f.save(d);
        EXPECT_EQ(files::read_small_file(path, 1 << 16), r.typed_bytes) << r.name;
        EXPECT_FALSE(doc_modified(d));
    }
    std::vector<std::string> names;
    // Looks at the top level only and skips directories, so a state directory created there
    // doesn't count.
    for (const auto& e : fs::directory_iterator(f.dir.path))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"bom-crlf.c", "cp1252.txt", "latin1.txt", long_name}))
        << "each file under its own name, byte for byte, and no temporary left";
    // iconv agrees with what the Latin-1 file was read as.
    auto out = testkit::run({"iconv", "-f", "WINDOWS-1252", "-t", "UTF-8", (f.dir.path / "cp1252.txt").string()});
    EXPECT_EQ(out.output, veska::document_text(doc_open_in(*f.w, (f.dir.path / "cp1252.txt").string())->text));
}

TEST(Code_Editor_Docs, DiskChangesOwnSavesAndDeletions) {
    Fixture f;
    const std::string path = f.file("d.txt", "one\n");
    (void)open_file(f.s, *f.w, path, false);
    Doc& d = *doc_open_in(*f.w, path);
    f.load(d);
    type_at_end(d, "two");
    f.save(d);
    // Our own save: the check that follows its watch event changes nothing.
    EXPECT_EQ(f.check(d).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(d.changed_on_disk);
    // A check that began before our save, answering after it, is stale.
    f.file("d.txt", "elsewhere first\n");
    // Taken after the foreign write and before our save, together with the save count of that
    // moment: just what a slow check would bring back.
    textfile::Stamp early;
    ASSERT_TRUE(textfile::stamp(path, early));
    const std::int64_t saves_then = d.saves;
    type_at_end(d, "three");
    f.save(d);
    // The save in between raised d.saves, so the older count gives this answer away as out of
    // date. Judged by its stamp alone, it would look like a change made by another program.
    EXPECT_EQ(update(f.s, msg::Disk_Checked{d.id, early, true, saves_then}).core.kind, veska::Cmd_Kind::None)
        << "no reload of what was there before our save";
    EXPECT_FALSE(d.changed_on_disk);
    // A change while saving is not looked at.
    d.saving = true;
    // The flag is set by hand because the helper's save has already cleared it by the time it
    // returns. Once it is cleared again, the same message does start a check.
    EXPECT_EQ(update(f.s, msg::Disk_Changed{d.id}).core.kind, veska::Cmd_Kind::None);
    d.saving = false;
    EXPECT_EQ(update(f.s, msg::Disk_Changed{d.id}).core.kind, veska::Cmd_Kind::Job);
    // Another program writes to the clean document: it reloads.
    f.file("d.txt", "from elsewhere, longer\n");
    // The job returned here is the reload, which the next line carries out by hand with reload
    // set.
    EXPECT_EQ(f.check(d).core.kind, veska::Cmd_Kind::Job);
    f.load(d, true);
    EXPECT_EQ(veska::document_text(d.text), "from elsewhere, longer\n");
    EXPECT_FALSE(doc_modified(d));
    // To a modified one: the banner, the edit kept.
    type_at_end(d, "mine");
    f.file("d.txt", "again elsewhere\n");
    EXPECT_EQ(f.check(d).core.kind, veska::Cmd_Kind::None);
    EXPECT_TRUE(d.changed_on_disk);
    EXPECT_TRUE(doc_modified(d));
    (void)update(f.s, msg::Keep_Mine{d.id});
    EXPECT_FALSE(d.changed_on_disk);
    EXPECT_EQ(f.check(d).core.kind, veska::Cmd_Kind::None) << "kept: the banner waits for the next change";
    // Deleted: marked missing; Save writes it back.
    fs::remove(path);
    (void)f.check(d);
    // The document still holds "mine", which was never saved, so the save that follows writes the
    // file from memory.
    EXPECT_TRUE(d.missing_on_disk);
    f.save(d);
    EXPECT_FALSE(d.missing_on_disk);
    EXPECT_TRUE(fs::exists(path));
}

TEST(Code_Editor_Docs, EditorconfigDecidesIndentTrimmingAndTheFinalNewline) {
    Fixture f;
    const fs::path proj = f.dir.path / "proj";
    fs::create_directories(proj / "sub");
    // Both values contradict what the project's files say, so reading this file by mistake would
    // show up as a width of 7 or a missing final newline.
    f.file(".editorconfig", "[*]\nindent_size = 7\ninsert_final_newline = false\n");  // above the project
    f.file("proj/.editorconfig", "[*]\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n");
    f.file("proj/sub/.editorconfig", "[*.c]\nindent_style = space\nindent_size = 3\n");
    // Must be set before the load, because load passes the folder on as the upper end of the
    // search for settings.
    f.w->folder = proj.string();
    const std::string c = f.file("proj/sub/a.c", "keep  \nb\t \nc");
    (void)open_file(f.s, *f.w, c, false);
    Doc& d = *doc_open_in(*f.w, c);
    f.load(d);
    EXPECT_TRUE(d.indent_spaces);
    EXPECT_EQ(d.indent_width, 3) << "the inner file, and nothing above the project";
    // This comes from proj/.editorconfig while the indent comes from the one in sub: settings from
    // several files are merged, not taken from the nearest file alone.
    EXPECT_EQ(d.config.final_newline, codecore::Tri::Yes);
    type_at_end(d, "!");
    f.save(d);
    // The helper's typing leaves the caret in the first line, so "keep" keeps its two blanks while
    // "b" loses its tab and space, and "c!" gains the newline.
    EXPECT_EQ(files::read_small_file(c, 64), "keep  \nb\nc!\n") << "the caret's line keeps its blanks";
    f.save(d);
    EXPECT_EQ(files::read_small_file(c, 64), "keep  \nb\nc!\n") << "nothing more to add";
    // A file above a root = true one is not read; without settings nothing changes.
    f.file("proj/.editorconfig", "root = true\n");
    // The file in sub has a section for *.c only, so it says nothing about this one, and the
    // project's file now holds nothing but the root mark.
    const std::string txt = f.file("proj/sub/b.txt", "x  \n\ty");
    (void)open_file(f.s, *f.w, txt, false);
    Doc& t = *doc_open_in(*f.w, txt);
    f.load(t);
    EXPECT_FALSE(t.indent_spaces) << "tabs guessed from the text";
    type_at_end(t, "!");
    f.save(t);
    EXPECT_EQ(files::read_small_file(txt, 64), "x  \n\ty!");
    // Zero stands for a size that no file sets; a 7 would mean the search had gone past the root.
    EXPECT_EQ(editor_config_for(txt, proj.string()).indent_size, 0);
}

TEST(Code_Editor_Docs, DialogAnswersSaveAsSaveAllAndDrops) {
    Fixture f;
    const std::string a = f.file("a.c", "a"), b = f.file("b.c", "b");
    // Files chosen in the Open File dialog of a window gone meanwhile open in one new window.
    (void)update(f.s, msg::Open_File_Chosen{999, {a, b}});
    ASSERT_EQ(f.s.windows.size(), 2u);
    // The reference outlives the third window added further down because windows holds pointers,
    // not the windows themselves.
    Win& w = *f.s.windows[1];
    ASSERT_EQ(w.docs.size(), 2u);
    // Safe to loop over only because these loads succeed: a failed one would remove its tab from
    // docs in the middle of the loop.
    for (auto& d : w.docs) f.load(*d);
    EXPECT_EQ(update(f.s, msg::Open_File_Chosen{w.id, {}}).core.kind, veska::Cmd_Kind::None) << "cancelled";
    // Save All: only the modified documents with a path.
    (void)update(f.s, msg::New_File{w.id});
    type_at_end(*doc_open_in(w, a), "1");
    type_at_end(*w.docs.back(), "untitled");
    // The window now holds one document of each kind: a.c modified, b.c clean, and an untitled one
    // that is modified but has no path to be saved to.
    Cmd all = update(f.s, msg::Save_All{w.id});
    EXPECT_EQ(all.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(doc_open_in(w, a)->saving);
    EXPECT_FALSE(doc_open_in(w, b)->saving);
    // No Saved message has been delivered for a.c, so it still counts as being saved and a second
    // request is ignored.
    EXPECT_EQ(update(f.s, msg::Save{doc_open_in(w, a)->id}).core.kind, veska::Cmd_Kind::None) << "one save at a time";
    // An untitled document asks where; the answer saves there and names the tab.
    Doc& u = *w.docs.back();
    EXPECT_EQ(update(f.s, msg::Save{u.id}).core.kind, veska::Cmd_Kind::Save_File);
    const std::string where = (f.dir.path / "new.json").string();
    EXPECT_EQ(update(f.s, msg::Save_As_Chosen{u.id, where}).core.kind, veska::Cmd_Kind::Job);
    // The save helper doesn't fit here, since Save on an untitled document opens a dialog instead
    // of starting a job. The job's part is written out with the chosen path.
    textfile::Saved r = textfile::save(where, veska::document_text(u.text), u.format);
    (void)update(f.s, msg::Saved{u.id, where, std::int64_t(u.text.version), r});
    EXPECT_EQ(u.path, where);
    EXPECT_EQ(u.name, "new.json");
    EXPECT_EQ(u.lang, Lang::JSON);
    EXPECT_FALSE(doc_modified(u));
    EXPECT_EQ(files::read_small_file(where, 64), "untitled");
    // A dropped folder opens as a project in a window of its own; a dropped file is a tab.
    fs::create_directories(f.dir.path / "p");
    const std::string c = f.file("c.txt", "c");
    (void)update(f.s, msg::Dropped{w.id, {(f.dir.path / "p").string(), c}});
    ASSERT_EQ(f.s.windows.size(), 3u);
    EXPECT_EQ(f.s.windows[2]->folder, (f.dir.path / "p").string());
    EXPECT_NE(doc_open_in(w, c), nullptr);
}

TEST(Code_Editor_Docs, ProjectStateComesBackWithTheProject) {
    Fixture f;
    const fs::path proj = f.dir.path / "proj";
    fs::create_directories(proj);
    const std::string a = f.file("proj/a.c", "a"), b = f.file("proj/b.c", "b"), gone = f.file("proj/gone.c", "g");
    (void)project_open(f.s, proj.string(), f.w);
    for (const std::string& p : {a, b, gone}) (void)open_file(f.s, *f.w, p, false);
    // Once loaded and unedited, the documents let the window close without a question.
    for (auto& d : f.w->docs) f.load(*d);
    (void)update(f.s, msg::Tab_Select{f.w->id, 0});
    (void)update(f.s, msg::Side_Set{f.w->id, Side::Search});
    (void)update(f.s, msg::Side_Resize{f.w->id, 333});
    (void)update(f.s, msg::Win_Close{f.w->id});
    // The window is destroyed, so f.w must not be used from here on; the new one is taken from
    // s.windows.
    ASSERT_TRUE(f.s.windows.empty());
    // Deleted after the window closed and before the project is opened again, so the remembered
    // tab has no file to come back to.
    fs::remove(gone);
    (void)project_open(f.s, proj.string(), nullptr);
    ASSERT_EQ(f.s.windows.size(), 1u);
    Win& w = *f.s.windows[0];
    EXPECT_EQ(w.side, Side::Search);
    EXPECT_EQ(w.side_width, 333);
    ASSERT_EQ(w.docs.size(), 2u) << "the deleted file is passed over";
    EXPECT_EQ(w.docs[0]->path, a);
    EXPECT_EQ(w.docs[1]->path, b);
    // The remembered selection: gone.c was opened last, but the first tab was selected before the
    // window closed.
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(window_title(w), "a.c \u2014 proj \u2014 Code");
    // The recent list has it first; a folder gone is marked and told about.
    ASSERT_FALSE(f.s.recent.empty());
    EXPECT_EQ(f.s.recent[0].path, proj.string());
    // Entered as existing although the folder was never created, so opening it has to look at the
    // disk and correct the entry.
    f.s.recent.insert(f.s.recent.begin(), Recent{(f.dir.path / "nowhere").string(), 1, true});
    (void)update(f.s, msg::Recent_Open{w.id, 0});
    EXPECT_FALSE(f.s.recent[0].exists);
    ASSERT_FALSE(w.toasts.empty());
    EXPECT_NE(w.toasts.back().text.find("isn't there. If it's on a drive, plug it in and try again."),
              std::string::npos);
    // An index one past the end is ignored.
    EXPECT_EQ(update(f.s, msg::Recent_Open{w.id, std::int64_t(f.s.recent.size())}).core.kind, veska::Cmd_Kind::None);
}

TEST(Code_Editor_Docs, LoadProblemsCloseTheTabWithAToast) {
    Fixture f;
    const std::string missing = (f.dir.path / "nope.txt").string();
    (void)open_file(f.s, *f.w, missing, false);
    // The path gets a tab first and the failure only shows when the load is answered. The
    // reference passed in is dead once the call returns.
    f.load(*doc_open_in(*f.w, missing));
    EXPECT_TRUE(f.w->docs.empty());
    ASSERT_EQ(f.w->toasts.size(), 1u);
    EXPECT_EQ(f.w->toasts[0].text, "nope.txt isn't there any more.");
    EXPECT_EQ(f.w->toasts[0].tone, veska::Tone::Danger);
    // The length is given because the first byte is zero; without it the string would end there
    // and the file would be empty.
    const std::string bin = f.file("b.bin", std::string("\0\1\2\3", 4));
    (void)open_file(f.s, *f.w, bin, false);
    f.load(*doc_open_in(*f.w, bin));
    EXPECT_EQ(f.w->toasts.back().text, "b.bin isn't a text file.");
    // A FIFO or a link to a device (clicked in the tree, handed over by a later start) gets no
    // tab to wait on it: a toast names it as it was given.
    ASSERT_EQ(::mkfifo((f.dir.path / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", f.dir.path / "zero.txt");
    (void)open_file(f.s, *f.w, (f.dir.path / "pipe.txt").string(), false);
    // No load is delivered for this path: the toast comes from open_file itself, before there is
    // any document.
    EXPECT_EQ(f.w->toasts.back().text, "\u201cpipe.txt\u201d is a named pipe, not a file.");
    (void)relaunched(f.s, {"tanvo-code", (f.dir.path / "zero.txt").string()});
    // The first argument is the program's name and paths follow it. The toast shows the link's
    // name rather than its target's.
    EXPECT_EQ(f.w->toasts.back().text, "\u201czero.txt\u201d is a device, not a file.");
    EXPECT_TRUE(f.w->docs.empty());
    EXPECT_EQ(f.s.windows.size(), 1u);
}

TEST(Code_Editor_Docs, ClosingAskedAboutUnsavedWork) {
    Fixture f;
    const std::string a = f.file("a.txt", "a"), b = f.file("b.txt", "b");
    (void)open_file(f.s, *f.w, a, false);
    (void)open_file(f.s, *f.w, b, false);
    for (auto& d : f.w->docs) f.load(*d);
    for (auto& d : f.w->docs) type_at_end(*d, "!");
    // Kept by value, because the messages go by id and the window itself is gone by the end.
    const std::int64_t w = f.w->id;
    EXPECT_EQ(update(f.s, msg::Win_Close{w}).core.kind, veska::Cmd_Kind::None);
    ASSERT_EQ(f.s.windows.size(), 1u);
    // b.txt was the active tab; closing moves to the document being asked about so that the user
    // can see it.
    EXPECT_EQ(f.w->active, 0);
    EXPECT_EQ(f.w->close_ask, f.w->docs[0]->id);
    (void)update(f.s, msg::Close_Answer{w, Close_Kind::Discard});
    ASSERT_EQ(f.s.windows.size(), 1u);
    // Discarding a.txt closed its tab, so docs[0] is now b.txt.
    EXPECT_EQ(f.w->close_ask, f.w->docs[0]->id) << "then the next one";
    (void)update(f.s, msg::Close_Answer{w, Close_Kind::Cancel});
    EXPECT_FALSE(f.w->closing);
    EXPECT_EQ(f.s.windows.size(), 1u);
    (void)update(f.s, msg::Win_Close{w});
    // Cancel doesn't bring back the discarded tab, so this is b.txt, and closing again asks about
    // it alone.
    Doc& d = *f.w->docs[0];
    (void)update(f.s, msg::Close_Answer{w, Close_Kind::Save});
    ASSERT_TRUE(d.saving);
    // Written out because the answer has already started this save. The helper would post a second
    // Save, get no job for it and fail its assertion.
    textfile::Saved r = textfile::save(d.path, veska::document_text(d.text), d.format);
    (void)update(f.s, msg::Saved{d.id, d.path, std::int64_t(d.text.version), r});
    // Both d and f.w are dead after the Saved message, so the remaining checks look only at the
    // state and the disk.
    EXPECT_TRUE(f.s.windows.empty()) << "saved, the window goes";
    EXPECT_EQ(files::read_small_file(b, 64), "b!");
    EXPECT_EQ(files::read_small_file(a, 64), "a") << "discarded";
}

}  // namespace
}  // namespace veska_code
