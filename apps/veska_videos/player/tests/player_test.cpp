// The helper's command line and sandbox, the frame size asked for, and frames from a
// stand-in helper end: copied slots, bad sizes, buffers refused once, descriptors closed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

#include "apps/veska_videos/store/store.hpp"
#include "apps/veska_videos/testing/fixture.hpp"

namespace veska_videos::player_test {
namespace {

using testing::Rig;
using V = std::vector<std::string>;

// Joins the arguments into one shell-quoted line, so a test can look for a whole argument by
// including its quotes in the search text.
std::string golden(const std::string& video, const std::string& extras, bool devices, const std::string& bwrap) {
    return shell_line(
        sandbox_argv_for("/opt/t/tanvo-video-helper", bwrap, video, extras, {"--slot-bytes=8294400"}, devices));
}

TEST(VideosSandbox, TheHelperAloneWithoutBubblewrap) {
    EXPECT_EQ(golden("/home/user/Films/a.mkv", "", true, ""), "'/opt/t/tanvo-video-helper' '--slot-bytes=8294400'");
    // A single quote can't stand inside a single-quoted word, so the word is closed, an escaped
    // quote is added and the word is opened again.
    EXPECT_EQ(shell_line(V{"/x/it's"}), "'/x/it'\\''s'");
}

TEST(VideosSandbox, TheVideosFolderAloneIsSeenAndDevicesOnlyWhenAsked) {
    ::setenv("TANVO_VIDEOS_AO", "null", 1);
    // The two lines differ in the device flag alone, so whatever is in one and not the other comes
    // from it. TANVO_VIDEOS_AO has to be set while they are built, because its value is copied
    // into a --setenv argument that carries it past --clearenv.
    const std::string with = golden("/home/user/Films/it's.mkv", "", true, "/usr/bin/bwrap");
    const std::string without = golden("/home/user/Films/it's.mkv", "", false, "/usr/bin/bwrap");
    ::unsetenv("TANVO_VIDEOS_AO");
    EXPECT_TRUE(with.starts_with("'/usr/bin/bwrap' '--ro-bind' '/usr' '/usr'")) << with;
    EXPECT_NE(with.find("'--ro-bind' '/home/user/Films' '/home/user/Films'"), std::string::npos) << with;
    // The closing quote is part of the search text, so '/home/user/Films' doesn't match and only
    // the home folder as a whole argument would.
    EXPECT_EQ(with.find("'/home/user'"), std::string::npos) << "no other folder of the home folder";
    for (const char* always : {"'--proc' '/proc'", "'--dev' '/dev'", "'--tmpfs' '/tmp'", "'--unshare-all'",
                               "'--die-with-parent'", "'--clearenv'", "'--setenv' 'TANVO_VIDEOS_AO' 'null'",
                               "'--ro-bind' '/opt/t/tanvo-video-helper' '/opt/t/tanvo-video-helper'"})
        EXPECT_NE(with.find(always), std::string::npos) << always;
    EXPECT_TRUE(with.ends_with("'--' '/opt/t/tanvo-video-helper' '--slot-bytes=8294400'")) << with;
    // A machine without /sys can't have it bound, so these two checks apply only where it exists.
    if (std::filesystem::exists("/sys")) {
        EXPECT_NE(with.find("'--ro-bind' '/sys' '/sys'"), std::string::npos);
        EXPECT_EQ(without.find("'/sys'"), std::string::npos) << "no device access: no /sys";
    }
    EXPECT_EQ(without.find("--dev-bind"), std::string::npos);
    EXPECT_EQ(without.find("pipewire-0"), std::string::npos);
}

TEST(VideosSandbox, AVideoInTheHomeFolderItselfShowsOnlyItselfAndItsSubtitles) {
    testkit::Temp_Dir home;
    // Copied into a string before HOME is changed, since setenv may invalidate the text that
    // getenv points to.
    const std::string was = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path.c_str(), 1);
    for (const char* name : {"clip.mkv", "clip.en.srt", "clip.ass", "other.srt", "notes.txt"})
        std::ofstream(home.path / name) << "x";
    const std::string video = (home.path / "clip.mkv").string();
    const std::string line = golden(video, "", false, "/usr/bin/bwrap");
    ::setenv("HOME", was.c_str(), 1);
    // The quotes and the space match the folder only as a complete argument with another after it;
    // the paths of the files inside it go on with a slash and don't count.
    EXPECT_EQ(line.find("'" + home.path.string() + "' '"), std::string::npos) << "not the home folder";
    for (const char* name : {"clip.mkv", "clip.en.srt", "clip.ass"})
        EXPECT_NE(line.find((home.path / name).string()), std::string::npos) << name;
    // clip.en.srt and clip.ass share the video's stem and are shown. other.srt is a subtitle file
    // too, but its stem differs, so it stays hidden like the notes.
    for (const char* name : {"other.srt", "notes.txt"})
        EXPECT_EQ(line.find((home.path / name).string()), std::string::npos) << name;
}

TEST(VideosFrames, TheFrameSizeFollowsTheWindowTheScaleAndTheMode) {
    // 1280 x 720 at scale 2 is 2560 x 1440: GPU frames get all of it, while copied ones stop at
    // 1920 x 1080, which is what a slot holds. A 10 x 10 window is raised to 16 x 16. In pip mode
    // the video's shape decides: 4:3 gives 400 x 300, and 9:16 at a height of 360 would be 202.5
    // wide and becomes 202.
    struct Case {
        std::array<float, 2> window;
        float scale;
        bool gpu, pip;
        std::int64_t vw, vh;
        std::array<std::int64_t, 2> size;
    } cases[] = {
        {{1280, 720}, 2, false, false, 0, 0, {1920, 1080}}, {{1280, 720}, 2, true, false, 0, 0, {2560, 1440}},
        {{10, 10}, 1, false, false, 0, 0, {16, 16}},        {{960, 600}, 1, false, true, 4, 3, {400, 300}},
        {{960, 600}, 1, false, true, 9, 16, {202, 360}},
    };
    for (const Case& c : cases) {
        State s;
        s.window_size = c.window;
        s.window_scale = c.scale;
        s.frames_gpu = c.gpu;
        s.pip = c.pip;
        s.video_w = c.vw;
        s.video_h = c.vh;
        EXPECT_EQ(frame_size_for(s), c.size) << c.window[0] << " at " << c.scale;
    }
}

// Whether the descriptor still names the memory file of that name (its number may have
// been taken again since).
bool names_memfd(int fd, std::string_view name) {
    char link[256];
    // readlink adds no terminating zero, so the text is cut by the length returned. For a closed
    // descriptor it returns -1, which counts as not naming the file. The system puts more text
    // after a memory file's name, hence the comparison of the start only.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 && std::string_view(link, std::size_t(n)).starts_with("/memfd:" + std::string(name));
}

// The descriptor opendir itself uses is counted in each call, so it cancels out when two counts
// are compared.
int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST(VideosFrames, ACopiedSlotIsShownAndHandedBackAndABadOneOnlyHandedBack) {
    Rig r;
    // The pattern repeats every 251 bytes, which divides neither the row of 7,680 bytes nor the
    // slot's size, so a copy that starts a row too early or too late can't compare equal.
    for (std::size_t i = 0; i < slot_bytes; ++i) r.mem[slot_bytes + i] = std::uint8_t(i % 251);
    r.say({"frame", "1", "1920", "1080", "7680"});
    EXPECT_EQ(r.sent(), (V{"done 1"}));
    ASSERT_TRUE(r.s.has_frame);
    veska::Canvas_Entry* e = veska::canvas_entry(&r.host, r.s.frame_canvas);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->pixels.size(), slot_bytes);
    EXPECT_EQ(std::memcmp(e->pixels.data(), r.mem + slot_bytes, slot_bytes), 0) << "bytes 8,294,400 to 16,588,799";
    EXPECT_FALSE(r.s.thumb_pixels.empty()) << "a picture kept for the place";
    // 1920 x 1080 shrunk to a longer side of 320.
    EXPECT_EQ(r.s.thumb_w, 320);
    EXPECT_EQ(r.s.thumb_h, 180);

