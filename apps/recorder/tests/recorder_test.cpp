/*
 * Checks the recorder library without ever recording a screen. Settings and choices are read from
 * small recorder.conf files in temporary folders, the shell command lines are compared as whole
 * strings and never run, and a copy of sleep named wf-recorder plays the running recorder. The
 * process tests start that copy, wait until /proc shows its new name, and only then ask whether it
 * is alive or whether a second recording is refused.
 */
#include "apps/recorder/recorder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/recorder/testing/stub.hpp"
#include "testkit/testkit.hpp"

namespace {

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// read_settings opens the file.
recorder::Settings read(const std::string& text, bool node = true) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "recorder.conf").string();
    std::ofstream(path) << text;
    return recorder::read_settings(path, "/home/u", node);
}

TEST(RecorderSettings, EachKeyReadsItsAcceptedValuesOnly) {
    struct Case {
        const char* text;
        std::string folder, format, codec;
        std::int64_t height, fps;
        double scale;
        bool gpu, audio;
    };
    // A refused value gives the default, not the nearest accepted one: fps = 144 and fps = 200
    // both give 30. A height line switches scale off even when the height itself is refused, so
    // height = 100 with scale = 0.5 records at full size. Format and codec ignore case, but audio
    // = System stays off. Trailing slashes are cut from the folder, while a leading ~ is kept as
    // written.
    const Case cases[] = {
        {"", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"format = MKV\nfolder = /data/clips//\n", "/data/clips", "mkv", "h264_vaapi", 0, 30, 1, true, false},
        {"format = avi\nfolder =   \n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"height = 1080\nscale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 1080, 30, 1, true, false},
        {"height = 100\nscale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"scale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 0.5, true, false},
        {"scale = 0.1\nfps = 144\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"fps = 60\nencode = cpu\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 60, 1, false, false},
        {"fps = 0x3c\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 60, 1, true, false},
        {"fps = 200\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"encode = GPU\ncodec = HEVC\n", "/home/u/Videos", "mp4", "hevc_vaapi", 0, 30, 1, true, false},
        {"codec = av1\naudio = system\n", "/home/u/Videos", "mp4", "av1_vaapi", 0, 30, 1, true, true},
        {"codec = h265\naudio = System\n", "/home/u/Videos", "mp4", "hevc_vaapi", 0, 30, 1, true, false},
        {"folder = ~/Clips/\n", "~/Clips", "mp4", "h264_vaapi", 0, 30, 1, true, false},
    };
    for (const Case& c : cases) {
        recorder::Settings s = read(c.text);
        EXPECT_EQ(s.folder, c.folder) << c.text;
        EXPECT_EQ(s.format, c.format) << c.text;
        EXPECT_EQ(s.codec, c.codec) << c.text;
        EXPECT_EQ(s.height, c.height) << c.text;
        EXPECT_EQ(s.fps, c.fps) << c.text;
        EXPECT_DOUBLE_EQ(s.scale, c.scale) << c.text;
        EXPECT_EQ(s.gpu, c.gpu) << c.text;
        EXPECT_EQ(s.audio, c.audio) << c.text;
    }
    EXPECT_FALSE(read("encode = gpu\n", false).gpu) << "no render node: the processor";
}

TEST(RecorderSettings, TheScaleFilterFollowsHeightOrScale) {
    recorder::Settings s;
    EXPECT_EQ(recorder::sized(s, true), "");
    s.scale = 0.5;
    // Halving, cutting and doubling makes the width even: 1366 * 0.5 / 2 is 341.5, cut to 341, so
    // 682. The -2 lets the filter choose a height that keeps the proportions and is even too, as
    // 4:2:0 formats such as nv12 need.
    EXPECT_EQ(recorder::sized(s, false), " -F 'scale=trunc(iw*0.500/2)*2:-2'");
    EXPECT_EQ(recorder::sized(s, true), " -F 'scale_vaapi=w=trunc(iw*0.500/2)*2:h=-2:format=nv12'");
    // Scale is still 0.5 here, so this also shows that a height wins over it. The min never
    // enlarges: a screen 600 high stays at 600, one of 1080 becomes 720. The backslash keeps the
    // comma from ending the filter in ffmpeg's syntax.
    s.height = 720;
    EXPECT_EQ(recorder::sized(s, false), " -F 'scale=-2:trunc(min(ih\\,720)/2)*2'");
    EXPECT_EQ(recorder::sized(s, true), " -F 'scale_vaapi=w=-2:h=trunc(min(ih\\,720)/2)*2:format=nv12'");
}

// Shell text that picks the reason out of the log: blank lines are dropped, then lines with "on
// the fly" or starting with "--", and the last one left is taken. Without the "--" rule the marker
// written before the second try could be shown as the error.
const std::string last_line = R"($(grep -v '^ *$' "$log" | grep -iv 'on the fly\|^--' | tail -n 1))";

TEST(RecorderCommand, AScreenOnTheGraphicsCard) {
    recorder::Settings s;
    s.folder = "/home/u/My 'Videos'";
    s.gpu = true;
    const std::string q = R"('/home/u/My '\''Videos'\''')";
    // The graphics card's arguments sit in the [ -n ] test, so a second try happens only when they
    // were used and the recorder is gone after 1.2 seconds. The card's error is read into $card
    // before the second try adds to the same log, and that try leaves out -c and -d. The pid file
    // is written only for a recorder that still runs; otherwise the video file is removed and the
    // notice shown.
    std::string want =
        "mkdir -p " + q + " ~/.cache/tanvo; out=" + q +
        "/Recording-$(date +%Y%m%d-%H%M%S).mp4; log=~/.cache/tanvo/recording.log; wf-recorder -o 'HDMI-A-1' -r 30 "
        "-c h264_vaapi -d /dev/dri/renderD128 -f \"$out\" >\"$log\" 2>&1 & pid=$!; sleep 1.2; if [ -n ' -c "
        "h264_vaapi -d /dev/dri/renderD128' ] && ! kill -0 $pid 2>/dev/null; then card=\"" +
        last_line +
        "\"; rm -f \"$out\"; echo '-- again, on the processor' >>\"$log\"; wf-recorder -o 'HDMI-A-1' -r 30 -f "
        "\"$out\" >>\"$log\" 2>&1 & pid=$!; sleep 1.2; kill -0 $pid 2>/dev/null && notify-send -a Recording -i "
        "media-record 'Recording on the processor' \"The graphics card couldn't record it: $card\" 2>/dev/null; fi; "
        "if kill -0 $pid 2>/dev/null; then printf '%s\\n%s\\n' $pid \"$out\" > "
        "~/.cache/tanvo/recording.pid; else rm -f \"$out\"; notify-send -a Recording -i media-record 'The recording "
        "didn'\\''t start' \"" +
        last_line + "\" 2>/dev/null; fi";
    EXPECT_EQ(recorder::record_cmd(s, recorder::screen_target("HDMI-A-1")), want);
}

TEST(RecorderCommand, AnAreaOnTheProcessorWithSoundAndAScale) {
    recorder::Settings s;
    s.folder = "/v";
    s.format = "webm";
    s.fps = 60;
    s.scale = 0.5;
    s.audio = true;
    // On the processor the test is [ -n '' ], which is false, so the second try stays in the line
    // but never runs. Sound starts as plain --audio and becomes the default sink's monitor, which
    // carries what is being played, only when pactl names a sink.
    std::string want =
        "mkdir -p '/v' ~/.cache/tanvo; out='/v'/Recording-$(date +%Y%m%d-%H%M%S).webm; "
        "log=~/.cache/tanvo/recording.log; aud=--audio; mon=$(pactl get-default-sink 2>/dev/null) && [ -n \"$mon\" ] "
        "&& aud=\"--audio=$mon.monitor\"; wf-recorder -g '10,-20 640x480' -r 60 -F 'scale=trunc(iw*0.500/2)*2:-2' "
        "$aud -f \"$out\" >\"$log\" 2>&1 & pid=$!; sleep 1.2; if [ -n '' ] && ! kill -0 $pid 2>/dev/null; then "
        "card=\"" +
        last_line +
        "\"; rm -f \"$out\"; echo '-- again, on the processor' >>\"$log\"; wf-recorder -g '10,-20 640x480' -r 60 -F "
        "'scale=trunc(iw*0.500/2)*2:-2' $aud -f \"$out\" >>\"$log\" 2>&1 & pid=$!; sleep 1.2; kill -0 $pid "
        "2>/dev/null && notify-send -a Recording -i media-record 'Recording on the processor' \"The graphics card "
        "couldn't record it: $card\" 2>/dev/null; fi; if kill -0 $pid 2>/dev/null; then printf '%s\\n%s\\n' $pid \"$out\" > "
        "~/.cache/tanvo/recording.pid; else rm -f \"$out\"; "
        "notify-send -a Recording -i media-record 'The recording didn'\\''t start' \"" +
        last_line + "\" 2>/dev/null; fi";
    EXPECT_EQ(recorder::record_cmd(s, recorder::area_target(10, -20, 640, 480)), want);
}

TEST(RecorderCommand, TheNoticeQuotesItsReason) {
    EXPECT_EQ(recorder::record_not_started("The window 'x' has closed."),
              "notify-send -a Recording -i media-record 'The recording didn'\\''t start' 'The window '\\''x'\\'' has "
              "closed.'");
}

TEST(RecorderChoices, WrittenBackWithOtherKeysAndNoBrokenFolder) {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "recorder.conf").string();
    std::ofstream(path) << "speech_model = small\nfps = 24\nscale = 0.5\n";
    recorder::Choices c = recorder::read_choices(path, "/home/u");
    EXPECT_EQ(c.fps, 24);
    EXPECT_DOUBLE_EQ(c.scale, 0.5);
    c.fps = 60;
    // The choices still hold scale 0.5, but the size line given here decides what is written, so
    // the file gets a height and no scale.
    ASSERT_TRUE(recorder::write_choices(path, c, "height = 720\n"));
    auto text = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(), "speech_model = small\nformat = mp4\nheight = 720\nfps = 60\nencode = auto\ncodec = h264\n"
                      "audio = none\nfolder = /home/u/Videos\n");
    EXPECT_EQ(recorder::read_settings(path, "/home/u", false).height, 720) << "the recorder reads what was written";
    const std::string before = text();
    // The empty size line would drop height = 720 if anything were written, so the unchanged text
    // shows that the refusal comes before the file is touched.
    for (const char* bad : {"/srv/a\nfps = 5", "/srv/b\r", "/srv/#c"}) {
        c.folder = bad;
        EXPECT_FALSE(recorder::folder_storable(bad));
        EXPECT_FALSE(recorder::write_choices(path, c, ""));
        EXPECT_EQ(text(), before) << bad;
    }
}

