// The clipboard's pipes: bounded reads of other clients' bytes and the writer threads
// that hand over this program's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/wayland/state.hpp"

namespace {

namespace pf = platform;
namespace wlb = platform::wayland;
using Clock = std::chrono::steady_clock;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int take_write() { return std::exchange(fds[1], -1); }
};

// Writes `size` bytes of a counting pattern (byte i is i % 251) in pieces, then closes.
// A refused read may close the pipe before the last piece: SIGPIPE is blocked on this
// thread, so that write fails with EPIPE instead of a signal ending the test.
void write_pattern(int fd, std::size_t size) {
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    std::vector<std::uint8_t> chunk(251 * 256);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i % 251);
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = std::min(chunk.size() - done % chunk.size(), size - done);
        ssize_t w = write(fd, chunk.data() + done % chunk.size(), n);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    close(fd);
}

TEST(WaylandClipPipe, ReadsUpToTheLimitAndRefusesOneByteMore) {
    EXPECT_EQ(wlb::Pipe_Limits{}.most, std::size_t{268'435'456}) << "a clipboard read takes up to 256 MiB";
    // The same bound at sizes a pipe carries in moments: one a whole number of the reader's
    // 16 KiB pieces, as 256 MiB is, and one that ends inside a piece.
    struct Case {
        std::size_t size;
        bool ok;
    };
    for (std::size_t most : {std::size_t{4} << 20, (std::size_t{1} << 20) + 7}) {
        for (Case c : {Case{0, true}, Case{100, true}, Case{most, true}, Case{most + 1, false}}) {
            Pipe p;
            std::thread writer(write_pattern, p.take_write(), c.size);
            // Only the size limit is under test: the time limits (tested below) are generous.
            auto got = wlb::pipe_read(p.fds[0], std::pmr::new_delete_resource(),
                                      {.total_ms = 600'000, .silence_ms = 60'000, .most = most});
            close(p.fds[0]);
            p.fds[0] = -1;  // a refused read leaves the writer with a broken pipe
            writer.join();
            EXPECT_EQ(got.ok, c.ok) << c.size << " of at most " << most;
            if (!c.ok) continue;
            ASSERT_EQ(got.bytes.size(), c.size);
            for (std::size_t i : {std::size_t{0}, c.size / 2, c.size - 1}) {
                if (i < c.size) {
                    EXPECT_EQ(got.bytes[i], i % 251) << c.size << " at " << i;
                }
            }
        }
    }
}

TEST(WaylandClipPipe, ASilentSourceFailsAfterTwoSecondsWithWhatItSent) {
    Pipe p;
    ASSERT_EQ(write(p.fds[1], "abc", 3), 3);  // then nothing, the pipe left open
    auto start = Clock::now();
    auto got = wlb::pipe_read(p.fds[0], std::pmr::new_delete_resource());
    auto took = Clock::now() - start;
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), "abc");
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(9));
}

TEST(WaylandClipPipe, ASlowSourceFailsWhenTheWholeReadTakesTooLong) {
    Pipe p;
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        while (!stop && write(p.fds[1], "x", 1) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    auto got = wlb::pipe_read(p.fds[0], std::pmr::new_delete_resource(), {.total_ms = 300, .silence_ms = 2000});
    stop = true;
    trickle.join();
    EXPECT_FALSE(got.ok) << "each byte came in time, the whole did not";
    EXPECT_GT(got.bytes.size(), 0u);
}

// A producer that makes its bytes when released, and counts how often it is freed.
struct Later;
Later* the_later = nullptr;
struct Later {
    pf::Clip_Later l;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::vector<std::uint8_t> bytes;
    std::atomic<int> frees = 0;
    Later() {
        l.wait = [](pf::Clip_Later& c) -> std::span<const std::uint8_t> {
            (void)c;
            auto& self = *the_later;
            std::unique_lock lock(self.m);
            self.cv.wait(lock, [&] { return self.ready; });
            return self.bytes;
        };
        l.free = [](pf::Clip_Later&) { ++the_later->frees; };
        the_later = this;
    }
    void release(std::string_view text) {
        std::lock_guard lock(m);
        bytes.assign(text.begin(), text.end());
        ready = true;
        cv.notify_all();
    }
};

TEST(WaylandClipPipe, TwoRequestersOfOneProducerEachGetItAndItIsFreedOnce) {
    Later later;
    later.l.refs = 1;  // the owner's
    pf::Clip_Item item{"image/png", {}, &later.l};
    auto copies = wlb::items_clone(std::span(&item, 1));
    EXPECT_EQ(later.l.refs.load(), 2u);
    Pipe a, b;
    ASSERT_TRUE(wlb::pipe_write(a.take_write(), item));
    ASSERT_TRUE(wlb::pipe_write(b.take_write(), item));
    EXPECT_EQ(later.l.refs.load(), 4u) << "one reference for each writer thread";
    pf::clip_later_drop(&later.l);  // the owner lets go while both are waiting
    wlb::items_free(copies);
    EXPECT_EQ(later.frees.load(), 0);
    later.release("picture");
    for (Pipe* p : {&a, &b}) {
        auto got = wlb::pipe_read(p->fds[0], std::pmr::new_delete_resource());
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(std::string(got.bytes.begin(), got.bytes.end()), "picture");
    }
    auto until = Clock::now() + std::chrono::seconds(10);
    while (later.frees.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(later.frees.load(), 1);
    EXPECT_EQ(later.l.refs.load(), 0u);
}

TEST(WaylandClipPipe, AWriterWhoseReaderLeftOrStoppedEndsQuietly) {
    // A reader gone at once: the write fails without a signal ending the process.
    Pipe gone;
    close(std::exchange(gone.fds[0], -1));
    ASSERT_TRUE(wlb::pipe_write(gone.take_write(), {"text/plain", std::vector<std::uint8_t>(1 << 20, 'a'), nullptr}));
    // A reader that takes the first bytes and then no more: the writer gives up and
    // closes its end, so the reader sees the end of the stream.
    Pipe stalled;
    ASSERT_TRUE(
        wlb::pipe_write(stalled.take_write(), {"text/plain", std::vector<std::uint8_t>(4 << 20, 'b'), nullptr}));
    pollfd p{stalled.fds[0], POLLIN, 0};
    auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until && !(p.revents & POLLHUP)) poll(&p, 1, 100);
    EXPECT_TRUE(p.revents & POLLHUP) << "the writer closed its end";
    std::vector<std::uint8_t> rest(1 << 16);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = read(stalled.fds[0], rest.data(), rest.size());
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    EXPECT_LT(total, std::size_t{4} << 20) << "the writer stopped before all was written";
}

}  // namespace

namespace {

// Text on the clipboard goes out as UTF-8 whatever the program held; other types as they are.
TEST(WaylandClipPipe, TextItemsGoOutAsUtf8) {
    const std::string bad = "bad-\xff.txt";
    std::vector<pf::Clip_Item> items;
    for (std::string_view mime : wlb::text_mimes)
        items.push_back({std::string(mime), {bad.begin(), bad.end()}, nullptr});
    items.push_back({"image/png", {bad.begin(), bad.end()}, nullptr});
    auto copies = wlb::items_clone(items);
    ASSERT_EQ(copies.size(), items.size());
    for (std::size_t i = 0; i + 1 < copies.size(); ++i)
        EXPECT_EQ(std::string(copies[i].data.begin(), copies[i].data.end()), "bad-\xEF\xBF\xBD.txt") << copies[i].mime;
    EXPECT_EQ(copies.back().data, items.back().data);
    wlb::items_free(copies);
}

}  // namespace
