// The process actions on real processes: End task and Force quit on a group of children
// that record the signal, a process of another user, a pid taken by another process
// before End task (in a PID namespace of the test's own), Show in Files through a shim of
// the file manager, and Copy the command.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/testing/rows.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_tasks {
namespace {

namespace fs = std::filesystem;

// The row a sample takes of a live process, under a grouping name of the test's.
PSample live_row(pid_t pid, const std::string& app, const std::string& cmd = {}) {
    PSample r = testing::row(pid, 1, app);
    auto st = procfs::read_process_stat(procfs::pid_entry(pid));
    EXPECT_TRUE(st) << pid;
    if (st) r.start_time = st->start_time;
    r.cmd = cmd;
    return r;
}

State with(std::vector<PSample> rows) {
    State s = init();
    auto snap = std::make_shared<Snapshot>();
    snap->rows = std::move(rows);
    snap->total = 100;
    snap->mono_ns = 1;
    update(s, Msg{msg::Sampled{snap}});
    return s;
}

// Selects the first line whose key starts so ("g:b:name", "p:123/").
void select(State& s, std::string_view key) {
    for (std::size_t i = 0; i < s.model.lines.size(); ++i)
        if (line_key(s.model, std::int64_t(i)).starts_with(key)) {
            update(s, Msg{msg::Select{int(i)}});
            return;
        }
    ADD_FAILURE() << "no line " << key;
}

// A shell that writes TERM into its file when asked to close, and goes on otherwise.
struct Recorder {
    testkit::Process p;
    fs::path file;
};
Recorder recorder(const fs::path& dir, int n) {
    Recorder r{.file = dir / ("term-" + std::to_string(n))};
    auto p = testkit::spawn({"/bin/sh", "-c", "trap 'echo TERM > " + r.file.string() +
                                                   "; exit 0' TERM; while :; do sleep 0.05; done"});
    EXPECT_TRUE(p);
    if (p) r.p = std::move(*p);
    // The trap is set once the shell runs its loop: its sleep child shows it.
    EXPECT_TRUE(testkit::wait_for([&] {
        return procfs::read_lines("/proc/" + std::to_string(r.p.pid) + "/task/" + std::to_string(r.p.pid) +
                                  "/children")
            .value_or("")
            .size() > 0;
    }));
    return r;
}

int wait_status(pid_t pid) {
    int status = -1;
    testkit::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10));
    return status;
}

TEST(Actions, EndTaskAsksEveryProcessOfTheGroupOnceAndForceQuitStopsThem) {
    testkit::Temp_Dir dir("tasks-end");
    std::vector<Recorder> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(recorder(dir.path, i));
    std::vector<PSample> rows;
    for (Recorder& k : kids) rows.push_back(live_row(k.p.pid, "tasks-child"));
    State s = with(rows);
    select(s, "g:b:tasks-child");
    s.menu_shown = true;
    update(s, Msg{msg::End_Task{}});
    EXPECT_FALSE(s.menu_shown);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "tasks-child was asked to close.");
    EXPECT_FALSE(s.toasts[0].alert);
    for (Recorder& k : kids) {
        EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(k.file); })) << k.p.pid;
        const int st = wait_status(k.p.pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }

    // Force quit, after the question, on one process of a group.
    Recorder one = recorder(dir.path, 9);
    State f = with({live_row(one.p.pid, "tasks-child")});
    select(f, "g:b:tasks-child");
    update(f, Msg{msg::Force_Ask{}});
    EXPECT_TRUE(f.force_shown);
    update(f, Msg{msg::Force_Do{}});
    EXPECT_FALSE(f.force_shown);
    ASSERT_EQ(f.toasts.size(), 1u);
    EXPECT_EQ(f.toasts[0].text, "tasks-child was stopped.");
    EXPECT_EQ(f.toasts[0].id, 1);
    const int st = wait_status(one.p.pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
    EXPECT_FALSE(fs::exists(one.file));

    // The same selection again: the process is gone, no signal reaches it.
    update(f, Msg{msg::End_Task{}});
    ASSERT_EQ(f.toasts.size(), 2u);
    EXPECT_EQ(f.toasts[1].id, 2);
    EXPECT_TRUE(f.toasts[1].alert);
}

TEST(Actions, PartOfAGroupReachedIsSuccessAndNothingSelectedDoesNothing) {
    testkit::Temp_Dir dir("tasks-part");
    Recorder k = recorder(dir.path, 0);
    PSample gone = testing::row(0x7ffffff0, 1, "tasks-child");  // no such pid
    State s = with({live_row(k.p.pid, "tasks-child"), gone});
    update(s, Msg{msg::End_Task{}});
    update(s, Msg{msg::Force_Do{}});
    EXPECT_TRUE(s.toasts.empty()) << "nothing selected";
    select(s, "g:b:tasks-child");
    update(s, Msg{msg::End_Task{}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_FALSE(s.toasts[0].alert) << s.toasts[0].text;
    EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(k.file); }));
}

