// The transfer worker on real files: name clashes settled by the policy, moves renamed or
// copied and removed, folders that would go inside themselves, replacing a folder that
// holds the source, stops and retries, the bin and its records, and gio's answers.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <format>
#include <fstream>
#include <thread>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/ops/transfer.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace transfer_test {

namespace fs = std::filesystem;
using namespace veska_files;

namespace {

std::string text_of(const fs::path& p) {
    return veska_files::testing::text_of(p);
}

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

Job_View view_of(std::int64_t id) {
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) return v;
    return {};
}

std::int64_t next_id = 1000;

struct Ended {
    Job_View view;
    std::vector<std::string> no_bin;
};

// Runs one job to its end on this thread and lets its record go.
Ended run(FS_Op op, std::vector<std::string> srcs, std::string dst = {},
          Conflict_Policy policy = Conflict_Policy::Keep_Both) {
    const std::int64_t id = ++next_id;
    job_insert(id, op, "test");
    Transfer_Args a{.id = id, .op = op, .srcs = std::move(srcs), .dst = std::move(dst), .policy = policy};
    Ended e;
    e.no_bin = run_transfer(a);
    e.view = view_of(id);
    job_remove(id);
    return e;
}

// Runs one job on a thread of its own and answers each question it asks with `answer`.
struct Answered {
    Job_View view;
    std::vector<std::string> asked;  // the words of each question, in order
};
Answered run_answering(FS_Op op, std::vector<std::string> srcs, std::string dst, Err_Decision answer) {
    const std::int64_t id = ++next_id;
    job_insert(id, op, "test");
    Transfer_Args a{.id = id, .op = op, .srcs = std::move(srcs), .dst = std::move(dst)};
    std::atomic<bool> ended = false;
    std::thread worker([&] {
        run_transfer(a);
        ended = true;
    });
    Answered out;
    while (testkit::wait_for([&] { return ended || view_of(id).asking; }, std::chrono::seconds(60)) && !ended) {
        out.asked.push_back(view_of(id).ask_error);
        job_answer_error(id, answer);
    }
    if (!ended) job_cancel(id);
    worker.join();
    out.view = view_of(id);
    job_remove(id);
    return out;
}

