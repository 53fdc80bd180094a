// The /proc readers: the texts' parsers as tables, the readers over fake /proc trees (long
// files, cut lines, hostile entries, a FIFO), and the live /proc of this process and a
// child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>

#include "sys/procfs/procfs.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fake /proc: files written under a folder of the test's own.
struct Tree {
    // Each Tree owns a folder, so a test can hold a good tree and a bad one side by side without
    // one reading the other's files.
    testkit::Temp_Dir dir{"procfs"};
    std::string root() const { return dir.path.string(); }
    // The parent folders are made first because an ofstream creates none. Binary mode and the
    // view's length let NUL bytes through unchanged, which the cmdline files need. A second put of
    // the same name replaces the text.
    void put(const std::string& name, std::string_view text) const {
        fs::create_directories((dir.path / name).parent_path());
        std::ofstream(dir.path / name, std::ios::binary) << text;
    }
};

// The total is the sum of the counters and idle is the fourth plus the fifth: in the first row
// 100+100+700+100 = 1000 and 700+100 = 800; in the second 1+...+8 = 36 and 4+5 = 9. Fewer than
// eight counters, a field that is no number, or a sum past 64 bits refuses the whole line instead
// of giving a partial total.
TEST(Procfs, CpuTimes) {
    struct Case {
        std::string_view stat;
        std::optional<std::uint64_t> total, idle;
    } cases[] = {
        {"cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8\n", 1000, 800},
        {"cpu\t1 2 3 4 5 6 7 8\n", 36, 9},
        {"cpu  10 0 10 10 10 0 0 0\n", 40, 20},  // exactly eight counters
        {"cpu 1 2 3\n", {}, {}},                 // too few
        {"cpu 1 2 3 4 5 6 7 x 9\n", {}, {}},     // one is no number
        {"cpu 1 2 3 -4 5 6 7 8\n", {}, {}},
        {"intr 1 2 3 4 5 6 7 8 9\n", {}, {}},  // not the cpu line
        {"cpu0 1 2 3 4 5 6 7 8\n", {}, {}},
        {"cpu 18446744073709551615 1 0 0 0 0 0 0\n", {}, {}},  // the sum overflows
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        auto t = procfs::cpu_times(c.stat);
        // This must be an ASSERT: the lines below dereference both optionals, and a mismatch would
        // leave one of them empty.
        ASSERT_EQ(t.has_value(), c.total.has_value()) << c.stat;
        if (!t) continue;
        EXPECT_EQ(t->total, *c.total) << c.stat;
        EXPECT_EQ(t->idle, *c.idle) << c.stat;
    }
}

// Busy is the share of the grown ticks that were not idle. From {1000, 800} to {1200, 900} the
// total grows by 200 and idle by 100, so 50 percent. Where idle grows by 200 while the total grows
// by 100, the result is held at 0 and does not go negative. Without growth, or with a counter
// running backwards, there is no answer at all.
TEST(Procfs, CpuBusyBetweenTwoReadings) {
    struct Case {
        procfs::Cpu_Times then, now;
        std::optional<float> busy;
    } cases[] = {
        {{0, 0}, {1000, 800}, {}},           // the first reading only primes
        {{1000, 800}, {1200, 900}, 50.0f},   // half of the 200 ticks idle
        {{1000, 800}, {1000, 800}, {}},      // no growth
        {{1000, 800}, {1100, 700}, {}},      // idle went back
        {{1000, 800}, {900, 850}, {}},       // total went back
        {{1000, 800}, {1100, 800}, 100.0f},  // none idle
        {{1000, 800}, {1100, 1000}, 0.0f},   // more idle than time: none busy
    };
    for (const Case& c : cases) {
        auto b = procfs::cpu_busy(c.then, c.now);
        ASSERT_EQ(b.has_value(), c.busy.has_value()) << c.now.total;
        if (b) {
            EXPECT_FLOAT_EQ(*b, *c.busy) << c.now.total;
        }
    }
}

