// The display popover's model: the commands for each mode, the saved layouts of
// displays.conf, screen names, the order of job results, and the changes on a compositor
// with two screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/compipc/compipc.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/cc/display.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "comp/testing/harness.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;
using Cmd = veska::Cmd<Msg>;
using Strings = std::vector<std::string>;

// Builds a screen with empty make and model, so a case spells out just what the commands depend
// on. By default it is lit and mirrors nothing; mirror takes the kind, "screen" or "window", and
// of the output being mirrored.
Screen screen(std::string name, bool active = true, std::string mirror = {}, std::string of = {}) {
    return {std::move(name), "", "", active, false, std::move(mirror), std::move(of)};
}

// Walks the table of a screen's state against the wanted mode, and compares the exact command
// list, order included.
TEST(Display_Commands, EachModeFromEachState) {
    const Screen self = screen("eDP-1");
    struct Case {
        Screen target;
        Display_Mode mode;
        Strings want;
    };
    // The wanted lists hold only the steps from the present state to the asked mode, so a screen
    // already there gets none. An existing mirror of another source is ended before the new one
    // starts. A dark screen is enabled first for Mirror, but for Extend its mirror ends before it
    // is enabled: the dark window mirror gives "mirror off", then "enable".
    const Case cases[] = {
        {screen("HDMI-A-1", true, "screen", "eDP-1"), Display_Mode::Mirror, {}},
        {screen("HDMI-A-1"), Display_Mode::Mirror, {"output HDMI-A-1 mirror output eDP-1"}},
        {screen("HDMI-A-1", true, "window"),
         Display_Mode::Mirror,
         {"output HDMI-A-1 mirror off", "output HDMI-A-1 mirror output eDP-1"}},
        {screen("HDMI-A-1", false, "screen", "DP-2"),
         Display_Mode::Mirror,
         {"output HDMI-A-1 enable", "output HDMI-A-1 mirror off", "output HDMI-A-1 mirror output eDP-1"}},
        {screen("HDMI-A-1", false),
         Display_Mode::Mirror,
         {"output HDMI-A-1 enable", "output HDMI-A-1 mirror output eDP-1"}},
        {screen("HDMI-A-1"), Display_Mode::Extend, {}},
        {screen("HDMI-A-1", true, "screen", "eDP-1"), Display_Mode::Extend, {"output HDMI-A-1 mirror off"}},
        {screen("HDMI-A-1", false, "window"),
         Display_Mode::Extend,
         {"output HDMI-A-1 mirror off", "output HDMI-A-1 enable"}},
        {screen("HDMI-A-1", false), Display_Mode::Extend, {"output HDMI-A-1 enable"}},
        {screen("HDMI-A-1", true, "window"),
         Display_Mode::Off,
         {"output HDMI-A-1 mirror off", "output HDMI-A-1 disable"}},
        {screen("HDMI-A-1"), Display_Mode::Off, {"output HDMI-A-1 disable"}},
        {screen("HDMI-A-1", false), Display_Mode::Off, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_commands(self, c.target, c.mode), c.want)
            << c.target.active << " " << c.target.mirror << " mode " << int(c.mode);
}

TEST(Display_Layouts, ApplyingALayoutSendsOnlyItsOutputLinesAndMovesItToTheFront) {
    // Sections with things that must survive a rewrite but not be sent: a heading comment above
    // the first section, comments and blank lines inside sections, padded spaces, and a line that
    // is no output command.
    const std::string text =
        "# written by Settings\n"
        "[Desk]\noutput DP-1 enable\n\n# the dock\noutput DP-1 position 0 0\n"
        "[Two screens]\noutput HDMI-A-1 enable\n"
        "[Projector]\n  output HDMI-A-1 mirror output eDP-1  \n# not sent\nexit\n\noutput DP-1 disable\n";
    // The same text with the Projector section moved whole to the front. The heading comment stays
    // above it, and Desk and Two screens keep their order.
    const std::string projector_first =
        "# written by Settings\n"
        "[Projector]\n  output HDMI-A-1 mirror output eDP-1  \n# not sent\nexit\n\noutput DP-1 disable\n"
        "[Desk]\noutput DP-1 enable\n\n# the dock\noutput DP-1 position 0 0\n"
        "[Two screens]\noutput HDMI-A-1 enable\n";

    // The job sends the layout's output lines in file order and rewrites the file.
    std::mutex mu;
    // Filled by the server's handler and read by the test body, so both hold mu.
    Strings got;
    // Keeps the payload of type 0 requests, which carry the commands, and answers type 3 with a
    // list of one screen. Every other reply reports success, so no command counts as refused here.
    shelltest::Fake_Ipc server([&](const shelltest::Ipc_Request& r) {
        std::lock_guard lock(mu);
        if (r.type == 0) got.push_back(r.payload);
        if (r.type == 3) return shelltest::ipc_frame(3, R"([{"name":"eDP-1","active":true}])");
        return shelltest::ipc_frame(r.type, R"({"success":true})");
    });
    shelltest::Env sock("TANVOSOCK", server.path.c_str());
    testkit::Temp_Dir dir;
    std::string conf = (dir.path / "displays.conf").string();
    std::ofstream(conf) << text;
    // The first run moves Projector to the front, the second finds it there already, and the third
    // names a layout that isn't in the file. After each one the result must show the same order,
    // so the unknown name changes nothing.
    for (std::string layout : {"Projector", "Projector", "Nowhere"}) {
        shelltest::Job_Run run(display_work, veska::job_data(Display_Job{.gen = 4, .layout = layout, .conf_path = conf}));
        // The thread is joined before its messages are taken, so the count of one is final.
        run.thread.join();
        auto posted = run.take();
        ASSERT_EQ(posted.size(), 1u);
        auto& r = std::get<Display_Loaded>(posted[0]);
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(r.layouts.size(), 3u);
        EXPECT_EQ(r.layouts[0].name, "Projector");
        // The spaces around the mirror line are gone in the parsed lines, though the file keeps
        // them.
        EXPECT_EQ(r.layouts[0].lines, (Strings{"output HDMI-A-1 mirror output eDP-1", "output DP-1 disable"}));
        EXPECT_EQ(r.layouts[1].lines, (Strings{"output DP-1 enable", "output DP-1 position 0 0"}));
    }
    std::lock_guard lock(mu);
    EXPECT_EQ(got, (Strings{"output HDMI-A-1 mirror output eDP-1", "output DP-1 disable",
                            "output HDMI-A-1 mirror output eDP-1", "output DP-1 disable"}))
        << "applied twice, sent twice, \"exit\" never; a missing name sends nothing";
    EXPECT_EQ(files::read_small_file(conf, 65536), projector_first)
        << "comments and blank lines are kept, and the first section is not rewritten again";
}

TEST(Display_Names, ScreensAreLabelledByMakeAndModel) {
    struct Case {
        const char *name, *make, *model, *want;
    };
    // The make is not repeated when the model already carries it: "Dell Inc." with "DELL U2720Q"
    // gives the model alone. Built-in panels are told by the output name, whatever make and model
    // say, and the output name is also the last resort when both are empty.
    const Case cases[] = {
        {"HDMI-A-1", "Dell Inc.", "DELL U2720Q", "DELL U2720Q"},
        {"DP-1", "LG Electronics", "27GL850", "LG Electronics 27GL850"},
        {"eDP-1", "BOE", "0x0BCA", "Built-in display"},
        {"lvds-2", "", "", "Built-in display"},
        {"DP-2", "  Acer  ", "", "Acer"},
        {"DP-3", "", "", "DP-3"},
        {"DP-4", "", "XB271HU", "XB271HU"},
    };
    for (const Case& c : cases) EXPECT_EQ(screen_label({c.name, c.make, c.model}), c.want) << c.name;
    std::vector<Screen> out;
    EXPECT_FALSE(screens_of(R"({"name":"x"})", out)) << "an object is no list: no screens";
    EXPECT_TRUE(out.empty());
    // Five entries give three screens: the one with an empty name and the bare 7 are skipped
    // without failing the list. A mirror of false reads as an empty kind.
    EXPECT_TRUE(screens_of(
        R"([{"name":"A","active":true,"mirror":false},{"name":""},7,{"name":"B","mirror":{"kind":"window","window":4}},{"name":"C","mirror":{"kind":"screen","output":"A"}}])",
        out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].mirror, "");
    EXPECT_EQ(out[1].mirror, "window");
    EXPECT_EQ(out[2].mirror, "screen");
    EXPECT_EQ(out[2].mirror_output, "A");
}

TEST(Display_State, AnOlderResultIsDroppedAndTheBusyMarkEndsWithItsLoad) {
    State s;
    s.display.current = {.gen = 5, .ok = true, .screens = {screen("A"), screen("B")}};
    s.display.have_loaded = true;
    Display_Loaded old{.gen = 4, .ok = false};
    display_update(s, old);
    EXPECT_TRUE(s.display.current.ok) << "the late result of an older load is dropped";
    // The next load counts on from 5, so the change below gets number 6. The surface matches the 9
    // passed with the event, and the event's row 1 finds B through the first row key.
    s.display.load_gen = 5;
    s.display.display_surface = 9;
    s.display.row_keys[0] = screen_key("B");
    Cmd c = display_update(s, Display_Event{.kind = Display_Kind::Set, .row = 1, .mode = Display_Mode::Off}, 9, {});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    auto* job = veska::job_peek<Display_Job>(c.core.data);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->commands, Strings{"output B disable"});
    EXPECT_EQ(s.display.busy_gen, 6u);
    // The first change is still busy under number 6, so this one starts no job.
    EXPECT_EQ(display_update(s, Display_Event{.kind = Display_Kind::Set, .row = 1, .mode = Display_Mode::Mirror}, 9, {})
                  .core.kind,
              veska::Cmd_Kind::None)
        << "one change at a time";
    // Its number equals the busy mark, which is what clears the mark to 0.
    Display_Loaded newer{.gen = 6, .ok = true, .screens = {screen("A")}};
    display_update(s, newer);
    EXPECT_EQ(s.display.busy_gen, 0u);
    // The screen being picked for went away: the picker ends.
    s.display.picked = "B";
    Display_Loaded gone{.gen = 7, .ok = true, .screens = {screen("A")}};
    display_update(s, gone);
    EXPECT_EQ(s.display.picked, "");
    // A Set naming this screen itself does nothing.
    EXPECT_EQ(display_update(s, Display_Event{.kind = Display_Kind::Set, .screen = screen_key("A")}, 9, {}).core.kind,
              veska::Cmd_Kind::None);
}

