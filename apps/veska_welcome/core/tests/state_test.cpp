// The welcome program's first state over private settings folders: the settings read, the
// pages of each flow, the wallpapers on offer, the key bindings, the screen count and a
// restore cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

// Makes the parent folders first, as an ofstream creates the file but not its directories. The
// stream is a temporary, closed at the end of the statement, so the text is written out before a
// following init() reads it.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Member order matters: dir is built first because config takes its path from it, and it is
// destroyed last, after the guards. The two guards given nullptr keep the modifier and shell mode
// of whoever runs the tests from deciding the results.
struct Home {
    testkit::Temp_Dir dir{"welcome"};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    testkit::Env_Guard mod{"TANVO_MOD", nullptr};
    testkit::Env_Guard shell{"TANVO_SHELL", nullptr};
    fs::path conf(const char* name) const { return dir.path / "config/tanvo" / name; }
};

// Screens goes between Wallpaper and Ready, so Ready sits at index 5 without it and at 6 with it.
// The index checks below rest on that.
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

    // set_pages has to keep the page, not the number: with Screens put in ahead of Ready, index 5
    // would now be Screens, so page_at must move to 6.
    s.page_at = 5;  // Ready
    s.screens = 2;
    set_pages(s);
    EXPECT_EQ(s.pages, first_run(true));
    EXPECT_EQ(page(s), Page::Ready);
    EXPECT_EQ(s.page_at, 6);
    // One screen is not enough for the Screens page. Taking it out shifts Ready back from 6 to 5,
    // and page_at goes with it.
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

    // Hello is in both lists, which is why the page shown survives the switch although every page
    // after it is replaced.
    s.restore = true;
    set_pages(s);
    EXPECT_EQ(s.pages, (std::vector<Page>{Page::Hello, Page::Restore_Drive, Page::Restore_Unlock, Page::Restore_Pick,
                                          Page::Restore_Summary, Page::Restoring, Page::Restored}));
    EXPECT_EQ(page(s), Page::Hello) << "switching the flow on Hello stays there";
    s.screens = 2;
    s.page_at = 3;
    set_pages(s);
    EXPECT_EQ(page(s), Page::Restore_Pick) << "a count changes nothing in the restore pages";
    // Restore_Pick has no place in the first-run list, so the page shown can't be kept and Hello
    // is the fallback, as it was when Screens went away.
    s.restore = false;
    set_pages(s);
    EXPECT_EQ(page(s), Page::Hello);

    // page() must not index past the list. screens is still 2 here, so there are seven pages and
    // 99 is read as the last, index 6.
    s.page_at = 99;
    EXPECT_EQ(page(s), Page::Ready) << "clamped";
}

TEST(Welcome_State, SettingsAreReadWithTheirDefaults) {
    // The first two members are the texts of the two files, the rest what init() must make of
    // them. tap is 0 without a known word, 1 for menu and 2 for overview; glass is 1 by default
    // and 2 for solid; desk is 1 for pellet.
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
    // Values are matched exactly, case included: "Pellet" leaves desk at 0 where "pellet" gives 1,
    // and "Yes" turns the icons off. "accent = #3399ff" is cut at the "#" to nothing and falls
    // back to 4cbf73, while "glow = 1 # yes" still leaves the 1. The unknown theme "hc" is shown
    // as Light with style_known false.
    const Case cases[] = {
        {"", "", Style::Dim, true, "4cbf73", 1, false, false, true, 0, 0},
        // Everything from a "#" on is a comment, as every reader of these files takes it.
        {"theme = hc\naccent = #3399ff\nglass = Frosted\n", "desktop_icons = no\n", Style::Light, false, "4cbf73", 1,
         false, false, false, 0, 0},
        {"theme = dark\naccent =\nglass = solid\ndesktop_style = pellet\n",
         "glow = on\ndefault_layout = tiling\ndesktop_icons = Yes\nsuper_tap = overview\n", Style::Dark, true, "4cbf73",
         2, true, true, false, 2, 1},
        {"theme = light\naccent = 3399FF\ndesktop_style = Pellet\n", "glow = 1 # yes\nsuper_tap = menu\n", Style::Light,
         true, "3399FF", 1, true, false, true, 1, 0},
    };
    // A new Home for each case, so that no file of one case is left for the next.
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
        // Home is outside shell mode and no panel files were put there, so neither style has a
        // layout to mark.
        EXPECT_EQ(s.layout_chosen, (std::array<int, 2>{-1, -1}));
        EXPECT_EQ(s.pages, first_run(false));
    }
}

