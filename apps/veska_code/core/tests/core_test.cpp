// The editor's start-up and model against real files in a private state folder: paths,
// settings.conf, recent.conf and session.conf, where the language server is, the start-up
// table, the hand-over's window choice, the project state saved once after a burst.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;

// The folders the editor reads and writes are moved under one temporary folder for the length of a
// test. dir has to stay the first member: members are built in the order they are declared, and
// the guards below take their values from dir.path.
struct Private {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    // With the value "1" the start-up ignores session.conf, so a value set in the shell that runs
    // the tests would change what the start-up tests see.
    testkit::Env_Guard fresh{"TANVO_CODE_FRESH", nullptr};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    // Must name the same place as state_dir() does: "tanvo/code" below XDG_STATE_HOME. If the two
    // drift apart, the tests write settings that init never reads.
    fs::path code_dir() const { return dir.path / "state/tanvo/code"; }
    std::string read(std::string_view name) const {
        return files::read_small_file((code_dir() / name).string(), 1 << 20);
    }
    // Makes the parent folders first, because an output stream does not make them, so a test can
    // put a file in place before the editor has run. Opening the stream truncates: a second write
    // to one path replaces the text.
    void write(const fs::path& p, std::string_view text) const {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
};

TEST(Code_Editor_Paths, CleanRelAndShortTable) {
    // cwd matters only for an input that does not start with "/". A ".." at the root stays there:
    // "a/../../.." in "/w" goes /w/a, /w, /, and the third ".." still gives "/".
    struct Row {
        std::string_view in, cwd, want;
    } rows[] = {{"../x", "/a/b", "/a/x"},      {"/../x", "/a", "/x"},  {"//a//b/./c/", "/", "/a/b/c"},
                {"", "/w/d", "/w/d"},          {".", "/w", "/w"},      {"/", "/w", "/"},
                {"f.txt", "/w/", "/w/f.txt"},  {"a/../../..", "/w", "/"}};
    for (const Row& r : rows) EXPECT_EQ(clean_path(r.in, r.cwd), r.want) << r.in << " in " << r.cwd;
    EXPECT_EQ(rel_path("/p", "/p/src/main.c"), "src/main.c");
    // "/pq/x" begins with the text "/p" but is not inside that folder, so the match has to end at
    // a separator. A path outside the folder comes back whole.
    EXPECT_EQ(rel_path("/p", "/pq/x"), "/pq/x");
    // The folder itself has no relative name; the full path comes back, not an empty string.
    EXPECT_EQ(rel_path("/p", "/p"), "/p");
    EXPECT_EQ(rel_path("/", "/x"), "/x");
    {
        testkit::Env_Guard home("HOME", std::string("/home/u"));
        EXPECT_EQ(short_path("/home/u"), "~");
        EXPECT_EQ(short_path("/home/u/src"), "~/src");
        EXPECT_EQ(short_path("/home/user2"), "/home/user2");
    }
    {
        // A HOME with a trailing slash matches only itself: "/home/u/" becomes "~", while
        // "/home/u/src" is left as it is.
        testkit::Env_Guard home("HOME", std::string("/home/u/"));
        EXPECT_EQ(short_path("/home/u/"), "~");
        EXPECT_EQ(short_path("/home/u/src"), "/home/u/src");
    }
    testkit::Env_Guard home("HOME", nullptr);
    EXPECT_EQ(short_path("/home/u/src"), "/home/u/src");
    // A slash already at the end of the first part is not doubled, and an empty first part adds
    // none, so "b" does not turn into the absolute "/b".
    EXPECT_EQ(join("/a/", "b"), "/a/b");
    EXPECT_EQ(join("", "b"), "b");
}

TEST(Code_Editor_Paths, StateFolderFromTheEnvironment) {
    testkit::Temp_Dir dir;
    {
        // An empty XDG_STATE_HOME counts as one that is not set: the folder falls back to
        // .local/state below HOME.
        testkit::Env_Guard state("XDG_STATE_HOME", std::string());
        testkit::Env_Guard home("HOME", dir.path.string());
        EXPECT_EQ(state_dir(), (dir.path / ".local/state/tanvo/code").string());
        // state_dir makes the folder, parents included, as well as naming it.
        EXPECT_TRUE(fs::is_directory(dir.path / ".local/state/tanvo/code"));
    }
    testkit::Env_Guard state("XDG_STATE_HOME", nullptr);
    testkit::Env_Guard home("HOME", nullptr);
    // With neither variable there is no place for state, and callers get an empty string, which
    // they must not take for a folder.
    EXPECT_EQ(state_dir(), "");
}

TEST(Code_Editor_Settings, RecentLinesTable) {
    Private p;
    fs::create_directories(p.dir.path / "kept");
    const std::string kept = (p.dir.path / "kept").string(), gone = (p.dir.path / "gone").string();
    // Seven lines, of which the first and the last survive. The last has no line feed and a
    // negative time, and both are accepted.
    const std::string text = "5\t" + kept + "\n" +   // taken
                             "6 " + kept + "\n" +    // a space for the TAB
                             "x\t/a\n" +             // not a number
                             "7\trelative\n" +       // not absolute
                             "8\t\n" +               // nothing after the TAB
                             "9\t" + kept + "\n" +   // repeated
                             "-3\t" + gone;          // a deleted folder, still listed
    auto list = parse_recent(text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, kept);
    // For a repeated path the first line wins: the time stays 5 and the later 9 is dropped.
    EXPECT_EQ(list[0].opened, 5);
    EXPECT_TRUE(list[0].exists);
    EXPECT_EQ(list[1].path, gone);
    EXPECT_EQ(list[1].opened, -3);
    EXPECT_FALSE(list[1].exists);

    std::string forty;
    for (int i = 0; i < 40; ++i) forty += std::to_string(i) + "\t/p" + std::to_string(i) + "\n";
    auto capped = parse_recent(forty);
    // The cap is 30 entries, taken from the top in file order, so /p0 to /p29 stay and the ten
    // after them go.
    ASSERT_EQ(capped.size(), 30u);
    EXPECT_EQ(capped.back().path, "/p29");
    EXPECT_EQ(recent_text(capped).substr(0, 8), "0\t/p0\n1\t");
    // Reading and writing again gives the same bytes for the lines kept. The first "30\t" in the
    // text is the start of the 31st line, so the substring is exactly the first thirty lines with
    // their line feeds.
    EXPECT_EQ(recent_text(parse_recent(forty)), forty.substr(0, forty.find("30\t")));
}

TEST(Code_Editor_Settings, SettingsTableAndTheBytesWritten) {
    // Sizes from 8 to 40 are taken, both ends included. One outside is not clamped but replaced by
    // the default: 7.9 and 40.5 both give 14. Text after the number ("16 px") spoils it, and theme
    // names match by case, so "Nord" gives the default theme.
    struct Row {
        std::string_view text;
        float size;
        std::string_view theme;
    } rows[] = {{"text_size = 7.9\n", 14, "tanvo"},    {"text_size=40.5\n", 14, "tanvo"},
                {"text_size=8\n", 8, "tanvo"},         {"text_size=40\n", 40, "tanvo"},
                {"text_size=big\n", 14, "tanvo"},      {"text_size=16 px\n", 14, "tanvo"},
                {"text_size=nan\n", 14, "tanvo"},      {"code_theme=Nord\n", 14, "tanvo"},
                {"code_theme = nord\n", 14, "nord"},   {"code_theme=one-dark\ntext_size=20\n", 20, "one-dark"},
                {"", 14, "tanvo"}};
    for (const Row& r : rows) {
        // Neither starting value is expected by a row, so parse_settings has to set both outputs
        // even when the text is empty or names just one of them.
        float size = 0;
        Code_Theme theme = Code_Theme::Dracula;
        parse_settings(r.text, size, theme);
        EXPECT_EQ(size, r.size) << r.text;
        // The enum value is the index into the table of names, so the two must keep the same
        // order.
        EXPECT_EQ(CODE_THEME_IDS[std::size_t(theme)], r.theme) << r.text;
    }
    Private p;
    State s;
    s.code_text_size = 16;
    s.code_theme = Code_Theme::Nord;
    settings_save(s);
    // The size is written with one decimal, so 16 becomes "16.0".
    EXPECT_EQ(p.read("settings.conf"), "text_size=16.0\ncode_theme=nord\n");
    s.recent = {{"/b", 2, true}, {"/a", 1, true}};
    recent_save(s);
    EXPECT_EQ(p.read("recent.conf"), "2\t/b\n1\t/a\n");
    // Index 2 is one past the end of a list of two: nothing is removed.
    recent_remove(s, 2);
    EXPECT_EQ(s.recent.size(), 2u);
    // Index 0 is removed twice because the second entry moves up after the first removal. The file
    // follows the list without a separate recent_save, down to an empty file.
    recent_remove(s, 0);
    recent_remove(s, 0);
    EXPECT_EQ(p.read("recent.conf"), "");
    // The state folder is open to its owner only (mode 0700), since it tells which projects were
    // opened.
    EXPECT_EQ((fs::status(p.code_dir()).permissions() & fs::perms::all), fs::perms::owner_all);
}

// The search order is the path given outright, then tools/ols and ols beside the program, then the
// folders of the PATH text. The best match is removed step by step to show the next one.
TEST(Code_Editor_Settings, LanguageServerFound) {
    testkit::Temp_Dir dir;
    // The files are empty and get no execute permission, so being a file is enough for ols_find to
    // take them.
    auto touch = [&](const fs::path& f) {
        fs::create_directories(f.parent_path());
        std::ofstream(f) << "";
    };
    const fs::path exe = dir.path / "bin/tanvo-code";
    touch(dir.path / "bin/tools/ols");
    touch(dir.path / "bin/ols");
    touch(dir.path / "path2/ols");
    fs::create_directories(dir.path / "folder");
    // The list starts with an empty entry, holds another between the two colons and names a folder
    // that does not exist. The search has to pass over these three to reach path2.
    const std::string path_var = ":" + (dir.path / "none").string() + "::" + (dir.path / "path2").string();
    EXPECT_EQ(ols_find(nullptr, exe.string(), path_var.c_str()), (dir.path / "bin/tools/ols").string());
    fs::remove(dir.path / "bin/tools/ols");
    EXPECT_EQ(ols_find(nullptr, exe.string(), path_var.c_str()), (dir.path / "bin/ols").string());
    EXPECT_EQ(ols_find(nullptr, "", path_var.c_str()), (dir.path / "path2/ols").string());
    EXPECT_EQ(ols_find(nullptr, "", ":"), "");
    // A path given outright is final. Here it names a folder, and the answer is empty although
    // bin/ols and path2/ols are both there to be found.
    EXPECT_EQ(ols_find((dir.path / "folder").string().c_str(), exe.string(), path_var.c_str()), "");
    EXPECT_EQ(ols_find((dir.path / "missing").string().c_str(), exe.string(), path_var.c_str()), "");
    EXPECT_EQ(ols_find((dir.path / "path2/ols").string().c_str(), "", nullptr), (dir.path / "path2/ols").string());
}

TEST(Code_Editor_Start, ArgumentsCleanedAndOptionsDropped) {
    // The program name and words starting with "-" are dropped, an empty argument stands for the
    // working folder, and the rest is made absolute and cleaned: "a/../b.txt" in "/w" becomes
    // "/w/b.txt".
    EXPECT_EQ(start_args({"tanvo-code", "-v", "", "a/../b.txt", "/x//y/"}, "/w"),
              (std::vector<std::string>{"/w", "/w/b.txt", "/x/y"}));
    EXPECT_TRUE(start_args({"tanvo-code", "-n", "--new"}, "/w").empty());
}

// A start from the arguments as main leaves them: what windows it makes.
struct Started {
    // folders and docs run in parallel, one entry for each window in window order; a window
    // without a project has an empty folder.
    std::vector<std::string> folders;
    std::vector<std::vector<std::string>> docs;
};
// Sets the global arguments before init and start run, and clears them afterwards so that they
// don't leak into the next start. What start returns is dropped: only the windows and tab paths in
// the model are looked at.
Started started(const std::vector<std::string>& args) {
    g_args() = args;
    State s = init();
    (void)start(s);
    Started out;
    for (const auto& w : s.windows) {
        out.folders.push_back(w->folder);
        std::vector<std::string> names;
        for (const auto& d : w->docs) names.push_back(d->path);
        out.docs.push_back(names);
    }
    g_args().clear();
    return out;
}

TEST(Code_Editor_Start, StartUpTable) {
    Private p;
    const std::string a = (p.dir.path / "A").string(), b = (p.dir.path / "B").string();
    const std::string f = (p.dir.path / "F.c").string(), gone = (p.dir.path / "gone").string();
    fs::create_directories(a);
    fs::create_directories(b);
    p.write(f, "int x;\n");
    // One folder to a line. The relative, the empty and the missing one are skipped, and the last
    // line counts without a line feed.
    p.write(p.code_dir() / "session.conf", b + "\nrelative\n\n" + gone + "\n" + a);

    // No paths (as "-v" alone leaves it): the session's existing folders come back.
    Started none = started({});
    // The windows follow the order of the session file, b before a, not the alphabet.
    EXPECT_EQ(none.folders, (std::vector<std::string>{b, a}));
    // "" is the working folder, made absolute by main.
    Started here = started(start_args({"tanvo-code", ""}, a));
    EXPECT_EQ(here.folders, (std::vector<std::string>{a}));
    // A B F: A and B in two windows, F a tab of the first.
    Started abf = started({a, b, f});
    EXPECT_EQ(abf.folders, (std::vector<std::string>{a, b}));
    EXPECT_EQ(abf.docs, (std::vector<std::vector<std::string>>{{f}, {}}));
    // One folder twice: one window.
    EXPECT_EQ(started({a, a}).folders, (std::vector<std::string>{a}));
    // Paths never restore the session, even when every one is missing.
    Started missing = started({gone});
    // A path that doesn't exist is taken as a file: it becomes a tab in a window without a
    // project.
    EXPECT_EQ(missing.folders, (std::vector<std::string>{""}));
    EXPECT_EQ(missing.docs, (std::vector<std::vector<std::string>>{{gone}}));
    // Opening projects rewrote the session; put it back for the fresh start.
    p.write(p.code_dir() / "session.conf", b + "\n");
    // Equal text alone would not show a file rewritten with the same bytes. Writing in place
    // changes the modification time, and replacing the file by a rename changes the inode, so both
    // are kept for comparison.
    struct stat before{};
    ASSERT_EQ(::stat((p.code_dir() / "session.conf").c_str(), &before), 0);
    {
        testkit::Env_Guard fresh("TANVO_CODE_FRESH", std::string("1"));
        Started f1 = started({});
        // With the variable at "1" there is one window with no folder and no tabs, and the session
        // file is neither restored nor touched.
        EXPECT_EQ(f1.folders, (std::vector<std::string>{""}));
        EXPECT_EQ(f1.docs, (std::vector<std::vector<std::string>>{{}}));
    }
    struct stat after{};
    ASSERT_EQ(::stat((p.code_dir() / "session.conf").c_str(), &after), 0);
    EXPECT_EQ(p.read("session.conf"), b + "\n");
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);
    {
        // An empty value counts as not set, so the session comes back.
        testkit::Env_Guard fresh("TANVO_CODE_FRESH", std::string());
        EXPECT_EQ(started({}).folders, (std::vector<std::string>{b}));
    }
}

