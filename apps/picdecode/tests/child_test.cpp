// The child plumbing: paths that need quoting, streams that lie about their sizes, slow
// decodes cancelled, and children and scratch folders that never outlive the call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "apps/picdecode/testing/fixtures.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace picdecode;
using namespace picdecode::testing;

namespace {

// Counts the folders work_dir has left in the runtime folder; tests expect 0 once a call has
// returned.
int scratch_folders() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(std::getenv("XDG_RUNTIME_DIR"), ec))
        n += e.path().filename().string().starts_with("picdecode-");
    return n;
}

// A child that writes these bytes and then waits.
Child writer(const fs::path& dir, const Bytes& bytes, const char* then = "sleep 30") {
    // Numbers the files, so several writers in one folder don't overwrite each other's stream.
    static int n = 0;
    const fs::path f = dir / ("stream" + std::to_string(n++));
    spill(f, bytes);
    auto c = child_start({"/bin/sh", "-c", "cat '" + f.string() + "'; " + then}, std::chrono::seconds(20));
    EXPECT_TRUE(c);
    return c.value_or(Child{});
}

// The 20 bytes that open a child's stream: five little-endian words, the size sent, the full size
// and the flags.
Bytes header(std::uint32_t w, std::uint32_t h, std::uint32_t fw, std::uint32_t fh, std::uint32_t flags = 0) {
    Bytes b;
    for (std::uint32_t v : {w, h, fw, fh, flags})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// Whether the child and every process of its group have gone (the group's orphans are
// reaped by whoever adopted them, so that takes a moment).
bool gone(pid_t pid) {
    // Signal 0 only asks whether the target exists. A zombie still does, so success also shows
    // that the child was reaped; the negative number asks the same of its group.
    return testkit::wait_for([&] { return ::kill(pid, 0) != 0 && ::kill(-pid, 0) != 0; }, std::chrono::seconds(2));
}

}  // namespace

TEST(Child, PathsThatNeedQuoting) {
    ASSERT_TRUE(sandbox_available());
    testkit::Temp_Dir dir;
    // The quote and the newline would break a command line put together as shell text.
    const fs::path folder = dir.path / "it's a\nfolder";
    fs::create_directories(folder);
    const fs::path p = folder / "it's here \n.png";
    ASSERT_EQ(tool({"magick", "-size", "30x20", "xc:red", "PNG32:" + p.string()}), "");
    auto got = decode(p, 4096);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 30);
    EXPECT_EQ(got->pixels[0], 255);
    EXPECT_EQ(scratch_folders(), 0);
}

// Most of these children sleep for 30 seconds after writing, so a quick return shows that the
// header was refused on sight and the child killed, not waited for.
TEST(Child, StreamsThatLieAreRefusedAndTheirChildrenEnded) {
    testkit::Temp_Dir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        int max_side;
        const char* then = "sleep 30";  // what the child does after writing
    };
    // 1048577 is 2^20 + 1, one past the largest full width. The side of 4097 is refused although
    // 9000 was asked for, so the limit of 4096 holds whatever the caller wants.
    const Case cases[] = {
        {"a full width above the largest", header(1, 1, 1048577, 1), 4096},
        {"a side above the one asked for", header(1001, 10, 2000, 20), 1000},
        {"a side above 4096", header(4097, 1, 5000, 1), 9000},
        {"a width of 0", header(0, 10, 10, 10), 4096},
        {"pixels cut short", [] {
             Bytes b = header(2, 2, 2, 2);
             // Four pixels of four bytes need 16, so the stream ends one byte early.
             b.resize(b.size() + 15);
             return b;
         }(), 4096, "exit 0"},
        {"a header cut short", Bytes(10, 1), 4096, "exit 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child = writer(dir.path, c.bytes, c.then);
        // Kept before the read, because ending the child sets its pid to -1.
        const pid_t pid = child.pid;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(read_picture(child, c.max_side, nullptr));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_TRUE(gone(pid)) << "the child and its group are killed and reaped";
        EXPECT_EQ(child.fd, -1);
    }
    // Measuring: the header alone, and the child ends by itself.
    Child m = writer(dir.path, header(0, 0, 640, 480), "exit 0");
    // A largest side of 0 asks for the full size alone, so here a width and height of 0 are right,
    // though a decode refuses them.
    auto size = read_picture(m, 0, nullptr);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->full_width, 640);
    EXPECT_TRUE(size->pixels.empty());
    EXPECT_FALSE(size->damaged);
    // A damaged picture's flag comes across with it.
    Bytes damaged = header(1, 1, 1, 1, 1);
    // The single pixel's four bytes, without which the stream would be refused as cut short.
    damaged.resize(damaged.size() + 4, 9);
    Child d = writer(dir.path, damaged, "exit 0");
    auto cut = read_picture(d, 16, nullptr);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->damaged);
}

