// The Devices pane's input settings and keyboard layouts: input.conf read as the
// compositor reads it and written back in place, the sliders' pause, an outside edit while
// the layout chooser is open, the device list, the screens of a tablet, the XKB list, the
// machine's layout and the layout copied to the login screen.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "apps/inputconf/inputconf.hpp"
#include "apps/veska_settings/testing/kit.hpp"
#include "testkit/services.hpp"
#include "dbus/connection.hpp"

namespace devices_test {

using namespace settings_test;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts from a new State each time, so a second call on the same folder shows what the file holds
// and nothing left over from an earlier State. The folder has to be set before devices_load, which
// takes no path of its own.
State loaded(const Config_Dir& c) {
    State s;
    s.conf_dir = c.tanvo().string();
    devices_load(s);
    return s;
}

TEST(Devices_Input, ReadsTheFileAsTheCompositorDoes) {
    Config_Dir c;
    {
        // Without a file the settings keep their defaults, and these are not all off: tapping,
        // natural scrolling on the touchpad and gestures start on. The load still counts as done,
        // so loaded does not tell whether a file was there.
        State s = loaded(c);  // no file
        const Dev_Input& in = s.devices.in;
        EXPECT_EQ(in.speed, 0);
        EXPECT_EQ(in.tp_speed, 0);
        EXPECT_TRUE(in.tap && in.tp_nat && in.gestures);
        EXPECT_FALSE(in.nat || in.left || in.flat || in.shake || in.tablet_left || in.tablet_aspect);
        EXPECT_EQ(in.rate, 25);
        EXPECT_EQ(in.delay, 600);
        EXPECT_TRUE(s.devices.loaded);
    }
    // A speed in the file is a factor and the pane holds it times 100, rounded and kept within
    // -100 to 100: 2.5 would be 250 and becomes 100, -3 becomes -100. The repeat rate is held
    // within 0 to 100 in the same way. A value that can't be read leaves the default, so "often"
    // gives 25 and "sure" gives false. Case is ignored for True but not for the profile, where
    // "Flat" does not count as flat.
    struct Case {
        const char* text;
        int speed, rate;
        bool nat, flat;
    } cases[] = {
        {"pointer_accel = 2.5\nkeyboard_repeat_rate = 250\nnatural_scroll = yes\n", 100, 100, true, false},
        {"pointer_accel = -3\nkeyboard_repeat_rate = -5\nnatural_scroll = on\naccel_profile = Flat\n", -100, 0, true,
         false},
        {"pointer_accel = fast\nkeyboard_repeat_rate = often\nnatural_scroll = True\naccel_profile = flat\n", 0, 25,
         true, true},
        {"natural_scroll = sure\n", 0, 25, false, false},
        {"pointer_accel =   0.35  \n", 35, 25, false, false},
        {"pointer_accel = 0.57\n", 57, 25, false, false},  // not 56: 0.57 × 100 is just under 57
        {"pointer_accel = -0.29 # slower\n", -29, 25, false, false},
    };
    for (const Case& k : cases) {
        // Each case replaces the whole file and is read into a new State, so a default seen here
        // is not a value left by the case before.
        c.write("input.conf", k.text);
        State s = loaded(c);
        EXPECT_EQ(s.devices.in.speed, k.speed) << k.text;
        EXPECT_EQ(s.devices.in.rate, k.rate) << k.text;
        EXPECT_EQ(s.devices.in.nat, k.nat) << k.text;
        EXPECT_EQ(s.devices.in.flat, k.flat) << k.text;
    }
}

TEST(Devices_Input, SavingKeepsOtherLinesInPlaceAndTheCompositorReadsBackTheSameValues) {
    Config_Dir c;
    // One line here belongs to the pane (natural_scroll) and one does not (keyboard_options), with
    // comments and blank lines around them to show what a save does to each sort.
    c.write("input.conf", "# my keyboard\nkeyboard_options = caps:escape\n\nnatural_scroll = true\n\n# the end\n");
    State s = loaded(c);
    s.devices.in.speed = 35;
    s.devices.in.tp_speed = -60;
    s.devices.in.layout = "de";
    s.devices.in.variant = "nodeadkeys";
    s.devices.in.rate = 40;
    s.devices.in.tablet_output = "desktop";
    // The file is already written when devices_save returns; the command it hands back just asks
    // the compositor to reread. That is why the text can be compared below without running the
    // job.
    EXPECT_EQ(text(devices_save(s)), "job compositor_reload_job");
    std::string written = slurp(c.tanvo() / "input.conf");
    // Lines the pane doesn't own come first in their old order, without the blank lines. The old
    // natural_scroll line is gone from its place and comes back within the pane's own block. That
    // block names settings still at their defaults too, and speeds get two decimals: 35 is written
    // as 0.35 and -60 as -0.60.
    EXPECT_EQ(written,
              "# my keyboard\nkeyboard_options = caps:escape\n# the end\n"
              "pointer_accel = 0.35\nnatural_scroll = true\nleft_handed = false\naccel_profile = adaptive\n"
              "cursor_shake_magnify = false\ntap_to_click = true\ntouchpad_natural_scroll = true\n"
              "touchpad_accel = -0.60\ngestures = true\nkeyboard_layout = de\nkeyboard_variant = nodeadkeys\n"
              "keyboard_repeat_rate = 40\nkeyboard_repeat_delay = 600\ntablet_output = desktop\n"
              "tablet_left_handed = false\ntablet_keep_aspect = false\ntouch_output = \n");
    inputconf::Input comp;
    EXPECT_EQ(inputconf::read(written, comp), 0) << "every line is one the compositor knows";
    EXPECT_DOUBLE_EQ(comp.pointer_accel, 0.35);
    EXPECT_DOUBLE_EQ(comp.touchpad_accel, -0.6);
    EXPECT_EQ(comp.keyboard_options, "caps:escape");
    EXPECT_EQ(comp.keyboard_layout, "de");
    EXPECT_EQ(comp.keyboard_repeat_rate, 40);
    EXPECT_TRUE(comp.natural_scroll);
    // The way back has to give the same whole numbers, 35 to 0.35 to 35. Cutting off instead of
    // rounding could lose one step at each save and load for some values.
    State again = loaded(c);
    EXPECT_EQ(again.devices.in.speed, 35);
    EXPECT_EQ(again.devices.in.tp_speed, -60);
}

// Runs on the Runtime's own clock, moved by advance, so the limits can be checked to the
// millisecond without waiting.
TEST(Devices_Input, TheSpeedSliderWritesOnce400msAfterTheLastMove) {
    Config_Dir c;
    State s = loaded(c);
    Runtime rt(s, update);
    // A held job is kept in rt.held instead of being run, which lets the test count the requests
    // and needs no compositor.
    rt.hold = {compositor_reload_job};
    // Nine moves, from 0 to 40 in steps of 5, 100 ms apart. The whole drag lasts longer than 400
    // ms, so a pause that was not started anew by each move would write in the middle of it.
    for (int v = 0; v <= 40; v += 5) {
        rt.send(Msg{Dev_Set{Dev_Field::Speed, v}});
        rt.advance(100);
    }
    EXPECT_FALSE(std::filesystem::exists(c.tanvo() / "input.conf")) << "nothing is written while it moves";
    // The loop already let 100 ms pass after the last move, so 299 more make 399, one short of the
    // pause, and the next single millisecond completes it.
    rt.advance(299);
    EXPECT_FALSE(std::filesystem::exists(c.tanvo() / "input.conf"));
    rt.advance(1);
    EXPECT_NE(slurp(c.tanvo() / "input.conf").find("pointer_accel = 0.40\n"), std::string::npos);
    EXPECT_EQ(rt.held.size(), 1u) << "the compositor is asked to reread once, from a job";
    // Long enough for any timer left from the eight earlier moves to run out; none of them may
    // cause a second request.
    rt.advance(5000);
    EXPECT_EQ(rt.held.size(), 1u);
}

// For the rate and the delay the value is an index into a list of presets, not the number that is
// stored. An index outside the list takes the nearest end: 3 and 7 both give a rate of 60, -2
// gives 15. The switches differ from each other: natural scrolling is on for a value such as 5,
// while the flat profile is on for 1 and off for 2.
TEST(Devices_Input, ChoicesAndPresets) {
    Config_Dir c;
    State s = loaded(c);
    struct Case {
        Dev_Field field;
        int value;
        int rate, delay;
        bool flat, nat;
    } cases[] = {
        {Dev_Field::Rate, 3, 60, 600, false, false},   {Dev_Field::Rate, 7, 60, 600, false, false},
        {Dev_Field::Rate, -2, 15, 600, false, false},  {Dev_Field::Delay, 1, 15, 400, false, false},
        {Dev_Field::Flat, 1, 15, 400, true, false},    {Dev_Field::Flat, 2, 15, 400, false, false},
        {Dev_Field::Nat, 5, 15, 400, false, true},     {Dev_Field::Nat, 0, 15, 400, false, false},
    };
    // The same State goes through all the rows, so their order matters: the rate of 15 from the
    // third row and the delay of 400 from the fourth are expected in the later ones.
    for (const Case& k : cases) {
        // Unlike the speed slider, these choices have no pause: the reload job comes straight back
        // from update, even for the second row, where the rate was 60 already.
        EXPECT_EQ(text(update(s, Msg{Dev_Set{k.field, k.value}})), "job compositor_reload_job");
        EXPECT_EQ(s.devices.in.rate, k.rate);
        EXPECT_EQ(s.devices.in.delay, k.delay);
        EXPECT_EQ(s.devices.in.flat, k.flat);
        EXPECT_EQ(s.devices.in.nat, k.nat);
    }
    EXPECT_NE(slurp(c.tanvo() / "input.conf").find("keyboard_repeat_rate = 15\nkeyboard_repeat_delay = 400\n"),
              std::string::npos);
}

TEST(Devices_Input, AnOutsideEditUnderTheOpenChooserIsMergedWithTheChoice) {
    Config_Dir c;
    c.write("input.conf", "keyboard_layout = us\n");
    State s = loaded(c);
    // The layouts are filled in by hand so that the test doesn't depend on the machine's list.
    // With no search text the shown list is this one, and index 0 is German.
    s.devices.layouts = {{"de", "", "German"}, {"us", "", "English (US)"}};
    update(s, Msg{Dev_Choose{true, false}});
    // Another program turns natural scrolling on while the chooser is open.
    c.write("input.conf", "keyboard_layout = us\nnatural_scroll = true\ntap_to_click = false\n");
    // Dev_Changed is the message for a file that changed outside. While the chooser is open it
    // must not load the file into the State; the reading is put off until the chooser closes.
    update(s, Msg{Dev_Changed{}});
    EXPECT_FALSE(s.devices.in.nat) << "nothing changes under the open dialog";
    // The choice has to be laid over the file as it is now, not over the State from before the
    // dialog. Otherwise the save would write natural_scroll = false and tap_to_click = true and
    // undo the other program's edit.
    update(s, Msg{Dev_Layout{0}});  // German
    EXPECT_FALSE(s.devices.choosing);
    inputconf::Input comp;
    inputconf::read(slurp(c.tanvo() / "input.conf"), comp);
    EXPECT_EQ(comp.keyboard_layout, "de");
    EXPECT_TRUE(comp.natural_scroll) << "the outside change is not overwritten";
    EXPECT_FALSE(comp.tap_to_click);
    EXPECT_TRUE(s.devices.in.nat);

    // Closing the chooser without a choice reads what came meanwhile.
    update(s, Msg{Dev_Choose{true, false}});
    c.write("input.conf", "keyboard_layout = de\nleft_handed = yes\n");
    update(s, Msg{Dev_Changed{}});
    EXPECT_FALSE(s.devices.in.left);
    // Closing does the reading that was put off, so left_handed = yes arrives here without another
    // Dev_Changed.
    update(s, Msg{Dev_Choose{false, false}});
    EXPECT_TRUE(s.devices.in.left);
}

TEST(Devices_Input, AReloadDuringADragKeepsTheSpeedThatIsStillSettling) {
    Config_Dir c;
    c.write("input.conf", "pointer_accel = 0.10\n");
    State s = loaded(c);
    Runtime rt(s, update);
    rt.hold = {compositor_reload_job};
    // Starts the pause: the State has 50 while the file still says 0.10, which is a 10 on the
    // slider.
    rt.send(Msg{Dev_Set{Dev_Field::Speed, 50}});
    c.write("input.conf", "pointer_accel = 0.10\ngestures = false\n");
    // No chooser is open, so the file is read at once. The gestures setting is taken from it but
    // the speed is not; taking it would move the slider back to 10 under the user's hand and lose
    // the 50 before it was written.
    rt.send(Msg{Dev_Changed{}});
    EXPECT_EQ(s.devices.in.speed, 50);
    EXPECT_FALSE(s.devices.in.gestures);
    // No time has passed since the move, so 400 ms end the pause. The file then needs both the
    // dragged speed and the setting edited from outside.
    rt.advance(400);
    inputconf::Input comp;
    inputconf::read(slurp(c.tanvo() / "input.conf"), comp);
    EXPECT_DOUBLE_EQ(comp.pointer_accel, 0.5);
    EXPECT_FALSE(comp.gestures);
}

TEST(Devices_Input, TheDeviceList) {
    // A line counts when it has a kind, a tab and a name that is more than blanks. Of the six
    // lines three remain: the one without a tab, the one that starts with a tab and the mouse with
    // a blank name are dropped. Blanks at the end of a name are cut off.
    auto list = inputs_parse(
        "keyboard\tAT Translated Set 2 keyboard\nno tab here\n\tstarts with a tab\ntouchpad\tSynPS/2 Touchpad   \n"
        "mouse\t   \ntablet-pad\tWacom Pad\n");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, "keyboard");
    EXPECT_EQ(list[1].name, "SynPS/2 Touchpad");
    EXPECT_EQ(list[2].kind, "tablet-pad");

