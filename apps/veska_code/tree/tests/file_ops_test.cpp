// The tree's context menu, name dialog and file operations on real folders: the name
// checks, F2's choice of item, renames that move open documents, new files and folders,
// the operation's own refusals when another program got there first, and items moved to
// the Rubbish Bin by the real gio.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code::file_ops_test {
namespace {

namespace fs = std::filesystem;

// Each test works on a fresh temporary project with a window whose tree is already listed.
// Messages go through update as in the program, but their jobs run inside the same send, so disk
// and window can be checked straight after it. Where a test calls update itself, it looks at the
// returned command without running it. Where it calls file_op itself, it passes by the dialog's
// checks to reach the operation's own refusals or to set a shorter deadline.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The run loop in small: the jobs of a command run here, at once, and what they post is
// handled in turn; delays are kept.
struct Fixture {
    // Declared first because the members below build their paths from it. It is also destroyed
    // last, after the environment guard that points into it.
    testkit::Temp_Dir dir{"code-fileops"};
    // Keeps state saved under XDG_STATE_HOME inside the temporary folder and out of the user's
    // own.
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    fs::path root = dir.path / "p";
    State s;
    Win* w = nullptr;
    std::vector<Msg> delayed;
    Fixture() {
        // Each file holds its own relative path as text, so a later read tells which file ended up
        // under a name.
        for (std::string_view rel : {"src/main.c", "src/util.c", "notes.txt"}) write(rel, std::string(rel));
        w = &win_new(s);
        w->folder = root.string();
        w->folder_name = "p";
        // With "src" given as an open folder, the files inside it have rows too, and the tests can
        // find them at once.
        run(tree_reset(*w, {"src"}).core);
    }
    void write(std::string_view rel, std::string_view text) const {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Lets a temporary command's core be passed directly. Inside, c is a named value, so this
    // calls the overload below and not itself.
    void run(veska::Cmd_Core&& c) { run(c); }
    void run(veska::Cmd_Core& c) {
        if (c.kind == veska::Cmd_Kind::Batch) {
            for (veska::Cmd_Core& k : c.cmds) run(k);
        } else if (c.kind == veska::Cmd_Kind::Delay) {
            if (Msg* m = veska::msg_get<Msg>(c.msg)) delayed.push_back(*m);
        } else if (c.kind == veska::Cmd_Kind::Job) {
            // A mailbox for each job: handling a message may run further jobs before this loop
            // ends, and their messages mustn't mix with these.
            auto mailbox = std::make_shared<veska::Mailbox>();
            veska::Job job;
            job.mailbox = mailbox;
            job.data = std::move(c.data);
            job.work = c.work;
            job.work(job);
            for (veska::Mail& m : veska::mailbox_take(*mailbox))
                if (Msg* got = veska::msg_get<Msg>(m.msg)) send(*got);
        }
    }
    // Goes on until the command and all that follows from it is done, except for delays, which
    // wait in delayed.
    void send(Msg m) {
        Cmd c = update(s, std::move(m));
        run(c.core);
    }
    std::int64_t find(std::string_view rel) const { return tree_find(w->tree, (root / rel).string()); }
    // The file needs a row in the tree and mustn't be open yet, since the last document is taken
    // to be the new one. docs holds pointers, so the reference outlasts further openings.
    Doc& open(std::string_view rel) {
        send(msg::Tree_Activate{w->id, find(rel)});
        return *w->docs.back();
    }
    void type_name(std::string_view name) { veska::text_set(w->name_text, name); }
    std::string field() const { return std::string(veska::text_view(w->name_text)); }
};

TEST(Code_Editor_File_Ops, NameChecks) {
    const std::string e_acute = "\xc3\xa9";
    std::string bytes_254(254, 'a'), multi_256;
    // 128 letters of two bytes each make 256 bytes, one over the limit, though far below it if
    // letters were counted.
    for (int i = 0; i < 128; ++i) multi_256 += e_acute;
    const struct {
        std::string name, trouble;
    } cases[] = {
        {"", "Give it a name."},
        {".", "That name can't be used."},
        {"..", "That name can't be used."},
        {"...", ""},
        {"a/b", "A name can't have \u201c/\u201d in it."},
        {std::string("a\0b", 3), "That name can't be used."},
        {std::string(255, 'x'), ""},
        {std::string(256, 'x'), "That name is too long."},
        {multi_256, "That name is too long."},         // bytes count, not characters
        {bytes_254.substr(0, 253) + e_acute, ""},      // 255 bytes
        {"main.c", ""},
    };
    // The length is printed instead of the name, as the names include a NUL byte and runs of 255
    // letters and more.
    for (const auto& c : cases) EXPECT_EQ(name_trouble(c.name), c.trouble) << c.name.size() << " bytes";
}

TEST(Code_Editor_File_Ops, F2PicksTheTreeRowElseTheActiveFile) {
    Fixture f;
    const std::int64_t notes = f.find("notes.txt"), util = f.find("src/util.c");
    ASSERT_GT(notes, 0);
    ASSERT_GT(util, 0);
    // No active document and the project folder's row picked: nothing.
    f.w->tree.selected = 0;
    f.send(msg::Rename_Ask{f.w->id});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);

