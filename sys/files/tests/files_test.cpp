/*
 * Exercises ini parsing, bounded reads and whole-file writes on real files, mostly in a temporary
 * folder made afresh for each test. Files are set up and checked largely through the plain stream,
 * stat and listing helpers below, so a fault in the code under test is not hidden by using the
 * same code to look for it. The write tests check the old or new content and also list the folder,
 * because a forgotten temporary would show only there. Cases that need lower privileges or a file
 * size limit run in a forked child, whose exit code carries the verdict back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "sys/files/atomic.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// must tell them apart also looks at the folder's names.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read back as soon as this returns.
void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Sorted because a directory iterator promises no order, which lets callers compare with a fixed
// list. Names that start with a dot are included, and so a leftover temporary is seen.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the permission bits with set-id and sticky, following a link to its target. A failed stat
// gives 0, which matches none of the modes expected in these tests.
unsigned mode_of(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}
TEST(FilesIni, SectionsAndComments) {
    // Three entries come out: `top` before any header, so its section is empty, then `Name` and
    // `k`. The carriage return must not stay in the section name, a '#' begins a comment only at
    // the start of a line, and the last line counts without a newline.
    auto ini = files::ini_parse("top = 0\n[Icon Theme]\r\nName = Hi # not a comment\n# note = no\n[X]\nk=v");
    ASSERT_EQ(ini.size(), 3u);
    EXPECT_EQ(ini[0].section, "");
    EXPECT_EQ(ini[1].section, "Icon Theme");
    EXPECT_EQ(ini[1].value, "Hi # not a comment");
    EXPECT_EQ(ini[2].section, "X");
    EXPECT_EQ(ini[2].value, "v");
}

TEST(FilesRead, ReadsRegularFilesWithinTheCap) {
    testkit::Temp_Dir dir;
    put(dir.path / "f", "0123456789");
    bool ok = false;
    EXPECT_EQ(files::read_small_file(dir.path / "f", 10, &ok), "0123456789");
    EXPECT_TRUE(ok);
    // The file has ten bytes: a cap of 10 took it whole and 9 refuses it, so the cap itself is
    // still allowed. A refusal gives no partial text.
    EXPECT_EQ(files::read_small_file(dir.path / "f", 9, &ok), "");
    EXPECT_FALSE(ok) << "a file over the cap is refused";
    auto big = files::read_file_bytes(dir.path / "f", 9);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code, EFBIG);
    EXPECT_EQ(files::read_small_file(dir.path / "missing", 100, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(files::read_small_file(dir.path, 100, &ok), "");
    EXPECT_FALSE(ok) << "a folder is not read";
    put(dir.path / "empty", "");
    EXPECT_EQ(files::read_small_file(dir.path / "empty", 100, &ok), "");
    EXPECT_TRUE(ok) << "an empty file is read";
    // Here the cap equals the length of a much longer file, so the limit is inclusive at this size
    // too and the read has to go on until all 300000 bytes are in.
    std::string large(300000, 'q');
    put(dir.path / "large", large);
    EXPECT_EQ(files::read_small_file(dir.path / "large", large.size(), &ok), large);
    EXPECT_TRUE(ok);
}

TEST(FilesRead, LinksAreRefusedWhenAskedAndFifosNeverBlock) {
    testkit::Temp_Dir dir;
    put(dir.path / "f", "kept");
    std::filesystem::create_symlink(dir.path / "f", dir.path / "link");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(files::read_file_bytes(dir.path / "link", 100)) << "links are followed by default";
    auto refused = files::read_file_bytes(dir.path / "link", 100, files::Links::Refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ELOOP);
    // Refuse turns away the link and not the file: the same bytes read by their own name still
    // succeed.
    EXPECT_TRUE(files::read_file_bytes(dir.path / "f", 100, files::Links::Refuse));
    // No writer ever opens the FIFO: a blocking open would hang here.
    for (auto links : {files::Links::Follow, files::Links::Refuse}) {
        // The FIFO is no link, so both modes must get as far as its type and give the same
        // ENOTSUP.
        auto fifo = files::read_file_bytes(dir.path / "fifo", 100, links);
        ASSERT_FALSE(fifo);
        EXPECT_EQ(fifo.error().code, ENOTSUP);
    }
}

TEST(FilesRead, ProcFilesReadWholeAndStillRespectTheCap) {
    bool ok = false;
    std::string status = files::read_small_file("/proc/self/status", 1 << 20, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(status.starts_with("Name:")) << status;
    // This field stands near the end of the file, so finding it shows that the read did not stop
    // early.
    EXPECT_NE(status.find("nonvoluntary_ctxt_switches"), std::string::npos) << "read to its end, not to st_size 0";
    // The memory map of a running program takes far more than 64 bytes, so the cap is sure to be
    // passed.
    auto maps = files::read_file_bytes("/proc/self/maps", 64);
    ASSERT_FALSE(maps);
    EXPECT_EQ(maps.error().code, EFBIG) << "a /proc file reporting size 0 is still bounded by the cap";
}

TEST(FilesRead, TheHeadOfAFileIsItsFirstBytesWhateverItsLength) {
    testkit::Temp_Dir dir;
    put(dir.path / "f", "0123456789");
    // The file has ten bytes, so `cut` is true for caps 0 to 9 and false from 10 on. Cap 10 is the
    // edge: ten bytes come back either way, and only looking for more can tell that the file ended
    // there. Cap 0 returns nothing and still reports that the file went on.
    struct Case {
        std::size_t cap;
        std::string_view head;
        bool cut;
    } cases[] = {{0, "", true}, {4, "0123", true}, {9, "012345678", true}, {10, "0123456789", false},
                 {4096, "0123456789", false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never sets it fails the
        // case.
        bool cut = !c.cut;
        auto head = files::read_file_head(dir.path / "f", c.cap, &cut);
        ASSERT_TRUE(head) << c.cap;
        EXPECT_EQ(*head, c.head) << c.cap;
        EXPECT_EQ(cut, c.cut) << c.cap;
    }
    bool cut = true;
    auto status = files::read_file_head("/proc/self/status", 1 << 20, &cut);
    ASSERT_TRUE(status);
    EXPECT_FALSE(cut);
    EXPECT_NE(status->find("nonvoluntary_ctxt_switches"), std::string::npos) << "read to its end, not to st_size 0";
    auto maps = files::read_file_head("/proc/self/maps", 64, &cut);
    ASSERT_TRUE(maps);
    EXPECT_EQ(maps->size(), 64u);
    EXPECT_TRUE(cut) << "a /proc file reporting size 0 is still cut at the cap";
    // A missing file already fails at Open, while the folder is turned away for its type, with the
    // code a FIFO gets.
    EXPECT_EQ(files::read_file_head((dir.path / "missing").string(), 10).error().step, files::Read_Step::Open);
    EXPECT_EQ(files::read_file_head(dir.path.string(), 10).error().code, ENOTSUP) << "a folder is not read";
}

TEST(FilesRead, AFifoIsRefusedWithoutBlocking) {
    testkit::Temp_Dir dir;
    fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read runs on a thread of its own so that this one can give up on it. `ok` starts true
    // there, so false can only come from the call.
    auto reading = std::async(std::launch::async, [&] {
        bool ok = true;
        std::string text = files::read_small_file(fifo, 100, &ok);
        return ok;
    });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The future's destructor waits for its thread, so leaving with the reader still blocked
        // would hang the test. Opening the other end completes the reader's open, and closing it
        // gives the end of file.
        int fd = ::open(fifo.c_str(), O_WRONLY);  // lets the blocked reader go
        if (fd >= 0) ::close(fd);
        FAIL() << "reading a FIFO blocked";
    }
    EXPECT_FALSE(reading.get());
}

TEST(FilesWrite, ReplacesTheFileAndLeavesNoTemporary) {
    testkit::Temp_Dir dir;
    fs::path f = dir.path / "a.conf";
    ASSERT_TRUE(files::write_atomic(f, "one\n"));
    EXPECT_EQ(slurp(f), "one\n");
    ASSERT_TRUE(files::write_atomic(f, "two\n"));
    EXPECT_EQ(slurp(f), "two\n");
    // Empty content is a replacement like others: the file stays, with no bytes.
    ASSERT_TRUE(files::write_atomic(f, ""));
    EXPECT_EQ(slurp(f), "");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.conf"});
}

// Every name the file system takes can be written, up to its 255 bytes, in letters of one
// byte and of several: the temporary beside it is cut to fit and still starts like it.
TEST(FilesWrite, NamesUpToTheLimitAreWrittenAndTheirTemporariesFit) {
    testkit::Temp_Dir dir;
    const std::string accented = "\u00e9";  // two bytes
    // The lengths are 246, 251, 255 and 255 bytes, then the accented one. A leading dot and ".tmp"
    // add at least five bytes, so a name of 251 would already come to 256 and has to be cut.
    const std::string names[] = {std::string(242, 'n') + ".txt", std::string(247, 'n') + ".txt",
                                 std::string(251, 'n') + ".txt", std::string(NAME_MAX, 'x'), [&] {
                                     // Two-byte letters are added while the sum stays within 251,
                                     // which ends at 125 letters or 250 bytes; with ".txt" the
                                     // name has 254. An odd limit against even steps makes a cut
                                     // by bytes likely to meet the middle of a letter.
                                     std::string n;
                                     while (n.size() + accented.size() <= NAME_MAX - 4) n += accented;
                                     return n + ".txt";
                                 }()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), std::size_t(NAME_MAX));
        const fs::path f = dir.path / name;
        const files::Atomic_Names n = files::atomic_names(f.string());
        const std::string temp = fs::path(n.temp).filename().string();
        EXPECT_LE(temp.size(), std::size_t(NAME_MAX));
        // Sixteen bytes are eight whole letters in the accented name, so this prefix does not end
        // inside one.
        EXPECT_TRUE(temp.starts_with("." + name.substr(0, 16))) << temp;
        EXPECT_TRUE(temp.ends_with(".tmp")) << temp;
        EXPECT_NE(n.temp, files::atomic_names(f.string()).temp) << "each temporary is its own";
        auto written = files::write_atomic(f, "one\n");
        ASSERT_TRUE(written) << files::error_text(written.error());
        ASSERT_TRUE(files::write_atomic(f, "two\n"));
        EXPECT_EQ(slurp(f), "two\n");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{name});
        // Removed before the next round, which expects to find its own name alone in the folder.
        fs::remove(f);
    }
}

TEST(FilesWrite, KeepsTheModeOrSetsTheOneAskedFor) {
    testkit::Temp_Dir dir;
    // Fixes the mask so that 0666 less 022 gives 0644 whatever the caller's was. The mask belongs
    // to the whole process and is put back at the end.
    mode_t old = ::umask(022);
    fs::path f = dir.path / "m";
    ASSERT_TRUE(files::write_atomic(f, "x"));
    EXPECT_EQ(mode_of(f), 0644u) << "a new file: 0666 less the umask";
    // Group write is a bit that the mask 022 takes away, so a file merely created with 0664 would
    // end as 0644. Keeping 0664 needs the mode to be set apart from creation.
    ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
    ASSERT_TRUE(files::write_atomic(f, "y"));
    EXPECT_EQ(mode_of(f), 0664u) << "the old mode, even bits the umask would take";
    // The file now has 0664, so 0600 shows that a mode asked for wins over the one found.
    ASSERT_TRUE(files::write_atomic(f, "z", {.mode = 0600}));
    EXPECT_EQ(mode_of(f), 0600u);
    ::umask(old);
}

TEST(FilesWrite, ASymlinkedPathReplacesItsTarget) {
    testkit::Temp_Dir dir;
    fs::create_directory(dir.path / "real");
    put(dir.path / "real" / "file", "old");
    // Both targets are relative and so count from the folder of the link, not from the working
    // folder of the test.
    fs::create_symlink("real/file", dir.path / "link");
    fs::create_symlink("real/new", dir.path / "dangling");
    ASSERT_TRUE(files::write_atomic(dir.path / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    EXPECT_EQ(slurp(dir.path / "real" / "file"), "new");
    ASSERT_TRUE(files::write_atomic(dir.path / "dangling", "made"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "dangling"));
    EXPECT_EQ(slurp(dir.path / "real" / "new"), "made") << "a dangling link's target is created";
    // The target's folder is listed too, since a temporary left beside the target would not show
    // next to the link.
    EXPECT_EQ(names_in(dir.path / "real"), (std::vector<std::string>{"file", "new"}));
}

TEST(FilesWrite, WithoutFollowingALinkTheLinkItselfIsReplaced) {
    testkit::Temp_Dir dir;
    put(dir.path / "outside", "keep");
    fs::create_symlink(dir.path / "outside", dir.path / "private");
    // With `follow_link` off the new file takes the link's own name, so the file outside keeps its
    // content, which is checked last.
    ASSERT_TRUE(files::write_atomic(dir.path / "private", "mine", {.mode = 0600, .follow_link = false}));
    EXPECT_FALSE(fs::is_symlink(dir.path / "private"));
    EXPECT_EQ(slurp(dir.path / "private"), "mine");
    EXPECT_EQ(mode_of(dir.path / "private"), 0600u);
    EXPECT_EQ(slurp(dir.path / "outside"), "keep");
}

// Runs `step` in a child process (as an unprivileged user when the test runs as root, so
// folder permissions hold) and returns its exit code.
int in_child(const std::function<int()>& step) {
    // The child leaves through `_exit` alone, so no destructor runs in it and the parent's
    // temporary folder is not removed early. Code 100 means that the privileges could not be
    // dropped and 200 that the child did not exit by itself; steps must keep clear of both.
    pid_t p = ::fork();
    if (p == 0) {
        // The group goes first: once the user is given up, the process may no longer change its
        // groups.
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(100);
        ::_exit(step());
    }
    int st = 0;
    ::waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
}

TEST(FilesWrite, ANewFileIsMadeOnlyWhereNothingIs) {
    testkit::Temp_Dir dir;
    const std::vector<std::uint8_t> bytes = {'a', 'b'};
    const std::string fresh = (dir.path / "fresh").string();
    ASSERT_TRUE(files::write_new(fresh, bytes, 0600));
    EXPECT_EQ(slurp(fresh), "ab");
    struct stat st{};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither a file that is there nor a link (even a dangling one) is written through.
    auto again = files::write_new(fresh, std::vector<std::uint8_t>{'x'});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().step, files::Write_Step::Open);
    EXPECT_EQ(again.error().code, EEXIST);
    EXPECT_EQ(slurp(fresh), "ab");
    fs::create_symlink(dir.path / "target", dir.path / "link");
    EXPECT_FALSE(files::write_new((dir.path / "link").string(), bytes));
    EXPECT_FALSE(fs::exists(dir.path / "target"));
    // Folders missing on the way are not created.
    EXPECT_FALSE(files::write_new((dir.path / "no/such/folder").string(), bytes));
}

TEST(FilesWrite, TheOldFileSurvivesEveryFailingStep) {
    testkit::Temp_Dir dir;
    // The child may run as another user, who has to pass through this folder to reach the cases
    // below it.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    fs::path ro = dir.path / "ro", full = dir.path / "full";
    fs::create_directory(ro);
    fs::create_directory(full);
    put(ro / "f", "old");
    put(full / "f", "old");
    // The file itself may be written by anyone and only its folder is closed. Writing in place
    // would therefore succeed and lose the old content; a temporary beside it cannot be made,
    // which is the failure wanted.
    ASSERT_EQ(::chmod((ro / "f").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(full.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    // `before` runs in the child, so the signal setting and the size limit made there end with it
    // and do not reach the other cases.
    struct Case {
        const char* what;
        fs::path path;
        files::Write_Step step;
        std::function<void()> before;
    };
    std::string big(1 << 20, 'b');
    std::vector<Case> cases = {
        {"a read-only folder", ro / "f", files::Write_Step::Open, [] {}},
        {"a write past the size limit", full / "f", files::Write_Step::Write,
         [] {
             // By default this signal ends the process. Ignored, it lets the write past the limit
             // return an error, which the code under test can then handle.
             std::signal(SIGXFSZ, SIG_IGN);
             // The content has 1048576 bytes against a limit of 4096, so the temporary opens well
             // and the write fails partway.
             rlimit lim{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &lim);
         }},
        {"a missing folder", dir.path / "none" / "f", files::Write_Step::Open, [] {}},
    };
    for (auto& c : cases) {
        int code = in_child([&] {
            c.before();
            auto r = files::write_atomic(c.path, big);
            // 1 tells that the write succeeded against expectation, and 10 or more that it failed
            // at another step, with the step in the remainder.
            if (r) return 1;
            return r.error().step == c.step ? 0 : 10 + int(r.error().step);
        });
        EXPECT_EQ(code, 0) << c.what;
    }
    EXPECT_EQ(slurp(ro / "f"), "old");
    EXPECT_EQ(slurp(full / "f"), "old");
    EXPECT_EQ(names_in(ro), std::vector<std::string>{"f"});
    EXPECT_EQ(names_in(full), std::vector<std::string>{"f"}) << "the failed write's temporary is removed";
    fs::create_directory(dir.path / "folder");
    auto r = files::write_atomic(dir.path / "folder", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, files::Write_Step::Stat);
    EXPECT_TRUE(fs::is_directory(dir.path / "folder")) << "a folder at the path is left alone";
    ::chmod(ro.c_str(), 0755);
}

TEST(FilesWrite, StepsAbandonedMidwayLeaveNothing) {
    testkit::Temp_Dir dir;
    put(dir.path / "f", "old");
    {
        auto f = files::atomic_open(dir.path / "f");
        ASSERT_TRUE(f);
        ASSERT_TRUE(files::write_all(f->fd, std::span(reinterpret_cast<const std::uint8_t*>("half"), 4)));
        // The old file and the temporary: this proves that there was something to clean up.
        // Leaving the block without finishing the write has to remove it.
        EXPECT_EQ(names_in(dir.path).size(), 2u);
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"f"});
    EXPECT_EQ(slurp(dir.path / "f"), "old");
    auto a = files::atomic_names(dir.path / "f"), b = files::atomic_names(dir.path / "f");
    EXPECT_NE(a.temp, b.temp) << "every writer gets a temporary of its own";
    EXPECT_TRUE(a.temp.ends_with(".tmp"));
}

TEST(FilesWrite, ConcurrentWritersAlwaysLeaveOneWholeContent) {
    // On a memory file system when there is one: 2000 synced writes stay quick.
    testkit::Temp_Dir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/tanvo-conf" : "tanvo-conf");
    fs::path f = dir.path / "shared";
    // The letters and the lengths both differ, so a mixture, a shortened file and an overwritten
    // start with an old tail are all unequal to either content.
    const std::string a(20000, 'a'), b(30000, 'b');
    // Written before the reader starts, so the file is there from its first look. A failed read
    // gives an empty string and would count as torn, and so would a moment without the file.
    ASSERT_TRUE(files::write_atomic(f, a));
    std::atomic<bool> failed{false}, torn{false}, done{false};
    auto writer = [&](const std::string& content) {
        for (int i = 0; i < 1000; ++i)
            if (!files::write_atomic(f, content)) failed = true;
    };
    std::thread reader([&] {
        while (!done) {
            std::string now = files::read_small_file(f, 1 << 20);
            if (now != a && now != b) torn = true;
        }
    });
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    // Set only after both writers have ended, so the reader goes on looking for as long as there
    // are writes.
    done = true;
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_FALSE(torn) << "a reader saw a mixture";
    std::string last = slurp(f);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"shared"});
}

}  // namespace
