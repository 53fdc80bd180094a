/*
 * Checks which folder photos and videos go to, how that folder is worded for the user, and how
 * thumbnails are scaled. The folder tests write a user-dirs.dirs file into the configuration
 * folder and compare the answers with paths below HOME, which has to be set. The thumbnail tests
 * use only pixels made in memory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/veska_camera/folders/folders.hpp"
#include "apps/veska_camera/thumbs/thumbs.hpp"

namespace veska_camera {
namespace {

namespace fs = std::filesystem;

std::string home() { return std::getenv("HOME"); }

// An XDG_CONFIG_HOME that isn't absolute is passed over for ~/.config, as the XDG rules ask, so
// the file lands where a reader that follows them looks.
void user_dirs(const std::string& text) {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    fs::path dir = cfg && *cfg == '/' ? fs::path(cfg) : fs::path(home()) / ".config";
    fs::create_directories(dir);
    std::ofstream(dir / "user-dirs.dirs") << text;
}

TEST(CameraFolders, DefaultsFollowTheUsersFolders) {
    user_dirs("# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"Filme\"\n");
    EXPECT_EQ(default_dir(false), home() + "/Bilder/Camera");
    EXPECT_EQ(home_words(default_dir(false)), "~/Bilder/Camera");
    // A relative folder is ignored: the fallback inside the home folder.
    EXPECT_EQ(default_dir(true), home() + "/Videos/Camera");
}

TEST(CameraFolders, AChosenFolderWhileItIsThereElseTheDefaultWithANote) {
    // The empty file replaces what an earlier test wrote, so that the fallbacks Pictures and
    // Videos apply.
    user_dirs("");
    fs::path card = fs::path(home()) / "card" / "DCIM";
    Settings s;
    s.photos_dir = card.string();
    s.videos_dir = "/media/gone/Videos";
    Save_Dir missing = save_dir(s, false);
    EXPECT_EQ(missing.dir, home() + "/Pictures/Camera");
    EXPECT_EQ(missing.note, "~/card/DCIM isn't there, so this photo went to ~/Pictures/Camera.");
    EXPECT_FALSE(fs::exists(card)) << "a chosen folder is never made";
    EXPECT_EQ(save_dir(s, true).note, "/media/gone/Videos isn't there, so this video went to ~/Videos/Camera.");

    fs::create_directories(card);
    Save_Dir back = save_dir(s, false);
    EXPECT_EQ(back.dir, card.string());
    EXPECT_EQ(back.note, "");
    // A file of that name is no folder.
    std::ofstream(fs::path(home()) / "afile");
    s.photos_dir = home() + "/afile";
    EXPECT_EQ(save_dir(s, false).dir, home() + "/Pictures/Camera");
    EXPECT_EQ(save_dir(Settings{}, false), (Save_Dir{home() + "/Pictures/Camera", ""}));
}

TEST(CameraFolders, HomeWordsShortenOnlyTheHomeFolderItself) {
    std::string h = home();
    EXPECT_EQ(home_words(h), "~");
    EXPECT_EQ(home_words(h + "/Pictures/Camera"), "~/Pictures/Camera");
    // This folder's name merely begins with the home folder's; a plain prefix comparison would
    // turn it into "~x/Pictures".
    EXPECT_EQ(home_words(h + "x/Pictures"), h + "x/Pictures");
    EXPECT_EQ(home_words("/media/card"), "/media/card");
}

TEST(CameraThumbs, SizesTable) {
    // The longer side comes down to 112 and the other follows: 1080 × 112 / 1920 = 63. A frame
    // that fits already keeps its size. For 1000 × 1 the division would give 0, so the short side
    // is held at 1.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{1, 1, 1, 1}, {1000, 1, 112, 1}, {1920, 1080, 112, 63}, {640, 480, 112, 84},
                 {112, 112, 112, 112}, {50, 30, 50, 30}, {1, 5000, 1, 112}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> px(std::size_t(c.w) * std::size_t(c.h) * 4, 7);
        Thumb t = thumb_of(px, c.w, c.h);
        EXPECT_EQ(t.w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.h, c.th) << c.w << "x" << c.h;
        EXPECT_EQ(t.pixels.size(), std::size_t(c.tw * c.th * 4));
    }
    // 4 × 4 pixels take 64 bytes; a buffer of 10 gives an empty thumbnail.
    EXPECT_TRUE(thumb_of(std::vector<std::uint8_t>(10), 4, 4).pixels.empty());
}

TEST(CameraThumbs, EachPixelIsTheMeanOfItsBox) {
    // 224 × 2: two columns of boxes 2 × 2 wide, left half black-and-white stripes.
    const int w = 224, h = 2;
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[std::size_t((y * w + x) * 4)];
            std::uint8_t v = x < w / 2 ? (x % 2 ? 255 : 0) : 90;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    Thumb t = thumb_of(px, w, h);
    ASSERT_EQ(t.w, 112);
    ASSERT_EQ(t.h, 1);
    EXPECT_EQ(t.pixels[0], 127);  // (0 + 255 + 0 + 255) / 4, rounded down
    EXPECT_EQ(t.pixels[3], 255);
    // The last box lies wholly in the even right half, so its mean is 90.
    EXPECT_EQ(t.pixels[111 * 4], 90);
}

}  // namespace
}  // namespace veska_camera