// A key matches only as a whole word from the start of a line up to its colon: "Cached" must not
// match inside "SwapCached", nor "Mem" match "MemTotal". The kB unit may be missing, but anything
// else after the number refuses the value.
TEST(Procfs, KibibytesOfAKey) {
    const std::string_view meminfo = "MemTotal:       16000 kB\nMemFree: 10 kB\nSwapTotal: 0 kB\nOdd:  12\n";
    struct Case {
        std::string_view text, key;
        std::optional<std::int64_t> kib;
    } cases[] = {
        {meminfo, "MemTotal", 16000},
        {meminfo, "Odd", 12},  // no unit
        {meminfo, "SwapTotal", 0},
        {meminfo, "MemAvailable", {}},
        {"MemTotal:   12 kB\n", "MemAvailable", {}},
        {"MemAvailable:\t 77\n", "MemAvailable", 77},
        {"SwapCached: 5 kB\nCached: 9 kB\n", "Cached", 9},  // a key only at the start of a line
        {"Name:\tbash\nVmRSS:\t    5120 kB\n", "VmRSS", 5120},
        {"MemTotalx: 3 kB\nMemTotal: 4 kB\n", "MemTotal", 4},
        {"MemTotal: -5 kB\n", "MemTotal", {}},
        {"MemTotal: 12abc kB\n", "MemTotal", {}},
        {"MemTotal: kB\n", "MemTotal", {}},
        {"MemTotal: 1 2 kB\n", "MemTotal", {}},
        {"MemTotal: 9007199254740991 kB\n", "MemTotal", 9007199254740991},  // the most a count of bytes holds
        {"MemTotal: 9007199254740992 kB\n", "MemTotal", {}},
        {"MemTotal: 18446744073709551616 kB\n", "MemTotal", {}},
        {"MemTotal: 4 kB", "Mem", {}},
        {"", "MemTotal", {}},
    };
    // Several rows share the same text, so the failure message carries the key as well.
    for (const Case& c : cases) EXPECT_EQ(procfs::kib_of(c.text, c.key), c.kib) << c.text << " / " << c.key;
    // Ties the literal in the boundary rows to its origin: 9007199254740991 * 1024 still fits a
    // signed 64-bit count of bytes, while one KiB more would be 2^63 and overflow.
    EXPECT_EQ(INT64_MAX / 1024, 9007199254740991);
    // SwapTotal is left out on purpose. One missing key gives 0 for its field and does not spoil
    // the others, so a caller cannot tell a missing key from a true zero.
    procfs::Memory m = procfs::memory("MemTotal: 8 kB\nMemAvailable: 3 kB\nSwapFree: 1 kB\n");
    EXPECT_EQ(m.total_kib, 8);
    EXPECT_EQ(m.available_kib, 3);
    EXPECT_EQ(m.swap_total_kib, 0) << "missing: 0";
    EXPECT_EQ(m.swap_free_kib, 1);
}

// The name may itself hold parentheses, spaces and newlines, so it runs from the first "(" to the
// last ")": "77 (a) (b c) R 9 77" gives "a) (b c". The numbers after it are found by position:
// utime and stime are the 14th and 15th fields, start the 22nd, rss the 24th. In the rows counting
// 1 to 21 after the state, the value n is field n+3, hence 11, 12, 19 and 21. A line that ends
// early is accepted once it has a state, and the absent fields stay 0.
TEST(Procfs, ProcessStatLines) {
    struct Case {
        std::string_view line;
        bool ok;
        int pid = 0;
        std::string_view comm = {};
        char state = 0;
        int ppid = 0;
        std::uint64_t utime = 0, stime = 0, start = 0;
        long long rss = 0;
    } cases[] = {
        {"1234 (bash) S 1 1234 1234 34816 1234 4194560 1113 0 0 0 41 12 0 0 20 0 1 0 98765 12345678 2345 "
         "18446744073709551615\n",
         true, 1234, "bash", 'S', 1, 41, 12, 98765, 2345},
        {"77 (a) (b c) R 9 77", true, 77, "a) (b c", 'R', 9},  // ") (" and spaces in the name
        {"79 (x) (wf-recorder) R 1", true, 79, "x) (wf-recorder", 'R', 1},
        {"5 (fifteen-bytes) S 1", true, 5, "fifteen-bytes", 'S', 1},
        {"6 (line\nbreak) Z 1", true, 6, "line\nbreak", 'Z', 1},  // a newline inside the name
        {"8 ()) S 2", true, 8, ")", 'S', 2},
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 7 0 0 20 0 1 0 3\n", true, 2, "kthreadd", 'S', 0, 0, 7, 3},
        {"78 (wf-recorder)", false},  // no state
        {"78 (wf-recorder) ", false},
        {"78 (wf-recorder)S 1", false},
        {"78 (x) SS 1", false},
        {"(x) S 1", false},  // no pid
        {"0 (x) S 1", false},
        {"-3 (x) S 1", false},
        {"x (x) S 1", false},
        {"9 (x S 1", false},
        {"9 x) S 1", false},
        {"9 (x) S one 2", false},                        // a field that is no number
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 -12", false},  // stime negative
        // Fields after those read: any integer of 64 bits, nothing else.
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 -9223372036854775808 18446744073709551615",
         true, 9, "x", 'S', 1, 11, 12, 19, 21},
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 18446744073709551616", false},
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 -", false},
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 1-2", false},
        {"9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 +5", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto s = procfs::process_stat(c.line);
        ASSERT_EQ(s.has_value(), c.ok) << c.line;
        // A refused line has nothing to compare; its row holds only the defaults.
        if (!s) continue;
        EXPECT_EQ(s->pid, c.pid) << c.line;
        EXPECT_EQ(s->comm, c.comm) << c.line;
        EXPECT_EQ(s->state, c.state) << c.line;
        EXPECT_EQ(s->ppid, c.ppid) << c.line;
        EXPECT_EQ(s->utime, c.utime) << c.line;
        EXPECT_EQ(s->stime, c.stime) << c.line;
        EXPECT_EQ(s->start_time, c.start) << c.line;
        EXPECT_EQ(s->rss_pages, c.rss) << c.line;
    }
    // Sleeping (S) and uninterruptible (D) processes count as running. A zombie (Z) or dead one
    // (X) does not, even though its stat line still parses.
    EXPECT_TRUE(procfs::process_running(*procfs::process_stat("1 (a) S 0")));
    EXPECT_TRUE(procfs::process_running(*procfs::process_stat("1 (a) D 0")));
    EXPECT_FALSE(procfs::process_running(*procfs::process_stat("1 (a) Z 0")));
    EXPECT_FALSE(procfs::process_running(*procfs::process_stat("1 (a) X 0")));
}

