// The thumbnails of a window's listing: which entries are asked for, the shared cache
// used both ways, failure marks holding until a file changes, and results that come too
// late dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apps/remembered/remembered.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::listing_thumbs_test {
namespace {

namespace fs = std::filesystem;

// A folder, a private cache, and folders shown as lists until a test asks for the grid.
struct Folder {
    // Must come before the guards and T, which build their paths from it.
    testkit::Temp_Dir t{"files-thumbs"};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (t.path / "config").string()};
    std::string T = (t.path / "pics é").string();
    // Stored before a State reads it: starting as a list means no thumbnail is asked for until a
    // test sends Set_Grid.
    Folder() { testing::put((t.path / "config/tanvo-files/prefs.conf").string(), "defview\t0\n"); }
};

// Leaves the window showing a list, settled and with no thumbnails; callers turn the grid on
// themselves so that they can catch the messages this causes.
State grid_on(const std::string& folder) {
    State s = testing::state_for({folder});
    testing::settle(s, start(s));
    EXPECT_FALSE(s.win->grid);
    EXPECT_TRUE(s.win->thumbs.empty() && s.win->thumb_failed.empty());
    return s;
}

std::vector<msg::Thumb_Ready> ready_of(const testing::Ran& r) {
    std::vector<msg::Thumb_Ready> out;
    for (const Msg& m : r.posted)
        if (m.tag() == Msg_Tag::Thumb_Ready) out.push_back(m.as<Msg_Tag::Thumb_Ready>());
    return out;
}

// Whole seconds, the precision in which the cache's checks take the time.
std::int64_t mtime_s(const std::string& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
}

TEST(Listing_Thumbs, TheListAsksForNoneTheGridForItsVisibleRows) {
    Folder f;
    // The two digits make the order of names the order of numbers. With the folder and the text
    // file there are 72 rows.
    for (int i = 0; i < 70; ++i) testing::put(std::format("{}/p{:02}.png", f.T, i), "x");
    testing::put(f.T + "/notes.txt", "x");
    // A folder named like a picture must not get a thumbnail.
    fs::create_directories(f.T + "/sub.png");
    State s = grid_on(f.T);
    EXPECT_EQ(testing::run(thumbs_for(s)).jobs, 0);
    auto r = testing::run(update(s, Msg(msg::Set_Grid{true})));
    // The earlier batch of this window is cancelled under the same tag before the new one starts.
    EXPECT_EQ(r.cancels, (std::vector<std::uint64_t>{job_tag(s.win->id, Job_Kind::Thumbs)}));
    auto got = ready_of(r);
    // the folder and the text file first, then 58 pictures: the first 60 rows
    ASSERT_EQ(got.size(), 58u);
    // made a few at a time, they come in the rows' order
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].key.substr(0, got[i].key.rfind(':')), std::format("{}/p{:02}.png", f.T, i));
    // testing::run only collects the posted messages, so they are handed to the window here; the
    // checks below depend on it.
    for (auto& m : got) update(s, Msg(std::move(m)));
    EXPECT_EQ(s.win->thumb_failed.size(), 58u);  // "x" is no picture
    EXPECT_EQ(testing::run(thumbs_for(s)).jobs, 0) << "failed keys are not asked for again";
    r = testing::run(update(s, Msg(msg::Visible_Range{65, 80})));
    got = ready_of(r);
    ASSERT_EQ(got.size(), 7u);  // rows 65 to 71, the last of 72
    // Two rows come before the pictures, so row 65 shows p63.
    EXPECT_EQ(got[0].key.substr(0, got[0].key.rfind(':')), f.T + "/p63.png");
}

TEST(Listing_Thumbs, ThumbnailsAreMadeStoredInTheCacheAndReadBack) {
    Folder f;
    const std::string pic = f.T + "/red.png", page = f.T + "/page.pdf";
    // Twice as wide as high and larger than a thumbnail, so scaling shows: the longer side must
    // come out at 256.
    testing_fixtures::write_png(pic, 512, 256, {255, 0, 0});
    testing_fixtures::write_pdf(page, 300, 300, {0, 1, 0});
    State s = grid_on(f.T);
    auto got = ready_of(testing::run(update(s, Msg(msg::Set_Grid{true}))));
    ASSERT_EQ(got.size(), 2u);
    for (auto& m : got) {
        ASSERT_TRUE(m.img) << m.key;
        EXPECT_EQ(std::max(m.img->width, m.img->height), 256);
    }
    // Results follow the names, so page.pdf is 0 and red.png is 1.
    EXPECT_EQ(got[1].ow, 512);
    EXPECT_EQ(got[0].ow, 0) << "a PDF has no picture size";
    const std::string cached = remembered::large_thumb_path(pic);
    auto valid = remembered::thumb_matches(cached, remembered::thumb_uri(pic), mtime_s(pic));
    ASSERT_TRUE(valid) << cached;
    // The cached file records the picture's own width, not that of the thumbnail.
    EXPECT_EQ(valid->full_width, 512);
    EXPECT_TRUE(remembered::thumb_matches(remembered::large_thumb_path(page), remembered::thumb_uri(page),
                                          mtime_s(page)));
    for (auto& m : got) update(s, Msg(std::move(m)));
    EXPECT_EQ(s.win->thumbs.size(), 2u);
    // Only the PNG has a size to remember; the PDF reported 0.
    EXPECT_EQ(s.win->pic_sizes.size(), 1u);

    // Another program's blue thumbnail of the picture, valid for it, is what is shown.
    std::vector<std::uint8_t> blue(16 * 16 * 4, 255);
    // The buffer starts as opaque white; clearing red and green leaves blue.
    for (std::size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 1] = 0;
    ASSERT_TRUE(remembered::thumb_store(cached, remembered::thumb_uri(pic), mtime_s(pic), blue, 16, 16, 512, 256));
    // A fresh State holds no thumbnails in memory, so the picture can only come from the cache.
    // Its width of 16 tells the stored one from a newly made one, which would be 256.
    State again = grid_on(f.T);
    got = ready_of(testing::run(update(again, Msg(msg::Set_Grid{true}))));
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[1].img);
    EXPECT_EQ(got[1].img->width, 16);
    EXPECT_EQ(got[1].img->pixels[2], 255);
    EXPECT_EQ(got[1].img->pixels[0], 0);
}

