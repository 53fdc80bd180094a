// Backups and restores of real folders, compared byte for byte.
#include "apps/backupcore/tests/support.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace backupcore;
using namespace backupcore::test;

namespace {

// Runs real backups and restores and checks what comes back. make_home builds a home with the
// awkward cases, backed_up or the test itself puts it in a new repository, and compare walks the
// home and the restored folder side by side. Other tests build a small home around one case, such
// as a flipped byte, a tight descriptor limit, foreign owners or a failing write. Repositories are
// often reopened between steps, so that the check rests on what is on disk. Times set here carry
// nanoseconds, so a restore that rounds them shows up.
void set_mtime(const std::string& path, std::int64_t sec, bool link = false) {
    timespec t[2] = {{sec, 123456789}, {sec, 123456789}};
    // Without the flag a link's target would get the time: notes.txt would change through
    // link-to-notes, and the dangling link would fail.
    utimensat(AT_FDCWD, path.c_str(), t, link ? AT_SYMLINK_NOFOLLOW : 0);
}

void write_bytes(const std::string& path, const Bytes& b) {
    write_text(path, as_text(b));
}

// A home folder with the cases that matter: chunk bounds, odd names, links, modes.
std::string make_home(const std::string& name) {
    std::string h = fresh_dir(name);
    write_text(h + "/notes.txt", "remember the milk\n");
    write_text(h + "/empty", "");
    // One byte below, at and above 4096 and 65536, where a mistake at a bound would show, and one
    // larger file. The size is also the second argument, so the contents differ.
    for (std::size_t n : {4095, 4096, 4097, 65535, 65536, 65537, 200000})
        write_bytes(h + "/Data/size-" + std::to_string(n), pseudo_random(n, n));
    // The same arguments twice give two files of equal bytes, whose chunks the round trip expects
    // to be the same.
    write_bytes(h + "/Data/same-a", pseudo_random(70000, 1));
    write_bytes(h + "/Data/same-b", pseudo_random(70000, 1));
    write_text(h + "/Documents/Letters/dear.txt", std::string(10000, 'x'));
    // A lone \xe9 is not valid UTF-8, so this name can't be stored as plain text in the listing.
    write_text(h + "/Documents/caf\xe9.txt", "latin-1 name");
    write_text(h + "/Documents/photo.JPG", std::string(5000, 'j'));
    // A name of 200 bytes, within the 255 Linux file systems commonly allow.
    write_text(h + "/Documents/" + std::string(200, 'n'), "a long name");
    fs::create_directories(h + "/Empty Folder");
    write_text(h + "/bin/tool", "#!/bin/sh\n");
    // Set after writing, and with the set-user-ID bit, which comes back only from a restore with
    // same_owners.
    chmod((h + "/bin/tool").c_str(), 04755);
    chmod((h + "/Documents/Letters").c_str(), 0700);
    fs::create_symlink("notes.txt", h + "/link-to-notes");
    fs::create_symlink("/nowhere/at/all", h + "/dangling");
    // The link's text isn't valid UTF-8 either, the same case for targets as the one above for
    // names.
    fs::create_symlink("\xff\xfe", h + "/odd-link");
    write_text(h + "/.cache/big", "cache");
    // The signature of the cache folder convention: a backup leaves out this folder and what is in
    // it. NotCache below has a tag whose last digit differs, so it must be kept.
    write_text(h + "/Build/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
    write_text(h + "/Build/object.o", "o");
    write_text(h + "/NotCache/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc56");
    mkfifo((h + "/fifo").c_str(), 0600);
    // Times come last, because making an entry changes the time of its folder. Counting up gives
    // neighbours different times, so mixed-up times are noticed.
    std::int64_t t = 1700000000;
    for (auto& e : fs::recursive_directory_iterator(h)) set_mtime(e.path().string(), t++, e.is_symlink());
    for (auto d : {"/Data", "/Documents/Letters", "/Documents", "/bin", "/Empty Folder", "/NotCache"})
        set_mtime(h + d, t++);
    return h;
}

// Every difference between two trees: kind, bits, times, bytes and link text. Paths
// in `left_out` (relative, with a leading "/") are not expected in b.
void compare(const std::string& a, const std::string& b, const std::string& rel, std::vector<std::string>& diffs,
             const std::vector<std::string>& left_out = {"/.cache", "/Build"}) {
    // Only the names from a are filtered. If a left-out folder does turn up in b, the names differ
    // and the test fails.
    std::vector<std::string> names_a, names_b = list_names(b);
    for (auto& n : list_names(a))
        if (std::find(left_out.begin(), left_out.end(), rel + "/" + n) == left_out.end()) names_a.push_back(n);
    std::sort(names_a.begin(), names_a.end());
    std::sort(names_b.begin(), names_b.end());
    if (names_a != names_b) diffs.push_back(rel + ": names differ");
    for (auto& n : names_a) {
        std::string pa = a + "/" + n, pb = b + "/" + n, r = rel + "/" + n;
        struct stat sa{}, sb{};
        // A name missing on either side has already been reported as a difference of names, so the
        // rest of the walk just goes past it.
        if (lstat(pa.c_str(), &sa) || lstat(pb.c_str(), &sb)) continue;
        if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
            diffs.push_back(r + ": kind");
            continue;
        }
        // Links are left out, since Linux gives every link the same permission bits and they can't
        // be set.
        if (!S_ISLNK(sa.st_mode) && (sa.st_mode & 07777) != (sb.st_mode & 07777)) diffs.push_back(r + ": mode");
        if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
            diffs.push_back(r + ": mtime");
        if (S_ISREG(sa.st_mode) && read_text(pa) != read_text(pb)) diffs.push_back(r + ": bytes");
        if (S_ISLNK(sa.st_mode) && fs::read_symlink(pa) != fs::read_symlink(pb)) diffs.push_back(r + ": target");
        // The path from the top goes along, so messages and the entries of left_out are relative
        // to the whole tree, not to this folder.
        if (S_ISDIR(sa.st_mode)) compare(pa, pb, r, diffs, left_out);
    }
}

Backup_Options options_for(const std::string& home) {
    Backup_Options o;
    // The slash at the end is deliberate: the round trip expects the record to hold the home
    // without it.
    o.home = home + "/";
    o.host = "test-host";
    o.user = "tester";
    return o;
}

// A backup of the fixture home in a new repository.
struct Backed_Up {
    std::string home, dir;
    Repo_Ptr repo;
    Snapshot snap;
};
Backed_Up backed_up(const std::string& name) {
    Backed_Up b{make_home("home-" + name), fresh_dir("repo-" + name), nullptr, {}};
    b.repo = make_repo(b.dir);
    auto snap = backup(*b.repo, options_for(b.home));
    // An ASSERT needs a function returning void, so a failure here is only noted. Callers check
    // that snap.name isn't empty before going on.
    EXPECT_TRUE(snap) << b.repo->why;
    if (snap) b.snap = std::move(*snap);
    return b;
}

}  // namespace