TEST(Code_Editor_Start, InitReadsTheStateFolder) {
    Private p;
    p.write(p.code_dir() / "settings.conf", "text_size=18\ncode_theme=dracula\n");
    p.write(p.code_dir() / "recent.conf", "9\t/x\n");
    State s = init();
    EXPECT_EQ(s.code_text_size, 18);
    EXPECT_EQ(s.code_theme, Code_Theme::Dracula);
    ASSERT_EQ(s.recent.size(), 1u);
    EXPECT_EQ(s.recent[0].path, "/x");
    ASSERT_EQ(s.windows.size(), 1u);
    // Window ids are drawn from next_id: the first window has 1000 and the counter stands one past
    // it.
    EXPECT_EQ(s.windows[0]->id, 1000);
    EXPECT_EQ(s.next_id, 1001);
    EXPECT_EQ(window_title(*s.windows[0]), "Code");
}

// True when the command, or the last one of a batch, activates window w; the tag carries the
// window id. An activation earlier in the batch does not count, so the tests also hold the order:
// opening first, activating last. An empty batch is tested as itself and fails on its kind.
bool is_activate(const Cmd& c, std::int64_t w) {
    const veska::Cmd_Core* last = &c.core;
    if (c.core.kind == veska::Cmd_Kind::Batch && !c.core.cmds.empty()) last = &c.core.cmds.back();
    return last->kind == veska::Cmd_Kind::Activate && last->tag == std::uint64_t(w);
}