TEST(Listing_Thumbs, AFailureMarkStopsASecondAttemptUntilTheFileChanges) {
    Folder f;
    const std::string pic = f.T + "/later.png";
    testing::put(pic, "not yet a picture");
    State s = grid_on(f.T);
    auto got = ready_of(testing::run(update(s, Msg(msg::Set_Grid{true}))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].img);
    const std::string mark = remembered::fail_mark_path(pic);
    // The mark is tied to the file's address and time, like a thumbnail.
    ASSERT_TRUE(remembered::thumb_matches(mark, remembered::thumb_uri(pic), mtime_s(pic)));
    // the file becomes a picture with the same time: the mark still holds
    const auto when = fs::last_write_time(pic);
    // Now a real picture, but with its old time put back below: only the mark on disk can explain
    // the empty result.
    testing_fixtures::write_png(pic, 8, 8, {0, 0, 255});
    fs::last_write_time(pic, when);
    // A new State each time, because the old window would remember the failed key itself and hide
    // what the mark does.
    State s2 = grid_on(f.T);
    got = ready_of(testing::run(update(s2, Msg(msg::Set_Grid{true}))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].img);
    // once it changes it is tried again
    fs::last_write_time(pic, when + std::chrono::seconds(10));
    // The time is now ten seconds later, so the mark no longer matches and the picture is made.
    State s3 = grid_on(f.T);
    got = ready_of(testing::run(update(s3, Msg(msg::Set_Grid{true}))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].img);
}

TEST(Listing_Thumbs, FilesInTheCacheItselfGetNone) {
    Folder f;
    // A valid picture, so the missing thumbnail is due to where it lies and not to its content.
    const std::string inside = (f.t.path / "cache/thumbnails/large/x.png").string();
    testing_fixtures::write_png(inside, 8, 8, {1, 2, 3});
    State s = grid_on((f.t.path / "cache/thumbnails/large").string());
    auto got = ready_of(testing::run(update(s, Msg(msg::Set_Grid{true}))));
    // The request is still answered, with no image, and no failure mark is written.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].img);
    EXPECT_FALSE(fs::exists(f.t.path / "cache/thumbnails/fail"));
}

TEST(Listing_Thumbs, LateAndRepeatedResultsAreDropped) {
    Folder f;
    testing::put(f.T + "/a.png");
    State s = grid_on(f.T);
    auto img = std::make_shared<veska::Image>(*veska::image_from_rgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
    const std::string key = thumb_key(f.T + "/a.png", 5);
    // The window id is right, so only the folder in the key can be the reason for dropping it.
    update(s, Msg(msg::Thumb_Ready{"/elsewhere/a.png:5", img, 9, 9, s.win->id}));
    EXPECT_TRUE(s.win->thumbs.empty()) << "a folder the window has left";
    update(s, Msg(msg::Thumb_Ready{key, img, 9, 9, s.win->id}));
    auto other = std::make_shared<veska::Image>(*veska::image_from_rgba(1, 1, std::vector<std::uint8_t>{5, 6, 7, 8}));
    // Same key, different picture and size: the first result stays, shown by the same pointer and
    // by 9 by 9 instead of 7 by 7.
    update(s, Msg(msg::Thumb_Ready{key, other, 7, 7, s.win->id}));
    ASSERT_EQ(s.win->thumbs.size(), 1u);
    EXPECT_EQ(s.win->thumbs[key], img);
    EXPECT_EQ(s.win->pic_sizes[key], (std::array<std::int64_t, 2>{9, 9}));
    free_thumbs(s);
    EXPECT_TRUE(s.win->thumbs.empty() && s.win->pic_sizes.empty() && s.win->thumb_failed.empty());
}

TEST(Listing_Thumbs, KindsWithThumbnails) {
    // Upper case counts, a bare extension is enough, and a dot in a folder's name does not disturb
    // the file's own.
    for (std::string_view yes : {"Photo.JPG", ".png", "a.b/c.pdf", "clip.webm", "x.SVG", "book.epub"})
        EXPECT_TRUE(thumbnailable(yes)) << yes;
    // Only the last extension of the last path part decides: "dir.png/README" has none, nor has
    // "png" without a dot.
    for (std::string_view no : {"report.tar.gz", "dir.png/README", "notes.txt", "png", ""})
        EXPECT_FALSE(thumbnailable(no)) << no;
    EXPECT_EQ(thumb_key("/home/u/a.png", 42), "/home/u/a.png:42");
    // A time before 1970 is negative and keeps its sign in the key.
    EXPECT_EQ(thumb_key("/a", -3), "/a:-3");
}

}  // namespace
}  // namespace veska_files
