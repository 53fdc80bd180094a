// The update step over private settings folders: what each choice writes, the job it
// hands the desktop, the panel layouts with their undo, the wallpapers and the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_welcome {
namespace {

// A file that doesn't exist reads as an empty string, so tests that need to tell missing from
// empty use fs::exists. Binary mode keeps the bytes as written for the exact comparisons.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The order of members is the order of setup: the folder, then the guards that point into it, then
// the state. The constructor's body puts both files in place before init() reads them.
struct Fixture {
    testkit::Temp_Dir dir{"welcome"};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (dir.path / "cache").string()};
    testkit::Env_Guard sock{"TANVOSOCK", nullptr};
    State s;
    explicit Fixture(const std::string& appearance = "", const std::string& compositor = "") {
        put(conf("appearance.conf"), appearance);
        put(conf("compositor.conf"), compositor);
        s = init();
        // Whatever init() listed is dropped, so that wallpaper indices and counts depend on
        // nothing but what a test adds.
        s.walls.clear();
    }
    fs::path conf(const char* name) const { return dir.path / "config/tanvo" / name; }
    // update() changes s in place and returns the command without running it. A test can look at
    // the job, or hand it to a runtime as the last test does.
    Cmd send(Msg m) { return update(s, std::move(m)); }
};

// The tell job a command is, with its data; null when it is something else.
const Tell_Job* tell_of(const Cmd& c) {
    // The work function is compared before the data is touched, as the data can be read as a
    // Tell_Job only when the job is a tell.
    if (c.core.kind != veska::Cmd_Kind::Job || c.core.work != tell_work) return nullptr;
    return veska::job_peek<Tell_Job>(c.core.data);
}

TEST(Welcome_Update, GoStaysInsideThePages) {
    Fixture f;
    f.send(msg::Go{-1});
    EXPECT_EQ(f.s.page_at, 0);
    f.send(msg::Go{3});
    EXPECT_EQ(page(f.s), Page::Look);
    // From page 3 this asks for 13. There are six pages without Screens, so it stops at index 5,
    // Ready.
    f.send(msg::Go{10});
    EXPECT_EQ(page(f.s), Page::Ready);
    f.send(msg::Go{1});
    EXPECT_EQ(page(f.s), Page::Ready);
}

TEST(Welcome_Update, LookChoicesWriteTheirKeysAndTellWithGtk) {
    struct Case {
        Msg m;
        std::string want;  // appearance.conf afterwards
    };
    // A single choice writes all four keys, the ones not chosen with the values in use: dim,
    // 4cbf73 and frosted on a file that sets none. Accent -1 is the grey 8a8a8a, outside the
    // numbered ones. Glass runs from 0, clear, to 2, solid, and is clamped, so 5 becomes solid and
    // -3 clear.
    const Case cases[] = {
        {msg::Set_Accent{-1}, "theme = dim\ndark = true\naccent = 8a8a8a\nglass = frosted\n"},
        {msg::Set_Accent{12}, "theme = dim\ndark = true\naccent = 64748b\nglass = frosted\n"},
        {msg::Set_Accent{0}, "theme = dim\ndark = true\naccent = 3399ff\nglass = frosted\n"},
        {msg::Set_Glass{5}, "theme = dim\ndark = true\naccent = 4cbf73\nglass = solid\n"},
        {msg::Set_Glass{-3}, "theme = dim\ndark = true\naccent = 4cbf73\nglass = clear\n"},
        {msg::Set_Style{Style::Light}, "theme = light\ndark = false\naccent = 4cbf73\nglass = frosted\n"},
        {msg::Set_Style{Style::Dark}, "theme = dark\ndark = true\naccent = 4cbf73\nglass = frosted\n"},
    };
    for (const Case& c : cases) {
        // cursor_size is a key Welcome doesn't set; its line has to survive, with the new ones
        // added after it.
        Fixture f("cursor_size = 24\n");
        Cmd cmd = f.send(c.m);
        EXPECT_EQ(slurp(f.conf("appearance.conf")), "cursor_size = 24\n" + c.want) << c.want;
        const Tell_Job* t = tell_of(cmd);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->gtk);
        EXPECT_EQ(t->commands, "");
    }
    // A theme that is none of the three keeps its lines.
    Fixture f("theme = high_contrast\ndark = true\naccent = 111111\n");
    // With style_known false, theme and dark must not be written, or choosing an accent would
    // replace the user's theme with the style shown in its stead. accent is changed where it
    // stands and glass, missing until now, is added.
    ASSERT_FALSE(f.s.style_known);
    f.send(msg::Set_Accent{3});
    EXPECT_EQ(slurp(f.conf("appearance.conf")),
              "theme = high_contrast\ndark = true\naccent = f2b340\nglass = frosted\n");
}