TEST(Code_Editor_Handover, PathsGoToTheFocusedWindow) {
    Private p;
    const std::string proj = (p.dir.path / "proj").string(), other = (p.dir.path / "other").string();
    fs::create_directories(proj);
    fs::create_directories(other);
    State s = init();
    // The id is kept by value because this window is closed further down, and a pointer to it
    // would not outlive that.
    const std::int64_t first = s.windows[0]->id;
    (void)project_open(s, proj, s.windows[0].get());
    Win& second = win_new(s);
    (void)update(s, msg::Win_State{first, veska::Window_State{.tag = std::uint64_t(first), .keyboard = true}});
    (void)update(s, msg::Win_State{second.id, veska::Window_State{.tag = std::uint64_t(second.id)}});
    // The second window reports without the keyboard, which does not clear the focus, so a
    // hand-over still has a target while no window holds it.
    EXPECT_EQ(s.focused, first) << "losing the focus keeps it";

    // No paths (options only): the focused window comes forward, nothing opens.
    Cmd c = relaunched(s, {"tanvo-code", "-n"});
    // An option alone yields no path, so the answer is the activation and the number of windows
    // stays at two.
    EXPECT_TRUE(is_activate(c, first));
    EXPECT_EQ(s.windows.size(), 2u);
    // A file: a tab of the focused window, which is activated.
    const std::string file = (p.dir.path / "note.txt").string();
    c = relaunched(s, {"tanvo-code", file});
    EXPECT_TRUE(is_activate(c, first));
    ASSERT_EQ(s.windows[0]->docs.size(), 1u);
    EXPECT_EQ(s.windows[0]->docs[0]->path, file);
    // A folder while the focused window has a project: a new window.
    c = relaunched(s, {"tanvo-code", other});
    // The command activates the focused window, not the third one just made for the folder.
    EXPECT_TRUE(is_activate(c, first));
    ASSERT_EQ(s.windows.size(), 3u);
    EXPECT_EQ(s.windows[2]->folder, other);
    // The folder a window already shows only brings it forward.
    c = relaunched(s, {"tanvo-code", proj});
    EXPECT_EQ(s.windows.size(), 3u);
    // The focused window gone: the newest takes its place.
    (void)update(s, msg::Win_Close{first});
    ASSERT_EQ(s.windows.size(), 2u) << "nothing unsaved: the window closes";
    // Windows are added at the end of the list, so the last one is the newest.
    const std::int64_t newest = s.windows.back()->id;
    c = relaunched(s, {"tanvo-code", file});
    EXPECT_TRUE(is_activate(c, newest));
    // The closed window's tab does not count as having the file open: the newest window gets its
    // own.
    ASSERT_EQ(s.windows.back()->docs.size(), 1u);
    // No window at all: one is made and activated.
    s.windows.clear();
    c = relaunched(s, {"tanvo-code"});
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_TRUE(is_activate(c, s.windows[0]->id));
}

