// The file I/O thread: the ring, the blocking fallback on job threads and a plain
// blocking read agree; writes replace a file only when every byte reached the disk.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "veska/run/file_io.hpp"

using namespace veska;

namespace {

// The folder outlives the run and is used again by the next, so tests truncate or unlink what an
// earlier run may have left. An empty HOME counts as unset.
std::string scratch_dir() {
    const char* h = std::getenv("HOME");
    std::string d = std::string(h && *h ? h : "/tmp") + "/file_io_test";
    ::mkdir(d.c_str(), 0700);
    return d;
}

// Bytes that depend on their position, so that a shifted or lost piece shows: 7, 138, then 269 cut
// to 13. As 131 is odd, the values repeat only after 256 bytes.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i * 131 + 7);
    return v;
}

// The stream closes on return, so the bytes are in the file before an operation looks at it.
void put(const std::string& path, const std::vector<std::uint8_t>& v) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// A file that cannot be opened reads as empty, so a comparison with an empty vector does not prove
// that the file exists.
std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

enum class Mode { Ring, Fallback };

// One runtime's worth of file I/O: the Io, its jobs and its mailbox.
struct Rig {
    // The destructor stops this before it shuts the jobs down.
    Io io;
    Job_List jobs;
    // Shared, because every operation made here is handed the mailbox too.
    std::shared_ptr<Mailbox> mb = std::make_shared<Mailbox>();
    explicit Rig(Mode m) {
        // With the start marked as tried and `ok` still false, operations go to the job threads.
        if (m == Mode::Fallback) io.tried = true;  // as after a ring that could not be set up
    }
    ~Rig() {
        io_stop(io);
        jobs_shutdown(jobs);
    }
    // Runs one operation and waits for its mail, ending the jobs that post meanwhile.
    std::shared_ptr<File_Op> run(std::shared_ptr<File_Op> op) {
        // The rig's own reference is dropped right after the start, so what is returned is the
        // operation that came back by mail.
        file_op_start(io, jobs, op);
        op.reset();
        std::shared_ptr<File_Op> got;
        Msg_Queue out;
        // At 100 microseconds a round this waits about 60 s, then returns null, which callers
        // check. It goes on after the file's mail until the job list is empty, since a fallback
        // job posts its own end separately and must be passed to job_end.
        for (int i = 0; i < 600000 && (!got || !jobs.empty()); ++i) {
            for (Mail& m : mailbox_take(*mb)) {
                if (auto* file = mail_item<std::shared_ptr<File_Op>>(m)) got = std::move(*file);
                if (auto* done = mail_item<std::shared_ptr<Job>>(m)) job_end(jobs, *done, out);
            }
            if (!got || !jobs.empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return got;
    }
    std::shared_ptr<File_Op> read(const std::string& path) { return run(file_op_make(false, path, {}, mb, 0)); }
    std::shared_ptr<File_Op> write(const std::string& path, std::vector<std::uint8_t> v) {
        return run(file_op_make(true, path, std::move(v), mb, 0));
    }
};

struct Read_Case {
    const char* name;
    std::string path;
    bool ok;
    // Compared as a prefix with the plain read's error; the ring and the fallback must then match
    // that error in full.
    const char* error_prefix;  // empty when ok
};

// Writes the files before returning the cases. The sizes lie on both sides of a 4096-byte step: 0,
// 4096, 4097 and 12293.
std::vector<Read_Case> read_cases(const std::string& dir) {
    put(dir + "/empty", {});
    put(dir + "/page", pattern(4096));
    put(dir + "/page1", pattern(4097));
    put(dir + "/big", pattern(3 * 4096 + 5));
    return {
        {"empty", dir + "/empty", true, ""},
        {"4096 bytes", dir + "/page", true, ""},
        {"4097 bytes", dir + "/page1", true, ""},
        {"larger", dir + "/big", true, ""},
        // Its contents outgrow the size it reports (0): the buffer must double twice.
        {"outgrows its size", "/proc/crypto", true, ""},
        {"missing", dir + "/none", false, "Open: Not_Found"},
        {"folder", dir, false, "Stat: Unsupported"},
    };
}

// The plain read is the yardstick: it is checked against an ifstream first, then both rigs are
// checked against it.
TEST(File_Io, RingFallbackAndPlainReadAgree) {
    std::string dir = scratch_dir();
    Rig ring(Mode::Ring), fallback(Mode::Fallback);
    for (const Read_Case& c : read_cases(dir)) {
        SCOPED_TRACE(c.name);
        // Not every system lets this file be read, so the case is skipped there.
        if (c.path.starts_with("/proc") && ::access(c.path.c_str(), R_OK) != 0) continue;
        Read_Result plain = read_blocking(c.path);
        EXPECT_EQ(plain.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(plain.data, slurp(c.path));
            EXPECT_EQ(plain.error, "");
        } else {
            EXPECT_TRUE(plain.data.empty());
            EXPECT_TRUE(plain.error.starts_with(c.error_prefix)) << plain.error;
        }
        for (Rig* rig : {&ring, &fallback}) {
            auto op = rig->read(c.path);
            ASSERT_NE(op, nullptr);
            EXPECT_EQ(op->ok, plain.ok);
            EXPECT_EQ(op->data, plain.data);
            EXPECT_EQ(op->error, plain.error);
            EXPECT_EQ(op->path, c.path);
        }
    }
    EXPECT_TRUE(ring.io.ok) << "the ring works on this machine";
    EXPECT_FALSE(fallback.io.ok);
    EXPECT_EQ(fallback.io.thread, nullptr) << "a failed start is never retried";
    // Each read was waited for, so nothing may still be counted as under way.
    EXPECT_EQ(ring.io.inflight.load(), 0);
}

// Room kept to notice the end of the file must show neither in the data handed over nor in the
// count of bytes filled.
TEST(File_Io, ReadsTheExactSizeIntoOneMoreByte) {
    std::string dir = scratch_dir();
    put(dir + "/exact", pattern(4096));
    Rig rig(Mode::Ring);
    auto op = rig.read(dir + "/exact");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->data.size(), 4096u);
    EXPECT_EQ(op->filled, 4096u);
}

// A plain open of a FIFO with nobody at the other end blocks, so the kind of file has to be found
// out without waiting on it. A rig would give up after its 60 s; the read_blocking at the end has
// no such limit.
TEST(File_Io, AFifoIsRefusedWithoutHangingTheThread) {
    std::string fifo = scratch_dir() + "/fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails on a name that exists, hence the unlink of an earlier run's FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (Mode m : {Mode::Ring, Mode::Fallback}) {
        Rig rig(m);
        auto r = rig.read(fifo);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->error, "Stat: Unsupported");
        auto w = rig.write(fifo, pattern(10));
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->ok);
        EXPECT_EQ(w->error, "Stat: Unsupported");
        struct stat st{};
        // A write that put a new file in its place would leave a regular file at this path.
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left where it was";
    }
    EXPECT_FALSE(read_blocking(fifo).ok);
}

