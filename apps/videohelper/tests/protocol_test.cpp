// The helper's process and protocol, driven as the player drives it: start-up failures,
// the framing through the real helper, the requests, events and the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "apps/json/json.hpp"
#include "apps/videohelper/testing/driver.hpp"

namespace videohelper::testing::protocol_test {
namespace {

using namespace std::chrono_literals;

// Keeps one directory of clips per test and makes each file on first use. The name alone decides:
// asking for the same name with another size or length returns the file already there.
struct Clips {
    testkit::Temp_Dir dir{"videohelper"};
    std::string clip(const std::string& name, const std::string& size = "320x180", double seconds = 3) {
        std::string path = (dir.path / name).string();
        if (!std::filesystem::exists(path)) {
            std::string e = make_clip(path, size, seconds);
            EXPECT_EQ(e, "");
        }
        return path;
    }
};

// The size is checked before the name is read, so callers may use `f[2]` whenever this is true.
bool is_prop(const Msg& m, std::string_view name) {
    return m.f[0] == "prop" && m.f.size() >= 3 && m.f[1] == name;
}

// The value is compared as text, so a number has to be given just as the helper prints it, such as
// "37.000000".
std::optional<Msg> wait_prop(Helper& h, std::string_view name, std::string_view value,
                             std::chrono::milliseconds deadline = 30s) {
    return wait_msg(h, [&](const Msg& m) { return is_prop(m, name) && m.f[2] == value; }, deadline);
}

// A request answered by a message, so that everything sent before it has been handled.
void barrier(Helper& h, int n) {
    std::string v = std::to_string(n);
    ASSERT_TRUE(send(h, {"set", "volume", v}));
    // Volume comes back with six decimals, hence the fixed ending.
    ASSERT_TRUE(wait_prop(h, "volume", v + ".000000")) << "volume " << v;
}

Helper started(const Start& s = {}) {
    auto h = start_helper(s);
    EXPECT_TRUE(h.has_value()) << h.error();
    EXPECT_TRUE(wait_verb(*h, "ready")) << "no ready";
    return std::move(*h);
}

// Loads paused at the start: the first picture is the file's first.
void load_paused(Helper& h, const std::string& path) {
    // Sent before the load, so that playback can't run ahead of the test.
    ASSERT_TRUE(send(h, {"set", "pause", "yes"}));
    ASSERT_TRUE(send(h, {"load", path}));
    ASSERT_TRUE(wait_verb(h, "loaded")) << "not loaded";
}

TEST(VideoHelper, StartUpFailures) {
    testkit::Temp_Dir dir("videohelper-start");
    struct Case {
        std::vector<std::string> args;
        std::size_t mem;
        std::string text;
    };
    // A missing size, one that is too small and one that is no number all end in the same message.
    const std::string slot_text =
        "tanvo-video-helper: --slot-bytes=N is needed (the app says how its memory is laid out)";
    // The edges lie one byte below what is accepted: 9215 against the smallest slot of 9216, and
    // 36,863 bytes of memory against 4 × 9216 = 36,864.
    const Case cases[] = {
        {{}, 1 << 20, slot_text},
        {{"--slot-bytes=9215"}, 1 << 20, slot_text},
        {{"--slot-bytes=abc"}, 1 << 20, slot_text},
        {{"--slot-bytes=8294400"},
         1000,
         "tanvo-video-helper: the frame memory on fd 4 is smaller than 4 slots of 8294400"},
        {{"--slot-bytes=9216"}, 36863, "tanvo-video-helper: the frame memory on fd 4 is smaller than 4 slots of 9216"},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Each case has its own log, so a message left by an earlier one can't satisfy the check.
        auto log = dir.path / ("log" + std::to_string(i++));
        auto h = start_helper({.args = c.args, .mem_bytes = c.mem, .log = log});
        ASSERT_TRUE(h) << h.error();
        // Waiting for the exit first means the log is complete when it is searched.
        EXPECT_EQ(wait_exit(*h), 2) << c.text;
        EXPECT_NE(h->proc.log_text().find(c.text), std::string::npos) << h->proc.log_text();
    }
    // The smallest slot with just enough memory starts.
    auto h = started({.args = {"--slot-bytes=9216"}, .mem_bytes = 36864});
    ASSERT_TRUE(send(h, {"quit"}));
    EXPECT_EQ(wait_exit(h), 0);
}

TEST(VideoHelper, ClosingTheSocketEnds) {
    auto h = started();
    ::close(h.sock);
    // Once closed, the number can be given to another file, so the field must no longer name it.
    h.sock = -1;
    // A player that goes away is a normal end for the helper, with the same status as "quit".
    EXPECT_EQ(wait_exit(h), 0);
}

// Escapes and fields as the helper reads them: the time text of "preview" comes back as
// it was read, and a file name ending in a backslash loads.
TEST(VideoHelper, FramingThroughTheHelper) {
    Clips clips;
    std::string plain = clips.clip("clip.mkv");
    std::string odd = (clips.dir.path / "odd\\").string();
    std::filesystem::copy_file(plain, odd);
    auto h = started();
    // Sent raw, because send() would escape the backslash. The helper has to read `\i` as "i" and
    // so find clip.mkv.
    ASSERT_TRUE(send_raw(h, "load\t" + (clips.dir.path / "cl\\ip.mkv").string()));
    ASSERT_TRUE(wait_verb(h, "loaded")) << "an unknown escape did not give its letter";
    ASSERT_TRUE(send_raw(h, "load\t" + odd));
    // This is the end of the first file, which the second load replaces. It has to be taken out of
    // the way, since a second "end" would mean that the new file failed.
    auto end = wait_verb(h, "end");
    ASSERT_TRUE(end);
    auto again = wait_msg(h, [](const Msg& m) { return m.f[0] == "loaded" || m.f[0] == "end"; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->f[0], "loaded") << "a final backslash was not kept: " << again->text();

    // Neither this unknown verb nor the short preview may be answered, so the first "preview" to
    // arrive has to belong to the third request.
    ASSERT_TRUE(send_raw(h, "bogus\t1\t2"));
    ASSERT_TRUE(send_raw(h, "preview\t1.5"));  // too few fields
    ASSERT_TRUE(send_raw(h, "preview\t0\\.5\t64\t4\t5\t6\t7\t8\t9"));
    auto p = wait_verb(h, "preview");
    ASSERT_TRUE(p);
    // `\.` became a full stop, the ninth field was dropped, and 64 × 180 / 320 gives a height of
    // 36.
    EXPECT_EQ(p->f, (std::vector<std::string>{"preview", "0.5", "64", "36", "256"}));
}

TEST(VideoHelper, SetAndSeek) {
    Clips clips;
    auto h = started();
    load_paused(h, clips.clip("clip.mkv", "320x180", 6));
    bool paused = false;
    // The pause message may have been read while waiting for "loaded", so the messages already
    // seen are searched before waiting for a new one.
    for (const auto& m : h.seen) paused = paused || (is_prop(m, "pause") && m.f[2] == "yes");
    ASSERT_TRUE(paused || wait_prop(h, "pause", "yes"));
    // The load's own restart, which a loaded machine can deliver late, is not one of the seeks'.
    bool restarted = false;
    for (const auto& m : h.seen) restarted = restarted || m.f[0] == "restart";
    if (!restarted) (void)wait_verb(h, "restart", std::chrono::seconds(5));
    // From here on, the list holds only what the three bad requests cause.
    h.seen.clear();
    ASSERT_TRUE(send(h, {"set", "time-pos", "4"}));    // not settable
    ASSERT_TRUE(send(h, {"seek", "3", "absolute1"}));  // flags with a digit
    ASSERT_TRUE(send(h, {"seek", "3", "Absolute"}));   // and with a capital
    barrier(h, 37);
    for (const auto& m : h.seen) {
        if (is_prop(m, "time-pos")) EXPECT_LT(std::strtod(m.f[2].c_str(), nullptr), 1.0) << "moved: " << m.text();
        EXPECT_NE(m.f[0], "restart");
        // The helper drops the setting of time-pos without a word; a logged refusal would mean
        // that it had been passed on.
        EXPECT_FALSE(m.f[0] == "log" && m.f[2] == "set refused") << m.text();
    }
    // Volume may be set, so this bad value gets a logged warning, unlike time-pos above.
    ASSERT_TRUE(send(h, {"set", "volume", "abc"}));
    EXPECT_TRUE(
        wait_msg(h, [](const Msg& m) { return m.f[0] == "log" && m.f[1] == "warn" && m.f[2] == "set refused"; }));
    h.seen.clear();
    // Small letters joined by "+" are accepted as flags, which shows that the two seeks above
    // failed for their flags alone.
    ASSERT_TRUE(send(h, {"seek", "3", "absolute+exact"}));
    auto pos = wait_msg(h, [](const Msg& m) {
        return is_prop(m, "time-pos") && std::fabs(std::strtod(m.f[2].c_str(), nullptr) - 3.0) < 0.05;
    });
    EXPECT_TRUE(pos) << "no seek";
}

TEST(VideoHelper, FrameModeChoice) {
    Clips clips;
    std::string clip = clips.clip("clip.mkv");
    struct Case {
        std::vector<std::vector<std::string>> requests;
        std::vector<std::string> frames;
    };
    // In the first four cases the GPU request is turned down before any card is tried: it comes
    // after a load, names a path outside /dev/dri, lists no usable number, or lacks a field. In
    // the last, "x" is skipped and 0x0 is enough, so the card is opened and the answer carries the
    // reason for the failure.
    const Case cases[] = {
        {{{"load", clip}, {"frames", "gpu", "/dev/dri/renderD200", "875713112", "0"}}, {"frames", "copy"}},
        {{{"frames", "gpu", "/tmp/renderD128", "875713112", "0"}}, {"frames", "copy"}},
        {{{"frames", "gpu", "/dev/dri/renderD200", "875713112", ",x,"}}, {"frames", "copy"}},
        {{{"frames", "gpu", "/dev/dri/renderD200", "875713112"}}, {"frames", "copy"}},
        {{{"frames", "gpu", "/dev/dri/renderD200", "875713112", "x,0x0"}},
         {"frames", "copy", "the card /dev/dri/renderD200 can't be opened: No such file or directory"}},
    };
    for (const auto& c : cases) {
        // A fresh helper for each case, as an earlier choice or load would affect the next answer.
        auto h = started();
        for (const auto& r : c.requests) ASSERT_TRUE(send(h, r));
        auto f = wait_verb(h, "frames");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->f, c.frames) << c.requests.back()[0];
    }
}

// A load before the renderer exists is carried out once it has been made; a preview
// before any load is not answered.
TEST(VideoHelper, LoadBeforeRendererAndPreviewBeforeLoad) {
    Clips clips;
    std::string clip = clips.clip("clip.mkv");
    // There is no wait for "ready" here, so both requests can reach the helper before its renderer
    // is made.
    auto h = start_helper();
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE(send(*h, {"preview", "1", "64"}));
    ASSERT_TRUE(send(*h, {"load", clip}));
    ASSERT_TRUE(wait_verb(*h, "frames"));
    ASSERT_TRUE(wait_verb(*h, "loaded"));
    ASSERT_TRUE(send(*h, {"preview", "2", "64"}));
    auto p = wait_verb(*h, "preview");
    ASSERT_TRUE(p);
    // Had the early preview been answered, even late, its time "1" would have come first.
    EXPECT_EQ(p->f[1], "2");
    int ready = 0;
    for (const auto& m : h->seen) ready += m.f[0] == "ready";
    // Carrying out the waiting load must not announce the helper a second time.
    EXPECT_EQ(ready, 1);
}

TEST(VideoHelper, TimePositionIsThinned) {
    Clips clips;
    auto h = started();
    ASSERT_TRUE(send(h, {"load", clips.clip("clip.mkv", "320x180", 4)}));
    ASSERT_TRUE(send(h, {"size", "160", "90"}));
    ASSERT_TRUE(wait_verb(h, "restart"));
    std::vector<double> times;
    ASSERT_TRUE(wait_msg(
        h,
        [&](const Msg& m) {
            // Slots are given back at once; otherwise pictures would stop after three.
            if (m.f[0] == "frame") send(h, {"done", m.f[1]});
            if (!is_prop(m, "time-pos") || m.f[2].empty()) return false;
            times.push_back(std::strtod(m.f[2].c_str(), nullptr));
            return times.back() > 2.0;
        },
        30s));
    ASSERT_GE(times.size(), 5u);
    // Positions are at least 0.1 s apart; the slightly lower bound allows for rounding in the
    // printed numbers.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.0999) << i;
    // After a restart the next position goes out whatever it is.
    h.seen.clear();
    // A relative seek by 0 causes a restart while asking for no change of position.
    ASSERT_TRUE(send(h, {"seek", "0", "relative+exact"}));
    ASSERT_TRUE(wait_verb(h, "restart"));
    EXPECT_TRUE(wait_msg(h, [](const Msg& m) { return is_prop(m, "time-pos"); }));
}

// A file of 2,000 chapters: its chapter list arrives whole and parses.
TEST(VideoHelper, LongChapterListArrivesWhole) {
    Clips clips;
    std::string plain = clips.clip("short.mkv", "160x90", 2);
    auto meta = clips.dir.path / "chapters.txt";
    {
        // The inner scope closes the file, so all chapters are on disk before ffmpeg reads it.
        std::ofstream out(meta);
        out << ";FFMETADATA1\n";
        for (int i = 0; i < 2000; ++i)
            out << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << i << "\nEND=" << i + 1 << "\ntitle=Chapter number " << i
                << "\n";
    }
    std::string path = (clips.dir.path / "chapters.mkv").string();
    // Streams are copied from the clip, and the chapters come from input 1, the text file.
    ASSERT_EQ(
        ffmpeg({"-i", plain, "-i", meta.string(), "-map_metadata", "1", "-map_chapters", "1", "-c", "copy", path}), "");
    auto h = started();
    ASSERT_TRUE(send(h, {"load", path}));
    // An empty list is "[]", two characters long, and may be reported before the file's own list.
    auto list = wait_msg(h, [](const Msg& m) { return is_prop(m, "chapter-list") && m.f[2].size() > 2; });
    ASSERT_TRUE(list);
    json::Doc doc(list->f[2]);
    // A list cut anywhere would no longer be valid JSON, so parsing it proves that it is whole.
    ASSERT_NE(doc.root(), nullptr) << "cut at " << list->f[2].size() << " bytes";
    EXPECT_EQ(yyjson_arr_size(doc.root()), 2000u);
    // Makes sure that the list is long enough for the test to mean something.
    EXPECT_GT(list->f[2].size(), 65535u);
}

// Under a German locale libmpv still starts and numbers go out with a full stop.
TEST(VideoHelper, NumbersUnderAnotherLocale) {
    Clips clips;
    // This locale writes decimals with a comma, which would show in any number printed through the
    // C library's current locale.
    auto h = started({.env = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}});
    ASSERT_TRUE(send(h, {"load", clips.clip("clip.mkv", "320x180", 2.5)}));
    auto d = wait_msg(h, [](const Msg& m) { return is_prop(m, "duration") && !m.f[2].empty(); });
    ASSERT_TRUE(d);
    EXPECT_NE(d->f[2].find('.'), std::string::npos) << d->f[2];
    // A time with a comma still has to be answered.
    ASSERT_TRUE(send(h, {"preview", "1,5", "64"}));
    ASSERT_TRUE(wait_verb(h, "preview"));
    for (const auto& m : h.seen) {
        // JSON lists and titles may contain commas of their own, so they are left out of the
        // check.
        if (m.f[0] == "prop" && m.f[1] != "track-list" && m.f[1] != "chapter-list" && m.f[1] != "media-title") {
            EXPECT_EQ(m.f[2].find(','), std::string::npos) << m.text();
        }
    }
}

}  // namespace
}  // namespace videohelper::testing::protocol_test
