// The places, choices and cache walks of what the desktop remembers, over real folders:
// a thumbnail cache of files of chosen ages judged beside find(1), and real
// recently-used.xbel files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sys/files/small_file.hpp"
#include "apps/remembered/remembered.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset, with nullptr) for the test's length.
using Env = testkit::Env_Guard;

// The parent folders are made first, so a test can name a file several folders deep in a tree that
// does not exist yet. A file already there is truncated, which lets one path be written again for
// each case.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The limit handed over is 1 MiB, far above the size of the lists compared here.
std::string read(const fs::path& p) {
    return files::read_small_file(p.string(), 1 << 20);
}

// A file of `bytes` bytes modified `hours` ago.
void thumb(const fs::path& p, std::size_t bytes, double hours) {
    // The age is set after the writing, since writing stamps the file with the present time.
    write(p, std::string(bytes, 'x'));
    // The hours are a double, so 0.2 means 12 minutes. The cast is needed because a floating-point
    // duration does not turn into the clock's whole ticks by itself.
    auto when = fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(
                                                       std::chrono::duration<double, std::ratio<3600>>(hours));
    fs::last_write_time(p, when);
}

// Paths relative to the root, so that the result compares directly with find_lines. The kind is
// judged by symlink_status, which does not follow links: a link to a regular file is left out, as
// `find -type f` leaves it out.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file(), fs::is_regular_file(fs::symlink_status(e.path())))
            out.insert(fs::relative(e.path(), root).string());
    return out;
}

// find's answer, one relative path a line.
std::set<std::string> find_lines(const fs::path& root, const std::vector<std::string>& args) {
    // find wants its starting folder before the tests, so the root goes in first and the caller's
    // arguments follow.
    std::vector<std::string> argv = {"find", root.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv);
    // A failed find marks the test as failed but does not end it; the lines it did print are still
    // turned into a set.
    EXPECT_EQ(r.status, 0) << r.output;
    std::set<std::string> out;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(fs::relative(line, root).string());
    return out;
}

TEST(Remembered, PlacesTakeAbsoluteXdgFoldersOnly) {
    Env home("HOME", "/home/ann");
    {
        // A relative path and an empty string both count as no folder, so the cache and the data
        // folder fall back to the home's defaults, while the absolute "/cfg" is taken as it
        // stands. The guards end with this block, before the cache variable is set anew below.
        Env cache("XDG_CACHE_HOME", "cache"), data("XDG_DATA_HOME", ""), config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(remembered::thumbnails_root(), "/home/ann/.cache/thumbnails");
        EXPECT_EQ(remembered::recent_path(), "/home/ann/.local/share/recently-used.xbel");
        EXPECT_EQ(remembered::privacy_path(), "/cfg/tanvo/privacy.conf");
    }
    Env cache("XDG_CACHE_HOME", "/var/c");
    EXPECT_EQ(remembered::thumbnails_root(), "/var/c/thumbnails");
    Env none("HOME", nullptr);
    Env data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(remembered::recent_path(), "") << "no folder is guessed at the root";
}

TEST(Remembered, ChoicesReadAsTheFileManagerAndSettingsBothReadThem) {
    testkit::Temp_Dir tmp("remembered");
    fs::path p = tmp.path / "privacy.conf";
    // For the days, a negative number and an unreadable one differ: -3 becomes 0 (keep until
    // cleared), while "week" and "12x" leave the default of 30. A number followed by a comment, as
    // in "7 # a week", still counts as 7.
    struct Case {
        std::string text;
        int keep;
        bool remember;
    } cases[] = {
        {"", 30, true},
        {"thumbnails_keep_days = -3\n", 0, true},
        {"thumbnails_keep_days = week\n", 30, true},
        {"thumbnails_keep_days = 7 # a week\nrecent_files = no\n", 7, false},
        {"thumbnails_keep_days = 0\nrecent_files = 0\n", 0, false},
        {"recent_files = false\n", 30, false},
        {"recent_files = No\n", 30, false},
        {"recent_files = off\n", 30, false},
        {"recent_files = maybe\n", 30, true},
        {"thumbnails_keep_days = 12x\n", 30, true},
    };
    for (const Case& c : cases) {
        write(p, c.text);
        // Every case goes through the same file, so a choice left over from the case before would
        // show up here.
        remembered::Choices got = remembered::read_choices(p.string());
        EXPECT_EQ(got.keep_days, c.keep) << c.text;
        EXPECT_EQ(got.remember, c.remember) << c.text;
    }
    fs::remove(p);
    // Without a file the default stands, just as with the empty text of the first case.
    EXPECT_EQ(remembered::read_choices(p.string()).keep_days, 30);
}

