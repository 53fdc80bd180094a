// The Displays pane's update step and its jobs against a stand-in of the compositor's
// socket (what headless outputs cannot show: several modes of one size, identities, twin
// screens) and against the compositor itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <optional>

#include "sys/files/small_file.hpp"
#include "apps/screens/profiles.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "comp/testing/ipc_client.hpp"

namespace displays_test {

using namespace settings_test;
using screens::Output;

namespace {

// A global because a signal handler can't capture anything, and atomic because the handler changes
// it while the test reads it.
std::atomic<int> hangups{0};

// Writes an output the way the compositor's reply spells it, so the pane's real parser is tested
// too. Nothing is escaped: names and makes given by the tests must be free of quotes and
// backslashes.
std::string json_of(const Output& o) {
    auto mode = [](const screens::Mode& m) {
        return "{\"width\":" + std::to_string(m.width) + ",\"height\":" + std::to_string(m.height) +
               ",\"refresh\":" + std::to_string(m.refresh) + "}";
    };
    std::string modes;
    for (const screens::Mode& m : o.modes) modes += (modes.empty() ? "" : ",") + mode(m);
    // The field has two shapes: plain false, or an object naming the source screen.
    std::string mirror = "false";
    if (o.mirror == screens::Mirror_Kind::Screen) mirror = "{\"kind\":\"screen\",\"output\":\"" + o.mirror_of + "\"}";
    char scale[32];
    std::snprintf(scale, sizeof scale, "%f", o.scale);
    return "{\"name\":\"" + o.name + "\",\"make\":\"" + o.make + "\",\"model\":\"" + o.model + "\",\"serial\":\"" +
           o.serial + "\",\"active\":" + (o.active ? "true" : "false") +
           ",\"primary\":" + (o.primary ? "true" : "false") + ",\"focused\":" + (o.focused ? "true" : "false") +
           ",\"scale\":" + scale + ",\"transform\":\"" + o.transform +
           "\",\"rect\":{\"x\":" + std::to_string(o.rect.x) + ",\"y\":" + std::to_string(o.rect.y) +
           ",\"width\":" + std::to_string(o.rect.w) + ",\"height\":" + std::to_string(o.rect.h) +
           "},\"current_mode\":" + mode(o.mode) + ",\"mirror\":" + mirror + ",\"modes\":[" + modes + "]}";
}

// A screen that is on, at the top edge, with one 60 Hz mode and no make, model or serial. Tests
// that need an identity or more modes fill them in afterwards.
Output screen(std::string name, std::int64_t x, std::int64_t w = 1920, std::int64_t h = 1080) {
    Output o{.name = std::move(name), .active = true};
    o.rect = {x, 0, w, h};
    o.mode = {w, h, 60000};
    o.modes = {o.mode};
    return o;
}

// The compositor's socket as a test wants it: the outputs it lists, and every request it
// was sent, in order ("outputs", or a command's text).
struct Stand_In {
    // Guards `outs` and `log`, which are used both by the answering side and by the test. Tests
    // change `outs` directly only while no request is under way; otherwise they use set().
    std::mutex mu;
    std::vector<Output> outs;
    std::vector<std::string> log;
    // Runs with `mu` already held, so it must change `outs` directly. Calling set() or taken()
    // from it would lock the mutex a second time.
    std::function<void(Stand_In&, const std::string&)> on_command;
    // Declared after the members its handler uses, so they exist before the first request and
    // outlive the last.
    shelltest::Fake_Ipc ipc{[this](const shelltest::Ipc_Request& r) { return answer(r); }};
    // Points the code under test at this socket. It needs ipc.path, so it comes after `ipc`.
    Env sock{"TANVOSOCK", ipc.path};

    explicit Stand_In(std::vector<Output> o) : outs(std::move(o)) {}
    std::string answer(const shelltest::Ipc_Request& r) {
        std::lock_guard lock(mu);
        if (r.type == 3) {
            log.push_back("outputs");
            std::string list;
            for (const Output& o : outs) list += (list.empty() ? "" : ",") + json_of(o);
            return shelltest::ipc_frame(3, "[" + list + "]");
        }
        if (r.type == 0) {
            log.push_back(r.payload);
            if (on_command) on_command(*this, r.payload);
        }
        // Other requests, and commands too, are told they succeeded. A command changes `outs` only
        // if on_command does so, which lets a test keep the screens as they were.
        return shelltest::ipc_frame(r.type, "{\"success\":true}");
    }
    // Empties the log as it returns it, so a check sees just the requests since the last call.
    // Many tests call it once after read() to drop that first request.
    std::vector<std::string> taken() {
        std::lock_guard lock(mu);
        return std::exchange(log, {});
    }
    void set(std::vector<Output> o) {
        std::lock_guard lock(mu);
        outs = std::move(o);
    }
};

struct Pane : ::testing::Test {
    // Comes before the state so that the temporary configuration directory is in place when init()
    // runs.
    Config_Dir config;
    State s = init();
    Runtime rt{s, update};
    // The watch runs until it is stopped, so settle() would have nothing to wait for, and its
    // events would bring reads the tests don't expect. The test of the watch clears this.
    Pane() { rt.hold = {displays_follow_job}; }
    std::string file(const char* name) { return files::read_small_file((config.tanvo() / name).string(), 1 << 20); }
    // The pane reads the screens as it does at start.
    void read() {
        // With no commands and no placement the job just reads the screens and the layouts file.
        rt.run(displays_run(s));
        ASSERT_TRUE(rt.settle());
    }
};

TEST_F(Pane, TheJobReadsOnceAndSaysWhenTheCompositorIsGone) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    comp.outs[1].focused = true;
    config.write("displays.conf", "# mine\n[Desk]\noutput DP-1 enable\n");
    read();
    // One request: nothing was sent, so there was no second look at the screens.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"outputs"}));
    EXPECT_TRUE(s.displays.loaded);
    EXPECT_FALSE(s.displays.unreachable);
    EXPECT_EQ(s.displays.screens.size(), 2u);
    EXPECT_EQ(s.displays.chosen, "HDMI-A-1") << "the focused screen";
    EXPECT_EQ(s.displays.layouts_text, "# mine\n[Desk]\noutput DP-1 enable\n");
    EXPECT_FALSE(s.displays.keep_pending);

