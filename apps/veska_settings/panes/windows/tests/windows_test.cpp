// The Windows pane's store: the window-management keys of compositor.conf, the named
// workspaces of workspaces.conf, and their two pauses.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace windows_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fixture only sets the two paths; nothing is read until a test calls load or windows_load, so
// a test can also start with no files at all.
struct Windows_Test : ::testing::Test {
    Config_Dir c;
    State s;
    fs::path comp = c.tanvo() / "compositor.conf", spaces = c.tanvo() / "workspaces.conf";
    void SetUp() override {
        s.conf_dir = c.tanvo().string();
        s.compositor_conf = comp.string();
    }
    // The returned reference is to s.windows itself, which windows_load fills in place, so an
    // earlier reference shows the values of the latest load. A change still waiting for its pause
    // would win over the text given here, so this is for states with nothing waiting.
    Windows_Pane& load(const std::string& compositor) {
        c.write("compositor.conf", compositor);
        windows_load(s);
        return s.windows;
    }
};

TEST_F(Windows_Test, ReadingTheKeys) {
    windows_load(s);  // no file: the defaults
    Windows_Pane d = Windows_Pane{};
    Windows_Pane& w = s.windows;
    EXPECT_EQ(w.layout, d.layout);
    EXPECT_EQ(w.gaps, 8);
    EXPECT_EQ(w.master, 55);
    EXPECT_EQ(w.tiler, 1);
    EXPECT_TRUE(w.overview && w.present && !w.ffm && !w.vrr);
    EXPECT_EQ(w.tearing, 1);

    // Each row is loaded over the one before. A key that a row leaves out must come back as its
    // default and not as the last row's value: the 16 read from 0x10 is gone by the next row,
    // where "wide" is no number and gaps is 8 again.
    struct Case {
        const char* text;
        int gaps, master, modifier, tiler, tearing;
        bool ffm;
    } cases[] = {
        {"gaps = 100\nmaster_ratio = 0.554\n", 40, 55, 0, 1, 1, false},
        {"gaps = -3\nmaster_ratio = 0.555\nmodifier = Alt\n", 0, 56, 0, 1, 1, false},
        {"gaps = 0x10\nmaster_ratio = 0.2\nmodifier = control\n", 16, 30, 2, 1, 1, false},
        {"gaps = wide\nmaster_ratio = half\nmodifier = alt\ntiler_pos = bottom\n", 8, 55, 1, 2, 1, false},
        {"tiler = false\ntiler_pos = bottom\n", 8, 55, 0, 0, 1, false},
        {"allow_tearing = true\ngame_tearing = false\nfocus_follows_mouse = yes\n", 8, 55, 0, 1, 2, true},
        {"game_tearing = no\nfocus_follows_mouse = True\n", 8, 55, 0, 1, 0, true},
        {"focus_follows_mouse = 1 # on\n", 8, 55, 0, 1, 1, true},
        {"focus_follows_mouse = on\n", 8, 55, 0, 1, 1, true},
        {"focus_follows_mouse = sure\n", 8, 55, 0, 1, 1, false},
    };
    // The ratio is rounded to whole percent before it is clamped: 0.554 gives 55, 0.555 gives 56,
    // and 0.2 gives 20, which is raised to 30. Modifier names are matched by case, so "Alt" leaves
    // the default 0 while "alt" gives 1.
    for (const Case& k : cases) {
        Windows_Pane& r = load(k.text);
        EXPECT_EQ(r.gaps, k.gaps) << k.text;
        EXPECT_EQ(r.master, k.master) << k.text;
        EXPECT_EQ(r.modifier, k.modifier) << k.text;
        EXPECT_EQ(r.tiler, k.tiler) << k.text;
        EXPECT_EQ(r.tearing, k.tearing) << k.text;
        EXPECT_EQ(r.ffm, k.ffm) << k.text;
    }
}

