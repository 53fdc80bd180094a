// Names and folders of saved screenshots, files that are never written over, and the
// private folder used when the session has no runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_shot/output/output.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace veska_shot;
namespace fs = std::filesystem;

// One moment is formatted under several zones: 08:05:03 UTC is 09:05:03 in Berlin and 03:05:03 in
// New York, both on winter time that day. An empty or unknown zone is expected to read as UTC.
TEST(Shot_Names, TheNameIsTheLocalSecondInTheTimeZone) {
    struct Case {
        const char* tz;
        const char* name;
    };
    // 2026-03-02 08:05:03 UTC.
    const std::time_t when = 1772438703;
    for (Case c :
         {Case{"UTC", "Screenshot 2026-03-02 08.05.03.png"},
          Case{"Europe/Berlin", "Screenshot 2026-03-02 09.05.03.png"},
          Case{"America/New_York", "Screenshot 2026-03-02 03.05.03.png"},
          Case{"", "Screenshot 2026-03-02 08.05.03.png"}, Case{"No/Such_Zone", "Screenshot 2026-03-02 08.05.03.png"}}) {
        // localtime_r need not look at TZ again by itself, so tzset has to follow each change,
        // including the one when the guard goes out of scope.
        testkit::Env_Guard tz("TZ", c.tz);
        ::tzset();
        EXPECT_EQ(screenshot_name(when), c.name) << c.tz;
    }
    ::tzset();
}

TEST(Shot_Names, TheFolderIsScreenshotsInThePicturesOfUserDirs) {
    testkit::Temp_Dir home;
    testkit::Env_Guard env;
    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the user's own settings
    // are not read and no folder is made in the real home.
    env.set("HOME", home.path.string());
    env.set("XDG_CONFIG_HOME", (home.path / "conf").string());
    fs::create_directories(home.path / "conf");
    const std::string h = home.path.string();
    struct Case {
        std::optional<std::string> file;  // nullopt: no user-dirs.dirs
        std::string dir;
    };
    // A quoted relative value is ignored and the default "Pictures" is used. In the third case the
    // unquoted line is passed over and the absolute path after it counts. "$HOME" alone puts
    // Screenshots straight into the home folder.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", h + "/Bilder/Screenshots"},
        {"XDG_PICTURES_DIR=\"Bilder\"\n", h + "/Pictures/Screenshots"},
        {"  XDG_PICTURES_DIR=Bilder\nXDG_PICTURES_DIR=\"" + h + "/abs/pics\"\n", h + "/abs/pics/Screenshots"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", h + "/Screenshots"},
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", h + "/Pictures/Screenshots"},
        {std::nullopt, h + "/Pictures/Screenshots"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, which the nullopt case depends on; in the first round
        // there is nothing to remove, and that is no error.
        fs::remove(home.path / "conf/user-dirs.dirs");
        if (c.file) std::ofstream(home.path / "conf/user-dirs.dirs") << *c.file;
        EXPECT_EQ(screenshots_dir(), c.dir) << c.file.value_or("no file");
        EXPECT_TRUE(fs::is_directory(c.dir)) << "made when missing";
    }
}

TEST(Shot_Save, ASecondShotInTheSameSecondGetsANameOfItsOwn) {
    testkit::Temp_Dir dir;
    const std::string folder = dir.path.string();
    // The contents differ so that the reads below can show that later saves left the earlier files
    // alone.
    const std::vector<std::uint8_t> a = {1, 2, 3}, b = {4, 5}, c = {6};
    auto first = save_new(folder, "Screenshot 2026-03-02 09.05.03.png", a);
    auto second = save_new(folder, "Screenshot 2026-03-02 09.05.03.png", b);
    auto third = save_new(folder, "Screenshot 2026-03-02 09.05.03.png", c);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, folder + "/Screenshot 2026-03-02 09.05.03.png");
    EXPECT_EQ(*second, folder + "/Screenshot 2026-03-02 09.05.03 2.png");
    EXPECT_EQ(*third, folder + "/Screenshot 2026-03-02 09.05.03 3.png");
    EXPECT_EQ(files::read_small_file(*first, 100), std::string("\1\2\3"));
    EXPECT_EQ(files::read_small_file(*second, 100), std::string("\4\5"));
    // A link planted at the name is not written through.
    fs::create_symlink(dir.path / "elsewhere", dir.path / "planted.png");
    // The link's target does not exist, but the link itself takes the name. The save therefore
    // moves on to number 2, and "elsewhere" must not come into being.
    auto planted = save_new(folder, "planted.png", a);
    ASSERT_TRUE(planted);
    EXPECT_EQ(*planted, folder + "/planted 2.png");
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
    // A folder that cannot be written: the failure, not a loop; no folder at all is not "/".
    EXPECT_FALSE(save_new(folder + "/missing", "x.png", a));
    // Joined without a check, an empty folder would give "/x.png", a file in the root folder.
    EXPECT_FALSE(save_new("", "x.png", a));
}

