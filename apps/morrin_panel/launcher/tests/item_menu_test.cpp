// The app item menu: its rows for an app, its place at the pointer, and what its rows and
// the start menu's messages do to the panel's files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "apps/morrin_panel/testing/shims.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;
namespace fs = std::filesystem;

namespace {

// Flattens the rows to their labels and marks a disabled one with (dim), so that one comparison
// covers wording, order and state.
std::vector<std::string> labels(const mp::Item_Menu& m) {
    std::vector<std::string> out;
    for (const mp::Item_Row& r : m.rows) out.push_back(std::string(r.label) + (r.enabled ? "" : " (dim)"));
    return out;
}

TEST(PanelLauncherItemMenu, RowsFollowTheDockTheTaskbarAndTheDesktop) {
    appdb::App browser;
    browser.name = "Browser";
    browser.id = "org.example.Browser";
    browser.wm_class = "browser-window";
    // Each row checks the labels together with the height, which grows by 44 for a row: three rows
    // give 200 and four give 244. A change to the row height or to the padding has to change these
    // numbers as well.
    struct Case {
        const char* what;
        std::string dock_conf;
        std::vector<std::string> taskbar;
        bool on_desktop;
        std::vector<std::string> want;
        float height;
    } cases[] = {
        {"nothing yet", "", {}, false, {"Launch", "Pin to dock", "Pin to taskbar", "Add to desktop"}, 244},
        {"the dock turned off", "enabled = false\npins = org.example.Browser\n", {}, false,
         {"Launch", "Pin to taskbar", "Add to desktop"}, 200},
        {"only 0, no and false turn it off", "enabled = off\n", {}, false,
         {"Launch", "Pin to dock", "Pin to taskbar", "Add to desktop"}, 244},
        {"docked, pinned by its window class, on the desktop", "pins = a, org.example.Browser\n",
         {"other", "Browser-Window"}, true,
         {"Launch", "Unpin from dock", "Unpin from taskbar", "Already on desktop (dim)"}, 244},
        {"the taskbar pin by desktop id does not name a classed app", "", {"org.example.Browser"}, false,
         {"Launch", "Pin to dock", "Pin to taskbar", "Add to desktop"}, 244},
    };
    for (const Case& c : cases) {
        // The dock knows an app by its desktop id and the taskbar by its window class, compared
        // without regard to case, so Browser-Window matches browser-window. A dock that is turned
        // off loses its row even when the app is pinned there.
        mp::Item_Menu m = mp::item_menu(browser, mp::parse_dock_conf(c.dock_conf), c.taskbar, c.on_desktop);
        EXPECT_EQ(labels(m), c.want) << c.what;
        EXPECT_EQ(m.height, c.height) << c.what;
    }
    appdb::App plain;
    plain.id = "org.example.Plain";
    EXPECT_EQ(mp::app_pin_key(plain), "org.example.Plain") << "no window class: the desktop id";
    // With a default dock configuration the dock row is present, which puts the taskbar row at
    // index 2.
    EXPECT_EQ(labels(mp::item_menu(plain, {}, std::vector<std::string>{"org.example.Plain"}, false))[2],
              "Unpin from taskbar");
}

TEST(PanelLauncherItemMenu, PlacedAtThePointerInsideTheOutput) {
    struct Case {
        // px and py are the pointer, h is the height of the menu, and w and height are the size of
        // the output. The wanted rectangle is left, top, right and bottom.
        float px, py, h, w, height;
        mp::Card_Rect want;
    } cases[] = {
        {100, 100, 244, 1920, 1080, {100, 100, 330, 344}},
        {1915, 1075, 244, 1920, 1080, {1920 - 8 - 230, 1080 - 8 - 244, 1920 - 8, 1080 - 8}},
        {1, 2, 200, 1920, 1080, {8, 8, 238, 208}},
        {NAN, NAN, 200, 1920, 1080, {8, 8, 238, 208}},
        {50, 50, 244, 200, 100, {200 - 238, 100 - 252, 200 - 8, 100 - 8}},  // too small: the far edges win
    };
    // The menu is 230 wide and keeps 8 from the edges. At 1915, 1075 on a 1920 by 1080 output it
    // is pushed back to end at 1912, 1072, so it starts at 1682, 828. A pointer that is not a
    // number falls to the near corner at 8, 8.
    for (const Case& c : cases) EXPECT_EQ(mp::item_menu_rect(c.px, c.py, c.h, c.w, c.height), c.want) << c.px;
}

// The messages over a real application folder and configuration folder.
struct PanelLauncherMenus : ::testing::Test {
    morrin_panel_test::Shims shims{"tanvo-launch"};
    panel_testing::Ipc_Peer compositor;
    testkit::Temp_Dir home;
    mp::Panel p;
    // Positions in the scanned app list, unknown until SetUp has looked them up.
    int browser = -1, plain = -1;
    void SetUp() override {
        fs::create_directories(home.path / ".local/share/applications");
        fs::create_directories(home.path / "cfg/tanvo");
        std::ofstream(home.path / ".local/share/applications/org.example.Browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser\nStartupWMClass=browser-window\n"
               "Categories=Network;WebBrowser;\n";
        std::ofstream(home.path / ".local/share/applications/org.example.Plain.desktop")
            << "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n";
        // The environment has to point at the temporary folders before the launcher opens below,
        // or the real home's apps and settings would be used.
        shims.env.set("HOME", home.path.string());
        shims.env.set("XDG_CONFIG_HOME", (home.path / "cfg").string());
        shims.env.set("XDG_DATA_DIRS", (home.path / "none").string());
        shims.env.unset("TANVOSOCK");
        shims.env.unset("TANVOSOCK_FALLBACK");
        // Commands for the compositor go to the test's peer, which records them for the checks.
        p.ipc.path = compositor.path;
        // The tests start with the launcher open, which the later check on Escape relies on.
        mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
        auto apps = appdb::apps();
        browser = int(appdb::app_for_id(*apps, "org.example.Browser").value_or(-1));
        plain = int(appdb::app_for_id(*apps, "org.example.Plain").value_or(-1));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // index of -1.
        ASSERT_GE(browser, 0);
        ASSERT_GE(plain, 0);
    }
    void TearDown() override { appdb::scan_apps(false); }
    void open_menu(int app) {
        // The pointer is set before the message because opening the menu takes its place from it.
        p.px = 300;
        p.py = 200;
        mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Menu, .num = app});
    }
    std::string file(const fs::path& f) const {
        std::ifstream in(f);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PanelLauncherMenus, EachRowActsOnTheMenusAppAndClosesIt) {
    fs::path dock = home.path / "cfg/tanvo/dock.conf";
    std::ofstream(dock) << "# the dock\nsize = 48\npins = a\n";
    open_menu(browser);
    EXPECT_EQ(p.launcher.lmenu_idx, browser);
    EXPECT_EQ(p.launcher.lmenu_x, 300);
    EXPECT_EQ(p.launcher.lmenu_y, 200);
    // The message names no app: the row acts on the one whose menu is open, then sets lmenu_idx
    // back to -1. That is why the menu is opened again before each further row.
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Dock_Pin});
    EXPECT_EQ(p.launcher.lmenu_idx, -1);
    EXPECT_EQ(file(dock), "# the dock\nsize = 48\npins = a,org.example.Browser\n");
    // The command reaches the peer through its socket, so the test waits for it instead of
    // checking once. The list must hold exactly this one command.
    EXPECT_TRUE(testkit::wait_for([&] {
        return compositor.commands_seen() == std::vector<std::string>{"restart docks"};
    })) << "the compositor starts its docks again on the new pins";

    open_menu(browser);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Panel_Pin});
    EXPECT_EQ(p.pinned, std::vector<std::string>{"browser-window"}) << "pinned by its window class";
    EXPECT_NE(file(home.path / "cfg/tanvo/config.json").find("browser-window"), std::string::npos);
    open_menu(browser);
    // The same message pins and unpins, depending on whether the key is already in the list.
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Panel_Pin});
    EXPECT_TRUE(p.pinned.empty()) << "and unpinned again";

    open_menu(plain);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Desktop});
    EXPECT_EQ(p.launcher.lmenu_idx, -1);
    // The desktop entry is copied unchanged under its own file name. SetUp makes no Desktop
    // folder, so the row has to work without one.
    EXPECT_EQ(file(home.path / "Desktop/org.example.Plain.desktop"),
              file(home.path / ".local/share/applications/org.example.Plain.desktop"));

    // No menu open, or one of an app since gone: nothing happens.
    std::string before = file(dock);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Dock_Pin});
    // Only two apps are installed, so 99 stands for an index left over from a longer list. It must
    // write nothing and still be cleared to -1.
    p.launcher.lmenu_idx = 99;
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Item_Dock_Pin});
    EXPECT_EQ(file(dock), before);
    EXPECT_EQ(p.launcher.lmenu_idx, -1);

    // Escape closes only the menu; the launcher's closing closes it too.
    open_menu(plain);
    // Escape goes to the open menu first, so the launcher behind it stays open.
    mp::launcher_key(p, mp::Launcher_Key::Escape);
    EXPECT_EQ(p.launcher.lmenu_idx, -1);
    EXPECT_TRUE(p.launcher_open);
    open_menu(plain);
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Close});
    EXPECT_EQ(p.launcher.lmenu_idx, -1);
}

