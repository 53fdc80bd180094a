// Subtitle cleaning: the cleaner's table, and tracks with leftover markup played through
// the helper until their cleaned copy replaces them; subtitle files in UTF-16 without a
// byte-order mark read through their UTF-8 copies, shown from the start; the private
// folder of the copies, gone however the helper ends, or at the next start after a kill.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <expected>
#include <fstream>
#include <sstream>

#include "apps/videohelper/clean.hpp"
#include "apps/videohelper/testing/driver.hpp"

namespace videohelper::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SubtitleCleaning, Table) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"{\\i1}Hello{\\i0}", "<i>Hello</i>"},
        {"<c.yellow.bg_black>Hi</c>", "<font color=\"#FFFF00\">Hi</font>"},
        {"<c.bg_black.RED>Hi</c>", "<font color=\"#FF0000\">Hi</font>"},
        {"<c.unknown>Hi</c>", "Hi"},
        {"<v Narrator>Hi", "Hi"},
        {"<v.loud Narrator>Hi</v>", "Hi"},
        {"a\\Nb", "a\nb"},
        {"a\\nb\\hc", "a\nb c"},
        {"{\\b700}x", "x"},
        {"{\\b1}x", "<b>x"},
        {"{\\bord2\\b1\\blur3}x", "<b>x"},
        {"{\\an8}top", "{\\an8}top"},
        {"{\\an0}x", "x"},
        {"<I>x</I>", "<i>x</i>"},
        {"<00:00:01.500>word", "word"},
        {"<ruby>字<rt>ji</rt></ruby>", "字ji"},
        {"a < b and c > d", "a < b and c > d"},
        {"<html>x", "<html>x"},
        {"{unclosed", "{unclosed"},
        {"trailing  \\N \\N", "trailing"},
        {"<c.yellow>one\\Ntwo</c>", "<font color=\"#FFFF00\">one</font>\n<font color=\"#FFFF00\">two</font>"},
        {"<c.yellow>one\\N<c.red>two</c>", "<font color=\"#FFFF00\">one</font>\n<font color=\"#FF0000\">two</font>"},
        {"back\\slash", "back\\slash"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
}

TEST(SubtitleCleaning, Bounds) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "<c.yellow>";
    EXPECT_LT(clean_text(many).size(), clean_capacity);
    EXPECT_EQ(clean_text("abcdef", 4), "abc");
    // A tag must close within 200 bytes to count.
    EXPECT_FALSE(has_markup("<v " + std::string(250, 'x') + ">"));
    EXPECT_TRUE(has_markup("plain <i>x"));
    EXPECT_FALSE(has_markup("1 < 2 > 0"));
}

TEST(SubtitleCleaning, DialogueTextAndTimes) {
    EXPECT_EQ(dialogue_text("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, there"), "Hi, there");
    EXPECT_EQ(dialogue_text("3,0,Default,,0,0,0,,Hi, there"), "Hi, there");
    EXPECT_EQ(dialogue_text("no fields"), "no fields");
    EXPECT_EQ(srt_time(3723004), "01:02:03,004");
    EXPECT_EQ(srt_time(-5), "00:00:00,000");
}