using namespace std::chrono_literals;

using recorder_test::Recorder_Stub;

// Between fork and exec the child still carries the test program's name, and a killed process
// takes a moment to end, so a single look at /proc could come too early.
bool wait_alive(int pid, bool want) {
    return testkit::wait_for([&] { return recorder::recorder_alive(pid) == want; }, 10s);
}

TEST(RecorderRunning, AliveMeansARunningWfRecorderOnly) {
    Recorder_Stub stub;
    pid_t live = stub.start();
    ASSERT_TRUE(wait_alive(live, true)) << "a running wf-recorder";
    ::kill(live, SIGKILL);
    // This has to come before waitpid, which removes the zombie and its /proc entry.
    EXPECT_TRUE(wait_alive(live, false)) << "killed, not yet reaped: a zombie counts as ended";
    ASSERT_EQ(::waitpid(live, nullptr, 0), live);
    EXPECT_FALSE(recorder::recorder_alive(int(::getpid()))) << "a live process with another name";
    EXPECT_FALSE(recorder::recorder_alive(0));
    EXPECT_FALSE(recorder::recorder_alive(-4));
    // A command name with parentheses and spaces is read between the first "(" and the last ")".
    testkit::Temp_Dir proc;
    // A made-up /proc: 77 has the name and a state letter, 78 stops after the name, and the name
    // of 79 is "x) (wf-recorder", which only ends like the real one.
    std::filesystem::create_directories(proc.path / "77");
    std::ofstream(proc.path / "77" / "stat") << "77 (wf-recorder) S 1 77";
    std::filesystem::create_directories(proc.path / "78");
    std::ofstream(proc.path / "78" / "stat") << "78 (wf-recorder)";
    std::filesystem::create_directories(proc.path / "79");
    std::ofstream(proc.path / "79" / "stat") << "79 (x) (wf-recorder) R 1";
    EXPECT_TRUE(recorder::recorder_alive(77, proc.path.c_str()));
    EXPECT_FALSE(recorder::recorder_alive(78, proc.path.c_str())) << "no state letter";
    EXPECT_FALSE(recorder::recorder_alive(79, proc.path.c_str()));
}