TEST(Backup, RoundTripKeepsEveryByteModeAndTime) {
    std::string home = make_home("home-rt");
    std::string dir = fresh_dir("repo-rt");
    auto repo = make_repo(dir);
    Progress progress;
    auto o = options_for(home);
    // The counters are the test's own, so they can be read after the backup and compared with the
    // record's figures.
    o.progress = &progress;
    o.manifest = std::string(R"({"apps":[]})");
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;
    EXPECT_EQ(progress.phase.load(), Phase::Done);
    EXPECT_EQ(snap->home, home);
    EXPECT_EQ(snap->host, "test-host");
    // Nine sizes and doubles in Data, four files in Documents, notes.txt, empty, bin/tool and the
    // tag in NotCache make 17. Links, the fifo and the left-out folders don't count.
    EXPECT_EQ(snap->stats.files, 17);
    EXPECT_EQ(progress.files.load(), 17);
    EXPECT_EQ(snap->stats.new_files, 17);
    EXPECT_GT(snap->stats.stored, 0);
    EXPECT_FALSE(snap->manifest.empty());
    EXPECT_EQ(snap->excludes.size(), 38u);
    // The writer's lock must be gone once the backup returns, or the next one would find the
    // repository taken.
    EXPECT_FALSE(fs::exists(dir + "/locks/writer.json"));

    // Reading through a new Repo shows that the record and index are complete on disk and not just
    // in the first one's memory.
    auto again = reopen(dir);
    auto list = snapshots(*again);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].root, snap->root);
    std::string target = fresh_dir("restored-rt");
    Restore_Result res;
    // same_owners is needed for compare to pass: without it bin/tool would come back as 0755 and
    // be reported for its mode.
    ASSERT_EQ(restore_paths(*again, list[0], {"/"}, target, {.same_owners = true}, res), Error::None) << again->why;
    EXPECT_TRUE(res.failed.empty());
    EXPECT_EQ(res.files, 17);
    std::vector<std::string> diffs;
    compare(home, target, "", diffs);
    EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
    EXPECT_TRUE(list_names(dir + "/locks").empty());

    // The odd name is kept as bytes, stored as name64.
    Reader r(*again);
    auto docs = lookup(r, list[0], "Documents");
    auto tree = load_tree_hex(r, docs->tree);
    ASSERT_TRUE(tree);
    // The search takes the raw bytes of the name, although the listing keeps it in base64.
    ASSERT_TRUE(find_in(*tree, "caf\xe9.txt"));
    EXPECT_EQ(find_in(*tree, "caf\xe9.txt")->name64, b64(as_bytes("caf\xe9.txt")));
    auto same_a = lookup(r, list[0], "Data/same-a"), same_b = lookup(r, list[0], "Data/same-b");
    EXPECT_EQ(same_a->chunks, same_b->chunks);
    auto bound = lookup(r, list[0], "Data/size-4096");
    // Exactly 4096 bytes must be one chunk, with no empty second one behind it. The empty file has
    // no chunks at all.
    EXPECT_EQ(bound->chunks.size(), 1u);
    EXPECT_EQ(lookup(r, list[0], "empty")->chunks.size(), 0u);
}

// Files of a few megabytes each, read whole by eight threads at once, would each hold a
// buffer the size of the largest two chunks; under a budget the backup's buffers hold
// about the budget, whatever the threads, and every byte still comes back.
TEST(Backup, BuffersFollowTheMemoryBudgetNotTheThreads) {
    const std::string home = fresh_dir("home-budget");
    for (int i = 0; i < 16; ++i) {
        // The second argument differs for each file, so no two share chunks and all 96 MiB must
        // really be handled.
        Bytes data = pseudo_random(std::size_t{6} << 20, std::uint64_t(i) + 1);
        write_text(home + "/f" + std::to_string(i),
                   std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    for (int i = 0; i < 40; ++i) write_text(home + "/small/s" + std::to_string(i), std::string(1000 + i, 'x'));
    const std::string dir = fresh_dir("repo-budget");
    auto repo = make_repo(dir, false);
    auto o = options_for(home);
    o.threads = 8;
    o.memory_budget = std::int64_t{64} << 20;
    // The backup runs inside the lambda, so its result needs a variable outside. It starts as an
    // error and so can't pass the check below unless the backup sets it.
    std::expected<Snapshot, Error> snap = std::unexpected(Error::None);
    auto cost = testkit::cost_of([&] { snap = backup(*repo, o); });
    ASSERT_TRUE(snap) << repo->why;
    // 16 large files and 40 small ones.
    EXPECT_EQ(snap->stats.files, 56);
    if (testkit::heap_meter_available()) {
        // The budget of 64 MiB and 46 more for everything else. The limit is tested only where the
        // meter can count; the restore below is checked either way.
        EXPECT_LT(cost.peak_bytes, std::int64_t{110} << 20);
    }

    auto again = reopen(dir);
    std::string target = fresh_dir("restored-budget");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*again, snapshots(*again).back(), {"/"}, target, {}, res), Error::None) << again->why;
    std::vector<std::string> diffs;
    compare(home, target, "", diffs);
    EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
}

// The process's resident memory, now and at its highest since the mark was last reset, in bytes.
struct Resident {
    std::int64_t now = 0, peak = 0;
};
Resident resident() {
    Resident r;
    std::string status = read_text("/proc/self/status");
    auto field = [&](const char* name) -> std::int64_t {
        auto at = status.find(name);
        // atoll skips the spaces before the number and stops at the unit. The kernel gives kB, so
        // "VmRSS:  2048 kB" becomes 2097152 bytes; a field that isn't there gives 0.
        return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + std::strlen(name)) * 1024;
    };
    r.now = field("VmRSS:");
    r.peak = field("VmHWM:");
    return r;
}
bool reset_peak() {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    // Writing 5 to clear_refs sets the kernel's peak (VmHWM) back to the current resident size.
    // Without it an earlier test's higher peak would be measured.
    bool ok = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0) ::close(fd);
    return ok;
}

// Large files and small ones backed up by many threads: the process's resident memory
// grows by no more than the budget and a little over, whatever the budget.
TEST(Backup, ThePeakOfLargeFilesStaysWithinTheBudget) {
    const std::string home = fresh_dir("home-peak");
    for (int i = 0; i < 6; ++i) {
        // Numbers from 100 here and from 200 below keep all contents different, so nothing is
        // saved by finding a chunk already stored.
        Bytes data = pseudo_random(std::size_t{24} << 20, std::uint64_t(i) + 100);
        write_text(home + "/large/f" + std::to_string(i), as_text(data));
    }
    for (int i = 0; i < 24; ++i) {
        Bytes data = pseudo_random(std::size_t{2} << 20, std::uint64_t(i) + 200);
        write_text(home + "/middle/m" + std::to_string(i), as_text(data));
    }
    for (int i = 0; i < 200; ++i) write_text(home + "/small/s" + std::to_string(i), std::string(3000 + i, 'x'));
    for (std::int64_t budget_mib : {48, 160}) {
        SCOPED_TRACE(budget_mib);
        // Each budget gets a repository of its own. In a shared one the second backup would find
        // every chunk there and need little memory.
        const std::string dir = fresh_dir("repo-peak-" + std::to_string(budget_mib));
        auto repo = make_repo(dir, false);
        auto o = options_for(home);
        o.threads = 8;
        o.memory_budget = budget_mib << 20;
        if (!reset_peak()) GTEST_SKIP() << "this kernel can't reset the peak of resident memory";
        // Taken after the peak is reset, so that the growth measured is the backup's own and not
        // that of building the home.
        const Resident before = resident();
        auto snap = backup(*repo, o);
        const Resident after = resident();
        ASSERT_TRUE(snap) << repo->why;
        // 6 large, 24 middle and 200 small files.
        EXPECT_EQ(snap->stats.files, 230);
        // With a budget of 48 MiB the growth may reach 112 MiB, well below the 192 MiB of large
        // and middle files, so holding them all at once would fail.
        EXPECT_LE(after.peak - before.now, (budget_mib + 64) << 20)
            << "grew by " << ((after.peak - before.now) >> 20) << " MiB";
    }
}