    Doc& main = f.open("src/main.c");
    // Set again so that the result doesn't depend on which row opening the file selected.
    f.w->tree.selected = 0;
    f.send(msg::Rename_Ask{f.w->id});
    EXPECT_EQ(f.w->name_kind, Name_Kind::Rename) << "the project folder's row gives the active file";
    EXPECT_EQ(f.w->name_node, f.find("src/main.c"));
    EXPECT_EQ(f.field(), "main.c");
    f.send(msg::Name_Cancel{f.w->id});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);

    f.w->tree.selected = notes;
    f.send(msg::Rename_Ask{f.w->id});
    EXPECT_EQ(f.w->name_node, notes) << "a picked row wins over the active file";
    EXPECT_EQ(f.field(), "notes.txt");
    f.send(msg::Name_Cancel{f.w->id});

    // A picked row that vanished: the active file again.
    f.w->tree.selected = util;
    node_kill(f.w->tree, util);
    // Set once more after the kill, so rename_target meets the dead number whatever node_kill did
    // to the selection.
    f.w->tree.selected = util;
    f.send(msg::Rename_Ask{f.w->id});
    EXPECT_EQ(f.w->name_node, f.find("src/main.c"));
    f.send(msg::Name_Cancel{f.w->id});

    // Without a project folder F2 does nothing, and an unknown window changes nothing.
    f.send(msg::Rename_Ask{f.w->id + 99});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
    const std::string folder = f.w->folder;
    f.w->folder.clear();
    f.send(msg::Rename_Ask{f.w->id});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
    f.w->folder = folder;
    // The dialog was opened several times but never submitted, so the document keeps its path.
    EXPECT_EQ(main.path, (f.root / "src/main.c").string());
}

TEST(Code_Editor_File_Ops, RenameMovesTheFileItsTabAndTheRow) {
    Fixture f;
    Doc& main = f.open("src/main.c");
    f.send(msg::Rename_Ask{f.w->id});
    // The spaces and the tab must be trimmed away before the name reaches the disk.
    f.type_name("  app.odin \t");
    // Drops the delays that opening the file left, so the count at the end covers this rename
    // alone.
    f.delayed.clear();
    f.send(msg::Name_Submit{f.w->id});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
    EXPECT_FALSE(fs::exists(f.root / "src/main.c"));
    // The text is still the old path, which shows that the file was moved and not made anew.
    EXPECT_EQ(read_file(f.root / "src/app.odin"), "src/main.c");
    EXPECT_EQ(main.path, (f.root / "src/app.odin").string());
    EXPECT_EQ(main.name, "app.odin");
    EXPECT_EQ(main.lang, Lang::Odin) << "the language follows the new name";
    EXPECT_GT(f.find("src/app.odin"), 0) << "the folder is listed again";
    EXPECT_EQ(f.find("src/main.c"), -1);
    // Exactly one save is asked for. It is only kept in delayed here, never carried out.
    EXPECT_EQ(std::ranges::count_if(f.delayed, [](const Msg& m) { return std::get_if<msg::State_Save>(&m); }), 1)
        << "the project state keeps the new tab path";
}