// Started in shell mode before the shell has written the first panel layout, Welcome writes
// it as the shell does and marks it as the one in use; a layout there already is read.
TEST(Welcome_State, TheLayoutInUseIsMarkedFromTheStart) {
    Home h;
    // Has to come after Home, whose own guard clears TANVO_SHELL; declared before it, the "1"
    // would be gone by the time init() runs.
    const testkit::Env_Guard shell("TANVO_SHELL", "1");
    const State fresh = init();
    EXPECT_EQ(fresh.layout_chosen[0], int(panelconf::Preset::Traditional));
    EXPECT_TRUE(fs::exists(h.conf("panels.conf")));
    // Replaces the Traditional files the first init() wrote. The next init() must read Minimal
    // from them and not write the first layout again.
    ASSERT_TRUE(panelconf::apply_preset((h.dir.path / "config/tanvo").string(), panelconf::Preset::Minimal));
    EXPECT_EQ(init().layout_chosen[0], int(panelconf::Preset::Minimal));
    // Nested on purpose: its guards take over from the ones above, giving an empty config folder
    // and no TANVO_SHELL while h is still alive.
    Home other;  // outside shell mode
    EXPECT_EQ(init().layout_chosen[0], -1) << "in classic mode the classic panel's files are left as they are";
    EXPECT_FALSE(fs::exists(other.conf("panels.conf")));
}

