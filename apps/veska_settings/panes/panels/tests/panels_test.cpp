// The Panels pane's state and messages: bars patched in their files as they are now,
// applets moved between zones, a layout tried with its countdown, earlier layouts put back
// or forgotten by their stamp, and the launcher's style.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/testing/kit.hpp"

namespace panels_test {

using namespace settings_test;
namespace fs = std::filesystem;
using panelconf::Zone;

namespace {

// Gives the file's raw text, so a test can check comment lines that a parsed bar wouldn't show. A
// file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Members are destroyed in reverse order, so the runtime goes before the state it works on, and
// the folder goes last. The runtime stays empty until start() is called, so a test must call it
// before sending anything.
struct Panels_Test : ::testing::Test {
    Config_Dir c;
    State s;
    std::unique_ptr<Runtime> rt;
    void SetUp() override {
        s.conf_dir = c.tanvo().string();
        s.compositor_conf = (c.tanvo() / "compositor.conf").string();
        fs::create_directories(c.tanvo() / "panels");
    }
    // The files must be written before panels_load reads them, and the state loaded before the
    // runtime begins. The reference returned is to the pane inside s, so it shows the effect of
    // later messages without being fetched again.
    Panels_Pane& start(const std::string& order, std::vector<std::pair<std::string, std::string>> bars) {
        c.write("panels.conf", "order = " + order + "\n");
        for (auto& [name, text] : bars) c.write("panels/" + name + ".conf", text);
        panels_load(s);
        rt = std::make_unique<Runtime>(s, update);
        return s.panels;
    }
    // Reads the file afresh on each call, so checks made with it see what was written to disk and
    // not only what the pane holds. The result is dereferenced unchecked: the bar's file has to
    // exist.
    panelconf::Bar bar(const std::string& name) { return *panelconf::read_bar(s.conf_dir, name); }
    Msg applet(Panel_Applet_Kind k, Zone z, int index, std::string id = {}) {
        // An empty id is sent as 0 and nothing is carried. Any other id is held by carry() until
        // the message's handler takes it, which is what the carried_count() checks rely on.
        return Msg{Panel_Applet{k, z, index, id.empty() ? 0 : carry(std::move(id))}};
    }
    Msg layout(Panel_Layout_Kind k, int index = 0, int gen = 0, std::string snapshot = {}) {
        // The snapshot's stamp travels the same way as an applet's id: 0 for none, otherwise a
        // carried string to be taken once.
        return Msg{Panel_Layout{k, index, gen, snapshot.empty() ? 0 : carry(std::move(snapshot))}};
    }
};

TEST_F(Panels_Test, BarSettingsArePatchedIntoTheFileAsItIsNow) {
    Panels_Pane& p =
        start("panel, dock, side", {{"panel", "# mine\nedge = top\n"}, {"dock", "style = dock\n"}, {"side", ""}});
    ASSERT_EQ(p.bars.size(), 3u);
    // Picks are clamped to the list: with three bars, -5 selects index 0 and 99 selects index 2.
    rt->send(Msg{Panel_Pick{-5}});
    EXPECT_EQ(p.bar_selected, 0);
    rt->send(Msg{Panel_Pick{99}});
    EXPECT_EQ(p.bar_selected, 2);

    rt->send(Msg{Panel_Pick{1}});
    // The size limits depend on the bar's style: 10 on a dock becomes 32, while 500 on an ordinary
    // bar becomes 72.
    rt->send(Msg{Panel_Size{10}});  // a dock's least
    EXPECT_EQ(bar("dock").size, 32);
    rt->send(Msg{Panel_Pick{0}});
    rt->send(Msg{Panel_Size{500}});  // a bar's most
    EXPECT_EQ(bar("panel").size, 72);
    // The bar's own comment line survives, because a setting is patched into the text and the file
    // isn't written anew from the parsed bar.
    EXPECT_TRUE(slurp(c.tanvo() / "panels/panel.conf").starts_with("# mine\n"));

    // Changed by another program since the last reload: that change stays.
    c.write("panels/panel.conf", "edge = left\nbackground = dark\n");
    // Rows are limited too, so 9 is stored as 3. The edge and background written just above were
    // never loaded into the pane, so finding them afterwards shows that the patch started from the
    // file.
    rt->send(Msg{Panel_Set{Panel_Field::Rows, 9}});
    EXPECT_EQ(bar("panel").lanes, 3);
    EXPECT_EQ(bar("panel").edge, panelconf::Edge::Left);
    EXPECT_EQ(panelconf::first_option(bar("panel"), "background"), "dark");
    // Changing the kind to 1 changes more than the style: the bar also floats, shrinks to fit and
    // stops reserving its space.
    rt->send(Msg{Panel_Set{Panel_Field::Kind, 1}});
    panelconf::Bar dock = bar("panel");
    EXPECT_EQ(dock.style, panelconf::Style::Dock);
    EXPECT_TRUE(dock.floating);
    EXPECT_EQ(dock.length, panelconf::Length::Fit);
    EXPECT_FALSE(dock.exclusive);
    // A kind of 7 gives an ordinary bar.
    rt->send(Msg{Panel_Set{Panel_Field::Kind, 7}});
    EXPECT_EQ(bar("panel").style, panelconf::Style::Bar);
    // The message carries the index of a choice, and the file gets its value: choice 2 is written
    // as 2.0.
    rt->send(Msg{Panel_Set{Panel_Field::Magnify, 2}});
    EXPECT_EQ(panelconf::first_option(bar("panel"), "magnify_max"), "2.0");
    EXPECT_EQ(p.bars[0], bar("panel"));  // reloaded after each write

    // A bar whose file is gone, or whose name would reach outside the folder, is not written.
    fs::remove(c.tanvo() / "panels/panel.conf");
    EXPECT_FALSE(panels_patch(s, "size = 40"));
    EXPECT_FALSE(fs::exists(c.tanvo() / "panels/panel.conf"));
    // Only the name in memory is changed. From the panels folder, ../x would lead to x.conf one
    // level up, which is the path both checks below look at.
    p.bars[0].name = "../x";
    EXPECT_FALSE(panels_patch(s, "size = 40"));
    EXPECT_FALSE(fs::exists(c.tanvo() / "x.conf"));
    EXPECT_FALSE(fs::exists(c.tanvo() / "panels/../x.conf"));
}

TEST_F(Panels_Test, AppletsMoveWithinAndBetweenZones) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    Panels_Pane& p = start("panel", {{"panel", "start = launcher, taskbar\ncenter = clock\nend = tray\n"}});
    // Zones 0, 1 and 2 are start, center and end. The clock is the last applet in its zone, so
    // moving it down carries it over to the next zone, ahead of the tray.
    rt->send(applet(Panel_Applet_Kind::Down, Zone::Center, 0));  // to the front of the end zone
    EXPECT_TRUE(bar("panel").zones[1].empty());
    EXPECT_EQ(bar("panel").zones[2], (std::vector<std::string>{"clock", "tray"}));
    rt->send(applet(Panel_Applet_Kind::Up, Zone::Start, 0));  // nowhere to go
    // Had the Up before this changed anything, this swap would not give taskbar, launcher from
    // launcher, taskbar.
    rt->send(applet(Panel_Applet_Kind::Down, Zone::Start, 0));
    EXPECT_EQ(bar("panel").zones[0], (std::vector<std::string>{"taskbar", "launcher"}));
    rt->send(applet(Panel_Applet_Kind::Up, Zone::End, 0));  // to the end of the center zone
    EXPECT_EQ(bar("panel").zones[1], (std::vector<std::string>{"clock"}));
    // Index 5 is past the two applets in the zone and removes nothing. Index 0 then removes the
    // taskbar, which leaves the launcher.
    rt->send(applet(Panel_Applet_Kind::Remove, Zone::Start, 5));
    rt->send(applet(Panel_Applet_Kind::Remove, Zone::Start, 0));
    EXPECT_EQ(bar("panel").zones[0], (std::vector<std::string>{"launcher"}));