TEST(Backup, SecondBackupOfUnchangedHomeWritesNoPack) {
    std::string home = make_home("home-dedup");
    std::string dir = fresh_dir("repo-dedup");
    auto repo = make_repo(dir);
    auto first = backup(*repo, options_for(home));
    ASSERT_TRUE(first);
    // Packs and index files are counted before the second backup, which must add neither.
    std::size_t packs = all_packs(*repo).size(), indexes = list_names(dir + "/index").size();
    auto second = backup(*repo, options_for(home));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stats.new_files, 0);
    EXPECT_EQ(second->stats.new_bytes, 0);
    EXPECT_EQ(second->stats.stored, 0);
    // The same root id means that every listing below it is the same too, since a listing holds
    // the ids of what is under it.
    EXPECT_EQ(second->root, first->root);
    EXPECT_EQ(second->parent, first->name);
    EXPECT_EQ(all_packs(*repo).size(), packs);
    EXPECT_EQ(list_names(dir + "/index").size(), indexes);

    // A touched file is read again and its chunks are found: no new data object.
    auto data_objects = [&] {
        // Opened anew each time, so objects are counted from the index on disk.
        auto r = reopen(dir);
        std::size_t n = 0;
        // Kind 0 is file data. Listings have kind 1 and may grow in number, since a new time
        // changes the listing that holds it.
        for (auto& [id, loc] : r->index) n += loc.kind == 0;
        return n;
    };
    std::size_t before = data_objects();
    // Only the time changes; the bytes stay as they were.
    set_mtime(home + "/Data/size-200000", 1800000000);
    auto third = backup(*repo, options_for(home));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->stats.new_files, 1);
    // The whole size counts as new because the file was read again, though none of its chunks had
    // to be stored.
    EXPECT_EQ(third->stats.new_bytes, 200000);
    EXPECT_EQ(data_objects(), before);
}

TEST(Backup, StopEndsWithCancelledAndNoRecord) {
    std::string home = make_home("home-stop");
    std::string dir = fresh_dir("repo-stop");
    auto repo = make_repo(dir);
    Progress progress;
    // Set before the start, so the backup is cancelled without depending on how fast it runs.
    progress.stop = true;
    auto o = options_for(home);
    o.progress = &progress;
    auto r = backup(*repo, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::Cancelled);
    // Neither a record nor an index file may be left, as either would speak of a backup that
    // didn't finish.
    EXPECT_TRUE(list_names(dir + "/snapshots").empty());
    EXPECT_TRUE(list_names(dir + "/index").empty());
    EXPECT_FALSE(fs::exists(dir + "/locks/writer.json"));
    // The same Repo is used again: a cancelled backup must leave it fit for another, which here
    // fails for its own reason.
    o.home = home + "/missing";
    progress.stop = false;
    EXPECT_EQ(backup(*repo, o).error(), Error::Read_Failed);
    EXPECT_EQ(repo->why, "can't read " + home + "/missing");
}

TEST(Backup, UnreadableFilesAreListedAndTheRestGoesOn) {
    if (geteuid() == 0) {  // root reads everything: run the case again as an ordinary user
        auto r = testkit::run_unprivileged("Backup.UnreadableFilesAreListedAndTheRestGoesOn");
        if (!r.started) GTEST_SKIP() << "an ordinary user can't run the test program here: " << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        return;
    }
    std::string home = fresh_dir("home-unreadable");
    // 205 files against a list that holds 200, so the bound is passed by five.
    for (int i = 0; i < 205; ++i) {
        // Counting from 1000 gives all names four digits, so their order as text is their order as
        // numbers.
        std::string p = home + "/f" + std::to_string(1000 + i);
        write_text(p, "secret");
        chmod(p.c_str(), 0);
    }
    write_text(home + "/readable", "fine");
    std::string dir = fresh_dir("repo-unreadable");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->skipped.size(), 200u);
    EXPECT_EQ(snap->skipped[0].path, "f1000");
    EXPECT_EQ(snap->skipped[0].why, "the file can't be read");
    // The 200th name in order: f1000 is the first, so f1199 is the last one listed and f1200 to
    // f1204 are not.
    EXPECT_EQ(snap->skipped[199].path, "f1199");
    EXPECT_EQ(snap->stats.files, 1);
}

TEST(Backup, BrowserProfileInUseIsListedAndKept) {
    std::string home = fresh_dir("home-profile");
    write_text(home + "/.config/browser/Default/Bookmarks", "{}");
    // The lock is a link whose text names a host and a process. The host is the one options_for
    // gives and the process is this test, which is running, so the profile counts as in use.
    fs::create_symlink("test-host-" + std::to_string(getpid()), home + "/.config/browser/SingletonLock");
    std::string dir = fresh_dir("repo-profile");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->open, std::vector<std::string>{".config/browser"});
    Reader r(*repo);
    EXPECT_TRUE(lookup(r, *snap, ".config/browser/Default/Bookmarks"));
    // The profile's files are kept, but the lock is not: restored, it would name a process that
    // has nothing to do with the profile.
    EXPECT_EQ(lookup(r, *snap, ".config/browser/SingletonLock").error(), Error::Not_Found);
}

TEST(Backup, MeasureCountsWhatABackupReads) {
    std::string home = make_home("home-measure");
    write_bytes(fresh_dir("big-outside") + "/big", pseudo_random(100000, 5));
    // A link to a large file outside the home. The count must stay at 17 and the bytes must not
    // grow by 100000, which shows that links aren't followed.
    fs::create_symlink(fs::path(getenv("HOME")) / "big-outside/big", home + "/link-to-big");
    Measure m = measure_home(home, builtin_excludes());
    EXPECT_EQ(m.files, 17);
    std::int64_t bytes = 0;
    for (auto& e : fs::recursive_directory_iterator(home))
        if (e.is_regular_file() && !e.is_symlink()) bytes += std::int64_t(e.file_size());
    EXPECT_EQ(m.bytes, bytes - 5 - 1 - 43);  // .cache/big, Build/object.o and its tag

    // Counted as a backup runs: a total shown is raised as the count passes it, never
    // lowered; a count asked to stop ends short.
    std::atomic<std::int64_t> below{10}, above{m.bytes + 1000};
    EXPECT_EQ(measure_home(home, builtin_excludes(), &below).bytes, m.bytes);
    EXPECT_EQ(below.load(), m.bytes);
    (void)measure_home(home, builtin_excludes(), &above);
    EXPECT_EQ(above.load(), m.bytes + 1000);
    const std::atomic<bool> stop{true};
    // Stop is set from the start, so not a single file is counted.
    EXPECT_EQ(measure_home(home, builtin_excludes(), nullptr, &stop).files, 0);
}