TEST_F(Windows_Test, SavingRewritesTheFourteenKeysOnly) {
    load("# mine\nblur = true\n\ngaps = 3\nmodifier = alt\ntiler = false\ntiler_pos = bottom\n");
    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    // Layout has no pause, so the file is written within this send. The value 5 is out of range
    // and is stored as 1, which is written as "tiling".
    rt.send(Msg{Windows_Set{Windows_Field::Layout, 5}});
    // The keys that were there go and all fourteen follow the kept lines as one block. The
    // position "bottom" comes back as "top" because a tiler that is off is held as 0, which has no
    // position.
    EXPECT_EQ(slurp(comp),
              "# mine\nblur = true\n"
              "default_layout = tiling\ngaps = 3\nmaster_ratio = 0.55\nmodifier = alt\ntiler = false\n"
              "tiler_pos = top\nfocus_follows_mouse = false\noverview = true\nallow_tearing = false\n"
              "game_tearing = true\npresentation_time = true\nvrr = false\ngame_output = \nx_primary = \n");
    EXPECT_EQ(rt.held.size(), 1u);  // the compositor is told from a job
    windows_load(s);
    EXPECT_EQ(s.windows.layout, 1);
    EXPECT_EQ(s.windows.tiler, 0);
}

TEST_F(Windows_Test, SlidersAndNamesWaitForTheirOwnPause) {
    windows_load(s);
    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    // Each move starts a delay with a generation of its own, and only the fourth still matches
    // when it ends. The last value, 55, is clamped to 40 on the way in.
    for (int g : {10, 14, 20, 55}) rt.send(Msg{Windows_Set{Windows_Field::Gaps, g}});
    EXPECT_FALSE(fs::exists(comp));
    rt.advance(300);
    veska::text_set(s.windows.space_texts[1], "  Code  ");
    rt.send(Msg{Workspace_Name{1}});  // within the gaps' pause
    // This makes 400 since the last slider move but only 100 since the name was sent, so the gaps
    // are due and the name is not. One shared pause would fail one of the checks below.
    rt.advance(100);
    EXPECT_EQ(conf::get(comp.string(), "gaps"), "40");  // written once, after the last move
    EXPECT_EQ(rt.held.size(), 1u);
    EXPECT_FALSE(fs::exists(spaces));
    rt.advance(300);
    // The blanks typed around the name are trimmed before it is stored, and index 1 is written as
    // workspace 2.
    EXPECT_EQ(slurp(spaces), "# Workspaces (managed by Tanvo Settings)\n2 = Code\n");

    // Closed at once: both still waiting are written.
    rt.send(Msg{Windows_Set{Windows_Field::Master, 70}});
    veska::text_set(s.windows.space_texts[2], "Mail");
    rt.send(Msg{Workspace_Name{2}});
    // No time is advanced after the two changes, so only the close itself can have written them.
    rt.send(Msg{Close_Requested{}});
    EXPECT_EQ(conf::get(comp.string(), "master_ratio"), "0.70");
    EXPECT_EQ(spaces_read(slurp(spaces))[2].name, "Mail");

    // A file changed by another program while a move waits does not take the move back.
    rt.send(Msg{Windows_Set{Windows_Field::Gaps, 2}});
    c.write("compositor.conf", "gaps = 30\nblur = false\n");
    // The reload finds gaps = 30 but keeps the waiting 2. It also keeps the generation, without
    // which the delay already running would be taken for an old one and the 2 never written. The
    // other program's blur line stays, as it is not one of the pane's keys.
    rt.send(Msg{Compositor_Changed{}});
    EXPECT_EQ(s.windows.gaps, 2);
    rt.advance(400);
    EXPECT_EQ(conf::get(comp.string(), "gaps"), "2");
    EXPECT_EQ(conf::get(comp.string(), "blur"), "false");
}

