/*
 * Tests how the camera's settings file is read, written and located. A line parsed on its own
 * shows what a value turns into, and a value that isn't accepted shows up as the default. The file
 * tests write below a temporary folder, save through settings_save and fx_save, then compare the
 * exact text or read it back with settings_read. The last test points XDG_CONFIG_HOME elsewhere
 * and puts it back, because the environment is shared by the whole process.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/veska_camera/settings/settings.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace veska_camera {
namespace {

// The whole file as text. A file that can't be opened gives an empty string, so a comparison with
// the expected text fails instead of throwing.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The process id keeps test programs running side by side out of each other's files. Within one
// process the tests stay apart only by the subfolder in `name`, such as "save/" or "refuse/".
// Nothing is created here.
std::string temp_path(std::string_view name) {
    return (std::filesystem::path(::testing::TempDir()) / std::to_string(::getpid()) / name).string();
}

// The folder "missing" isn't made by the tests, so these are the values a first start sees.
TEST(CameraSettings, DefaultsForAMissingFile) {
    Settings s = settings_read(temp_path("missing/camera.conf"));
    EXPECT_TRUE(s.mirror);
    EXPECT_FALSE(s.timer);
    EXPECT_EQ(s.countdown, 3);
    EXPECT_TRUE(s.flash);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.size_w, 0);
    EXPECT_EQ(s.fx.blur, 60);
    EXPECT_EQ(s.fx.background, Background::None);
    EXPECT_FALSE(s.video);
}

// Each line is parsed alone, so a refused value is recognised by its default: "countdown = 5" must
// leave 3, and "mirror = no" must leave true. Numbers for the blur are clamped instead of refused:
// 0 becomes 1 and 250 becomes 100, while "soft" is no number and leaves 60.
TEST(CameraSettings, ValueTable) {
    struct Case {
        const char* line;
        // Says whether the parsed settings are as expected; a lambda per row lets the rows look at
        // fields of different types.
        std::function<bool(const Settings&)> holds;
    } cases[] = {
        {"countdown = 5", [](auto& s) { return s.countdown == 3; }},
        {"countdown = 10", [](auto& s) { return s.countdown == 10; }},
        {"mirror = no", [](auto& s) { return s.mirror; }},
        {"mirror = false", [](auto& s) { return !s.mirror; }},
        {"timer = yes", [](auto& s) { return !s.timer; }},
        {"timer = true", [](auto& s) { return s.timer; }},
        {"flash = false", [](auto& s) { return !s.flash; }},
        {"sound = off", [](auto& s) { return s.sound; }},
        {"size = 1280x720", [](auto& s) { return s.size_w == 1280 && s.size_h == 720; }},
        {"size = x720", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"size = 1280x", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"size = 0x720", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"size = 1280 x 720", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"size = 1280x720x2", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"size = 99999999999x720", [](auto& s) { return s.size_w == 0 && s.size_h == 0; }},
        {"effects_blur = 0", [](auto& s) { return s.fx.blur == 1; }},
        {"effects_blur = 250", [](auto& s) { return s.fx.blur == 100; }},
        {"effects_blur = 0x20", [](auto& s) { return s.fx.blur == 32; }},
        {"effects_blur = soft", [](auto& s) { return s.fx.blur == 60; }},
        {"effects_background = blur", [](auto& s) { return s.fx.background == Background::Blur; }},
        {"effects_background = picture", [](auto& s) { return s.fx.background == Background::Picture; }},
        {"effects_background = Blur", [](auto& s) { return s.fx.background == Background::None; }},
        {"effects_picture = pics/a.jpg", [](auto& s) { return s.fx.picture.empty(); }},
        {"effects_own = /home/u/me.png", [](auto& s) { return s.own_picture == "/home/u/me.png"; }},
        {"photos_dir = Pictures/Camera", [](auto& s) { return s.photos_dir.empty(); }},
        {"photos_dir = /media/card/DCIM", [](auto& s) { return s.photos_dir == "/media/card/DCIM"; }},
        {"videos_dir = ~/Videos", [](auto& s) { return s.videos_dir.empty(); }},
        {"mode = video", [](auto& s) { return s.video; }},
        {"mode = Video", [](auto& s) { return !s.video; }},
        {"camera = HD Webcam C270  # the desk one", [](auto& s) { return s.camera_name == "HD Webcam C270"; }},
    };
    // The line is printed on failure, since the row can't be told from the predicate.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(settings_parse(c.line))) << c.line;
}

// The later line counts even when its value is refused: 10 is set first, then 4 isn't accepted and
// gives the default 3, not the earlier 10.
TEST(CameraSettings, TheLastLineOfAKeyWins) {
    Settings s = settings_parse("countdown = 10\ncountdown = 4\nmirror = false\n");
    EXPECT_EQ(s.countdown, 3);
    EXPECT_FALSE(s.mirror);
}

TEST(CameraSettings, SaveKeepsOtherLinesDropsVirtualAndReadsBack) {
    std::string path = temp_path("save/tanvo/camera.conf");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path);
        // One line of each sort: a comment, the key that saving drops, a key that settings_save
        // writes itself, and an effects key that it must leave alone.
        out << "# my camera\nvirtual = true\nmirror = false\neffects_blur = 40\n\n";
    }
    Settings s = settings_read(path);
    EXPECT_FALSE(s.mirror);
    s.countdown = 10;
    s.camera_name = "Desk cam";
    ASSERT_TRUE(settings_save(path, s));
    std::string text = read(path);
    // Lines that are kept come first and the saved keys follow in a fixed order, so "mirror" moves
    // below "effects_blur". An unset size or folder is written as a key with an empty value.
    EXPECT_EQ(text,
              "# my camera\neffects_blur = 40\n"
              "mirror = false\ntimer = false\ncountdown = 10\nflash = true\nsound = true\nmode = photo\n"
              "camera = Desk cam\nsize = \nphotos_dir = \nvideos_dir = \n");
    Settings back = settings_read(path);
    EXPECT_EQ(back.countdown, 10);
    EXPECT_EQ(back.camera_name, "Desk cam");
    EXPECT_EQ(back.fx.blur, 40);
    // The empty "size = " written above must read back as no size, not as an error or a leftover.
    EXPECT_EQ(back.size_w, 0);
    EXPECT_EQ(back.size_h, 0);

    back.size_w = 1280, back.size_h = 720;
    back.fx.background = Background::Picture;
    // An absolute path, because a relative effects_picture is dropped on reading, as the table
    // above shows.
    back.fx.picture = "/usr/share/tanvo/backgrounds/office.jpg";
    // The two saves own different keys of the same file. Calling one after the other shows that
    // fx_save keeps the size just written by settings_save.
    ASSERT_TRUE(settings_save(path, back));
    ASSERT_TRUE(fx_save(path, back));
    Settings again = settings_read(path);
    EXPECT_EQ(again.size_w, 1280);
    EXPECT_EQ(again.size_h, 720);
    EXPECT_EQ(again.fx.background, Background::Picture);
    EXPECT_EQ(again.fx.picture, back.fx.picture);
    EXPECT_EQ(again.fx.blur, 40);
}

// None of the folders fresh/a/b is made beforehand, so the save has to create the whole chain.
TEST(CameraSettings, SaveMakesTheFolder) {
    std::string path = temp_path("fresh/a/b/camera.conf");
    Settings s;
    s.video = true;
    ASSERT_TRUE(settings_save(path, s));
    EXPECT_TRUE(settings_read(path).video);
}

// A card name or a folder holding a line break or "#" would set keys of its own or read
// back cut: nothing is written and the file stays as it was.
TEST(CameraSettings, ValuesThatWouldAddKeysAreRefusedAndNothingIsWritten) {
    std::string path = temp_path("refuse/camera.conf");
    Settings s;
    // A good save first, so that there is a file whose text can be shown to stay unchanged.
    ASSERT_TRUE(settings_save(path, s));
    std::string before = read(path);
    for (const char* bad : {"Cam\nmirror = false", "Cam\nvirtual = 1", "Cam\rvirtual = 1", "Cam #2", "Cam\n"}) {
        Settings t = s;
        t.camera_name = bad;
        auto r = settings_save(path, t);
        ASSERT_FALSE(r) << bad;
        // The step tells a refusal of the content from a failure to write the file.
        EXPECT_EQ(r.error().step, files::Write_Step::Content);
        // Back to the good camera name, so that the own picture is the only bad value fx_save is
        // given.
        t = s;
        t.own_picture = std::string("/home/u/") + bad;
        EXPECT_FALSE(fx_save(path, t)) << bad;
        EXPECT_EQ(read(path), before);
    }
}

TEST(CameraSettings, ThePathFollowsXdgConfigHomeWhenAbsolute) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the pointer from getenv may no longer be valid after setenv.
    std::string keep = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(settings_path(), "/tmp/cfg/tanvo/camera.conf");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative value is ignored and the path falls back to .config in the home folder.
    EXPECT_EQ(settings_path(), std::string(std::getenv("HOME")) + "/.config/tanvo/camera.conf");
    // A variable that was unset is unset again, not left empty. The checks above are EXPECT, not
    // ASSERT, so a failed one still reaches this.
    if (old) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace veska_camera