    // Overrides the socket path for the rest of the test. The run below asks for both a save and a
    // countdown, and neither may happen without an answer.
    Env gone("TANVOSOCK", (config.dir.path / "no-such.sock").string());
    config.write("displays.conf", "[Other]\n");
    rt.run(displays_run(s, {"output DP-1 disable"}, true, true));
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(s.displays.unreachable);
    EXPECT_TRUE(s.displays.screens.empty());
    EXPECT_EQ(s.displays.layouts_text, "[Other]\n") << "the file is still read";
    EXPECT_FALSE(s.displays.keep_pending) << "no countdown without an answer";
    EXPECT_EQ(file("displays.conf"), "[Other]\n") << "nothing saved without a read";
}

// Where a screen offers 60 and 59.94 Hz at one size, the 59.94 Hz mode is asked for and
// recorded as itself.
TEST_F(Pane, TheRefreshRateKeepsItsMillihertzIntoTheCommandAndTheFile) {
    Output dell = screen("DP-1", 0, 3840, 2160);
    dell.make = "Dell Inc.";
    dell.model = "DELL U2720Q";
    dell.serial = "7QK3";
    // Two rates at one size, 60 Hz apart by only 60 millihertz, plus a smaller size for the last
    // step.
    dell.modes = {{3840, 2160, 60000}, {3840, 2160, 59940}, {2560, 1440, 59951}};
    Stand_In comp({dell});
    comp.on_command = [](Stand_In& c, const std::string& cmd) {
        // Matches the exact text, so a rounded rate would leave the mode at 60000 and the checks
        // on the file below would fail.
        if (cmd == "output DP-1 mode 3840x2160@59.940Hz") c.outs[0].mode.refresh = 59940;
    };
    read();
    comp.taken();
    EXPECT_EQ(display_rates(s.displays.screens[0], 3840, 2160), (std::vector<std::int64_t>{60000, 59940}));
    // Position 1 in the list checked just above, which is 59940.
    rt.send(Msg{Display_Set{Display_Field::Refresh, 1}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output DP-1 mode 3840x2160@59.940Hz", "outputs"}));
    ASSERT_TRUE(s.displays.keep_pending);
    // The way back is kept as commands made from the mode before the change.
    EXPECT_EQ(s.displays.earlier_commands, (std::vector<std::string>{"output DP-1 mode 3840x2160@60Hz"}));
    rt.send(Msg{Display_Keep{Display_Keep_Kind::Keep, 0}});
    ASSERT_TRUE(rt.settle());
    // The layout is titled with the model, while the output line uses the make, model and serial
    // key, with spaces and the full stop turned into underscores. The rate comes from the read
    // after Keep, so it is the one the screen really runs at.
    EXPECT_EQ(file("displays.conf"),
              "[DELL U2720Q]\noutput Dell_Inc_~DELL_U2720Q~7QK3 enable mode "
              "3840x2160@59.940Hz position 0 0 scale 1.00\n");
    comp.taken();
    // Picking a size asks for its highest rate, exactly.
    rt.send(Msg{Display_Set{Display_Field::Resolution, 1}});
    ASSERT_TRUE(rt.settle());
    // Position 1 among the sizes is 2560 by 1440, the smaller of the two. Only the first request
    // is checked, since a read follows it.
    EXPECT_EQ(comp.taken().front(), "output DP-1 mode 2560x1440@59.951Hz");
}

// Off on one of two screens: the countdown starts once the screens come back; only the
// current generation's ticks count; when it runs out the screen is put back with the
// others re-placed first.
TEST_F(Pane, TheCountdownPutsTheChangeBackAndIgnoresStaleTicks) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    comp.outs[1].focused = true;
    read();
    comp.taken();
    rt.send(Msg{Display_Set{Display_Field::Use, 2}});
    // The compositor switches it off and moves the other one along.
    Output alone = screen("DP-1", 0);
    // Has neither a rectangle nor modes, as a screen that was switched off, so what is needed to
    // bring it back must come from the state before the change.
    Output off{.name = "HDMI-A-1"};
    alone.rect.x = 0;
    comp.set({alone, off});
    ASSERT_TRUE(rt.settle());
    // The job hasn't run before settle(), so it already reads the new state set above.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output HDMI-A-1 disable", "outputs"}));
    ASSERT_TRUE(s.displays.keep_pending);
    EXPECT_EQ(s.displays.keep_seconds, 15);
    const int gen = s.displays.keep_gen;
    // 14 of the 15 seconds pass, leaving one for the stale tick to take away by mistake.
    rt.advance(14000);
    EXPECT_EQ(s.displays.keep_seconds, 1);
    // The previous generation's number, as a timer left over from an earlier countdown would send
    // it.
    rt.send(Msg{Display_Keep{Display_Keep_Kind::Tick, gen - 1}});
    EXPECT_EQ(s.displays.keep_seconds, 1) << "a tick of another countdown";
    EXPECT_TRUE(rt.jobs.empty());
    // Meanwhile the compositor put DP-1 elsewhere: it goes back to its earlier place first.
    alone.rect.x = 500;
    comp.set({alone, off});
    // The last second runs out and the way back starts without a message from the test.
    rt.advance(1000);
    EXPECT_FALSE(s.displays.keep_pending);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(comp.taken(),
              (std::vector<std::string>{
                  "outputs",
                  "output DP-1 position 0 0",
                  "output HDMI-A-1 enable mode 1920x1080@60Hz scale 1.00 transform normal position 1920 0",
                  "output HDMI-A-1 mirror off",
                  "outputs",
                  "output DP-1 position 0 0",
                  "outputs",
              }));
    EXPECT_TRUE(s.displays.earlier_commands.empty());
    // Time goes on past the end to show that no timer is left that would put things back again.
    rt.advance(5000);
    EXPECT_TRUE(comp.taken().empty()) << "nothing more once it ran out";
}

TEST_F(Pane, KeepRecordsTheLayoutAndLaterTicksDoNothing) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    read();
    rt.send(Msg{Display_Set{Display_Field::Scale, 2}});
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.displays.keep_pending);
    rt.advance(3000);
    // 15 less the 3 seconds gone by.
    EXPECT_EQ(s.displays.keep_seconds, 12);
    comp.taken();
    rt.send(Msg{Display_Keep{Display_Keep_Kind::Keep, 0}});
    ASSERT_TRUE(rt.settle());
    // Keeping sends no command, since the change is already in force; the one read is what gets
    // recorded.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"outputs"}));
    EXPECT_NE(file("displays.conf").find("[DP-1 + HDMI-A-1]\noutput DP-1 enable mode 1920x1080@60Hz position 0 0"),
              std::string::npos)
        << file("displays.conf");
    // Longer than the whole countdown, so a timer still running would show up as a request.
    rt.advance(20000);
    EXPECT_TRUE(comp.taken().empty());
    EXPECT_FALSE(s.displays.keep_pending);
    // Choosing the scale it has asks for nothing.
    rt.send(Msg{Display_Set{Display_Field::Scale, 0}});
    EXPECT_TRUE(rt.jobs.empty());
}

