// The command line: modes, pages and rows, and the first commands they lead to.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;

namespace {

std::filesystem::path program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-settings";
}

}  // namespace

TEST(Command_Line, PagesAndRows) {
    struct Case {
        std::vector<std::string> args;
        Pane pane;
        int row;
    } cases[] = {
        {{"--page=display"}, Pane::Displays, 0},
        {{"--page", "display"}, Pane::Displays, 0},
        {{"--page=mouse"}, Pane::Devices, 1601},
        {{"--page=Display"}, Pane::Appearance, 0},  // page names are compared exactly
        {{"--page=devices", "--row", " touchpad speed "}, Pane::Devices, 1613},
        {{"--page=devices", "--row=TAP TO CLICK"}, Pane::Devices, 1611},
        {{"--page=a", "--page=sound"}, Pane::Sound, 0},  // the last one wins
        {{"--pagex=sound"}, Pane::Appearance, 0},
        {{"--page"}, Pane::Appearance, 0},  // no value follows
        {{"--page=", "sound"}, Pane::Appearance, 0},
        {{"--page=workspaces", "--row=Speed"}, Pane::Windows, 521},  // a row of another pane leaves the alias's
        {{"--page=wm", "--row=no such row"}, Pane::Windows, 0},
        {{"--row=Wallpaper"}, Pane::Appearance, 311},
        {{"--page=users"}, Pane::Accounts, 2005},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a = {"tanvo-settings"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Page p = pane_for_page(arg_value(a, "--page"));
        EXPECT_EQ(p.pane, c.pane) << testing::PrintToString(c.args);
        EXPECT_EQ(start_row(p.pane, p.row, arg_value(a, "--row")), c.row) << testing::PrintToString(c.args);
    }
}

TEST(Command_Line, ModesWinByNameWhereverTheyStand) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{}, Mode::Window},
        {{"--index"}, Mode::Index},
        {{"--apply-gtk", "--index"}, Mode::Index},
        {{"--effects-demo", "--apply-gtk"}, Mode::Effects_Demo},
        {{"--apply-gtk", "--page=sound"}, Mode::Apply_Gtk},
        {{"--index=1"}, Mode::Window},
        {{"--page", "--index"}, Mode::Index},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a = {"tanvo-settings"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(mode_of(a), c.mode) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(mode_of(std::vector<std::string>{"--index"}), Mode::Window) << "the program's own name is not an option";
}