    testkit::Temp_Dir run("runtime");
    {
        Env no_run("XDG_RUNTIME_DIR", "");
        EXPECT_EQ(inputs_path(), "");
    }
    Env env("XDG_RUNTIME_DIR", run.path.string());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the message that has it read.
    std::ofstream(run.path / "tanvo-inputs") << "mouse\tLogitech M705\nmouse\tTrackball\n";
    State s;
    Runtime rt(s, update);
    rt.send(Msg{Dev_Inputs_Changed{}});
    ASSERT_TRUE(rt.settle());
    ASSERT_EQ(s.devices.inputs.size(), 2u);
    // The plural word is used with a count from two on; a single device is given by its own name,
    // as the last check shows.
    EXPECT_EQ(dev_one_line(s.devices, "mouse", "mice"), "2 mice");
    EXPECT_EQ(dev_one_line(s.devices, "keyboard", "keyboards"), "");
    s.devices.inputs.pop_back();
    EXPECT_EQ(dev_one_line(s.devices, "mouse", "mice"), "Logitech M705");
}

// Fills in just the fields that say which screen it is; the rest keep the defaults of
// screens::Output.
screens::Output screen(std::string name, std::string make, std::string model, std::string serial) {
    screens::Output o;
    o.name = std::move(name);
    o.make = std::move(make);
    o.model = std::move(model);
    o.serial = std::move(serial);
    return o;
}