TEST_F(Pane, ClosingTheWindowMidCountdownPutsTheOldArrangementBack) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    read();
    // Chosen by hand so the test doesn't depend on which screen the pane picks when none is
    // focused.
    s.displays.chosen = "DP-1";
    rt.send(Msg{Display_Set{Display_Field::Rotation, 1}});
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.displays.keep_pending);
    comp.taken();
    rt.send(Msg{Close_Requested{}});
    EXPECT_TRUE(s.closing);
    // Checked straight after the message with no settle(), because displays_put_back() does its
    // work inside the update step. The screens are still in their old places, so the read isn't
    // followed by a position command.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output DP-1 transform normal", "outputs"}))
        << "put back before the window goes, on the way out";
}

// The canvas: a press on a box picks it up, a drag past the snap distance moves it, the
// release sends the moves and records the layout with no countdown; a click sends nothing.
TEST_F(Pane, DraggingSendsTheMovesAndSavesWithoutAsking) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    read();
    comp.taken();
    // The same mapping the view uses, so the points below can be given in the screens' own
    // coordinates.
    Canvas_Map map = canvas_map(s.displays.screens);
    auto at = [&](double x, double y) {
        return std::array<float, 2>{float(x * map.scale + map.offset[0]), float(y * map.scale + map.offset[1])};
    };
    auto pointer = [&](std::array<float, 2> p, bool held) { rt.send(Msg{Display_Pointer{p[0], p[1], held}}); };
    // A click on DP-1 chooses it and sends nothing.
    pointer(at(900, 500), true);
    // Five units of movement stay below the snap distance, so press and release still count as a
    // click.
    pointer(at(905, 505), true);
    pointer(at(905, 505), false);
    EXPECT_EQ(s.displays.chosen, "DP-1");
    EXPECT_TRUE(rt.jobs.empty());
    // HDMI-A-1 dragged to the far left of DP-1.
    pointer(at(2900, 500), true);
    pointer(at(2000, 520), true);
    pointer(at(-980, 530), true);
    // The pointer went from 2900,500 to -980,530, which takes the corner from 1920,0 to -1960,30.
    // That is close enough to DP-1's left side and top edge to snap to -1920,0.
    EXPECT_EQ(s.displays.drag_rect, (screens::Rect{-1920, 0, 1920, 1080})) << "snapped beside DP-1";
    pointer(at(-980, 530), false);
    ASSERT_TRUE(rt.settle());
    // DP-1 keeps its place, so only the dragged screen is sent, with a negative position and not a
    // shift of the whole desktop.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output HDMI-A-1 position -1920 0", "outputs"}));
    EXPECT_FALSE(s.displays.keep_pending);
    EXPECT_TRUE(s.displays.drag_name.empty());
    EXPECT_NE(file("displays.conf").find("[DP-1 + HDMI-A-1]"), std::string::npos);
    // Motions can come fewer than the pointer made: the screen drops where it is released.
    pointer(at(2900, 500), true);
    pointer(at(2500, 500), true);
    pointer(at(-980, 530), false);
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output HDMI-A-1 position -1920 0", "outputs"}));
    // While a countdown runs the canvas does nothing, and that press stays dead after it.
    rt.send(Msg{Display_Set{Display_Field::Scale, 1}});
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.displays.keep_pending);
    // Pressed while the countdown runs, and still held when it ends. The motion and release after
    // it belong to that press, so they must not pick the screen up.
    pointer(at(900, 500), true);
    rt.send(Msg{Display_Keep{Display_Keep_Kind::Back, 0}});
    ASSERT_TRUE(rt.settle());
    comp.taken();
    pointer(at(-1000, 500), true);
    pointer(at(-1000, 500), false);
    EXPECT_TRUE(rt.jobs.empty());
}