TEST(File_Io, WritesReplaceTheFileWhole) {
    std::string dir = scratch_dir();
    struct Case {
        const char* name;
        std::size_t before;  // SIZE_MAX: no file before
        std::size_t size;
    };
    const Case cases[] = {
        {"new file", SIZE_MAX, 4097}, {"empty over contents", 5000, 0}, {"shorter", 9000, 10},
        {"longer", 10, 70000},        {"new and empty", SIZE_MAX, 0},
    };
    // Runs on across both modes, so the ring uses w0 to w4 and the fallback w5 to w9, and neither
    // finds the other's files.
    int n = 0;
    for (Mode m : {Mode::Ring, Mode::Fallback}) {
        Rig rig(m);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string path = dir + "/w" + std::to_string(n++);
            ::unlink(path.c_str());
            // The filler differs from the pattern, and slurp compares the length too: 9000 old
            // bytes replaced by 10 must leave exactly 10.
            if (c.before != SIZE_MAX) put(path, std::vector<std::uint8_t>(c.before, 'x'));
            auto want = pattern(c.size);
            auto op = rig.write(path, want);
            ASSERT_NE(op, nullptr);
            EXPECT_TRUE(op->ok) << op->error;
            EXPECT_EQ(op->error, "");
            EXPECT_EQ(slurp(path), want);
            Write_Result plain = write_blocking(path + ".plain", want);
            EXPECT_TRUE(plain.ok) << plain.error;
            EXPECT_EQ(slurp(path + ".plain"), want);
        }
    }
}

