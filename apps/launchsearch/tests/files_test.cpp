/*
 * Exercises the launcher's file index: how walk fills a list of entries, how item_kind classifies
 * an item, how add_entry keeps names, and how files_search ranks. The walk tests build small trees
 * in a temporary folder and look at the paths that come back, once against the output of fdfind
 * run with matching rules. The number passed to walk after the folder is the depth its direct
 * items get.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/launchsearch/files.hpp"
#include "testkit/testkit.hpp"

using namespace launchsearch;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders as needed. The stream is a temporary, so the file is written and closed
// when the statement ends.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A home-like tree: hidden and package folders, a symbolic link to a folder, a folder
// named Dist in another case, and a chain six levels deep.
fs::path fixture(const fs::path& root) {
    touch(root / "notes.txt");
    touch(root / "report.pdf");
    touch(root / ".hidden" / "secret.txt");
    touch(root / ".git" / "config");
    touch(root / "code" / "node_modules" / "left-pad" / "index.js");
    touch(root / "code" / "dist" / "bundle.js");
    touch(root / "code" / "Dist" / "kept.js");
    touch(root / "code" / "__pycache__" / "x.pyc");
    touch(root / "code" / "target" / "debug" / "app");
    touch(root / "code" / "main.c");
    touch(root / "b" / "second.txt");
    // Counting a as level 1, l5 is level 5, so l6 and deep.txt lie below the limit, while at5.txt
    // just fits.
    touch(root / "a" / "l2" / "l3" / "l4" / "l5" / "l6" / "deep.txt");
    touch(root / "a" / "l2" / "l3" / "l4" / "at5.txt");
    // If walk followed this link, second.txt would be listed twice.
    fs::create_directory_symlink(root / "b", root / "link-to-b");
    return root;
}

// Gives the paths in the order walk added them; callers that need sorted paths sort them.
std::vector<std::string> walked(const fs::path& root) {
    std::vector<File_Entry> entries;
    walk(entries, root.string(), 1);
    std::vector<std::string> out;
    for (const File_Entry& e : entries) out.push_back(e.path);
    return out;
}

}  // namespace

TEST(Walk, ListsAFolderBeforeItsSubfoldersInNameOrder) {
    testkit::Temp_Dir dir("walk-order");
    fixture(dir.path);
    std::vector<std::string> paths = walked(dir.path);
    std::string r = dir.path.string();
    // The root's own items come first, sorted by name and without the hidden folders; a/l2, from
    // the first subfolder, follows only after report.pdf.
    std::vector<std::string> first = {r + "/a",         r + "/b",          r + "/code", r + "/link-to-b",
                                      r + "/notes.txt", r + "/report.pdf", r + "/a/l2"};
    ASSERT_GE(paths.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 7), first);
    std::vector<File_Entry> entries;
    walk(entries, r, 1);
    auto link = std::ranges::find(entries, r + "/link-to-b", &File_Entry::path);
    ASSERT_NE(link, entries.end());
    // A link to a folder is listed but not marked as one, which fits the single second.txt counted
    // below.
    EXPECT_FALSE(link->dir);
    EXPECT_EQ(link->name(), "link-to-b");
    EXPECT_GT(link->mtime, 0);
    EXPECT_EQ(std::ranges::count_if(paths, [](const std::string& p) { return p.find("second.txt") != p.npos; }), 1);
}

TEST(Walk, LeavesOutHiddenAndPackageFoldersAndStopsBelowTheFifthLevel) {
    testkit::Temp_Dir dir("walk-skip");
    fixture(dir.path);
    std::vector<std::string> paths = walked(dir.path);
    auto has = [&](std::string_view tail) {
        return std::ranges::any_of(paths, [&](const std::string& p) { return p.ends_with(tail); });
    };
    EXPECT_FALSE(has("secret.txt"));
    EXPECT_FALSE(has("/config"));
    EXPECT_FALSE(has("left-pad"));
    EXPECT_FALSE(has("bundle.js"));
    EXPECT_FALSE(has("x.pyc"));
    EXPECT_FALSE(has("/debug"));
    // Package folder names are matched with their case, so Dist is entered and dist is not.
    EXPECT_TRUE(has("/Dist/kept.js"));
    // A root walked at depth 1 gives five levels: l5 (level 5) is an entry and is not entered.
    EXPECT_TRUE(has("/l4/at5.txt"));
    EXPECT_TRUE(has("/l4/l5"));
    EXPECT_FALSE(has("/l5/l6"));
    EXPECT_FALSE(has("deep.txt"));
    std::vector<File_Entry> entries;
    // A starting depth past the fifth level or below zero adds nothing. The same list serves both
    // calls, as the first must leave it empty.
    walk(entries, dir.path.string(), 6);
    EXPECT_TRUE(entries.empty());
    walk(entries, dir.path.string(), -1);
    EXPECT_TRUE(entries.empty());
}

TEST(Walk, FindsWhatFdFindsWithTheSameRules) {
    testkit::Temp_Dir dir("walk-fd");
    fixture(dir.path);
    // Ten files in each of four folders, so that folders with many items are compared too.
    for (int i = 0; i < 40; ++i)
        touch(dir.path / ("many" + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".txt"));
    // fdfind by default leaves out hidden items and does not follow links, so only the depth and
    // the package folders need options. Without colour codes the lines are plain paths.
    std::vector<std::string> argv = {"fdfind", "--no-ignore", "--max-depth", "5", "--color", "never"};
    for (std::string_view x : {"node_modules", "__pycache__", "venv", "target", "dist", "vendor", "snap"}) {
        argv.push_back("--exclude");
        argv.push_back(std::string(x));
    }
    argv.push_back(".");
    argv.push_back(dir.path.string());
    testkit::Run_Result r = testkit::run(argv);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> oracle;
    std::istringstream lines(r.output);
    // fdfind may end a folder's path with a slash; walk's paths have none, so it is taken off.
    for (std::string line; std::getline(lines, line);) {
        while (line.size() > 1 && line.ends_with('/')) line.pop_back();
        if (!line.empty()) oracle.push_back(line);
    }
    std::vector<std::string> ours = walked(dir.path);
    // The two list in different orders, and only the set of paths is compared.
    std::ranges::sort(oracle);
    std::ranges::sort(ours);
    EXPECT_EQ(ours, oracle);
}

TEST(Walk, AnItemOfUndeterminedTypeIsAskedForItsOwn) {
    // File systems without d_type list every item as DT_UNKNOWN.
    struct Case {
        // The type given by the directory listing, then whether a stat answered, and the mode it
        // gave. The mode matters only for DT_UNKNOWN, and without an answer such an item is Other.
        unsigned char listed;
        bool stated;
        unsigned mode;
        Item_Kind kind;
    } cases[] = {
        {DT_UNKNOWN, true, S_IFDIR | 0755, Item_Kind::Folder},
        {DT_UNKNOWN, true, S_IFREG | 0644, Item_Kind::File},
        {DT_UNKNOWN, true, S_IFLNK | 0777, Item_Kind::File},
        {DT_UNKNOWN, true, S_IFIFO | 0600, Item_Kind::Other},
        {DT_UNKNOWN, false, 0, Item_Kind::Other},
        {DT_DIR, false, 0, Item_Kind::Folder},
        {DT_LNK, true, S_IFDIR | 0755, Item_Kind::File},  // the listing's word counts when it gives one
        {DT_SOCK, true, S_IFSOCK, Item_Kind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(item_kind(c.listed, c.stated, c.mode), c.kind) << int(c.listed);
}

TEST(Walk, PipesAreNoEntries) {
    testkit::Temp_Dir dir("walk-fifo");
    touch(dir.path / "sub" / "f.txt");
    ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    std::vector<std::string> paths = walked(dir.path);
    std::string r = dir.path.string();
    // A listed pipe would stand before sub, since names are in order; the exact comparison leaves
    // no room for it.
    EXPECT_EQ(paths, (std::vector<std::string>{r + "/sub", r + "/sub/f.txt"}));
}

TEST(Walk, TheCapEndsEveryLaterWalk) {
    testkit::Temp_Dir dir("walk-cap");
    touch(dir.path / "one" / "a.txt");
    std::vector<File_Entry> entries;
    // Adds index_cap - 1 entries, which leaves one free place. The walk fills it with the folder
    // "one" and has none left for a.txt inside it.
    for (std::size_t i = 0; i + 1 < index_cap; ++i) add_entry(entries, "/x/" + std::to_string(i), false, 1);
    walk(entries, dir.path.string(), 1);
    ASSERT_EQ(entries.size(), index_cap);  // one more fitted: "one"
    EXPECT_EQ(entries.back().path, (dir.path / "one").string());
    add_entry(entries, "/root", true, 0);  // a root added after the cap: nothing below it
    walk(entries, dir.path.string(), 1);
    // add_entry itself does not hold to the cap, so the root makes one more; the walk after it
    // adds nothing.
    EXPECT_EQ(entries.size(), index_cap + 1);
}

TEST(Walk, AStopTestEndsItBeforeTheNextFolder) {
    testkit::Temp_Dir dir("walk-stop");
    touch(dir.path / "a" / "x.txt");
    touch(dir.path / "b" / "y.txt");
    int asked = 0;
    std::vector<File_Entry> entries;
    // The counter is passed through the void pointer, as the lambda captures nothing. The first
    // question, for the root, gets false and the second gets true, so a and b are listed but
    // neither is entered.
    walk(entries, dir.path.string(), 1, {}, [](void* d) { return ++*static_cast<int*>(d) > 1; }, &asked);
    EXPECT_EQ(entries.size(), 2u);  // the root's listing, then the first subfolder refused
}

TEST(Walk, SkipsTheListedPathsWithEverythingBelow) {
    testkit::Temp_Dir dir("walk-list");
    touch(dir.path / "Documents" / "a.txt");
    touch(dir.path / "other.txt");
    std::vector<File_Entry> entries;
    // The skip list holds full paths; the folder itself is left out along with its contents.
    walk(entries, dir.path.string(), 1, {(dir.path / "Documents").string()});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name(), "other.txt");
}

TEST(AddEntry, NamesAndLowerCasedNames) {
    std::vector<File_Entry> e;
    add_entry(e, "/home/u/Ärger.TXT", false, 5);
    add_entry(e, "plain", false, 0);
    add_entry(e, "", false, 0);
    EXPECT_EQ(e[0].name(), "Ärger.TXT");
    // Lower-casing covers letters outside ASCII too, and the name itself keeps its case.
    EXPECT_EQ(e[0].name_lower, "ärger.txt");
    EXPECT_EQ(e[1].name(), "plain");
    // An empty path still gets a name.
    EXPECT_EQ(e[2].name(), ".");
    // Names stay right when the list grows and moves short paths.
    for (int i = 0; i < 100; ++i) add_entry(e, "/a/b" + std::to_string(i), false, 0);
    // A short string holds its characters inside the object, so a view of the name stored in an
    // entry would dangle once the list grows.
    EXPECT_EQ(e[1].name(), "plain");
    // Three entries came before the loop, so entry 50 is the one made with i = 47.
    EXPECT_EQ(e[50].name(), "b47");
}

TEST(FilesSearch, PrefixMatchesFirstThenNewestAndAtMostFive) {
    File_Index idx;
    add_entry(idx.entries, "/h/old-report.txt", false, 200);
    add_entry(idx.entries, "/h/report.txt", false, 100);
    add_entry(idx.entries, "/h/reports/summary.txt", false, 300);  // the folder part is never searched
    // The query is trimmed and its case ignored. report.txt comes first although it is older,
    // because its name starts with the query; summary.txt is the newest but matches only by its
    // folder.
    auto r = files_search(idx, "  Report ");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->path, "/h/report.txt");
    EXPECT_EQ(r[1]->path, "/h/old-report.txt");
    EXPECT_TRUE(files_search(idx, "   ").empty());
    // Words may stand in any order, but all must occur, which leaves only old-report.txt.
    EXPECT_EQ(files_search(idx, "txt old").size(), 1u);

    File_Index many;
    for (int i = 0; i < 9; ++i) add_entry(many.entries, "/h/n" + std::to_string(i) + ".md", false, i);
    // No name starts with "md", so only the time decides: of the times 0 to 8, the five newest are
    // 8 down to 4.
    auto five = files_search(many, "md");
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0]->mtime, 8);
    EXPECT_EQ(five[4]->mtime, 4);
}