TEST(Remembered, WalkTakesFailsSubfoldersAndNoLinks) {
    testkit::Temp_Dir tmp("thumbs");
    fs::path root = tmp.path / "thumbnails";
    // Each file has a size of its own, so a wrong total tells which file was wrongly taken or
    // missed. The five that count add up to 2139 bytes; following the link below would give six
    // files and 4139 bytes.
    thumb(root / "normal/a.png", 100, 1);
    thumb(root / "large/b.png", 2000, 1);
    thumb(root / "xx-large/c.png", 30, 1);
    thumb(root / "fail/d.png", 4, 1);
    thumb(root / "fail/gnome-thumbnail-factory/e.png", 5, 1);
    thumb(root / "normal/deeper/f.png", 600, 1);  // not walked: only "fail" has subfolders
    thumb(root / "other/g.png", 7000, 1);         // not a folder of the cache
    fs::create_symlink(root / "large/b.png", root / "normal/link.png");
    remembered::Thumbs t = remembered::thumbs_size(root.string());
    EXPECT_EQ(t.count, 5);
    EXPECT_EQ(t.bytes, 100 + 2000 + 30 + 4 + 5);

    EXPECT_EQ(remembered::thumbs_clear(root.string()), 5);
    // Clearing has removed large/b.png, so the link now dangles. is_symlink looks at the link
    // itself; exists would follow it and answer false although the link is still there.
    EXPECT_TRUE(fs::is_symlink(root / "normal/link.png")) << "a link is neither counted nor removed";
    EXPECT_TRUE(fs::exists(root / "normal/deeper/f.png"));
    EXPECT_TRUE(fs::exists(root / "other/g.png"));
    EXPECT_EQ(remembered::thumbs_size(root.string()).count, 0);
    // A cache folder that was never made counts as an empty one.
    EXPECT_EQ(remembered::thumbs_size((tmp.path / "missing").string()).count, 0);
}

TEST(Remembered, SizeAgreesWithFind) {
    testkit::Temp_Dir tmp("thumbs");
    fs::path root = tmp.path / "thumbnails";
    std::size_t n = 0;
    // n goes up before it is used and runs on across the folders, from 1 to 200. The sizes start
    // at 37 and 74, wrap after 4995 (n = 135) to 32, and are all different, so a skipped or
    // doubled file changes the sum.
    for (std::string_view dir : remembered::THUMB_DIRS)
        for (int i = 0; i < 40; ++i) thumb(root / dir / (std::to_string(i) + ".png"), 37 * ++n % 5000, 2);
    testkit::Run_Result r = testkit::run({"find", root.string(), "-type", "f", "-printf", "%s\n"});
    ASSERT_EQ(r.status, 0);
    std::int64_t bytes = 0;
    int count = 0;
    std::istringstream in(r.output);
    // The loop body is one comma expression: each size read is added and counted, until the output
    // ends.
    for (std::int64_t b; in >> b;) bytes += b, ++count;
    remembered::Thumbs t = remembered::thumbs_size(root.string());
    EXPECT_EQ(t.count, count);
    EXPECT_EQ(t.bytes, bytes);
}