    const std::uint32_t shown = r.s.frame_canvas;
    // In turn: rows of 7,684 bytes need 8,298,720 for 1,080 rows, more than the slot's 8,294,400;
    // slot 3 belongs to the previews; 64,000,000 bytes is far too much; a negative size; and a
    // width of 9,000, whose 36,000 bytes would fit, so the byte count alone is not enough of a
    // check.
    for (V bad : {V{"frame", "1", "1920", "1080", "7684"}, V{"frame", "3", "16", "16", "64"},
                  V{"frame", "2", "4000", "4000", "16000"}, V{"frame", "0", "-2", "2", "-8"},
                  V{"frame", "0", "9000", "1", "36000"}}) {
        r.say(bad);
        // Even a refused frame is answered, or the helper would wait for that slot for good.
        EXPECT_EQ(r.sent(), (V{"done " + bad[1]})) << bad[4];
        EXPECT_EQ(r.s.frame_canvas, shown);
    }
}

TEST(VideosFrames, ABufferThatCantBeImportedSwitchesToCopiedFramesOnce) {
    testkit::Temp_Dir dir;
    const std::string clip = (dir.path / "clip.mkv").string();
    // The file has to exist, because the refusal opens it again and open turns down a path with
    // nothing there. /bin/true stands in as the new helper: it starts and ends at once.
    std::ofstream(clip) << "not really a video";
    ::setenv("TANVO_VIDEO_HELPER", "/bin/true", 1);
    Rig r;
    r.s.path = clip;
    // Counted before the memory files are made, so a leaked one would show in the comparison at
    // the end.
    const int before = open_fds();
    const int mem = ::memfd_create("refused-one", MFD_CLOEXEC);
    Cmd c = r.say({"buffer", "1", "64", "64", std::to_string(0x3231564e), "0x0", "0", "256"}, mem);
    EXPECT_TRUE(r.s.frames_copied);
    EXPECT_FALSE(names_memfd(mem, "refused-one")) << "the buffer's descriptor is closed";
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::None) << "the file opened again";
    EXPECT_EQ(r.s.path, clip);
    // Opening a file raises the generation, so an unchanged number later proves that no further
    // helper was started.
    const std::int64_t gen = r.s.player_gen;
    // A later buffer is refused without opening anything.
    const int mem2 = ::memfd_create("refused-two", MFD_CLOEXEC);
    // This fourcc passes buffer_refusal at the end of the test with the same size and stride, yet
    // the buffer is still turned down once frames are copied.
    Cmd again = r.say({"buffer", "2", "64", "64", std::to_string(0x34324258), "0x0", "0", "256"}, mem2);
    EXPECT_EQ(again.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(r.s.player_gen, gen);
    EXPECT_FALSE(names_memfd(mem2, "refused-two"));
    ::unsetenv("TANVO_VIDEO_HELPER");
    player_stop(r.s.player);
    r.s.player = nullptr;
    // At most, not equal: descriptors that were open at the first count may have been closed
    // since.
    EXPECT_LE(open_fds(), before);

    // Each call breaks one rule and keeps the others: 10,000 texels do fit a stride of 40,000, so
    // only the limit refuses them, and 64 texels of 4 bytes need 256, one more than 255.
    EXPECT_EQ(buffer_refusal(64, 64, 0x3231564e, 256, 8192, true),
              "fourcc 3231564e is not one of the four single-plane 8-bit formats");
    EXPECT_EQ(buffer_refusal(10000, 10000, 0x34324258, 40000, 8192, true),
              "10000 x 10000 cannot be imported (the limit is 8192)");
    EXPECT_EQ(buffer_refusal(64, 64, 0x34324258, 255, 8192, true), "a stride of 255 cannot hold 64 texels of 4 bytes");
    EXPECT_EQ(buffer_refusal(64, 64, 0x34324258, 256, 8192, true), "");
}

