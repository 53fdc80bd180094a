// A restore into a folder another user owns, with that user swapping names under it, and
// a restore that an earlier one, killed part way, left its temporaries to.
#include "apps/backupcore/tests/support.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "testkit/testkit.hpp"

namespace restore_swap_test {

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

// The owner of the folder restored into, who swaps the names.
constexpr uid_t user = 4242;
constexpr gid_t user_group = 4343;

// One swap: at `step`, for the entry at `path`, the name is taken for a link to `to`
// made by the folder's owner; what stood there is kept under another name.
struct Swap {
    Restore_Step step = Restore_Step::Found;
    std::string path, to;
    bool done = false;
};
Swap swap;

void swap_now(Restore_Step step, const std::string& path) {
    // A link or FIFO is made under a temporary name beside its own.
    const bool temporary =
        swap.step == Restore_Step::Made && path.rfind(fs::path(swap.path).parent_path().string() + "/." +
                                                          fs::path(swap.path).filename().string() + ".tqb-",
                                                      0) == 0;
    if (swap.done || step != swap.step || (path != swap.path && !temporary)) return;
    swap.done = true;
    if (temporary)
        ::unlink(path.c_str());
    else
        ::rename(path.c_str(), (path + "-aside").c_str());
    ::symlink(swap.to.c_str(), path.c_str());
    if (geteuid() == 0) ::lchown(path.c_str(), user, user_group);
}

struct Seen {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::int64_t mtime = 0;
    std::vector<std::string> names;  // of a folder
    std::string text;                // of a file
    bool operator==(const Seen&) const = default;
};

Seen seen(const std::string& path) {
    struct stat st{};
    Seen s;
    if (::lstat(path.c_str(), &st) != 0) return s;
    s = {st.st_mode, st.st_uid, st.st_gid, std::int64_t(st.st_mtim.tv_sec), {}, {}};
    if (S_ISDIR(st.st_mode)) {
        for (auto& e : fs::directory_iterator(path)) s.names.push_back(e.path().filename().string());
        std::ranges::sort(s.names);
    } else if (S_ISREG(st.st_mode)) {
        s.text = read_text(path);
    }
    return s;
}

std::string kind_of(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    return S_ISREG(st.st_mode)    ? "file"
           : S_ISDIR(st.st_mode)  ? "folder"
           : S_ISFIFO(st.st_mode) ? "FIFO"
           : S_ISLNK(st.st_mode)  ? "link"
                                  : "other";
}

// Everything below a folder whose name has the shape of a restore's temporary.
std::vector<std::string> temporaries_below(const std::string& top) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(top))
        if (e.path().filename().string().find(".tqb-") != std::string::npos)
            out.push_back(e.path().string().substr(top.size()));
    std::ranges::sort(out);
    return out;
}

