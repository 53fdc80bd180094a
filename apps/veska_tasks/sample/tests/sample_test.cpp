// The process scan over fake /proc trees (names, users, command lines, processes that give
// no row, fdinfo only when asked), the names of interpreters' scripts, the window list's
// decoding, and the live /proc with children of the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/model/model.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/testing/proc_tree.hpp"
#include "sys/procfs/procfs.hpp"
#include "testkit/testkit.hpp"

namespace veska_tasks::sample_test {
namespace {

using testing::Stat;
using testing::stat_line;
using testing::Tree;
using namespace std::string_literals;

const PSample* row_of(const Snapshot& s, std::int64_t pid) {
    auto it = std::ranges::find(s.rows, pid, &PSample::pid);
    return it == s.rows.end() ? nullptr : &*it;
}

TEST(Sample, AFakeProcTree) {
    Tree t;
    t.put("proc/stat", "cpu  10 20 30 40 50 60 70 80 90 100\ncpu0 1\ncpu1 1\n");
    t.put("proc/meminfo", "MemTotal: 16303252 kB\nMemAvailable: 8000000 kB\nCached: 100 kB\nSwapCached: 7 kB\n"
                          "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    t.put("proc/loadavg", "0.75 0.5 0.25 1/300 999\n");
    t.put("proc/uptime", "123.5 400.0\n");
    t.put("passwd", "root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\nbob:x:1000:1000:::\n"
                    "broken:x:abc:0::\nshort:x\n");
    const Tree& p = t;
    auto proc = [&](const Stat& st, std::string_view cmd, std::string_view status = {}) {
        Stat s = st;
        const std::string dir = "proc/" + std::to_string(s.pid) + "/";
        p.put(dir + "cmdline", cmd);
        p.put(dir + "stat", stat_line(s));
        if (!status.empty()) p.put(dir + "status", status);
    };
    proc({.pid = 100, .comm = "a) (b", .utime = 5, .stime = 7, .threads = 3, .rss = 25}, "/usr/bin/ab\0"s,
         "Name:\tx\nUid:\t1000\t1000\t1000\t1000\n");
    proc({.pid = 101, .comm = "my-long-program"}, "/usr/bin/my-long-program-name\0--quiet\0"s,
         "Uid:\t4242\t0\t0\t0\n");
    proc({.pid = 102, .comm = "kthreadd"}, "");                          // a kernel thread
    proc({.pid = 103, .comm = "gone", .state = 'Z'}, "");                // a zombie
    proc({.pid = 104, .comm = "echo"}, "/bin/echo\0"s + std::string(1000, 'x'));
    p.put("proc/105/cmdline", "/bin/true\0"s);                           // no stat
    proc({.pid = 106, .comm = "short", .fields = 21}, "/bin/short\0"s);  // too few fields
    proc({.pid = 107, .comm = "other-prog-name"}, "/opt/other\0"s);      // 15 bytes the base name doesn't begin with
    p.put("proc/100/io", "rchar: 1\nread_bytes: 4096\nwrite_bytes: 100\n");
    p.put("proc/100/fdinfo/3", "drm-client-id:\t1\ndrm-engine-gfx:\t50 ns\n");
    p.put("proc/101/fdinfo/3", "pos:\t0\n");

    Sample_Source src{.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
    for (bool gpu : {true, false}) {
        g_gpu_per_process = gpu;
        Sample_Stats stats;
        Snapshot s = take_sample(src, &stats);
        EXPECT_EQ(s.total, 360u);
        EXPECT_EQ(s.idle, 90u);
        EXPECT_EQ(s.ncores, 2);
        EXPECT_EQ(s.mem_total_kb, 16303252);
        EXPECT_EQ(s.mem_avail_kb, 8000000);
        EXPECT_EQ(s.mem_cached_kb, 100);
        EXPECT_EQ(s.load, 0.75f);
        EXPECT_EQ(s.uptime_s, 123.5);
        EXPECT_GT(s.mono_ns, 0);

        std::vector<std::int64_t> pids;
        for (const PSample& r : s.rows) pids.push_back(r.pid);
        std::ranges::sort(pids);
        EXPECT_EQ(pids, (std::vector<std::int64_t>{100, 101, 104, 107}));
        const PSample* a = row_of(s, 100);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->name, "a) (b") << "from the first ( to the last )";
        EXPECT_EQ(a->app, "ab");
        EXPECT_EQ(a->user, "alice") << "the first line of a uid";
        EXPECT_EQ(a->ticks, 12u);
        EXPECT_EQ(a->threads, 3);
        EXPECT_EQ(a->mem_kb, 100);
        EXPECT_EQ(a->io_bytes, 4196u);
        EXPECT_EQ(a->start_time, 100u);
        EXPECT_EQ(a->gpu_ns, gpu ? 50u : 0u);
        const PSample* b = row_of(s, 101);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->name, "my-long-program-name");
        EXPECT_EQ(b->app, "my-long-program-name");
        EXPECT_EQ(b->user, "4242");
        EXPECT_EQ(b->cmd, "/usr/bin/my-long-program-name --quiet");
        EXPECT_EQ(row_of(s, 104)->cmd.size(), 400u);
        EXPECT_EQ(row_of(s, 104)->user, "") << "no status file";
        EXPECT_EQ(row_of(s, 107)->name, "other-prog-name");
        EXPECT_EQ(row_of(s, 107)->app, "other");
        EXPECT_EQ(stats.fdinfo_files > 0, gpu) << "no fdinfo file is opened while the flag is off";
    }
    g_gpu_per_process = true;

    // Nothing readable: a snapshot of zeros.
    Snapshot none = take_sample({.proc = t.path("nothing"), .sys = t.path("nothing"), .passwd = t.path("nothing"),
                                 .windows = false});
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.total + none.idle + std::uint64_t(none.mem_total_kb), 0u);
    EXPECT_EQ(none.ncores, 1);
    EXPECT_TRUE(none.disks.empty() && none.nets.empty() && none.gpus.empty());
}

TEST(Sample, NamesOfProcesses) {
    struct Case {
        std::string comm, cmdline, name, app;
    };
    const Case cases[] = {
        {"backupd", "/usr/local/bin/backupd\0/home/u/job.conf\0"s, "backupd", "backupd"},
        {"foot", "foot\0"s, "foot", "foot"},
        {"kworker", "", "kworker", "kworker"},
        {"python3", "/usr/bin/python3\0/home/u/bin/sync.py\0--loop\0"s, "python3", "sync.py"},
        {"python3", "python3\0-u\0-m\0http.server\0"s, "python3", "http.server"},
        {"python3", "python3\0-c\0print(1)\0"s, "python3", "python3"},
        {"python3.13", "/usr/bin/python3.13\0tool.py\0"s, "python3.13", "tool.py"},
        {"sh", "/bin/sh\0-e\0/usr/lib/x/helper.sh\0"s, "sh", "sh"},
        {"bash", "/bin/bash\0/opt/run.sh\0"s, "bash", "run.sh"},
        {"bwrap", "bwrap\0--ro-bind\0/\0/\0"s, "bwrap", "bwrap"},
        {"shellcheck", "/usr/bin/shellcheck\0a.sh\0"s, "shellcheck", "shellcheck"} ,
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> args;
        for (std::string_view rest = c.cmdline; !rest.empty();) {
            std::size_t nul = rest.find('\0');
            args.push_back(rest.substr(0, nul));
            rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
        }
        std::string cmd = c.cmdline;
        std::ranges::replace(cmd, '\0', ' ');
        while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();
        Names n = process_names(c.comm, cmd, args);
        EXPECT_EQ(n.name, c.name) << cmd;
        EXPECT_EQ(n.app, c.app) << cmd;
    }
}

TEST(Sample, UsersOfPasswd) {
    Users u = load_users("root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\nbob:x:1000:1::\n"
                         "broken:x:abc:0::\nshort:x\nlast:x:7");
    EXPECT_EQ(u.size(), 3u);
    EXPECT_EQ(u[0], "root");
    EXPECT_EQ(u[1000], "alice");
    EXPECT_EQ(u[7], "last");
}

TEST(Sample, WindowsOfTheCompositorsList) {
    auto w = windows_of(R"([{"id":3,"pid":40,"app_id":"foot","title":"~","x":1},
                            {"id":4,"pid":0,"app_id":"ghost","title":"no pid"},
                            {"id":5,"pid":41,"app_id":"panel","title":"","skip":true},
                            {"id":6,"pid":42,"title":"t"}])");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].id, 3u);
    EXPECT_EQ(w[0].pid, 40);
    EXPECT_EQ(w[0].app_id, "foot");
    EXPECT_EQ(w[0].title, "~");
    EXPECT_EQ(w[1].app_id, "");
    for (const char* bad : {"", "{}", "[1,2]", "[{\"id\":1,\"pid\":2},3]", "not json", "{\"id\":1}"})
        EXPECT_TRUE(windows_of(bad).empty()) << bad;
}