TEST(Restore, MergesAndMovesWhatItReplacesToTheTrash) {
    auto b = backed_up("merge");
    ASSERT_FALSE(b.snap.name.empty());
    auto& repo = b.repo;
    const Snapshot* snap = &b.snap;
    std::string target = fresh_dir("target-merge");
    std::string trash = std::string(getenv("HOME")) + "/.local/share/Trash";
    // An emptied Trash makes the names in it predictable; a leftover notes.txt would push this one
    // to notes.txt.2.
    fs::remove_all(trash);
    write_text(target + "/Documents/only-here.txt", "mine");
    write_text(target + "/notes.txt", "remember the eggs\n");                     // same size, other bytes
    write_text(target + "/Documents/Letters/dear.txt", std::string(10000, 'x'));  // same bytes, other time
    write_text(target + "/Empty Folder", "a file where a folder goes");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*repo, *snap, {""}, target, {}, res), Error::None) << repo->why;
    // This is dear.txt: its bytes are the same, so it is neither written again nor moved, only
    // given its time, as the check of st_mtim shows.
    EXPECT_EQ(res.unchanged, 1);
    // The other notes.txt and the file standing where Empty Folder goes. only-here.txt isn't in
    // the backup and stays where it is.
    EXPECT_EQ(res.moved, 2);
    EXPECT_EQ(read_text(target + "/Documents/only-here.txt"), "mine");
    EXPECT_EQ(read_text(target + "/notes.txt"), "remember the milk\n");
    EXPECT_TRUE(fs::is_directory(target + "/Empty Folder"));
    EXPECT_EQ(read_text(trash + "/files/notes.txt"), "remember the eggs\n");
    std::string info = read_text(trash + "/info/notes.txt.trashinfo");
    // Only the beginning is compared, since the deletion date depends on when the test runs. rfind
    // with position 0 returns 0 just when the text starts so.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + url_path(target + "/notes.txt") + "\nDeletionDate=", 0), 0u) << info;
    struct stat st{};
    stat((target + "/Documents/Letters/dear.txt").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

    // A second restore finds everything in place.
    Restore_Result again;
    ASSERT_EQ(restore_paths(*repo, *snap, {"/"}, target, {}, again), Error::None);
    EXPECT_EQ(again.files, 0);
    EXPECT_EQ(again.moved, 0);
    // All 17 files now count as unchanged, dear.txt and the two replaced ones included, so the
    // first restore set their times right.
    EXPECT_EQ(again.unchanged, 17);

    // Another clash gets the next Trash name.
    write_text(target + "/notes.txt", "remember the bread\n");
    Restore_Result third;
    ASSERT_EQ(restore_as(*repo, *snap, "notes.txt", target + "/notes.txt", {}, third), Error::None);
    // notes.txt is taken in the Trash by the first clash, so both the file and its info get the
    // ending .2 and nothing there is overwritten.
    EXPECT_EQ(read_text(trash + "/files/notes.txt.2"), "remember the bread\n");
    EXPECT_TRUE(fs::exists(trash + "/info/notes.txt.2.trashinfo"));
}

TEST(Restore, PathsSkipsAndTopFolderBits) {
    auto b = backed_up("paths");
    ASSERT_FALSE(b.snap.name.empty());
    auto& repo = b.repo;
    const Snapshot* snap = &b.snap;
    std::string target = fresh_dir("target-paths");
    Restore_Options o;
    // A path from the top of the backup, not from the target, and without a slash in front.
    o.skip = {"Documents/Letters"};
    Restore_Result res;
    // Slashes around a path don't matter, since lookup strips them. Both paths land under the
    // target with their folders, not side by side by their last names.
    ASSERT_EQ(restore_paths(*repo, *snap, {"Documents", "/Data/size-4095/"}, target, o, res), Error::None);
    EXPECT_TRUE(fs::exists(target + "/Documents/photo.JPG"));
    EXPECT_FALSE(fs::exists(target + "/Documents/Letters"));
    EXPECT_EQ(read_text(target + "/Data/size-4095").size(), 4095u);
    EXPECT_EQ(res.files, 4);  // photo, the long name, caf\xe9 and size-4095
    // One missing path fails the whole call before anything is written: notes.txt is in the
    // backup, yet it must not appear in the target.
    EXPECT_EQ(restore_paths(*repo, *snap, {"missing", "notes.txt"}, target, o, res), Error::Not_Found);
    EXPECT_EQ(repo->why, "\u201cmissing\u201d isn't in this backup");
    EXPECT_FALSE(fs::exists(target + "/notes.txt"));
    // Listings can't hold a name "..", so such a path is simply not found and never gets to be a
    // path on disk.
    EXPECT_EQ(restore_paths(*repo, *snap, {"../../escape"}, target, o, res), Error::Not_Found);
    std::string dot = fresh_dir("target-dot") + "/x";
    Restore_Result r2;
    ASSERT_EQ(restore_as(*repo, *snap, ".", dot, {}, r2), Error::None);
    struct stat st{};
    stat(dot.c_str(), &st);
    // These are the bits lookup makes up for the top folder, not those of the home.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Restore, DamagedChunkFailsOnlyItsFile) {
    std::string home = fresh_dir("home-damaged");
    write_bytes(home + "/a-first", pseudo_random(30000, 1));
    write_bytes(home + "/b-broken", pseudo_random(30000, 2));
    write_bytes(home + "/c-last", pseudo_random(30000, 3));
    std::string dir = fresh_dir("repo-damaged");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    Reader r(*repo);
    auto broken = lookup(r, *snap, "b-broken");
    // From path to chunk id, from id to its place in the index, and from there to the pack, so the
    // byte flipped is inside b-broken's data and nowhere else.
    const Loc loc = repo->index.at(*parse_id(broken->chunks[0]));
    flip_byte(pack_path(dir, repo->packs[loc.pack]), loc.offset + 30);
    std::string target = fresh_dir("target-damaged");
    // A file already in the way shows that the old one is replaced only once the new one is
    // complete.
    write_text(target + "/b-broken", "what was there");
    auto again = reopen(dir);
    Restore_Result res;
    // One bad file isn't an error of the whole restore; it is listed in failed and the call still
    // returns None.
    ASSERT_EQ(restore_paths(*again, *snap, {"/"}, target, {}, res), Error::None);
    ASSERT_EQ(res.failed.size(), 1u);
    EXPECT_EQ(res.failed[0].path, target + "/b-broken");
    EXPECT_EQ(res.failed[0].why, "part of it is damaged on the backup drive");
    EXPECT_EQ(read_text(target + "/b-broken"), "what was there");
    // The files before and after the broken one, so the restore went on past it.
    EXPECT_EQ(res.files, 2);
    EXPECT_EQ(list_names(target).size(), 3u);  // no temporary file left
}