TEST_F(Windows_Test, Workspaces) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    // The lines cover an item that isn't kept (layout), an empty name with a screen, a number
    // given twice where the later name wins, a number past 9, a key that is no number, and a line
    // without "=".
    c.write("workspaces.conf",
            "2 = Code, output=DP-1, layout=tiling\n"
            "5 = , output = HDMI-A-1\n"
            "7 = Old # comment\n7 = New\n"
            "10 = ten\nx = y\n3\n");
    windows_load(s);
    const auto& sp = s.windows.spaces;
    EXPECT_EQ(sp[1], (Space{"Code", "DP-1"}));
    EXPECT_EQ(sp[4], (Space{"", "HDMI-A-1"}));
    EXPECT_EQ(sp[6], (Space{"New", ""}));
    EXPECT_EQ(veska::text_view(s.windows.space_texts[1]), "Code");
    // Workspace 5 has a screen but no name, so its number stands where the name goes. Workspaces
    // with neither get no line.
    EXPECT_EQ(spaces_text(sp),
              "# Workspaces (managed by Tanvo Settings)\n2 = Code, output=DP-1\n5 = 5, output=HDMI-A-1\n7 = New\n");
    EXPECT_EQ(spaces_text({}), "# Workspaces (managed by Tanvo Settings)\n");

    // A name that would end early or start items of its own is refused, and the file stays.
    Runtime rt(s, update);
    rt.hold.push_back(compositor_reload_job);
    // Each of these holds a character that ends a name, a comment or a line in the file. The
    // handler returns before it touches the stored name or starts a pause.
    for (const char* bad : {"a, output=HDMI-A-9", "mine # yes", "two\nlines"}) {
        veska::text_set(s.windows.space_texts[1], bad);
        rt.send(Msg{Workspace_Name{1}});
        EXPECT_TRUE(s.windows.space_refused[1]) << bad;
        EXPECT_EQ(s.windows.spaces[1].name, "Code") << bad;
    }
    // What can be held reads back as typed ("=" among it).
    veska::text_set(s.windows.space_texts[1], "a = b");
    rt.send(Msg{Workspace_Name{1}});
    EXPECT_FALSE(s.windows.space_refused[1]);
    rt.advance(400);
    // The line is split at its first "=" only, so "2 = a = b" reads back with the name "a = b".
    // The screen set earlier is still beside it.
    EXPECT_EQ(spaces_read(slurp(spaces))[1], (Space{"a = b", "DP-1"}));
    // Indexes outside the list must be dropped before they reach the arrays.
    rt.send(Msg{Workspace_Name{9}});
    rt.send(Msg{Workspace_Name{-1}});

    // Homes and screens by their place in the list; past it, none.
    screens::Output a, b;
    a.name = "DP-1", a.make = "Dell", a.model = "U2720", a.serial = "1";
    b.name = "HDMI-A-1";
    rt.send(Msg{Windows_Screens{carry(std::vector<screens::Output>{a, b})}});
    ASSERT_EQ(s.windows.screens.size(), 2u);
    // Choice 0 means no screen, so 2 is the second in the list. A home is saved at once, without
    // an advance, and by connector name.
    rt.send(Msg{Workspace_Home{0, 2}});
    EXPECT_EQ(spaces_read(slurp(spaces))[0].output, "HDMI-A-1");
    rt.send(Msg{Workspace_Home{0, 3}});
    EXPECT_EQ(spaces_read(slurp(spaces))[0].output, "");
    rt.send(Msg{Windows_Screen{Windows_Field::Game_Out, 1}});
    // Unlike a home, the game screen is stored as a token made against the whole list, and
    // resolving it must lead back to the same screen.
    EXPECT_EQ(s.windows.game_out, screens::token(a, s.windows.screens));
    EXPECT_EQ(screens::resolve(s.windows.screens, s.windows.game_out), 0u);
    rt.send(Msg{Windows_Screen{Windows_Field::X_Out, 2}});
    EXPECT_EQ(conf::get(comp.string(), "x_primary"), screens::token(b, s.windows.screens));
    rt.send(Msg{Windows_Screen{Windows_Field::Game_Out, 0}});
    EXPECT_EQ(conf::get(comp.string(), "game_output"), "");
    // The screen list was carried by the message, and the handler must have taken it out again.
    EXPECT_EQ(carried_count(), held_before);
}

}  // namespace

}  // namespace windows_test