// The compositor itself as the oracle: a drag whose moves must come in order (the dropped
// screen first, then the one it left alone), read back as intended, recorded, and applied
// by a compositor started again with that file.
TEST_F(Pane, OnTheCompositorADragArrivesInOrderAndARestartAppliesItsLayout) {
    auto first = comptest::start_comp({.outputs = 3});
    ASSERT_TRUE(first);
    // Optional, so that it can be dropped and pointed at the second compositor later in the test.
    std::optional<Env> sock(std::in_place, "TANVOSOCK", comptest::ipc_path(*first).c_str());
    read();
    ASSERT_EQ(s.displays.screens.size(), 3u) << first->log();
    // A missing screen gives an empty rectangle, so the comparison fails with a message instead of
    // the test crashing.
    auto rect_of = [&](std::string_view name) {
        const Output* o = screens::find(s.displays.screens, name);
        return o ? o->rect : screens::Rect{};
    };
    // A row of three, named here left to right.
    std::vector<Output> row = s.displays.screens;
    // The list needn't come in the order the screens stand in, so they are sorted by their left
    // edge.
    std::ranges::sort(row, {}, [](const Output& o) { return o.rect.x; });
    const std::string left = row[0].name, middle = row[1].name, right = row[2].name;
    const std::int64_t w = row[0].rect.w, h = row[0].rect.h;
    ASSERT_GT(w, 0);
    ASSERT_EQ(rect_of(middle), (screens::Rect{w, 0, w, h}));
    ASSERT_EQ(rect_of(right), (screens::Rect{2 * w, 0, w, h}));

    // The middle screen, taken at its centre, dropped far below the row: it docks under the
    // left one, and the right one, touching nothing then, moves next to the left one.
    Canvas_Map map = canvas_map(s.displays.screens);
    auto pointer = [&](double x, double y, bool held) {
        rt.send(Msg{Display_Pointer{float(x * map.scale + map.offset[0]), float(y * map.scale + map.offset[1]), held}});
    };
    // The centre of the middle screen, which covers w to 2w across and 0 to h down.
    const double grab_x = 1.5 * double(w), grab_y = 0.5 * double(h);
    pointer(grab_x, grab_y, true);
    pointer(grab_x - 600, grab_y + 900, true);
    // The corner would come to 0.48w,1.85h, in free space below the row; the nearest joint is
    // under the left screen at 0,h. The motion before it has already gone past the snap distance,
    // so this one is part of a real drag.
    pointer(grab_x - 0.52 * double(w), grab_y + 1.85 * double(h), true);
    EXPECT_EQ(s.displays.drag_rect, (screens::Rect{0, h, w, h}));
    pointer(grab_x - 0.52 * double(w), grab_y + 1.85 * double(h), false);
    ASSERT_TRUE(rt.settle());
    // With the middle screen gone from the row, the right one would stand alone at 2w. It closes
    // up to w while the left one stays.
    EXPECT_EQ(rect_of(left), (screens::Rect{0, 0, w, h})) << first->log();
    EXPECT_EQ(rect_of(middle), (screens::Rect{0, h, w, h}));
    EXPECT_EQ(rect_of(right), (screens::Rect{w, 0, w, h}));
    // Kept in memory because it becomes the configuration of the second compositor.
    const std::string saved = file("displays.conf");
    EXPECT_NE(saved.find("output " + middle + " enable"), std::string::npos) << saved;
    EXPECT_NE(saved.find("position 0 " + std::to_string(h)), std::string::npos) << saved;

    // A compositor started again with the file lays the screens out as they were left.
    sock.reset();
    first.reset();
    comptest::Comp_Options again{.outputs = 3};
    again.config_files["displays.conf"] = saved;
    auto second = comptest::start_comp(again);
    ASSERT_TRUE(second);
    sock.emplace("TANVOSOCK", comptest::ipc_path(*second).c_str());
    // Repeats the read until the new compositor has applied the file. The middle screen is the one
    // to wait for, because its place below the row can't come from a plain row of three.
    ASSERT_TRUE(testkit::wait_for([&] {
        read();
        return rect_of(middle) == screens::Rect{0, h, w, h};
    })) << second->log();
    EXPECT_EQ(rect_of(left), (screens::Rect{0, 0, w, h}));
    EXPECT_EQ(rect_of(right), (screens::Rect{w, 0, w, h}));
}