TEST(Restore, TamperedRecordsTreesAndKeysAreRefused) {
    auto b = backed_up("tamper");
    ASSERT_FALSE(b.snap.name.empty());
    const std::string& dir = b.dir;
    const Snapshot* snap = &b.snap;
    // A flipped record doesn't open and is invisible.
    std::string rec = dir + "/snapshots/" + snap->name;
    flip_byte(rec, -3);
    auto r1 = reopen(dir);
    EXPECT_TRUE(snapshots(*r1).empty());
    EXPECT_EQ(r1->why, "a backup's record doesn't open: " + snap->name);
    // Flipping the same byte again undoes the damage, so the next step deals with the tree alone.
    flip_byte(rec, -3);
    // A flipped tree pack: restoring the whole snapshot fails with Damaged.
    Reader rd(*r1);
    const Loc root_loc = r1->index.at(*parse_id(snap->root));
    std::string pack = pack_path(dir, r1->packs[root_loc.pack]);
    flip_byte(pack, root_loc.offset + 50);
    auto r2 = reopen(dir);
    Restore_Result res;
    // The root listing itself is unreadable here, so there is nothing to restore and the call
    // fails. A damaged folder further down is only reported, as the next test shows.
    EXPECT_EQ(restore_paths(*r2, *snap, {"/"}, fresh_dir("target-tamper"), {}, res), Error::Damaged);
    EXPECT_EQ(r2->why, "an object doesn't check out: " + snap->root);
    flip_byte(pack, root_loc.offset + 50);
    // A flipped index file doesn't open; a flipped key file doesn't unlock.
    std::string index = dir + "/index/" + list_names(dir + "/index")[0];
    flip_byte(index, 60);
    auto r3 = reopen(dir);
    EXPECT_TRUE(r3->index.empty());
    EXPECT_EQ(r3->why.rfind("an index file doesn't open: ", 0), 0u);
    std::string key = dir + "/keys/" + list_names(dir + "/keys")[0];
    std::string text = read_text(key);
    // The text searched for is 12 characters long, so adding 14 lands on the third character of
    // the wrapped key.
    auto at = text.find("\"wrapped\": \"") + 14;
    // Either way the letter becomes another one, and both belong to the base64 alphabet, so the
    // text still decodes but to a different key.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    write_text(key, text);
    auto locked = std::move(*open(dir));
    EXPECT_FALSE(unlock_with(*locked, as_bytes(password), Unlock_Any));
}

TEST(Restore, AFolderWhoseListingIsDamagedIsReportedAndTheRestComesBack) {
    std::string home = fresh_dir("home-badlist");
    write_text(home + "/Bad/inside.txt", "lost");
    write_text(home + "/Good/kept.txt", "kept");
    write_text(home + "/top.txt", "top");
    std::string dir = fresh_dir("repo-badlist");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    Loc loc;
    {
        Reader rd(*repo);
        auto bad = lookup(rd, *snap, "Bad");
        // The listing's place is copied out of the index, which is all the damage below needs.
        ASSERT_TRUE(bad);
        loc = repo->index.at(*parse_id(bad->tree));
    }
    // Only Bad's own listing is hit. Its entry in the root listing still reads, so the restore
    // knows the folder's name but not what was in it.
    flip_byte(pack_path(dir, repo->packs[loc.pack]), loc.offset + 30);
    auto again = reopen(dir);
    std::string target = fresh_dir("target-badlist");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*again, *snap, {""}, target, {}, res), Error::None) << again->why;
    ASSERT_EQ(res.failed.size(), 1u);
    EXPECT_EQ(res.failed[0].path, target + "/Bad");
    EXPECT_EQ(res.failed[0].why, "its list of files is damaged on the backup drive");
    EXPECT_EQ(read_text(target + "/Good/kept.txt"), "kept");
    EXPECT_EQ(read_text(target + "/top.txt"), "top");
    // inside.txt has its data intact, but without the listing nothing says that it exists or where
    // its chunks are.
    EXPECT_FALSE(fs::exists(target + "/Bad/inside.txt"));
}

TEST(Restore, ObjectsOfTheWrongKindAreRefused) {
    std::string home = fresh_dir("home-kinds");
    write_text(home + "/a", "the file's own bytes");
    std::string dir = fresh_dir("repo-kinds");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    Reader r(*repo);
    auto a = lookup(r, *snap, "a");
    ASSERT_TRUE(a);
    // A listing whose file points at a folder listing, and whose folder points at file data.
    Writer w = make_writer(*repo);
    Entry file = *a;
    file.chunks = {snap->root};
    // The size is made to fit the listing's length, so the file can be refused only for the kind
    // of its object and not for a wrong size.
    file.size = std::int64_t(repo->index.at(*parse_id(snap->root)).raw_len);
    Entry folder;
    folder.name = "d";
    folder.kind = "d";
    folder.mode = 0755;
    folder.tree = a->chunks[0];
    Tree crafted;
    // "a" before "d": a listing out of order would be turned down by names_sound before the kinds
    // were looked at.
    crafted.entries = {file, folder};
    auto root = add(w, 1, as_bytes(tree_json(crafted)), true);
    // flush writes out what the writer still holds, so that the restore can find the new listing.
    ASSERT_TRUE(root && flush(w));
    // The changed record exists only in memory. Restoring takes the record it is given, so none
    // has to be written.
    Snapshot s = *snap;
    s.root = hex_bytes(*root);
    std::string target = fresh_dir("target-kinds");
    Restore_Result res;
    // Bad data costs only that file, so the call returns None; a folder that is itself asked for
    // and has no listing makes the call fail below.
    ASSERT_EQ(restore_as(*repo, s, "a", target + "/a", {}, res), Error::None);
    ASSERT_EQ(res.failed.size(), 1u);
    EXPECT_EQ(res.failed[0].why, "part of it is damaged on the backup drive");
    EXPECT_FALSE(fs::exists(target + "/a"));
    EXPECT_EQ(restore_as(*repo, s, "d", target + "/d", {}, res), Error::Damaged);
    EXPECT_EQ(repo->why, "an object isn't the kind its entry says (file data): " + a->chunks[0]);
}

TEST(Restore, APathThroughALinkAnEarlierRestorePutThereStaysInside) {
    std::string outside = fresh_dir("planted-outside");
    std::string home = fresh_dir("home-planted");
    // The first backup holds lnk as a link to a folder outside the target, the second holds lnk as
    // a real folder with a file in it.
    fs::create_symlink(outside, home + "/lnk");
    std::string dir = fresh_dir("repo-planted");
    auto repo = make_repo(dir);
    auto with_link = backup(*repo, options_for(home));
    ASSERT_TRUE(with_link);
    fs::remove(home + "/lnk");
    write_text(home + "/lnk/planted", "inside");
    auto with_folder = backup(*repo, options_for(home));
    ASSERT_TRUE(with_folder);

    // Asked for the whole backup, the restore meets lnk as an entry; asked for lnk/planted, it
    // meets it only as a folder on the way. Both must replace the link.
    for (bool whole : {false, true}) {
        std::string target = fresh_dir("target-planted");
        Restore_Result res;
        ASSERT_EQ(restore_paths(*repo, *with_link, {"/"}, target, {}, res), Error::None);
        ASSERT_TRUE(fs::is_symlink(target + "/lnk"));
        std::vector<std::string> paths =
            whole ? std::vector<std::string>{"/"} : std::vector<std::string>{"lnk/planted"};
        ASSERT_EQ(restore_paths(*repo, *with_folder, paths, target, {}, res), Error::None) << repo->why;
        // Had the link been followed, planted would have been written here.
        EXPECT_TRUE(fs::is_empty(outside)) << (whole ? "whole" : "partial");
        EXPECT_FALSE(fs::is_symlink(target + "/lnk"));
        EXPECT_EQ(read_text(target + "/lnk/planted"), "inside");
    }
}