TEST(Code_Editor_State, ProjectStateLinesTable) {
    EXPECT_EQ(parse_pos("12:7"), (veska::Pos{12, 7}));
    // The whole text must be two numbers with one colon. A sign, a space or a leftover character
    // makes it (0, 0) instead of a partly read place.
    for (std::string_view bad : {"", "12", "a:1", "1:", ":1", "-1:2", "1:2x", "1: 2"})
        EXPECT_EQ(parse_pos(bad), veska::Pos{}) << bad;
    // A tab line holds the caret, the top and the path, parted by TABs. A line with no TAB is an
    // older one that holds only a path; one with a single TAB or an empty path is dropped, so
    // three of the five remain.
    const Project_State st = project_state_parse(
        "path=/p\n"
        "tab=3:4\t1:0\tsrc/a b.c\n"
        "tab=x\t2:1\tname\twith tab\n"  // the caret that is no place: (0, 0); the path keeps its tab
        "tab=1:1\tonly-one-tab\n"
        "tab=1:1\t2:2\t\n"
        "tab=/old/style.c\n"
        "active=7\n"
        "side=search\nside_hidden=1\nside_w=139\nformat_on_save=1\n"
        "collection=lib\t/libs/a\ncollection=\t/x\ncollection=rel\tlibs\ncollection=empty\t\n");
    ASSERT_EQ(st.tabs.size(), 3u);
    EXPECT_EQ(st.tabs[0].caret, (veska::Pos{3, 4}));
    EXPECT_EQ(st.tabs[0].top, (veska::Pos{1, 0}));
    EXPECT_EQ(st.tabs[0].path, "src/a b.c");
    EXPECT_EQ(st.tabs[1].caret, veska::Pos{});
    EXPECT_EQ(st.tabs[1].top, (veska::Pos{2, 1}));
    EXPECT_EQ(st.tabs[1].path, "name\twith tab");
    EXPECT_EQ(st.tabs[2].path, "/old/style.c") << "a file of the older form keeps its tab";
    // The parser keeps 7 although there are just three tabs; the index is clamped when the project
    // is opened.
    EXPECT_EQ(st.active, 7);
    EXPECT_EQ(st.side, Side::Search);
    EXPECT_TRUE(st.side_hidden);
    EXPECT_TRUE(st.format_on_save);
    EXPECT_EQ(st.side_width, side_width_default) << "139 is out of range";
    // One of the four collections is kept: the others have no name, a relative folder or no
    // folder.
    EXPECT_EQ(st.collections, (std::vector<codecore::Lsp_Collection>{{"lib", "/libs/a"}}));
    // The range is 140 to 800. A stored width outside it gives the default, whereas Side_Resize
    // clamps to the nearer end.
    EXPECT_EQ(project_state_parse("side_w=140\n").side_width, 140);
    EXPECT_EQ(project_state_parse("side_w=801\n").side_width, side_width_default);
    // The older spelling follows the same range.
    EXPECT_EQ(project_state_parse("side_width=139\n").side_width, side_width_default);
    EXPECT_EQ(project_state_parse("side_width=801.5\n").side_width, side_width_default);
    EXPECT_EQ(project_state_parse("side_width=140\n").side_width, 140);
    // Options are on only for exactly "1"; a later line overrides an earlier one.
    const Project_State opts = project_state_parse("match_case=true\nwhole_word=1\nregex=1\nregex=0\nsearch=\n");
    EXPECT_FALSE(opts.match_case);
    EXPECT_TRUE(opts.whole_word);
    EXPECT_FALSE(opts.regex);
    EXPECT_EQ(opts.query, "");
    // -1 means no active tab was named, which keeps it apart from tab 0.
    EXPECT_EQ(project_state_parse("active=x\n").active, -1);
}

