// The bytes of a drag going out to receiving programs: written whole to a reader, never
// blocking the loop on a full pipe, and a reader that closes early ends only its transfer.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "morrin/dragout.hpp"

using namespace morrin;

// Sends bytes through real pipes and checks what comes out at the other end. A test opens a pipe,
// hands its write end and shared bytes to dragout_send_begin, then calls dragout_sends_pump until
// it returns false, which means no transfer is left open. Receiver supplies a shell child as the
// reader, and one test reads the pipe itself. A child is waited for only after pumping has ended,
// because cat exits only once the write end is closed.
extern char** environ;

namespace {

// The division keeps the bytes from simply repeating every 256: two bytes 4096 apart differ by 4
// or 5, so a lost or doubled block shows. For i = 2, 262 wraps to 6.
std::shared_ptr<const std::vector<std::uint8_t>> pattern(std::size_t n) {
    auto v = std::make_shared<std::vector<std::uint8_t>>(n);
    for (std::size_t i = 0; i < n; ++i) (*v)[i] = std::uint8_t(i * 131 + i / 977);
    return v;
}

// A receiving program reading the drag's pipe on its standard input, as a drop target does.
struct Receiver {
    pid_t pid = -1;
    int write_end = -1;
    explicit Receiver(const std::string& script) {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[0], 0);
        // The child must drop its copy of the write end, or cat would itself keep its input open
        // and never see the end of the file.
        posix_spawn_file_actions_addclose(&fa, p[1]);
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        EXPECT_EQ(posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[0]);
        write_end = p[1];
    }
    // Gives the raw wait status: 0 means the script exited with code 0, while a signal or another
    // exit code gives something else.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

// The loop's turns: wait until a receiver can take more, then pump.
void pump_to_end(Dragout_Sends& s) {
    while (dragout_sends_pump(s)) {
        std::vector<pollfd> fds;
        // Rebuilt each turn because a pump can remove finished transfers. A reader that has gone
        // wakes poll with POLLERR even though only POLLOUT is asked for, so the next pump can end
        // that transfer.
        for (const Dragout_Send& t : s.open) fds.push_back({t.fd, POLLOUT, 0});
        ASSERT_GE(::poll(fds.data(), fds.size(), 10000), 1) << "a receiver stopped taking bytes";
    }
}

TEST(Morrin_Dragout, TheReceiverGetsExactlyTheBytes) {
    auto dir = std::filesystem::temp_directory_path() / ("morrin-dragout-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto out = dir / "dropped";
    auto data = pattern(3 * 1024 * 1024 + 17);  // many pipe-fulls
    Receiver cat("cat > '" + out.string() + "'");
    Dragout_Sends sends;
    dragout_send_begin(sends, cat.write_end, data);
    pump_to_end(sends);
    EXPECT_EQ(cat.wait(), 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(got.size(), data->size());
    EXPECT_TRUE(got == *data);
    std::filesystem::remove_all(dir);
}

TEST(Morrin_Dragout, AFullPipeNeverBlocksTheLoop) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    Dragout_Sends sends;
    auto data = pattern(1024 * 1024);
    dragout_send_begin(sends, p[1], data);
    EXPECT_TRUE(dragout_sends_pump(sends)) << "nobody reads yet: the transfer waits";
    ASSERT_EQ(sends.open.size(), 1u);
    std::size_t first = sends.open[0].sent;
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, data->size());
    EXPECT_TRUE(dragout_sends_pump(sends));
    EXPECT_EQ(sends.open[0].sent, first) << "still full: nothing more written, and no wait";
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buf(65536);
    // Reader and writer share this one thread, so each read needs bytes already in the pipe: the
    // pumps above filled it, and the pump after each read refills it.
    while (got.size() < data->size()) {
        ssize_t n = ::read(p[0], buf.data(), buf.size());
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        dragout_sends_pump(sends);
    }
    EXPECT_FALSE(dragout_sends_pump(sends));
    EXPECT_TRUE(got == *data);
    EXPECT_EQ(::read(p[0], buf.data(), 1), 0) << "the descriptor was closed when all was written";
    ::close(p[0]);
}

TEST(Morrin_Dragout, AReceiverThatClosesEarlyEndsOnlyItsTransfer) {
    // SIGPIPE keeps its default action and is not blocked: a write that raised it would
    // end this program.
    std::signal(SIGPIPE, SIG_DFL);
    // A blocked SIGPIPE would only stay pending and hide the mistake, so a mask inherited from the
    // parent process is undone too.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &pipe_set, nullptr), 0);
    auto data = pattern(2 * 1024 * 1024);
    // It leaves after 1000 bytes, and 2 MiB is far more than a default pipe holds, so later writes
    // meet a pipe without a reader.
    Receiver quitter("head -c 1000 > /dev/null");
    auto out = std::filesystem::temp_directory_path() / ("morrin-dragout-keep-" + std::to_string(::getpid()));
    Receiver keeper("cat > '" + out.string() + "'");
    Dragout_Sends sends;
    dragout_send_begin(sends, quitter.write_end, data);
    dragout_send_begin(sends, keeper.write_end, data);
    pump_to_end(sends);
    EXPECT_EQ(quitter.wait(), 0);
    EXPECT_EQ(keeper.wait(), 0);
    EXPECT_TRUE(sends.open.empty());
    EXPECT_EQ(std::filesystem::file_size(out), data->size()) << "the other receiver still got everything";
    std::filesystem::remove(out);
}

// Sizes round to the nearest pixel and stay at least 1, with the width of 1000 cut to 320. The
// hotspot truncates, 12.9 to 12, and is clamped to the icon, where the far edge itself (50 of 50)
// is allowed.
TEST(Morrin_Dragout, IconSizeAndHotspot) {
    EXPECT_EQ(dragout_icon_size({1000, 10}), (std::array<int, 2>{320, 10}));
    EXPECT_EQ(dragout_icon_size({0.3f, 0.3f}), (std::array<int, 2>{1, 1}));
    EXPECT_EQ(dragout_icon_size({99.5f, 20.4f}), (std::array<int, 2>{100, 20}));
    EXPECT_EQ(dragout_hotspot({-5, 400}, {100, 50}), (std::array<int, 2>{0, 50}));
    EXPECT_EQ(dragout_hotspot({12.9f, 7.2f}, {100, 50}), (std::array<int, 2>{12, 7}));
}

}  // namespace