// Counts names other than "." and ".."; a folder that cannot be opened counts as 0.
int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) n += std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..";
        ::closedir(d);
    }
    return n;
}

// Has a folder to itself, so that one entry means only `keep` is left and no temporary file beside
// it.
TEST(File_Io, AFailedWriteLeavesTheOldFileAndNoSibling) {
    std::string dir = scratch_dir() + "/limited";
    ::mkdir(dir.c_str(), 0700);
    std::string path = dir + "/keep";
    put(path, pattern(300));
    // Files of this process may not grow past 1000 bytes, so the write fails part way; the
    // limit (which also holds for a log the test's output goes to) is lifted at the end.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Restores the limit and the signal handler on every way out, a failed ASSERT included.
    struct Lift {
        rlimit to;
        sighandler_t was;
        ~Lift() {
            ::setrlimit(RLIMIT_FSIZE, &to);
            ::signal(SIGXFSZ, was);
        }
    } lift{before, ::signal(SIGXFSZ, SIG_IGN)};
    // Only the soft limit is lowered; with the hard one kept, the process may raise it again
    // afterwards.
    rlimit lim{1000, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    for (Mode m : {Mode::Ring, Mode::Fallback}) {
        Rig rig(m);
        // 5000 bytes cannot fit under the limit of 1000, while the 300 of the old file were
        // written before it was set.
        auto op = rig.write(path, pattern(5000));
        ASSERT_NE(op, nullptr);
        EXPECT_FALSE(op->ok);
        EXPECT_TRUE(op->error.starts_with("Write: ")) << op->error;
        EXPECT_EQ(slurp(path), pattern(300));
        EXPECT_EQ(entries(dir), 1) << "the sibling is removed";
    }
    Write_Result plain = write_blocking(path, pattern(5000));
    EXPECT_FALSE(plain.ok);
    EXPECT_TRUE(plain.error.starts_with("Write: ")) << plain.error;
    EXPECT_EQ(slurp(path), pattern(300));
    EXPECT_EQ(entries(dir), 1);
    // A parent that is missing fails before anything is written.
    EXPECT_EQ(write_blocking(dir + "/no/such", pattern(3)).error, "Open: Not_Found");
    Rig rig(Mode::Ring);
    EXPECT_EQ(rig.write(dir + "/no/such", pattern(3))->error, "Open: Not_Found");
}

TEST(File_Io, AWriteKeepsModeAndFollowsALink) {
    std::string dir = scratch_dir();
    std::string real = dir + "/private", link = dir + "/link";
    ::unlink(real.c_str());
    ::unlink(link.c_str());
    put(real, pattern(5));
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // symlink fails on an existing name, hence the unlinks above.
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    for (Mode m : {Mode::Ring, Mode::Fallback}) {
        Rig rig(m);
        // The sizes differ by mode, so the fallback's check cannot pass on what the ring wrote.
        auto op = rig.write(link, pattern(m == Mode::Ring ? 20 : 30));
        ASSERT_NE(op, nullptr);
        EXPECT_TRUE(op->ok) << op->error;
        struct stat st{};
        // lstat looks at the link itself; the stat below follows it to the file.
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private file stays private";
        EXPECT_EQ(slurp(real), pattern(m == Mode::Ring ? 20 : 30));
    }
}

struct Got {
    std::string what;
};
// Puts all the handler was given into one string, so a single comparison checks it: tag 4 gives
// "read", the path, "5000 4 ok".
Got on_read(const Ev<File_Read>& ev) {
    return {"read " + ev.value.path + " " + std::to_string(ev.value.data.size()) + " " + std::to_string(ev.tag) +
            (ev.value.ok ? " ok" : " " + ev.value.error)};
}
Got on_written(const Ev<File_Written>& ev) {
    return {"written " + std::to_string(ev.tag) + (ev.value.ok ? " ok" : " " + ev.value.error)};
}

// Starts all 40 operations before it looks at the mailbox, so they can overlap, which Rig::run
// does not allow.
TEST(File_Io, ManyOperationsComeBackOnceEachAndDeliverThroughHandlers) {
    std::string dir = scratch_dir();
    put(dir + "/h", pattern(5000));
    for (Mode m : {Mode::Ring, Mode::Fallback}) {
        Rig rig(m);
        const int count = 40;
        for (int i = 0; i < count; ++i) {
            // Odd numbers write a file of their own with as many bytes as the number; even ones
            // all read the same 5000-byte file. The number is also the tag by which the mail is
            // matched.
            bool w = i % 2 == 1;
            auto op = file_op_make(w, w ? dir + "/hw" + std::to_string(i) : dir + "/h",
                                   w ? pattern(std::size_t(i)) : std::vector<std::uint8_t>{}, rig.mb, std::uint64_t(i));
            op->on_read = handler_fn(on_read);
            op->on_write = handler_fn(on_written);
            file_op_start(rig.io, rig.jobs, op);
        }
        Msg_Queue out;
        std::vector<int> seen(count, 0);
        int got = 0;
        for (int spin = 0; spin < 600000 && (got < count || !rig.jobs.empty()); ++spin) {
            for (Mail& mail : mailbox_take(*rig.mb)) {
                // The mailbox carries two kinds of mail: the end of a job, which frees its place
                // in the list, and a finished file operation.
                if (auto* done = mail_item<std::shared_ptr<Job>>(mail)) job_end(rig.jobs, *done, out);
                auto* file = mail_item<std::shared_ptr<File_Op>>(mail);
                if (!file) continue;
                ++seen[(*file)->tag];
                ++got;
                // A new queue for each operation, so that its size shows one delivery makes
                // exactly one message.
                Msg_Queue one;
                file_deliver(**file, one);
                ASSERT_EQ(one.size(), 1u);
                const Got* g = msg_get<Got>(one[0]);
                ASSERT_NE(g, nullptr);
                std::uint64_t t = (*file)->tag;
                EXPECT_EQ(g->what, t % 2 ? "written " + std::to_string(t) + " ok"
                                         : "read " + dir + "/h 5000 " + std::to_string(t) + " ok");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A lost operation would leave a 0 at its tag, and one delivered twice a 2.
        EXPECT_EQ(seen, std::vector<int>(count, 1));
        EXPECT_TRUE(out.empty()) << "fallback jobs have no completion handler";
        if (m == Mode::Ring) {
            EXPECT_EQ(rig.io.inflight.load(), 0);
        }
    }
}

// Stopping must also work on an Io that never started, and twice over: the rig's destructor stops
// its Io again after the test has.
TEST(File_Io, StopWithoutUseAndAfterUse) {
    Io idle;
    io_stop(idle);  // never started
    EXPECT_EQ(idle.thread, nullptr);
    Rig rig(Mode::Ring);
    ASSERT_TRUE(io_start(rig.io));
    io_stop(rig.io);
    EXPECT_EQ(rig.io.thread, nullptr);
    EXPECT_FALSE(rig.io.ok);
    EXPECT_EQ(rig.io.loop, nullptr);
}

}  // namespace