std::vector<fs::path> files_under(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// A track with leftover markup (FFmpeg's SubRip reader drops the unknown closing tag, so
// the colour runs to the end of its cue) is hidden, cleaned once and replaced by its clean copy,
// which is gone when the helper ends.
void cleaned_once(const std::string& subs_name, const std::string& subs_text, bool external,
                  const std::string& want_copy) {
    testkit::Temp_Dir dir("videohelper-subs");
    testkit::Temp_Dir tmp("videohelper-tmp");
    auto video = (dir.path / "video.mkv").string();
    ASSERT_EQ(make_clip(video, "320x180", 4), "");
    auto subs = dir.path / subs_name;
    std::ofstream(subs) << subs_text;
    std::string played = video;
    if (!external) {
        played = (dir.path / "with-subs.mkv").string();
        ASSERT_EQ(ffmpeg({"-i", video, "-i", subs.string(), "-map", "0", "-map", "1", "-c:v", "copy", "-c:a", "copy",
                          "-c:s", "copy", played}),
                  "");
    }
    auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + tmp.path.string()}});
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE(send(*h, {"size", "160", "90"}));
    ASSERT_TRUE(send(*h, {"load", played}));
    ASSERT_TRUE(wait_verb(*h, "loaded"));
    if (external)
        ASSERT_TRUE(send(*h, {"sub-add", subs.string()}));
    else
        ASSERT_TRUE(send(*h, {"set", "sid", "1"}));
    auto replaced = wait_msg(*h, [&](const Msg& m) {
        if (m.f[0] == "frame") send(*h, {"done", m.f[1]});
        return m.f[0] == "replaced" || (m.f[0] == "log" && m.f[2].starts_with("subtitles:"));
    });
    ASSERT_TRUE(replaced) << "no cleaning";
    ASSERT_EQ(replaced->f[0], "replaced") << replaced->text();
    EXPECT_EQ(replaced->f, (std::vector<std::string>{"replaced", "1", "2"}));
    auto copies = files_under(tmp.path);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].filename().string().starts_with("subtitles-1")) << copies[0];
    EXPECT_EQ(copies[0].extension(), ".srt");
    EXPECT_EQ(fs::status(copies[0].parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::stringstream copy;
    copy << std::ifstream(copies[0]).rdbuf();
    EXPECT_EQ(copy.str(), want_copy);
    // Played to the end: the copy (with no markup left) and the old track are not cleaned again.
    ASSERT_TRUE(wait_msg(*h, [&](const Msg& m) {
        if (m.f[0] == "frame") send(*h, {"done", m.f[1]});
        return m.f[0] == "prop" && m.f[1] == "eof-reached" && m.f[2] == "yes";
    }));
    ASSERT_TRUE(send(*h, {"set", "sid", "1"}));
    ASSERT_TRUE(send(*h, {"seek", "0", "absolute"}));
    ASSERT_TRUE(send(*h, {"set", "pause", "no"}));
    ASSERT_TRUE(wait_msg(*h, [&](const Msg& m) {
        if (m.f[0] == "frame") send(*h, {"done", m.f[1]});
        return m.f[0] == "prop" && m.f[1] == "time-pos" && std::strtod(m.f[2].c_str(), nullptr) > 2.0;
    }));
    int replacements = 0;
    for (const auto& m : h->seen) replacements += m.f[0] == "replaced";
    EXPECT_EQ(replacements, 1);
    ASSERT_TRUE(send(*h, {"quit"}));
    EXPECT_EQ(wait_exit(*h), 0);
    EXPECT_TRUE(fs::is_empty(tmp.path / "tanvo-video-helper")) << "a cleaned copy was left behind";
}

const char* srt =
    "1\n00:00:00,200 --> 00:00:01,500\n<c.yellow.bg_black>Hi</c> <v Narrator>there\n\n"
    "2\n00:00:01,600 --> 00:00:02,800\n<i>Hello</i> <v Bob>you\n\n";

const char* srt_copy =
    "1\n00:00:00,200 --> 00:00:01,500\n<font color=\"#FFFF00\">Hi there</font>\n\n"
    "2\n00:00:01,600 --> 00:00:02,800\n<i>Hello</i> you\n\n";

TEST(SubtitleCleaning, SubRipTrackInTheFile) {
    cleaned_once("subs.srt", srt, false, srt_copy);
}

TEST(SubtitleCleaning, SubRipFileAdded) {
    cleaned_once("subs.srt", srt, true, srt_copy);
}

TEST(SubtitleCleaning, AssFileAdded) {
    const char* ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:00.20,0:00:01.50,Default,,0,0,0,,{\\i1}<v Narrator>Hello{\\i0}\n"
        "Dialogue: 0,0:00:01.60,0:00:02.80,Default,,0,0,0,,{\\an8}a\\Nb <c.red>c</c>\n";
    cleaned_once("subs.ass", ass, true,
                 "1\n00:00:00,200 --> 00:00:01,500\n<i>Hello</i>\n\n"
                 "2\n00:00:01,600 --> 00:00:02,800\n{\\an8}a\nb <font color=\"#FF0000\">c</font>\n\n");
}

// FFmpeg's WebVTT reader takes the cue tags off itself: nothing shows, so nothing is
// cleaned and no copy is made.
TEST(SubtitleCleaning, WebVttWithoutLeftoversIsLeftAlone) {
    testkit::Temp_Dir dir("videohelper-subs");
    testkit::Temp_Dir tmp("videohelper-tmp");
    auto video = (dir.path / "video.mkv").string();
    ASSERT_EQ(make_clip(video, "160x90", 3), "");
    auto subs = dir.path / "subs.vtt";
    std::ofstream(subs) << "WEBVTT\n\n00:00:00.200 --> 00:00:02.500\n<v Narrator>Hi <c.yellow>there</c>\n\n";
    auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + tmp.path.string()}});
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE(send(*h, {"size", "160", "90"}));
    ASSERT_TRUE(send(*h, {"load", video}));
    ASSERT_TRUE(wait_verb(*h, "loaded"));
    ASSERT_TRUE(send(*h, {"sub-add", subs.string()}));
    ASSERT_TRUE(wait_msg(*h, [&](const Msg& m) {
        if (m.f[0] == "frame") send(*h, {"done", m.f[1]});
        return m.f[0] == "prop" && m.f[1] == "time-pos" && std::strtod(m.f[2].c_str(), nullptr) > 2.0;
    }));
    for (const auto& m : h->seen) {
        EXPECT_NE(m.f[0], "replaced");
        EXPECT_FALSE(m.f[0] == "log" && m.f[2].starts_with("subtitles:")) << m.text();
    }
    EXPECT_TRUE(fs::is_empty(tmp.path / "tanvo-video-helper"));
}

}  // namespace
}  // namespace videohelper::testing