// ---- on the compositor ----

struct Two_Screens {
    std::unique_ptr<comptest::Comp> comp = comptest::start_comp({.outputs = 2});
    std::string sock;
    testkit::Temp_Dir dir;
    Two_Screens() {
        // The socket's name carries the compositor's process id. Without a compositor the path
        // stays empty, and the test stops at its check of comp.
        if (comp) sock = (comp->runtime / ("tanvo-ipc-" + std::to_string(comp->proc.pid) + ".sock")).string();
    }
    // One job as the popover starts it; its stderr and result.
    Display_Loaded run(Strings commands, std::string* err = nullptr) {
        shelltest::Env env("TANVOSOCK", sock.c_str());
        // Capturing starts before the job's thread and ends after the join, so whatever the job
        // prints falls inside it.
        testing::internal::CaptureStderr();
        shelltest::Job_Run job(display_work, veska::job_data(Display_Job{.gen = 1,
                                                             .commands = std::move(commands),
                                                             .conf_path = (dir.path / "displays.conf").string()}));
        job.thread.join();
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        auto posted = job.take();
        // Anything but a single message gives an empty result, which the callers see as missing
        // screens.
        return posted.size() == 1 ? std::get<Display_Loaded>(posted[0]) : Display_Loaded{};
    }
};