    rt->send(applet(Panel_Applet_Kind::Open, Zone::End, 0));
    EXPECT_TRUE(p.applet_chooser_open);
    // An id with a space and a slash is refused, so the end zone still holds the tray alone.
    rt->send(applet(Panel_Applet_Kind::Add, Zone::Start, 0, "bad id/x"));
    EXPECT_EQ(bar("panel").zones[2], (std::vector<std::string>{"tray"}));
    rt->send(applet(Panel_Applet_Kind::Open, Zone::End, 0));
    // The message says Start, but the chooser was opened for End, and that is where the applet
    // goes, after the tray. A successful add also closes the chooser.
    rt->send(applet(Panel_Applet_Kind::Add, Zone::Start, 0, "org.Example.Clock-2"));  // the chooser's zone
    EXPECT_EQ(bar("panel").zones[2], (std::vector<std::string>{"tray", "org.Example.Clock-2"}));
    EXPECT_FALSE(p.applet_chooser_open);

    rt->send(Msg{Panel_Option{12, 2}});  // taskbar.mode: its name
    EXPECT_EQ(panelconf::option_value(bar("panel"), "taskbar.mode"), "title");
    rt->send(Msg{Panel_Option{0, 0}});  // clock.weather off
    EXPECT_EQ(panelconf::option_value(bar("panel"), "clock.weather"), "false");
    rt->send(Msg{Panel_Option{12, 9}});  // not a choice: nothing
    EXPECT_EQ(panelconf::option_value(bar("panel"), "taskbar.mode"), "title");
    // Every id sent above was taken, the refused one included; one left behind would raise the
    // count.
    EXPECT_EQ(carried_count(), held_before);
}

TEST_F(Panels_Test, AddingAndRemovingBars) {
    Panels_Pane& p = start("panel", {{"panel", "outputs = HDMI-A-1\n"}});
    rt->send(Msg{Panel_Remove{}});  // the only bar stays
    EXPECT_EQ(p.bars.size(), 1u);
    rt->send(Msg{Panel_Add_Open{true}});
    // Adding closes the chooser and selects the new bar, at index 1. It copies the outputs of the
    // bar that was selected before.
    rt->send(Msg{Panel_Add{panelconf::Shape::Dock}});
    EXPECT_FALSE(p.add_chooser_open);
    ASSERT_EQ(p.bars.size(), 2u);
    EXPECT_EQ(p.bar_selected, 1);
    EXPECT_EQ(p.bars[1].outputs, "HDMI-A-1");  // the selected bar's screens
    // This removes the selected bar, index 1 of two. The selection has to fall back to 0, or it
    // would point past the end of the list.
    rt->send(Msg{Panel_Remove{}});
    EXPECT_EQ(p.bars.size(), 1u);
    EXPECT_EQ(p.bar_selected, 0);
}

TEST_F(Panels_Test, ATrialGoesBackAfterFifteenTicksUnlessKept) {
    // One bar on the left edge differs from the layout tried below in its number of bars, so a
    // return to it can't be mistaken for the trial.
    Panels_Pane& p = start("panel", {{"panel", "edge = left\n"}});
    rt->send(layout(Panel_Layout_Kind::Open));
    EXPECT_TRUE(p.layouts_open);
    rt->send(layout(Panel_Layout_Kind::Try, int(panelconf::Preset::Tanvo)));
    EXPECT_FALSE(p.layouts_open);
    EXPECT_EQ(p.trial_title, "Tanvo");
    EXPECT_EQ(p.bars.size(), 2u);
    std::string snap = p.trial_snapshot;
    ASSERT_FALSE(snap.empty());
    rt->send(layout(Panel_Layout_Kind::Open));  // not during a trial
    EXPECT_FALSE(p.layouts_open);
    // Ticks come once a second, so 14000 ms takes the count from 15 to 1 and the tried layout is
    // still in place.
    rt->advance(14000);
    EXPECT_EQ(p.trial_seconds, 1);
    EXPECT_EQ(p.bars.size(), 2u);
    rt->advance(1000);  // the fifteenth tick: back, and the copy is forgotten
    EXPECT_TRUE(p.trial_snapshot.empty());
    ASSERT_EQ(p.bars.size(), 1u);
    EXPECT_EQ(p.bars[0].edge, panelconf::Edge::Left);
    EXPECT_TRUE(panelconf::snapshot_list(s.conf_dir).empty());

    // Kept: later ticks, and ticks of the earlier trial, do nothing.
    int old_gen = p.trial_gen;
    rt->send(layout(Panel_Layout_Kind::Try, int(panelconf::Preset::Minimal)));
    // Each trial has its own generation number. A tick bearing the earlier one is ignored, so the
    // new countdown stays at 15 and isn't shortened by a timer left from before.
    rt->send(layout(Panel_Layout_Kind::Tick, 0, old_gen));  // stale
    EXPECT_EQ(p.trial_seconds, 15);
    rt->advance(3000);
    rt->send(layout(Panel_Layout_Kind::Keep));
    // 3 seconds before Keep and 20 after it run well past 15, so a countdown still alive would
    // have put the left-edge bar back by now.
    rt->advance(20000);
    EXPECT_EQ(panelconf::read_order(s.conf_dir), (std::vector<std::string>{"panel"}));
    EXPECT_EQ(p.bars[0].edge, panelconf::Edge::Top);
    EXPECT_EQ(panelconf::snapshot_list(s.conf_dir).size(), 1u);  // among the earlier layouts
}

TEST_F(Panels_Test, EarlierLayoutsByTheirStamp) {
    const std::size_t held_before = carried_count();  // other tests in this process may hold some
    Panels_Pane& p = start("panel", {{"panel", "edge = left\n"}});
    auto first = panelconf::snapshot_save(s.conf_dir, "Tanvo");
    ASSERT_TRUE(first);
    // Written without a reload, so the pane still holds the left edge while the disk has the right
    // one. Restoring the first snapshot brings back left and adds a second snapshot.
    c.write("panels/panel.conf", "edge = right\n");
    rt->send(layout(Panel_Layout_Kind::Restore, 0, 0, *first));
    EXPECT_EQ(p.bars[0].edge, panelconf::Edge::Left);
    auto list = panelconf::snapshot_list(s.conf_dir);
    ASSERT_EQ(list.size(), 2u);                                                 // the one replaced was saved first
    rt->send(layout(Panel_Layout_Kind::Restore, 0, 0, "1999-01-01_00-00-00"));  // not there
    EXPECT_TRUE(p.layout_message.empty());

    // Forgetting asks first, and forgets the one asked about.
    rt->send(layout(Panel_Layout_Kind::Forget_Ask, 0, 0, *first));
    EXPECT_EQ(p.forget_asked, *first);
    EXPECT_EQ(panelconf::snapshot_list(s.conf_dir).size(), 2u);
    rt->send(layout(Panel_Layout_Kind::Forget_Cancel));
    // Cancelling cleared the stamp that was asked about, and Forget acts on that stamp alone, so
    // both snapshots remain.
    rt->send(layout(Panel_Layout_Kind::Forget));  // nothing asked: nothing
    EXPECT_EQ(panelconf::snapshot_list(s.conf_dir).size(), 2u);
    rt->send(layout(Panel_Layout_Kind::Forget_Ask, 0, 0, *first));
    rt->send(layout(Panel_Layout_Kind::Forget));
    list = panelconf::snapshot_list(s.conf_dir);
    ASSERT_EQ(list.size(), 1u);
    // The snapshot left is the one that Restore made of the layout it replaced.
    EXPECT_NE(list[0].name, *first);
    // Restoring an unknown stamp must take its carried string as well, or the count would end one
    // higher.
    EXPECT_EQ(carried_count(), held_before);
}

TEST_F(Panels_Test, LauncherStyle) {
    c.write("launcher.conf", "launcher_mode =  start  \n");
    Panels_Pane& p = start("panel", {{"panel", ""}});
    // Spaces around the value are dropped before it is compared, so this reads as style 1.
    EXPECT_EQ(p.launcher_style, 1);
    c.write("launcher.conf", "launcher_mode = Start\n");
    panels_load(s);
    // The comparison minds case: Start with a capital isn't recognised and falls back to style 0.
    EXPECT_EQ(p.launcher_style, 0);
    s.shortcuts.super_tap = 0;
    rt->send(Msg{Launcher_Style_Set{1}});
    EXPECT_EQ(conf::get(s.conf_dir + "/launcher.conf", "launcher_mode"), "startmenu");
    // Choosing style 1 also moves super_tap from 0 to 1.
    EXPECT_EQ(s.shortcuts.super_tap, 1);
    s.shortcuts.super_tap = 3;
    rt->send(Msg{Launcher_Style_Set{0}});
    EXPECT_EQ(conf::get(s.conf_dir + "/launcher.conf", "launcher_mode"), "spotlight");
    // A super_tap of 3 is left alone when the style goes back to 0, so changing the launcher
    // doesn't overwrite that setting.
    EXPECT_EQ(s.shortcuts.super_tap, 3);
}

}  // namespace

}  // namespace panels_test