// An entry must be a plain decimal pid from 1 to INT32_MAX, with no sign, leading zero, space or
// slash. Since it becomes part of a path, anything looser could lead a reader out of the process's
// own folder.
TEST(Procfs, EntriesThatNameNoProcessAreRefused) {
    Tree t;
    t.put("stat", "cpu 1 2 3 4 5 6 7 8\n");
    // Bait in the root itself: an empty entry joined into a path would end up at this file.
    t.put("comm", "not-a-process\n");
    t.put("x/comm", "escaped\n");
    t.put("01/comm", "zero-led\n");
    // The one valid process. It shows that the refusals below come from the entry's form and not
    // from a reader that finds nothing anywhere.
    t.put("12/comm", "twelve\n");
    // The last two entries test the range: 4294967297 is 2^32 + 1 and would wrap to pid 1 in 32
    // bits, and 2147483648 is one past INT32_MAX.
    for (std::string_view entry : {"", "0", "-1", "01", "../x", "x", "12/", "1 2", "4294967297", "2147483648"})
        EXPECT_EQ(procfs::read_comm(entry, t.root()), std::nullopt) << entry;
    EXPECT_EQ(procfs::read_comm("12", t.root()), "twelve");
    // For a number that can be no pid, pid_entry gives an empty string, which the readers refuse
    // in turn, so the two can be chained without a check between them.
    EXPECT_EQ(procfs::pid_entry(12), "12");
    EXPECT_EQ(procfs::pid_entry(0), "");
    EXPECT_EQ(procfs::pid_entry(-4), "");
    EXPECT_EQ(procfs::pid_entry(INT32_MAX), std::to_string(INT32_MAX));
    // Widened before the addition, because INT32_MAX + 1 in 32 bits is signed overflow.
    EXPECT_EQ(procfs::pid_entry(std::int64_t(INT32_MAX) + 1), "");
    EXPECT_EQ(procfs::read_process_stat(procfs::pid_entry(0), t.root()), std::nullopt) << "never the machine's stat";
}