TEST(Devices_Input, TheScreensOfATabletAndATouchScreen) {
    Config_Dir c;
    State s = loaded(c);
    s.windows.screens = {screen("eDP-1", "BOE", "0x0A1B", ""), screen("DP-1", "Dell Inc.", "U2720Q", "ABC123")};
    // Two fixed entries come first for a tablet, so screen n of the State is entry n + 2: the
    // built-in display is 2 and DP-1 is 3. The touch list has one fixed entry, so its screens
    // start at 1.
    Dev_Screens t = dev_screen_choices(s, false);
    EXPECT_EQ(t.labels, (std::vector<std::string>{"The main screen", "All of them, as one", "Built-in display", "U2720Q"}));
    EXPECT_EQ(t.chosen, 0);
    // A plain connector name is recognised as well as the token that a choice in the pane stores.
    s.devices.in.tablet_output = "DP-1";  // written by hand
    EXPECT_EQ(dev_screen_choices(s, false).chosen, 3);
    s.devices.in.tablet_output = "desktop";
    EXPECT_EQ(dev_screen_choices(s, false).chosen, 1);
    s.devices.in.touch_output = "desktop";
    Dev_Screens touch = dev_screen_choices(s, true);
    EXPECT_EQ(touch.labels.size(), 3u);
    EXPECT_EQ(touch.chosen, 0) << "the touch list has no whole-desktop entry";

    // Entry 3 less the two fixed ones is screens[1]. What gets stored is its token, and the next
    // check makes sure that token is found again as entry 3.
    EXPECT_EQ(text(update(s, Msg{Dev_Screen{3, false}})), "job compositor_reload_job");
    EXPECT_EQ(s.devices.in.tablet_output, screens::token(s.windows.screens[1], s.windows.screens));
    EXPECT_EQ(dev_screen_choices(s, false).chosen, 3);
    // The same index is out of range here, as the touch list ends at entry 2. Nothing may be
    // saved, so no reload is asked for.
    EXPECT_EQ(text(update(s, Msg{Dev_Screen{3, true}})), "none") << "past the touch list";
    EXPECT_EQ(text(update(s, Msg{Dev_Screen{0, true}})), "job compositor_reload_job");
    EXPECT_EQ(s.devices.in.touch_output, "");
}