TEST(Restore, HardLinksFifosHolesAndOwnersComeBack) {
    std::string home = fresh_dir("home-kinds2");
    write_text(home + "/a", "one file, three names");
    fs::create_directories(home + "/sub");
    ASSERT_EQ(link((home + "/a").c_str(), (home + "/b").c_str()), 0);
    // With /sub/c this makes three names for one file, across two folders, so the link must be
    // remembered beyond the folder it was first seen in.
    ASSERT_EQ(link((home + "/a").c_str(), (home + "/sub/c").c_str()), 0);
    // Names in folders that are done with before the next name comes.
    write_text(home + "/x/first", "two names in two folders");
    fs::create_directories(home + "/y");
    ASSERT_EQ(link((home + "/x/first").c_str(), (home + "/y/second").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "/pipe").c_str(), 0640), 0);
    {
        int fd = ::open((home + "/sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 24 MiB of hole with 18 bytes at 12 MiB, so there is a hole before the data and one after
        // it, up to the end.
        ASSERT_EQ(ftruncate(fd, 24 << 20), 0);
        ASSERT_EQ(pwrite(fd, "data in the middle", 18, 12 << 20), 18);
        close(fd);
    }
    write_text(home + "/owned", "someone else's");
    bool root = geteuid() == 0;
    if (root) {
        // Only root may give files away; the checks of owners below have the same condition.
        ASSERT_EQ(chown((home + "/owned").c_str(), 1234, 5678), 0);
    }
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = home + "/sock";
    // Strictly less, so that one zero byte of addr remains behind the path to end it.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size());
    // bind makes the socket's file in the home. The backup must list it as skipped and go on.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    std::string dir = fresh_dir("repo-kinds2");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    close(sock);
    ASSERT_TRUE(snap) << repo->why;
    ASSERT_EQ(snap->skipped.size(), 1u);
    EXPECT_EQ(snap->skipped[0].path, "sock");
    EXPECT_EQ(snap->skipped[0].why, "a socket can't be backed up");

    std::string target = fresh_dir("target-kinds2");
    Restore_Result res;
    // same_owners matters only to the file owned by 1234 and 5678, and only as root.
    ASSERT_EQ(restore_paths(*repo, *snap, {"/"}, target, {.same_owners = true}, res), Error::None) << repo->why;
    EXPECT_TRUE(res.failed.empty());
    struct stat a{}, b{}, c{}, pipe{}, sparse{}, owned{};
    ASSERT_EQ(lstat((target + "/a").c_str(), &a), 0);
    ASSERT_EQ(lstat((target + "/b").c_str(), &b), 0);
    ASSERT_EQ(lstat((target + "/sub/c").c_str(), &c), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_ino, c.st_ino);
    // Exactly three: a fourth would be a temporary name left behind.
    EXPECT_EQ(a.st_nlink, 3u);
    EXPECT_EQ(read_text(target + "/sub/c"), "one file, three names");
    struct stat first{}, second{};
    ASSERT_EQ(lstat((target + "/x/first").c_str(), &first), 0);
    ASSERT_EQ(lstat((target + "/y/second").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    ASSERT_EQ(lstat((target + "/pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(pipe.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat((target + "/sparse").c_str(), &sparse), 0);
    EXPECT_EQ(sparse.st_size, 24 << 20);
    // st_blocks counts units of 512 bytes, so this allows less than 512 KiB on disk for a file of
    // 24 MiB.
    EXPECT_LT(sparse.st_blocks, 1024) << "the holes came back filled";
    std::string bytes = read_text(target + "/sparse");
    EXPECT_EQ(bytes.substr(12 << 20, 18), "data in the middle");
    // Everything before 12 MiB must read as zeros, so the data came back at its own place.
    EXPECT_EQ(bytes.find_first_not_of('\0'), std::size_t(12 << 20));
    ASSERT_EQ(lstat((target + "/owned").c_str(), &owned), 0);
    if (root) {
        EXPECT_EQ(owned.st_uid, 1234u);
        EXPECT_EQ(owned.st_gid, 5678u);
    }
    // A second restore finds every name in place; as root without the backup's owners, but
    // for the file of someone else's, which isn't given to the target's owner but replaced.
    Restore_Result again;
    ASSERT_EQ(restore_paths(*repo, *snap, {"/"}, target, {}, again), Error::None);
    EXPECT_EQ(again.files, root ? 1 : 0);
    EXPECT_EQ(again.moved, root ? 1 : 0);
}

// A tree deeper than the descriptors a process may hold (1,024 by default) comes back
// whole, its folders' bits and times too: a restore doesn't keep one open per level, also
// while a large file deep down is still being written as the walk climbs back up.
TEST(Restore, ATreeDeeperThanTheDescriptorLimitComesBack) {
    const int depth = 2000;
    const Bytes large = pseudo_random(std::size_t{40} << 20, 7);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Making the backup needs more descriptors than levels, here 2512; where the hard limit is
    // lower, the tree can't be prepared.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < rlim_t(depth) + 512)
        GTEST_SKIP() << "the backup of the tree needs more descriptors than this system allows";
    std::string home = fresh_dir("home-deeper");
    {
        int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            // Levels 0, 250 and so on up to 1750 hold a file, eight in all.
            if (i % 250 == 0) {
                int f = openat(fd, "file", O_WRONLY | O_CREAT, 0640);
                ASSERT_EQ(write(f, "level ", 6), 6);
                // The level's number makes the contents differ; equal files would hide one
                // restored in place of another.
                ASSERT_EQ(write(f, &i, sizeof i), ssize_t(sizeof i));
                // The deepest file is the large one, so its writing is still going on while the
                // walk is already on its way back up.
                if (i == 1750) ASSERT_EQ(write(f, large.data(), large.size()), ssize_t(large.size()));
                close(f);
            }
            ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            // Some folders get bits other than 0755, so that bits which were never set, or set at
            // the wrong level, are noticed.
            if (i % 250 == 0) fchmod(next, 0710);
            // The parent is closed once the child is open, so building the tree takes only a few
            // descriptors at a time.
            close(fd);
            fd = next;
        }
        close(fd);
    }
    std::string dir = fresh_dir("repo-deeper");
    auto repo = make_repo(dir);
    rlimit wide = before;
    // Without a hard limit, 8000 descriptors are asked for; otherwise as many as are allowed.
    wide.rlim_cur = before.rlim_max == RLIM_INFINITY ? rlim_t(depth) * 4 : before.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wide), 0);
    auto o = options_for(home);
    o.threads = 4;
    auto snap = backup(*repo, o);
    ASSERT_TRUE(snap) << repo->why;
    // 2000 folders and the home itself.
    EXPECT_EQ(snap->stats.dirs, depth + 1);
    // The message is built only when the check fails, so skipped[0] isn't touched while the list
    // is empty.
    EXPECT_TRUE(snap->skipped.empty()) << snap->skipped[0].path << ": " << snap->skipped[0].why;

    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::string target = fresh_dir("target-deeper");
        rlimit narrow = before;
        // 1024 descriptors for 2000 levels: one held open per level would run out about halfway
        // down.
        narrow.rlim_cur = 1024;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &narrow), 0);
        Restore_Options ro;
        ro.threads = threads;  // one: the large file's writing lasts while the walk climbs back
        Restore_Result res;
        Error e = restore_paths(*repo, *snap, {"/"}, target, ro, res);
        // Put back before the result is checked, because a failing ASSERT leaves the test at once
        // and the narrow limit would stay for the tests after it.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        ASSERT_EQ(e, Error::None) << repo->why;
        EXPECT_TRUE(res.failed.empty()) << res.failed[0].path << ": " << res.failed[0].why;
        EXPECT_EQ(res.files, depth / 250);
        // Level by level through descriptors: the paths are longer than a path may be.
        int a = ::open(home.c_str(), O_RDONLY | O_DIRECTORY), b = ::open(target.c_str(), O_RDONLY | O_DIRECTORY);
        int level = 0;
        for (; level < depth && a >= 0 && b >= 0; ++level) {
            struct stat sa{}, sb{};
            if (level % 250 == 0) {
                ASSERT_EQ(fstatat(b, "file", &sb, AT_SYMLINK_NOFOLLOW), 0) << level;
                ASSERT_EQ(fstatat(a, "file", &sa, AT_SYMLINK_NOFOLLOW), 0);
                EXPECT_EQ(sb.st_size, sa.st_size) << level;
                EXPECT_EQ(sb.st_mode & 07777, 0640u) << level;
            }
            ASSERT_EQ(fstatat(a, "d", &sa, AT_SYMLINK_NOFOLLOW), 0);
            ASSERT_EQ(fstatat(b, "d", &sb, AT_SYMLINK_NOFOLLOW), 0) << level;
            EXPECT_EQ(sb.st_mode & 07777, sa.st_mode & 07777) << level;
            EXPECT_EQ(sb.st_mtim.tv_sec, sa.st_mtim.tv_sec) << level;
            EXPECT_EQ(sb.st_mtim.tv_nsec, sa.st_mtim.tv_nsec) << level;
            for (int* fd : {&a, &b}) {
                // Both sides go down one level together, each closing the folder it leaves.
                // O_NOFOLLOW refuses a link standing where a folder should be.
                int next = openat(*fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                close(*fd);
                *fd = next;
            }
        }
        // The loop also ends when a folder can't be opened, so only a full count shows that the
        // tree is complete.
        EXPECT_EQ(level, depth);
        close(a);
        close(b);
    }
}

TEST(Restore, DeepFoldersComeBack) {
    // Deeper than a path may be long: everything goes through folder descriptors.
    std::string home = fresh_dir("home-deep");
    // 800 levels of "deeper/" make 5600 bytes, past the 4096 Linux allows for one path.
    const int depth = 800;
    {
        int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(mkdirat(fd, "deeper", 0755), 0);
            int next = openat(fd, "deeper", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        int f = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(f, "at the bottom", 13), 13);
        close(f);
        close(fd);
    }
    std::string dir = fresh_dir("repo-deep");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap) << repo->why;
    // The home itself counts as a folder too.
    EXPECT_EQ(snap->stats.dirs, depth + 1);
    std::string target = fresh_dir("target-deep");
    Restore_Result res;
    ASSERT_EQ(restore_paths(*repo, *snap, {"/"}, target, {}, res), Error::None) << repo->why;
    EXPECT_EQ(res.files, 1);
    int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        int next = openat(fd, "deeper", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    // A missing level gives -1 and ends the loop early, which is caught here.
    ASSERT_GE(fd, 0);
    // Zeroed, so the 13 bytes read end in a NUL and can be compared as text.
    char buf[32] = {};
    int f = openat(fd, "bottom", O_RDONLY);
    EXPECT_EQ(read(f, buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "at the bottom");
    close(f);
    close(fd);
}

// A backup whose entries carry set-user-ID and set-group-ID bits and other users' owners,
// restored into a folder of another user: what comes back is that user's and has no set-id
// bits, the folders made on the way too; asked to, it keeps what it was backed up with.
// As root, and again as an ordinary user, who can't give files away but can set the bits.
TEST(Restore, SetIdBitsAndOtherOwnersComeBackOnlyWhenAsked) {
    const bool root = geteuid() == 0;
    if (root) {
        // The same test is started again as an ordinary user, and this run as root goes on after
        // it. If that can't be done it is only printed, as the cases below still hold for root.
        auto r = testkit::run_unprivileged("Restore.SetIdBitsAndOtherOwnersComeBackOnlyWhenAsked");
        if (r.started) {
            EXPECT_EQ(r.status, 0) << r.output;
        } else {
            std::printf("an ordinary user can't run the test program here: %s\n", r.output.c_str());
        }
    }
    const std::string home = fresh_dir("home-setid");
    write_text(home + "/tools/run-as-owner", "#!/bin/sh\n");
    write_text(home + "/tools/shared/group-file", "g");
    ASSERT_EQ(mkfifo((home + "/tools/pipe").c_str(), 0600), 0);
    fs::create_symlink("run-as-owner", home + "/tools/link");
    const uid_t other = 1234;
    for (const char* p :
         {"/tools", "/tools/run-as-owner", "/tools/shared", "/tools/shared/group-file", "/tools/pipe", "/tools/link"}) {
        if (!root) continue;
        // lchown changes the link itself; chown would go through it to run-as-owner.
        ASSERT_EQ(::lchown((home + p).c_str(), other, other), 0) << p;
    }
    // After the owners: giving a file away clears its set-id bits.
    ASSERT_EQ(chmod((home + "/tools/run-as-owner").c_str(), 06777), 0);
    ASSERT_EQ(chmod((home + "/tools/shared/group-file").c_str(), 02755), 0);
    ASSERT_EQ(chmod((home + "/tools/shared").c_str(), 03775), 0);
    ASSERT_EQ(chmod((home + "/tools/pipe").c_str(), 04640), 0);
    const std::string dir = fresh_dir("repo-setid");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap) << repo->why;

    struct Case {
        const char* what;
        bool same_owners;
        const char* path;  // restored into the home's folder Restored/deeper, which isn't there yet
    };
    for (const Case c :
         {Case{"the whole folder", false, "tools"}, Case{"one file in it", false, "tools/shared/group-file"},
          Case{"the whole folder, as it was", true, "tools"}}) {
        SCOPED_TRACE(c.what);
        const std::string into = fresh_dir("into-setid");
        // As root the folder gets an owner that is neither root nor the 1234 of the backup, so
        // each of the three possible owners can be told apart afterwards.
        const uid_t owner = root ? 4242 : geteuid();
        const gid_t group = root ? 4343 : getegid();
        if (root) {
            ASSERT_EQ(::chown(into.c_str(), owner, group), 0);
        }
        // Neither Restored nor deeper exists yet, so the restore has to make both and give them to
        // the owner of the folder they are in.
        const std::string target = into + "/Restored/deeper";
        Restore_Result res;
        ASSERT_EQ(restore_paths(*repo, *snap, {c.path}, target, {.same_owners = c.same_owners}, res), Error::None)
            << repo->why;
        EXPECT_TRUE(res.failed.empty()) << res.failed.size();
        for (const std::string made : {"/Restored", "/Restored/deeper", "/Restored/deeper/tools"}) {
            struct stat st{};
            ASSERT_EQ(::lstat((into + made).c_str(), &st), 0) << made;
            // With same_owners the restored tools folder keeps the owner from the backup. The two
            // made on the way aren't in the backup, so they belong to the target's owner in every
            // case.
            if (!c.same_owners || made != "/Restored/deeper/tools") {
                EXPECT_EQ(st.st_uid, owner) << made;
                EXPECT_EQ(st.st_gid, group) << made;
            }
        }
        struct Seen {
            const char* path;
            mode_t bits;  // as backed up
        };
        for (const Seen e : {Seen{"run-as-owner", 06777}, Seen{"shared/group-file", 02755}, Seen{"shared", 03775},
                             Seen{"pipe", 04640}, Seen{"link", 0}}) {
            // The case of a single file brings back only that file, so the other entries aren't
            // there to look at.
            if (std::string_view(c.path).ends_with("group-file") && std::string_view(e.path) != "shared/group-file")
                continue;
            SCOPED_TRACE(e.path);
            struct stat st{};
            ASSERT_EQ(::lstat((target + "/tools/" + e.path).c_str(), &st), 0);
            // The link has no bits of its own to check, only owners.
            if (e.bits) {
                // The mask drops set-user-ID and set-group-ID but keeps the sticky bit: 06777
                // becomes 0777 and 03775 becomes 01775.
                EXPECT_EQ(st.st_mode & 07777, c.same_owners ? e.bits : e.bits & 01777);
            }
            // An ordinary user can't give files away, so even with same_owners the files stay that
            // user's.
            EXPECT_EQ(st.st_uid, c.same_owners && root ? other : owner);
            EXPECT_EQ(st.st_gid, c.same_owners && root ? other : group);
        }
    }
}

TEST(Restore, WriteFailureStopsAndLeavesNoTemporaryFile) {
    std::string home = fresh_dir("home-full");
    write_bytes(home + "/big", pseudo_random(50000, 1));
    std::string dir = fresh_dir("repo-full");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    std::string target = fresh_dir("target-full");
    fault_after(5, Fault_Mode::Fail);  // three steps of the reading lock, the file, then its first write
    Restore_Result res;
    Error e = restore_paths(*repo, *snap, {"/"}, target, {}, res);
    // Turned off before the checks, since the fault would otherwise hit later writes, those of
    // other tests included.
    fault_after(0, Fault_Mode::Fail);
    EXPECT_EQ(e, Error::Write_Failed);
    EXPECT_EQ(repo->why, "couldn't write " + target + "/big (is the disk full?)");
    // Neither the file nor its unfinished temporary copy may stay behind.
    EXPECT_TRUE(list_names(target).empty());
}

TEST(Restore, FailuresPastTheTwoHundredthAreCountedNotListed) {
    std::string home = fresh_dir("home-many");
    // Each file has its own text and so its own chunk.
    for (int i = 0; i < 205; ++i) write_text(home + "/f" + std::to_string(1000 + i), "file " + std::to_string(i));
    write_text(home + "/zz-link-target", "");
    fs::create_symlink("f1000", home + "/zz-link");
    std::string dir = fresh_dir("repo-many");
    auto repo = make_repo(dir);
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap);
    Reader r(*repo);
    const Loc loc = repo->index.at(*parse_id(lookup(r, *snap, "f1000")->chunks[0]));
    fs::remove(pack_path(dir, repo->packs[loc.pack]));  // every file's data, not the listings
    std::string target = fresh_dir("target-many");
    Restore_Result res;
    auto again = reopen(dir);
    // Even with all the data gone, the restore runs to its end and returns None.
    ASSERT_EQ(restore_paths(*again, *snap, {"/"}, target, {}, res), Error::None);
    ASSERT_EQ(res.failed.size(), 200u);
    // The list stops at the 200th failure in order of names; f1200 to f1204 failed as well but
    // aren't in it.
    EXPECT_EQ(res.failed[199].path, target + "/f1199");
    EXPECT_EQ(res.files, 1);  // the empty file needs no chunk
    // It comes after all the failures in order and needs no data, so the restore didn't stop when
    // the list was full.
    EXPECT_TRUE(fs::is_symlink(target + "/zz-link"));
}