TEST(Remembered, PruneRemovesWhatFindCallsOlderAndKeepsTheRest) {
    testkit::Temp_Dir tmp("thumbs");
    fs::path root = tmp.path / "thumbnails";
    // Hours on both sides of the one, two and seven day limits, and one of 40 days. Each of the
    // three folders gets all eight ages, "fail/app" among them so that pruning has to enter a
    // subfolder of "fail".
    const double ages[] = {0.2, 23, 25, 47, 49, 24 * 6.5, 24 * 8, 24 * 40};
    int i = 0;
    for (std::string_view dir : {"normal", "large", "fail/app"})
        for (double h : ages) thumb(root / dir / (std::to_string(i++) + ".png"), 10, h);
    // From the longest limit to the shortest, so that each pass still finds files to remove: 960
    // hours at 30 days, 192 at 7, then 49 and 156 at 2, then 25 and 47 at 1. Starting with 1 day
    // would leave nothing for the others.
    for (int days : {30, 7, 2, 1}) {
        std::set<std::string> before = files_under(root);
        // Asked in minutes because find's -mtime drops the fraction of a day: a file of 25 hours
        // would count as one day old and not as more than one. 1 day is 1440 minutes, and 25 hours
        // are 1500. Both sets must be taken before the pruning.
        std::set<std::string> older = find_lines(root, {"-type", "f", "-mmin", "+" + std::to_string(days * 1440)});
        int removed = remembered::thumbs_prune(root.string(), days);
        std::set<std::string> after = files_under(root), gone;
        // set_difference needs both ranges sorted in the same order, which std::set provides.
        std::ranges::set_difference(before, after, std::inserter(gone, gone.end()));
        EXPECT_EQ(gone, older) << days << " days";
        EXPECT_EQ(removed, int(older.size()));
        EXPECT_FALSE(older.empty()) << days << " days: the fixture has something older";
    }
    std::set<std::string> left = files_under(root);
    // In each of the three folders the files of 0.2 and 23 hours remain.
    EXPECT_EQ(left.size(), 3u * 2) << "what is newer than a day stays";
    EXPECT_EQ(remembered::thumbs_prune(root.string(), 0), 0);
    EXPECT_EQ(files_under(root), left) << "0 days keeps everything";
}

TEST(Remembered, PruneOfOneDayTakes25HoursAndKeeps23) {
    testkit::Temp_Dir tmp("thumbs");
    fs::path root = tmp.path / "thumbnails";
    thumb(root / "normal/old.png", 1, 25);
    thumb(root / "normal/new.png", 1, 23);
    EXPECT_EQ(remembered::thumbs_prune(root.string(), 1), 1);
    EXPECT_FALSE(fs::exists(root / "normal/old.png"));
    EXPECT_TRUE(fs::exists(root / "normal/new.png"));
}

// Only three places hold "<bookmark " with its blank. The namespace declaration, the
// "<bookmark:application" elements and the closing tag must not be counted, and the entries come
// both with a body and closed in themselves.
constexpr std::string_view three_bookmarks =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "  <bookmark href=\"file:///home/ann/a.txt\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\">\n"
    "    <info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
    "<bookmark:applications><bookmark:application name=\"Text\" exec=\"&apos;text %u&apos;\" "
    "modified=\"2026-01-01T10:00:00Z\" count=\"1\"/></bookmark:applications></metadata></info>\n"
    "  </bookmark>\n"
    "  <bookmark href=\"file:///home/ann/b.png\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\"/>\n"
    "  <bookmark href=\"file:///home/ann/c.pdf\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" "
    "visited=\"2026-01-01T10:00:00Z\"/>\n"
    "</xbel>\n";

TEST(Remembered, RecentListIsCountedAndEmptiedInOneAtomicWrite) {
    testkit::Temp_Dir tmp("recent");
    fs::path list = tmp.path / "recently-used.xbel", kept = tmp.path / "old-link";
    write(list, std::string(three_bookmarks));
    EXPECT_EQ(remembered::recent_count(list.string()), 3);
    // A second name for the old file: a list rewritten in place would change under it too.
    fs::create_hard_link(list, kept);
    struct stat was{}, now{};
    // Taken before the clearing, as the inode number is compared afterwards. The second name keeps
    // the old inode in use, so the new file cannot be given the same number by chance.
    ASSERT_EQ(::stat(list.c_str(), &was), 0);

    EXPECT_TRUE(remembered::recent_clear(list.string()));
    ASSERT_EQ(::stat(list.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino) << "a new file renamed over the list";
    EXPECT_EQ(read(kept), three_bookmarks);
    EXPECT_EQ(read(list), remembered::empty_xbel);
    // The mask leaves out the bits for the kind of file.
    EXPECT_EQ(now.st_mode & 0777, 0600u);
    EXPECT_EQ(remembered::recent_count(list.string()), 0);
    // A temporary file forgotten beside the list would appear here as a third name.
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(tmp.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"old-link", "recently-used.xbel"})) << "no temporary left";

    // The empty list is a well-formed XBEL document.
    testkit::Run_Result r = testkit::run(
        {"python3", "-c",
         "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]).documentElement; "
         "print(d.tagName, d.getAttribute('version'), len(d.getElementsByTagName('bookmark')))",
         list.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "xbel 1.0 0\n");

    fs::path missing = tmp.path / "none.xbel";
    // True means that the list is empty now, which also holds for one that does not exist.
    EXPECT_TRUE(remembered::recent_clear(missing.string()));
    EXPECT_FALSE(fs::exists(missing)) << "a list that isn't there stays absent";
    EXPECT_EQ(remembered::recent_count(missing.string()), 0);
}

