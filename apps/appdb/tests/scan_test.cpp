/*
 * Builds small trees of desktop entries on disk, scans them and compares the ids, names and list
 * positions that come back. Most tests go through a Tree, whose two directories are passed to the
 * scan home first, so that entries in the first mask those in the second. The later tests steer
 * the choice of directories through HOME and XDG_DATA_DIRS, which belong to the whole process;
 * they therefore can't share a process with another test running at the same time. One test lets a
 * reader thread race repeated rescans, and the last one reads the machine's own applications.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "apps/appdb/appdb.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name also serves as the command, so entry("A") can be checked through both name and exec.
// `extra` is appended as it stands and has to bring its own newline: "Hidden=true\n".
std::string entry(std::string_view name, std::string_view extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + std::string(name) + "\n" +
           std::string(extra);
}

enum class Kind { Text, Fifo, Link, Dir };
struct File {
    int dir;  // 0: the home directory, 1: the system one
    std::string path;
    std::string text;  // the entry, or a link's target
    Kind kind = Kind::Text;
};

// Lays the files out as soon as it is constructed. The order of `dirs` is the order of precedence
// handed to the scan, and File::dir indexes it.
struct Tree {
    testkit::Temp_Dir root;
    std::vector<std::string> dirs;
    explicit Tree(const std::vector<File>& files) {
        dirs = {(root.path / "home" / "applications").string(), (root.path / "usr" / "applications").string()};
        for (auto& d : dirs) fs::create_directories(d);
        for (const File& f : files) {
            fs::path p = fs::path(dirs[std::size_t(f.dir)]) / f.path;
            // Parents are made for each file, so a case can name "a/b/c/x.desktop" without listing
            // its folders.
            fs::create_directories(p.parent_path());
            switch (f.kind) {
                case Kind::Text:
                    // The unnamed stream closes at the end of the statement, so the text is in the
                    // file before a scan reads it.
                    std::ofstream(p, std::ios::binary) << f.text;
                    break;
                case Kind::Fifo:
                    // Google Test's fatal assertions return from the function and can't stand in a
                    // constructor, so a failure is only recorded here.
                    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
                    break;
                case Kind::Link:
                    // The target is stored as written: "real.txt" resolves beside the link,
                    // "/dev/zero" from the root.
                    fs::create_symlink(f.text, p);
                    break;
                case Kind::Dir:
                    fs::create_directories(p);
                    break;
            }
        }
    }
};

// Keeps the list's order, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> ids_of(const appdb::App_List& l) {
    std::vector<std::string> out;
    for (const appdb::App& a : l.apps) out.push_back(a.id);
    return out;
}

TEST(AppdbScan, DesktopTrees) {
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> ids;  // in sorted order
    };
    // An id is the path below its directory without ".desktop" and with each slash turned into a
    // dash. Both suite/viewer.desktop and suite-viewer.desktop therefore have the key
    // suite-viewer, and the one in the earlier directory masks the other, even when that earlier
    // entry is refused or hidden.
    const Case cases[] = {
        {"the home entry wins",
         {{0, "files.desktop", entry("Home Files")}, {1, "files.desktop", entry("Files")}},
         {"files"}},
        {"a home Hidden=true masks the system entry",
         {{0, "files.desktop", entry("Files", "Hidden=true\n")},
          {1, "files.desktop", entry("Files")},
          {1, "other.desktop", entry("Other")}},
         {"other"}},
        {"depth 3 is found, depth 4 not",
         {{1, "a/b/c/x.desktop", entry("Deep")}, {1, "a/b/c/d/y.desktop", entry("Deeper")}},
         {"a-b-c-x"}},
        {"a refused entry still masks a later one",
         {{0, "suite-viewer.desktop", "[Desktop Entry]\nType=Link\n"}, {1, "suite/viewer.desktop", entry("Viewer")}},
         {}},
        {"a sub-folder entry masks a later directory's file of its key",
         {{0, "suite/viewer.desktop", entry("Suite Viewer")}, {1, "suite-viewer.desktop", entry("Other")}},
         {"suite-viewer"}},
        {"a folder named x.desktop is walked", {{1, "x.desktop/inner.desktop", entry("Inner")}}, {"x.desktop-inner"}},
        {"CR LF entries",
         {{1, "crlf.desktop", "[Desktop Entry]\r\nType=Application\r\nName=C\r\nExec=c\r\n"}},
         {"crlf"}},
        {"Name= then Name=Files",
         {{1, "f.desktop", "[Desktop Entry]\nType=Application\nName=\nName=Files\nExec=f\n"}},
         {"f"}},
        {"NoDisplay=True stays visible, NoDisplay=true does not",
         {{1, "a.desktop", entry("A", "NoDisplay=True\n")}, {1, "b.desktop", entry("B", "NoDisplay=true\n")}},
         {"a"}},
        {"sorted by lower-cased name",
         {{1, "z.desktop", entry("Zoom")}, {1, "a.desktop", entry("archive")}, {1, "m.desktop", entry("Mail")}},
         {"a", "m", "z"}},
        {"a link to an entry is read through it",
         {{1, "real.txt", entry("Real")}, {1, "linked.desktop", "real.txt", Kind::Link}},
         {"linked"}},
        {"a FIFO and a link to /dev/zero are skipped",
         {{0, "fifo.desktop", "", Kind::Fifo},
          {0, "zero.desktop", "/dev/zero", Kind::Link},
          {1, "fine.desktop", entry("Fine")}},
         {"fine"}},
        {"short and other names are no entries",
         {{1, ".desktop", entry("Dot")}, {1, "x.desktop~", entry("Backup")}, {1, "x.Desktop", entry("Case")}},
         {""}},
    };
    for (const Case& c : cases) {
        Tree t(c.files);
        // Runs on another thread so that a scan blocked on a FIFO shows up as a timeout instead of
        // hanging the test.
        auto scanning = std::async(std::launch::async, [&] { return appdb::scan(t.dirs, false); });
        if (scanning.wait_for(20s) != std::future_status::ready) {
            // Lets a reader stuck on a FIFO go before failing.
            for (const File& f : c.files)
                if (f.kind == Kind::Fifo) {
                    // A writer lets a blocked open for reading return, and closing it gives that
                    // reader end of file. O_NONBLOCK makes this open fail at once when nobody is
                    // reading. The step has to come before FAIL, which returns: the destructor of
                    // a future from std::async waits for its task, and would wait on the stuck
                    // scan.
                    int fd = ::open((fs::path(t.dirs[std::size_t(f.dir)]) / f.path).c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
            FAIL() << c.name << ": the scan blocked";
        }
        appdb::App_List list = scanning.get();
        EXPECT_EQ(ids_of(list), c.ids) << c.name;
    }
}

TEST(AppdbScan, TheIndexFindsIdsAndWindowClasses) {
    Tree t({{1, "alpha.desktop", entry("Alpha", "StartupWMClass=Shared\n")},
            {1, "beta.desktop", entry("Beta", "StartupWMClass=shared\n")},
            {1, "org.example.Viewer.desktop", entry("Viewer")},
            {1, "editor.desktop", entry("Editor", "StartupWMClass=gamma\n")},
            {1, "gamma.desktop", entry("Gamma")}});
    appdb::App_List l = appdb::scan(t.dirs, false);
    // Fatal, because the positions below count in this order. Names decide it, not ids:
    // org.example.Viewer comes last as "viewer".
    ASSERT_EQ(ids_of(l), (std::vector<std::string>{"alpha", "beta", "editor", "gamma", "org.example.Viewer"}));
    struct Case {
        std::string_view id;
        // A position in the list's apps; nullopt when nothing matches.
        std::optional<std::ptrdiff_t> at;
    };
    const Case cases[] = {
        {"SHARED", 1},  // the later record in sorted order wins
        {"gamma", 3},   // Gamma's id sorts after Editor's window class
        {"ORG.EXAMPLE.VIEWER", 4},
        {"com.other.Editor", 2},    // the last part
        {"editor.", std::nullopt},  // looked up whole only
        {"Editor", 2},
        {"", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(appdb::app_for_id(l, c.id), c.at) << c.id;
}

// The name comes from the matching entry, else from the window's title, else from the application
// id when the title is blank. "org.tanvo.tanvo-calculator" reaches the entry through its last
// part.
TEST(AppdbScan, AWindowsApplicationNameAndInitial) {
    Tree t({{1, "tanvo-calculator.desktop", entry("Calculator")}});
    const appdb::App_List l = appdb::scan(t.dirs, false);
    struct Case {
        std::string_view app_id, title, name;
    } cases[] = {
        {"tanvo-calculator", "Some Title", "Calculator"},  // the entry's name first
        {"org.tanvo.tanvo-calculator", "", "Calculator"},
        {"tanvo-notes", "Notes", "Notes"},  // no entry: the window's title
        {"tanvo-notes", "  ", "tanvo-notes"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(appdb::window_app_name(l, c.app_id, c.title), c.name) << c.app_id;
    // The initial is the first whole character after leading white space, upper-cased, not the
    // first byte: "é" takes two bytes in UTF-8 and gives "É". "ß" becomes the single capital "ẞ",
    // not "SS". With nothing left after the white space it is "?".
    const std::pair<std::string_view, std::string_view> initials[] = {
        {"calculator", "C"}, {"  firefox", "F"}, {"", "?"}, {"   ", "?"}, {"éclair", "É"}, {"ßig", "ẞ"}, {"42", "4"}};
    for (auto [name, letter] : initials) EXPECT_EQ(appdb::name_initial(name), letter) << name;
}

TEST(AppdbScan, IdsMatch) {
    // Ids match, ignoring case, when they are equal or when one equals the last dotted part of the
    // other. Sharing a last part isn't enough: "a.b.c" and "b.c" both end in "c", yet neither
    // whole id is "c". The byte strings are split before "diteur" because a hex escape would
    // otherwise take in the "d" as another digit.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"a.b.Viewer", "viewer", true},
        {"viewer", "a.b.Viewer", true},
        {"editor", "EDITOR", true},
        {"a.b.c", "b.c", false},
        {"editor", "editor.desktop", false},
        {"", "", false},
        {"x", "", false},
        {"a.", "a.", true},
        {"\xc3\x89"
         "diteur",
         "org.\xc3\xa9"
         "diteur",
         true},
    };
    for (auto [a, b, want] : cases) EXPECT_EQ(appdb::ids_match(a, b), want) << a << " / " << b;
}

TEST(AppdbScan, TheStampTellsWhenToRescan) {
    testkit::Temp_Dir root;
    std::vector<std::string> dirs = {(root.path / "a").string(), (root.path / "b").string()};
    EXPECT_EQ(appdb::dirs_stamp(dirs), 0) << "no directory: 0";
    // Missing directories are no error: the scan gives an empty list with the same stamp, 0.
    appdb::App_List empty = appdb::scan(dirs, false);
    EXPECT_TRUE(empty.apps.empty());
    EXPECT_EQ(empty.stamp, 0);
    fs::create_directories(dirs[0]);
    std::ofstream(fs::path(dirs[0]) / "x.desktop") << entry("X");
    appdb::App_List l = appdb::scan(dirs, false);
    EXPECT_FALSE(appdb::outdated(l, false));
    EXPECT_TRUE(appdb::outdated(l, true)) << "a list without icons is out of date for a caller that shows them";
    std::this_thread::sleep_for(50ms);  // past the file system's clock granularity
    // Rewriting a file adds no name to its directory. Callers that rely on outdated() alone
    // therefore don't learn of a changed entry.
    std::ofstream(fs::path(dirs[0]) / "x.desktop", std::ios::trunc) << entry("Y");
    EXPECT_FALSE(appdb::outdated(l, false)) << "an edit in place leaves the stamp";
    std::ofstream(fs::path(dirs[0]) / "new.desktop") << entry("New");
    EXPECT_TRUE(appdb::outdated(l, false)) << "a new entry changes it";
    // A fresh list is needed, since `l` is already out of date and couldn't show what the new
    // directory does.
    appdb::App_List again = appdb::scan(dirs, false);
    fs::create_directories(dirs[1]);
    EXPECT_TRUE(appdb::outdated(again, false)) << "a directory that appears changes it";
}

TEST(AppdbScan, HomeChoosesTheApplicationDirectories) {
    const char* saved = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    // The system part expected when XDG_DATA_DIRS is unset or empty; this test takes that variable
    // as it finds it.
    const std::vector<std::string> system = {"/usr/local/share/applications", "/usr/share/applications",
                                             "/var/lib/flatpak/exports/share/applications"};
    ::setenv("HOME", "/home/u", 1);
    auto with = appdb::app_dirs();
    // Two directories under HOME and the three system ones; fatal because the next lines index the
    // result.
    ASSERT_EQ(with.size(), 5u);
    EXPECT_EQ(with[0], "/home/u/.local/share/applications");
    EXPECT_EQ(with[1], "/home/u/.local/share/flatpak/exports/share/applications");
    ::setenv("HOME", "", 1);
    // An empty HOME counts as none, so no path is built from an empty prefix.
    EXPECT_EQ(appdb::app_dirs(), system);
    ::unsetenv("HOME");
    EXPECT_EQ(appdb::app_dirs(), system);
    ::setenv("HOME", keep.c_str(), 1);
}

TEST(AppdbScan, SystemApplicationsComeFromTheDataFolders) {
    const char* saved = std::getenv("HOME");
    std::string keep = saved ? saved : "";
    ::unsetenv("HOME");
    const std::string flatpak = "/var/lib/flatpak/exports/share/applications";
    // Each absolute folder gets "/applications" without doubling its slash, so "/" gives
    // "/applications". Empty and relative parts are dropped, and if none remain the defaults
    // apply. Repeats keep their first place. The Flatpak folder is added at the end unless the
    // variable already lists it, as in the sixth case, where it stays first.
    struct Case {
        const char* data_dirs;  // nullptr: unset
        std::vector<std::string> want;
    } cases[] = {
        {nullptr, {"/usr/local/share/applications", "/usr/share/applications", flatpak}},
        {"", {"/usr/local/share/applications", "/usr/share/applications", flatpak}},
        {"/opt/apps/share:/usr/share/", {"/opt/apps/share/applications", "/usr/share/applications", flatpak}},
        {"relative/share::/nix/profile/share", {"/nix/profile/share/applications", flatpak}},
        {"relative", {"/usr/local/share/applications", "/usr/share/applications", flatpak}},
        {"/var/lib/flatpak/exports/share:/usr/share:/usr/share", {flatpak, "/usr/share/applications"}},
        {"/", {"/applications", flatpak}},
    };
    for (const Case& c : cases) {
        if (c.data_dirs)
            ::setenv("XDG_DATA_DIRS", c.data_dirs, 1);
        else
            ::unsetenv("XDG_DATA_DIRS");
        EXPECT_EQ(appdb::app_dirs(), c.want) << (c.data_dirs ? c.data_dirs : "unset");
    }
    // An application installed under a data folder of its own is found.
    testkit::Temp_Dir root;
    std::filesystem::create_directories(root.path / "applications");
    std::ofstream(root.path / "applications" / "viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer\n";
    ::setenv("XDG_DATA_DIRS", root.path.c_str(), 1);
    appdb::App_List list = appdb::scan(appdb::app_dirs(), false);
    // Checks only that the entry is found, at whatever position: the Flatpak folder is scanned too
    // and may add entries of the machine's own.
    EXPECT_TRUE(appdb::app_for_id(list, "viewer"));
    ::unsetenv("XDG_DATA_DIRS");
    ::setenv("HOME", keep.c_str(), 1);
}

TEST(AppdbScan, PublishedListsStayWholeWhileScansReplaceThem) {
    Tree t({{0, "a.desktop", entry("A", "StartupWMClass=wa\n")}, {1, "b.desktop", entry("B")}});
    const char* saved = std::getenv("HOME");
    std::string keep = saved ? saved : "";
    // HOME's application folder is the tree's home one.
    fs::create_directories(t.root.path / "h" / ".local" / "share");
    // With the link in place, the first directory derived from HOME leads to the tree's home
    // folder, so scan_apps, which takes no directories, finds a.desktop.
    fs::create_symlink(t.dirs[0], t.root.path / "h" / ".local" / "share" / "applications");
    ::setenv("HOME", (t.root.path / "h").c_str(), 1);
    auto before = appdb::apps();
    appdb::scan_apps(false);
    auto held = appdb::apps();
    ASSERT_NE(held, nullptr);
    // No exact count, because the machine's system directories are scanned along with the tree.
    ASSERT_GE(held->apps.size(), 1u);
    EXPECT_EQ(held->apps.front().id, "a") << "the home entry, sorted first";
    const appdb::App copy = held->apps.front();
    std::atomic<bool> done{false}, bad{false};
    std::thread reader([&] {
        while (!done) {
            // The lookup and the indexing below must use this one list; a second apps() call could
            // return a newer one in which the position means something else.
            auto l = appdb::apps();
            auto at = appdb::app_for_id(*l, "wa");
            if (!at || l->apps[std::size_t(*at)].id != "a") bad = true;
        }
    });
    // Fifty replacements, with the flag alternating from true, while the reader keeps looking up
    // "wa".
    for (int i = 0; i < 50; ++i) appdb::scan_apps(i % 2 == 0);
    done = true;
    // Joined before `bad` is checked, so the reader's last round counts too.
    reader.join();
    EXPECT_FALSE(bad) << "a reader saw a list in the making";
    EXPECT_EQ(held->apps.front().name, "A") << "a list taken before rescans still reads";
    EXPECT_EQ(copy.exec, "A");
    ::setenv("HOME", keep.c_str(), 1);
}

TEST(AppdbScan, TheBuildRootsOwnApplications) {
    appdb::App_List l = appdb::scan({"/usr/share/applications"}, false);
    for (std::size_t i = 0; i < l.apps.size(); ++i) {
        const appdb::App& a = l.apps[i];
        EXPECT_FALSE(a.exec.empty()) << a.id;
        EXPECT_FALSE(a.name.empty()) << a.id;
        // Asks only that the id finds some application, not this one: as the index test shows, a
        // later record can take the same key.
        EXPECT_EQ(appdb::app_for_id(l, a.id).has_value(), true) << a.id;
        if (i > 0) {
            // Equal names may stand next to each other, hence not strictly less.
            EXPECT_LE(l.apps[i - 1].name_lower, a.name_lower);
        }
    }
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator("/usr/share/applications")) entries += e.path().extension() == ".desktop";
    // An upper bound, since refused and hidden entries are left out of the list.
    EXPECT_LE(l.apps.size(), entries);
}

}  // namespace
