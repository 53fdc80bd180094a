// The file tree against real folders: listings applied as the listing job posts them,
// the order of rows, nodes that vanish, the ignore marks and the relisting after changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code::tree_test {
namespace {

namespace fs = std::filesystem;

// Searches a command and everything nested in its cmds. An expansion joins a listing job with a
// delayed save, so the kind of the outer command alone would not show whether a job was started.
std::size_t count(const veska::Cmd_Core& c, veska::Cmd_Kind kind) {
    std::size_t n = c.kind == kind;
    for (const veska::Cmd_Core& inner : c.cmds) n += count(inner, kind);
    return n;
}

// Member order matters: dir comes first because state and root are built from its path, and
// XDG_STATE_HOME is set before the State exists. The state folder sits beside "p", not in it, so a
// saved project state never shows up as a row in the listings under test.
struct Fixture {
    testkit::Temp_Dir dir{"code-tree"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    fs::path root = dir.path / "p";
    State s;
    Win* w = nullptr;
    Fixture() {
        fs::create_directories(root);
        s.windows.clear();
        w = &win_new(s);
        // The folder is set by hand and no listing starts here. Each test calls tree_reset itself,
        // after writing the files it wants, since that call builds the root node from this path.
        w->folder = root.string();
    }
    // Missing parent folders are made, so "a/b/c.txt" is enough to get both folders. An existing
    // file is overwritten, and the temporary stream closes at the end of its statement, so the
    // text is on disk before the next listing.
    void write(std::string_view rel, std::string_view text = "x") const {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The reference points into the node list, which a listing may grow and move. Tests therefore
    // keep the index and call this again after each listing. An index of -1 from find must not get
    // here.
    Tree_Node& node(std::int64_t i) const { return w->tree.nodes[std::size_t(i)]; }
    std::int64_t find(std::string_view rel) const { return tree_find(w->tree, (root / rel).string()); }
    // What the listing job of the node posts, handled.
    Cmd list(std::int64_t i) { return update(s, tree_list(w->id, i, node(i).path)); }
    // Names in the stored order of the children, with no sorting here, so the comparisons also
    // check the order that a listing leaves behind.
    std::vector<std::string> rows(std::int64_t i) const {
        std::vector<std::string> out;
        for (std::int64_t c : node(i).children) out.emplace_back(node(c).name());
        return out;
    }
};

TEST(Code_Editor_Tree, ListedOnDemandInShownOrder) {
    Fixture f;
    // ".GIT" differs from ".git" only in case: the listing leaves out the exact name ".git" and
    // keeps this one as an ordinary folder.
    for (std::string_view name : {"gamma", "Beta", "alpha", "readme", "README", ".GIT/x", "src/main.c", "Docs/a.md"})
        f.write(name);
    f.write(".git/config");
    // The returned job is not run by the test; f.list(0) below does the same reading directly and
    // hands the result to update.
    Cmd first = tree_reset(*f.w, {});
    EXPECT_EQ(first.core.kind, veska::Cmd_Kind::Job);
    EXPECT_TRUE(f.node(0).listing);
    f.list(0);
    EXPECT_TRUE(f.node(0).listed);
    EXPECT_FALSE(f.node(0).listing);
    // Folders lead, then files with case folded: alpha, beta, gamma, readme. README and readme
    // fold to the same letters, so their bytes decide, and 'R' (0x52) comes before 'r' (0x72).
    EXPECT_EQ(f.rows(0), (std::vector<std::string>{".GIT", "Docs", "src", "alpha", "Beta", "gamma", "README", "readme"}));
    const std::int64_t src = f.find("src");
    // Index 0 is the root and -1 means not found, so a folder below the root has to be above 0.
    ASSERT_GT(src, 0);
    EXPECT_FALSE(f.node(src).listed);  // listed when opened, not before
    EXPECT_TRUE(f.node(src).children.empty());
    EXPECT_EQ(tree_rel(*f.w, src), "src");
    EXPECT_EQ(tree_rel(*f.w, 0), "");

    // Two quick expansions start one listing; after the result, opening again lists again.
    Cmd a = update(f.s, msg::Tree_Expand{f.w->id, src, true});
    // The first expansion left the node's listing flag set, so this one adds no second job and
    // brings only the save.
    Cmd b = update(f.s, msg::Tree_Expand{f.w->id, src, true});
    EXPECT_EQ(count(a.core, veska::Cmd_Kind::Job), 1u);
    EXPECT_EQ(count(b.core, veska::Cmd_Kind::Job), 0u);
    EXPECT_EQ(count(b.core, veska::Cmd_Kind::Delay), 1u);  // the project state, later
    f.list(src);
    EXPECT_EQ(f.rows(src), (std::vector<std::string>{"main.c"}));
    (void)update(f.s, msg::Tree_Expand{f.w->id, src, false});
    // The listing above cleared the flag, so opening again starts a new job. That job's result is
    // never handed in, which leaves the flag set for the stale result below.
    EXPECT_EQ(count(update(f.s, msg::Tree_Expand{f.w->id, src, true}).core, veska::Cmd_Kind::Job), 1u);

    // A result for a path that is not the node's is dropped.
    msg::Tree_Listed stale = tree_list(f.w->id, src, (f.root / "Docs").string());
    (void)update(f.s, stale);
    // The stale result is refused before the flag is cleared: the node still waits for the result
    // that belongs to it.
    EXPECT_TRUE(f.node(src).listing);
    EXPECT_EQ(f.rows(src), (std::vector<std::string>{"main.c"}));
    // So is one for a node or window that is not there.
    EXPECT_EQ(update(f.s, msg::Tree_Listed{.w = f.w->id, .node = 999}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(update(f.s, msg::Tree_Listed{.w = 5, .node = 0}).core.kind, veska::Cmd_Kind::None);
}

// A folder the user may not open says so once, rather than showing as empty.
TEST(Code_Editor_Tree, AnUnreadableFolderIsSaidOnce) {
    // Permission bits do not hold back root, so the test runs itself again as an unprivileged user
    // and goes by the exit status of that run.
    if (::geteuid() == 0) {
        auto run = testkit::run_unprivileged("Code_Editor_Tree.AnUnreadableFolderIsSaidOnce");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    Fixture f;
    f.write("shut/inside.txt");
    f.write("open/a.txt");
    // Done after the file inside is written. The folder's own row still appears, because its name
    // comes from reading the parent.
    fs::permissions(f.root / "shut", fs::perms::none);
    (void)tree_reset(*f.w, {});
    f.list(0);
    const std::int64_t shut = f.find("shut"), open = f.find("open");
    ASSERT_GT(shut, 0);
    f.list(open);
    EXPECT_TRUE(f.w->toasts.empty()) << "a readable folder says nothing";
    f.list(shut);
    EXPECT_TRUE(f.rows(shut).empty());
    ASSERT_EQ(f.w->toasts.size(), 1u);
    EXPECT_EQ(f.w->toasts.back().text,
              "\u201cshut\u201d can't be read: you don't have permission to open it, so "
              "what it holds isn't shown.");
    EXPECT_EQ(f.w->toasts.back().tone, veska::Tone::Warning);
    // The first refusal set the node's unreadable mark, and a further refusal finds it set and
    // adds no toast.
    f.list(shut);
    EXPECT_EQ(f.w->toasts.size(), 1u) << "listed again: not said again";
    // With access given back the next listing succeeds, which also clears the mark, so a later
    // refusal would be told again.
    fs::permissions(f.root / "shut", fs::perms::owner_all);
    f.list(shut);
    EXPECT_EQ(f.rows(shut), std::vector<std::string>{"inside.txt"});
}

TEST(Code_Editor_Tree, VanishedNodesDieAndKeepTheirIndex) {
    Fixture f;
    f.write("thing");
    f.write("dir/inner/deep.txt");
    tree_reset(*f.w, {});
    f.list(0);
    const std::int64_t thing = f.find("thing"), dir = f.find("dir");
    (void)update(f.s, msg::Tree_Expand{f.w->id, dir, true});
    f.list(dir);
    const std::int64_t inner = f.find("dir/inner");
    (void)update(f.s, msg::Tree_Click{f.w->id, inner});
    // The click on inner both selected and opened it. Listing it puts a node two levels below dir,
    // so the test can see that a removal reaches the whole subtree.
    f.list(inner);
    const std::int64_t deep = f.find("dir/inner/deep.txt");
    ASSERT_GT(deep, 0);
    EXPECT_EQ(f.w->tree.selected, inner);

    // A file replaced by a folder of its name, and a removed folder.
    fs::remove(f.root / "thing");
    fs::create_directory(f.root / "thing");
    fs::remove_all(f.root / "dir");
    // Counted before the relisting: new nodes go at the end, so this is the index the first new
    // one gets.
    const std::size_t before = f.w->tree.nodes.size();
    // Listing the root alone has to settle both changes. The old "thing" is a file and no longer
    // matches the folder of that name, and "dir" has no entry at all; neither inner nor dir is
    // listed again.
    f.list(0);
    EXPECT_TRUE(f.node(thing).dead);
    const std::int64_t again = f.find("thing");
    EXPECT_EQ(again, std::int64_t(before));  // a new slot, the old one never reused
    EXPECT_TRUE(f.node(again).is_dir);
    for (std::int64_t i : {dir, inner, deep}) EXPECT_TRUE(f.node(i).dead) << i;
    EXPECT_EQ(f.find("dir/inner"), -1);
    // The selection was on inner, which died along with its parent, so it falls back to none.
    EXPECT_EQ(f.w->tree.selected, -1);
    EXPECT_EQ(f.rows(0), (std::vector<std::string>{"thing"}));
    // Messages for a dead node do nothing.
    EXPECT_EQ(update(f.s, msg::Tree_Expand{f.w->id, dir, true}).core.kind, veska::Cmd_Kind::None);
    // The path still equals the dead node's path, so it is the dead mark and not the path
    // comparison that drops this result.
    EXPECT_EQ(update(f.s, tree_list(f.w->id, dir, f.node(dir).path)).core.kind, veska::Cmd_Kind::None);
}

TEST(Code_Editor_Tree, IgnoreMarksFollowTheRulesInDepthOrder) {
    Fixture f;
    f.write("keep.log");
    f.write("build/out.c");
    f.write("sub/keep.log");
    f.write("sub/other.log");
    f.write("sub/.gitignore", "!keep.log\n");
    tree_reset(*f.w, {});
    f.list(0);
    const std::int64_t sub = f.find("sub");
    (void)update(f.s, msg::Tree_Expand{f.w->id, sub, true});
    f.list(sub);
    // Only sub's "!keep.log" is known so far, and it ignores nothing by itself.
    EXPECT_FALSE(f.node(f.find("sub/other.log")).ignored);

    // The project's own .gitignore comes later but its rules go first: the deeper file's
    // "!keep.log" still wins below sub.
    f.write(".gitignore", "*.log\nbuild/\n");
    f.list(0);
    // The "!keep.log" in sub has no say up here, so the top keep.log falls to "*.log".
    EXPECT_TRUE(f.node(f.find("keep.log")).ignored);
    // Only the root was listed again, yet the mark below sub changed: new rules mark the whole
    // tree anew.
    EXPECT_TRUE(f.node(f.find("sub/other.log")).ignored);
    EXPECT_FALSE(f.node(f.find("sub/keep.log")).ignored);
    const std::int64_t build = f.find("build");
    EXPECT_TRUE(f.node(build).ignored);
    (void)update(f.s, msg::Tree_Expand{f.w->id, build, true});
    // This folder has no .gitignore, so the rules stay and marking starts at build, whose own mark
    // passes down to out.c.
    f.list(build);
    EXPECT_TRUE(f.node(f.find("build/out.c")).ignored);  // inside an ignored folder
    // Marking sets the children of the node it starts from, never that node itself, so the root
    // stays unmarked.
    EXPECT_FALSE(f.node(0).ignored);

    // The .gitignore gone: the marks go with it.
    fs::remove(f.root / ".gitignore");
    f.list(0);
    EXPECT_FALSE(f.node(f.find("keep.log")).ignored);
    // The mark of out.c came from its folder, so it can only clear once build has been marked
    // again, in the same pass from the root.
    EXPECT_FALSE(f.node(f.find("build/out.c")).ignored);
}

TEST(Code_Editor_Tree, ChangesInAWatchedFolderRelistItOnceAfterTheDelay) {
    Fixture f;
    f.write("a.txt");
    tree_reset(*f.w, {});
    std::vector<veska::Sub<Msg>> subs;
    tree_watches(*f.w, subs);
    EXPECT_TRUE(subs.empty());  // not listed yet
    f.list(0);
    tree_watches(*f.w, subs);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].core.path, f.root.string());
    // The tag is all that a change event brings back, so it has to carry both the window and the
    // node.
    const std::uint64_t tag = subs[0].core.tag;
    EXPECT_EQ(tag, tree_watch_tag(f.w->id, 0));

    Cmd first = update(f.s, msg::Dir_Changed{tag});
    ASSERT_EQ(first.core.kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(first.core.delay_ms, relist_delay_ms);
    // The node is already due for a relisting until Dir_Relist arrives, so a burst of changes
    // costs one delay and one job.
    EXPECT_EQ(update(f.s, msg::Dir_Changed{tag}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(update(f.s, msg::Dir_Changed{tag}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(update(f.s, msg::Dir_Relist{f.w->id, 0}).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(update(f.s, msg::Dir_Changed{tag}).core.kind, veska::Cmd_Kind::Delay);  // a later change again
    // A tag of a window that is closed does nothing.
    EXPECT_EQ(update(f.s, msg::Dir_Changed{tree_watch_tag(f.w->id + 77, 0)}).core.kind, veska::Cmd_Kind::None);
    // A closed folder is not watched.
    f.write("d/x");
    f.list(0);
    subs.clear();
    tree_watches(*f.w, subs);
    // The folder d now has a node but was never opened or listed, so the root remains the only
    // watch.
    EXPECT_EQ(subs.size(), 1u);
}

TEST(Code_Editor_Tree, ClickPreviewsAFileAndActivateKeepsIt) {
    Fixture f;
    f.write("one.txt", "first");
    f.write("two.txt", "second");
    tree_reset(*f.w, {});
    f.list(0);
    (void)update(f.s, msg::Tree_Click{f.w->id, f.find("one.txt")});
    ASSERT_EQ(f.w->docs.size(), 1u);
    EXPECT_TRUE(f.w->docs[0]->preview);
    EXPECT_EQ(f.w->docs[0]->path, (f.root / "one.txt").string());
    EXPECT_EQ(f.w->tree.selected, f.find("one.txt"));
    (void)update(f.s, msg::Tree_Activate{f.w->id, f.find("two.txt")});
    // Whether the preview of one.txt remains is left open here: only the last document is checked.
    ASSERT_FALSE(f.w->docs.empty());
    EXPECT_FALSE(f.w->docs.back()->preview);
    EXPECT_EQ(f.w->docs.back()->path, (f.root / "two.txt").string());
}

TEST(Code_Editor_Tree, OpenFoldersAreKeptInTheProjectState) {
    Fixture f;
    f.write("a/b/c.txt");
    f.write("z/y.txt");
    tree_reset(*f.w, {});
    f.list(0);
    (void)update(f.s, msg::Tree_Expand{f.w->id, f.find("a"), true});
    f.list(f.find("a"));
    (void)update(f.s, msg::Tree_Expand{f.w->id, f.find("a/b"), true});
    (void)update(f.s, msg::Tree_Expand{f.w->id, f.find("z"), true});
    (void)update(f.s, msg::Tree_Expand{f.w->id, f.find("z"), false});
    // Saves at once, without waiting for the delay that the expansions asked for.
    state_save_now(f.s, *f.w);
    // "z" was opened and closed again, so it is not kept. Paths are stored relative to the project
    // folder.
    EXPECT_EQ(project_state_load(f.w->folder).open, (std::vector<std::string>{"a", "a/b"}));
    // An open= line with no path is skipped and does not become an entry.
    EXPECT_EQ(project_state_parse("open=\nopen=x\n").open, (std::vector<std::string>{"x"}));
}

TEST(Code_Editor_Tree, RememberedFoldersOpenAsTheyShow) {
    Fixture f;
    f.write("a/b/c.txt");
    // The deeper folder is named first on purpose: "a/b" has no node until "a" is listed, so it
    // has to wait in the list whatever the order.
    tree_reset(*f.w, {"a/b", "a"});
    f.list(0);
    const std::int64_t a = f.find("a");
    EXPECT_TRUE(f.node(a).open);
    // Handling the root's listing opened "a" and started its job, with no Tree_Expand sent.
    EXPECT_TRUE(f.node(a).listing);
    f.list(a);
    const std::int64_t b = f.find("a/b");
    EXPECT_TRUE(f.node(b).open);
    f.list(b);
    EXPECT_EQ(f.rows(b), (std::vector<std::string>{"c.txt"}));
    // Each entry is taken out when its folder opens, so both are used up by now.
    EXPECT_TRUE(f.w->tree.reopen.empty());
}

}  // namespace
}  // namespace veska_code

namespace veska_code::tree_test {
namespace {

// The rows pin the less obvious choices: a name without an extension gives the text icon, upper
// case counts like lower, an svg is code and not an image, and fonts and programs share the
// archive icon.
TEST(Code_Editor_Tree, FileIconsTable) {
    struct Row {
        std::string_view name;
        veska::Icon icon;
    } rows[] = {{"notes.txt", veska::Icon::File_Text},    {"Makefile", veska::Icon::File_Text},
                {"main.c", veska::Icon::File_Code},       {"app.js", veska::Icon::File_Code},
                {"PHOTO.JPEG", veska::Icon::File_Image},  {"icon.png", veska::Icon::File_Image},
                {"logo.svg", veska::Icon::File_Code},     {"a.tar.gz", veska::Icon::File_Archive},
                {"font.woff2", veska::Icon::File_Archive}, {"tool.exe", veska::Icon::File_Archive}};
    for (const Row& r : rows) EXPECT_EQ(file_icon(r.name), r.icon) << r.name;
}

}  // namespace
}  // namespace veska_code