TEST_F(Pane, UseTurnsScreensOnOffAndMirrorsThem) {
    Output laptop = screen("eDP-1", 0);
    // Makes the laptop the screen a mirror is pointed at.
    laptop.primary = true;
    Output tv = screen("HDMI-A-1", 1920, 1280, 1024);
    // Off from the start and without a size, so turning it on needs a place worked out from the
    // others.
    Output off{.name = "DP-2"};
    Stand_In comp({laptop, tv, off});
    read();
    comp.taken();
    struct Case {
        const char* chosen;
        int value;
        std::vector<std::string> sent;
    } cases[] = {
        {"DP-2", 0, {"output DP-2 enable position 3200 0"}},
        {"HDMI-A-1", 1, {"output HDMI-A-1 enable mirror output eDP-1"}},
        {"HDMI-A-1", 2, {"output HDMI-A-1 disable"}},
        {"HDMI-A-1", 0, {}},
        {"DP-2", 2, {}},
    };
    for (const Case& c : cases) {
        s.displays.chosen = c.chosen;
        rt.send(Msg{Display_Set{Display_Field::Use, c.value}});
        ASSERT_TRUE(rt.settle());
        std::vector<std::string> sent = comp.taken();
        // Drops the read that follows, leaving the leading commands to compare.
        if (!sent.empty()) sent.resize(c.sent.size());
        EXPECT_EQ(sent, c.sent) << c.chosen << " " << c.value;
        // Ends the countdown so that the next row's change isn't refused.
        if (s.displays.keep_pending) rt.send(Msg{Display_Keep{Display_Keep_Kind::Keep, 0}});
        ASSERT_TRUE(rt.settle());
        comp.taken();
    }
    // With one screen, Off and Mirror do nothing.
    comp.set({laptop});
    read();
    comp.taken();
    // The laptop is now the only desktop, so it can't be turned off, and there is no other screen
    // to mirror.
    for (int v : {1, 2}) {
        rt.send(Msg{Display_Set{Display_Field::Use, v}});
        EXPECT_TRUE(rt.jobs.empty()) << v;
    }
}

TEST_F(Pane, TheMainScreenIsWrittenByItsKeyAndTheCompositorToldToReread) {
    Output dell = screen("DP-1", 0);
    dell.make = "Dell Inc.";
    dell.model = "U2720Q";
    dell.serial = "7";
    Stand_In comp({dell, screen("HDMI-A-1", 1920)});
    // Starts with the other screen as the main one, named by connector, next to a setting that
    // must survive.
    config.write("compositor.conf", "gaps = 4\nprimary = HDMI-A-1\n");
    read();
    comp.taken();
    hangups = 0;
    auto before = std::signal(SIGHUP, [](int) { ++hangups; });
    s.displays.chosen = "DP-1";
    rt.send(Msg{Display_Set{Display_Field::Main, 1}});
    ASSERT_TRUE(rt.settle());
    // The old line is replaced in place, and the screen is named by its identity instead of its
    // connector.
    EXPECT_EQ(file("compositor.conf"), "gaps = 4\nprimary = Dell_Inc_~U2720Q~7\n");
    EXPECT_EQ(hangups.load(), 1);
    // The main screen is set through the file and the signal, so no output command is sent. The
    // read afterwards also records the layout.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"outputs"}));
    EXPECT_NE(file("displays.conf").find("output Dell_Inc_~U2720Q~7 enable"), std::string::npos);
    rt.send(Msg{Display_Set{Display_Field::Main, 0}});
    ASSERT_TRUE(rt.settle());
    // Switching it off removes the line, leaving no main screen set.
    EXPECT_EQ(file("compositor.conf"), "gaps = 4\n");
    std::signal(SIGHUP, before);
}