// A pid whose process is not the snapshot's (its start time differs) is not signalled.
TEST(Actions, APidNowHeldByAnotherProcessIsLeftAlone) {
    testkit::Temp_Dir dir("tasks-reuse");
    Recorder k = recorder(dir.path, 0);
    PSample then = live_row(k.p.pid, "tasks-child");
    then.start_time -= 1;
    EXPECT_FALSE(signal_process(then, SIGTERM));
    State s = with({then});
    select(s, "g:b:tasks-child");
    update(s, Msg{msg::End_Task{}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_TRUE(s.toasts[0].alert);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(k.p.running());
    EXPECT_FALSE(fs::exists(k.file));
}

// The same with the kernel handing the pid on: in a PID namespace of its own the test
// ends a process, sets ns_last_pid so that the next process gets its pid, and ends the
// row it sampled of the first.
TEST(Actions, APidTakenAgainInAPidNamespaceIsNotSignalled) {
    if (!::getenv("TASKS_IN_PID_NAMESPACE")) {
        const std::string unshare = spawn::find_in_path("unshare");
        if (unshare.empty() || ::geteuid() != 0) GTEST_SKIP() << "no unshare, or not root";
        auto r = testkit::run({unshare, "--pid", "--fork", "--mount-proc", procfs::read_link("/proc/self/exe"),
                               "--gtest_filter=Actions.APidTakenAgainInAPidNamespaceIsNotSignalled"},
                              {"TASKS_IN_PID_NAMESPACE=1"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        return;
    }
    // The namespace is this program's own: its first process is this program (the test
    // main's reaper, or the tests themselves).
    ASSERT_EQ(procfs::read_link("/proc/1/exe"), procfs::read_link("/proc/self/exe"));
    testkit::Temp_Dir dir("tasks-ns");
    auto first = testkit::spawn({"/bin/sleep", "300"});
    ASSERT_TRUE(first);
    const pid_t pid = first->pid;
    const PSample sampled = live_row(pid, "tasks-child");
    ::kill(pid, SIGKILL);
    (void)wait_status(pid);
    first->pid = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a later clock tick to start in
    std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
    Recorder again = recorder(dir.path, 0);
    ASSERT_EQ(again.p.pid, pid) << "the pid was not handed on";
    State s = with({sampled});
    select(s, "g:b:tasks-child");
    update(s, Msg{msg::End_Task{}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_TRUE(s.toasts[0].alert);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(again.p.running());
    EXPECT_FALSE(fs::exists(again.file));
}

// Run as an ordinary user against a process of root's (or, unprivileged, pid 1).
TEST(Actions, AProcessOfAnotherUserGivesTheAlert) {
    if (::geteuid() == 0 && !::getenv("TASKS_OTHER_PID")) {
        auto target = testkit::spawn({"/bin/sleep", "300"});
        ASSERT_TRUE(target);
        testkit::Env_Guard pid("TASKS_OTHER_PID", std::to_string(target->pid));
        auto run = testkit::run_unprivileged("Actions.AProcessOfAnotherUserGivesTheAlert");
        if (!run.started) GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(target->running());
        return;
    }
    const pid_t other = ::getenv("TASKS_OTHER_PID") ? pid_t(std::atoi(::getenv("TASKS_OTHER_PID"))) : 1;
    PSample r = live_row(other, "sleep");
    r.name = "sleep";
    State s = with({r});
    select(s, "g:b:sleep");
    update(s, Msg{msg::Force_Ask{}});
    update(s, Msg{msg::Force_Do{}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "sleep can't be ended from here: it belongs to another user.");
    EXPECT_TRUE(s.toasts[0].alert);
    EXPECT_FALSE(s.force_shown);
}

TEST(Actions, TheFolderOfAProgram) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/usr/bin/sleep", "/usr/bin"}, {"/init", "/"}, {"/a/it's a dir/prog", "/a/it's a dir"}, {"prog", ""}, {"", ""}};
    for (auto [exe, folder] : cases) EXPECT_EQ(program_folder(exe), folder) << exe;
}

// The file manager gets the folder as one argument, however it is named.
TEST(Actions, ShowInFilesStartsTheFileManagerOnTheProgramsFolder) {
    testkit::Temp_Dir dir("tasks-files");
    const fs::path bin = dir.path / "bin", odd = dir.path / "it's a dir";
    fs::create_directories(bin);
    fs::create_directories(odd);
    const fs::path record = dir.path / "argv";
    std::ofstream(bin / "tanvo-files") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                              record.string() + ".part\nmv " + record.string() + ".part " +
                                              record.string() + "\n";
    fs::permissions(bin / "tanvo-files", fs::perms::owner_all);
    fs::copy_file("/bin/sleep", odd / "sleeper");
    testkit::Env_Guard path("PATH", bin.string() + ":" + ::getenv("PATH"));
    auto p = testkit::spawn({(odd / "sleeper").string(), "300"});
    ASSERT_TRUE(p);
    State s = with({live_row(p->pid, "sleeper")});
    select(s, "g:b:sleeper");
    s.menu_shown = true;
    update(s, Msg{msg::Show_In_Files{}});
    EXPECT_FALSE(s.menu_shown);
    EXPECT_TRUE(s.toasts.empty());
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(record); }));
    EXPECT_EQ(files::read_small_file(record.string(), 4096), odd.string() + "\n");

    // A program that can't be found: the process ended.
    p->stop();
    update(s, Msg{msg::Show_In_Files{}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Its program can't be found: it may belong to another user.");
    EXPECT_TRUE(s.toasts[0].alert);
}

TEST(Actions, CopyTheCommandOfTheSelectionOrOfAGroupsFirstProcess) {
    PSample a = testing::row(10, 1, "app"), b = testing::row(11, 10, "app");
    a.cmd = "/usr/bin/app --flag 'two words'";
    b.cmd = "/usr/bin/app --child";
    State s = with({a, b});
    const Cmd none = update(s, Msg{msg::Copy_Command{}});
    EXPECT_TRUE(veska_test::cmd_leaves(none.core).empty()) << "nothing selected";
    select(s, "g:b:app");
    const Cmd copy = update(s, Msg{msg::Copy_Command{}});
    auto leaves = veska_test::cmd_leaves(copy.core);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]->kind, veska::Cmd_Kind::Copy_Text);
    EXPECT_EQ(leaves[0]->text, a.cmd) << "the first process in the group's order";
}

}  // namespace
}  // namespace veska_tasks