// What fail_calls takes away: the calls that copy or clone file data inside the kernel, or
// the flush of a file.
enum class Calls : std::uint8_t { Kernel_Copies, Flushes };
// From now on these calls of this process (and of its new threads) fail with EIO; false
// when no filter could be set.
bool fail_calls(Calls which) {
    std::vector<sock_filter> f{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    const std::vector<int> calls = which == Calls::Flushes ? std::vector<int>{__NR_fsync}
                                                           : std::vector<int>{__NR_copy_file_range, __NR_sendfile,
                                                                              __NR_splice};
    for (const int nr : calls) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    if (which == Calls::Kernel_Copies) {
        // ioctl(FICLONE) and ioctl(FICLONERANGE).
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 4));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(FICLONE), 1, 0));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(FICLONERANGE), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog prog{std::uint16_t(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// `fn` in a child process; its exit code.
template <class Fn>
int in_child(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

struct Stat_Of {
    mode_t mode = 0;
    timespec mtime{};
};
Stat_Of lstat_of(const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return {st.st_mode, st.st_mtim};
}
bool same_time(timespec a, timespec b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
void set_time(const fs::path& p, std::int64_t sec, long nsec) {
    const timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// A tree of what a copy keeps: contents of one buffer and of several, an empty file, modes, times to the nanosecond, a
// link's text, nested folders.
void make_tree(const fs::path& t) {
    write(t / "plain.txt", "plain");
    write(t / "empty", "");
    veska_files::testing::put_noise((t / "deep/er/noise.bin").string(), (9 << 20) + 77, 5);
    write(t / "tool.sh", "#!/bin/sh\n");
    fs::create_symlink("../nowhere/at all", t / "link");
    ::chmod((t / "tool.sh").c_str(), 0751);
    ::chmod((t / "plain.txt").c_str(), 0640);
    ::chmod((t / "deep/er").c_str(), 0750);
    set_time(t / "plain.txt", 1'000'000'000, 123'456'789);
    set_time(t / "deep/er/noise.bin", 1'100'000'000, 5);
    set_time(t / "deep/er", 1'200'000'000, 999'999'999);
    set_time(t, 1'300'000'000, 1);
}

// What differs between two trees made by make_tree, or empty.
std::string tree_differs(const fs::path& a, const fs::path& b) {
    for (const char* f : {"plain.txt", "empty", "deep/er/noise.bin", "tool.sh"})
        if (text_of(a / f) != text_of(b / f)) return std::string("content of ") + f;
    if (fs::read_symlink(b / "link") != "../nowhere/at all") return "the link's text";
    for (const char* f : {"", "plain.txt", "tool.sh", "deep/er", "deep/er/noise.bin"}) {
        const Stat_Of x = lstat_of(a / f), y = lstat_of(b / f);
        if (x.mode != y.mode) return std::string("mode of ") + f;
        if (!same_time(x.mtime, y.mtime)) return std::string("time of ") + f;
    }
    return {};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

}  // namespace

TEST(Transfer, NameClashesAndPlaces) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b";
    struct Case {
        const char* what;
        FS_Op op;
        Conflict_Policy policy;
        bool src_dir, target_dir;  // what the source is and what has its name in b
        Job_State end;
        std::vector<std::string> in_b;
        std::string content;  // of b/x (or b/x/f for a folder)
        bool src_left;
    };
    const Case cases[] = {
        {"keep both", FS_Op::Copy, Conflict_Policy::Keep_Both, false, false, Job_State::Done, {"x", "x (copy)"}, "old", true},
        {"replace", FS_Op::Copy, Conflict_Policy::Replace, false, false, Job_State::Done, {"x"}, "new", true},
        {"skip", FS_Op::Copy, Conflict_Policy::Skip, false, false, Job_State::Done, {"x"}, "old", true},
        {"a folder replaced by a file", FS_Op::Copy, Conflict_Policy::Replace, false, true, Job_State::Done, {"x"}, "new", true},
        {"a file replaced by a folder", FS_Op::Copy, Conflict_Policy::Replace, true, false, Job_State::Done, {"x"}, "new", true},
        {"move, replace", FS_Op::Move, Conflict_Policy::Replace, false, false, Job_State::Done, {"x"}, "new", false},
        {"move a folder over a folder", FS_Op::Move, Conflict_Policy::Replace, true, true, Job_State::Done, {"x"}, "new", false},
        {"move, keep both", FS_Op::Move, Conflict_Policy::Keep_Both, false, false, Job_State::Done, {"x", "x (copy)"}, "old", false},
        {"move, skip", FS_Op::Move, Conflict_Policy::Skip, false, false, Job_State::Done, {"x"}, "old", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(a);
        fs::remove_all(b);
        if (c.src_dir) write(a / "x/f", "new");
        else write(a / "x", "new");
        if (c.target_dir) write(b / "x/f", "old");
        else write(b / "x", "old");
        const Ended e = run(c.op, {(a / "x").string()}, b.string(), c.policy);
        EXPECT_EQ(e.view.state, c.end) << c.what << ": " << e.view.message;
        EXPECT_EQ(names_in(b), c.in_b) << c.what;
        EXPECT_EQ(text_of(fs::is_directory(b / "x") ? b / "x/f" : b / "x"), c.content) << c.what;
        EXPECT_EQ(fs::exists(a / "x"), c.src_left) << c.what;
        if (c.policy == Conflict_Policy::Skip) {
            EXPECT_EQ(e.view.current, "Skipped x") << c.what;
        }
        // No part is left beside the target.
        for (const std::string& n : names_in(b)) EXPECT_FALSE(n.starts_with(".")) << c.what << ": " << n;
    }
}

TEST(Transfer, IntoItselfAndIntoItsOwnFolder) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path / "d";
    write(d / "sub/f.txt", "f");
    write(dir.path / "note.txt", "n");
    fs::create_directory_symlink(d / "sub", dir.path / "link");
    for (FS_Op op : {FS_Op::Copy, FS_Op::Move}) {
        for (const fs::path& dst : {d, d / "sub", dir.path / "link"}) {
            const Ended e = run(op, {d.string()}, dst.string());
            EXPECT_EQ(e.view.state, Job_State::Failed) << dst;
            EXPECT_EQ(e.view.message, "d: can't go inside itself") << dst;
            EXPECT_EQ(names_in(d / "sub"), std::vector<std::string>{"f.txt"}) << dst;
        }
    }
    // Two items, one of which can't go: the summary, the other copied.
    const Ended two = run(FS_Op::Copy, {d.string(), (dir.path / "note.txt").string()}, (d / "sub").string());
    EXPECT_EQ(two.view.state, Job_State::Failed);
    EXPECT_EQ(two.view.message, "1 of 2 items didn't finish \u00b7 d: can't go inside itself");
    EXPECT_EQ(text_of(d / "sub/note.txt"), "n");
    // A file copied into its own folder is kept beside itself; moved there, it stays.
    const Ended copy = run(FS_Op::Copy, {(dir.path / "note.txt").string()}, dir.path.string(), Conflict_Policy::Replace);
    EXPECT_EQ(copy.view.state, Job_State::Done);
    EXPECT_EQ(text_of(dir.path / "note (copy).txt"), "n");
    const Ended move = run(FS_Op::Move, {(dir.path / "note.txt").string()}, dir.path.string());
    EXPECT_EQ(move.view.state, Job_State::Done);
    EXPECT_EQ(move.view.items_done, 1);
    EXPECT_TRUE(fs::exists(dir.path / "note.txt"));
}

// Move /a/P/P into /a with Replace: the target is the folder the source is in. The job
// refuses and nothing changes.
TEST(Transfer, ReplacingTheFolderTheSourceIsInIsRefused) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a";
    write(a / "P/P/inner.txt", "keep me");
    write(a / "P/other.txt", "me too");
    for (FS_Op op : {FS_Op::Move, FS_Op::Copy}) {
        const Ended e = run(op, {(a / "P/P").string()}, a.string(), Conflict_Policy::Replace);
        EXPECT_EQ(e.view.state, Job_State::Failed);
        EXPECT_EQ(e.view.message, "P: can't replace a folder it's inside");
        EXPECT_EQ(text_of(a / "P/P/inner.txt"), "keep me");
        EXPECT_EQ(text_of(a / "P/other.txt"), "me too");
        EXPECT_EQ(names_in(a), std::vector<std::string>{"P"});
    }
}

// A replaced folder that can't all be removed (another file system mounted inside it) must
// never take the new one with it: the new one stays in place, what is left of the old one
// stays whole, and the job says the replacing was only half done.
TEST(Transfer, AReplacedFolderThatWontGoKeepsTheNewOne) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b";
    for (FS_Op op : {FS_Op::Move, FS_Op::Copy}) {
        fs::remove_all(a);
        fs::remove_all(b);
        write(a / "P/new.txt", "new");
        write(b / "P/old.txt", "old");
        fs::create_directories(b / "P/held");
        const int code = veska_files::testing::in_mount_child(b / "P/held", nullptr, [&] {
            write(b / "P/held/kept.txt", "kept");
            const Ended e = run(op, {(a / "P").string()}, b.string(), Conflict_Policy::Replace);
            if (text_of(b / "P/new.txt") != "new") return 1;
            if (fs::exists(b / "P/old.txt") || fs::exists(b / "P/held")) return 2;
            if (e.view.state != Job_State::Failed) return 3;
            if (!e.view.message.starts_with("P: replaced, but the old one couldn't all be removed: ")) return 4;
            // The rest of the old folder, its mount with it, is still somewhere.
            bool kept = false;
            for (const auto& f : fs::recursive_directory_iterator(dir.path))
                kept = kept || (f.path().filename() == "kept.txt" && text_of(f.path()) == "kept");
            if (!kept) return 5;
            if (op == FS_Op::Copy && text_of(a / "P/new.txt") != "new") return 6;
            return 0;
        });
        if (code == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(code, 0) << int(op)
                           << ": 1 the new one lost, 2 the old one in its place, 3 the end, 4 the words, 5 the mount's "
                              "files, 6 the source of a copy";
    }
}

TEST(Transfer, MovesRenameOnOneFileSystemAndCopyAcross) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", b = dir.path / "b", other = dir.path / "other";
    write(a / "tree/one.txt", "1");
    write(a / "tree/deep/two.txt", "22");
    fs::create_directories(b);
    fs::create_directories(other);
    const auto ino = fs::status(a / "tree").type() == fs::file_type::directory ? [&] {
        struct stat st{};
        ::stat((a / "tree").c_str(), &st);
        return st.st_ino;
    }() : 0;
    const Ended same = run(FS_Op::Move, {(a / "tree").string()}, b.string());
    EXPECT_EQ(same.view.state, Job_State::Done);
    struct stat st{};
    ASSERT_EQ(::stat((b / "tree").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, ino) << "renamed, not copied";
    // The tree is counted before the job and before its rename, which adds all of it.
    EXPECT_EQ(same.view.items_total, 2);
    EXPECT_EQ(same.view.bytes_total, 3);
    EXPECT_EQ(same.view.items_done, 2);
    EXPECT_EQ(same.view.bytes_done, 3);
    const int code = veska_files::testing::in_mount_child(other, nullptr, [&] {
        const Ended across = run(FS_Op::Move, {(b / "tree").string()}, other.string());
        if (across.view.state != Job_State::Done) return 1;
        if (fs::exists(b / "tree")) return 2;
        if (text_of(other / "tree/deep/two.txt") != "22") return 3;
        if (across.view.bytes_done != 3 || across.view.items_done != 2) return 4;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0) << "1 the end, 2 the source left, 3 the copy, 4 the counts";
}

// Within one file system, across two, and from a kernel file whose size reads 0, with every
// kernel-side copy and clone taken away (the data moves by reads and writes of the one
// buffer): each copy keeps the contents, modes and times, and nothing is asked.
TEST(Transfer, CopiesKeepContentsModesAndTimesEveryWay) {
    testkit::Temp_Dir dir;
    const fs::path src = dir.path / "src/t", same = dir.path / "same", other = dir.path / "other";
    make_tree(src);
    fs::create_directories(same);
    fs::create_directories(other);
    auto copy_to = [&](const fs::path& to) {
        if (!fail_calls(Calls::Kernel_Copies)) return 77;
        const Answered e = run_answering(FS_Op::Copy, {src.string()}, to.string(), Err_Decision::Skip);
        if (!e.asked.empty()) return 1;
        if (e.view.state != Job_State::Done) return 2;
        if (!tree_differs(src, to / "t").empty()) return 3;
        if (e.view.items_done != 5 || e.view.bytes_done != e.view.bytes_total) return 4;
        return 0;
    };
    const int within = in_child([&] {
        if (const int r = copy_to(same); r != 0) return r;
        const Answered kernel = run_answering(FS_Op::Copy, {"/proc/version"}, same.string(), Err_Decision::Skip);
        if (kernel.view.state != Job_State::Done) return 5;
        return !text_of(same / "version").empty() && text_of(same / "version") == text_of("/proc/version") ? 0 : 6;
    });
    if (within == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(within, 0) << "within: 1 a question, 2 the end, 3 the tree, 4 the counts, 5 /proc's end, 6 its text";
    const int across = veska_files::testing::in_mount_child(other, nullptr, [&] { return copy_to(other); });
    if (across != 77) {
        EXPECT_EQ(across, 0) << "across: 1 a question, 2 the end, 3 the tree, 4 the counts";
    }
}

// A move to another file system killed at any moment: every file is whole at its source or
// at the target, and a source is gone only once its copy is complete.
TEST(Transfer, AMoveAcrossLosesNothingWhereverItIsKilled) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", other = dir.path / "other";
    fs::create_directories(other);
    const int code = veska_files::testing::in_mount_child(other, nullptr, [&] {
        // Many sources, a folder among them, and a file of many buffers.
        constexpr int files = 1100;
        auto fill = [&] {
            fs::remove_all(a);
            fs::remove_all(other / "dst");
            fs::create_directories(other / "dst");
            for (int i = 0; i < files; ++i)
                write(a / ("f" + std::to_string(i)), std::string(1000 + i, char('a' + i % 26)));
            for (int i = 0; i < 50; ++i) write(a / "folder" / ("g" + std::to_string(i)), std::to_string(i));
            veska_files::testing::put_noise((a / "zz-big.bin").string(), 24 << 20, 9);
        };
        const std::string big = (fill(), text_of(a / "zz-big.bin"));
        auto whole = [&](const std::string& rel, const std::string& want) {
            return text_of(a / rel) == want || text_of(other / "dst" / rel) == want;
        };
        for (int at : {0, 10, 600, 1050, 1100, -1}) {
            fill();
            std::vector<std::string> srcs;
            for (const auto& e : fs::directory_iterator(a)) srcs.push_back(e.path().string());
            std::ranges::sort(srcs);
            const pid_t pid = ::fork();
            if (pid == 0) {
                run(FS_Op::Move, srcs, (other / "dst").string());
                ::_exit(0);
            }
            // Killed once `at` entries have come out at the target (-1: not killed).
            int status = 0;
            bool ended = false;
            if (at >= 0) {
                while (!ended && std::distance(fs::directory_iterator(other / "dst"), fs::directory_iterator{}) < at)
                    ended = ::waitpid(pid, &status, WNOHANG) == pid;
                ::kill(pid, SIGKILL);
            }
            if (!ended) ::waitpid(pid, &status, 0);
            for (int i = 0; i < files; ++i)
                if (!whole("f" + std::to_string(i), std::string(1000 + i, char('a' + i % 26)))) return 1;
            for (int i = 0; i < 50; ++i)
                if (!whole("folder/g" + std::to_string(i), std::to_string(i))) return 2;
            if (!whole("zz-big.bin", big)) return 3;
            if (at < 0 && (!fs::is_empty(a) || !WIFEXITED(status))) return 4;
        }
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0)
        << "lost: 1 a file, 2 a file of the folder, 3 the big file; 4 the sources left after a whole move";
}

// A move across flushes each copied file before its source goes: a flush that fails is put
// to the user like any failure of the copy, and after Skip the source stays where it was.
TEST(Transfer, AMoveWhoseFlushFailsKeepsTheSource) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", other = dir.path / "other";
    write(a / "note.txt", "keep me");
    fs::create_directories(other);
    const int code = veska_files::testing::in_mount_child(other, nullptr, [&] {
        if (!fail_calls(Calls::Flushes)) return 77;
        const Answered e = run_answering(FS_Op::Move, {(a / "note.txt").string()}, other.string(), Err_Decision::Skip);
        if (e.asked != std::vector<std::string>{"Input/output error"}) return 1;
        if (e.view.state != Job_State::Failed || e.view.message != "note.txt: Input/output error") return 2;
        if (text_of(a / "note.txt") != "keep me") return 3;
        return fs::exists(other / "note.txt") ? 4 : 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace or seccomp filter here";
    EXPECT_EQ(code, 0) << "1 the question, 2 the end, 3 the source, 4 the unflushed copy left";
}

// A tree moved across has its files flushed a batch at a time: with working flushes every
// file arrives whole and counted; every file's flush is looked at, so with failing flushes
// no copy is left at the target and every source stays; a Cancel in the middle of a batch
// leaves no descriptor open.
TEST(Transfer, AMoveAcrossFlushesEveryFileOfATree) {
    testkit::Temp_Dir dir;
    const fs::path a = dir.path / "a", other = dir.path / "other";
    fs::create_directories(other);
    constexpr int files = 300;  // more than one batch
    auto fill = [&] {
        fs::remove_all(a);
        for (int i = 0; i < files; ++i) write(a / "tree" / ("f" + std::to_string(i)), std::to_string(i));
        for (const char* f : {"x", "y", "z"}) write(a / "tree/sub" / f, f);
    };
    auto whole_at = [&](const fs::path& root) {
        for (int i = 0; i < files; ++i)
            if (text_of(root / "tree" / ("f" + std::to_string(i))) != std::to_string(i)) return false;
        for (const char* f : {"x", "y", "z"})
            if (text_of(root / "tree/sub" / f) != f) return false;
        return true;
    };
    auto files_under = [](const fs::path& root) {
        std::int64_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) ++n;
        return n;
    };
    const int code = veska_files::testing::in_mount_child(other, nullptr, [&] {
        fill();
        for (const char* d : {"ok", "cancel", "skip"}) fs::create_directories(other / d);
        const Ended ok = run(FS_Op::Move, {(a / "tree").string()}, (other / "ok").string());
        if (ok.view.state != Job_State::Done || !whole_at(other / "ok") || fs::exists(a / "tree")) return 1;
        if (ok.view.items_done != files + 3 || ok.view.items_total != files + 3) return 2;
        fill();
        if (!fail_calls(Calls::Flushes)) return 77;
        const int fds = testkit::open_fd_count();
        const Answered cancel =
            run_answering(FS_Op::Move, {(a / "tree").string()}, (other / "cancel").string(), Err_Decision::Cancel);
        if (cancel.asked.size() != 1 || cancel.view.state != Job_State::Stopped) return 3;
        if (testkit::open_fd_count() != fds) return 4;
        if (!whole_at(a)) return 5;
        const Answered skip =
            run_answering(FS_Op::Move, {(a / "tree").string()}, (other / "skip").string(), Err_Decision::Skip_All);
        if (skip.asked != std::vector<std::string>{"Input/output error"}) return 6;
        if (skip.view.state != Job_State::Failed || skip.view.message != "tree: Input/output error") return 7;
        if (!whole_at(a)) return 8;
        return files_under(other / "skip") == 0 ? 0 : 9;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace or seccomp filter here";
    EXPECT_EQ(code, 0) << "flushing: 1 the move, 2 its counts; failing: 3 the Cancel, 4 a descriptor left open, "
                          "5 a source lost; 6 the question after Skip All, 7 the end, 8 a source lost, 9 a copy left";
}

TEST(Transfer, StopDuringALargeCopyRemovesThePart) {
    testkit::Temp_Dir dir;
    const fs::path big = dir.path / "big.bin", b = dir.path / "b";
    {
        std::string chunk(1 << 20, 'z');
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 200; ++i) out << chunk;
    }
    write(b / "big.bin", "old");
    const std::int64_t id = ++next_id;
    job_insert(id, FS_Op::Copy, "big");
    Transfer_Args a{.id = id, .op = FS_Op::Copy, .srcs = {big.string()}, .dst = b.string(),
                    .policy = Conflict_Policy::Replace};
    std::jthread worker([&] { run_transfer(a); });
    // Caught within a few buffers: the job is held between two of them, then stopped.
    while (view_of(id).bytes_done == 0 && unfinished(view_of(id).state)) {
    }
    job_pause(id, true);
    ASSERT_TRUE(unfinished(view_of(id).state)) << "the copy finished before it could be paused";
    job_cancel(id);
    ASSERT_TRUE(testkit::wait_for([&] { return !unfinished(view_of(id).state); }, std::chrono::seconds(60)));
    worker.join();
    const Job_View v = view_of(id);
    EXPECT_EQ(v.state, Job_State::Stopped);
    EXPECT_EQ(v.message, "");
    EXPECT_LT(v.bytes_done, v.bytes_total);
    EXPECT_EQ(names_in(b), std::vector<std::string>{"big.bin"}) << "no part left";
    EXPECT_EQ(text_of(b / "big.bin"), "old");
    job_remove(id);
}

// A disk that fills after the free-space check (while a pipe's question waits): the
// question comes, room is made, Retry copies from the first byte.
TEST(Transfer, RetryAfterAFullDiskCopiesAgain) {
    testkit::Temp_Dir dir;
    const fs::path small = dir.path / "small", src = dir.path / "two.bin", pipe = dir.path / "a pipe";
    fs::create_directories(small);
    write(src, std::string(2 << 20, 'q'));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int code = veska_files::testing::in_mount_child(small, "size=3m", [&] {
        const std::int64_t id = ++next_id;
        job_insert(id, FS_Op::Copy, "");
        Transfer_Args a{.id = id, .op = FS_Op::Copy, .srcs = {pipe.string(), src.string()}, .dst = small.string()};
        std::thread worker([&] { run_transfer(a); });
        auto wait_question = [&](std::string_view words) {
            if (!testkit::wait_for([&] { return view_of(id).asking; }, std::chrono::seconds(60))) return false;
            return view_of(id).ask_error == words;
        };
        int out = 0;
        if (!wait_question("Pipes, sockets and devices can't be copied")) out = 1;
        write(small / "filler", std::string(2 << 20, 'f'));
        job_answer_error(id, Err_Decision::Skip);
        if (!out && !wait_question("No space left on device")) out = 2;
        if (!out && fs::exists(small / "two.bin")) out = 3;
        fs::remove(small / "filler");
        job_answer_error(id, Err_Decision::Retry);
        if (out) job_cancel(id);
        worker.join();
        if (out) return out;
        const Job_View v = view_of(id);
        if (v.state != Job_State::Failed || v.message != "1 of 2 items didn't finish \u00b7 a pipe: Operation not supported")
            return 4;
        if (text_of(small / "two.bin") != text_of(src)) return 5;
        if (v.bytes_done <= v.bytes_total) return 6;  // the first try's bytes, then all again
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0) << "1 the pipe's question, 2 the full disk's, 3 a partial file left, 4 the end, 5 the bytes, 6 counts";
}

TEST(Transfer, NotEnoughSpaceTouchesNothing) {
    testkit::Temp_Dir dir;
    const fs::path small = dir.path / "small", src = dir.path / "five.bin";
    fs::create_directories(small);
    write(src, std::string(5 << 20, 'q'));
    const int code = veska_files::testing::in_mount_child(small, "size=1m", [&] {
        const Ended e = run(FS_Op::Copy, {src.string()}, small.string());
        if (e.view.state != Job_State::Failed) return 1;
        if (!e.view.message.starts_with("Not enough space \u2014 needs 5.0 MB, only ")) return 2;
        return fs::is_empty(small) ? 0 : 3;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0) << "1 the end, 2 the words, 3 something written";
}

TEST(Transfer, BinNumbersNamesAndRestores) {
    testkit::Temp_Dir dir;
    const std::string bin = trash::trash_dir();
    for (int i = 0; i < 3; ++i) {
        write(dir.path / "a.txt", std::to_string(i));
        const Ended e = run(FS_Op::Trash, {(dir.path / "a.txt").string()});
        EXPECT_EQ(e.view.state, Job_State::Done) << e.view.message;
        EXPECT_FALSE(fs::exists(dir.path / "a.txt"));
    }
    for (const char* n : {"a.txt", "a.txt.2", "a.txt.3"}) {
        EXPECT_TRUE(fs::exists(fs::path(bin) / "files" / n)) << n;
        struct stat st{};
        ASSERT_EQ(::stat((fs::path(bin) / "info" / (std::string(n) + ".trashinfo")).c_str(), &st), 0) << n;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
    }
    EXPECT_EQ(transfer_name(bin + "/files/a.txt.2"), "a.txt");
    // Restored: the first to its place, the second beside it under its keep-both name.
    const Ended back = run(FS_Op::Restore, {bin + "/files/a.txt", bin + "/files/a.txt.2"});
    EXPECT_EQ(back.view.state, Job_State::Done) << back.view.message;
    EXPECT_EQ(text_of(dir.path / "a.txt"), "0");
    EXPECT_EQ(text_of(dir.path / "a (copy).txt"), "1");
    EXPECT_FALSE(fs::exists(fs::path(bin) / "info/a.txt.trashinfo"));
    // A record that climbs with ".." is no record.
    write(fs::path(bin) / "info/a.txt.3.trashinfo", "[Trash Info]\nPath=" + dir.path.string() + "/../a.txt\n");
    const Ended bad = run(FS_Op::Restore, {bin + "/files/a.txt.3"});
    EXPECT_EQ(bad.view.state, Job_State::Failed);
    EXPECT_EQ(bad.view.message, "a.txt.3: the Rubbish Bin has no record of where it came from");
    EXPECT_TRUE(fs::exists(fs::path(bin) / "files/a.txt.3"));
    // Deleting removes for good.
    const Ended del = run(FS_Op::Delete, {bin + "/files/a.txt.3"});
    EXPECT_EQ(del.view.state, Job_State::Done);
    EXPECT_FALSE(fs::exists(fs::path(bin) / "files/a.txt.3"));
    fs::remove_all(bin);
}

// Items on another file system than the bin's go through gio, whose exit status says
// whether it worked, whatever its words quote.
TEST(Transfer, GioAnswers) {
    testkit::Temp_Dir dir;
    const fs::path drive = dir.path / "drive", tools = dir.path / "tools";
    fs::create_directories(drive);
    auto stand_in = [&](std::string_view body) {
        write(tools / "gio", std::string("#!/bin/sh\n") + std::string(body));
        fs::permissions(tools / "gio", fs::perms::owner_all);
    };
    const std::string path = std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin");
    const int code = veska_files::testing::in_mount_child(drive, nullptr, [&] {
        ::setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
        write(drive / "ZVO_RC=0.txt", "x");
        stand_in("echo \"gio: file://$3: Unable to trash file \xe2\x80\x9c$3\xe2\x80\x9d: ZVO_RC=0 Permission denied\" >&2\n"
                 "echo ZVO_RC=0\nexit 1\n");
        const Ended quoted = run(FS_Op::Trash, {(drive / "ZVO_RC=0.txt").string()});
        if (quoted.view.state != Job_State::Failed) return 1;
        if (quoted.view.message != "ZVO_RC=0.txt: ZVO_RC=0 Permission denied") return 2;
        if (!fs::exists(drive / "ZVO_RC=0.txt")) return 3;
        stand_in("echo \"gio: file://$3: Trashing on system internal mounts is not supported\" >&2\nexit 1\n");
        const Ended none = run(FS_Op::Trash, {(drive / "ZVO_RC=0.txt").string()});
        if (none.view.state != Job_State::Stopped || none.no_bin != std::vector<std::string>{drive / "ZVO_RC=0.txt"})
            return 4;
        stand_in("mkdir -p \"$(dirname \"$3\")/.Trash-0/files\" && mv -- \"$3\" \"$(dirname \"$3\")/.Trash-0/files/\"\n");
        const Ended moved = run(FS_Op::Trash, {(drive / "ZVO_RC=0.txt").string()});
        if (moved.view.state != Job_State::Done || fs::exists(drive / "ZVO_RC=0.txt")) return 5;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0) << "1 a failure taken for success, 2 gio's words, 3 the item, 4 no bin, 5 binned";
}

TEST(Transfer, Labels) {
    EXPECT_EQ(transfer_label(FS_Op::Copy, {"/a/b.txt"}, "Documents"), "Copying \u201cb.txt\u201d to Documents");
    EXPECT_EQ(transfer_label(FS_Op::Trash, {"/a", "/b", "/c"}, ""), "Moving 3 items to the Rubbish Bin");
    EXPECT_EQ(transfer_label(FS_Op::Extract, {"/a.zip", "/b.zip"}, ""), "Extracting 2 archives");
    EXPECT_EQ(transfer_label(FS_Op::Compress, {"/x/folder"}, "/x/out.zip"),
              "Compressing \u201cfolder\u201d into \u201cout.zip\u201d");
}

TEST(Transfer, Counting) {
    testkit::Temp_Dir dir;
    write(dir.path / "f/a", std::string(10, 'a'));
    write(dir.path / "f/b", std::string(20, 'b'));
    write(dir.path / "f/sub/c", std::string(30, 'c'));
    fs::create_directories(dir.path / "f/empty");
    fs::create_symlink(dir.path / "f/sub/c", dir.path / "f/link");
    std::int64_t items = 0;
    EXPECT_EQ(scan_totals({(dir.path / "f").string()}, items), 60);
    EXPECT_EQ(items, 4);
    EXPECT_EQ(scan_totals({}, items), 0);
    EXPECT_EQ(items, 0);
    // A file in each of 70 nested folders: those more than 64 levels below are not counted.
    fs::path at = dir.path / "deep";
    for (int level = 0; level < 70; ++level, at /= "d") write(at / "x", "x");
    EXPECT_EQ(scan_totals({(dir.path / "deep").string()}, items), 64);
    EXPECT_EQ(items, 64);
}

TEST(Transfer, DriveBinsNeverReachThroughLinks) {
    testkit::Temp_Dir dir;
    const std::string uid = std::to_string(::getuid());
    const fs::path stick = dir.path / "stick", bin = stick / (".Trash-" + uid), decoy = dir.path / "decoy-home";
    fs::create_directories(stick);
    write(decoy / ".ssh/id", "secret");
    // docs on the stick leads to the decoy: restoring into it is refused.
    fs::create_directory_symlink(decoy / ".ssh", stick / "docs");
    write(bin / "files/key", "planted");
    write(bin / "info/key.trashinfo", "[Trash Info]\nPath=docs/key\n");
    Ended e = run(FS_Op::Restore, {(bin / "files/key").string()});
    EXPECT_EQ(e.view.state, Job_State::Failed);
    EXPECT_FALSE(fs::exists(decoy / ".ssh/key"));
    EXPECT_TRUE(fs::exists(bin / "files/key"));
    EXPECT_TRUE(fs::exists(bin / "info/key.trashinfo"));
    // A folder that is gone is made again below the stick's top.
    write(bin / "files/y", "y");
    write(bin / "info/y.trashinfo", "[Trash Info]\nPath=new/deep/y\n");
    e = run(FS_Op::Restore, {(bin / "files/y").string()});
    EXPECT_EQ(e.view.state, Job_State::Done) << e.view.message;
    EXPECT_EQ(text_of(stick / "new/deep/y"), "y");
    EXPECT_FALSE(fs::exists(bin / "info/y.trashinfo"));
    // A name taken there since: the item comes back beside it, nothing replaced.
    write(stick / "new/deep/z", "there");
    write(bin / "files/z", "z");
    write(bin / "info/z.trashinfo", "[Trash Info]\nPath=new/deep/z\n");
    e = run(FS_Op::Restore, {(bin / "files/z").string()});
    EXPECT_EQ(text_of(stick / "new/deep/z"), "there");
    EXPECT_EQ(text_of(stick / "new/deep/z (copy)"), "z");

    // Emptying a bin whose files/ was swapped for a link to the decoy deletes nothing there.
    fs::remove_all(bin / "files");
    fs::create_directory_symlink(decoy, bin / "files");
    e = run(FS_Op::Delete, {(bin / "files/.ssh").string(), (bin / "info/key.trashinfo").string()});
    EXPECT_EQ(e.view.state, Job_State::Failed);
    EXPECT_EQ(text_of(decoy / ".ssh/id"), "secret");
    EXPECT_FALSE(fs::exists(bin / "info/key.trashinfo"));
}

// A job of many items as the window sees it: at each report the job posts, the window's
// count is read beside what was on disk just before. It never trails the disk by more than
// the step under way, the reports come by time rather than one per item, and the last one
// before the end shows every item done.
TEST(Transfer_Progress, TheWindowsReportsKeepUpWithTheDisk) {
    constexpr int files = 2000;
    constexpr std::int64_t file_size = 4096;
    const auto entries = [](const fs::path& p) {
        std::int64_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    const auto bytes_under = [](const fs::path& p) {
        std::int64_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st{};
            if (::lstat(it->path().c_str(), &st) == 0) n += st.st_size;
        }
        return n;
    };
    for (const FS_Op op : {FS_Op::Copy, FS_Op::Move, FS_Op::Trash, FS_Op::Restore}) {
        SCOPED_TRACE(std::string(transfer_label(op, {"x"}, "y")));
        testkit::Temp_Dir dir;
        const fs::path src = dir.path / "src", dst = dir.path / "dst", bin = trash::trash_dir();
        fs::create_directories(dst);
        std::vector<std::string> srcs;
        for (int i = 0; i < files; ++i) {
            const fs::path f = src / std::format("f{:04}", i);
            write(f, std::string(std::size_t(file_size), 'x'));
            srcs.push_back(f.string());
        }
        if (op == FS_Op::Restore) {
            ASSERT_EQ(run(FS_Op::Trash, srcs).view.state, Job_State::Done);
            srcs.clear();
            for (int i = 0; i < files; ++i)
                srcs.push_back((fs::path(bin) / "files" / std::format("f{:04}", i)).string());
        }
        // A copy is followed by its bytes, one folder of files; the rest by their items.
        if (op == FS_Op::Copy) srcs = {src.string()};
        const auto on_disk = [&] {
            switch (op) {
                case FS_Op::Copy: return bytes_under(dst / "src");
                case FS_Op::Move: return entries(dst);
                case FS_Op::Trash: return files - entries(src);
                default: return entries(src);
            }
        };
        const std::int64_t step = op == FS_Op::Copy ? file_size : 1;
        const std::int64_t whole = op == FS_Op::Copy ? files * file_size : files;

        State s = veska_files::testing::state_for({dir.path.string()});
        Cmd c = start_transfer(s, op, srcs, op == FS_Op::Trash || op == FS_Op::Restore ? "" : dst.string(),
                               Conflict_Policy::Keep_Both);
        const std::int64_t id = s.next_job_id;
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;  // (on disk, shown)
        bool ended = false;
        veska_files::testing::run_live(std::move(c), [&](Msg& m) {
            if (m.tag() == Msg_Tag::Transfer_Done) ended = true;
            if (m.tag() != Msg_Tag::Jobs_Tick) return;
            EXPECT_FALSE(ended) << "a report after the end";
            const std::int64_t disk = on_disk();
            update(s, std::move(m));
            for (const Job_View& v : s.job_views)
                if (v.id == id) reports.push_back({disk, op == FS_Op::Copy ? v.bytes_done : v.items_done});
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(on_disk(), whole);
        ASSERT_GE(reports.size(), 2u);
        EXPECT_LE(reports.size(), std::size_t(files / 4)) << "a report for every few items";
        for (const auto& [disk, shown] : reports) EXPECT_GE(shown, disk - step) << disk << " on disk";
        EXPECT_EQ(reports.back().second, whole) << "the last report before the end";
        fs::remove_all(bin);
    }
}

}  // namespace transfer_test
