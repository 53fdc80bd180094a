// Wallpapers for every screen and for one, and their previews, made by the real
// gdk-pixbuf-thumbnailer into a private thumbnail cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace walls_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// compositor.conf gets a path but no file, so its settings start from the defaults.
State walls_state(const Config_Dir& c, const std::string& appearance) {
    c.write("appearance.conf", appearance);
    State s;
    s.conf_dir = c.tanvo().string();
    s.appearance_conf = (c.tanvo() / "appearance.conf").string();
    s.compositor_conf = (c.tanvo() / "compositor.conf").string();
    // Must be set before look_load. With exactly one built-in picture, the number of preview jobs
    // can be foretold.
    s.appearance.look.ours = {"/nowhere/ours.png"};  // held: the system's folder isn't read
    look_load(s);
    return s;
}

void write_picture(const fs::path& p, int w, int h) {
    veska::Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    // Four bytes a pixel: the first gets 200 and the fourth, the alpha, 255, so the picture is
    // opaque.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i] = 200, img.pixels[i + 3] = 255;
    auto png = veska::image_encode_png(img);
    // In a helper, ASSERT_TRUE leaves only the helper. The calling test goes on, without the
    // picture.
    ASSERT_TRUE(png);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// Returns seconds and nanoseconds, as two previews made within one second differ only in the
// latter.
struct timespec mtime(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mtim;
}

const std::vector<veska::Screen> two{{.name = "DP-1", .description = "Office"}, {.name = "HDMI-A-1"}};

// Tests pass a shorter list of screens to play an unplugged one.
Cmd send(State& s, Msg m, std::span<const veska::Screen> screens = two) {
    return look_update(s, m, {screens, {}});
}

}  // namespace

TEST(Walls, ScreenCodesNameTheirScreenUntilTheListChanges) {
    int code = screen_code(two, 1);
    // The low byte is the place in the list plus one, so index 1 gives 2, and 0 is free to mean
    // every screen.
    EXPECT_EQ(code & 0xff, 2);
    EXPECT_EQ(screen_of_code(code, two).value_or("?"), "HDMI-A-1");
    EXPECT_EQ(screen_of_code(0, two).value_or("?"), "");
    // The place alone would now point at DP-1. The code also carries a mark of the name, so it is
    // refused instead of changing the wrong screen.
    const std::vector<veska::Screen> swapped{two[1], two[0]};
    EXPECT_FALSE(screen_of_code(code, swapped)) << "another screen at that place";
    EXPECT_FALSE(screen_of_code(code, std::span(two).first(1))) << "the screen is gone";
    // Without input the FNV-1a hash is its starting value; the next line checks one round of it.
    EXPECT_EQ(fnv1a(""), 2166136261u);
    EXPECT_EQ(fnv1a("a"), 0xe40c292cu);
}