TEST_F(Pane, SavedLayoutsAreUsedMovedUpAndRemoved) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    // Has comments, an indented output line and a layout without any, to show what moving a
    // section does to the text around it.
    const std::string text =
        "# head\n[Desk]\noutput DP-1 enable\noutput HDMI-A-1 enable position 1920 0\n"
        "[TV only]\n  output HDMI-A-1 enable mode 1920x1080@60Hz\noutput DP-1 disable\n# note\n[Empty]\n";
    config.write("displays.conf", text);
    read();
    comp.taken();
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Use, 1}});
    ASSERT_TRUE(rt.settle());
    // The layout's lines go out as commands in file order, with the indentation taken off.
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"output HDMI-A-1 enable mode 1920x1080@60Hz",
                                                      "output DP-1 disable", "outputs"}));
    EXPECT_FALSE(s.displays.keep_pending) << "a saved layout is known to work";
    // The used layout moves to the front of the list, but the comment at the head of the file
    // stays above it.
    EXPECT_TRUE(file("displays.conf").starts_with("# head\n[TV only]\n")) << file("displays.conf");
    // A layout without output lines is still moved up, and only read back.
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Use, 2}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"outputs"}));
    // Position 2 is still the empty layout, since moving "TV only" up changed just the first two.
    EXPECT_TRUE(file("displays.conf").starts_with("# head\n[Empty]\n[TV only]\n")) << file("displays.conf");
    // Removal asks first; Cancel leaves it, Remove takes it out and reads again.
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Ask_Remove, 0}});
    EXPECT_EQ(s.displays.remove_ask, 1);
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Cancel, 0}});
    EXPECT_EQ(s.displays.remove_ask, 0);
    // Position 0 is now the empty layout, which the step before moved to the front.
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Remove, 0}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(file("displays.conf").find("[Empty]"), std::string::npos) << file("displays.conf");
    // The pane shows the text as it is after the removal, read again and not carried over.
    EXPECT_EQ(s.displays.layouts_text, file("displays.conf"));
    EXPECT_EQ(comp.taken(), (std::vector<std::string>{"outputs"}));
    // Out of range: nothing.
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Use, 7}});
    // One index past the end and one below zero.
    rt.send(Msg{Display_Layout{Display_Layout_Kind::Remove, -1}});
    EXPECT_TRUE(rt.jobs.empty());
}

TEST_F(Pane, ChoosingChecksTheNameOfTheScreenClicked) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    read();
    s.displays.chosen = "DP-1";
    // Position 1 is HDMI-A-1, so the hash of DP-1 doesn't match. The next message has a matching
    // name but a position outside the list. Only the third has both right.
    rt.send(Msg{Display_Choose{1, name_hash("DP-1")}});
    EXPECT_EQ(s.displays.chosen, "DP-1") << "a click built from another list";
    rt.send(Msg{Display_Choose{5, name_hash("HDMI-A-1")}});
    EXPECT_EQ(s.displays.chosen, "DP-1");
    rt.send(Msg{Display_Choose{1, name_hash("HDMI-A-1")}});
    EXPECT_EQ(s.displays.chosen, "HDMI-A-1");
}

TEST_F(Pane, NightLightIsReadWrittenAndTold) {
    struct Read {
        const char* file;
        int mode, temp;
    } reads[] = {
        {"nightlight = auto\nnightlight_temp = 3200\n", 1, 3200},
        {"nightlight = On\nnightlight_temp = 9000\n", 0, 6500},
        {"nightlight=on\nnightlight_temp = 1000\n", 2, 2500},
        {"nightlight_temp = 4k\n", 0, 4000},
        {"nightlight_temp = 3500K\n", 0, 4000},
        {"nightlight_temp = 3_500\n", 0, 3500},
        {"nightlight_temp = 0xdac\n", 0, 3500},
        {"nightlight_temp = -0d5\n", 0, 2500},
        {"nightlight_temp = 3__500\n", 0, 4000},
        {"", 0, 4000},
    };
    // The rows show the reading rules. "On" isn't taken for "on" and counts as off. Temperatures
    // are held between 2500 and 6500. Text that isn't a whole number, such as "4k" or "3500K",
    // gives 4000, while single underscores and hexadecimal are read: 0xdac is 3500.
    for (const Read& r : reads) {
        config.write("power.conf", r.file);
        // The message a change of the file brings; it makes the pane read power.conf again.
        rt.send(Msg{Power_Changed{}});
        EXPECT_EQ(s.displays.night_mode, r.mode) << r.file;
        EXPECT_EQ(s.displays.night_temp, r.temp) << r.file;
    }
    // tanvo-nightlight is told through a stand-in on PATH.
    testkit::Temp_Dir bin("nightlight-bin");
    // The script adds a line here each time it is started, so the content counts the starts.
    const auto told = bin.path / "told";
    {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it is made executable.
        std::ofstream(bin.path / "tanvo-nightlight") << "#!/bin/sh\necho started >> '" << told.string() << "'\n";
        std::filesystem::permissions(bin.path / "tanvo-nightlight", std::filesystem::perms::owner_all);
    }
    // The test's directory comes first, so its script is found before an installed program.
    Env path("PATH", bin.path.string() + ":/usr/bin:/bin");
    config.write("power.conf", "dpms_timeout = 300\n");
    rt.send(Msg{Power_Changed{}});
    rt.send(Msg{Display_Set{Display_Field::Night, 1}});
    // Both keys are written although only the mode was chosen; the other setting keeps its line.
    EXPECT_EQ(file("power.conf"), "dpms_timeout = 300\nnightlight = auto\nnightlight_temp = 4000\n");
    // The program runs on its own, so its line may appear after send() has returned.
    ASSERT_TRUE(testkit::wait_for([&] { return files::read_small_file(told.string(), 100) == "started\n"; }));
    // The slider: shown at once, written once after it rests.
    for (float v : {3800.0f, 3449.9f, 3450.0f, 3000.0f}) rt.send(Msg{Display_Warmth{v, false, 0}});
    // The shown value follows at once, while the file below still has the old one.
    EXPECT_EQ(s.displays.night_temp, 3000);
    EXPECT_EQ(file("power.conf"), "dpms_timeout = 300\nnightlight = auto\nnightlight_temp = 4000\n");
    rt.send(Msg{Display_Warmth{3449.9f, false, 0}});
    // Rounded to the nearest hundred: 3449.9 goes down to 3400 and 3450 goes up to 3500.
    EXPECT_EQ(s.displays.night_temp, 3400);
    rt.send(Msg{Display_Warmth{3450.0f, false, 0}});
    EXPECT_EQ(s.displays.night_temp, 3500);
    // Enough rest for the delayed write. The six slider messages lead to one write and one start.
    rt.advance(400);
    EXPECT_EQ(file("power.conf"), "dpms_timeout = 300\nnightlight = auto\nnightlight_temp = 3500\n");
    ASSERT_TRUE(testkit::wait_for([&] { return files::read_small_file(told.string(), 100) == "started\nstarted\n"; }));
    // Off: the temperature is written, the program not started.
    rt.send(Msg{Display_Set{Display_Field::Night, 0}});
    // Switching off starts the program as well, which gives the third line. The temperature change
    // that follows must not add a fourth.
    ASSERT_TRUE(
        testkit::wait_for([&] { return files::read_small_file(told.string(), 100) == "started\nstarted\nstarted\n"; }));
    rt.send(Msg{Display_Warmth{5000, false, 0}});
    rt.advance(400);
    EXPECT_EQ(file("power.conf"), "dpms_timeout = 300\nnightlight = off\nnightlight_temp = 5000\n");
    // Something that must not happen can't be waited for, so a late start is given 300 ms to show
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(files::read_small_file(told.string(), 100), "started\nstarted\nstarted\n");
}

