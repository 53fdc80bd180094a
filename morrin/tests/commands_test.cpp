// Commands as `update` returns them, and the file reads and writes behind them, on the
// io_uring ring and on threads (the way without a ring, also when a seccomp filter takes
// io_uring away).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "morrin/command.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

using namespace morrin;

namespace {

struct Loop_Parts {
    std::vector<std::any> msgs;
    std::vector<Pending_Delay> pending;
    std::vector<Window_Op> windows;
    Thread_Pool pool;
    Theme theme;
    bool quit = false;
    std::unique_ptr<Io_State, void (*)(Io_State*)> io{nullptr, nullptr};

    explicit Loop_Parts(bool ring) : io(io_state_new(nullptr, ring)) {}
    Command_Env env(std::int64_t now = 0) { return {&msgs, &pending, io.get(), &windows, &pool, &theme, &quit, now}; }
    // Polls and delivers until `count` messages are there (or 30 s pass).
    bool wait_msgs(std::size_t count) {
        return testkit::wait_for(
            [&] {
                io_poll(*io);
                io_deliver(*io, msgs);
                thread_pool_drain(pool, msgs);
                return msgs.size() >= count;
            },
            std::chrono::seconds(30));
    }
};

struct Read_Done {
    File_Read_Result r;
};
struct Write_Done {
    File_Write_Result r;
};

std::function<Read_Done(File_Read_Result)> on_read = [](File_Read_Result r) { return Read_Done{std::move(r)}; };
std::function<Write_Done(File_Write_Result)> on_write = [](File_Write_Result r) { return Write_Done{std::move(r)}; };

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t((i * 2654435761u) >> 13);
    return v;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Morrin_Files : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Io, Morrin_Files, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ring" : "Threads"; });

TEST_P(Morrin_Files, ReadsGiveTheBytesOrTheError) {
    testkit::Temp_Dir dir;
    std::string empty = (dir.path / "empty").string(), missing = (dir.path / "missing").string(),
                some = (dir.path / "some").string();
    std::ofstream(empty).flush();
    auto bytes = pattern(3 << 20);  // more than one read of the ring
    std::ofstream(some, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Loop_Parts l(GetParam());
    auto env = l.env();
    for (const auto& p : {empty, missing, some}) process_command(cmd_read_file<Read_Done>(p, on_read), env);
    ASSERT_TRUE(l.wait_msgs(3));
    std::map<std::string, File_Read_Result> got;
    for (auto& m : l.msgs) {
        auto r = std::any_cast<Read_Done>(m).r;
        got[r.path] = r;
    }
    EXPECT_EQ(got[empty].err, File_Error::None);
    EXPECT_TRUE(got[empty].bytes.empty());
    EXPECT_EQ(got[missing].err, File_Error::Not_Found);
    EXPECT_TRUE(got[missing].bytes.empty());
    EXPECT_EQ(got[some].err, File_Error::None);
    EXPECT_TRUE(got[some].bytes == bytes) << "read " << got[some].bytes.size() << " bytes";
}

TEST_P(Morrin_Files, ALargeWriteArrivesWhole) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "big").string();
    auto bytes = pattern(64u << 20);  // written in several pieces on the ring
    Loop_Parts l(GetParam());
    auto env = l.env();
    process_command(cmd_write_file<Write_Done>(path, bytes, on_write), env);
    ASSERT_TRUE(l.wait_msgs(1));
    EXPECT_EQ(std::any_cast<Write_Done>(l.msgs[0]).r.err, File_Error::None);
    EXPECT_TRUE(file_bytes(path) == bytes);
    // No temporary left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST_P(Morrin_Files, AFailingWriteLeavesTheOldFileAsItWas) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "keep").string();
    std::ofstream(path) << "the old text";
    // A child whose files may not grow past 1 MiB (root too): the 4 MiB write fails part way.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        Loop_Parts l(GetParam());
        auto env = l.env();
        process_command(cmd_write_file<Write_Done>(path, pattern(4 << 20), on_write), env);
        if (!l.wait_msgs(1)) _exit(4);
        _exit(std::any_cast<Write_Done>(l.msgs[0]).r.err == File_Error::None ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write is reported as a failure";
    EXPECT_EQ(files::read_small_file(path, 1024), "the old text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary is left";

    Loop_Parts l(GetParam());
    auto env = l.env();
    // A path that names a folder is refused and the folder stays.
    std::filesystem::create_directory(dir.path / "folder");
    process_command(cmd_write_file<Write_Done>((dir.path / "folder").string(), pattern(10), on_write), env);
    ASSERT_TRUE(l.wait_msgs(1));
    EXPECT_NE(std::any_cast<Write_Done>(l.msgs[0]).r.err, File_Error::None);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "folder"));
    // Zero bytes make an empty file.
    l.msgs.clear();
    process_command(cmd_write_file<Write_Done>(path, {}, on_write), env);
    ASSERT_TRUE(l.wait_msgs(1));
    EXPECT_EQ(std::any_cast<Write_Done>(l.msgs[0]).r.err, File_Error::None);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(Morrin_Files_Fallback, WithoutIoUringTheFileCommandsRunOnThreads) {
    // A child whose io_uring_setup fails as on a kernel without it.
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "f").string(), log = (dir.path / "log").string();
    std::ofstream(path) << "hello";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{std::uint16_t(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(3);
        Loop_Parts l(true);
        if (io_uses_ring(*l.io)) _exit(4);
        auto env = l.env();
        process_command(cmd_read_file<Read_Done>(path, on_read), env);
        if (!l.wait_msgs(1)) _exit(5);
        auto r = std::any_cast<Read_Done>(l.msgs[0]).r;
        _exit(r.err == File_Error::None && r.bytes.size() == 5 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string said = files::read_small_file(log, 4096);
    EXPECT_EQ(said, "morrin: io_uring unavailable (Function not implemented); file commands run on threads\n");
}

struct Tag {
    int n;
};

std::vector<int> tags(const std::vector<std::any>& msgs) {
    std::vector<int> out;
    for (const auto& m : msgs) out.push_back(std::any_cast<Tag>(m).n);
    return out;
}

TEST(Morrin_Commands, BatchesRunInOrderAndNest) {
    Loop_Parts l(false);
    auto env = l.env();
    process_command(cmd_batch({cmd_msg(Tag{1}), cmd_batch({cmd_msg(Tag{2}), cmd_batch({cmd_msg(Tag{3})})}),
                               cmd_msg(Tag{4}), Command{.kind = Command_Kind(42)}, cmd_quit()}),
                    env);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(l.quit);
}

TEST(Morrin_Commands, DelaysFollowTheMonotonicClock) {
    Loop_Parts l(false);
    // The clock the loop hands in; wall-clock time plays no part, so stepping it (an hour
    // back, say) cannot hold a delay back or fire it early.
    const std::int64_t t0 = 5'000'000'000;
    auto env = l.env(t0);
    process_command(cmd_delay(1.5f, Tag{1}), env);
    process_command(cmd_delay(0.0f, Tag{2}), env);
    process_command(cmd_delay(0.25f, Tag{3}), env);
    EXPECT_EQ(delays_wait_ms(l.pending, t0), 0);
    delays_due(l.pending, t0, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2})) << "a 0 s delay is due at once";
    EXPECT_EQ(delays_wait_ms(l.pending, t0 + 100'000'000), 150);
    EXPECT_EQ(delays_wait_ms(l.pending, t0 + 249'999'000), 1) << "under a millisecond left is waited for, not spun on";
    delays_due(l.pending, t0 + 1'499'999'999, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2, 3}));
    delays_due(l.pending, t0 + 1'500'000'000, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(delays_wait_ms(l.pending, t0), -1);
    // The loop's clock is the monotonic one.
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_NEAR(double(monotonic_ns()), double(mono.tv_sec) * 1e9 + double(mono.tv_nsec), 1e9);
}

TEST(Morrin_Commands, ThreadWorkComesBackAsMessages) {
    Loop_Parts l(false);
    auto env = l.env();
    for (int i = 0; i < 8; ++i) process_command(cmd_thread<Tag>([i] { return Tag{i * 10}; }), env);
    ASSERT_TRUE(l.wait_msgs(8));
    EXPECT_TRUE(testkit::wait_for([&] { return l.pool.in_flight.load() == 0; }));
    auto got = tags(l.msgs);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
}

TEST(Morrin_Commands, SetThemeCopiesTheTheme) {
    Loop_Parts l(false);
    auto env = l.env();
    Theme dark;
    dark.bg = {0.1f, 0.2f, 0.3f, 1};
    process_command(cmd_set_theme(dark), env);
    EXPECT_EQ(l.theme.bg, dark.bg);
    process_command(Command{.kind = Command_Kind::Set_Theme}, env);  // without a theme: ignored
    EXPECT_EQ(l.theme.bg, dark.bg);
}

}  // namespace