TEST(Restore, AFileReadForALook) {
    std::string home = fresh_dir("home-look");
    {
        int fd = ::open((home + "/sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 3 << 20), 0);
        // The data is at 1 MiB of 3, so 2 MiB of hole nearly reach to the end; a reader that
        // writes only data would make the file too short.
        ASSERT_EQ(pwrite(fd, "data in the middle", 18, 1 << 20), 18);
        close(fd);
    }
    fs::create_symlink("sparse", home + "/link");
    auto repo = make_repo(fresh_dir("repo-look"));
    auto snap = backup(*repo, options_for(home));
    ASSERT_TRUE(snap) << repo->why;
    Reader r(*repo);
    auto sparse = lookup(r, *snap, "sparse");
    ASSERT_TRUE(sparse);
    auto look = [&](const Entry& e, std::int64_t limit, bool keep_head, std::string& out) {
        const std::string path = home + "/../look";
        // The file lies beside the home, and removing the last one lets O_EXCL make an empty one
        // for each look.
        fs::remove(path);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        Error err = read_file_into(r, e, fd, limit, keep_head);
        close(fd);
        out = read_text(path);
        return err;
    };
    std::string got;
    // The limit of 8 MiB is above the file's 3 MiB, so all of it must come.
    ASSERT_EQ(look(*sparse, 8 << 20, false, got), Error::None);
    ASSERT_EQ(got.size(), std::size_t(3 << 20)) << "the hole at the end too";
    EXPECT_EQ(got.substr(1 << 20, 18), "data in the middle");
    EXPECT_EQ(got.find_first_not_of('\0'), std::size_t(1 << 20));
    // Over the limit with keep_head, just the first 100 bytes are kept; they lie in the hole and
    // so are zeros.
    EXPECT_EQ(look(*sparse, 100, true, got), Error::None);
    EXPECT_EQ(got, std::string(100, '\0'));
    // Without keep_head a file over the limit is refused, and nothing of it is written.
    EXPECT_EQ(look(*sparse, 100, false, got), Error::Cancelled);
    EXPECT_EQ(got, "");
    // Only a regular file has bytes to show. A link isn't followed to the file it names, although
    // sparse is in the same backup.
    EXPECT_EQ(look(*lookup(r, *snap, "link"), 100, true, got), Error::Not_Found);
}