TEST(Sample, AppNamesFromTheApplicationList) {
    appdb::App_List apps;
    apps.apps.push_back({.name = "Files", .icon = "system-file-manager", .id = "org.tanvo.Files"});
    apps.index["org.tanvo.files"] = 0;
    apps.index["files"] = 0;
    EXPECT_EQ(app_names(apps, "org.tanvo.Files", "x").name, "Files");
    EXPECT_EQ(app_names(apps, "", "files").icon, "system-file-manager");
    auto unknown = app_names(apps, "a.b.Nothing", "nothing-here");
    EXPECT_EQ(unknown.name, "nothing-here");
    EXPECT_EQ(unknown.icon, "");
}

// Children of the test: a busy loop, a sleeper and two unrelated python3 -c.
TEST(Sample, TheLiveProcAndChildrenOfTheTest) {
    auto busy = testkit::spawn({"sh", "-c", "while :; do :; done"});
    auto sleeper = testkit::spawn({"sleep", "60"});
    auto py1 = testkit::spawn({"python3", "-c", "import time; time.sleep(60)"});
    auto py2 = testkit::spawn({"python3", "-c", "import time; time.sleep(61)"});
    ASSERT_TRUE(busy && sleeper && py1 && py2);
    const Sample_Source src{.windows = false};
    auto has = [&](const Snapshot& s, pid_t pid, std::string_view cmd) {
        const PSample* p = row_of(s, pid);
        return p && p->cmd.find(cmd) != std::string::npos;
    };
    // Until each child runs its own program (a forked child is the test's copy until it
    // executes it), and the sleeper has gone to sleep: what it spends starting is not
    // counted between the two samples below.
    auto asleep = [](pid_t pid) {
        char buf[1024];
        auto text = procfs::read_into(("/proc/" + std::to_string(pid) + "/stat").c_str(), buf);
        auto st = text ? procfs::process_stat(*text) : std::nullopt;
        return st && st->state == 'S';
    };
    ASSERT_TRUE(testkit::wait_for([&] {
        Snapshot s = take_sample(src);
        return has(s, busy->pid, "while") && has(s, sleeper->pid, "sleep 60") && has(s, py1->pid, "sleep(60)") &&
               has(s, py2->pid, "sleep(61)") && asleep(sleeper->pid);
    }));
    Model m;
    const appdb::App_List apps;
    Snapshot first = take_sample(src);
    model_adopt(m, first, apps);
    auto proc = [&](pid_t pid) -> const Proc* {
        auto it = std::ranges::find(m.procs, std::int64_t(pid), [](const Proc& p) { return p.s.pid; });
        return it == m.procs.end() ? nullptr : &*it;
    };
    ASSERT_TRUE(proc(busy->pid));
    EXPECT_EQ(proc(busy->pid)->cpu_pct, 0.0f) << "no rate in the first sample";
    EXPECT_EQ(proc(sleeper->pid)->s.ppid, ::getpid());
    EXPECT_EQ(proc(py1->pid)->s.app, "python3");
    ::usleep(300'000);
    Snapshot second = take_sample(src);
    model_adopt(m, second, apps);
    ASSERT_TRUE(proc(busy->pid));
    EXPECT_GT(proc(busy->pid)->cpu_pct, 0.0f);
    EXPECT_EQ(proc(sleeper->pid)->cpu_pct, 0.0f);
    EXPECT_GT(m.prev_total, 0u);

    // Through kept descriptors: the same rows and rates, and a second snapshot opens files
    // only for processes that are new since the first. The files are counted over a view of
    // /proc that lists only the test's children, as the machine's other processes come and
    // go (a busy one starts many) and would be read afresh too.
    testkit::Temp_Dir view_dir("tanvo-proc-view");
    const std::filesystem::path& view = view_dir.path;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            std::filesystem::create_directory_symlink(e.path(), view / name);
    }
    auto show = [&](pid_t pid) {
        std::filesystem::create_directory_symlink("/proc/" + std::to_string(pid), view / std::to_string(pid));
    };
    for (pid_t pid : {busy->pid, sleeper->pid, py1->pid, py2->pid}) show(pid);
    const Sample_Source in_view{.proc = view.string(), .windows = false};
    Sampler kept;
    Model k;
    Sample_Stats first_stats, second_stats;
    Snapshot a = take_sample(kept, in_view, &first_stats);
    ASSERT_EQ(a.rows.size(), 4u);
    model_adopt(k, a, apps);
    // A process started meanwhile is read afresh.
    auto late = testkit::spawn({"sleep", "62"});
    ASSERT_TRUE(late);
    ASSERT_TRUE(testkit::wait_for([&] { return has(take_sample(src), late->pid, "sleep 62"); }));
    show(late->pid);
    ::usleep(200'000);
    Snapshot b = take_sample(kept, in_view, &second_stats);
    model_adopt(k, b, apps);
    auto kept_proc = [&](pid_t pid) -> const Proc* {
        auto it = std::ranges::find(k.procs, std::int64_t(pid), [](const Proc& p) { return p.s.pid; });
        return it == k.procs.end() ? nullptr : &*it;
    };
    ASSERT_TRUE(kept_proc(busy->pid) && kept_proc(py2->pid) && kept_proc(sleeper->pid) && kept_proc(late->pid));
    EXPECT_GT(kept_proc(busy->pid)->cpu_pct, 0.0f);
    EXPECT_EQ(kept_proc(sleeper->pid)->s.ppid, ::getpid());
    EXPECT_EQ(kept_proc(py1->pid)->s.app, "python3");
    EXPECT_NE(kept_proc(py2->pid)->s.cmd.find("sleep(61)"), std::string::npos);
    EXPECT_EQ(kept_proc(late->pid)->s.cmd, "sleep 62");
    EXPECT_EQ(kept_proc(sleeper->pid)->s.user, proc(sleeper->pid)->s.user);
    EXPECT_GT(first_stats.process_files, 3 * int(a.rows.size()) / 2);
    EXPECT_GT(second_stats.process_files, 0) << "the new process is read";
    EXPECT_LT(second_stats.process_files * 2, first_stats.process_files)
        << "the second snapshot read through what the first kept open";
}

// A process that starts another program in its place is shown as that program at the next
// snapshot, though its command line is otherwise read again only now and then.
TEST(Sample, AKeptProcessThatStartsAnotherProgramIsReadAgain) {
    testkit::Temp_Dir dir;
    const std::string fifo = (dir.path / "go").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto child = testkit::spawn({"sh", "-c", "read line < \"$0\"; exec sleep 62", fifo});
    ASSERT_TRUE(child);
    const Sample_Source src{.windows = false};
    Sampler kept;
    const std::string comm = "/proc/" + std::to_string(child->pid) + "/comm";
    ASSERT_TRUE(testkit::wait_for([&] {
        Snapshot s = take_sample(kept, src);
        const PSample* r = row_of(s, child->pid);
        return r && r->name == "sh";
    }));
    {
        std::ofstream(fifo) << "go\n";
    }
    ASSERT_TRUE(testkit::wait_for([&] {
        char name[64];
        const auto text = procfs::read_into(comm.c_str(), name);
        return text && *text == "sleep\n";
    }));
    Snapshot s = take_sample(kept, src);
    const PSample* r = row_of(s, child->pid);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "sleep");
    EXPECT_EQ(r->cmd, "sleep 62");
}

