/*
 * Checks the dated names, the saved JPEG and the shutter sound with real files. Each test of the
 * fixture works in a folder of its own, named after the process and the test, and the photo tests
 * pass a fixed moment, so the expected names are known beforehand. The sound test puts shell
 * scripts in the place of the players and points PATH at them; the fixture puts PATH back
 * afterwards.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "apps/veska_camera/photo/photo.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"

namespace veska_camera {
namespace {

namespace fs = std::filesystem;

struct Photo : ::testing::Test {
    fs::path dir = fs::path(::testing::TempDir()) / ("photo-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override {
        // Process numbers are reused, so an interrupted run may have left a folder of this name,
        // and its files would take names the test expects to be free.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    std::set<std::string> names(const fs::path& d) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
        return out;
    }
};

// 2025-03-14 09:26:53 UTC.
constexpr std::int64_t moment = 1741944413LL * 1'000'000'000 + 250'000'000;

// Red grows to the right and green downwards, while blue is 30 in the left quarter and 220
// elsewhere, which shows up a mirrored picture. Both sides have to be above 1, because w - 1 and h
// - 1 are divisors.
std::vector<std::uint8_t> frame(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[std::size_t((y * w + x) * 4)];
            p[0] = std::uint8_t(x * 255 / (w - 1));
            p[1] = std::uint8_t(y * 255 / (h - 1));
            p[2] = x < w / 4 ? 30 : 220;
            p[3] = 255;
        }
    return px;
}

TEST_F(Photo, TheStemIsTheLocalDateWithDots) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(dated_stem("Photo", moment), "Photo 2025-03-14 09.26.53");
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    EXPECT_EQ(dated_stem("Video", moment), "Video 2025-03-14 18.26.53");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(Photo, SavedAsAJpegCloseToTheFrameWithNothingElseLeft) {
    const int w = 160, h = 90;
    auto px = frame(w, h);
    Photo_Result r = photo_save(px, w, h, dir.string(), moment);
    ASSERT_EQ(r.why, "");
    std::string want = dated_stem("Photo", moment) + ".jpg";
    EXPECT_EQ(r.path, (dir / want).string());
    EXPECT_EQ(names(dir), std::set<std::string>{want});
    bool ok = false;
    std::string bytes = files::read_small_file(r.path, 1 << 24, &ok);
    ASSERT_TRUE(ok);
    auto img = veska::image_load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, w);
    double sum = 0;
    // Every fourth byte is alpha, which a JPEG doesn't keep, so the mean runs over the other 160 ×
    // 90 × 3 = 43200 values.
    for (std::size_t i = 0; i < px.size(); ++i)
        if (i % 4 != 3) sum += std::pow(double(px[i]) - double(img->pixels[i]), 2);
    double psnr = 10 * std::log10(255.0 * 255.0 / (sum / double(px.size() / 4 * 3)));
    // Above 35 dB the mean squared error is below about 20.6, or roughly 4.5 steps of 255.
    EXPECT_GT(psnr, 35.0);
    // The right way round: the dark blue quarter is on the left.
    EXPECT_LT(img->pixels[std::size_t((45 * w + 5) * 4 + 2)], 100);
}

TEST_F(Photo, TwoPhotosOfOneSecondGetTheStemAndTwo) {
    auto px = frame(16, 16);
    std::string stem = dated_stem("Photo", moment);
    Photo_Result a = photo_save(px, 16, 16, dir.string(), moment);
    // The moment lies 0.25 s into its second, so half a second more is still the same second and
    // the stems are equal.
    Photo_Result b = photo_save(px, 16, 16, dir.string(), moment + 500'000'000);
    EXPECT_EQ(fs::path(a.path).filename(), stem + ".jpg");
    EXPECT_EQ(fs::path(b.path).filename(), stem + " 2.jpg");
}

// Photos taken at once, each on its own thread, each end in a file of its own.
TEST_F(Photo, PhotosTakenTogetherNeverShareAName) {
    auto px = frame(64, 48);
    std::vector<Photo_Result> results(8);
    {
        // The block around the threads matters: a jthread joins when it is destroyed, so all the
        // results are complete before they are read. Each thread writes only its own element.
        std::vector<std::jthread> threads;
        for (auto& r : results) threads.emplace_back([&] { r = photo_save(px, 64, 48, dir.string(), moment); });
    }
    std::set<std::string> paths;
    for (const auto& r : results) {
        EXPECT_EQ(r.why, "");
        paths.insert(r.path);
        EXPECT_GT(fs::file_size(r.path), 100u);
    }
    EXPECT_EQ(paths.size(), results.size());
    EXPECT_EQ(names(dir).size(), results.size()) << "no temporary file is left";
}

TEST_F(Photo, NinetyNineTakenNamesLeaveNoneFree) {
    std::string stem = dated_stem("Photo", moment);
    std::ofstream(dir / (stem + ".jpg"));
    // A folder of a candidate's name is taken as well.
    fs::create_directory(dir / (stem + " 2.jpg"));
    // With the plain name and the folder, the numbers 3 to 99 take all 99 names that reserve_name
    // tries.
    for (int i = 3; i <= 99; ++i) std::ofstream(dir / (stem + " " + std::to_string(i) + ".jpg"));
    auto before = names(dir);
    auto px = frame(8, 8);
    Photo_Result r = photo_save(px, 8, 8, dir.string(), moment);
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.why, "there's no name free for it");
    EXPECT_EQ(names(dir), before);
    fs::remove(dir / (stem + " 57.jpg"));
    EXPECT_EQ(reserve_name(dir.string(), "Photo", ".jpg", moment), stem + " 57.jpg");
}

TEST_F(Photo, AFolderThatCannotBeMadeAndABadFrameLeaveNothing) {
    std::ofstream(dir / "file");
    // Nothing can be made below a plain file, even by root, so the failure doesn't depend on who
    // runs the test.
    std::string bad = (dir / "file" / "Camera").string();
    EXPECT_EQ(photo_save(frame(8, 8), 8, 8, bad, moment).why, bad + " couldn't be made");
    // A folder that is missing is made with its parents.
    fs::path deep = dir / "a" / "b";
    EXPECT_EQ(photo_save(frame(8, 8), 8, 8, deep.string(), moment).why, "");
    // A frame shorter than its size is refused and its reserved name removed again.
    std::vector<std::uint8_t> short_frame(10);
    Photo_Result r = photo_save(short_frame, 8, 8, (dir / "c").string(), moment);
    EXPECT_EQ(r.why, "it couldn't be written \u2014 is the disk full?");
    EXPECT_TRUE(names(dir / "c").empty());
}

// The script appends its own name and its arguments to the log, which shows who played what. It
// needs no other program than the shell, as PATH holds only the test's folder by then.
void player_shim(const fs::path& dir, const std::string& name, const fs::path& log) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log.string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
}

// The player runs detached, so its log may appear only after shutter_sound has returned. The line
// feed at the end shows that the line is complete; after 20 seconds an empty text is returned and
// the comparison fails.
std::string wait_for_text(const fs::path& p) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        bool ok = false;
        std::string t = files::read_small_file(p.string(), 4096, &ok);
        if (ok && t.ends_with('\n')) return t;
    }
    return {};
}

TEST_F(Photo, TheShutterSoundGoesToPwPlayElsePaplayElseNowhere) {
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::path log = dir / "played";
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_FALSE(shutter_sound()) << "no player: a silent photo";

    player_shim(bin, "paplay", log);
    ASSERT_TRUE(shutter_sound());
    EXPECT_EQ(wait_for_text(log), "paplay /usr/share/sounds/freedesktop/stereo/camera-shutter.oga\n");
    // The scripts append, so without this the next wait would return at once with the old line.
    fs::remove(log);

    // paplay is still in the folder, so the log now shows that pw-play is preferred when both are
    // there.
    player_shim(bin, "pw-play", log);
    ASSERT_TRUE(shutter_sound());
    EXPECT_EQ(wait_for_text(log), "pw-play /usr/share/sounds/freedesktop/stereo/camera-shutter.oga\n");
}

}  // namespace
}  // namespace veska_camera