// The smallest picture that picture_valid accepts: 1 × 1 × 4 is exactly the four bytes given.
compipc::Picture pixel() {
    return {1, 1, {10, 20, 30, 255}};
}

TEST(Shot_Save, TheDialogsNameGetsPngOnlyWithoutOverwritingAFileNobodyAskedAbout) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The ending is compared without regard to case and the chosen spelling is kept. Another
    // ending is not replaced: "shot.jpg" becomes "shot.jpg.png".
    for (Case c : {Case{"shot", "shot.png"}, Case{"Shot.Png", "Shot.Png"}, Case{"shot.jpg", "shot.jpg.png"},
                   Case{"a.PNG", "a.PNG"}})
        EXPECT_EQ(png_path(c.chosen), c.written) << c.chosen;

    testkit::Temp_Dir dir;
    testkit::Env_Guard no_notices("PATH", dir.path.string());  // notify-send is not found
    const std::string kept = (dir.path / "shot.png").string();
    std::ofstream(kept) << "keep me";
    save_picture(pixel(), (dir.path / "shot").string());
    EXPECT_EQ(files::read_small_file(kept, 100), "keep me") << "shot.png was not the name the dialog asked about";
    // The name the dialog showed is replaced, as the dialog asked.
    save_picture(pixel(), kept);
    // A PNG file starts with the byte 0x89 and the letters PNG, so this shows that "keep me" was
    // replaced by a picture.
    EXPECT_TRUE(files::read_small_file(kept, 100).starts_with("\x89PNG"));
    save_picture(pixel(), (dir.path / "new").string());
    EXPECT_TRUE(files::read_small_file((dir.path / "new.png").string(), 100).starts_with("\x89PNG"));
    // A picture without pixels is never written.
    save_picture({0, 0, {}}, (dir.path / "empty.png").string());
    // Zero sizes need zero bytes, so the byte count alone would let this picture pass; the tests
    // for a positive width and height refuse it.
    EXPECT_FALSE(fs::exists(dir.path / "empty.png"));
    // A 2 × 2 picture needs 16 bytes and only 3 are there.
    EXPECT_FALSE(png_of({2, 2, {1, 2, 3}}));
}

TEST(Shot_Runtime, WithoutARuntimeFolderAPrivateFolderOfOursIsUsed) {
    testkit::Temp_Dir tmp;
    testkit::Env_Guard env;
    env.set("XDG_RUNTIME_DIR", "/run/user/somewhere");
    // The session's folder is returned as it is set; it need not exist, and nothing is created
    // under `tmp`.
    EXPECT_EQ(runtime_folder(tmp.path.string()), "/run/user/somewhere");
    // A relative path is treated like an empty one, and both lead to the fallback folder.
    for (const char* unset_or_empty : {"", "relative"}) {
        env.set("XDG_RUNTIME_DIR", unset_or_empty);
        // Removed in each round so that the folder is newly made and the 0700 below comes from
        // mkdir, not from an earlier round.
        fs::remove_all(tmp.path / ("tanvo-shot-" + std::to_string(::getuid())));
        const std::string dir = runtime_folder(tmp.path.string());
        ASSERT_EQ(dir, (tmp.path / ("tanvo-shot-" + std::to_string(::getuid()))).string());
        struct stat st{};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    const std::string mine = (tmp.path / ("tanvo-shot-" + std::to_string(::getuid()))).string();
    // A link planted at the name, or a folder others can enter, is not used.
    fs::remove_all(mine);
    fs::create_directory(tmp.path / "theirs");
    // The link leads to a real folder of the same user, so a check that followed it would see a
    // directory with the right owner. lstat sees the link itself, which is no directory.
    fs::create_directory_symlink(tmp.path / "theirs", mine);
    EXPECT_EQ(runtime_folder(tmp.path.string()), "");
    fs::remove(mine);
    fs::create_directory(mine);
    // The folder is real and has the right owner, so only its mode can refuse it: 0777 leaves 077
    // after the mask.
    fs::permissions(mine, fs::perms::all);
    EXPECT_EQ(runtime_folder(tmp.path.string()), "");
}

}  // namespace