TEST(Code_Editor_File_Ops, RenamingAFolderMovesTheDocumentsInIt) {
    Fixture f;
    Doc& main = f.open("src/main.c");
    Doc& notes = f.open("notes.txt");
    f.write("srcs/x", "x");  // a sibling whose name starts like the folder's
    // Opened by path because the folder was written after the tree was listed, so it has no row
    // for open to find.
    f.run(open_file(f.s, *f.w, (f.root / "srcs/x").string(), false).core);
    Doc& other = *f.w->docs.back();
    f.w->tree.selected = f.find("src");
    f.send(msg::Rename_Ask{f.w->id});
    f.type_name("lib");
    f.send(msg::Name_Submit{f.w->id});
    EXPECT_EQ(main.path, (f.root / "lib/main.c").string());
    EXPECT_EQ(notes.path, (f.root / "notes.txt").string());
    // "srcs/x" shares the letters of "src" but isn't below it, so its path must stay.
    EXPECT_EQ(other.path, (f.root / "srcs/x").string());
    EXPECT_TRUE(fs::is_regular_file(f.root / "lib/util.c"));
    EXPECT_GT(f.find("lib"), 0);
}

TEST(Code_Editor_File_Ops, NamesTheDialogRefuses) {
    Fixture f;
    f.open("src/main.c");
    f.send(msg::Rename_Ask{f.w->id});
    // Kept so the same item can be asked about again at the end through Name_Ask, which takes a
    // node.
    const std::int64_t node = f.w->name_node;
    const struct {
        std::string typed, error;
    } cases[] = {
        {"  ", "Give it a name."},
        {"a/b", "A name can't have \u201c/\u201d in it."},
        {"util.c", "There's already something called \u201cutil.c\u201d here."},
    };
    for (const auto& c : cases) {
        f.type_name(c.typed);
        // The command is looked at, not run: a kind of None proves that no job was made for the
        // refused name.
        Cmd none = update(f.s, msg::Name_Submit{f.w->id});
        EXPECT_EQ(none.core.kind, veska::Cmd_Kind::None) << c.typed;
        EXPECT_EQ(f.w->name_kind, Name_Kind::Rename) << "the dialog stays open";
        EXPECT_EQ(f.w->name_error, c.error);
    }
    EXPECT_EQ(read_file(f.root / "src/util.c"), "src/util.c");
    // The same name: the dialog closes, nothing is done.
    f.type_name("main.c");
    // The file exists under this very name, so this passes only because name_submit compares the
    // names before it looks on disk.
    EXPECT_EQ(update(f.s, msg::Name_Submit{f.w->id}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
    EXPECT_TRUE(fs::exists(f.root / "src/main.c"));
    // Asked again, the old error is gone.
    f.send(msg::Name_Ask{f.w->id, Name_Kind::Rename, node});
    EXPECT_EQ(f.w->name_error, "");
}

TEST(Code_Editor_File_Ops, AnotherProgramGettingThereFirstIsNeverOverwritten) {
    Fixture f;
    const std::string src = (f.root / "src").string();
    // Between the dialog's look and the job: the names now exist.
    msg::File_Op_Done r = file_op(f.w->id, Name_Kind::Rename, src + "/main.c", src + "/util.c");
    EXPECT_EQ(r.error, "There's already something called \u201cutil.c\u201d there.");
    EXPECT_EQ(read_file(f.root / "src/util.c"), "src/util.c");
    EXPECT_EQ(read_file(f.root / "src/main.c"), "src/main.c");
    // For a new item only the target counts; the path is passed along unused.
    r = file_op(f.w->id, Name_Kind::New_File, src, src + "/util.c");
    EXPECT_EQ(r.error, "\u201cutil.c\u201d couldn't be made.");
    EXPECT_EQ(read_file(f.root / "src/util.c"), "src/util.c");
    r = file_op(f.w->id, Name_Kind::New_Folder, src, src + "/util.c");
    EXPECT_EQ(r.error, "The folder \u201cutil.c\u201d couldn't be made.");
    // Here the source is missing and the target free, so the other rename error appears, naming
    // the old name.
    r = file_op(f.w->id, Name_Kind::Rename, src + "/gone.c", src + "/new.c");
    EXPECT_EQ(r.error, "\u201cgone.c\u201d couldn't be renamed.");
    EXPECT_TRUE(r.made.empty());
    // The error is shown as a toast and nothing else changes.
    f.send(r);
    ASSERT_EQ(f.w->toasts.size(), 1u);
    EXPECT_EQ(f.w->toasts[0].tone, veska::Tone::Danger);
    EXPECT_TRUE(f.w->docs.empty());
}

TEST(Code_Editor_File_Ops, ANewFileOpensInAKeptTabANewFolderOpensNothing) {
    Fixture f;
    const std::int64_t main = f.find("src/main.c");
    f.send(msg::Name_Ask{f.w->id, Name_Kind::New_File, main});  // a file's row: made beside it
    EXPECT_EQ(f.w->name_node, f.find("src"));
    EXPECT_EQ(f.field(), "");
    f.type_name("new.c");
    f.send(msg::Name_Submit{f.w->id});
    EXPECT_TRUE(fs::is_regular_file(f.root / "src/new.c"));
    ASSERT_EQ(f.w->docs.size(), 1u);
    EXPECT_EQ(f.w->docs[0]->path, (f.root / "src/new.c").string());
    EXPECT_FALSE(f.w->docs[0]->preview);
    EXPECT_GT(f.find("src/new.c"), 0);

    // Row 0 is refused for a rename and for deletion, but new items may be made in the project
    // folder.
    f.send(msg::Name_Ask{f.w->id, Name_Kind::New_Folder, 0});
    f.type_name("docs");
    f.send(msg::Name_Submit{f.w->id});
    EXPECT_TRUE(fs::is_directory(f.root / "docs"));
    // The folder's result also has made filled in, yet the count stays at one because only a
    // regular file is opened.
    EXPECT_EQ(f.w->docs.size(), 1u);
    EXPECT_GT(f.find("docs"), 0);
    // The project folder itself is never renamed; a dead row asks nothing.
    f.send(msg::Name_Ask{f.w->id, Name_Kind::Rename, 0});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
    // The number of nodes is one past the last row, so the range check in live refuses it.
    f.send(msg::Name_Ask{f.w->id, Name_Kind::Rename, std::int64_t(f.w->tree.nodes.size())});
    EXPECT_EQ(f.w->name_kind, Name_Kind::None);
}

TEST(Code_Editor_File_Ops, TheMenuCopiesAndShowsPathsAndClosesForTheDialogs) {
    Fixture f;
    const std::int64_t main = f.find("src/main.c");
    f.send(msg::Tree_Menu{f.w->id, main});
    EXPECT_EQ(f.w->menu_node, main);
    EXPECT_EQ(f.w->tree.selected, main);
    // Copy_Path's result is read from the command's text and Reveal's from its path. The third row
    // shows that a relative copy of the project folder gives its full path.
    const struct {
        Msg m;
        veska::Cmd_Kind kind;
        std::string path;
    } cases[] = {
        {msg::Copy_Path{f.w->id, main, false}, veska::Cmd_Kind::Copy_Text, (f.root / "src/main.c").string()},
        {msg::Copy_Path{f.w->id, main, true}, veska::Cmd_Kind::Copy_Text, "src/main.c"},
        {msg::Copy_Path{f.w->id, 0, true}, veska::Cmd_Kind::Copy_Text, f.root.string()},
        {msg::Reveal{f.w->id, main}, veska::Cmd_Kind::Reveal_Path, (f.root / "src/main.c").string()},
    };
    for (const auto& c : cases) {
        // Opened again for each case, since the case before closed it; otherwise the -1 below
        // would prove nothing.
        f.send(msg::Tree_Menu{f.w->id, main});
        Cmd got = update(f.s, c.m);
        EXPECT_EQ(got.core.kind, c.kind);
        EXPECT_EQ(c.kind == veska::Cmd_Kind::Copy_Text ? got.core.text : got.core.path, c.path);
        EXPECT_EQ(f.w->menu_node, -1) << "the menu closes";
    }
    f.send(msg::Tree_Menu{f.w->id, main});
    f.send(msg::Name_Ask{f.w->id, Name_Kind::Rename, main});
    EXPECT_EQ(f.w->menu_node, -1);
    f.send(msg::Tree_Menu{f.w->id, main});
    f.send(msg::Delete_Ask{f.w->id, main});
    EXPECT_EQ(f.w->menu_node, -1);
    EXPECT_EQ(f.w->delete_node, main);
    f.send(msg::Delete_Cancel{f.w->id});
    EXPECT_EQ(f.w->delete_node, -1);
    // Asking and then cancelling leaves the file alone; only Delete_Do starts the job.
    EXPECT_TRUE(fs::exists(f.root / "src/main.c"));
    // The project folder is never offered; a dead node asks nothing.
    f.send(msg::Delete_Ask{f.w->id, 0});
    EXPECT_EQ(f.w->delete_node, -1);
    // The row dies while the file stays on disk, so the refusals below come from the tree and not
    // from a missing file.
    node_kill(f.w->tree, main);
    f.send(msg::Tree_Menu{f.w->id, main});
    EXPECT_EQ(f.w->menu_node, -1);
    EXPECT_EQ(update(f.s, msg::Copy_Path{f.w->id, main, false}).core.kind, veska::Cmd_Kind::None);
}

TEST(Code_Editor_File_Ops, AFolderGoesToTheRubbishBinAndItsDocumentsAreMarkedGone) {
    if (spawn::find_in_path("gio").empty()) GTEST_SKIP() << "gio is not installed";
    Fixture f;
    // gio keeps the user's bin under XDG_DATA_HOME, so this puts it in the temporary folder, where
    // the test can look into it.
    testkit::Env_Guard data{"XDG_DATA_HOME", (f.dir.path / "data").string()};
    testkit::Env_Guard home{"HOME", f.dir.path.string()};
    f.write("it's here/a.c", "a");  // a quote in the name reaches gio as it is
    // The folder was written behind the tree's back, so the project folder is listed again to give
    // it a row.
    f.send(msg::Dir_Relist{f.w->id, 0});
    Doc& main = f.open("src/main.c");
    Doc& notes = f.open("notes.txt");
    f.send(msg::Delete_Ask{f.w->id, f.find("src")});
    f.send(msg::Delete_Do{f.w->id});
    EXPECT_EQ(f.w->delete_node, -1);
    EXPECT_FALSE(fs::exists(f.root / "src"));
    EXPECT_TRUE(fs::exists(f.dir.path / "data/Trash/files/src/main.c")) << "in the bin, to get back";
    // The document lay below the binned folder and is flagged; "notes.txt" lay beside it and
    // isn't.
    EXPECT_TRUE(main.missing_on_disk);
    EXPECT_FALSE(notes.missing_on_disk);
    EXPECT_EQ(f.find("src"), -1) << "the project folder listed again";
    EXPECT_TRUE(f.w->toasts.empty());
    // Called directly, so only the disk and the result change here; the window hears nothing of
    // it.
    msg::File_Op_Done quoted = file_op(f.w->id, Name_Kind::None, (f.root / "it's here").string(), "");
    EXPECT_EQ(quoted.error, "");
    EXPECT_FALSE(fs::exists(f.root / "it's here"));
    // Nothing there to move: the error, and the toast.
    msg::File_Op_Done failed = file_op(f.w->id, Name_Kind::None, (f.root / "gone.c").string(), "");
    EXPECT_EQ(failed.error, "\u201cgone.c\u201d couldn't be moved to the Rubbish Bin, so it's still there.");
    EXPECT_TRUE(failed.binned.empty());
}

TEST(Code_Editor_File_Ops, WithoutGioTheItemStays) {
    Fixture f;
    // PATH names a folder that doesn't exist, so no gio can be found even where one is installed.
    testkit::Env_Guard path{"PATH", (f.dir.path / "nothing").string()};
    msg::File_Op_Done r = file_op(f.w->id, Name_Kind::None, (f.root / "notes.txt").string(), "");
    EXPECT_EQ(r.error, "\u201cnotes.txt\u201d couldn't be moved to the Rubbish Bin, so it's still there.");
    EXPECT_TRUE(fs::exists(f.root / "notes.txt"));
}

// A gio on PATH that fails, or that never ends: the item stays and the error says so; the
// one that hangs is ended at the deadline rather than holding the job forever (the job's
// 20 s; the ending is the same for a shorter one).
TEST(Code_Editor_File_Ops, AGioThatFailsOrHangsLeavesTheItem) {
    constexpr std::int64_t deadline_ms = 3000;
    Fixture f;
    const fs::path bin = f.dir.path / "bin", pid_file = f.dir.path / "gio.pid";
    fs::create_directories(bin);
    // The test's folder comes first so its gio is the one found; the system folders stay for the
    // sleep that the second script runs.
    testkit::Env_Guard path{"PATH", bin.string() + ":/usr/bin:/bin"};
    // The second script writes its process number and then uses exec, which keeps that number, so
    // the file names the very process that hangs.
    const struct {
        const char* script;
        bool hangs;
    } rows[] = {{"#!/bin/sh\nexit 1\n", false}, {"#!/bin/sh\necho $$ > \"$GIO_PID\"\nexec sleep 600\n", true}};
    testkit::Env_Guard pid_env{"GIO_PID", pid_file.string()};
    for (const auto& row : rows) {
        // The stream is a temporary and closes at the end of this statement. The script must be
        // complete and closed before it is run, as Linux refuses to execute a file still open for
        // writing.
        std::ofstream(bin / "gio") << row.script;
        fs::permissions(bin / "gio", fs::perms::owner_all);
        const auto t0 = std::chrono::steady_clock::now();
        msg::File_Op_Done r = file_op(f.w->id, Name_Kind::None, (f.root / "notes.txt").string(), "", deadline_ms);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.error, "\u201cnotes.txt\u201d couldn't be moved to the Rubbish Bin, so it's still there.")
            << row.script;
        EXPECT_TRUE(r.binned.empty());
        EXPECT_TRUE(fs::exists(f.root / "notes.txt"));
        if (!row.hangs) continue;
        // From 2 to 13 seconds passes: long enough to show that the deadline was waited for, and
        // far short of the script's 600 seconds.
        EXPECT_GE(took, std::chrono::milliseconds(deadline_ms - 1000));
        EXPECT_LT(took, std::chrono::milliseconds(deadline_ms + 10000));
        const std::string pid = read_file(pid_file);
        ASSERT_FALSE(pid.empty());
        // echo ends the number with a line break, which is cut off to form the /proc path. The
        // entry may linger a moment after the process is ended, so the test waits for it to go.
        EXPECT_TRUE(testkit::wait_for([&] { return !fs::exists("/proc/" + pid.substr(0, pid.find('\n'))); }))
            << "the hung gio ended";
    }
}

}  // namespace
}  // namespace veska_code::file_ops_test