// The pointer leads into r.screens, so it is good only until r is assigned again. Null when no
// screen has that name.
const Screen* named(const Display_Loaded& r, std::string_view name) {
    for (const Screen& x : r.screens)
        if (x.name == name) return &x;
    return nullptr;
}

// The steps build on each other: each takes its commands from the state the compositor reported
// after the one before.
TEST(Display_Compositor, MirrorExtendAndOffChangeWhatTheCompositorReports) {
    Two_Screens t;
    ASSERT_TRUE(t.comp);
    // With no commands the job just loads the screens.
    Display_Loaded r = t.run({});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.screens.size(), 2u);
    // Copies, since r is overwritten by every later run. Their state stays that of the start, so
    // later steps look the target up again with named.
    const Screen self = r.screens[0], other = r.screens[1];
    EXPECT_TRUE(other.active);

    r = t.run(display_commands(self, other, Display_Mode::Mirror));
    ASSERT_TRUE(named(r, other.name));
    EXPECT_EQ(named(r, other.name)->mirror, "screen");
    EXPECT_EQ(named(r, other.name)->mirror_output, self.name);
    // What the compositor reports is read back as the mode just asked for, so asking again needs
    // no command.
    EXPECT_TRUE(display_commands(self, *named(r, other.name), Display_Mode::Mirror).empty());

    r = t.run(display_commands(self, *named(r, other.name), Display_Mode::Extend));
    EXPECT_EQ(named(r, other.name)->mirror, "");
    EXPECT_TRUE(named(r, other.name)->active);

    r = t.run(display_commands(self, *named(r, other.name), Display_Mode::Off));
    EXPECT_FALSE(named(r, other.name)->active);

    // The last lit screen stays on: the compositor refuses and the shell says so.
    std::string err;
    // The roles are swapped: the dark screen acts as the shell's own, so the target is the one
    // still lit.
    r = t.run(display_commands(*named(r, other.name), self, Display_Mode::Off), &err);
    EXPECT_TRUE(named(r, self.name)->active);
    EXPECT_EQ(err, "tanvo-shell: the compositor didn't take a display change\n");

    // The other screen is dark and mirrors nothing by now, so Extend comes down to a single
    // enable.
    r = t.run(display_commands(self, *named(r, other.name), Display_Mode::Extend));
    EXPECT_TRUE(named(r, other.name)->active);
}

}  // namespace