namespace videohelper::testing {
namespace {

std::string utf16le(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        out += static_cast<char>(c & 0xff);
        out += static_cast<char>(c >> 8 & 0xff);
    }
    return out;
}

// The track list's sub tracks as "title|selected" once it holds `count` of them.
std::optional<std::vector<std::string>> sub_tracks(Helper& h, std::size_t count) {
    std::vector<std::string> tracks;
    const auto m = wait_msg(h, [&](const Msg& m) {
        if (m.f[0] == "frame") send(h, {"done", m.f[1]});
        if (m.f[0] != "prop" || m.f[1] != "track-list") return false;
        tracks.clear();
        for (std::size_t at = 0; (at = m.f[2].find("\"type\":\"sub\"", at)) != std::string::npos; ++at) {
            const std::size_t end = m.f[2].find('}', at);
            const std::string t = m.f[2].substr(at, end - at);
            const std::size_t title = t.find("\"title\":\"");
            tracks.push_back(
                (title == std::string::npos ? "" : t.substr(title + 9, t.find('"', title + 9) - title - 9)) +
                (t.find("\"selected\":true") != std::string::npos ? "|selected" : ""));
        }
        return tracks.size() >= count;
    });
    if (!m) return std::nullopt;
    return tracks;
}

// A SubRip file in UTF-16 LE without a byte-order mark beside the video, and another
// dropped on it: each is read (through a UTF-8 copy under its own name), beside a Latin-1
// one that libmpv reads itself.
TEST(SubtitleFiles, Utf16WithoutAMarkIsRead) {
    testkit::Temp_Dir dir("videohelper-subs");
    testkit::Temp_Dir tmp("videohelper-tmp");
    const auto video = (dir.path / "walk.mkv").string();
    ASSERT_EQ(make_clip(video, "160x90", 3), "");
    std::ofstream(dir.path / "walk.srt", std::ios::binary)
        << utf16le(U"1\r\n00:00:00,200 --> 00:00:02,500\r\nCaf\u00e9 \u3053\u3093\u306b\u3061\u306f\r\n\r\n");
    std::ofstream(dir.path / "walk.fr.srt", std::ios::binary) << "1\n00:00:00,200 --> 00:00:02,500\nD\xe9j\xe0 vu\n\n";
    const fs::path dropped = dir.path / "elsewhere.srt";
    std::ofstream(dropped, std::ios::binary) << utf16le(U"1\n00:00:00,100 --> 00:00:02,000\nDropped words\n\n");
    auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + tmp.path.string()}});
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE(send(*h, {"size", "160", "90"}));
    ASSERT_TRUE(send(*h, {"load", video}));
    ASSERT_TRUE(wait_verb(*h, "loaded"));
    const auto beside = sub_tracks(*h, 2);
    ASSERT_TRUE(beside);
    EXPECT_EQ(std::ranges::count_if(*beside, [](const std::string& t) { return t.starts_with("walk.srt"); }), 1)
        << beside->size();
    ASSERT_TRUE(send(*h, {"sub-add", dropped.string()}));
    const auto all = sub_tracks(*h, 3);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->back(), "elsewhere.srt|selected");
    std::vector<std::string> copies;
    for (const fs::path& p : files_under(tmp.path)) copies.push_back(p.filename().string());
    std::ranges::sort(copies);
    EXPECT_EQ(copies, (std::vector<std::string>{"elsewhere.srt", "walk.srt"}));
    for (const fs::path& p : files_under(tmp.path))
        if (p.filename() == "walk.srt") {
            std::stringstream copy;
            copy << std::ifstream(p).rdbuf();
            EXPECT_EQ(copy.str(),
                      "1\r\n00:00:00,200 --> 00:00:02,500\r\nCaf\u00e9 \u3053\u3093\u306b\u3061\u306f\r\n\r\n");
        }
    ASSERT_TRUE(send(*h, {"quit"}));
    EXPECT_EQ(wait_exit(*h), 0);
    EXPECT_TRUE(fs::is_empty(tmp.path / "tanvo-video-helper")) << "a copy was left behind";
}