TEST(Devices_Layouts, TheXkbList) {
    // Just the layout and variant sections count; models and options are passed over. A variant
    // names its layout before the colon, so "dvorak us: English (Dvorak)" has code us. Lines
    // without a description, a colon or a layout code are dropped, which leaves four, sorted by
    // label and not in file order.
    auto list = layouts_parse(
        "! model\n  pc105   Generic 105-key PC\n\n! layout\n  us   English (US)\n  de   German\n  nodesc\n"
        "! variant\n  dvorak   us: English (Dvorak)\n  nocolon   us English\n  nodeadkeys de: German (no dead keys)\n"
        "  empty  : Nothing\n! option\n  caps:escape  Caps Lock is Escape\n");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].label, "English (Dvorak)");
    EXPECT_EQ(list[0].code, "us");
    EXPECT_EQ(list[0].variant, "dvorak");
    EXPECT_EQ(list[1].label, "English (US)");
    EXPECT_EQ(list[1].variant, "");
    EXPECT_EQ(list[2].label, "German");
    EXPECT_EQ(list[3].variant, "nodeadkeys");

    // The machine's own list.
    std::ifstream f("/usr/share/X11/xkb/rules/evdev.lst");
    std::stringstream ss;
    ss << f.rdbuf();
    auto all = layouts_parse(ss.str());
    EXPECT_GT(all.size(), 500u);
    EXPECT_TRUE(std::ranges::is_sorted(all, {}, &Kbd_Layout::label));
    Devices_Pane d;
    d.layouts = all;
    // A pair that isn't in the list still gets a readable text made from its codes, with the
    // variant in brackets when there is one.
    EXPECT_EQ(dev_layout_named(d, "us", ""), "English (US)");
    EXPECT_EQ(dev_layout_named(d, "gb", "extd"), "English (UK, extended, Windows)");
    EXPECT_EQ(dev_layout_named(d, "gb", "nosuch"), "gb (nosuch)");
    EXPECT_EQ(dev_layout_named(d, "zz", ""), "zz");
}