TEST(Welcome_Update, CompositorChoicesWriteTheirKeyAndTellWithout) {
    Fixture f("", "gaps = 8\ndefault_layout = tiling\n");
    // A key already in the file is changed on its own line and "gaps = 8" is kept; keys not there
    // yet, such as glow further down, are added at the end.
    Cmd c = f.send(msg::Set_Tiling{false});
    EXPECT_EQ(slurp(f.conf("compositor.conf")), "gaps = 8\ndefault_layout = floating\n");
    const Tell_Job* t = tell_of(c);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->gtk);
    // Besides the default in the file, workspaces 1 to 9 each get a command of their own. The glow
    // choice below needs none, so its commands are empty.
    EXPECT_EQ(t->commands,
              "ws-layout 1 floating\nws-layout 2 floating\nws-layout 3 floating\nws-layout 4 floating\n"
              "ws-layout 5 floating\nws-layout 6 floating\nws-layout 7 floating\nws-layout 8 floating\n"
              "ws-layout 9 floating\n");
    EXPECT_FALSE(f.s.tiling);
    c = f.send(msg::Set_Glow{true});
    ASSERT_TRUE(tell_of(c));
    EXPECT_EQ(tell_of(c)->commands, "");
    c = f.send(msg::Set_Desk_Icons{false});
    ASSERT_TRUE(tell_of(c));
    EXPECT_EQ(slurp(f.conf("compositor.conf")),
              "gaps = 8\ndefault_layout = floating\nglow = true\ndesktop_icons = false\n");
    EXPECT_TRUE(f.s.glow);
    EXPECT_FALSE(f.s.desk_icons);
}

TEST(Welcome_Update, LayoutsTheirUndoAndTheDesktopStyle) {
    Fixture f;
    const fs::path panels = f.conf("panels.conf");
    f.send(msg::Choose_Layout{std::uint8_t(panelconf::Preset::Tanvo)});
    ASSERT_FALSE(f.s.put_back[0].empty()) << "the first change keeps what was there";
    EXPECT_EQ(f.s.layout_chosen[0], int(panelconf::Preset::Tanvo));
    const std::string first = f.s.put_back[0];
    // Read now, while the saved copy is there, to compare with panels.conf after the undo.
    // put_back holds the name of the folder under panels-saved, not a path.
    const std::string before = slurp(f.conf(("panels-saved/" + first + "/panels.conf").c_str()));
    // The undo must lead back to the state before the first choice. A second snapshot here would
    // save Tanvo, and Put_Back would stop there.
    f.send(msg::Choose_Layout{std::uint8_t(panelconf::Preset::Minimal)});
    EXPECT_EQ(f.s.put_back[0], first) << "no second snapshot";
    EXPECT_EQ(f.s.layout_chosen[0], int(panelconf::Preset::Minimal));
    f.send(msg::Put_Back{});
    EXPECT_TRUE(f.s.put_back[0].empty());
    EXPECT_EQ(slurp(panels), before);
    EXPECT_EQ(f.s.layout_chosen[0], int(panelconf::Preset::Traditional))
        << "what was there, a fresh setup's layout, is the Traditional one";
    // Put_Back emptied the slot, so this choice counts as a first change again and has to save
    // what it replaces.
    f.send(msg::Choose_Layout{std::uint8_t(panelconf::Preset::Side_Bar)});
    EXPECT_FALSE(f.s.put_back[0].empty()) << "a new snapshot after the undo";

    // The style in use: nothing at all.
    const std::string look = slurp(f.conf("appearance.conf"));
    // Style 0 is already in use. Applying it again could overwrite choices made since, so no file
    // may change and no command may come back.
    Cmd c = f.send(msg::Set_Desk_Style{0});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(fs::exists(f.conf("styles")));
    EXPECT_EQ(slurp(f.conf("appearance.conf")), look);

    // A style rewrites settings as well as panels, so the state must be read again: the accent
    // goes from the default 4cbf73 to 8a8a8a and super_tap from 0 to 1. Index 1 of layout_chosen
    // and put_back belongs to this style, index 0 to the other.
    c = f.send(msg::Set_Desk_Style{1});
    ASSERT_TRUE(tell_of(c));
    EXPECT_TRUE(tell_of(c)->gtk);
    EXPECT_EQ(f.s.desk_style, 1);
    EXPECT_EQ(f.s.accent, "8a8a8a") << "the settings are read again";
    EXPECT_EQ(f.s.super_tap, 1);
    EXPECT_EQ(f.s.layout_chosen[1], int(panelconf::Preset::Pellet)) << "the style wrote its layout";
    // Put_Back works on the slot of the style in use. With style 1 on and its slot empty it does
    // nothing, and the snapshot in slot 0 waits for its own style.
    f.send(msg::Put_Back{});  // Pellet's slot is empty
    EXPECT_EQ(f.s.layout_chosen[1], int(panelconf::Preset::Pellet));
    EXPECT_FALSE(f.s.put_back[0].empty()) << "Tanvo's slot is kept";
}

