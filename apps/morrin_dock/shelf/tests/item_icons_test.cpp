// The dock's pictures of its applications, looked up for the size it draws them at. The
// process's icon places are made once, from the environment at the first look-up, so this
// case runs in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/testing/small_png_theme.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"

namespace dock_item_icons_test {

namespace fs = std::filesystem;

// A theme with only a 16-pixel PNG beside its SVG (as Adwaita has them): the dock's 48-pixel
// cell shows the SVG's picture, not the PNG enlarged into steps.
TEST(DockIcons, AThemesSmallPngGivesWayToItsSvgInTheCell) {
    if (!fs::exists("/usr/bin/rsvg-convert")) GTEST_SKIP() << "no rsvg-convert";
    morrin_dock::testing::Shelf_Fixture f;
    const fs::path home = f.data.path / "home";
    f.env.set("HOME", home.string());
    appdb_testing::put_small_png_theme(f.data.path / "icons/hicolor", "tiny-app");
    f.app("tiny", "Tiny", "Icon=tiny-app\n");
    f.d.cfg.pins = {"tiny"};
    morrin_dock::rebuild_items(f.d);
    ASSERT_EQ(f.d.items.size(), 1u);
    const std::string& icon = f.d.items[0].icon;
    EXPECT_TRUE(icon.starts_with((home / ".cache/tanvo/icons").string()) && fs::exists(icon)) << icon;
}

}  // namespace dock_item_icons_test
