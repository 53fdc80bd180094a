#include "apps/recorder/recorder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/testkit.hpp"

namespace {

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
    const Case cases[] = {
        {"", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"format = MKV\nfolder = /data/clips//\n", "/data/clips", "mkv", "h264_vaapi", 0, 30, 1, true, false},
        {"format = avi\nfolder =   \n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"height = 1080\nscale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 1080, 30, 1, true, false},
        {"height = 100\nscale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"scale = 0.5\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 0.5, true, false},
        {"scale = 0.1\nfps = 144\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 30, 1, true, false},
        {"fps = 60\nencode = cpu\n", "/home/u/Videos", "mp4", "h264_vaapi", 0, 60, 1, false, false},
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
    EXPECT_EQ(recorder::sized(s, false), " -F 'scale=trunc(iw*0.500/2)*2:-2'");
    EXPECT_EQ(recorder::sized(s, true), " -F 'scale_vaapi=w=trunc(iw*0.500/2)*2:h=-2:format=nv12'");
    s.height = 720;
    EXPECT_EQ(recorder::sized(s, false), " -F 'scale=-2:trunc(min(ih\\,720)/2)*2'");
    EXPECT_EQ(recorder::sized(s, true), " -F 'scale_vaapi=w=-2:h=trunc(min(ih\\,720)/2)*2:format=nv12'");
}

const std::string last_line = R"($(grep -v '^ *$' "$log" | grep -iv 'on the fly\|^--' | tail -n 1))";

TEST(RecorderCommand, AScreenOnTheGraphicsCard) {
    recorder::Settings s;
    s.folder = "/home/u/My 'Videos'";
    s.gpu = true;
    const std::string q = R"('/home/u/My '\''Videos'\''')";
    std::string want =
        "mkdir -p " + q + " ~/.cache/tanvo; out=" + q +
        "/Recording-$(date +%Y%m%d-%H%M%S).mp4; log=~/.cache/tanvo/recording.log; wf-recorder -o 'HDMI-A-1' -r 30 "
        "-c h264_vaapi -d /dev/dri/renderD128 -f \"$out\" >\"$log\" 2>&1 & pid=$!; sleep 1.2; if [ -n ' -c "
        "h264_vaapi -d /dev/dri/renderD128' ] && ! kill -0 $pid 2>/dev/null; then card=\"" +
        last_line +
        "\"; rm -f \"$out\"; echo '-- again, on the processor' >>\"$log\"; wf-recorder -o 'HDMI-A-1' -r 30 -f "
        "\"$out\" >>\"$log\" 2>&1 & pid=$!; sleep 1.2; kill -0 $pid 2>/dev/null && notify-send -a Recording -i "
        "media-record 'Recording on the processor' \"The graphics card couldn't record it: $card\" 2>/dev/null; fi; "
        "if kill -0 $pid 2>/dev/null; then echo $pid > ~/.cache/tanvo/recording.pid; echo \"$out\" >> "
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
        "couldn't record it: $card\" 2>/dev/null; fi; if kill -0 $pid 2>/dev/null; then echo $pid > "
        "~/.cache/tanvo/recording.pid; echo \"$out\" >> ~/.cache/tanvo/recording.pid; else rm -f \"$out\"; "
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
    ASSERT_TRUE(recorder::write_choices(path, c, "height = 720\n"));
    auto text = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(), "speech_model = small\nformat = mp4\nheight = 720\nfps = 60\nencode = auto\ncodec = h264\n"
                      "audio = none\nfolder = /home/u/Videos\n");
    EXPECT_EQ(recorder::read_settings(path, "/home/u", false).height, 720) << "the recorder reads what was written";
    const std::string before = text();
    for (const char* bad : {"/srv/a\nfps = 5", "/srv/b\r", "/srv/#c"}) {
        c.folder = bad;
        EXPECT_FALSE(recorder::folder_storable(bad));
        EXPECT_FALSE(recorder::write_choices(path, c, ""));
        EXPECT_EQ(text(), before) << bad;
    }
}

}  // namespace