TEST(RecorderRunning, ASecondRecordingIsRefusedWhileTheFirstRecorderRuns) {
    testkit::Temp_Dir home;
    const std::string pid_file = recorder::pid_file(home.path.string());
    EXPECT_EQ(pid_file, home.path.string() + "/.cache/tanvo/recording.pid");
    std::filesystem::create_directories(home.path / ".cache/tanvo");
    Recorder_Stub stub;
    pid_t live = stub.start();
    ASSERT_TRUE(wait_alive(live, true));
    std::ofstream(pid_file) << live << "\n/v/Recording-1.mp4\n";
    auto now = recorder::running(pid_file);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->pid, live);
    EXPECT_EQ(now->file, "/v/Recording-1.mp4");
    recorder::Settings s;
    s.folder = (home.path / "Videos").string();
    // Refused before anything runs: the pid file still names the first recorder.
    EXPECT_EQ(recorder::start(s, recorder::area_target(0, 0, 10, 10), pid_file),
              std::unexpected(recorder::Start_Error::Already_Recording));
    EXPECT_EQ(recorder::read_flag(pid_file)->pid, live);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    EXPECT_FALSE(recorder::running(pid_file)) << "its recorder ended";
    // A pid some other program has is no recording.
    std::ofstream(pid_file) << ::getpid() << "\n/v/x.mp4\n";
    // The system can give an ended recorder's number to another program, so a live pid in the file
    // is not enough; the test's own pid plays that part.
    EXPECT_FALSE(recorder::running(pid_file));
}

}  // namespace