// The card of the layout in use is marked from the start: the panel files are a preset's.
TEST(Welcome_Update, TheLayoutInUseIsMarkedAtStart) {
    // Set up without Fixture, as init() is called three times here, each time on different panel
    // files.
    testkit::Temp_Dir dir{"welcome"};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    const std::string conf = (dir.path / "config/tanvo").string();
    fs::create_directories(conf);
    EXPECT_EQ(init().layout_chosen[0], -1) << "no layout yet";
    ASSERT_TRUE(panelconf::apply_preset(conf, panelconf::Preset::Magnifying_Dock));
    EXPECT_EQ(init().layout_chosen[0], int(panelconf::Preset::Magnifying_Dock));
    // The mark comes from comparing the files with the presets, not from a remembered choice, so a
    // changed panels.conf loses it.
    put(fs::path(conf) / "panels.conf", "version = 3\norder = dock\n");
    EXPECT_EQ(init().layout_chosen[0], -1) << "a layout of the user's own";
}

TEST(Welcome_Update, WallpapersPickedThumbsAndRefusedNames) {
    Fixture f;
    // Neither path exists: choosing goes by index and writes the path without opening the picture.
    // With two entries, 2 is the first index past the end.
    f.s.walls = {{"/w/a.png", nullptr}, {"/w/b.png", nullptr}};
    Cmd c = f.send(msg::Set_Wallpaper{1});
    EXPECT_EQ(conf::get(f.conf("appearance.conf").string(), "wallpaper"), "/w/b.png");
    EXPECT_EQ(f.s.wallpaper, "/w/b.png");
    ASSERT_TRUE(tell_of(c));
    EXPECT_FALSE(tell_of(c)->gtk);
    EXPECT_EQ(f.send(msg::Set_Wallpaper{2}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(f.send(msg::Set_Wallpaper{-1}).core.kind, veska::Cmd_Kind::None);

    EXPECT_EQ(f.send(msg::Picked{}).core.kind, veska::Cmd_Kind::None);
    c = f.send(msg::Picked{"/p/mine.jpg"});
    // The command is a batch, so its leaves are taken apart: a new picture needs a thumbnail job
    // as well as the tell, in that order.
    auto leaves = veska_test::cmd_leaves(c.core);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0]->work, thumb_work);
    EXPECT_EQ(leaves[1]->work, tell_work);
    c = f.send(msg::Picked{"/p/mine.jpg"});
    EXPECT_EQ(veska_test::cmd_leaves(c.core).size(), 1u) << "the same picture twice: one wall, one thumbnail job";
    EXPECT_EQ(f.s.walls.size(), 3u);

    // The images are compared as shared pointers, so the later check proves that the first object
    // itself is kept, not an equal one.
    auto img = std::make_shared<veska::Image>();
    img->width = 4;
    f.send(msg::Thumb{"/p/mine.jpg", img});
    EXPECT_EQ(f.s.walls[2].img, img);
    f.send(msg::Thumb{"/p/mine.jpg", std::make_shared<veska::Image>()});
    EXPECT_EQ(f.s.walls[2].img, img) << "a second thumbnail is dropped";
    // A thumbnail may arrive for a path that is no longer in the list; it must pass without
    // effect.
    f.send(msg::Thumb{"/gone.png", img});

    // A name with "#" or a line break would be cut, or set keys of its own: refused.
    const std::string look = slurp(f.conf("appearance.conf"));
    // "/p/a#b.png" would be read back as "/p/a", and the second name would add a line "glass =
    // clear.png". Both must leave the file and the wallpaper in use alone, set a notice and send
    // no tell.
    for (const char* bad : {"/p/a#b.png", "/p/a\nglass = clear.png"}) {
        c = f.send(msg::Picked{bad});
        EXPECT_EQ(slurp(f.conf("appearance.conf")), look) << bad;
        EXPECT_EQ(f.s.wallpaper, "/p/mine.jpg");
        EXPECT_FALSE(f.s.notice.empty());
        for (auto* leaf : veska_test::cmd_leaves(c.core)) EXPECT_NE(leaf->work, tell_work);
    }
    // The next wallpaper that is accepted clears the notice.
    f.send(msg::Set_Wallpaper{0});
    EXPECT_TRUE(f.s.notice.empty());
}

