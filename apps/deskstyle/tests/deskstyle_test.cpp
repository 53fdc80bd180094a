// Switching styles keeps each style's own settings and panels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/deskstyle/deskstyle.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

struct Folder {
    testkit::Temp_Dir dir{"deskstyle"};
    deskstyle::Paths paths() const {
        auto c = dir.path.string();
        return {c + "/appearance.conf", c + "/compositor.conf", c + "/styles", c};
    }
};

}  // namespace

TEST(Desk_Style, TanvoToPelletAndBackRestoresTheLookAndThePanelsByteForByte) {
    Folder f;
    auto p = f.paths();
    put(p.appearance,
        "# mine\ntheme = light\ndark = false\naccent = 3399ff\nfont_scale = 1.15\nwallpaper = /pics/a.png\n"
        "wallpaper.DP-1 = /pics/b.png\ncursor_size = 32\n");
    put(p.compositor, "shadows = true\ncorner_radius = 16\nsuper_tap = launcher\ngaps = 8\n");
    put(f.dir.path / "panels.conf", "order = main, dock\n");
    put(f.dir.path / "panels/main.conf", "style = bar\nedge = bottom\nstart = launcher\n");
    put(f.dir.path / "panels/dock.conf", "style = dock\n");
    const std::string panels_before = slurp(f.dir.path / "panels.conf");
    const std::string main_before = slurp(f.dir.path / "panels/main.conf");
    const conf::Settings look_before = conf::read_all(p.appearance), fx_before = conf::read_all(p.compositor);

    ASSERT_TRUE(deskstyle::switch_to(p, deskstyle::Style::Pellet));
    EXPECT_EQ(deskstyle::current(p.appearance), deskstyle::Style::Pellet);
    auto pellet = conf::read_all(p.appearance);
    EXPECT_EQ(pellet["palette"], "pellet");
    EXPECT_EQ(pellet["accent"], "8a8a8a");
    EXPECT_EQ(pellet.count("font_scale"), 0u) << "Pellet's own set has no text scale of Tanvo's";
    EXPECT_EQ(pellet["cursor_size"], "32") << "a key no style owns stays";
    EXPECT_EQ(conf::read_all(p.compositor)["super_tap"], "menu");
    EXPECT_EQ(conf::read_all(p.compositor)["gaps"], "8");
    EXPECT_EQ(slurp(f.dir.path / "panels.conf"), "order = pellet\n");
    EXPECT_FALSE(fs::exists(f.dir.path / "panels/main.conf"));

    // A change made while in Pellet is Pellet's.
    ASSERT_TRUE(conf::replace_keys(p.appearance, {"accent"}, "accent = e0668c\n"));

    ASSERT_TRUE(deskstyle::switch_to(p, deskstyle::Style::Tanvo));
    EXPECT_EQ(deskstyle::current(p.appearance), deskstyle::Style::Tanvo);
    conf::Settings look_after = conf::read_all(p.appearance), fx_after = conf::read_all(p.compositor);
    look_after.erase("desktop_style");
    look_after.erase("desktop_style_version");
    EXPECT_EQ(look_after, look_before);
    EXPECT_EQ(fx_after, fx_before);
    EXPECT_EQ(slurp(f.dir.path / "panels.conf"), panels_before);
    EXPECT_EQ(slurp(f.dir.path / "panels/main.conf"), main_before);
    EXPECT_TRUE(fs::exists(f.dir.path / "panels/dock.conf"));

    ASSERT_TRUE(deskstyle::switch_to(p, deskstyle::Style::Pellet));
    EXPECT_EQ(conf::read_all(p.appearance)["accent"], "e0668c") << "Pellet keeps what was changed in it";
    EXPECT_EQ(slurp(f.dir.path / "panels.conf"), "order = pellet\n");
}

TEST(Desk_Style, TheStyleInUseChangesNothing) {
    Folder f;
    auto p = f.paths();
    put(p.appearance, "desktop_style = Pellet\naccent = 3399ff\n");  // not "pellet": Tanvo
    std::string before = slurp(p.appearance);
    ASSERT_TRUE(deskstyle::switch_to(p, deskstyle::Style::Tanvo));
    EXPECT_EQ(slurp(p.appearance), before);
    EXPECT_FALSE(fs::exists(p.styles));
}

TEST(Desk_Style, ASetThatCannotBeKeptFailsAndChangesNothing) {
    Folder f;
    auto p = f.paths();
    put(p.appearance, "accent = 3399ff\n");
    put(p.styles, "a file where the folder should be\n");
    std::string before = slurp(p.appearance);
    EXPECT_FALSE(deskstyle::switch_to(p, deskstyle::Style::Pellet));
    EXPECT_EQ(slurp(p.appearance), before);
}
