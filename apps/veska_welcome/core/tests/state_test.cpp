// The welcome program's first state over private settings folders: the settings read, the
// pages of each flow, the wallpapers on offer, the key bindings and the screen count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/panelconf/panelconf.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Home {
    testkit::Temp_Dir dir{"welcome"};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    testkit::Env_Guard mod{"TANVO_MOD", nullptr};
    testkit::Env_Guard shell{"TANVO_SHELL", nullptr};
    fs::path conf(const char* name) const { return dir.path / "config/tanvo" / name; }
};

std::vector<Page> first_run(bool screens) {
    std::vector<Page> p = {Page::Hello, Page::Layout, Page::Windows, Page::Look, Page::Wallpaper};
    if (screens) p.push_back(Page::Screens);
    p.push_back(Page::Ready);
    return p;
}

TEST(Welcome_State, PagesFollowTheScreensAndTheFlowKeepingThePageShown) {
    State s;
    set_pages(s);
    EXPECT_EQ(s.pages, first_run(false));
    EXPECT_EQ(s.page_at, 0);

    s.page_at = 5;  // Ready
    s.screens = 2;
    set_pages(s);
    EXPECT_EQ(s.pages, first_run(true));
    EXPECT_EQ(page(s), Page::Ready);
    EXPECT_EQ(s.page_at, 6);
    s.screens = 1;
    set_pages(s);
    EXPECT_EQ(s.pages, first_run(false));
    EXPECT_EQ(s.page_at, 5);

    // On Screens when it goes: back to Hello.
    s.screens = 3;
    set_pages(s);
    s.page_at = 5;
    ASSERT_EQ(page(s), Page::Screens);
    s.screens = 0;
    set_pages(s);
    EXPECT_EQ(page(s), Page::Hello);

    s.restore = true;
    set_pages(s);
    EXPECT_EQ(s.pages, (std::vector<Page>{Page::Hello, Page::Restore_Drive, Page::Restore_Unlock, Page::Restore_Pick,
                                          Page::Restore_Summary, Page::Restoring, Page::Restored}));
    EXPECT_EQ(page(s), Page::Hello) << "switching the flow on Hello stays there";
    s.screens = 2;
    s.page_at = 3;
    set_pages(s);
    EXPECT_EQ(page(s), Page::Restore_Pick) << "a count changes nothing in the restore pages";
    s.restore = false;
    set_pages(s);
    EXPECT_EQ(page(s), Page::Hello);

    s.page_at = 99;
    EXPECT_EQ(page(s), Page::Ready) << "clamped";
}

TEST(Welcome_State, SettingsAreReadWithTheirDefaults) {
    struct Case {
        std::string appearance, compositor;
        Style style;
        bool known;
        std::string accent;
        int glass;
        bool glow, tiling, icons;
        int tap;
        std::uint8_t desk;
    };
    const Case cases[] = {
        {"", "", Style::Dim, true, "4cbf73", 1, false, false, true, 0, 0},
        // Everything from a "#" on is a comment, as every reader of these files takes it.
        {"theme = hc\naccent = #3399ff\nglass = Frosted\n", "desktop_icons = no\n", Style::Light, false, "4cbf73", 1,
         false, false, false, 0, 0},
        {"theme = dark\naccent =\nglass = solid\ndesktop_style = pellet\n",
         "glow = on\ndefault_layout = tiling\ndesktop_icons = Yes\nsuper_tap = overview\n", Style::Dark, true,
         "4cbf73", 2, true, true, false, 2, 1},
        {"theme = light\naccent = 3399FF\ndesktop_style = Pellet\n", "glow = 1 # yes\nsuper_tap = menu\n", Style::Light,
         true, "3399FF", 1, true, false, true, 1, 0},
    };
    for (const Case& c : cases) {
        Home h;
        put(h.conf("appearance.conf"), c.appearance);
        put(h.conf("compositor.conf"), c.compositor);
        State s = init();
        EXPECT_EQ(s.style, c.style) << c.appearance;
        EXPECT_EQ(s.style_known, c.known) << c.appearance;
        EXPECT_EQ(s.accent, c.accent) << c.appearance;
        EXPECT_EQ(s.glass, c.glass) << c.appearance;
        EXPECT_EQ(s.glow, c.glow) << c.compositor;
        EXPECT_EQ(s.tiling, c.tiling) << c.compositor;
        EXPECT_EQ(s.desk_icons, c.icons) << c.compositor;
        EXPECT_EQ(s.super_tap, c.tap) << c.compositor;
        EXPECT_EQ(s.desk_style, c.desk) << c.appearance;
        EXPECT_EQ(s.layout_chosen, (std::array<int, 2>{-1, -1}));
        EXPECT_EQ(s.pages, first_run(false));
    }
}