TEST(Walls, PickedPicturesAndFoldersAreStoredForTheirScreen) {
    Config_Dir config;
    testkit::Temp_Dir pics{"pics"};
    fs::create_directories(pics.path / "Holiday");
    State s = walls_state(config, "# mine\nwallpaper = /old.png\nwallpaper_mode = fit\nwallpaper_interval = 1800\n");
    // These two count as already asked for, so the single preview job expected below can only be
    // for the newly picked folder.
    s.appearance.look.thumbs_asked = {"/nowhere/ours.png", "/old.png"};
    Cmd pick = send(s, Msg{Look_Wall{Look_Wall_Kind::Pick_Folder, 0, 0}});
    ASSERT_EQ(pick.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_TRUE(pick.core.dialog.directory);
    // The chooser opens in the folder of the current picture: /old.png lies in "/".
    EXPECT_EQ(pick.core.dialog.folder, "/");
    EXPECT_EQ(pick.core.dialog.accept_label, "Use this folder");
    // The path ends in two slashes here. Both must go, or the same folder would be stored and
    // previewed under different names.
    EXPECT_EQ(text(send(s, Msg{Look_Picked{carry((pics.path / "Holiday/").string() + "/")}})),
              "batch(delay 600 Look_Settle{1}, job look_thumb_work)");
    EXPECT_EQ(s.appearance.look.wall.path, (pics.path / "Holiday").string()) << "trailing slashes go";
    EXPECT_TRUE(s.appearance.look.folders.contains(s.appearance.look.wall.path));

    // A screen's first picture starts from the fit and interval of every screen.
    int hdmi = screen_code(two, 1);
    Cmd pic = send(s, Msg{Look_Wall{Look_Wall_Kind::Pick_Picture, hdmi, 0}});
    ASSERT_EQ(pic.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_FALSE(pic.core.dialog.directory);
    ASSERT_EQ(pic.core.dialog.filters.size(), 1u);
    EXPECT_EQ(pic.core.dialog.filters[0].patterns.size(), 7u);
    // The answer carries only a path. Which screen it is for was remembered when the chooser was
    // opened.
    send(s, Msg{Look_Picked{carry(std::string("/pics/tv.jpg"))}});
    conf::Settings a = conf::read_all(s.appearance_conf);
    EXPECT_EQ(a["wallpaper.HDMI-A-1"], "/pics/tv.jpg");
    // The mode and interval are written out although they equal the common ones: on loading, a
    // screen's own picture would otherwise start from fill and 600.
    EXPECT_EQ(a["wallpaper_mode.HDMI-A-1"], "fit");
    EXPECT_EQ(a["wallpaper_interval.HDMI-A-1"], "1800");

    // Same as the rest: only that screen's three lines go.
    std::string before = slurp(config.tanvo() / "appearance.conf");
    send(s, Msg{Look_Wall{Look_Wall_Kind::Same, hdmi, 0}});
    std::string after = slurp(config.tanvo() / "appearance.conf");
    EXPECT_EQ(after.find("HDMI-A-1"), std::string::npos) << after;
    EXPECT_NE(after.find("# mine\n"), std::string::npos);
    // Code 0 means every screen, and there is nothing above that to be the same as.
    EXPECT_EQ(text(send(s, Msg{Look_Wall{Look_Wall_Kind::Same, 0, 0}})), "none");

    // Fit and interval of a screen without its own picture stay in memory.
    int dp = screen_code(two, 0);
    // Choices outside the list end at its nearest entry: 7 becomes mode 3, and -1 below becomes
    // the first interval, 300.
    send(s, Msg{Look_Wall{Look_Wall_Kind::Fit, dp, 7}});
    send(s, Msg{Look_Wall{Look_Wall_Kind::Every, dp, -1}});
    EXPECT_EQ(s.appearance.look.walls.at("DP-1").mode, 3);
    EXPECT_EQ(s.appearance.look.walls.at("DP-1").interval, 300);
    EXPECT_FALSE(conf::get(s.appearance_conf, "wallpaper_mode.DP-1"));
}

TEST(Walls, StaleCodesCancelledChoosersAndUnstorablePathsChangeNothing) {
    Config_Dir config;
    State s = walls_state(config, "wallpaper = /a.png\n");
    const std::string before = slurp(config.tanvo() / "appearance.conf");
    int hdmi = screen_code(two, 1);
    EXPECT_EQ(text(send(s, Msg{Look_Wall{Look_Wall_Kind::Fit, hdmi, 2}}, std::span(two).first(1))), "none");
    send(s, Msg{Look_Wall{Look_Wall_Kind::Pick_Picture, hdmi, 0}});
    // The screen was there when the chooser opened but not when it answered, so the list is
    // checked again at the answer.
    EXPECT_EQ(text(send(s, Msg{Look_Picked{carry(std::string("/b.png"))}}, std::span(two).first(1))), "none")
        << "unplugged meanwhile";
    send(s, Msg{Look_Wall{Look_Wall_Kind::Pick_Picture, 0, 0}});
    EXPECT_EQ(text(send(s, Msg{Look_Picked{}})), "none") << "cancelled";
    testing::internal::CaptureStderr();
    // Each of these would break the line format of the file: the newline would add a
    // wallpaper_mode line of its own, and a hash would turn the rest of the path into a comment.
    for (const char* bad : {"/pics/a\nwallpaper_mode = stretch.png", "/pics/b\r.png", "/pics/#1.png"})
        EXPECT_EQ(text(send(s, Msg{Look_Picked{carry(std::string(bad))}})), "none") << bad;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tanvo-settings: a wallpaper's path"), std::string::npos) << err;
    // Compared byte for byte, so even a save that rewrote the same settings in another form would
    // fail.
    EXPECT_EQ(slurp(config.tanvo() / "appearance.conf"), before);
    EXPECT_EQ(s.appearance.look.wall.path, "/a.png");
}

TEST(Walls, ThePicturesOfAFolderAndOneJobAPath) {
    testkit::Temp_Dir d{"ours"};
    // The files hold no picture data: the endings alone decide, in upper or lower case, and the
    // result is sorted by path.
    for (const char* n : {"b.JPG", "a.png", "notes.txt", "c.webp"}) std::ofstream(d.path / n) << "x";
    EXPECT_EQ(pictures_in(d.path.string()),
              (std::vector<std::string>{(d.path / "a.png").string(), (d.path / "b.JPG").string(),
                                        (d.path / "c.webp").string()}));
    Config_Dir config;
    // The folder is named twice, for every screen and for DP-1, but needs one job. With /tv.png
    // and the built-in picture that makes three.
    State s = walls_state(config, "wallpaper = /pics\nwallpaper.DP-1 = /pics\nwallpaper.HDMI-A-1 = /tv.png\n");
    EXPECT_EQ(text(look_thumbs(s)), "batch(job look_thumb_work, job look_thumb_work, job look_thumb_work)")
        << "/pics once, /tv.png and the built-in one";
    EXPECT_EQ(text(look_thumbs(s)), "none") << "each path is asked once";
}

TEST(Walls, PreviewsLieInTheThumbnailCacheThePrivacyPaneEmpties) {
    testkit::Temp_Dir home{"home"};
    Env home_env("HOME", home.path.string());
    // A relative cache folder is no folder: the home folder's .cache holds the cache.
    for (const char* cache : {"cache", ""}) {
        // Lives for one round of the loop, so that each value is tried alone.
        Env xdg("XDG_CACHE_HOME", cache);
        const fs::path thumb = remembered::large_thumb_path("/pics/sea.png");
        EXPECT_EQ(thumb.parent_path(), home.path / ".cache/thumbnails/large") << cache;
        // Both sides must agree on the folder: if they drifted apart, emptying the cache would
        // leave these previews behind.
        EXPECT_EQ(thumb.parent_path().parent_path().string(), remembered::thumbnails_root()) << cache;
    }
}

TEST(Walls, PreviewsAreMadeOnceAndRemadeWhenThePictureIsNewer) {
    testkit::Temp_Dir cache{"cache"};
    Env xdg("XDG_CACHE_HOME", cache.path.string());
    testkit::Temp_Dir pics{"pics"};
    // The space has to be escaped in the file URI that the thumbnail's name is made from; without
    // that, the thumbnailer and the reader would look for different files.
    const fs::path pic = pics.path / "sea view.png";
    write_picture(pic, 320, 200);
    const fs::path thumb = remembered::large_thumb_path(pic.string());
    EXPECT_EQ(thumb.parent_path(), cache.path / "thumbnails/large");
    // An MD5 sum in 32 hex digits plus ".png", as the thumbnail standard names its files.
    EXPECT_EQ(thumb.filename().string().size(), 36u);

    // Runs the job on the given state and reports whether a preview reached it. Each call below
    // gets a new State, so a preview can't simply be left over from an earlier run.
    auto make = [&](State& s) -> bool {
        Runtime rt(s, update);
        rt.run(veska::job<Msg>(look_thumb_work, pic.string(), {}));
        EXPECT_TRUE(rt.settle());
        return s.appearance.look.thumbs.contains(pic.string());
    };
    State s;
    ASSERT_TRUE(make(s)) << "the thumbnailer made a preview";
    ASSERT_TRUE(fs::exists(thumb));
    EXPECT_GT(s.appearance.look.thumbs[pic.string()]->width, 0);
    // Newer than the picture: used as it is.
    struct timespec first = mtime(thumb);
    ::usleep(20 * 1000);
    State again;
    ASSERT_TRUE(make(again));
    // An unchanged time shows that the file wasn't written again. The pause above makes sure that
    // a new one would have a different time.
    EXPECT_EQ(mtime(thumb).tv_nsec, first.tv_nsec);
    EXPECT_EQ(mtime(thumb).tv_sec, first.tv_sec);
    // Older than the picture: made again.
    struct utimbuf old{1000, 1000};
    ::utime(thumb.c_str(), &old);
    State third;
    ASSERT_TRUE(make(third));
    // The time was set back to 1000 seconds after the epoch, older than the picture, so any later
    // time means a new preview.
    EXPECT_GT(mtime(thumb).tv_sec, 1000);

    // A second preview of the same path takes the first one's place.
    Msg m{Look_Thumb{carry(Thumb{pic.string(), std::make_shared<veska::Image>(), true})}};
    send(third, m);
    EXPECT_EQ(third.appearance.look.thumbs.size(), 1u);
    EXPECT_EQ(third.appearance.look.thumbs[pic.string()]->width, 0);

    // A picture that cannot be read still answers, without a preview.
    State none;
    Runtime rt(none, update);
    rt.run(veska::job<Msg>(look_thumb_work, (pics.path / "missing.png").string(), {}));
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(none.appearance.look.thumbs.empty());
    // The failed job must still send its message, or nobody would learn that it ended. That
    // message is the only trace, as the map stays empty.
    ASSERT_FALSE(rt.delivered.empty());
    EXPECT_EQ(rt.delivered.back().kind(), Msg_Kind::Look_Thumb);
}

}  // namespace walls_test
