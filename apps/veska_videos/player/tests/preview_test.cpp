// Seek-bar previews asked for cell by cell and answered through slot 3, and the place's
// picture cut from frames, on a stand-in helper end.
#include <gtest/gtest.h>

#include <cstring>

#include "apps/veska_videos/testing/fixture.hpp"

namespace veska_videos::preview_test {
namespace {

using testing::Rig;
using V = std::vector<std::string>;

// Milliseconds that move only when a test moves them, so the spacing of pictures can be checked to
// the millisecond without waiting.
std::int64_t fake_now = 0;
std::int64_t fake_clock() {
    return fake_now;
}

// A rig with a 2-hour film that has a picture.
void film(Rig& r) {
    r.s.loaded = true;
    // Over the bar's 240 cells this makes each cell 30 seconds long, which the times expected
    // below rest on.
    r.s.duration = 7200;
    r.s.tracks = {Track{.kind = Track_Kind::Video, .id = 1}};
}

void hover_cell(Rig& r, int cell) {
    // The bar is 480 wide, so a cell is 2 wide and the pointer lands in its middle: cell 10 gives
    // 10.5 / 240 * 480 = 21.
    r.send(msg::Seek_Hover{float(cell + 0.5) / 240 * 480, 480, true});
}

TEST(VideosPreview, CellsAskForTheirMiddleAtTheWindowsScale) {
    Rig r;
    film(r);
    preview_ask(r.s, 0);
    preview_ask(r.s, 239);
    r.s.window_scale = 2;
    preview_ask(r.s, 1);
    r.s.window_scale = 4;
    preview_ask(r.s, 2);
    r.s.window_scale = 0.5;
    preview_ask(r.s, 3);
    // The time is the cell's middle: 0.5 * 30 = 15 s for the first and 239.5 * 30 = 7,185 s for
    // the last. The width is 192 times the scale, but a scale of 0.5 doesn't take it below 192.
    EXPECT_EQ(r.sent(), (V{"preview 15.000 192", "preview 7185.000 192", "preview 45.000 384", "preview 75.000 768",
                           "preview 105.000 192"}));
    // preview_ask sends at once each time and notes the latest cell; holding back while a request
    // is open is left to the hover step.
    EXPECT_EQ(r.s.preview_asked, 3);
}

TEST(VideosPreview, OnlyTheLatestWishWaitsWhileOneIsOnItsWay) {
    Rig r;
    film(r);
    hover_cell(r, 10);
    hover_cell(r, 11);
    hover_cell(r, 12);
    EXPECT_EQ(r.sent(), (V{"preview 315.000 192"})) << "one request at a time";
    // A single place for the waiting wish: 12 has overwritten 11.
    EXPECT_EQ(r.s.preview_next, 12);
    // A size of zero means there is no picture for 315 s, the middle of cell 10. It still ends the
    // request, so the waiting one can go out.
    r.say({"preview", "315.000", "0", "0", "0"});
    EXPECT_EQ(r.sent(), (V{"preview 375.000 192"})) << "12 next, never 11, even when 10 had no picture";
    EXPECT_TRUE(r.s.previews.empty());
    // The answer for 12 is kept; hovering over it again asks nothing.
    std::memset(r.mem + 3 * slot_bytes, 0x5a, 192 * 108 * 4);
    r.say({"preview", "375.000", "192", "108", "768"});
    ASSERT_TRUE(r.s.previews.contains(12));
    const veska::Image& img = *r.s.previews.at(12);
    EXPECT_EQ(img.width, 192);
    EXPECT_EQ(img.height, 108);
    ASSERT_EQ(img.pixels.size(), 192u * 108 * 4);
    EXPECT_EQ(img.pixels.back(), 0x5a);
    EXPECT_EQ(img.version, 1u);
    hover_cell(r, 12);
    EXPECT_TRUE(r.sent().empty());
    EXPECT_EQ(r.s.preview_asked, -1);
    // A sound file asks for nothing.
    r.s.tracks = {Track{.kind = Track_Kind::Audio, .id = 1}};
    hover_cell(r, 40);
    EXPECT_TRUE(r.sent().empty());
}

TEST(VideosPreview, AnswersThatDontFitSlotThreeKeepNothing) {
    Rig r;
    film(r);
    // Several of these are built to pass a careless check. 4611686018427387904 is 2 to the 62nd,
    // and four times that wraps to 0 in 64 bits, just like the stride given; as a height it wraps
    // the total size to 0. The hexadecimal width times 4 wraps to 4. A stride of 772 is 4 more
    // than 192 pixels need.
    for (V bad :
         {V{"preview", "1", "641", "10", "2564"}, V{"preview", "1", "192", "108", "772"},
          V{"preview", "1", "4611686018427387904", "1", "0"}, V{"preview", "1", "1", "4611686018427387904", "4"},
          V{"preview", "1", "-4", "10", "-16"}, V{"preview", "1", "0x4000000000000001", "2", "4"}}) {
        // Asked anew each round, since the answer before it cleared the request.
        preview_ask(r.s, 5);
        r.say(bad);
        EXPECT_TRUE(r.s.previews.empty()) << bad[2] << " x " << bad[3];
        EXPECT_EQ(r.s.preview_asked, -1) << "answered all the same";
    }
    r.say({"preview", "1", "16", "16", "64"});
    EXPECT_TRUE(r.s.previews.empty()) << "nothing was asked";
    // A new file lets go of the pictures and of what was asked.
    preview_ask(r.s, 7);
    r.say({"preview", "1", "16", "16", "64"});
    ASSERT_EQ(r.s.previews.size(), 1u);
    // A wish still waiting belongs to the old file and must not be sent for the next one.
    r.s.preview_next = 9;
    previews_drop(r.s);
    EXPECT_TRUE(r.s.previews.empty());
    EXPECT_EQ(r.s.leaving.size(), 1u) << "the window forgets it before it is freed";
    EXPECT_EQ(r.s.preview_next, -1);
}

// A frame whose every pixel tells its column and row (red: column / 8, green: row / 8).
std::vector<std::uint8_t> coded(std::int64_t w, std::int64_t h) {
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[std::size_t((y * w + x) * 4)];
            // Divided by 8 so that the widest frame here, 2,000 columns, still fits a byte: 1,999
            // / 8 is 249.
            p[0] = std::uint8_t(x / 8);
            p[1] = std::uint8_t(y / 8);
            // The frame's fourth byte is 0, so the 255 expected in the picture can only have been
            // written by thumb_take.
            p[2] = 7;
            p[3] = 0;
        }
    return px;
}

TEST(VideosPreview, ThePlacesPictureIsTheMiddleInTheVideosShape) {
    // A 1440 x 1080 video in a 1920 x 1080 frame has a bar of 240 columns on either side, so the
    // cut starts at 240 and 320 x 240 is left. Without a video size the whole frame is used. The
    // longer side becomes 320, also for a small frame, and the shorter at least 8: 100:1 would
    // give 3.2. The last shape is so narrow that the cut starts at column 959, beside the middle.
    struct Case {
        std::int64_t w, h, vw, vh, tw, th;
        int first_column;  // of the frame, under the picture's first column
    } cases[] = {
        {1920, 1080, 1440, 1080, 320, 240, 240}, {1920, 1080, 0, 0, 320, 180, 0}, {1080, 1920, 9, 16, 180, 320, 0},
        {1920, 60, 32, 1, 320, 10, 0},           {2000, 20, 100, 1, 320, 8, 0},   {64, 48, 4, 3, 320, 240, 0},
        {1920, 1080, 1, 1000000, 8, 320, 959},
    };
    for (const Case& c : cases) {
        State s;
        s.video_w = c.vw;
        s.video_h = c.vh;
        const std::vector<std::uint8_t> px = coded(c.w, c.h);
        thumb_take(s, px.data(), px.size(), c.w, c.h);
        EXPECT_EQ(s.thumb_w, c.tw) << c.w << " x " << c.h << " of " << c.vw << ":" << c.vh;
        EXPECT_EQ(s.thumb_h, c.th) << c.w << " x " << c.h << " of " << c.vw << ":" << c.vh;
        ASSERT_EQ(s.thumb_pixels.size(), std::size_t(c.tw * c.th * 4));
        EXPECT_EQ(s.thumb_pixels[0], c.first_column / 8) << c.w << " x " << c.h;
        EXPECT_EQ(s.thumb_pixels[2], 7);
        EXPECT_EQ(s.thumb_pixels[3], 255) << "opaque";
        // The last pixel's red must still be a column of the frame, which catches a cut that runs
        // past the right edge.
        EXPECT_LE(s.thumb_pixels[s.thumb_pixels.size() - 4], std::uint8_t((c.w - 1) / 8));
    }
    State s;
    const std::vector<std::uint8_t> px = coded(64, 48);
    // 64 x 48 pixels need 12,288 bytes; this call offers 12,287.
    thumb_take(s, px.data(), px.size() - 1, 64, 48);
    EXPECT_TRUE(s.thumb_pixels.empty()) << "fewer bytes than the frame needs";
}

TEST(VideosPreview, APictureEveryThreeSecondsAndNoneFromABadThumb) {
    g_clock = fake_clock;
    fake_now = 1'000'000;
    Rig r;
    std::memset(r.mem, 10, 64 * 48 * 4);
    r.s.thumb_asked = true;
    r.say({"thumb", "0", "64", "48", "256"});
    EXPECT_FALSE(r.s.thumb_asked);
    ASSERT_FALSE(r.s.thumb_pixels.empty());
    EXPECT_EQ(r.s.thumb_pixels[0], 10);
    std::memset(r.mem, 20, 64 * 48 * 4);
    fake_now += 2999;
    r.say({"thumb", "0", "64", "48", "256"});
    EXPECT_EQ(r.s.thumb_pixels[0], 10) << "2,999 ms later the first is kept";
    fake_now += 1;
    // thumb_asked is already false here, so the time since the last kept picture decides, not
    // whether one was asked for.
    r.say({"thumb", "0", "64", "48", "256"});
    EXPECT_EQ(r.s.thumb_pixels[0], 20) << "3,000 ms after the first it is replaced";
    // Well past the three seconds, so the pictures below can only be refused for their slot or
    // size, not for coming too soon.
    fake_now += 10'000;
    for (V bad : {V{"thumb", "0", "4611686018427387904", "1", "0"}, V{"thumb", "3", "16", "16", "64"},
                  V{"thumb", "0", "4000", "4000", "16000"}, V{"thumb", "-1", "16", "16", "64"}}) {
        r.s.thumb_asked = true;
        r.say(bad);
        EXPECT_FALSE(r.s.thumb_asked) << bad[2];
        EXPECT_EQ(r.s.thumb_pixels[0], 20) << bad[2];
    }
    // g_clock is shared by the tests of the program, so it must not go on pointing at the stopped
    // time.
    g_clock = nullptr;
}

}  // namespace
}  // namespace veska_videos