// An unmarked UTF-16 file beside the video, the only one: its copy is the track shown from
// the start, as libmpv shows a file beside the video it reads itself; unless the player
// chose subtitles off before the load.
TEST(SubtitleFiles, AnUnmarkedUtf16FileBesideTheVideoIsShownFromTheStart) {
    const struct Case {
        bool chosen_off;
        std::string want;
    } cases[] = {{false, "walk.srt|selected"}, {true, "walk.srt"}};
    for (const Case& c : cases) {
        testkit::Temp_Dir dir("videohelper-subs");
        testkit::Temp_Dir run("videohelper-run");
        const auto video = (dir.path / "walk.mkv").string();
        ASSERT_EQ(make_clip(video, "160x90", 3), "");
        std::ofstream(dir.path / "walk.srt", std::ios::binary)
            << utf16le(U"1\n00:00:00,200 --> 00:00:02,500\nFirst words\n\n");
        auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + run.path.string()}});
        ASSERT_TRUE(h) << h.error();
        ASSERT_TRUE(send(*h, {"size", "160", "90"}));
        if (c.chosen_off) ASSERT_TRUE(send(*h, {"set", "sid", "no"}));
        ASSERT_TRUE(send(*h, {"load", video}));
        ASSERT_TRUE(wait_verb(*h, "loaded"));
        const auto tracks = sub_tracks(*h, 1);
        ASSERT_TRUE(tracks);
        ASSERT_EQ(tracks->size(), 1u);
        EXPECT_EQ(tracks->front(), c.want) << "chosen off: " << c.chosen_off;
        ASSERT_TRUE(send(*h, {"quit"}));
        EXPECT_EQ(wait_exit(*h), 0);
    }
}