TEST(Welcome_State, FoldersKeysAndHost) {
    testkit::Temp_Dir home{"home"};
    testkit::Env_Guard h("HOME", home.path.string());
    {
        // An empty XDG_CONFIG_HOME counts as unset, so the folder comes from HOME. The block ends
        // this guard before Home sets the variable to a folder of its own.
        testkit::Env_Guard empty("XDG_CONFIG_HOME", "");
        EXPECT_EQ(conf_dir(), (home.path / ".config/tanvo").string());
    }
    Home cfg;
    put(cfg.conf("compositor.conf"), "modifier = ctrl\n");
    EXPECT_EQ(init().keys.mod, keybinds::Mod::Ctrl);
    {
        // The variable wins over "modifier = ctrl" in the file, and its value is taken whatever
        // its case.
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
    // Made out of order, as a directory listing has no promised order and walls_in must sort. The
    // extension decides, in either case: b.PNG is in, c.gif and notes.txt are out. The "x" inside
    // is no picture, which shows that the files aren't decoded here and img stays empty.
    for (const char* name : {"b.PNG", "a.webp", "c.gif", "d.jpeg", "notes.txt"}) put(dir.path / name, "x");
    std::vector<std::string> got;
    for (const Wall& w : walls_in(dir.path.string())) {
        got.push_back(fs::path(w.path).filename().string());
        EXPECT_FALSE(w.img);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a.webp", "b.PNG", "d.jpeg"}));
    // A folder that doesn't exist gives an empty list rather than an exception.
    EXPECT_TRUE(walls_in((dir.path / "none").string()).empty());

    EXPECT_EQ(active_outputs(R"([{"name":"A","active":true},{"name":"B","active":false},{"name":"C","active":true}])"),
              2);
    EXPECT_EQ(active_outputs("[]"), 0);
    // -1 keeps an answer that couldn't be read apart from a real count of 0.
    EXPECT_EQ(active_outputs("not json"), -1);
}

TEST(Welcome_State, YesIsExact) {
    // Spaces around the word are dropped, but case is not folded, so "true" passes with spaces and
    // "TRUE" doesn't.
    for (const char* t : {"1", "yes", " true ", "on"}) EXPECT_TRUE(yes(t)) << t;
    for (const char* t : {"Yes", "TRUE", "0", "", "y"}) EXPECT_FALSE(yes(t)) << t;
}

// A whole restore cut short, as the backup tool's mark tells it at the next start: Hello
// says so with the restore flow chosen, the place and the backup it was putting back are
// picked again, and starting fresh lets it go.
struct Cut_Short {
    testkit::Temp_Dir dir{"welcome-unfinished"};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    // The backup tool's mark is kept under the state folder, not the config folder, so this needs
    // a guard as well; mark() below names the same place.
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard shell{"TANVO_SHELL", nullptr};
    // made is in Unix seconds and, read as UTC, gives the 0907 in the snapshot's name.
    const backuptool::Restore_Begun begun{.backups = "/media/u/OLD/Tanvo Backups",
                                          .snapshot = "2026-03-05T0907-b",
                                          .made = 1772701620,
                                          .started = 1772800000,
                                          .files = 140046};
    fs::path mark() const { return dir.path / "state/tanvo/restore-begun.json"; }
};

TEST(Welcome_Unfinished, HelloSaysSoAndThePlaceAndBackupArePickedAgain) {
    Cut_Short f;
    // The mark must be on disk before init(), which is where it is looked for.
    ASSERT_TRUE(backuptool::write_restore_begun(f.begun));
    State s = init();
    ASSERT_TRUE(s.unfinished.has_value());
    EXPECT_EQ(s.unfinished->snapshot, f.begun.snapshot);
    EXPECT_TRUE(s.restore) << "the restore flow is chosen";
    EXPECT_EQ(page(s), Page::Hello);
    EXPECT_EQ(s.pages.back(), Page::Restored);
    EXPECT_EQ(s.folders, std::vector<std::string>{f.begun.backups}) << "the folder it came from is searched";

    // Of the places found, the one it came from, though it isn't the only one.
    std::vector<Drive> found = {{.mount = "/media/u/NEW", .root = "/media/u/NEW/Tanvo Backups", .name = "NEW"},
                                {.mount = "/media/u/OLD", .root = f.begun.backups, .name = "OLD"}};
    (void)update(s, Msg{msg::Drives_Found{found}});
    // Matched by root against the mark's backups folder: entry 0 is another drive, so taking the
    // first would give the wrong one.
    EXPECT_EQ(s.drive, 1);

    // Of its backups, the one it was putting back, though this computer made a newer one.
    s.host = "desk";
    std::vector<Snap> snaps = {{.name = "2026-04-01T1000-a", .host = "desk"},
                               {.name = f.begun.snapshot, .host = "laptop"},
                               {.name = "2026-02-01T1000-c", .host = "laptop"}};
    (void)update(s, Msg{msg::Unlocked{.root = f.begun.backups, .repo = nullptr, .snaps = snaps, .why = ""}});
    EXPECT_EQ(s.snap, 1);
    // Another place's backups are offered as ever.
    (void)update(s,
                 Msg{msg::Unlocked{.root = "/media/u/NEW/Tanvo Backups", .repo = nullptr, .snaps = snaps, .why = ""}});
    // The root differs from the mark's, so the name no longer counts and the choice moves from 1
    // to this computer's own backup at 0.
    EXPECT_EQ(s.snap, 0);
}

TEST(Welcome_Unfinished, TheWordsNameTheBackupAndSayHowToCarryOn) {
    Cut_Short f;
    // The present time is passed in, here three days after the backup, so the wording doesn't hang
    // on when the test runs. The check of the start ends at "at ", leaving the hour unpinned.
    const Unfinished_Words w = unfinished_words(f.begun, f.begun.made + 86400 * 3);
    EXPECT_EQ(w.title, "Your restore didn't finish");
    EXPECT_TRUE(w.text.starts_with("Putting back the backup from 5 Mar at ")) << w.text;
    EXPECT_TRUE(
        w.text.ends_with(" stopped before everything was back. Choose Next to carry on: what came back "
                         "already stays as it is, and the rest comes back."))
        << w.text;
}

TEST(Welcome_Unfinished, StartingFreshLetsItGoAndClosingKeepsIt) {
    for (const bool fresh : {false, true}) {
        Cut_Short f;
        ASSERT_TRUE(backuptool::write_restore_begun(f.begun));
        State s = init();
        // Turning the restore flow off is what gives the mark up. Without it, Finish has to leave
        // the mark, so the next start can offer the restore again.
        if (fresh) (void)update(s, Msg{msg::Set_Restore{false}});
        (void)update(s, Msg{msg::Finish{}});
        EXPECT_EQ(fs::exists(f.mark()), !fresh) << (fresh ? "Start fresh" : "closed on Hello");
        EXPECT_TRUE(fs::exists(f.dir.path / "config/tanvo/welcomed"));
    }
}

TEST(Welcome_Unfinished, WithoutAMarkNothingIsSaid) {
    Cut_Short f;
    // The counterpart to the tests above: with no mark in the state folder, init() must not choose
    // the restore flow or add a folder to search.
    State s = init();
    EXPECT_FALSE(s.unfinished.has_value());
    EXPECT_FALSE(s.restore);
    EXPECT_TRUE(s.folders.empty());
}

}  // namespace
}  // namespace veska_welcome
