// Background pictures: files read upright within a size cap, fitted to cover the frame, and
// shown behind the person (or replaced by the blur, said in words, when unreadable).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apps/camfx/engine/fx.hpp"
#include "apps/camfx/pictures/pictures.hpp"
#include "apps/camfx/testing/pictures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace camfx::pictures_test {
namespace {

using namespace camfx::testing;

constexpr std::uint8_t red_blue[4][3] = {{220, 10, 10}, {10, 10, 220}, {220, 10, 10}, {10, 10, 220}};

const std::uint8_t* px(const std::vector<std::uint8_t>& p, int w, int x, int y) {
    return &p[(std::size_t(y) * w + x) * 4];
}

TEST(CamfxPictures, OrientationSixIsShownUpright) {
    testkit::Temp_Dir tmp;
    // Stored left red, right blue: turned a quarter clockwise it is red above, blue below.
    auto jpeg = jpeg_of(quadrants(40, 20, red_blue), 40, 20, 6);
    for (const char* name : {"phone.jpg", "PHONE.JPG", "phone.jpeg"}) {
        const std::string path = (tmp.path / name).string();
        write_file(path, jpeg);
        auto pic = picture_read(path);
        ASSERT_TRUE(pic) << name;
        EXPECT_EQ(pic->w, 20) << name;
        EXPECT_EQ(pic->h, 40) << name;
        EXPECT_GT(px(pic->pixels, pic->w, 10, 5)[0], 150) << name << ": red on top";
        EXPECT_GT(px(pic->pixels, pic->w, 10, 35)[2], 150) << name << ": blue below";
    }
    // An orientation entry outside the EXIF block's own segment is not read: the block
    // ends after its TIFF header, whose IFD offset points into the comment segment after it,
    // which holds an entry for orientation 6.
    auto outside = jpeg_of(quadrants(40, 20, red_blue), 40, 20);
    const std::vector<std::uint8_t> segments = {
        0xFF, 0xE1, 0, 16, 'E', 'x', 'i',  'f',  0, 0, 'M', 'M', 0, 42, 0, 0, 0, 12,  // IFD at 12: past the end
        0xFF, 0xFE, 0, 20, 0,   1,   0x01, 0x12, 0, 3, 0,   0,   0, 1,  0, 6, 0, 0,  0, 0, 0, 0};
    outside.insert(outside.begin() + 2, segments.begin(), segments.end());
    write_file((tmp.path / "outside.jpg").string(), outside);
    auto kept = picture_read((tmp.path / "outside.jpg").string());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->w, 40) << "read as stored";
    // The same bytes with the comment inside the block: the entry is its own, and read.
    outside[5] = 16 + 22;
    write_file((tmp.path / "inside.jpg").string(), outside);
    auto turned = picture_read((tmp.path / "inside.jpg").string());
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->w, 20);
    // Without the block the picture stays as stored.
    write_file((tmp.path / "flat.jpg").string(), jpeg_of(quadrants(40, 20, red_blue), 40, 20));
    auto flat = picture_read((tmp.path / "flat.jpg").string());
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->w, 40);
}