TEST(Procfs, AFakeTreeIsReadThroughItsRoot) {
    Tree t;
    t.put("stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8\n");
    t.put("meminfo", "MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\nSwapTotal: 2 kB\n");
    t.put("uptime", "12345.67 54321.00\n");
    // The spaces around the name and the newline are trimmed by the reader.
    t.put("sys/kernel/hostname", "  desk-7\n");
    // Two processors separated by a blank line. The lookup ends with the first block, so the
    // second model name must never be returned.
    t.put("cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 2.00GHz\n\nprocessor\t: 1\n"
          "model name\t: Other\n");
    t.put("42/stat", "42 (sample prog) S 7 42 42 0 -1 0 0 0 0 0 5 6 0 0 20 0 2 0 777 4096 3\n");
    t.put("42/comm", "sample prog\n");
    // The s suffix keeps the NULs that separate the arguments; a plain literal turned into a
    // string_view would stop after "python3".
    t.put("42/cmdline", "python3\0-c\0print(1)\0"s);
    t.put("42/status", "Name:\tsample prog\nPid:\t42\nVmRSS:\t    5120 kB\n");
    // The second number is the resident size, in pages: 25.
    t.put("42/statm", "100 25 3 1 0 20 0\n");
    // An empty cmdline is a successful read with no arguments, unlike a missing file, which gives
    // nullopt.
    t.put("43/cmdline", "");
    // Without any NUL the whole text counts as one argument, spaces included.
    t.put("44/cmdline", "rewritten by itself"s);
    // Pid 99 differs from every numbered folder here, so the check below proves that this file was
    // the one read.
    t.put("self/stat", "99 (me) R 1\n");
    // Folders that list_pids must leave out: names, zero, and a number with a leading zero.
    for (const char* other : {"sys", "net", "0", "07"}) fs::create_directories(t.dir.path / other);

    auto cpu = procfs::read_cpu_times(t.root());
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->total, 1000u);
    auto mem = procfs::read_memory(t.root());
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->total_kib, 16000000);
    EXPECT_EQ(mem->available_kib, 4000000);
    EXPECT_EQ(mem->swap_total_kib, 2);
    EXPECT_DOUBLE_EQ(procfs::read_uptime(t.root()).value_or(0), 12345.67);
    EXPECT_EQ(procfs::read_hostname(t.root()), "desk-7");
    EXPECT_EQ(procfs::read_cpuinfo("model name", t.root()), "Test CPU @ 2.00GHz");
    EXPECT_EQ(procfs::read_cpuinfo("flags", t.root()), std::nullopt) << "only the first processor's block";

    auto st = procfs::read_process_stat("42", t.root());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->comm, "sample prog");
    EXPECT_EQ(st->ppid, 7);
    EXPECT_EQ(st->threads, 2);
    EXPECT_EQ(st->start_time, 777u);
    EXPECT_EQ(st->vsize, 4096u);
    EXPECT_EQ(st->rss_pages, 3);
    EXPECT_EQ(procfs::read_process_stat(procfs::self, t.root())->pid, 99);
    EXPECT_EQ(procfs::read_comm("42", t.root()), "sample prog");
    auto args = procfs::read_cmdline("42", 4096, t.root());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->args, (std::vector<std::string>{"python3", "-c", "print(1)"}));
    EXPECT_FALSE(args->cut);
    // Nine bytes cover "python3", its NUL and the "-" of "-c". The partial argument is kept, and
    // cut tells the caller that the list is incomplete.
    auto short_args = procfs::read_cmdline("42", 9, t.root());
    ASSERT_TRUE(short_args);
    EXPECT_EQ(short_args->args, (std::vector<std::string>{"python3", "-"}));
    EXPECT_TRUE(short_args->cut);
    EXPECT_TRUE(procfs::read_cmdline("43", 4096, t.root())->args.empty()) << "a kernel thread's";
    EXPECT_EQ(procfs::read_cmdline("44", 4096, t.root())->args, std::vector<std::string>{"rewritten by itself"});
    EXPECT_EQ(procfs::read_status_kib("42", "VmRSS", t.root()), 5120);
    // The page size is asked of the system because it differs between machines.
    EXPECT_EQ(procfs::read_resident_bytes("42", t.root()), 25 * ::sysconf(_SC_PAGESIZE));
    auto pids = procfs::list_pids(t.root());
    // A directory is listed in no set order, so the pids are sorted before comparing.
    std::ranges::sort(pids);
    EXPECT_EQ(pids, (std::vector<int>{42, 43, 44}));

    // A missing or malformed file leaves nothing read.
    Tree bad;
    bad.put("stat", "cpu 1 2\n");
    bad.put("meminfo", "MemTotal: lots\n");
    bad.put("uptime", "soon\n");
    bad.put("sys/kernel/hostname", "\n");
    bad.put("5/stat", "5 (x)\n");
    bad.put("5/statm", "1\n");
    EXPECT_EQ(procfs::read_cpu_times(bad.root()), std::nullopt);
    // A meminfo that exists but holds no usable number still gives a Memory, with zeros. Only a
    // file that cannot be read gives nullopt, as the check on the "none" folder shows.
    EXPECT_EQ(procfs::read_memory(bad.root())->total_kib, 0);
    EXPECT_EQ(procfs::read_uptime(bad.root()), std::nullopt);
    EXPECT_EQ(procfs::read_hostname(bad.root()), std::nullopt);
    EXPECT_EQ(procfs::read_process_stat("5", bad.root()), std::nullopt);
    EXPECT_EQ(procfs::read_resident_bytes("5", bad.root()), std::nullopt);
    // Folder 5 has neither a comm nor a cmdline, so this check and the next cover a missing file
    // inside an existing process.
    EXPECT_EQ(procfs::read_comm("5", bad.root()), std::nullopt);
    EXPECT_EQ(procfs::read_cmdline("5", 100, bad.root()), std::nullopt);
    EXPECT_EQ(procfs::read_memory((bad.dir.path / "none").string()), std::nullopt);
    EXPECT_TRUE(procfs::list_pids((bad.dir.path / "none").string()).empty());
}

