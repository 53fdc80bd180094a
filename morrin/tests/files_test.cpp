// File reads and writes of the commands, on the io_uring ring and on threads (the way
// without a ring, also when a seccomp filter takes io_uring away).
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
#include "morrin/testing/loop_parts.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

using namespace morrin;

namespace {

using testing_cmd::Loop_Parts;

// Runs the file commands through a small loop and checks both the reported result and the files on
// disk. process_command starts a command, its callback wraps the result in Read_Done or
// Write_Done, and wait_msgs waits until that many messages are in msgs. The parameterized tests
// run once asking for the ring and once with threads. Limits that hold for a whole process, such
// as a file size limit or a seccomp filter, are set in a forked child that reports through its
// exit code.
struct Read_Done {
    File_Read_Result r;
};
struct Write_Done {
    File_Write_Result r;
};

// The messages are stored as std::any, so a test must cast to the exact wrapper type; a wrong type
// throws.
std::function<Read_Done(File_Read_Result)> on_read = [](File_Read_Result r) { return Read_Done{std::move(r)}; };
std::function<Write_Done(File_Write_Result)> on_write = [](File_Write_Result r) { return Write_Done{std::move(r)}; };

// Each byte is bits 13 to 20 of the product, so i = 1 gives 187 and i = 2 gives 119. The same
// length gives the same bytes again, with no stored data needed.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t((i * 2654435761u) >> 13);
    return v;
}

// The file's bytes read whole (byte by byte through a stream, 64 MiB took seconds here).
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    // Reads at most 1 GiB. A failed read becomes an empty vector, which then fails the comparison
    // with the expected bytes.
    return files::read_file_bytes(path, std::uint64_t{1} << 30).value_or(std::vector<std::uint8_t>{});
}

// The parameter is what Loop_Parts receives: true asks for the ring, false for threads. Asking is
// not a guarantee, since the loop falls back to threads where io_uring is refused.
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
    // All three are started before any wait, so their results may arrive in any order; they are
    // sorted by path below.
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
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the fork.
    std::ofstream(path) << "the old text";
    // A child whose files may not grow past 1 MiB (root too): the 4 MiB write fails part way.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which would kill the child by default. Ignored, it
        // leaves the write to fail with an error the command can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        // Made after the fork, so that its ring or threads belong to the child; threads of the
        // parent would not exist here.
        Loop_Parts l(GetParam());
        auto env = l.env();
        process_command(cmd_write_file<Write_Done>(path, pattern(4 << 20), on_write), env);
        if (!l.wait_msgs(1)) _exit(4);
        // 0 means the failure was reported, 5 that the write claimed success; 3 and 4 mean the
        // limit or the result was missing. _exit skips destructors, so the child does not clean up
        // the folder the parent still uses.
        _exit(std::any_cast<Write_Done>(l.msgs[0]).r.err == File_Error::None ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write is reported as a failure";
    // The old text can survive only if the new bytes do not go into this file before the write is
    // complete.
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
        // Standard error goes to the log before the loop is made, because the fallback message is
        // printed on the way to the threads.
        dup2(fd, 2);
        // Loads the system call number. On io_uring_setup it falls through to the ENOSYS answer;
        // any other number skips one instruction and is allowed.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{std::uint16_t(std::size(filter)), filter};
        // An unprivileged process may install a filter only after giving up new privileges. The
        // filter cannot be removed again, so it is confined to the child.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(3);
        Loop_Parts l(true);
        // The ring was asked for, so this checks that the loop noticed the refusal and switched by
        // itself.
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
    // The whole log is compared, so the message must appear exactly once with nothing else beside
    // it.
    EXPECT_EQ(said, "morrin: io_uring unavailable (Function not implemented); file commands run on threads\n");
}

}  // namespace