TEST(Remembered, RecentListThatCannotBeReplacedStaysWhole) {
    // Root may write to a folder whatever its mode, so the refusal below would not happen. The
    // test then starts itself again without those rights, by its full name, which must follow any
    // renaming of the test; the parent takes over the result and skips the body.
    if (::geteuid() == 0) {
        testkit::Unprivileged_Run r = testkit::run_unprivileged("Remembered.RecentListThatCannotBeReplacedStaysWhole");
        if (!r.started) GTEST_SKIP() << "no unprivileged run here";
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    testkit::Temp_Dir tmp("recent");
    fs::path list = tmp.path / "recently-used.xbel";
    write(list, std::string(three_bookmarks));
    // Without write permission on the folder no new file can be made in it or renamed over the
    // list. The list itself stays writable, so a rewrite in place would succeed and be caught by
    // the comparison below.
    fs::permissions(tmp.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(remembered::recent_clear(list.string()));
    // The rights come back before the checks, and so that the temporary folder can be removed at
    // the end.
    fs::permissions(tmp.path, fs::perms::owner_all);
    EXPECT_EQ(read(list), three_bookmarks);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator{}), 1);
}

}  // namespace

// A program's own thumbnail folder: old pictures go, then the oldest until the rest fit.
TEST(Remembered, OwnFolderKeepsTheNewestWithinItsLimit) {
    testkit::Temp_Dir dir;
    const std::filesystem::path own = dir.path / "own";
    // A folder with a picture's name: it matches ".png" but must survive, as only files are
    // removed.
    std::filesystem::create_directories(own / "folder.png");
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 20; ++i) {
        const auto p = own / ("t" + std::to_string(i) + ".png");
        std::ofstream(p, std::ios::binary) << std::string(1000, 'x');
        // The ages run from 60 minutes for t0 down to 41 for t19, all far below the age limit, so
        // these files can go only because of the size limit.
        std::filesystem::last_write_time(p, now - std::chrono::minutes(60 - i));  // t0 the oldest
    }
    std::ofstream(own / "old.png") << "x";
    // One day past the limit of 30 days, so its age alone removes it.
    std::filesystem::last_write_time(own / "old.png", now - std::chrono::hours(24 * 31));
    std::ofstream(own / "notes.txt") << "x";
    std::filesystem::last_write_time(own / "notes.txt", now - std::chrono::hours(24 * 400));
    // old.png goes first, by age. The other twenty hold 20000 bytes: after seven removals 13000
    // are still too many, after eight the 12000 left fit within 12800. So t0 to t7 go and the
    // count is nine.
    EXPECT_EQ(remembered::thumbs_prune_own(own.string(), 30 * 86'400, 12'800), 1 + 8);
    EXPECT_FALSE(std::filesystem::exists(own / "old.png"));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(std::filesystem::exists(own / ("t" + std::to_string(i) + ".png")), i >= 8) << i;
    EXPECT_TRUE(std::filesystem::is_directory(own / "folder.png"));
    EXPECT_TRUE(std::filesystem::exists(own / "notes.txt"));
    // A folder that is not there gives 0 and no error.
    EXPECT_EQ(remembered::thumbs_prune_own((dir.path / "gone").string(), 1, 1), 0);
}
