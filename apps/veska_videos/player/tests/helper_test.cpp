// The player's side against the real helper (copy mode, no sound): a file whose name holds
// a TAB, a line feed and a backslash is loaded and its frames reach the canvas; a helper
// killed from outside is reported and the window keeps its state; a stopped player leaves no
// copy of a subtitle file behind; a video without a picture size and one cut short say so,
// and the next file plays; a damaged sound track is said once while the picture plays on.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veska_videos/testing/damaged.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_videos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The reader's work done here: the helper's messages handed to the update step until
// `done` holds; false at the deadline or when the helper's end closed (then Helper_Gone).
template <class Done>
bool pump(State& s, Done done, std::chrono::milliseconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (!s.player || std::chrono::steady_clock::now() > until) return false;
        pollfd p{s.player->sock, POLLIN, 0};
        if (::poll(&p, 1, 250) <= 0) continue;
        std::string line;
        int fd = -1;
        const long n = receive(s.player->sock, line, fd);
        if (n == -2) continue;
        if (n <= 0) {
            update(s, msg::Helper_Gone{s.player_gen});
            return done();
        }
        update(s, msg::Said{s.player_gen, std::move(line), fd});
    }
    return true;
}

struct Helper_Env {
    Helper_Env() {
        ::setenv("TANVO_VIDEO_HELPER", (e2e::bin_dir() / "tanvo-video-helper").c_str(), 1);
        ::setenv("TANVO_VIDEOS_AO", "null", 1);
        ::setenv("TANVO_VIDEOS_HWDEC", "no", 1);
    }
    ~Helper_Env() {
        for (const char* v : {"TANVO_VIDEO_HELPER", "TANVO_VIDEOS_AO", "TANVO_VIDEOS_HWDEC"}) ::unsetenv(v);
    }
};

TEST(VideosHelper, AnOddNamePlaysAndItsFramesReachTheCanvas) {
    Helper_Env env;
    testkit::Temp_Dir dir;
    const fs::path clip = dir.path / "a\tb\nc\\d.mkv";
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4", "-f", "lavfi",
                                        "-i", "sine=duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                                        "aac", clip.string()}),
              "");
    veska::Canvas_Host host;
    State s;
    s.gpu = veska::Gpu{&host};
    s.gpu_ok = true;
    s.window_size = {640, 360};
    Cmd reader = open(s, clip.string());
    ASSERT_NE(s.player, nullptr) << s.error;
    EXPECT_EQ(reader.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.size_sent, (std::array<std::int64_t, 2>{640, 360}));
    const auto lit = [&] {
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, s.frame_canvas);
        return e ? std::ranges::count_if(e->pixels, [](std::uint8_t b) { return b > 40; }) : 0;
    };
    // The first pictures may be black while the file loads.
    ASSERT_TRUE(pump(s, [&] {
        return s.loaded && s.has_frame && s.duration > 0 && s.video_w > 0 && s.video_h > 0 && lit() > 640 * 360;
    })) << s.error;
    EXPECT_NEAR(s.duration, 4, 0.2);
    EXPECT_EQ(s.video_w, 320);
    EXPECT_EQ(s.video_h, 180);
    EXPECT_TRUE(has_picture(s));
    veska::Canvas_Entry* e = veska::canvas_entry(&host, s.frame_canvas);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, (std::array<std::int64_t, 2>{640, 360})) << "rendered at the window's size";

    // Frames keep coming: every slot is handed back.
    const std::uint64_t version = e->version;
    EXPECT_TRUE(pump(s, [&] { return veska::canvas_entry(&host, s.frame_canvas)->version > version + 10; }));

    // Killed from outside: the end of its socket is the report.
    ::kill(-s.player->pid, SIGKILL);
    EXPECT_TRUE(pump(s, [&] { return s.player == nullptr; }));
    EXPECT_EQ(s.error, "This video stopped the player. It may be damaged.");
    EXPECT_EQ(s.path, clip.string()) << "the file stays open in the state";
    EXPECT_FALSE(s.loaded);
}