// Through a kept sampler a process's graphics use is read again from its DRM clients'
// fdinfo alone; every descriptor is looked at again when their count changes or a kept
// client is one no longer, and none while the flag is off.
TEST(Sample, AKeptSamplerRereadsOnlyTheDrmClients) {
    Tree t;
    const Tree& p = t;
    p.put("proc/200/stat", stat_line({.pid = 200, .comm = "game"}));
    p.put("proc/200/cmdline", "/usr/bin/game\0"s);
    p.put("proc/201/stat", stat_line({.pid = 201, .comm = "daemon"}));
    p.put("proc/201/cmdline", "/usr/bin/daemon\0"s);
    auto descriptor = [&](int pid, int fd, std::string_view info) {
        const std::string dir = "proc/" + std::to_string(pid) + "/";
        p.put(dir + "fd/" + std::to_string(fd), "");
        p.put(dir + "fdinfo/" + std::to_string(fd), info);
    };
    auto drm = [](int client, int ns) {
        return "pos:\t0\ndrm-client-id:\t" + std::to_string(client) + "\ndrm-engine-gfx:\t" + std::to_string(ns) +
               " ns\ndrm-memory-vram:\t4 KiB\n";
    };
    descriptor(200, 0, "pos:\t0\n");
    descriptor(200, 1, "pos:\t0\n");
    descriptor(200, 3, drm(1, 100));
    descriptor(201, 0, "pos:\t0\n");
    const Sample_Source src{.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
    Sampler kept;
    struct Step {
        std::string_view what;
        std::function<void()> change;
        bool gpu;
        std::uint64_t ns, vram;
        int fdinfo_files;  // opened in the step, of both processes
    };
    const Step steps[] = {
        {"every descriptor at first", [] {}, true, 100, 4096, 4},
        {"the client's fdinfo through its kept descriptor", [&] { descriptor(200, 3, drm(1, 300)); }, true, 300, 4096, 0},
        {"a new descriptor of a process that ran: all of them again",
         [&] {
             descriptor(200, 4, drm(2, 50));
             p.put("proc/200/stat", stat_line({.pid = 200, .comm = "game", .utime = 5}));
         },
         true, 350, 8192, 4},
        {"a client that is one no longer, the count the same: all again",
         [&] { descriptor(200, 3, "pos:\t0\n"); }, true, 50, 4096, 4},
        {"the flag off: none", [] {}, false, 0, 0, 0},
        {"on again: every descriptor", [] {}, true, 50, 4096, 5},
    };
    for (const Step& step : steps) {
        step.change();
        g_gpu_per_process = step.gpu;
        Sample_Stats stats;
        Snapshot s = take_sample(kept, src, &stats);
        const PSample* game = row_of(s, 200);
        ASSERT_TRUE(game && row_of(s, 201)) << step.what;
        EXPECT_EQ(game->gpu_ns, step.ns) << step.what;
        EXPECT_EQ(game->gpu_vram, step.vram) << step.what;
        EXPECT_EQ(stats.fdinfo_files, step.fdinfo_files) << step.what;
    }
    // A process that does not run opens nothing, and its descriptors are counted now and then.
    descriptor(201, 5, drm(3, 70));
    std::uint64_t seen = 0;
    for (std::uint64_t round = 1; round <= refresh_rounds && !seen; ++round) {
        Snapshot s = take_sample(kept, src);
        if (const PSample* daemon = row_of(s, 201); daemon && daemon->gpu_ns == 70) seen = round;
    }
    EXPECT_NE(seen, 0u) << "within " << refresh_rounds << " snapshots";
    g_gpu_per_process = true;
}

// The owner is read with a new program and every owner_rounds snapshots, the command line
// every refresh_rounds.
TEST(Sample, AKeptProcessesOwnerAndCommandLineAreReadAgain) {
    Tree t;
    const Tree& p = t;
    p.put("passwd", "alice:x:1000:1000::/:/bin/sh\nbob:x:1001:1001::/:/bin/sh\n");
    p.put("proc/300/stat", stat_line({.pid = 300, .comm = "worker"}));
    p.put("proc/300/cmdline", "/usr/bin/worker\0"s);
    p.put("proc/300/status", "Uid:\t1000\t1000\t1000\t1000\n");
    const Sample_Source src{.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
    Sampler kept;
    auto row = [&] {
        Snapshot s = take_sample(kept, src);
        const PSample* r = row_of(s, 300);
        return r ? *r : PSample{};
    };
    EXPECT_EQ(row().user, "alice");
    p.put("proc/300/status", "Uid:\t1001\t1001\t1001\t1001\n");
    p.put("proc/300/cmdline", "/usr/bin/worker\0--busy\0"s);
    std::uint64_t cmd_at = 0, user_at = 0;
    for (std::uint64_t round = 2; round <= owner_rounds + 1 && !user_at; ++round) {
        const PSample r = row();
        if (!cmd_at && r.cmd == "/usr/bin/worker --busy") cmd_at = round;
        if (r.user == "bob") user_at = round;
    }
    EXPECT_EQ(cmd_at, 1 + refresh_rounds);
    EXPECT_EQ(user_at, 1 + owner_rounds);
    // Another program: both at once.
    p.put("proc/300/stat", stat_line({.pid = 300, .comm = "other"}));
    p.put("proc/300/cmdline", "/usr/bin/other\0"s);
    p.put("proc/300/status", "Uid:\t1000\t1000\t1000\t1000\n");
    const PSample r = row();
    EXPECT_EQ(r.cmd, "/usr/bin/other");
    EXPECT_EQ(r.user, "alice");
}

// A process reads and writes only as it runs: a kept one's io is read again when its
// processor time moved, else every `refresh_rounds`; its counts only grow, so what it did
// meanwhile shows then.
TEST(Sample, AKeptProcessesIoIsReadAgainAsItRuns) {
    Tree t;
    const Tree& p = t;
    p.put("passwd", "");
    p.put("proc/300/stat", stat_line({.pid = 300, .comm = "worker", .utime = 5}));
    p.put("proc/300/cmdline", "/usr/bin/worker\0"s);
    p.put("proc/300/io", "read_bytes: 100\nwrite_bytes: 0\n");
    const Sample_Source src{.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
    Sampler kept;
    auto io = [&] {
        Snapshot s = take_sample(kept, src);
        const PSample* r = row_of(s, 300);
        return r ? r->io_bytes : 0;
    };
    EXPECT_EQ(io(), 100u);
    // Idle: within `refresh_rounds` snapshots, not at every one.
    p.put("proc/300/io", "read_bytes: 500\nwrite_bytes: 0\n");
    int idle_reads = 0;
    for (std::uint64_t round = 0; round < refresh_rounds; ++round) idle_reads += io() == 500u;
    EXPECT_GE(idle_reads, 1);
    EXPECT_LT(idle_reads, int(refresh_rounds));
    // Running: at once.
    for (std::uint64_t utime = 6; utime < 6 + refresh_rounds; ++utime) {
        p.put("proc/300/stat", stat_line({.pid = 300, .comm = "worker", .utime = utime}));
        p.put("proc/300/io", "read_bytes: " + std::to_string(1000 + utime) + "\nwrite_bytes: 0\n");
        EXPECT_EQ(io(), 1000 + utime);
    }
}

// A kept process of one thread whose schedstat gives the same run time keeps its last stat
// until its turn; what only a run changes (its processor time) shows at the next snapshot
// once the run time moves, a parent gone from the listing at once, and a process of two
// threads is read whole every time (another thread's run is not in the main one's
// schedstat).
TEST(Sample, AKeptProcessThatDidNotRunKeepsItsStatUntilItsTurn) {
    struct Case {
        const char* what;
        Stat then;
        bool run;          // its schedstat moves too
        bool parent_ends;  // pid 1's entry is taken away
        bool at_once;      // the change shows at the next snapshot
    };
    const Case cases[] = {
        {"memory, idle", {.pid = 300, .comm = "worker", .ppid = 1, .rss = 99}, false, false, false},
        {"processor time, ran", {.pid = 300, .comm = "worker", .ppid = 1, .utime = 40}, true, false, true},
        {"parent ended", {.pid = 300, .comm = "worker", .ppid = 7}, false, true, true},
        {"memory, two threads", {.pid = 300, .comm = "worker", .ppid = 1, .threads = 2, .rss = 99}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        const Tree& p = t;
        p.put("passwd", "");
        p.put("proc/1/stat", stat_line({.pid = 1, .comm = "init", .ppid = 0}));
        p.put("proc/1/cmdline", "/sbin/init\0"s);
        p.put("proc/300/stat", stat_line({.pid = 300, .comm = "worker", .ppid = 1, .threads = c.then.threads}));
        p.put("proc/300/cmdline", "/usr/bin/worker\0"s);
        p.put("proc/300/schedstat", "5000 10 2\n");
        const Sample_Source src{
            .proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
        Sampler kept;
        auto row = [&] {
            Snapshot s = take_sample(kept, src);
            const PSample* r = row_of(s, 300);
            return r ? *r : PSample{};
        };
        for (std::uint64_t round = 0; round < refresh_rounds; ++round) ASSERT_EQ(row().pid, 300);
        const PSample before = row();
        p.put("proc/300/stat", stat_line(c.then));
        if (c.run) p.put("proc/300/schedstat", "9000 10 3\n");
        if (c.parent_ends) std::filesystem::remove_all(t.dir.path / "proc/1");
        auto changed = [&](const PSample& r) {
            return r.mem_kb != before.mem_kb || r.ticks != before.ticks || r.ppid != before.ppid;
        };
        if (c.at_once) {
            const PSample r = row();
            EXPECT_TRUE(changed(r));
            EXPECT_EQ(r.ticks, c.then.utime);
            EXPECT_EQ(r.ppid, c.then.ppid);
            EXPECT_EQ(r.mem_kb, c.then.rss * 4);
            continue;
        }
        // Within `refresh_rounds` snapshots, and not at every one.
        int shown = 0;
        for (std::uint64_t round = 0; round < refresh_rounds; ++round) shown += changed(row());
        EXPECT_GE(shown, 1);
        EXPECT_LT(shown, int(refresh_rounds));
        EXPECT_EQ(row().mem_kb, c.then.rss * 4);
    }
}

// Its command line, owner and io only a process changes itself, as it runs: a kept one of
// one thread that has not run is not read again, and once it has (its schedstat moved, its
// processor time too little to count), its io shows at the next snapshot and the rest at
// their turns.
TEST(Sample, AKeptProcessThatHasNotRunIsReadAgainOnceItRuns) {
    Tree t;
    const Tree& p = t;
    p.put("passwd", "alice:x:1000:1000::/:/bin/sh\nbob:x:1001:1001::/:/bin/sh\n");
    p.put("proc/300/stat", stat_line({.pid = 300, .comm = "worker"}));
    p.put("proc/300/cmdline", "/usr/bin/worker\0"s);
    p.put("proc/300/status", "Uid:\t1000\t1000\t1000\t1000\n");
    p.put("proc/300/io", "read_bytes: 100\nwrite_bytes: 0\n");
    p.put("proc/300/schedstat", "5000 10 2\n");
    const Sample_Source src{.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"), .windows = false};
    Sampler kept;
    auto row = [&] {
        Snapshot s = take_sample(kept, src);
        const PSample* r = row_of(s, 300);
        return r ? *r : PSample{};
    };
    // Past the first reads again, which the run time was not known for.
    for (std::uint64_t round = 0; round <= owner_rounds; ++round) ASSERT_EQ(row().cmd, "/usr/bin/worker");
    p.put("proc/300/cmdline", "/usr/bin/worker\0--busy\0"s);
    p.put("proc/300/status", "Uid:\t1001\t1001\t1001\t1001\n");
    p.put("proc/300/io", "read_bytes: 500\nwrite_bytes: 0\n");
    for (std::uint64_t round = 0; round <= owner_rounds; ++round) {
        const PSample r = row();
        ASSERT_EQ(r.cmd, "/usr/bin/worker") << "idle, round " << round;
        ASSERT_EQ(r.user, "alice");
        ASSERT_EQ(r.io_bytes, 100u);
    }
    p.put("proc/300/schedstat", "6000 10 3\n");
    PSample r = row();
    EXPECT_EQ(r.io_bytes, 500u) << "at once";
    for (std::uint64_t round = 0; round < owner_rounds && (r.cmd != "/usr/bin/worker --busy" || r.user != "bob");
         ++round)
        r = row();
    EXPECT_EQ(r.cmd, "/usr/bin/worker --busy");
    EXPECT_EQ(r.user, "bob");
}

// In a PID namespace of its own, with its own /proc: the pid of a process that ended is
// handed to a new one (ns_last_pid), and the two are two rows. Runs as the namespace's
// first process and reports through its exit status.
int reused_pid_in_namespace() {
    char dir[] = "/tmp/tasks-procXXXXXX";
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !::mkdtemp(dir)) return 10;
    if (::mount("proc", dir, "proc", 0, nullptr) != 0) return 11;
    const std::string last = std::string(dir) + "/sys/kernel/ns_last_pid";
    auto start = [&](const char* seconds) -> pid_t {
        int fd = ::open(last.c_str(), O_WRONLY);
        if (fd < 0 || ::write(fd, "99", 2) != 2) return -1;
        ::close(fd);
        pid_t p = ::fork();
        if (p == 0) {
            ::execlp("sleep", "sleep", seconds, nullptr);
            ::_exit(127);
        }
        return p;
    };
    const Sample_Source src{.proc = dir, .windows = false};
    // One sampler throughout: the ended process's kept descriptors must not stand for the new one.
    Sampler kept;
    auto sleeper = [&](const char* cmd) -> std::optional<PSample> {
        for (int i = 0; i < 500; ++i) {
            Snapshot s = take_sample(kept, src);
            for (const PSample& r : s.rows)
                if (r.cmd == cmd) return r;
            ::usleep(10'000);
        }
        return std::nullopt;
    };
    const appdb::App_List apps;
    Model m;
    if (start("30") != 100) return 12;
    auto a = sleeper("sleep 30");
    if (!a) return 13;
    Snapshot first = take_sample(kept, src);
    model_adopt(m, first, apps);
    const std::string key = "p:100/" + std::to_string(a->start_time);
    if (key_proc(m, key) < 0) return 14;
    ::kill(100, SIGKILL);
    ::waitpid(100, nullptr, 0);
    ::usleep(50'000);  // a start time of its own (clock ticks of 10 ms)
    if (start("31") != 100) return 15;
    auto b = sleeper("sleep 31");
    if (!b || b->pid != 100) return 16;
    if (b->start_time == a->start_time) return 17;
    Snapshot second = take_sample(kept, src);
    model_adopt(m, second, apps);
    if (key_proc(m, key) != -1) return 18;  // the ended process is not the new one
    const int now = key_proc(m, "p:100/" + std::to_string(b->start_time));
    if (now < 0 || m.procs[std::size_t(now)].cpu_pct != 0) return 19;
    ::kill(100, SIGKILL);
    return 0;
}

TEST(Sample, APidGivenAgainIsANewProcess) {
    pid_t outer = ::fork();
    if (outer == 0) {
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0)
            ::_exit(77);
        pid_t first = ::fork();
        if (first == 0) ::_exit(reused_pid_in_namespace());
        int st = 0;
        ::waitpid(first, &st, 0);
        ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 99);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(outer, &st, 0), outer);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77 || WEXITSTATUS(st) == 10 || WEXITSTATUS(st) == 11)
        GTEST_SKIP() << "no PID namespace of our own here (step " << WEXITSTATUS(st) << ")";
    EXPECT_EQ(WEXITSTATUS(st), 0) << "the step that failed";
}

}  // namespace
}  // namespace veska_tasks