// A name swapped for a link out of the folder, at the moment the restore uses it again,
// changes nothing outside: not the bits, the owner, the times or the contents of the file
// or folder the link leads to. What the restore wanted stands in place after it (a file
// compared and then swapped is written anew, the link moved away, and counted as one
// brought back and one moved, not as one that was there). As root, into a folder of another
// user's, where the swap matters most; as an ordinary user too, which changes nothing here.
TEST(Restore_Swap, ANameSwappedForALinkOutLeavesWhatItLeadsToAlone) {
    const bool root = geteuid() == 0;
    const std::string home = fresh_dir("swap-home");
    write_text(home + "/notes.txt", "the backup's notes");
    ASSERT_EQ(::chmod((home + "/notes.txt").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((home + "/pipe").c_str(), 0666), 0);
    write_text(home + "/box/inside.txt", "in the box");
    ASSERT_EQ(::chmod((home + "/box").c_str(), 0777), 0);
    fs::create_symlink("notes.txt", home + "/link");
    const std::string dir = fresh_dir("swap-repo");
    auto repo = make_repo(dir);
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;

    struct Case {
        const char* what;
        const char* name;
        Restore_Step step;
        bool folder_outside;
        bool there;           // the entry stands in the folder before the restore
        const char* after;    // what stands at the name after the restore
        bool failed = false;  // the restore lists it as not restored
    };
    for (const Case c : {
             Case{"a file found, before it is read", "notes.txt", Restore_Step::Found, false, true, "file"},
             Case{"a file read and compared, before its bits", "notes.txt", Restore_Step::Compared, false, true,
                  "file"},
             Case{"a FIFO found, before its bits", "pipe", Restore_Step::Found, false, true, "FIFO"},
             Case{"a FIFO made, before its bits", "pipe", Restore_Step::Made, false, false, "nothing", true},
             // An ordinary user's link is theirs whoever made it: only root tells.
             Case{"a link made, before its owner", "link", Restore_Step::Made, false, false, root ? "nothing" : "link",
                  root},
             Case{"a folder found, before it is opened", "box", Restore_Step::Found, true, true, "folder"},
             Case{"a folder made, before it is opened", "box", Restore_Step::Made, true, false, "folder"},
         }) {
        SCOPED_TRACE(c.what);
        const std::string outside = fresh_dir("swap-outside");
        const std::string secret = c.folder_outside ? outside + "/etc" : outside + "/shadow";
        if (c.folder_outside) {
            fs::create_directories(secret);
            write_text(secret + "/passwd", "root:x:0:0");
            ASSERT_EQ(::chmod(secret.c_str(), 0755), 0);
        } else {
            write_text(secret, "root:secret");
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        }
        const Seen before = seen(secret);

        const std::string into = fresh_dir("swap-into");
        if (root) ASSERT_EQ(::chown(into.c_str(), user, user_group), 0);
        if (c.there) {
            if (std::string_view(c.name) == "notes.txt") {
                write_text(into + "/notes.txt", "the backup's notes");  // the same bytes, another time
            } else if (std::string_view(c.name) == "pipe") {
                ASSERT_EQ(::mkfifo((into + "/pipe").c_str(), 0600), 0);
            } else {
                fs::create_directories(into + "/" + c.name);
            }
            if (root) ASSERT_EQ(::lchown((into + "/" + c.name).c_str(), user, user_group), 0);
        }
        swap = {c.step, into + "/" + c.name, secret};
        on_restore_step(swap_now);
        Restore_Result res;
        const Error e = restore_paths(*repo, *snap, {"/"}, into, {.threads = 1}, res);
        on_restore_step(nullptr);
        ASSERT_EQ(e, Error::None) << repo->why;
        EXPECT_TRUE(swap.done);

        EXPECT_EQ(seen(secret), before);
        if (c.folder_outside) EXPECT_FALSE(fs::exists(secret + "/inside.txt"));
        EXPECT_EQ(kind_of(into + "/" + c.name), c.after);
        if (std::string_view(c.after) == "file") EXPECT_EQ(read_text(into + "/notes.txt"), "the backup's notes");
        if (std::string_view(c.after) == "folder") EXPECT_EQ(read_text(into + "/box/inside.txt"), "in the box");
        if (std::string_view(c.name) == "notes.txt") {
            EXPECT_EQ(res.unchanged, 0) << "the file compared no longer stood at its name";
            EXPECT_EQ(res.moved, 1);
        }
        if (std::string_view(c.after) == "FIFO" || std::string_view(c.after) == "file") {
            struct stat st{};
            ASSERT_EQ(::lstat((into + "/" + c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666u);
            if (root) EXPECT_EQ(st.st_uid, user);
        }
        ASSERT_EQ(res.failed.size(), c.failed ? 1u : 0u);
        if (c.failed) {
            EXPECT_EQ(res.failed[0].path, into + "/" + c.name);
            EXPECT_EQ(res.failed[0].why, "something else took its place while it was being restored");
        }
        EXPECT_TRUE(temporaries_below(into).empty()) << testing::PrintToString(temporaries_below(into));
    }
}

// The folder restored into, reached through a link: followed only when only root could
// have made it, as root; a link in a folder of another user's sends nothing elsewhere.
TEST(Restore_Swap, ALinkOnTheWayToTheTargetIsFollowedOnlyWhenRootMadeIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link away";
    const std::string home = fresh_dir("via-home");
    write_text(home + "/notes.txt", "notes");
    const std::string dir = fresh_dir("via-repo");
    auto repo = make_repo(dir);
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;
    for (const uid_t link_owner : {uid_t(0), user}) {
        SCOPED_TRACE(link_owner);
        const std::string outside = fresh_dir("via-outside");
        const std::string into = fresh_dir("via-into");
        ASSERT_EQ(::chown(into.c_str(), user, user_group), 0);
        fs::create_symlink(outside, into + "/away");
        ASSERT_EQ(::lchown((into + "/away").c_str(), link_owner, link_owner), 0);
        Restore_Result res;
        const Error e = restore_paths(*repo, *snap, {"/"}, into + "/away/Restored", {}, res);
        if (link_owner == 0) {
            EXPECT_EQ(e, Error::None) << repo->why;
            EXPECT_EQ(read_text(outside + "/Restored/notes.txt"), "notes");
        } else {
            EXPECT_EQ(e, Error::Write_Failed);
            EXPECT_EQ(repo->write_fault, Write_Fault::Link) << "not said to be a full disk";
            EXPECT_EQ(repo->why, into + "/away is a link, and a restore as root follows only the links root made");
            EXPECT_TRUE(fs::is_empty(outside));
        }
    }
}

// A restore killed part way, at any of its steps, leaves temporaries; the next restore
// removes those it made, as it goes through their folders, and brings everything back
// whole. Names of another shape, for entries the backup doesn't hold, and folders stay.
TEST(Restore_Swap, ARestoreKilledPartWayLeavesNoTemporariesAfterTheNext) {
    const std::string home = fresh_dir("killed-home");
    for (int i = 0; i < 6; ++i)
        write_text(home + "/dir" + std::to_string(i % 2) + "/file" + std::to_string(i),
                   as_text(pseudo_random(30000 + 9000 * std::size_t(i), std::uint64_t(i))));
    write_text(home + "/top.txt", as_text(pseudo_random(50000, 99)));
    ASSERT_EQ(::mkfifo((home + "/dir0/pipe").c_str(), 0644), 0);
    fs::create_symlink("file0", home + "/dir0/link");
    const std::string dir = fresh_dir("killed-repo");
    auto repo = make_repo(dir);
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;
    const std::vector<std::string> kept = {"/.top.txt.tqb-0123abc", "/.top.txt.tqb-0123abcg", "/.top.txt.tqb-0123ABCD",
                                           "/dir1/.elsewhere.tqb-0123abcd", "/dir1/.file1.tqb-0123abcd/in"};
    auto restore_all = [&](const std::string& into) {
        Restore_Result res;
        return restore_paths(*repo, *snap, {"/"}, into, {.threads = 2}, res);
    };
    fault_after(INT64_C(1) << 40, Fault_Mode::Fail);
    ASSERT_EQ(restore_all(fresh_dir("killed-count")), Error::None);
    const std::int64_t steps = (INT64_C(1) << 40) - fault_remaining();
    fault_after(0, Fault_Mode::Fail);
    int left_some = 0;
    for (std::int64_t step = 4; step < steps; step += std::max<std::int64_t>(1, steps / 12)) {
        SCOPED_TRACE(step);
        const std::string into = fresh_dir("killed-into");
        for (const std::string& k : kept) write_text(into + k, "mine");
        const pid_t pid = ::fork();
        if (pid == 0) {
            fault_after(step, Fault_Mode::Call, [] { ::raise(SIGKILL); });
            restore_all(into);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        if (temporaries_below(into).size() > kept.size()) ++left_some;

        ASSERT_EQ(restore_all(into), Error::None) << repo->why;
        std::vector<std::string> expected = kept;
        expected.back() = "/dir1/.file1.tqb-0123abcd";  // the folder, holding "in"
        std::ranges::sort(expected);
        EXPECT_EQ(temporaries_below(into), expected);
        for (auto& e : fs::recursive_directory_iterator(home)) {
            const std::string rel = e.path().string().substr(home.size());
            if (e.is_regular_file()) EXPECT_EQ(read_text(into + rel), read_text(e.path())) << rel;
        }
        EXPECT_EQ(kind_of(into + "/dir0/pipe"), "FIFO");
        EXPECT_EQ(fs::read_symlink(into + "/dir0/link"), "file0");
        for (const std::string& k : kept) EXPECT_EQ(read_text(into + k), "mine") << k;
    }
    EXPECT_GT(left_some, 0) << "no kill left a temporary: the steps miss the writes";
}

// HOME for a while: a root restore for a user it doesn't find in the password database
// takes HOME, when it is theirs, for their home.
struct Home_Guard {
    std::string was;
    bool had = false;
    explicit Home_Guard(const std::string& home) {
        if (const char* h = std::getenv("HOME")) {
            was = h;
            had = true;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~Home_Guard() {
        if (had)
            ::setenv("HOME", was.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
};

// As root into a home of another user's, a file or FIFO found where the backup's goes
// that has other names or another owner (another name of a file or FIFO of root's, or a
// file of root's moved in, with the backup's bytes and time) is replaced, never given the
// user's owner or the backup's bits: what it names elsewhere stays as it was. What is
// replaced goes to the user's bin in their home, which the restore makes theirs. A file of
// the user's own that is as the backup has it stays.
TEST(Restore_Swap, AnEntryWithOtherNamesOrAnotherOwnerIsReplacedNotChanged) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const std::int64_t when = 1794000000;
    const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    const std::string home = fresh_dir("others-home");
    for (const char* name : {"linked", "moved", "mine"}) {
        write_text(home + "/Documents/" + name, "the backup's bytes");
        ASSERT_EQ(::chmod((home + "/Documents/" + name).c_str(), 0666), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, (home + "/Documents/" + name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(::mkfifo((home + "/Documents/pipe").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((home + "/Documents/pipe").c_str(), 0666), 0);
    const std::string dir = fresh_dir("others-repo");
    auto repo = make_repo(dir);
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;

    const std::string into = fresh_dir("others-into");
    ASSERT_EQ(::chown(into.c_str(), user, user_group), 0);
    fs::create_directories(into + "/Documents");
    ASSERT_EQ(::chown((into + "/Documents").c_str(), user, user_group), 0);
    const std::string outside = fresh_dir("others-outside");
    for (const char* name : {"shadow", "moved"}) {
        write_text(outside + "/" + name, "the backup's bytes");
        ASSERT_EQ(::chmod((outside + "/" + name).c_str(), 0600), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, (outside + "/" + name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(::mkfifo((outside + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::link((outside + "/shadow").c_str(), (into + "/Documents/linked").c_str()), 0);
    ASSERT_EQ(::link((outside + "/fifo").c_str(), (into + "/Documents/pipe").c_str()), 0);
    ASSERT_EQ(::rename((outside + "/moved").c_str(), (into + "/Documents/moved").c_str()), 0);
    write_text(into + "/Documents/mine", "the backup's bytes");
    ASSERT_EQ(::chmod((into + "/Documents/mine").c_str(), 0666), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, (into + "/Documents/mine").c_str(), times, 0), 0);
    ASSERT_EQ(::chown((into + "/Documents/mine").c_str(), user, user_group), 0);
    const Seen shadow = seen(outside + "/shadow"), fifo = seen(outside + "/fifo");
    struct stat moved{};
    ASSERT_EQ(::lstat((into + "/Documents/moved").c_str(), &moved), 0);

    Restore_Result res;
    const Error e = [&] {
        const Home_Guard in_home(into);  // the folder is the user's home
        return restore_paths(*repo, *snap, {"Documents/linked", "Documents/pipe", "Documents/moved", "Documents/mine"},
                             into, {}, res);
    }();
    ASSERT_EQ(e, Error::None) << repo->why;
    EXPECT_EQ(seen(outside + "/shadow"), shadow);
    EXPECT_EQ(seen(outside + "/fifo"), fifo);
    EXPECT_EQ(res.files, 2);  // links and FIFOs are counted nowhere
    EXPECT_EQ(res.unchanged, 1);
    EXPECT_EQ(res.moved, 3);
    for (const char* name : {"linked", "pipe", "moved", "mine"}) {
        SCOPED_TRACE(name);
        struct stat st{};
        ASSERT_EQ(::lstat((into + "/Documents/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_nlink, 1u);
    }
    // The bin, theirs; what it holds is what stood there, as it was.
    const std::string bin = into + "/.local/share/Trash";
    struct stat st{};
    ASSERT_EQ(::lstat((bin + "/files/moved").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, moved.st_ino);
    EXPECT_EQ(st.st_uid, 0u);
    for (const std::string& p : {into + "/.local", into + "/.local/share", bin, bin + "/files", bin + "/info",
                                 bin + "/info/linked.trashinfo", bin + "/info/pipe.trashinfo"}) {
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, user) << p;
        EXPECT_EQ(st.st_gid, user_group) << p;
    }
}

}  // namespace restore_swap_test

namespace restore_swap_test {

// A backup of root's: a set-user-ID helper and a file only root reads.
struct Roots_Backup {
    Repo_Ptr repo;
    Snapshot snap;
};
constexpr std::int64_t helper_time = 1794000000;
const std::string helper_bytes = "#!/bin/sh\necho the real helper, which root runs\n";

Roots_Backup roots_backup() {
    const std::string home = fresh_dir("roots-home");
    write_text(home + "/tools/helper", helper_bytes);
    EXPECT_EQ(::chmod((home + "/tools/helper").c_str(), 04755), 0);
    const timespec t[2] = {{time_t(helper_time), 0}, {time_t(helper_time), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (home + "/tools/helper").c_str(), t, 0), 0);
    write_text(home + "/etc/shadow", "root:secret\n");
    EXPECT_EQ(::chmod((home + "/etc/shadow").c_str(), 0600), 0);
    Roots_Backup b{make_repo(fresh_dir("roots-repo")), {}};
    Backup_Options o;
    o.home = home;
    auto snap = backup(*b.repo, o);
    EXPECT_TRUE(snap.has_value()) << b.repo->why;
    if (snap) b.snap = *snap;
    return b;
}

// A folder of the user's, made where `in` is (a folder of root's, or one everyone can write
// to, sticky like /tmp).
std::string users_folder(const std::string& in, const char* name) {
    const std::string into = in + "/" + name;
    fs::create_directories(into);
    EXPECT_EQ(::chown(into.c_str(), user, user_group), 0);
    return into;
}

// A root restore with the backup's owners, into a folder the user made, where they put a
// file of the helper's size and time (their own bytes, or root's): the helper comes back
// with the backup's bytes as root's set-user-ID program, and only a file that already was
// root's, with the backup's bytes, is kept; what the user put there is never made root's
// nor given the bit. It is moved beside itself, the folder being no home of theirs, and no
// bin is made in it.
TEST(Restore_Swap, AFilePlantedWithTheBackupsSizeAndTimeIsNeverKeptAsRoots) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const Roots_Backup b = roots_backup();
    std::string planted = "#!/bin/sh\nid\n";
    planted.resize(helper_bytes.size(), '#');
    struct Case {
        const char* what;
        bool sticky;         // the user's folder is in one everyone can write to
        uid_t owner;         // of the file found
        mode_t mode;         // its bits
        bool backups_bytes;  // it holds the helper's bytes (else the user's)
        bool kept;
    };
    for (const Case c : {
             Case{"the user's bytes, theirs", false, user, 0755, false, false},
             Case{"the user's bytes, theirs, in a sticky folder", true, user, 0755, false, false},
             Case{"the helper's bytes, the user's", false, user, 04755, true, false},
             Case{"other bytes, root's", false, 0, 0755, false, false},
             Case{"the helper's bytes, root's", true, 0, 0755, true, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string in = fresh_dir("planted-in");
        if (c.sticky) ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
        const std::string into = users_folder(in, "restore-check");
        const std::string tools = users_folder(into, "tools");
        const std::string helper = tools + "/helper";
        write_text(helper, c.backups_bytes ? helper_bytes : planted);
        ASSERT_EQ(::chown(helper.c_str(), c.owner, c.owner == user ? user_group : 0), 0);
        ASSERT_EQ(::chmod(helper.c_str(), c.mode), 0);
        const timespec t[2] = {{time_t(helper_time), 0}, {time_t(helper_time), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, helper.c_str(), t, 0), 0);
        struct stat before{};
        ASSERT_EQ(::lstat(helper.c_str(), &before), 0);

        // In a sticky folder the restore keeps what it restores root's, and root's own bin
        // takes what it replaces.
        const std::string roots_bin = fresh_dir("planted-bin");
        Restore_Options o{.same_owners = true};
        if (c.sticky) o.trash = roots_bin;
        Restore_Result res;
        ASSERT_EQ(restore_paths(*b.repo, b.snap, {"tools"}, into, o, res), Error::None) << b.repo->why;
        const Seen now = seen(helper);
        EXPECT_EQ(now.text, helper_bytes);
        EXPECT_EQ(now.uid, 0u);
        EXPECT_EQ(now.gid, 0u);
        EXPECT_EQ(now.mode & 07777, 04755u);
        EXPECT_EQ(res.unchanged, c.kept ? 1 : 0);
        struct stat st{};
        ASSERT_EQ(::lstat(helper.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino == before.st_ino, c.kept);
        if (!c.kept) {
            const Seen aside = seen(c.sticky ? roots_bin + "/files/helper" : helper + " (before restore)");
            EXPECT_EQ(aside.text, c.backups_bytes ? helper_bytes : planted);
            EXPECT_EQ(aside.uid, c.owner);
            EXPECT_EQ(aside.mode & 07777, c.mode);
            EXPECT_EQ(res.moved, 1);
            EXPECT_EQ(res.beside, c.sticky ? 0 : 1);
        }
        EXPECT_FALSE(fs::exists(into + "/.local")) << "no bin in a folder that isn't a home";
    }
}

// A root restore of root's files into a folder a user made a moment before: what comes
// back is given to the folder's owner only when every folder from / down to it is root's or
// theirs and none can be written by anyone else. In a folder everyone can write to (sticky,
// like /tmp), or below another user's folder (one that was open to all while the user made
// theirs in it, closed again since), what comes back stays root's, the file only root reads
// unreadable by the user, and the result says whose the folder was and which folder on the
// way decided so.
TEST(Restore_Swap, AFolderOnTheWayThatIsntRootsOrTheOwnersDecidesNoOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const Roots_Backup b = roots_backup();
    constexpr uid_t other = 4444;
    struct Case {
        const char* what;
        mode_t in_mode;           // the folder of root's the way goes through
        uid_t between_owner;      // of a folder between it and the user's (0: none)
        mode_t between_mode;      // its bits now
        mode_t into_mode = 0755;  // the user's folder's
        bool given;
        const char* decided = "";  // the folder on the way that decided no owner, below `in`
        bool by_other = false;     // that folder is the other user's
    };
    for (const Case c : {
             Case{"in a folder of root's", 0755, 0, 0, 0755, true},
             Case{"in one everyone can write to, sticky", 01777, 0, 0, 0755, false, "."},
             Case{"in one everyone can write to", 0777, 0, 0, 0755, false, "."},
             Case{"in another user's folder, closed again", 0755, other, 0755, 0755, false, "b", true},
             Case{"in another user's folder, private", 01777, other, 0700, 0755, false, "b", true},
             Case{"in a folder of its owner's their group can write to", 0755, user, 0775, 0755, false, "b"},
             Case{"in a folder of its owner's", 0755, user, 0755, 0755, true},
             Case{"itself open to all", 0755, 0, 0, 0777, false, ""},
         }) {
        SCOPED_TRACE(c.what);
        const std::string in = fresh_dir("squat-in");
        ASSERT_EQ(::chmod(in.c_str(), c.in_mode), 0);
        std::string above = in;
        if (c.between_owner != 0) {
            above = in + "/b";
            fs::create_directories(above);
            ASSERT_EQ(::chown(above.c_str(), c.between_owner, c.between_owner == user ? user_group : other), 0);
        }
        const std::string into = users_folder(above, "rc");
        if (c.between_owner != 0) ASSERT_EQ(::chmod(above.c_str(), c.between_mode), 0);
        ASSERT_EQ(::chmod(into.c_str(), c.into_mode), 0);
        Restore_Result res;
        ASSERT_EQ(restore_paths(*b.repo, b.snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
        EXPECT_EQ(res.files, 1);
        for (const char* p : {"/etc", "/etc/shadow"}) {
            const Seen s = seen(into + p);
            EXPECT_EQ(s.uid, c.given ? user : 0) << p;
            EXPECT_EQ(s.gid, c.given ? user_group : 0) << p;
        }
        EXPECT_EQ(seen(into + "/etc/shadow").mode & 07777, 0600u);
        EXPECT_EQ(res.kept_from, c.given ? std::nullopt : std::optional<std::uint32_t>(user));
        EXPECT_EQ(res.given_to, c.given ? std::optional<std::uint32_t>(user) : std::nullopt);
        const std::string decided = *c.decided == 0 ? "" : std::string(c.decided) == "." ? in : in + "/" + c.decided;
        EXPECT_EQ(res.kept_at, decided);
        EXPECT_EQ(res.kept_at_owner, c.by_other ? std::optional<std::uint32_t>(other) : std::nullopt);
    }
}

// A root restore into a folder of a user's that stays root's (in one everyone can write to)
// replaces the user's file there: it is renamed beside itself, where its owner can reach
// it, never put into root's bin; and no bin is made there.
TEST(Restore_Swap, WhatAStayingRootsRestoreReplacesStaysInItsOwnersReach) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const Roots_Backup b = roots_backup();
    const std::string in = fresh_dir("reach-in");
    ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
    const std::string into = users_folder(in, "rc");
    const std::string etc = users_folder(into, "etc");
    write_text(etc + "/shadow", "the user's own\n");
    ASSERT_EQ(::chown((etc + "/shadow").c_str(), user, user_group), 0);
    const std::string roots_bin = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    Restore_Result res;
    ASSERT_EQ(restore_paths(*b.repo, b.snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
    EXPECT_EQ(res.kept_from, std::optional<std::uint32_t>(user));
    const Seen aside = seen(etc + "/shadow (before restore)");
    EXPECT_EQ(aside.text, "the user's own\n");
    EXPECT_EQ(aside.uid, user);
    EXPECT_EQ(res.moved, 1);
    EXPECT_EQ(res.beside, 1);
    EXPECT_EQ(res.for_owner, 1);
    EXPECT_EQ(res.bin_of, std::nullopt);
    EXPECT_FALSE(fs::exists(roots_bin + "/files/shadow")) << "nothing in root's bin";
    EXPECT_FALSE(fs::exists(into + "/.local")) << "no bin in the user's folder";
}

// A bin that an older root restore left root's in a home is given to the home's owner, and
// what a restore replaces goes into it.
TEST(Restore_Swap, ABinOfRootsInAHomeIsGivenToItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const Roots_Backup b = roots_backup();
    const std::string home = users_folder(fresh_dir("bin-in"), "home");
    const std::string bin = home + "/.local/share/Trash";
    for (const char* p : {"/files", "/info"}) fs::create_directories(bin + p);
    for (const std::string& p : {home + "/.local", home + "/.local/share"})
        ASSERT_EQ(::chown(p.c_str(), user, user_group), 0);
    for (const std::string& p : {bin, bin + "/files", bin + "/info"}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    write_text(home + "/etc/shadow", "theirs\n");
    for (const std::string& p : {home + "/etc", home + "/etc/shadow"})
        ASSERT_EQ(::chown(p.c_str(), user, user_group), 0);
    Restore_Result res;
    {
        const Home_Guard in_home(home);
        ASSERT_EQ(restore_paths(*b.repo, b.snap, {"etc"}, home, {}, res), Error::None) << b.repo->why;
    }
    EXPECT_EQ(res.moved, 1);
    EXPECT_EQ(res.beside, 0);
    EXPECT_EQ(read_text(bin + "/files/shadow"), "theirs\n");
    for (const std::string& p : {bin, bin + "/files", bin + "/info"}) EXPECT_EQ(seen(p).uid, user) << p;
}

// The POSIX ACL `text` ("u:4703:rwx,g::r-x,m::rwx,...") of a file or folder, access or default.
void set_acl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_from_text(text);
    ASSERT_NE(acl, nullptr) << text;
    EXPECT_EQ(acl_calc_mask(&acl), 0);
    EXPECT_EQ(acl_set_file(path.c_str(), type, acl), 0) << path << ": " << text;
    acl_free(acl);
}

// Accounts of the password and group databases the system doesn't have, made once: Ann,
// whose primary group is her own; Bob, whose primary group is Ann's too; Cid, the one member
// of the group "team".
constexpr uid_t ann = 4701, bob = 4702, cid = 4703;
constexpr gid_t anns_group = 4701, team = 4710;
bool accounts_made() {
    static const bool made = testkit::add_accounts(
        {"tvt-ann:x:4701:4701::/nonexistent:/usr/sbin/nologin", "tvt-bob:x:4702:4701::/nonexistent:/usr/sbin/nologin",
         "tvt-cid:x:4703:4703::/nonexistent:/usr/sbin/nologin"},
        {"tvt-ann:x:4701:", "tvt-cid:x:4703:", "tvt-team:x:4710:tvt-cid"});
    return made;
}

// A folder root or Ann owns is shared, by its ACL or through its group, with anyone but root
// and Ann who can write into it: what a root restore puts into a folder of Ann's inside it
// stays root's, and the result names the folder that decided so. A named entry that can't
// write (or whose write the mask takes away), or one for Ann herself, shares nothing.
TEST(Restore_Swap, AFolderSharedByItsAclOrThroughItsGroupsAccountsDecidesNoOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    if (!accounts_made()) GTEST_SKIP() << "no private mounts for the accounts";
    const Roots_Backup b = roots_backup();
    struct Case {
        const char* what;
        const char* in_acl;    // the ACL of the folder of root's the way goes through; none
        gid_t in_group;        // its group
        mode_t in_mode;        // its bits (an ACL's mask is set from its entries)
        const char* into_acl;  // the ACL of Ann's folder; none
        bool given;
        bool decided_in = false;  // the folder of root's decided no owner (else Ann's own)
    };
    for (const Case c : {
             Case{"a named group of another's can write", "u::rwx,g::r-x,g:4710:rwx,o::r-x", 0, 0755, nullptr, false,
                  true},
             Case{"two named users can write", "u::rwx,g::r-x,u:4702:rwx,u:4703:rwx,o::r-x", 0, 0755, nullptr, false,
                  true},
             Case{"its group is Ann's, which is Bob's primary group", nullptr, anns_group, 0775, nullptr, false, true},
             Case{"Ann's own folder names Cid", nullptr, 0, 0755, "u::rwx,g::r-x,u:4703:rwx,o::r-x", false},
             Case{"a named group can only read", "u::rwx,g::r-x,g:4710:r-x,o::r-x", 0, 0755, nullptr, true},
             Case{"Ann is named", "u::rwx,g::r-x,u:4701:rwx,o::r-x", 0, 0755, nullptr, true},
             Case{"the group is root's, alone", nullptr, 0, 0775, nullptr, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string in = fresh_dir("shared-in");
        ASSERT_EQ(::chown(in.c_str(), 0, c.in_group), 0);
        ASSERT_EQ(::chmod(in.c_str(), c.in_mode), 0);
        if (c.in_acl) set_acl(in, c.in_acl);
        const std::string into = in + "/rc";
        fs::create_directories(into);
        ASSERT_EQ(::chown(into.c_str(), ann, anns_group), 0);
        if (c.into_acl) set_acl(into, c.into_acl);
        Restore_Result res;
        ASSERT_EQ(restore_paths(*b.repo, b.snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
        for (const char* p : {"/etc", "/etc/shadow"}) EXPECT_EQ(seen(into + p).uid, c.given ? ann : 0) << p;
        EXPECT_EQ(res.kept_from, c.given ? std::nullopt : std::optional<std::uint32_t>(ann));
        EXPECT_EQ(res.kept_at, c.given || !c.decided_in ? "" : in);
    }
}

// Whether the user can read the file at `rel` below the folder, tried as them from a
// descriptor of that folder (the test's HOME above it is root's alone).
bool user_reads(const std::string& folder, const char* rel) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user_group, user_group, user_group) != 0 ||
            ::setresuid(user, user, user) != 0)
            ::_exit(2);
        ::_exit(::openat(dir, rel, O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    ::close(dir);
    int status = -1;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether what stands at the path has an ACL beyond its bits, or a default one.
bool has_acl_entries(const std::string& path) {
    bool extended = false;
    for (acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        acl_t acl = acl_get_file(path.c_str(), type);
        if (!acl) continue;
        extended = extended || (type == ACL_TYPE_ACCESS ? acl_equiv_mode(acl, nullptr) != 0 : acl_entries(acl) > 0);
        acl_free(acl);
    }
    return extended;
}

// A user's folder in one everyone can write to, which decides no owner, carrying the user's
// default ACL (as setfacl -m d:u:USER:rwx leaves it): what a root restore puts there stays
// root's with exactly the bits the backup recorded, nothing of that ACL handed down, so the
// user reads none of it — a 0640 file in a 0750 folder, a deeper folder, a FIFO — with the
// backup's owners kept too.
TEST(Restore_Swap, WhatStaysRootsInAFolderWithTheUsersDefaultAclIsntTheirsToRead) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const std::string home = fresh_dir("acl-roots-home");
    write_text(home + "/etc/app.conf", "db password 1234\n");
    write_text(home + "/etc/deeper/key", "key\n");
    ASSERT_EQ(::mkfifo((home + "/etc/pipe").c_str(), 0640), 0);
    for (const char* p : {"/etc/app.conf", "/etc/deeper/key", "/etc/pipe"})
        ASSERT_EQ(::chmod((home + p).c_str(), 0640), 0);
    for (const char* p : {"/etc", "/etc/deeper"}) ASSERT_EQ(::chmod((home + p).c_str(), 0750), 0);
    Roots_Backup b{make_repo(fresh_dir("acl-roots-repo")), {}};
    Backup_Options bo;
    bo.home = home;
    auto snap = backup(*b.repo, bo);
    ASSERT_TRUE(snap.has_value()) << b.repo->why;
    for (const bool same_owners : {false, true}) {
        SCOPED_TRACE(same_owners ? "the backup's owners" : "the folder's owner's");
        const std::string in = fresh_dir("acl-in");
        ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
        const std::string into = users_folder(in, "sq");
        set_acl(into, "u::rwx,g::r-x,o::r-x,u:4242:rwx", ACL_TYPE_DEFAULT);
        write_text(into + "/readable", "root's, which the ACL lets the user read\n");
        ASSERT_TRUE(user_reads(into, "readable")) << "the check can't tell";
        Restore_Result res;
        Restore_Options o{.same_owners = same_owners};
        ASSERT_EQ(restore_paths(*b.repo, *snap, {"etc"}, into, o, res), Error::None) << b.repo->why;
        EXPECT_EQ(res.files, 2);
        for (const char* p : {"/etc", "/etc/app.conf", "/etc/deeper", "/etc/deeper/key", "/etc/pipe"}) {
            const Seen s = seen(into + p);
            EXPECT_EQ(s.uid, 0u) << p;
            EXPECT_EQ(s.mode & 07777, S_ISDIR(s.mode) ? 0750u : 0640u) << p;
            EXPECT_FALSE(has_acl_entries(into + p)) << p;
        }
        EXPECT_FALSE(user_reads(into, "etc/app.conf"));
        EXPECT_FALSE(user_reads(into, "etc/deeper/key"));
    }
}

// A root restore into a user's folder that stays root's, where the user has taken the
// first hundred names a replaced file of theirs would go to (as a hundred restores before
// would have left them), or where the file's name is so long that none of them fits: each
// replaced file is renamed beside itself all the same, to the next free name or under the
// start of its own, and the restore goes through.
TEST(Restore_Swap, AReplacedFileFindsAFreeNameBesideItselfPastAHundredTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const std::string home = fresh_dir("beside-home");
    const std::string long_name(250, 'n');
    write_text(home + "/etc/letter", "the backup's\n");
    write_text(home + "/etc/" + long_name, "the backup's\n");
    Roots_Backup b{make_repo(fresh_dir("beside-repo")), {}};
    Backup_Options bo;
    bo.home = home;
    auto snap = backup(*b.repo, bo);
    ASSERT_TRUE(snap.has_value()) << b.repo->why;
    const std::string in = fresh_dir("beside-in");
    ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
    const std::string into = users_folder(in, "sq");
    const std::string etc = users_folder(into, "etc");
    for (const std::string& name : {std::string("letter"), long_name}) {
        write_text(etc + "/" + name, "the user's own\n");
        ASSERT_EQ(::chown((etc + "/" + name).c_str(), user, user_group), 0);
    }
    for (int i = 1; i <= 100; ++i)
        write_text(etc + "/letter (before restore" + (i == 1 ? std::string() : " " + std::to_string(i)) + ")",
                   "taken\n");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*b.repo, *snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
    EXPECT_EQ(res.files, 2);
    EXPECT_EQ(res.beside, 2);
    EXPECT_TRUE(res.failed.empty());
    EXPECT_EQ(read_text(etc + "/letter"), "the backup's\n");
    EXPECT_EQ(read_text(etc + "/letter (before restore 101)"), "the user's own\n");
    EXPECT_EQ(read_text(etc + "/" + long_name), "the backup's\n");
    EXPECT_EQ(read_text(etc + "/" + std::string(255 - 17, 'n') + " (before restore)"), "the user's own\n");
}

// The file a restore is about to read and compare, grown by whoever writes to it.
std::string growing;
void grow_now(Restore_Step step, const std::string& path) {
    if (step != Restore_Step::Found || path != growing) return;
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(300000, 'g');
}

// A file found with the backup's bytes but another time is read and compared: grown while
// that happens, it isn't counted as there already as it was, but written anew with the
// backup's bytes, what it had become moved away.
TEST(Restore_Swap, AFileWrittenToWhileItIsComparedIsWrittenAnew) {
    const std::string home = fresh_dir("grow-home");
    const std::string bytes(200000, 'b');
    write_text(home + "/big.bin", bytes);
    auto repo = make_repo(fresh_dir("grow-repo"));
    Backup_Options o;
    o.home = home;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;
    const std::string into = fresh_dir("grow-into");
    write_text(into + "/big.bin", bytes);  // the same bytes, another time
    if (geteuid() == 0) ASSERT_EQ(::chown(into.c_str(), user, user_group), 0);
    if (geteuid() == 0) ASSERT_EQ(::chown((into + "/big.bin").c_str(), user, user_group), 0);
    growing = into + "/big.bin";
    on_restore_step(grow_now);
    Restore_Result res;
    const Error e = restore_paths(*repo, *snap, {"/"}, into, {.threads = 1}, res);
    on_restore_step(nullptr);
    ASSERT_EQ(e, Error::None) << repo->why;
    EXPECT_EQ(res.unchanged, 0);
    EXPECT_EQ(res.files, 1);
    EXPECT_EQ(res.moved, 1);
    EXPECT_EQ(read_text(into + "/big.bin"), bytes);
}

namespace {

// The ACL `text` as it is, its mask too ("m::r-x"), not one calculated from its entries.
void set_acl_as_is(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_from_text(text);
    ASSERT_NE(acl, nullptr) << text;
    EXPECT_EQ(acl_set_file(path.c_str(), type, acl), 0) << path << ": " << text;
    acl_free(acl);
}

}  // namespace

// More ways a folder on the way may or may not be shared: a named user's write the mask takes
// away, a default ACL (which lets no one write into the folder itself), a named group that
// is no one's listed group but another account's primary one, an ACL two folders up, and
// Ann's own folder naming her own group, which Bob has as his primary group.
TEST(Restore_Swap, MoreAclsAndGroupsOnTheWayDecideAsTheyLetOthersWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    if (!accounts_made()) GTEST_SKIP() << "no private mounts for the accounts";
    const Roots_Backup b = roots_backup();
    struct Case {
        const char* what;
        const char* top_acl;     // the ACL of root's folder above the one below (as is); none
        const char* in_acl;      // the ACL of root's folder Ann's is in (as is); none
        const char* in_default;  // its default ACL; none
        const char* into_acl;    // the ACL of Ann's folder (as is); none
        bool given;
        int decided = 0;  // which folder decided no owner: 0 Ann's, 1 the one it's in, 2 the one above
    };
    for (const Case c : {
             Case{"a named user's write the mask takes away", nullptr, "u::rwx,u:4702:rwx,g::r-x,m::r-x,o::r-x",
                  nullptr, nullptr, true},
             Case{"a default ACL naming Bob", nullptr, nullptr, "u::rwx,u:4702:rwx,g::r-x,m::rwx,o::r-x", nullptr,
                  true},
             Case{"a named group that is only Bob's primary group", nullptr, "u::rwx,g::r-x,g:4701:rwx,m::rwx,o::r-x",
                  nullptr, nullptr, false, 1},
             Case{"a named user two folders up", "u::rwx,u:4702:rwx,g::r-x,m::rwx,o::r-x", nullptr, nullptr, nullptr,
                  false, 2},
             Case{"Ann's folder names her group, Bob's primary one", nullptr, nullptr, nullptr,
                  "u::rwx,g::r-x,g:4701:rwx,m::rwx,o::r-x", false, 0},
             Case{"Ann's folder's group bits, her group being Bob's primary one", nullptr, nullptr, nullptr,
                  "u::rwx,g::rwx,o::r-x", false, 0},
         }) {
        SCOPED_TRACE(c.what);
        const std::string top = fresh_dir("more-shared-top");
        if (c.top_acl) set_acl_as_is(top, c.top_acl);
        const std::string in = top + "/in";
        fs::create_directories(in);
        ASSERT_EQ(::chmod(in.c_str(), 0755), 0);
        if (c.in_acl) set_acl_as_is(in, c.in_acl);
        if (c.in_default) set_acl_as_is(in, c.in_default, ACL_TYPE_DEFAULT);
        const std::string into = in + "/rc";
        fs::create_directories(into);
        ASSERT_EQ(::chown(into.c_str(), ann, anns_group), 0);
        ASSERT_EQ(::chmod(into.c_str(), 0755), 0);
        if (c.into_acl) set_acl_as_is(into, c.into_acl);
        Restore_Result res;
        ASSERT_EQ(restore_paths(*b.repo, b.snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
        for (const char* p : {"/etc", "/etc/shadow"}) EXPECT_EQ(seen(into + p).uid, c.given ? ann : 0) << p;
        EXPECT_EQ(res.kept_from, c.given ? std::nullopt : std::optional<std::uint32_t>(ann));
        EXPECT_EQ(res.kept_at, c.given || c.decided == 0 ? "" : c.decided == 1 ? in : top);
    }
}

// A user's folder that decides no owner, set-group-ID and of the user's group, with their
// default ACL handing their group read: what stays root's is root's group's, with the
// backup's bits and no entry handed down, so the user reads none of it through their group.
TEST(Restore_Swap, WhatStaysRootsInASetGroupIdFolderOfTheUsersIsntTheirGroups) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores for another user";
    const std::string home = fresh_dir("sgid-roots-home");
    write_text(home + "/etc/app.conf", "db password 1234\n");
    ASSERT_EQ(::chmod((home + "/etc/app.conf").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((home + "/etc").c_str(), 0750), 0);
    Roots_Backup b{make_repo(fresh_dir("sgid-roots-repo")), {}};
    Backup_Options bo;
    bo.home = home;
    auto snap = backup(*b.repo, bo);
    ASSERT_TRUE(snap.has_value()) << b.repo->why;
    const std::string in = fresh_dir("sgid-in");
    ASSERT_EQ(::chmod(in.c_str(), 01777), 0);
    const std::string into = users_folder(in, "sq");
    ASSERT_EQ(::chmod(into.c_str(), 02775), 0);
    set_acl_as_is(into, "u::rwx,g::rwx,o::r-x,m::rwx,g:4343:r-x", ACL_TYPE_DEFAULT);
    Restore_Result res;
    ASSERT_EQ(restore_paths(*b.repo, *snap, {"etc"}, into, {}, res), Error::None) << b.repo->why;
    for (const char* p : {"/etc", "/etc/app.conf"}) {
        const Seen s = seen(into + p);
        EXPECT_EQ(s.uid, 0u) << p;
        EXPECT_EQ(s.mode & 07777, S_ISDIR(s.mode) ? 0750u : 0640u) << p;
        EXPECT_FALSE(has_acl_entries(into + p)) << p;
        struct stat st{};
        ASSERT_EQ(::lstat((into + p).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 0u) << p;
    }
    EXPECT_FALSE(user_reads(into, "etc/app.conf"));
}

}  // namespace restore_swap_test