// What the pane lists: sizes largest first, rates highest first with their labels, the
// nearest scale, and saved layouts that fit the screens connected now.
TEST(Displays_Lists, SizesRatesScalesAndFittingLayouts) {
    Output o = screen("DP-1", 0);
    // Neither sizes nor rates are in order here, and each size comes twice.
    o.modes = {{1280, 1024, 75025}, {1920, 1080, 60000}, {1920, 1080, 59940}, {1280, 1024, 60020}};
    EXPECT_EQ(display_sizes(o), (std::vector<std::array<std::int64_t, 2>>{{1920, 1080}, {1280, 1024}}));
    EXPECT_EQ(display_rates(o, 1920, 1080), (std::vector<std::int64_t>{60000, 59940}));
    EXPECT_EQ(display_rates(o, 1280, 1024), (std::vector<std::int64_t>{75025, 60020}));
    EXPECT_EQ(screens::rate_label(60000), "60 Hz");
    EXPECT_EQ(screens::rate_label(59940), "59.94 Hz");
    // A screen that reports no modes falls back on its current one.
    Output bare = screen("HDMI-A-1", 0);
    bare.modes.clear();
    EXPECT_EQ(display_sizes(bare), (std::vector<std::array<std::int64_t, 2>>{{1920, 1080}})) << "the current one";
    EXPECT_EQ(display_rates(bare, 1920, 1080), (std::vector<std::int64_t>{60000}));
    EXPECT_TRUE(display_rates(bare, 800, 600).empty());
    // 1.125 is a tie and goes down; 0.5 and 2.5 lie outside the steps and go to the ends.
    for (auto [scale, index] : {std::pair{1.0, 0u}, {1.125, 0u}, {1.6, 2u}, {2.5, 4u}, {0.5, 0u}})
        EXPECT_EQ(nearest_scale(scale), index) << scale;

    Output dell = screen("DP-1", 0);
    dell.make = "Dell Inc.";
    dell.model = "DELL U2720Q";
    dell.serial = "7QK3";
    const std::vector<Output> now = {dell, screen("eDP-1", 1920)};
    // Four layouts: one that fits with an absent screen turned off, one that leaves a connected
    // screen unnamed, one for a screen that isn't connected, and one with no outputs.
    const std::string text =
        "[Desk]\noutput Dell_Inc_~DELL_U2720Q~7QK3 enable\noutput eDP-1 enable\noutput HDMI-A-1 disable\n"
        "[Built-in display]\noutput eDP-1 enable\n"
        "[Away]\noutput LG_~LG_TV~ enable\noutput eDP-1 disable\n"
        "[Nothing]\n";
    // In the second row the screens read the same as the title, so they are left out and the next
    // part gets the capital letter. In the third the name comes from the key, because that screen
    // isn't connected.
    struct Case {
        std::size_t index;
        bool fits;
        const char* summary;
    } cases[] = {
        {0, true, "DELL U2720Q + Built-in display · the screens connected now · 1 off"},
        {1, false, "Other screens"},
        {2, false, "LG TV · other screens · 1 off"},
        {3, false, "No screens on · other screens"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout_fits(now, text, c.index), c.fits) << c.index;
        EXPECT_EQ(layout_summary(now, text, c.index), c.summary) << c.index;
    }
    EXPECT_FALSE(layout_fits(now, text, 4)) << "no such layout";
    // The layout that didn't fit two screens fits when the screen it names is the only one
    // connected.
    EXPECT_TRUE(layout_fits(std::vector<Output>{screen("eDP-1", 0)}, text, 1));
    EXPECT_EQ(layout_summary(std::vector<Output>{screen("eDP-1", 0)}, text, 1), "The screens connected now")
        << "the title left out, the first letter made upper case";
}