TEST(Devices_Layouts, TheChoosersSearch) {
    Devices_Pane d;
    d.layouts = {{"de", "", "German"}, {"at", "", "German (Austria)"}, {"us", "", "English (US)"},
                 {"dk", "", "Danish"},  {"de", "neo", "Neo 2"}};
    EXPECT_EQ(dev_layouts_shown(d).size(), 5u);
    // Blanks around the text and its case are ignored, so this finds both German entries by label.
    veska::text_set(d.layout_search, "  GER ");
    auto shown = dev_layouts_shown(d);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]->code, "at");
    // No label here contains "de"; both matches come from the code, which German and Neo 2 share.
    veska::text_set(d.layout_search, "de");
    shown = dev_layouts_shown(d);
    ASSERT_EQ(shown.size(), 2u) << "the code's start counts too";
    EXPECT_EQ(shown[1]->label, "Neo 2");
    State s;
    s.devices.layouts = d.layouts;
    update(s, Msg{Dev_Choose{true, false}});
    veska::text_set(s.devices.layout_search, "neo");
    // The second flag tells the two uses of this message apart: true keeps the search text, false
    // clears it.
    update(s, Msg{Dev_Choose{true, true}});
    EXPECT_EQ(veska::text_view(s.devices.layout_search), "neo") << "typing keeps the text";
    // The index counts the entries shown, not the full list: "neo" leaves one entry, so 1 is
    // outside although five layouts are loaded.
    EXPECT_EQ(text(update(s, Msg{Dev_Layout{1}})), "none") << "past the shown list";
    update(s, Msg{Dev_Choose{true, false}});
    EXPECT_EQ(veska::text_view(s.devices.layout_search), "") << "every opening starts blank";
}