// The helper run without its sandbox (no bubblewrap on the path), as where none can be
// made: the copy it makes of an unmarked UTF-16 subtitle file lies in the user's runtime
// folder while the video is open, and is gone once the player is stopped.
TEST(VideosHelper, AStoppedPlayerLeavesNoCopyOfASubtitleFileBehind) {
    Helper_Env env;
    testkit::Temp_Dir dir;
    const fs::path clip = dir.path / "walk.mkv";
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=3", "-c:v",
                                        "libx264", "-pix_fmt", "yuv420p", clip.string()}),
              "");
    std::string utf16;
    for (char c : std::string_view("1\n00:00:00,200 --> 00:00:02,500\nWords\n\n")) utf16 += {c, '\0'};
    std::ofstream(dir.path / "walk.srt", std::ios::binary) << utf16;
    const fs::path run = std::getenv("XDG_RUNTIME_DIR");
    const testkit::Env_Guard no_sandbox("PATH", (dir.path / "no-programs").string());
    veska::Canvas_Host host;
    State s;
    s.gpu = veska::Gpu{&host};
    s.gpu_ok = true;
    s.window_size = {320, 180};
    open(s, clip.string());
    ASSERT_NE(s.player, nullptr) << s.error;
    const auto copies = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(run / "tanvo-video-helper", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            n += it->is_regular_file();
        return n;
    };
    ASSERT_TRUE(pump(s, [&] { return s.loaded && copies() == 1; })) << s.error;
    player_stop(s.player);
    s.player = nullptr;
    EXPECT_EQ(copies(), 0u);
}

TEST(VideosHelper, AMissingFileSaysSoAndStartsNothing) {
    State s;
    EXPECT_EQ(open(s, "/nowhere/clip.mkv").core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.player, nullptr);
    EXPECT_EQ(s.error, "This video isn't there any more.");
}

}  // namespace
}  // namespace veska_videos

namespace veska_videos {
namespace {

// What a stand-in helper that echoes every request heard, as lines of fields joined with
// spaces, until one starts with `last`.
std::vector<std::string> heard_until(State& s, std::string_view last) {
    std::vector<std::string> out;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (s.player && std::chrono::steady_clock::now() < until && (out.empty() || !out.back().starts_with(last))) {
        pollfd p{s.player->sock, POLLIN, 0};
        if (::poll(&p, 1, 250) <= 0) continue;
        std::string line;
        int fd = -1;
        if (receive(s.player->sock, line, fd) <= 0) break;
        const std::vector<std::string> f = said_words(line);
        if (f.size() == 3 && f[0] == "log" && f[1] == "echo") {
            std::string joined;
            for (const std::string& w : said_words(f[2])) joined += (joined.empty() ? "" : " ") + w;
            out.push_back(joined);
        }
    }
    return out;
}

TEST(VideosHelper, AHelperHearsTheSettingsAndThePlaceFirstAndACopyModeHelperFollowsARefusal) {
    ::setenv("TANVO_VIDEO_HELPER", (testkit::source_dir() / "apps/veska_videos/player/tests/echo_helper.py").c_str(),
             1);
    ::setenv("LANGUAGE", "de:fr_CA", 1);
    ::setenv("LANG", "en_GB.UTF-8", 1);
    testkit::Temp_Dir dir;
    const std::string clip = (dir.path / "clip.mkv").string();
    std::ofstream(clip) << "a video's bytes";
    veska::Canvas_Host host;
    State s;
    s.volume = 80;
    s.subtitle_box = true;
    const std::string fp = fingerprint(clip);
    fs::create_directories(fs::path(place_file(fp, ".conf")).parent_path());
    std::ofstream(place_file(fp, ".conf")) << "at=754.5\nsub-delay=-0.25\nsid=no\naid=\n";

    Cmd c = open(s, clip);
    ASSERT_NE(s.player, nullptr) << s.error;
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job) << "the reader; the toast waits for the first picture";
    EXPECT_TRUE(s.toasts.empty());
    EXPECT_TRUE(s.tracks_chosen) << "a remembered subtitle choice";
    // The file is loaded at once, while the window's device is still being made.
    const std::vector<std::string> first = heard_until(s, "load");
    EXPECT_EQ(first, (std::vector<std::string>{"set slang de,deu,ger,fr,fra,fre,en,eng", "set volume 80", "set mute no",
                                               "set sub-scale 1.00", "set sub-pos 100", "set sub-delay -0.250",
                                               "set sub-border-style background-box", "set sid no", "set start 754.500",
                                               "size 960 600", "frames copy", "load " + clip}));
    // Once it is made, the helper draws its picture again for it.
    update(s, msg::Gpu_Ready{veska::Gpu{&host}});
    EXPECT_EQ(heard_until(s, "size"), (std::vector<std::string>{"size 960 600"}));