// Started in shell mode before the shell has written the first panel layout, Welcome writes
// it as the shell does and marks it as the one in use; a layout there already is read.
TEST(Welcome_State, TheLayoutInUseIsMarkedFromTheStart) {
    Home h;
    const testkit::Env_Guard shell("TANVO_SHELL", "1");
    const State fresh = init();
    EXPECT_EQ(fresh.layout_chosen[0], int(panelconf::Preset::Traditional));
    EXPECT_TRUE(fs::exists(h.conf("panels.conf")));
    ASSERT_TRUE(panelconf::apply_preset((h.dir.path / "config/tanvo").string(), panelconf::Preset::Minimal));
    EXPECT_EQ(init().layout_chosen[0], int(panelconf::Preset::Minimal));
    Home other;  // outside shell mode
    EXPECT_EQ(init().layout_chosen[0], -1) << "in classic mode the classic panel's files are left as they are";
    EXPECT_FALSE(fs::exists(other.conf("panels.conf")));
}

TEST(Welcome_State, FoldersKeysAndHost) {
    testkit::Temp_Dir home{"home"};
    testkit::Env_Guard h("HOME", home.path.string());
    {
        testkit::Env_Guard empty("XDG_CONFIG_HOME", "");
        EXPECT_EQ(conf_dir(), (home.path / ".config/tanvo").string());
    }
    Home cfg;
    put(cfg.conf("compositor.conf"), "modifier = ctrl\n");
    EXPECT_EQ(init().keys.mod, keybinds::Mod::Ctrl);
    {
        testkit::Env_Guard mod("TANVO_MOD", "ALT");
        EXPECT_EQ(init().keys.mod, keybinds::Mod::Alt);
    }
    {
        testkit::Env_Guard mod("TANVO_MOD", "");
        EXPECT_EQ(init().keys.mod, keybinds::Mod::Ctrl) << "an empty TANVO_MOD falls back to the file";
    }
    EXPECT_FALSE(init().host.empty());
}

TEST(Welcome_State, WallpapersOnOfferAndTheScreenCount) {
    testkit::Temp_Dir dir{"walls"};
    for (const char* name : {"b.PNG", "a.webp", "c.gif", "d.jpeg", "notes.txt"}) put(dir.path / name, "x");
    std::vector<std::string> got;
    for (const Wall& w : walls_in(dir.path.string())) {
        got.push_back(fs::path(w.path).filename().string());
        EXPECT_FALSE(w.img);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a.webp", "b.PNG", "d.jpeg"}));
    EXPECT_TRUE(walls_in((dir.path / "none").string()).empty());

    EXPECT_EQ(active_outputs(R"([{"name":"A","active":true},{"name":"B","active":false},{"name":"C","active":true}])"),
              2);
    EXPECT_EQ(active_outputs("[]"), 0);
    EXPECT_EQ(active_outputs("not json"), -1);

}

TEST(Welcome_State, YesIsExact) {
    for (const char* t : {"1", "yes", " true ", "on"}) EXPECT_TRUE(yes(t)) << t;
    for (const char* t : {"Yes", "TRUE", "0", "", "y"}) EXPECT_FALSE(yes(t)) << t;
}

}  // namespace
}  // namespace veska_welcome