TEST(Command_Line, EveryModeExitsWithZero) {
    // No desktop to open a window on: the window and the demo fail to start and say so
    // (the window) or not (the demo), and the process still ends with 0.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--index"}, "tanvo-settings index 1\npane\tappearance"},
        {{"--apply-gtk", "--index"}, "tanvo-settings index 1\n"},
        {{"--apply-gtk"}, ""},
        {{"--effects-demo"}, ""},
        {{"--page=sound"}, "tanvo-settings: Platform"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {program().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testkit::run(argv, {"WAYLAND_DISPLAY=", "DISPLAY=", "VESKA_BACKEND="});
        ASSERT_TRUE(WIFEXITED(r.status)) << testing::PrintToString(c.args) << r.output;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << testing::PrintToString(c.args) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << testing::PrintToString(c.args) << r.output;
    }
}

// The highlight's time starts with the window's first frame: a loaded machine that takes
// longer than the fade to show the window still shows the row, lit and scrolled to.
TEST(Command_Line, StartingOnAPageWithARowHighlightsItUntilItsFadeAfterTheFirstFrame) {
    Config_Dir config;
    Args args({"--page=mouse"});
    State s = init();
    EXPECT_EQ(s.pane, Pane::Devices);
    EXPECT_EQ(s.row, 0) << "start sets the row";
    Cmd first = start(s);
    EXPECT_EQ(s.row, 1601);
    std::string t = text(first);
    EXPECT_NE(t.find("batch(batch(job bt_read_job, delay 2000 Bt_Poll{1}), job printers_list_job)"), std::string::npos) << t;
    EXPECT_EQ(t.find("Fade"), std::string::npos) << t;
    auto frames = [&] {
        std::vector<veska::Sub<Msg>> subs;
        subscriptions(s, subs);
        return std::ranges::count_if(subs, [](const auto& sub) { return sub.core.kind == veska::Sub_Kind::Frames; });
    };
    EXPECT_EQ(frames(), 1);

    Runtime rt(s, update);
    rt.hold = {codecs_probe, devices_inputs, devices_layouts, bt_read_job, fonts_list_work, printers_list_job};
    rt.run(std::move(first));
    rt.advance(5000);  // no frame yet
    EXPECT_EQ(s.row, 1601);
    rt.send(Msg{First_Frame{}});
    EXPECT_EQ(frames(), 0) << "one frame is enough";
    rt.send(Msg{First_Frame{}});  // a frame already on its way: no second fade
    EXPECT_EQ(s.fade_gen, 1);
    rt.advance(2199);
    EXPECT_EQ(s.row, 1601);
    rt.advance(1);
    EXPECT_EQ(s.row, 0);
}

// The first frame waits only for the reads it shows: the others (and the programs they
// run) start once it is on screen, each once.
TEST(Command_Line, TheStartRunsTheShownPanesReadsAndTheOthersAfterTheFirstFrame) {
    Config_Dir config;
    const std::string all_later =
        "batch(job codecs_probe, job fonts_list_work, job displays_job, job displays_follow_job, "
        "job windows_screens_job, job devices_inputs, job devices_layouts, job snapshots_probe)";
    struct Case {
        std::vector<std::string> args;
        std::string first, later;
    } cases[] = {
        {{}, "delay 1500 Start_Later", all_later},
        {{"--page=sound"}, "batch(job sound_read_job, delay 1500 Start_Later)", all_later},
        {{"--page=display"}, "batch(job displays_job, job displays_follow_job, delay 1500 Start_Later)",
         "batch(job codecs_probe, job fonts_list_work, job windows_screens_job, job devices_inputs, "
         "job devices_layouts, job snapshots_probe)"},
        {{"--page=recording"}, "batch(job codecs_probe, delay 1500 Start_Later)",
         "batch(job fonts_list_work, job displays_job, job displays_follow_job, job windows_screens_job, "
         "job devices_inputs, job devices_layouts, job snapshots_probe)"},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        State s = init();
        EXPECT_EQ(text(start(s)), c.first) << testing::PrintToString(c.args);
        Runtime rt(s, update);
        rt.hold = {codecs_probe,    fonts_list_work, devices_inputs,   devices_layouts,
                   snapshots_probe, displays_job,    displays_follow_job, windows_screens_job};
        rt.send(Msg{First_Frame{}});
        Cmd later{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
        for (veska::Cmd_Core& job : rt.held) later.core.cmds.push_back(std::move(job));
        rt.held.clear();
        EXPECT_EQ(text(later), c.later) << testing::PrintToString(c.args);
        rt.send(Msg{First_Frame{}});  // a frame already on its way
        rt.send(Msg{Start_Later{}});      // and the start's own time for them
        EXPECT_TRUE(rt.held.empty()) << "started twice: " << testing::PrintToString(c.args);
    }
    {
        // No frame at all (a window on a workspace not shown): the reads start all the same.
        Args args({});
        State s = init();
        Runtime rt(s, update);
        rt.hold = {codecs_probe,    fonts_list_work, devices_inputs,      devices_layouts,
                   snapshots_probe, displays_job,    displays_follow_job, windows_screens_job};
        rt.run(start(s));
        rt.advance(later_ms - 1);
        EXPECT_TRUE(rt.held.empty());
        rt.advance(1);
        EXPECT_EQ(rt.held.size(), 8u);
    }
    Args none({});
    State s = init();
    EXPECT_EQ(s.pane, Pane::Appearance);
    EXPECT_EQ(s.sidebar_width, 250);
    EXPECT_EQ(veska::text_view(s.query), "");
    (void)spent(start(s));
    EXPECT_EQ(s.row, 0);
}