// A project's state written by an older build (its file named without ".conf", its own
// spellings) is taken over, not lost.
// The state file is named by the 64-bit FNV-1a hash of the clean folder path, sixteen
// digits with the leading zeros; one folder spelled with a trailing "/" or "." parts is one
// project: one window and one file.
TEST(Code_Editor_State, OneFileForAFolderHowEverItIsSpelled) {
    // Known values of the standard hash. They have to hold, for a changed hash would give each
    // folder a new file name and leave its saved state behind.
    EXPECT_EQ(path_hash(""), 0xcbf29ce484222325u);
    EXPECT_EQ(path_hash("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(path_hash("foobar"), 0x85944171f73967e8u);
    Private p;
    fs::path proj;
    // The number leads the name: with only the last bytes differing, the hash's top digit
    // hardly changes from one candidate to the next.
    for (int i = 0; proj.empty() && i < 1000; ++i)
        if (const fs::path c = p.dir.path / std::format("{}-project", i); path_hash(c.string()) < (std::uint64_t(1) << 60))
            proj = c;
    ASSERT_FALSE(proj.empty());
    fs::create_directories(proj / "sub");
    p.write(proj / "a.txt", "a\n");
    State s = init();
    for (const std::string& spelled :
         {proj.string(), proj.string() + "/", proj.string() + "/./", (proj / "sub/..").string()})
        (void)project_open(s, spelled, nullptr);
    for (const auto& w : s.windows) state_save_now(s, *w);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(p.code_dir() / "projects"))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // Sixteen digits and the five characters of ".conf" make the 21 checked below; without the
    // padding the leading zero would be lost.
    EXPECT_EQ(names[0], std::format("{:016x}.conf", path_hash(proj.string())));
    EXPECT_EQ(names[0].size(), 21u);
    EXPECT_EQ(names[0][0], '0') << "the leading zero kept";
    std::size_t with_folder = 0;
    // Windows are counted by folder and not by the length of the list, as a window without a
    // project may be there too.
    for (const auto& w : s.windows) with_folder += w->folder == proj.string();
    EXPECT_EQ(with_folder, 1u) << "one window for the project";
    EXPECT_EQ(p.read("session.conf"), proj.string() + "\n");
}

TEST(Code_Editor_State, AnOlderBuildsProjectStateIsTakenOver) {
    Private p;
    const std::string proj = (p.dir.path / "proj").string();
    const std::string name = std::format("{:016x}", path_hash(proj));
    // The older form has the same hash in its name but no ".conf", full paths without caret or top
    // for the tabs, and the active tab given by its path, which the loader turns into an index.
    p.write(p.code_dir() / "projects" / name,
            "folder=" + proj + "\nside=search\nside_hidden=true\nside_width=300\nformat_on_save=true\n"
            "tab=" + proj + "/a.c\ntab=" + proj + "/b.c\nactive=" + proj + "/b.c\nopen=src\n");
    const Project_State st = project_state_load(proj);
    ASSERT_EQ(st.tabs.size(), 2u);
    EXPECT_EQ(st.tabs[1].path, proj + "/b.c");
    EXPECT_EQ(st.active, 1) << "the tab it named";
    EXPECT_EQ(st.side, Side::Search);
    // "true" turns these two on, while match_case=true in the table above stays off.
    EXPECT_TRUE(st.side_hidden);
    EXPECT_TRUE(st.format_on_save);
    EXPECT_EQ(st.side_width, 300);
    EXPECT_EQ(st.open, std::vector<std::string>{"src"});
    // Once the new file is there, it is the one read.
    p.write(p.code_dir() / "projects" / (name + ".conf"), "side=files\n");
    // Both files are there now: the older says search and the newer files, so the result shows
    // which was read.
    EXPECT_EQ(project_state_load(proj).side, Side::Files);
}

TEST(Code_Editor_State, TabsComeBackWithTheirCaretTopAndActiveTab) {
    Private p;
    const fs::path proj = p.dir.path / "proj";
    p.write(proj / "src/a.c", "one\ntwo\nthree\n");
    p.write(proj / "b.c", "b\n");
    p.write(proj / "odd\nname.c", "x\n");
    State s = init();
    (void)project_open(s, proj.string(), s.windows[0].get());
    Win& w = *s.windows[0];
    ASSERT_EQ(w.docs.size(), 0u);
    (void)update(s, msg::New_File{w.id});  // an untitled tab first: counted by active, not kept
    for (const char* rel : {"src/a.c", "b.c", "odd\nname.c"}) (void)open_file(s, w, (proj / rel).string(), false);
    // Index 1 is src/a.c, as the untitled tab holds index 0. Saving takes the caret and the top
    // from the document.
    w.docs[1]->caret = {2, 3};
    w.docs[1]->top = {1, 0};
    // One past the last of the four tabs. The number is written as it stands, and opening brings
    // it down to 2, the last of the three tabs that return.
    w.active = 4;
    veska::text_set(w.query, "needle \\d");
    w.match_case = w.regex = true;
    state_save_now(s, w);
    const std::string text = files::read_small_file(project_state_path(proj.string()), 1 << 16);
    // The whole text is compared, so a change in the order of keys or a new key shows here. Paths
    // inside the project are stored relative to it, and the untitled tab has no line.
    EXPECT_EQ(text,
              "path=" + proj.string() + "\n"
              "tab=2:3\t1:0\tsrc/a.c\n"
              "tab=0:0\t0:0\tb.c\n"
              "tab=0:0\t0:0\todd\\nname.c\n"
              "active=4\n"
              "side=files\nside_hidden=0\nside_w=260\n"
              "search=needle \\d\nmatch_case=1\nwhole_word=0\nregex=1\n"
              "format_on_save=0\n")
        << "the name with a line feed is escaped, never a line of its own";
    EXPECT_TRUE(project_state_path(proj.string()).ends_with(".conf"));

    // Opened again: the files, the caret and top asked of the view, the stored index
    // clamped, the search query and its options.
    State again = init();
    (void)project_open(again, proj.string(), again.windows[0].get());
    Win& w2 = *again.windows[0];
    ASSERT_EQ(w2.docs.size(), 3u);
    EXPECT_EQ(w2.docs[0]->path, (proj / "src/a.c").string());
    // The escaped line feed is turned back into a real one, so the path names the file on disk
    // again.
    EXPECT_EQ(w2.docs[2]->path, (proj / "odd\nname.c").string());
    EXPECT_TRUE(w2.docs[0]->view_request.apply);
    EXPECT_EQ(w2.docs[0]->view_request.caret, (veska::Pos{2, 3}));
    EXPECT_EQ(w2.docs[0]->view_request.top, (veska::Pos{1, 0}));
    EXPECT_EQ(w2.active, 2);
    // The active tab asks for the focus and the first one does not; if both asked, they would
    // compete for the keyboard.
    EXPECT_TRUE(w2.docs[2]->view_request.focus);
    EXPECT_FALSE(w2.docs[0]->view_request.focus);
    EXPECT_EQ(veska::text_view(w2.query), "needle \\d");
    EXPECT_TRUE(w2.match_case);
    EXPECT_FALSE(w2.whole_word);
    EXPECT_TRUE(w2.regex);

    // A query holding a line break is not written: the next opening starts with none.
    veska::text_set(w2.query, "two\nlines");
    state_save_now(again, w2);
    const std::string text2 = files::read_small_file(project_state_path(proj.string()), 1 << 16);
    // The format is one line to a key, so the second line of the query would be read as a line of
    // its own; the key is left out instead.
    EXPECT_FALSE(text2.contains("search=")) << text2;
    State third = init();
    (void)project_open(third, proj.string(), third.windows[0].get());
    EXPECT_EQ(veska::text_view(third.windows[0]->query), "");
}

TEST(Code_Editor_State, ABurstOfSideChangesWritesOnce) {
    Private p;
    const std::string proj = (p.dir.path / "proj").string();
    fs::create_directories(proj);
    State s = init();
    (void)project_open(s, proj, s.windows[0].get());
    const std::int64_t w = s.windows[0]->id;
    std::vector<std::int64_t> gens;
    // Each change raises state_gen and asks for a delay of 800 ms. The test keeps the three
    // generations and sends the State_Save messages itself, without waiting.
    for (Msg m : {Msg{msg::Side_Resize{w, 100}}, Msg{msg::Side_Toggle{w}}, Msg{msg::Side_Resize{w, NAN}}}) {
        Cmd c = update(s, m);
        ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Delay);
        EXPECT_EQ(c.core.delay_ms, 800);
        gens.push_back(s.windows[0]->state_gen);
    }
    // The width 100 was raised to 140, and NaN leaves it there; a NaN let through would pass
    // ordinary range comparisons unnoticed.
    EXPECT_EQ(s.windows[0]->side_width, 140);
    const fs::path file = project_state_path(proj);
    (void)update(s, msg::State_Save{w, gens[0]});
    (void)update(s, msg::State_Save{w, gens[1]});
    // A save is carried out only if its generation is still the window's current one, so of the
    // three just the last writes.
    EXPECT_FALSE(fs::exists(file)) << "stale saves write nothing";
    (void)update(s, msg::State_Save{w, gens[2]});
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(files::read_small_file(file.string(), 1 << 16).find("side_hidden=1\n"), std::string::npos);
    // A window without a project asks for no save.
    Win& empty = win_new(s);
    // There is no folder to name a state file after, so the side still changes but no delay is
    // started.
    EXPECT_EQ(update(s, msg::Side_Toggle{empty.id}).core.kind, veska::Cmd_Kind::None);
    // Side_Resize clamps.
    for (auto [in, want] : {std::pair{100.f, 140.f}, {1000.f, 800.f}, {300.f, 300.f}}) {
        (void)update(s, msg::Side_Resize{w, in});
        EXPECT_EQ(s.windows[0]->side_width, want);
    }
}

TEST(Code_Editor_State, ToastsAndTextZoom) {
    Win w;
    for (int i = 0; i < 4; ++i) toast_add(w, "t" + std::to_string(i), veska::Tone::Neutral);
    // At most three toasts are kept and the oldest falls out. Ids count from 0 and are not reused,
    // so the fourth toast has id 3 at index 2.
    ASSERT_EQ(w.toasts.size(), 3u);
    EXPECT_EQ(w.toasts[0].text, "t1");
    EXPECT_EQ(w.toasts[2].id, 3);
    // Only the sign of "by" counts: 14 by 5 gives 15. Zooming keeps to 9 to 32, narrower than the
    // 8 to 40 that settings accept, so 40 goes to 32 even on a step up and 8 goes to 9 on a step
    // down. Zero returns to 14.
    struct Row {
        float from;
        std::int64_t by;
        float want;
    } rows[] = {{14, 5, 15}, {9, -1, 9}, {32, 1, 32}, {40, 1, 32}, {8, -1, 9}, {20, 0, 14}};
    for (const Row& r : rows) EXPECT_EQ(zoom_step(r.from, r.by), r.want) << r.from << " by " << r.by;
}

}  // namespace
}  // namespace veska_code