TEST_F(PanelLauncherMenus, StartMenuCategoriesAndStars) {
    EXPECT_EQ(p.launcher.category, "All") << "the panel starts on All";
    mp::update(p, 0, {.kind = mp::Kind::Start_Category, .num = 13});
    EXPECT_EQ(p.launcher.category, "Other");
    // Categories are chosen by index and 13 is the last. An index on either side of the range
    // leaves the current choice alone.
    for (int bad : {14, -1, 1000}) {
        mp::update(p, 0, {.kind = mp::Kind::Start_Category, .num = bad});
        EXPECT_EQ(p.launcher.category, "Other") << bad;
    }
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Close});
    mp::update(p, 0, {.kind = mp::Kind::Launcher_Open});
    EXPECT_EQ(p.launcher.category, "Other") << "kept while the panel runs";

    fs::path conf = home.path / "cfg/tanvo/launcher.conf";
    // The file starts with no pins line, only a key that begins with the same word, so the first
    // star has to add a line instead of changing that one.
    std::ofstream(conf) << "launcher_mode = startmenu\npins_order = manual\n";
    mp::update(p, 0, {.kind = mp::Kind::Start_Pin, .num = plain});
    mp::update(p, 0, {.kind = mp::Kind::Start_Pin, .num = browser});
    // Pins keep the order in which they were starred.
    EXPECT_EQ(p.launcher.settings.pins, (std::vector<std::string>{"org.example.Plain", "org.example.Browser"}));
    mp::update(p, 0, {.kind = mp::Kind::Start_Pin, .num = plain});
    mp::update(p, 0, {.kind = mp::Kind::Start_Pin, .num = 99});
    // The second star on the plain app takes it out again and the index 99 is ignored, which
    // leaves the browser alone. The two settings written by hand are untouched.
    EXPECT_EQ(file(conf), "launcher_mode = startmenu\npins_order = manual\npins = org.example.Browser\n");
}

}  // namespace