TEST(Child, CancelEndsASlowDecodeAtOnce) {
    ASSERT_TRUE(sandbox_available());
    testkit::Temp_Dir dir;
    const fs::path p = dir.path / "slow.png";
    ASSERT_EQ(tool({"magick", "-size", "4000x3000", "plasma:", p.string()}), "");
    std::atomic<bool> stop{false};
    // Written by the thread and read only after the join, so it needs no lock.
    std::chrono::steady_clock::time_point ended;
    std::optional<Picture> got;
    std::thread t([&] {
        got = decode(p, 4096, &stop);
        ended = std::chrono::steady_clock::now();
    });
    // Gives the decode time to get under way, so the stop meets a running child.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    t.join();
    EXPECT_FALSE(got);
    // child_read looks at the flag at least every 50 ms while it waits, which leaves the rest for
    // killing and reaping.
    EXPECT_LT(ended - asked, std::chrono::milliseconds(100));
    EXPECT_EQ(scratch_folders(), 0);
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a positive number one not yet reaped;
    // -1 means there is none.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child is left";
}

TEST(Child, TheChildModesOwnStreams) {
    testkit::Temp_Dir dir;
    const fs::path p = dir.path / "p.png";
    ASSERT_EQ(tool({"magick", "-size", "50x40", "xc:blue", p.string()}), "");
    // A largest side without digits only measures: the header with no pixels.
    EXPECT_EQ(helper_main(p, (dir.path / "m").string(), "abc"), 0);
    EXPECT_EQ(slurp(dir.path / "m"), header(0, 0, 50, 40));
    EXPECT_EQ(helper_main(p, (dir.path / "h").string(), "0x10"), 0);
    // "0x10" is taken as hexadecimal 16. The picture of 50 × 40 fitted to it is 16 × 12 (40 × 16 /
    // 50 = 12.8, cut to 12), so 20 + 768 = 788 bytes.
    EXPECT_EQ(slurp(dir.path / "h").size(), 20u + 16 * 12 * 4);
    // A failure writes nothing to standard output and ends with 1.
    auto r = testkit::run({own_exe(), "--decode-picture", (dir.path / "none.png").string(), "-", "100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    auto ok = testkit::run({own_exe(), "--decode-picture", p.string(), "-", "100"});
    EXPECT_EQ(ok.status, 0);
    // The picture is smaller than the side of 100 and isn't enlarged: 20 + 8000 = 8020 bytes.
    EXPECT_EQ(ok.output.size(), 20u + 50 * 40 * 4);
}

TEST(Child, ScratchFolders) {
    const std::string a = work_dir(), b = work_dir();
    ASSERT_FALSE(a.empty());
    // Both names carry the same process number, so only the random ending tells them apart.
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(a.starts_with(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/picdecode-"));
    // A file inside shows that work_done removes a folder with its contents, which a plain rmdir
    // would refuse.
    spill(fs::path(a) / "picture.png", Bytes(10));
    work_done(a);
    work_done(b);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(scratch_folders(), 0);
}