// A helper started with `run` as its runtime folder, a video with a UTF-16 file beside it
// loaded, once the helper's copy of that file is there.
std::expected<Helper, std::string> helper_with_copy(const fs::path& dir, const fs::path& run) {
    const auto video = (dir / "walk.mkv").string();
    if (!fs::exists(video))
        if (std::string failed = make_clip(video, "160x90", 3); !failed.empty()) return std::unexpected(failed);
    std::ofstream(dir / "walk.srt", std::ios::binary) << utf16le(U"1\n00:00:00,200 --> 00:00:02,500\nWords\n\n");
    const std::size_t before = files_under(run).size();
    auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + run.string()}});
    if (!h) return h;
    if (!send(*h, {"size", "160", "90"}) || !send(*h, {"load", video}) || !wait_verb(*h, "loaded"))
        return std::unexpected("not loaded");
    if (!testkit::wait_for([&] { return files_under(run).size() == before + 1; }, std::chrono::seconds(20)))
        return std::unexpected("no copy made");
    return h;
}

// The helper's private folder is in the user's runtime folder, and gone however the helper
// ends: asked to quit, its socket closed, or ended by a signal.
TEST(SubtitleFiles, ThePrivateFolderIsGoneHoweverTheHelperEnds) {
    const struct Case {
        const char* how;
        int signal;  // 0: by the socket
        bool quit;
    } cases[] = {{"quit", 0, true},
                 {"socket closed", 0, false},
                 {"SIGTERM", SIGTERM, false},
                 {"SIGINT", SIGINT, false},
                 {"SIGHUP", SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        testkit::Temp_Dir dir("videohelper-subs");
        testkit::Temp_Dir run("videohelper-run");
        auto h = helper_with_copy(dir.path, run.path);
        ASSERT_TRUE(h) << h.error();
        const auto copies = files_under(run.path);
        EXPECT_EQ(copies[0].parent_path().parent_path().parent_path(), run.path / "tanvo-video-helper");
        if (c.quit)
            ASSERT_TRUE(send(*h, {"quit"}));
        else if (c.signal)
            ASSERT_EQ(::kill(h->proc.pid, c.signal), 0);
        else
            ::shutdown(h->sock, SHUT_RDWR);
        EXPECT_EQ(wait_exit(*h), 0);
        EXPECT_TRUE(fs::is_empty(run.path / "tanvo-video-helper")) << files_under(run.path).size();
    }
}

// A helper killed outright leaves its folder; the next helper to start removes it, and
// leaves the folder of one that runs.
TEST(SubtitleFiles, WhatAKilledHelperLeftIsRemovedByTheNextStart) {
    testkit::Temp_Dir dir("videohelper-subs");
    testkit::Temp_Dir run("videohelper-run");
    auto running = helper_with_copy(dir.path, run.path);
    ASSERT_TRUE(running) << running.error();
    const fs::path kept = files_under(run.path).front();
    auto killed = helper_with_copy(dir.path, run.path);
    ASSERT_TRUE(killed) << killed.error();
    ASSERT_EQ(files_under(run.path).size(), 2u);
    ASSERT_EQ(::kill(killed->proc.pid, SIGKILL), 0);
    EXPECT_NE(wait_exit(*killed), 0);
    EXPECT_EQ(files_under(run.path).size(), 2u) << "a killed helper removes nothing";

    auto next = start_helper({.env = {"XDG_RUNTIME_DIR=" + run.path.string()}});
    ASSERT_TRUE(next) << next.error();
    ASSERT_TRUE(wait_verb(*next, "ready"));
    EXPECT_EQ(files_under(run.path), std::vector<fs::path>{kept}) << "the killed one's gone, the running one's kept";
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(run.path / "tanvo-video-helper")) folders += e.is_directory();
    EXPECT_EQ(folders, 1u);
    ASSERT_TRUE(send(*running, {"quit"}));
    EXPECT_EQ(wait_exit(*running), 0);
    ASSERT_TRUE(send(*next, {"quit"}));
    EXPECT_EQ(wait_exit(*next), 0);
    EXPECT_TRUE(fs::is_empty(run.path / "tanvo-video-helper"));
}

}  // namespace
}  // namespace videohelper::testing