TEST(Welcome_Update, PickerStartsInThePicturesFolder) {
    Fixture f;
    testkit::Env_Guard home("HOME", f.dir.path.string());
    // conf() points into config/tanvo, so the ".." puts the file in the config folder itself,
    // where XDG keeps it. "$HOME" has to be expanded with the guarded HOME above.
    put(f.conf("../user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    Cmd c = f.send(msg::Pick_Wallpaper{});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_EQ(c.core.dialog.folder, (f.dir.path / "Bilder").string());
    EXPECT_EQ(c.core.dialog.title, "A picture for your wallpaper");
    ASSERT_EQ(c.core.dialog.filters.size(), 1u);
    EXPECT_EQ(c.core.dialog.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.webp"}));
    // A path that is neither absolute nor under $HOME is not accepted, so the folder falls back to
    // Pictures in HOME.
    put(f.conf("../user-dirs.dirs"), "XDG_PICTURES_DIR=\"Bilder\"\n");
    EXPECT_EQ(f.send(msg::Pick_Wallpaper{}).core.dialog.folder, (f.dir.path / "Pictures").string());
}

TEST(Welcome_Update, ScreensRestoreAndFinish) {
    Fixture f;
    f.send(msg::Go{10});
    // The count arrives while Ready is shown. Screens goes in before it, making seven pages, and
    // Ready must stay on view.
    f.send(msg::Screens_Counted{2});
    EXPECT_EQ(page(f.s), Page::Ready);
    EXPECT_EQ(f.s.pages.size(), 7u);
    f.send(msg::Go{-10});
    f.send(msg::Set_Restore{true});
    // The restore flow has seven pages too, so the size alone couldn't tell the flows apart; the
    // check of the second page does.
    EXPECT_EQ(f.s.pages.size(), 7u);
    EXPECT_EQ(f.s.pages[1], Page::Restore_Drive);
    f.send(msg::Set_Restore{false});

    // While running is set, Finish must neither quit nor write welcomed. Once it is cleared, the
    // same message does both.
    f.s.running = true;
    EXPECT_EQ(f.send(msg::Finish{}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(fs::exists(f.conf("welcomed")));
    f.s.running = false;
    EXPECT_EQ(f.send(msg::Finish{}).core.kind, veska::Cmd_Kind::Quit);
    EXPECT_TRUE(fs::exists(f.conf("welcomed")));
}

TEST(Welcome_Update, WithoutTheCompositorTheTellSaysSoAndToldArrives) {
    Fixture f;
    veska_test::Cmd_Runtime<State, Msg> rt(f.s, update);
    // Capture has to start before the jobs run, and settle() has to come before the output is
    // read, as the jobs' messages would otherwise be missed.
    testing::internal::CaptureStderr();
    rt.run(f.send(msg::Set_Glow{true}));
    rt.run(f.send(msg::Set_Glow{false}));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tanvo-welcome: the compositor didn't reload\ntanvo-welcome: the compositor didn't reload\n");
    // Told has to arrive for both jobs although neither reached a compositor: a failed tell still
    // reports back. holds_alternative gives a bool, so each match adds 1.
    int told = 0;
    for (const Msg& m : rt.delivered) told += std::holds_alternative<msg::Told>(m);
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace veska_welcome