TEST(Procfs, LongFilesAreReadOnlyToTheCap) {
    Tree t;
    // Many processors and interrupts: a stat far longer than the cap still gives its first line.
    std::string stat = "cpu  100 0 100 700 100 0 0 0 0 0\n";
    for (int i = 0; i < 4096; ++i) stat += "cpu" + std::to_string(i) + " 1 2 3 4 5 6 7 8 9 10\n";
    stat += "intr 1";
    for (int i = 0; i < 200000; ++i) stat += " 0";
    stat += "\n";
    // Guards the test itself: should text_cap be raised, this file might no longer be longer than
    // the cap and the check below would prove nothing. The zeros alone add 400,000 bytes.
    ASSERT_GT(stat.size(), procfs::text_cap * 4);
    t.put("stat", stat);
    EXPECT_EQ(procfs::read_cpu_times(t.root())->total, 1000u);
    // The cap cuts a line: the cut line is not read as a shorter value.
    t.put("lines", "MemTotal: 16 kB\nMemAvailable: 123456 kB\n");
    // The first line is 16 bytes long, so a cap of 30 ends just before the digits of the second.
    // The text is taken back to its last newline, which drops the partial line.
    EXPECT_EQ(procfs::read_lines(t.root() + "/lines", 30), "MemTotal: 16 kB\n");
    // No newline falls within 10 bytes, so no whole line remains. The result is an empty text, not
    // a failed read.
    EXPECT_EQ(procfs::read_lines(t.root() + "/lines", 10), "");
    EXPECT_EQ(procfs::read_lines(t.root() + "/lines", 100), "MemTotal: 16 kB\nMemAvailable: 123456 kB\n");
    // A stat line or a comm longer than the kernel writes is no such file.
    t.put("9/stat", "9 (" + std::string(8000, 'a') + ") S 1\n");
    t.put("9/comm", std::string(100, 'b') + "\n");
    // The line is well formed and would parse; it is refused for its length alone, so a cut name
    // is never passed off as a whole one.
    EXPECT_EQ(procfs::read_process_stat("9", t.root()), std::nullopt);
    EXPECT_EQ(procfs::read_comm("9", t.root()), std::nullopt);
    auto long_args = procfs::read_cmdline("9", 400, t.root());  // no cmdline file
    EXPECT_EQ(long_args, std::nullopt);
    t.put("9/cmdline", std::string(100000, 'c') + '\0');
    long_args = procfs::read_cmdline("9", 400, t.root());
    ASSERT_TRUE(long_args);
    EXPECT_TRUE(long_args->cut);
    // Unlike read_lines, read_cmdline keeps the part it got: 400 of the 100,000 bytes, as a single
    // argument.
    EXPECT_EQ(long_args->args, std::vector<std::string>{std::string(400, 'c')}) << "cut at 400 bytes";
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. The readers
// must return with nothing instead of hanging.
TEST(Procfs, AFifoInTheTreeDoesNotBlock) {
    Tree t;
    fs::create_directories(t.dir.path / "3");
    ASSERT_EQ(::mkfifo((t.dir.path / "meminfo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((t.dir.path / "3" / "stat").c_str(), 0600), 0);
    // Reading on another thread lets the test time the wait. The lambda uses t by reference, which
    // holds because the future is declared after t and is destroyed first, and the destructor of a
    // future from std::async waits for the task.
    auto reading = std::async(std::launch::async, [&] {
        return !procfs::read_memory(t.root()) && !procfs::read_process_stat("3", t.root());
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "reading a FIFO blocked";
    EXPECT_TRUE(reading.get());
}

TEST(Procfs, TheLiveProcOfThisProcessAndAChild) {
    auto me = procfs::read_process_stat(procfs::self);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->pid, ::getpid());
    EXPECT_TRUE(procfs::process_running(*me));
    EXPECT_GT(me->start_time, 0u);
    // Both "self" and the pid name the same process, and a start time does not change during its
    // life, so the two must agree.
    EXPECT_EQ(procfs::read_process_stat(procfs::pid_entry(::getpid()))->start_time, me->start_time);
    auto args = procfs::read_cmdline(procfs::self, 1 << 20);
    ASSERT_TRUE(args);
    ASSERT_FALSE(args->args.empty());
    // Bound to the name of the test binary; renaming that target breaks this check.
    EXPECT_TRUE(args->args[0].ends_with("procfs_tests")) << args->args[0];
    auto rss = procfs::read_resident_bytes(procfs::self);
    auto status_rss = procfs::read_status_kib(procfs::self, "VmRSS");
    ASSERT_TRUE(rss && status_rss);
    EXPECT_GT(*rss, 0);
    // The two files are read at different moments and memory may change in between, so they need
    // only agree to within 64 MiB.
    EXPECT_NEAR(double(*rss), double(*status_rss) * 1024, 64.0 * (1 << 20));
    EXPECT_TRUE(procfs::read_cpu_times());
    EXPECT_GT(procfs::read_memory()->total_kib, 0);
    EXPECT_GT(procfs::read_uptime().value_or(0), 0);
    EXPECT_TRUE(procfs::read_hostname());

    pid_t child = ::fork();
    // The child only execs or leaves through _exit, so it never goes on to run the remaining tests
    // or the parent's exit handlers.
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // A failed fork gives -1, and kill(-1, SIGKILL) further down would signal every process this
    // user may signal. The test has to stop here in that case.
    ASSERT_GT(child, 0);
    const std::string entry = procfs::pid_entry(child);
    // The name and the arguments come with the exec, the arguments a little after the name.
    const std::vector<std::string> want = {"sleep", "30"};
    // Until its exec the child still shows this test's own name and arguments, so a single read
    // would race with it; the condition is polled instead.
    EXPECT_TRUE(testkit::wait_for([&] {
        auto args = procfs::read_cmdline(entry, 400);
        return procfs::read_comm(entry) == "sleep" && args && args->args == want;
    }));
    auto st = procfs::read_process_stat(entry);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->ppid, ::getpid());
    EXPECT_TRUE(procfs::process_running(*st));
    auto pids = procfs::list_pids();
    EXPECT_NE(std::ranges::find(pids, int(child)), pids.end());
    ::kill(child, SIGKILL);
    // The signal takes effect some time after kill returns, hence the polling. The child must not
    // be reaped before this point: its stat stays readable only while it is a zombie.
    EXPECT_TRUE(testkit::wait_for([&] {
        auto s = procfs::read_process_stat(entry);
        return s && !procfs::process_running(*s);
    })) << "killed, not yet reaped: a zombie";
    // Reaping removes the process's entry, which the next check relies on.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(procfs::read_process_stat(entry), std::nullopt) << "reaped: gone";
}

TEST(Procfs, MachineCountsOfTheSamplers) {
    EXPECT_EQ(procfs::cpu_count("cpu  1 2 3 4 5 6 7 8\nintr 5\n"), 1) << "no per-processor line";
    // Only "cpu" followed by a digit counts as a processor, so the summary line, "cpufreq" and a
    // bare "cpu" are left out.
    EXPECT_EQ(procfs::cpu_count("cpu  1 2 3 4 5 6 7 8\ncpu0 1\ncpu1 1\ncpufreq 3\ncpu\n"), 2);
    EXPECT_EQ(procfs::load_average("0.52 0.58 0.59 1/467 12345\n"), 0.52f);
    EXPECT_EQ(procfs::load_average("0.52"), std::nullopt) << "no space";
    // The number must start the text and be followed by a space, so a leading space refuses it.
    EXPECT_EQ(procfs::load_average(" 0.52 0.5"), std::nullopt);
    EXPECT_EQ(procfs::cpu_mhz("processor\t: 0\n"), 0.0f);
    // The mean of the lines that parse: (800 + 3600) / 2 = 2200. The "x" line adds nothing to the
    // sum and is not counted in the divisor either.
    EXPECT_EQ(procfs::cpu_mhz("cpu MHz\t\t: 800.000\ncpu MHz\t\t: 3600\ncpu MHz : x\n"), 2200.0f);

    struct Case {
        const char* cpuinfo;
        std::string model;
        int logical, cores;
    };
    // Cores are the "cpu cores" value added once per distinct physical id: ids 0 and 1 with 8 each
    // give 16, although three processors are listed. Without those keys the logical count stands
    // in. The first model name wins, and an empty or missing one becomes "Processor".
    const Case cases[] = {
        {"processor : 0\nmodel name : \nprocessor : 1\n", "Processor", 2, 2},
        {"processor : 0\nmodel name : Ryzen 7\nmodel name : Other\nprocessor : 1\n", "Ryzen 7", 2, 2},
        {"processor : 0\nphysical id : 0\ncpu cores : 8\nprocessor : 1\nphysical id : 1\ncpu cores : 8\n"
         "processor : 2\nphysical id : 1\ncpu cores : 8\n",
         "Processor", 3, 16},
        {"", "Processor", 0, 0},
    };
    for (const Case& c : cases) {
        auto d = procfs::cpu_description(c.cpuinfo);
        EXPECT_EQ(d.model, c.model) << c.cpuinfo;
        EXPECT_EQ(d.logical, c.logical) << c.cpuinfo;
        EXPECT_EQ(d.cores, c.cores) << c.cpuinfo;
    }
}

TEST(Procfs, WholeDisksAndInterfaces) {
    std::string stats;
    // Whole disks mixed with partitions and with devices that are not reported, such as loop, ram,
    // dm and md. The mmcblk0 boot and rpmb areas are kept, as they are not partitions of the "p1"
    // kind.
    for (const char* dev : {"sda", "sda1", "nvme0n1", "nvme0n1p2", "mmcblk0", "mmcblk0p1", "mmcblk0boot0",
                            "mmcblk0rpmb", "vda", "vda1", "hdc", "loop0", "ram0", "zram0", "dm-0", "sr0", "fd0", "md0",
                            "xvda"})
        stats += "   8       0 "s + dev + " 100 0 8 0 200 0 16 0 0 0 0\n";
    // The sectors written are the tenth field, so a line of nine is too short to use and sdz is
    // dropped.
    stats += "   8       0 sdz 1 2 3 4 5 6\n";  // nine fields
    std::vector<std::string> names;
    for (const auto& d : procfs::disk_counters(stats)) names.push_back(d.name);
    // The order of the input is kept, so the lists are compared without sorting.
    EXPECT_EQ(names, (std::vector<std::string>{"sda", "nvme0n1", "mmcblk0", "mmcblk0boot0", "mmcblk0rpmb", "vda",
                                               "hdc"}));
    auto one = procfs::disk_counters("259 0 nvme0n1 5 0 10 0 7 0 20 0 0 0 0\n");
    ASSERT_EQ(one.size(), 1u);
    // The sixth and tenth fields count sectors of 512 bytes: 10 read are 5120 bytes and 20 written
    // are 10240.
    EXPECT_EQ(one[0].read_bytes, 10u * 512);
    EXPECT_EQ(one[0].write_bytes, 20u * 512);

    // Received bytes are the first number after the colon and sent bytes the ninth. The eth0 line
    // stops at eight and is dropped. Only the exact name "lo" is the loopback to skip; "lo0"
    // stays.
    const char* netdev =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo: 100 1 0 0 0 0 0 0 100 1 0 0 0 0 0 0\n"
        "   lo0: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
        "wlan0: 2000 3 0 0 0 0 0 0 1000 2 0 0 0 0 0 0\n"
        "  eth0: 1 2 3 4 5 6 7 8\n";
    auto nets = procfs::net_counters(netdev);
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].name, "lo0");
    EXPECT_EQ(nets[1].name, "wlan0");
    EXPECT_EQ(nets[1].rx_bytes, 2000u);
    EXPECT_EQ(nets[1].tx_bytes, 1000u);
}

TEST(Procfs, StatusUidAndIo) {
    // The first Uid line decides; the later one with 5 is ignored.
    EXPECT_EQ(procfs::status_uid("Name:\tx\nUid:\t1000\t1000\t1000\t1000\nUid:\t5\n"), 1000u);
    EXPECT_EQ(procfs::status_uid("Name:\tx\n"), std::nullopt);
    EXPECT_EQ(procfs::status_uid("Uid:\n"), std::nullopt);
    EXPECT_EQ(procfs::status_uid("Uid:\tabc\n"), std::nullopt);
    // Only the two storage counters are added: 4096 + 8192 = 12288. "cancelled_write_bytes" ends
    // in a wanted key but must not match, since a key counts only from the start of its line.
    EXPECT_EQ(procfs::io_bytes("rchar: 9\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 5\n"),
              12288u);
    EXPECT_EQ(procfs::io_bytes("read_bytes: 10\n"), 10u);
    EXPECT_EQ(procfs::io_bytes(""), 0u);
}

TEST(Procfs, DrmFdinfoOfOneProcess) {
    EXPECT_EQ(procfs::fdinfo_value("drm-client-id:\t0x1f\n", "drm-client-id:"), 31u);
    // The number comes back as written, without applying its unit; turning KiB into bytes is left
    // to the caller.
    EXPECT_EQ(procfs::fdinfo_value("drm-memory-vram:\t2048 KiB\n", "drm-memory-vram:"), 2048u);
    // The value must stand on the key's own line; the 7 on the next one is not taken.
    EXPECT_EQ(procfs::fdinfo_value("drm-client-id:\n7\n", "drm-client-id:"), std::nullopt);
    EXPECT_EQ(procfs::fdinfo_value("pos: 0\n", "drm-client-id:"), std::nullopt);
    // Engine times add up, 1000 + 500. The capacity key shares the prefix but is no time, and a
    // line without a value is passed over.
    EXPECT_EQ(procfs::fdinfo_engine_ns("drm-engine-gfx:\t1000 ns\ndrm-engine-capacity-gfx:\t4\n"
                                       "drm-engine-video:\t500 ns\ndrm-engine-x\n"),
              1500u);

    Tree t;
    // Two descriptors on client 4, one on client 9, a plain file, and one with both memory keys.
    t.put("12/fdinfo/3", "pos: 0\ndrm-client-id:\t4\ndrm-engine-gfx:\t1000 ns\ndrm-memory-vram:\t2048 KiB\n");
    // The same client as descriptor 3, as happens when a descriptor is duplicated. Its figures
    // must be counted once, not twice.
    t.put("12/fdinfo/4", "pos: 0\ndrm-client-id:\t4\ndrm-engine-gfx:\t1000 ns\ndrm-memory-vram:\t2048 KiB\n");
    t.put("12/fdinfo/5", "pos: 0\nflags: 02\n");
    // Where both keys are present, drm-memory gives the figure: 3 KiB, not 1 and not 4.
    t.put("12/fdinfo/6", "drm-client-id:\t9\ndrm-engine-render:\t30 ns\ndrm-total-vram:\t1 KiB\n"
                         "drm-memory-vram:\t3 KiB\n");
    // Of two drm-total regions only one is used: the result below is 2 KiB, not the sum of 7.
    t.put("13/fdinfo/3", "drm-client-id:\t1\ndrm-total-local0:\t2 KiB\ndrm-total-vram:\t5 KiB\n");
    t.put("14/fdinfo/3", "drm-client-id:\t1\ndrm-total-vram:\t5 KiB\n");
    auto a = procfs::read_gpu_use("12", t.root());
    // Client 4 once plus client 9: 1000 + 30 ns, and 2048 + 3 KiB of memory.
    EXPECT_EQ(a.engine_ns, 1030u);
    EXPECT_EQ(a.memory_bytes, (2048u + 3u) * 1024);
    // Counts files, not clients, so the repeated descriptor and the plain file are included.
    EXPECT_EQ(a.files_read, 4);
    EXPECT_EQ(procfs::read_gpu_use("13", t.root()).memory_bytes, 2048u);
    EXPECT_EQ(procfs::read_gpu_use("14", t.root()).memory_bytes, 5120u);
    auto none = procfs::read_gpu_use("15", t.root());
    // A process that is not there gives zeros, not an empty optional. The fields are unsigned or
    // widened to it, so one sum checks all three.
    EXPECT_EQ(none.engine_ns + none.memory_bytes + std::uint64_t(none.files_read), 0u);
}

TEST(Procfs, FixedBufferReadsAndLinks) {
    Tree t;
    t.put("big", std::string(5000, 'x'));
    t.put("empty", "");
    char buf[4096];
    auto big = procfs::read_into((t.root() + "/big").c_str(), buf);
    ASSERT_TRUE(big);
    // A file longer than the buffer is cut to its size, with no sign to the caller that more
    // followed.
    EXPECT_EQ(big->size(), sizeof buf);
    // An empty file reads the same as a missing one: nothing.
    EXPECT_EQ(procfs::read_into((t.root() + "/empty").c_str(), buf), std::nullopt);
    EXPECT_EQ(procfs::read_into((t.root() + "/none").c_str(), buf), std::nullopt);

    const fs::path gone = t.dir.path / "tool";
    t.put("tool", "#!/bin/sh\n");
    // The kernel adds " (deleted)" to the exe link of a program whose file was removed or
    // replaced. Reading a link does not need its target to exist, so a plain dangling link can
    // play that part.
    fs::create_symlink(gone.string() + " (deleted)", t.dir.path / "exe");
    EXPECT_EQ(procfs::read_link((t.root() + "/exe").c_str()), gone.string());
    // The longest target a file system holds (4095 bytes) fits the buffer.
    const std::string longest = "/" + std::string(4094, 'a');
    fs::create_symlink(longest, t.dir.path / "long");
    EXPECT_EQ(procfs::read_link((t.root() + "/long").c_str()), longest);
    EXPECT_EQ(procfs::read_link((t.root() + "/tool").c_str()), "") << "no link";
}

// Hands the same arbitrary bytes to each text parser, since every one must cope with input of any
// shape. The results are dropped: this looks for crashes, while the tables above check the values.
void proc_files(std::span<const std::uint8_t> in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    (void)procfs::cpu_times(text);
    (void)procfs::memory(text);
    (void)procfs::kib_of(text, "VmRSS");
    (void)procfs::process_stat(text);
    (void)procfs::cpu_description(text);
    (void)procfs::cpu_mhz(text);
    (void)procfs::disk_counters(text);
    (void)procfs::net_counters(text);
    (void)procfs::status_uid(text);
    (void)procfs::io_bytes(text);
    (void)procfs::fdinfo_engine_ns(text);
    (void)procfs::fdinfo_value(text, "drm-client-id:");
}

// Pieces the parsers look for, so that mutated inputs get past the first key comparison. The NUL
// needs its length spelled out, as a literal alone would give an empty token. 18446744073709551615
// is the largest 64-bit value and brings sums to the edge of overflow.
constexpr std::string_view proc_tokens[] = {"cpu ", " ",         "\n",     "(",  ")",  ") (",
                                            " kB",  "MemTotal:", "VmRSS:", "\t", "-1", "18446744073709551615",
                                            "0",    {"\0", 1}, "cpu MHz", ":", "Uid:", "drm-engine-", "drm-client-id:", "0x", "nvme0n1p", "lo"};

TEST(Fuzz, ProcFiles) {
    auto r =
        testkit::fuzz({.name = "proc_files", .folder = "sys/procfs/fuzz", .run = proc_files, .tokens = proc_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Procfs, ReplacedProgramFiles) {
    EXPECT_EQ(procfs::replaced_program("/usr/bin/tanvo-shell (deleted)"), "/usr/bin/tanvo-shell");
    EXPECT_FALSE(procfs::replaced_program("/usr/bin/tanvo-shell"));
    // The suffix is ten bytes with its leading space, so the bare word does not match.
    EXPECT_FALSE(procfs::replaced_program("(deleted)"));  // nine bytes
    // The suffix alone does match and leaves an empty path, which is a present value and differs
    // from no match.
    EXPECT_EQ(procfs::replaced_program(" (deleted)"), "");
    // 1 + 4090 + 10 = 4101 bytes, more than the longest link target of 4095, so it is refused
    // despite its suffix.
    EXPECT_FALSE(procfs::replaced_program("/" + std::string(4090, 'x') + " (deleted)"));
}

TEST(Procfs, InheritedDescriptorsAreClosedOnExec) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);  // without O_CLOEXEC
    // The runner may have started the test with any flags on standard input, so they are
    // remembered and compared instead of assumed.
    const int flags0 = fcntl(0, F_GETFD);
    // This acts on the whole process, not just on the pipe. Descriptors are marked and stay open,
    // which is why both ends can still be queried and closed below.
    procfs::close_on_exec_all();
    EXPECT_TRUE(fcntl(p[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p[1], F_GETFD) & FD_CLOEXEC);
    // Standard input is left as it was, so a program started by exec still inherits it.
    EXPECT_EQ(fcntl(0, F_GETFD), flags0);
    close(p[0]);
    close(p[1]);
}

}  // namespace