TEST(Devices_Layouts, TheMachinesLayout) {
    // The value is returned as it stands, with several layouts still joined by commas, and the
    // console's keymap line is not mistaken for it. "(unset)" and "n/a" mean that no layout is set
    // and must not be taken for a layout's name.
    EXPECT_EQ(system_layout_of("   System Locale: LANG=C.UTF-8\n       VC Keymap: us\n      X11 Layout: us,de\n"),
              "us,de");
    EXPECT_EQ(system_layout_of("      X11 Layout: (unset)\n"), "");
    EXPECT_EQ(system_layout_of("X11 Layout: n/a"), "");
    EXPECT_EQ(system_layout_of(""), "");
    // Characters outside the permitted ones are dropped, not escaped: quotes, the semicolon,
    // blanks and the tilde go, and what remains runs together. Comma, underscore, hyphen and
    // digits have to stay because layout names and lists use them.
    EXPECT_EQ(dev_shell_safe("us'; rm -rf ~ \"x\""), "usrm-rfx");
    EXPECT_EQ(dev_shell_safe("de,us_intl-1"), "de,us_intl-1");
}

// pkexec as a stand-in: records its arguments, then runs the command as it is. localectl
// refuses to work on a machine not booted with systemd, so the command runs in a mount
// namespace of its own whose /run says it was.
constexpr const char* pkexec_shim = R"(#!/usr/bin/env python3
import ctypes, os, sys
with open(os.environ["PKEXEC_RECORD"], "w") as f:
    f.write("\n".join(sys.argv[1:]) + "\n")
libc = ctypes.CDLL(None, use_errno=True)
os.unshare(os.CLONE_NEWNS)
if libc.mount(b"none", b"/", None, 16384 | (1 << 18), None) != 0 or libc.mount(b"tmpfs", b"/run", b"tmpfs", 0, None) != 0:
    sys.exit("pkexec stand-in: no private /run")
os.makedirs("/run/systemd/system")
os.execvp(sys.argv[1], sys.argv[1:])
)";