TEST(CamfxPictures, HugeDeclaredPictureAndNonPicturesAreRefused) {
    testkit::Temp_Dir tmp;
    auto small = jpeg_of(quadrants(16, 16, red_blue), 16, 16);
    write_file((tmp.path / "huge.jpg").string(), declaring(small, 60000, 60000));
    write_file((tmp.path / "text.jpg").string(), {'h', 'e', 'l', 'l', 'o'});
    write_file((tmp.path / "empty.png").string(), {});
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(picture_read((tmp.path / "huge.jpg").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "refused before decoding";
    EXPECT_FALSE(picture_read((tmp.path / "text.jpg").string()));
    EXPECT_FALSE(picture_read((tmp.path / "empty.png").string()));
    EXPECT_FALSE(picture_read((tmp.path / "missing.jpg").string()));
    EXPECT_FALSE(picture_read(tmp.path.string())) << "a folder";
}

TEST(CamfxPictures, LargePictureIsShrunkByBoxMeansAndCutTopAndBottom) {
    // 4000 × 3000 behind 1280 × 720: d = 0.32, 375 rows cut at the top and at the bottom.
    const int sw = 4000, sh = 3000, dw = 1280, dh = 720;
    std::vector<std::uint8_t> src(std::size_t(sw) * sh * 4, 0);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            std::uint8_t* p = &src[(std::size_t(y) * sw + x) * 4];
            p[0] = (y < 375 || y >= 2625) ? 255 : 0;  // only in the parts cut away
            p[1] = 100;
            p[2] = (x >= 2000 && x < 2004) ? 250 : 0;  // a thin bar at the middle
        }
    std::vector<std::uint8_t> dst(std::size_t(dw) * dh * 4);
    cover(src, sw, sh, dst, dw, dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const std::uint8_t* p = px(dst, dw, x, y);
            ASSERT_EQ(p[0], 0) << x << "," << y << ": nothing of the cut rows";
            ASSERT_EQ(p[1], 100);
            ASSERT_EQ(p[3], 255);
            if (x < 639 || x > 641) ASSERT_EQ(p[2], 0) << x;
        }
    EXPECT_GT(int(px(dst, dw, 640, 360)[2]), 150) << "the bar at 2000 × 0.32";
}

TEST(CamfxPictures, SmallPictureIsEnlargedBilinearlyWithNothingCut) {
    const int sw = 640, sh = 360, dw = 1280, dh = 720;
    std::vector<std::uint8_t> src(std::size_t(sw) * sh * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            std::uint8_t* p = &src[(std::size_t(y) * sw + x) * 4];
            p[0] = std::uint8_t(x * 255 / (sw - 1));
            p[1] = std::uint8_t(y * 255 / (sh - 1));
            p[2] = (x == 0 || y == 0 || x == sw - 1 || y == sh - 1) ? 255 : 0;  // the border kept
            p[3] = 7;
        }
    std::vector<std::uint8_t> dst(std::size_t(dw) * dh * 4);
    cover(src, sw, sh, dst, dw, dh);
    for (auto [x, y] : {std::pair{0, 0}, {dw - 1, 0}, {0, dh - 1}, {dw - 1, dh - 1}})
        EXPECT_EQ(px(dst, dw, x, y)[2], 255) << x << "," << y;
    // Destination 2k + 1 lies a quarter of the way from source k to k + 1.
    for (int k : {10, 300}) {
        const int a = px(src, sw, k, 5)[0], b = px(src, sw, k + 1, 5)[0];
        EXPECT_EQ(px(dst, dw, 2 * k + 1, 10)[0], int(0.75f * a + 0.25f * b + 0.5f)) << k;
        EXPECT_EQ(px(dst, dw, 2 * k + 2, 10)[0], int(0.25f * a + 0.75f * b + 0.5f)) << k;
    }
    EXPECT_EQ(px(dst, dw, 5, 5)[3], 255);
}

TEST(CamfxPictures, BuiltInLooksComeFromTheBackgroundsFolder) {
    testkit::Temp_Dir tmp;
    testkit::Env_Guard env("TANVO_CAMERA_BACKGROUNDS", tmp.path.string());
    EXPECT_EQ(ours_path("studio"), (tmp.path / "studio.jpg").string());
    EXPECT_EQ(ours_path(OURS[3]), (tmp.path / "dusk.jpg").string());
    env.set("TANVO_CAMERA_BACKGROUNDS", "");
    EXPECT_TRUE(ours_path("calm").ends_with("/share/tanvo/camera/backgrounds/calm.jpg")) << ours_path("calm");
    // Not installed, the looks the build drew into its tree are found beside this program.
    if (!std::filesystem::exists("/usr/share/tanvo/camera/backgrounds")) {
        EXPECT_EQ(std::filesystem::weakly_canonical(ours_path("calm")),
                  std::filesystem::weakly_canonical(exe_dir() + "/../share/tanvo/camera/backgrounds/calm.jpg"));
        for (std::string_view look : OURS) {
            auto pic = picture_read(ours_path(look));
            ASSERT_TRUE(pic) << look;
            EXPECT_EQ(pic->w, 1920) << look;
        }
    }
}

bool left_person(void*, const std::uint8_t*, std::uint8_t* mask) {
    for (int y = 0; y < grid_side; ++y)
        for (int x = 0; x < grid_side; ++x) mask[y * grid_side + x] = x < grid_side / 2 ? 255 : 0;
    return true;
}

std::vector<std::uint8_t> grey_frame(int w, int h, std::uint8_t v) {
    std::vector<std::uint8_t> f(std::size_t(w) * h * 4, v);
    for (std::size_t i = 3; i < f.size(); i += 4) f[i] = 255;
    return f;
}

TEST(CamfxPictures, PictureShowsBehindThePersonAndStudioStandsForNoChoice) {
    testkit::Temp_Dir tmp;
    testkit::Env_Guard env("TANVO_CAMERA_BACKGROUNDS", tmp.path.string());
    constexpr std::uint8_t green[4][3] = {{20, 200, 40}, {20, 200, 40}, {20, 200, 40}, {20, 200, 40}};
    write_file(ours_path("studio"), jpeg_of(quadrants(64, 36, green), 64, 36));
    const int w = 320, h = 180;
    Fx_Settings s;
    s.background = Background::Picture;
    auto fx = fx_make(w, h, s, 8);
    fx->masks = {nullptr, left_person};
    auto frame = grey_frame(w, h, 128);
    fx_apply(*fx, frame);
    EXPECT_EQ(fx->mode, 2);
    EXPECT_EQ(fx_status(*fx), "");
    for (int y = 0; y < h; y += 7) {
        const std::uint8_t* person = px(frame, w, 40, y);
        EXPECT_EQ(person[0], 128) << y;
        EXPECT_EQ(person[1], 128) << y;
        const std::uint8_t* back = px(frame, w, w - 40, y);
        EXPECT_NEAR(back[0], 20, 6) << y;
        EXPECT_NEAR(back[1], 200, 6) << y;
    }
}

TEST(CamfxPictures, UnreadablePictureFallsBackToTheBlurAndSaysSo) {
    testkit::Temp_Dir tmp;
    write_file((tmp.path / "broken.jpg").string(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0});
    const int w = 160, h = 90;
    Fx_Settings s;
    s.background = Background::Picture;
    s.picture = (tmp.path / "broken.jpg").string();
    auto fx = fx_make(w, h, s, 1);
    fx->masks = {nullptr, left_person};
    auto frame = grey_frame(w, h, 90);
    fx_apply(*fx, frame);
    EXPECT_EQ(fx->mode, 1) << "blurred instead";
    EXPECT_EQ(fx_status(*fx), "The background picture couldn't be opened.");
    // A good picture chosen next is read at once.
    write_file((tmp.path / "good.jpg").string(), jpeg_of(quadrants(32, 18, red_blue), 32, 18));
    s.picture = (tmp.path / "good.jpg").string();
    fx_settings_change(*fx, s);
    fx_apply(*fx, frame);
    EXPECT_EQ(fx->mode, 2);
    EXPECT_EQ(fx_status(*fx), "");
}

}  // namespace
}  // namespace camfx::pictures_test