    // A buffer that can't be imported: the file opens again in a helper told to copy.
    const std::int64_t gen = s.player_gen;
    Cmd again =
        update(s, msg::Said{gen, "buffer\t1\t64\t64\t875708993\t0x0\t0\t256", ::memfd_create("b", MFD_CLOEXEC)});
    EXPECT_NE(again.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.player_gen, gen + 1);
    const std::vector<std::string> second = heard_until(s, "load");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[second.size() - 2], "frames copy");
    EXPECT_NE(std::ranges::find(second, "set start 754.500"), second.end()) << "at the same place";

    // Loaded, the toast waits for the first picture of a video, then tells the place once.
    s.tracks = {Track{.kind = Track_Kind::Video}};
    update(s, msg::Said{s.player_gen, "loaded"});
    EXPECT_TRUE(s.toasts.empty()) << "no picture shown yet";
    s.has_frame = true;  // as the helper's first frame leaves it
    Cmd told = update(s, msg::Said{s.player_gen, "log\tdebug\tnext"});
    EXPECT_EQ(told.core.kind, veska::Cmd_Kind::Delay) << "the toast's time";
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "Carrying on from 12:34");
    EXPECT_TRUE(s.toasts[0].action);
    update(s, msg::Said{s.player_gen, "log\tdebug\tnext"});
    EXPECT_EQ(s.toasts.size(), 1u);
    player_stop(s.player);
    s.player = nullptr;
    for (const char* v : {"TANVO_VIDEO_HELPER", "LANGUAGE", "LANG"}) ::unsetenv(v);
}

}  // namespace
}  // namespace veska_videos

namespace veska_videos {
namespace {

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VideosHelper, DamagedVideosSayWhatIsWrongAndTheNextPlays) {
    Helper_Env env;
    testkit::Temp_Dir dir;
    const fs::path sizeless = dir.path / "no size.mov";
    ASSERT_EQ(veska_videos::testing::make_sizeless_mov(sizeless), "");
    // Twenty seconds claimed at the front, the data cut at about a third.
    const fs::path whole = dir.path / "whole.mp4", cut = dir.path / "cut short.mp4";
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=20", "-c:v",
                                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                                        "+faststart", whole.string()}),
              "");
    const std::string all = bytes_of(whole);
    std::ofstream(cut, std::ios::binary) << all.substr(0, all.size() / 3);
    const fs::path good = dir.path / "good.mkv";
    ASSERT_EQ(avprobe::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=3", "-c:v",
                                        "libx264", "-pix_fmt", "yuv420p", good.string()}),
              "");

    veska::Canvas_Host host;
    State s;
    s.gpu = veska::Gpu{&host};
    s.gpu_ok = true;
    s.window_size = {640, 360};
    // No picture size: said in the video area, over the file's name.
    open(s, sizeless.string());
    ASSERT_NE(s.player, nullptr) << s.error;
    EXPECT_TRUE(pump(s, [&] { return !s.error.empty(); }, 20s));
    EXPECT_EQ(s.error, "This video's picture has no size, so it can't be shown.");
    EXPECT_EQ(s.path, sizeless.string()) << "the window names it under the text";
    // Cut short: said when playback stops, and the real length shown from then on.
    open(s, cut.string());
    ASSERT_NE(s.player, nullptr) << s.error;
    ASSERT_TRUE(pump(s, [&] { return s.ended; }));
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_TRUE(s.toasts[0].text.starts_with("\u201ccut short.mp4\u201d ends early: it stops at 0:0"))
        << s.toasts[0].text;
    EXPECT_TRUE(s.toasts[0].text.ends_with(", not at the 0:20 it claims.")) << s.toasts[0].text;
    EXPECT_LT(s.duration, 12) << "its real length is shown";
    EXPECT_GT(s.duration, 3);
    // The next good file plays: its frames reach the canvas and nothing is wrong.
    open(s, good.string());
    ASSERT_NE(s.player, nullptr) << s.error;
    EXPECT_TRUE(pump(s, [&] { return s.loaded && s.has_frame && s.video_w == 160 && s.video_h == 90; })) << s.error;
    EXPECT_EQ(s.error, "");
    player_stop(s.player);
    s.player = nullptr;
}