// The pane's sections as the screens are read: asking, not answered, one screen, two.
TEST(Displays_View, SectionsFollowWhatTheCompositorSaid) {
    // Made without init(), so nothing has been read and `loaded` is still false.
    State s;
    s.pane = veska_settings::Pane::Displays;
    // Builds the whole view without a window and collects the text of each live node, so the
    // checks see what a user would read.
    auto texts = [&] {
        veska::Ui ui;
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        std::vector<std::string> out;
        for (std::uint32_t i = 1; i < ui.tree.node_count; ++i) {
            const veska::Node_Data& d = ui.tree.slot(i);
            // Slots not in use stay in the array and are skipped.
            if (!d.has(veska::Node_Flag::Alive)) continue;
            if (const auto* t = std::get_if<veska::Text_Kind>(&d.kind)) out.emplace_back(t->str);
        }
        return out;
    };
    auto has = [](const std::vector<std::string>& all, std::string_view text) {
        return std::ranges::find(all, text) != all.end();
    };
    auto shown = texts();
    EXPECT_TRUE(has(shown, "Asking the compositor about your screens\u2026"));
    EXPECT_TRUE(has(shown, "Night light"));
    EXPECT_FALSE(has(shown, "Where your screens sit"));
    EXPECT_FALSE(has(shown, "More"));
    // Both are set: a read has come back, but without an answer.
    s.displays.loaded = s.displays.unreachable = true;
    shown = texts();
    EXPECT_TRUE(has(shown, "The compositor isn't answering, so your screens can't be read or changed from here."));
    EXPECT_FALSE(has(shown, "More"));

    s.displays.unreachable = false;
    s.displays.screens = {screen("eDP-1", 0)};
    s.displays.chosen = "eDP-1";
    shown = texts();
    // A single screen has no place relative to others, no choice of use and no main screen to
    // pick, but its own settings are there.
    EXPECT_FALSE(has(shown, "Where your screens sit")) << "one screen has no arrangement";
    EXPECT_FALSE(has(shown, "Use it"));
    EXPECT_TRUE(has(shown, "Resolution"));
    EXPECT_TRUE(has(shown, "Scale"));
    EXPECT_FALSE(has(shown, "Main screen"));
    EXPECT_TRUE(has(shown, "More"));

    s.displays.screens.push_back(screen("HDMI-A-1", 1920));
    // The dialog depends on this state alone, so no job or timer is needed to show it.
    s.displays.keep_pending = true;
    s.displays.keep_seconds = 12;
    shown = texts();
    for (const char* text : {"Where your screens sit", "Use it", "Main screen", "Built-in display", "HDMI-A-1",
                             "Keep these display settings?", "Going back to how they were in 12 s."})
        EXPECT_TRUE(has(shown, text)) << text;
}

TEST_F(Pane, TheWatchPostsOnlyOutputEventsAndEventsWaitForTheCountdown) {
    Stand_In comp({screen("DP-1", 0), screen("HDMI-A-1", 1920)});
    read();
    comp.taken();
    // Lets the watch run, which the fixture holds back for the other tests.
    rt.hold.clear();
    rt.run(displays_follow(s));
    // An event sent before the subscription would be missed, so the test waits for it.
    ASSERT_TRUE(testkit::wait_for([&] { return comp.ipc.subscriptions.load() == 1; }));
    // Three events in one piece: the watch must take them apart and pass on just the third.
    comp.ipc.broadcast(shelltest::ipc_event(1) + shelltest::ipc_event(2) + shelltest::ipc_event(3));
    auto events = [&] {
        return std::count_if(rt.delivered.begin(), rt.delivered.end(),
                             [](const Msg& m) { return m.kind() == Msg_Kind::Displays_Event; });
    };
    ASSERT_TRUE(testkit::wait_for([&] {
        rt.drain();
        return events() == 1;
    }));
    // The event read the screens again.
    ASSERT_TRUE(testkit::wait_for([&] {
        rt.drain();
        // Each try empties the log, so this waits for a try that finds exactly one request.
        return comp.taken().size() == 1;
    }));
    // During a countdown an event reads nothing.
    s.displays.keep_pending = true;
    comp.ipc.broadcast(shelltest::ipc_event(3));
    ASSERT_TRUE(testkit::wait_for([&] {
        rt.drain();
        return events() == 2;
    }));
    // The event has been delivered by now; the pause gives a read it might have started time to
    // reach the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rt.drain();
    EXPECT_TRUE(comp.taken().empty());
    s.displays.keep_pending = false;
    // A compositor that goes and comes back is followed again.
    comp.ipc.restart(100);
    // The watch tries again after two seconds, so the limit is well above that.
    ASSERT_TRUE(testkit::wait_for([&] { return comp.ipc.subscriptions.load() == 2; }, std::chrono::seconds(10)));
    comp.ipc.broadcast(shelltest::ipc_event(3));
    ASSERT_TRUE(testkit::wait_for([&] {
        rt.drain();
        return events() == 3;
    }));
}

}  // namespace

}  // namespace displays_test