namespace videohelper::testing {
namespace {

// The most memory the process has held, in bytes (VmHWM); -1 when it can't be read.
std::int64_t peak_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A SubRip file of `cues` cues of a second each.
std::string cues_text(int cues) {
    std::string out;
    out.reserve(std::size_t(cues) * 48);
    for (int i = 0; i < cues; ++i)
        out += std::to_string(i + 1) + "\n" + srt_time(std::int64_t{i} * 1000) + " --> " +
               srt_time(std::int64_t{i} * 1000 + 900) + "\nLine " + std::to_string(i) + "\n\n";
    return out;
}

// What became of the subtitle files beside a video: the tracks listed once it had loaded,
// whether a file was said to be too long, and the most the helper held by then.
struct Beside {
    std::vector<std::string> tracks;
    bool too_long = false;
    std::int64_t peak = -1;
    std::string failure;
};
Beside load_beside(int cues, bool fifo_too) {
    Beside out;
    testkit::Temp_Dir dir("videohelper-subs");
    testkit::Temp_Dir run("videohelper-run");
    const auto video = (dir.path / "walk.mkv").string();
    if (std::string failed = make_clip(video, "160x90", 3); !failed.empty()) return {.failure = failed};
    std::ofstream(dir.path / "walk.srt", std::ios::binary) << cues_text(cues);
    if (fifo_too && ::mkfifo((dir.path / "walk.en.srt").c_str(), 0600) != 0) return {.failure = "mkfifo"};
    auto h = start_helper({.env = {"XDG_RUNTIME_DIR=" + run.path.string()}});
    if (!h) return {.failure = h.error()};
    if (!send(*h, {"size", "160", "90"}) || !send(*h, {"load", video}) || !wait_verb(*h, "loaded", 60s))
        return {.failure = "not loaded"};
    const auto tracks = sub_tracks(*h, 0);
    if (!tracks) return {.failure = "no track list"};
    out.tracks = *tracks;
    out.too_long = std::ranges::any_of(
        h->seen, [](const Msg& m) { return m.f.size() == 2 && m.f[0] == "sub-too-long" && m.f[1] == "walk.srt"; });
    out.peak = peak_bytes(h->proc.pid);
    send(*h, {"quit"});
    if (wait_exit(*h) != 0) out.failure = "no clean end";
    return out;
}

// A subtitle file beside the video is looked at before libmpv reads it (which names its track
// by what follows the video's name, "srt"): one of a million
// cues is left out and said, rather than held whole (2,475 MiB against 190 MiB with four
// cues, under the sanitizers, before it was), one of 50,000 cues (200,000 lines) is shown,
// and a FIFO under a subtitle's name is passed over without waiting on it.
TEST(SubtitleFiles, WhatAFileBesideTheVideoMayCostIsBounded) {
    const Beside few = load_beside(4, false);
    ASSERT_EQ(few.failure, "");
    EXPECT_EQ(few.tracks, (std::vector<std::string>{"srt|selected"}));
    EXPECT_FALSE(few.too_long);

    const Beside long_one = load_beside(50'000, false);
    ASSERT_EQ(long_one.failure, "");
    EXPECT_EQ(long_one.tracks, (std::vector<std::string>{"srt|selected"}));
    EXPECT_FALSE(long_one.too_long);

    const Beside million = load_beside(1'000'000, false);
    ASSERT_EQ(million.failure, "");
    EXPECT_TRUE(million.too_long);
    EXPECT_EQ(million.tracks, std::vector<std::string>{});
    std::printf("peak with 4 cues %lld MiB, 50,000 cues %lld MiB, 1,000,000 cues %lld MiB\n",
                static_cast<long long>(few.peak >> 20), static_cast<long long>(long_one.peak >> 20),
                static_cast<long long>(million.peak >> 20));
    ASSERT_GT(few.peak, 0);
    EXPECT_LT(million.peak, few.peak + (std::int64_t{64} << 20)) << "the file is counted in pieces, never held";

    const Beside with_fifo = load_beside(4, true);
    ASSERT_EQ(with_fifo.failure, "");
    EXPECT_EQ(with_fifo.tracks, (std::vector<std::string>{"srt|selected"}));
}

}  // namespace
}  // namespace videohelper::testing