// What ffmpeg itself says decoding the file's sound: empty when it decodes cleanly.
std::string sound_errors(const fs::path& clip) {
    return testkit::run({"ffmpeg", "-nostdin", "-v", "error", "-i", clip.string(), "-vn", "-f", "null", "-"}, {},
                        std::chrono::seconds(60))
        .output;
}

TEST(VideosHelper, ADamagedSoundTrackIsSaidOnceAndThePicturePlaysOn) {
    Helper_Env env;
    testkit::Temp_Dir dir;
    const std::string said = "couldn't be played: its sound track is damaged";
    struct Case {
        std::string name;
        std::string made;
        bool sound, damaged;
        std::string toast;  // empty: none
    };
    const fs::path at = dir.path;
    const Case cases[] = {
        {"noise from 1 s.mkv", veska_videos::testing::make_noisy_sound(at / "noise from 1 s.mkv", 3, 1), true, true,
         "The sound of \u201cnoise from 1 s.mkv\u201d " + said + "."},
        {"no header.mkv", veska_videos::testing::make_headless_sound(at / "no header.mkv", 3), true, true,
         "The sound of \u201cno header.mkv\u201d " + said + ", or of a kind that can't be read."},
        {"sound.mkv", veska_videos::testing::make_clip(at / "sound.mkv", 3, "aac"), true, false, ""},
        {"no sound.mkv", veska_videos::testing::make_clip(at / "no sound.mkv", 3, ""), false, false, ""},
    };
    veska::Canvas_Host host;
    State s;
    s.gpu = veska::Gpu{&host};
    s.gpu_ok = true;
    s.window_size = {640, 360};
    struct Stop {
        State& s;
        ~Stop() {
            player_stop(s.player);
            s.player = nullptr;
        }
    } stop{s};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.made, "");
        const fs::path clip = at / c.name;
        // The fixture is what it claims: ffmpeg fails on the damaged sound and on nothing else.
        if (c.sound) {
            EXPECT_EQ(sound_errors(clip).empty(), !c.damaged) << sound_errors(clip);
        }
        open(s, clip.string());
        ASSERT_NE(s.player, nullptr) << s.error;
        double told_at = -1;
        ASSERT_TRUE(pump(s, [&] {
            if (told_at < 0 && !s.toasts.empty()) told_at = s.pos;
            return s.ended;
        })) << s.error;
        EXPECT_EQ(s.error, "");
        EXPECT_TRUE(s.has_frame);
        EXPECT_GT(s.pos, 2.5) << "the picture plays to its end";
        if (c.toast.empty()) {
            EXPECT_TRUE(s.toasts.empty()) << s.toasts.front().text;
            continue;
        }
        ASSERT_EQ(s.toasts.size(), 1u) << "said once";
        EXPECT_EQ(s.toasts[0].text, c.toast);
        EXPECT_LT(told_at, 2) << "said as the sound fails, not at the end";
        s.toasts.clear();
    }
}

}  // namespace
}  // namespace veska_videos