// Follows the request the whole way: Dev_Login starts pkexec, the script above records the
// arguments and runs localectl, and localectl calls a mocked locale1 on a private bus, which is
// then asked what it received.
TEST(Devices_Layouts, TheLoginScreensLayoutReachesLocalectlWithoutShellCharacters) {
    auto sys = testkit::start_dbus_system();
    ASSERT_TRUE(sys) << sys.error();
    auto mock = testkit::start_dbusmock({.address = sys->address,
                                         .system = true,
                                         .name = "org.freedesktop.locale1",
                                         .object = "/org/freedesktop/locale1",
                                         .interface = "org.freedesktop.locale1",
                                         .log = sys->dir.path / "mock.log"});
    ASSERT_TRUE(mock) << mock.error();
    auto conn = dbus::connect_address(sys->address);
    ASSERT_TRUE(conn);
    // Talks to the mock's control interface, which sits on the same object as the mocked service
    // and both adds methods and lists the calls made to them.
    auto ask = [&](std::string member, std::vector<dbus::Value> body) {
        dbus::Message m = dbus::method_call("org.freedesktop.locale1", "/org/freedesktop/locale1",
                                            "org.freedesktop.DBus.Mock", std::move(member), std::move(body));
        return dbus::call(**conn, m, 20000);
    };
    // Tried again until it succeeds, since the mock may not have taken its bus name yet. The
    // signature ssssbb is that of SetX11Keyboard: four strings and two booleans.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            return ask("AddMethod", {dbus::Value(std::string("org.freedesktop.locale1")),
                                     dbus::Value(std::string("SetX11Keyboard")), dbus::Value(std::string("ssssbb")),
                                     dbus::Value(std::string()), dbus::Value(std::string())})
                       .error == dbus::Error::None;
        },
        std::chrono::seconds(20)))
        << mock->log_text();
    testkit::Temp_Dir bin("pkexec");
    std::ofstream(bin.path / "pkexec") << pkexec_shim;
    // A file made by ofstream is not executable, and the search through PATH would pass over it.
    std::filesystem::permissions(bin.path / "pkexec", std::filesystem::perms::owner_all);
    // The folder goes first so that this pkexec is found before an installed one. The rest of PATH
    // is still needed for python3 and localectl.
    Env path("PATH", bin.path.string() + ":" + std::getenv("PATH"));
    Env bus("DBUS_SYSTEM_BUS_ADDRESS", sys->address);
    Env record("PKEXEC_RECORD", (bin.path / "argv").string());

    State s;
    // Both values hold characters that a shell would act on. If the variant were run as a command,
    // it would leave a file named boom in the working folder, which the last check looks for.
    s.devices.in.layout = "us'; x";
    s.devices.in.variant = "$(touch boom)";
    Runtime rt(s, update);
    rt.send(Msg{Dev_Login{}});
    ASSERT_TRUE(rt.settle());
    std::vector<std::string> args;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // The mock answers with an array of structs, each a time followed by the array of
            // arguments. An empty array means the call hasn't arrived, so the test asks again.
            auto r = ask("GetMethodCalls", {dbus::Value(std::string("SetX11Keyboard"))});
            auto* list = r.reply.body.empty() ? nullptr : dbus::as<dbus::Array>(r.reply.body[0]);
            if (!list || list->items.empty()) return false;
            const dbus::Struct* call = dbus::as_struct(list->items[0]);
            if (!call || call->fields.size() < 2) return false;
            // Arguments are added just on the try that ends the wait, so repeated tries don't add
            // them twice. One that isn't a string, such as the two booleans, goes in as "?" and
            // the positions stay right.
            if (auto* a = dbus::as<dbus::Array>(call->fields[1]))
                for (const dbus::Value& v : a->items) args.push_back(std::string(dbus::as_string(v).value_or("?")));
            return true;
        },
        std::chrono::seconds(30)))
        << mock->log_text() << slurp(bin.path / "argv");
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], "usx") << "layout";
    EXPECT_EQ(args[1], "") << "model";
    EXPECT_EQ(args[2], "touchboom") << "variant";
    // The script writes one argument per line. The blank line holds the model's place; without it
    // localectl would take the variant for the model.
    EXPECT_EQ(slurp(bin.path / "argv"), "localectl\nset-x11-keymap\nusx\n\ntouchboom\n");
    EXPECT_FALSE(std::filesystem::exists("boom"));
}

}  // namespace

}  // namespace devices_test