TEST(VideosFrames, ShownBuffersAreHandedBackOnlyOnceTheGpuIsDoneWithThem) {
    Rig r;
    r.s.bufs = {{1, 0, false, false}, {2, 0, false, false}};
    EXPECT_FALSE(gpu_reading(r.s, r.s.bufs[0])) << "no renderer reads a page here";
    // The fence of the last frame that sampled buffer 1, as the test says it stands.
    static bool reading = true;
    // The flag is static, so the lambda needs no capture and sees it change later in the test.
    r.s.buf_reading = [](const State&, const Buf& b) { return reading && b.id == 1; };
    // The second frame takes buffer 1 off the screen, which would normally send it back; the GPU
    // still reading it holds that answer up.
    r.say({"gpu-frame", "1"});
    r.say({"gpu-frame", "2"});
    EXPECT_EQ(r.sent(), V{"thumb"}) << "buffer 1 is still read by the GPU; a picture for the place is asked for";
    std::vector<veska::Sub<Msg>> subs;
    subscriptions(r.s, subs);
    // back() relies on the buffer timer being the last subscription added.
    EXPECT_EQ(subs.back().core.every_ms, 8) << "the buffer timer runs while one waits";
    reading = false;
    // The tick asks again about the waiting buffers, and only now does buffer 1 go back. Buffer 2
    // is still on show and is not handed over.
    r.send(msg::Bufs_Tick{});
    EXPECT_EQ(r.sent(), (V{"done 1"}));
    r.say({"forget", "2"});
    EXPECT_EQ(r.s.bufs.size(), 2u) << "the shown buffer stays";
    r.say({"gpu-frame", "7"});
    EXPECT_EQ(r.sent(), (V{"done 7"})) << "a buffer the player doesn't hold goes straight back";
}

TEST(VideosFrames, EveryDescriptorOfADatagramIsClosedButTheFirst) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    // Counted with the socket pair open and before the memory files exist, so the count at the end
    // must come back to the same number.
    const int before = open_fds();
    int fds[4];
    for (int& fd : fds) fd = ::memfd_create("x", MFD_CLOEXEC);
    // Aligned as a cmsghdr because the header is written straight into these bytes. CMSG_SPACE
    // includes the padding after the data; the cmsg_len set below must not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    char text[] = "thumb";
    iovec iov{text, 5};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&m);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(cm), fds, sizeof fds);
    ASSERT_EQ(::sendmsg(pair[1], &m, 0), 5);
    // The message in flight holds its own references, so the sender's descriptors can go now and
    // whatever is still open later came from receive.
    for (int fd : fds) ::close(fd);
    std::string line;
    int got = -1;
    EXPECT_EQ(receive(pair[0], line, got), 5);
    EXPECT_EQ(line, "thumb");
    ASSERT_GE(got, 0);
    // Close-on-exec doesn't travel with a descriptor, so the receiver has to set it again;
    // otherwise a program started later would inherit the buffer.
    EXPECT_EQ(::fcntl(got, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(got);
    EXPECT_EQ(open_fds(), before) << "three descriptors not used were closed";
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace veska_videos
