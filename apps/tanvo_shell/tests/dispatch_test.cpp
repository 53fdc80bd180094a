// The shell's update: what each message changes and the command it gives back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/keys.hpp"
#include "apps/tanvo_shell/shell.hpp"
#include "helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace shelltest;
namespace fs = std::filesystem;

// Tests pass 0 as the surface where the message comes from none in particular.
Cmd from(State& s, Msg m, std::uint64_t surface) {
    return update_at(s, std::move(m), surface, 0);
}

// Settings of its own for the test, and a state built from them.
struct Shell {
    // The order of these members matters: the folder exists before the variable points at it, and
    // on the way out the variable is put back before the folder goes. The state is filled in the
    // constructor body, once appearance.conf is written, because init reads the settings.
    testkit::Temp_Dir dir;
    Env config{"XDG_CONFIG_HOME", dir.path.c_str()};
    State s;
    explicit Shell(std::string appearance = "theme=light\n") {
        write("appearance.conf", appearance);
        s = init();
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories(dir.path / "tanvo");
        std::ofstream(dir.path / "tanvo" / name) << text;
    }
    // Takes one waiting request; empty when there is no tray channel or nothing waits in it.
    std::optional<Tray_Request> tray_sent() { return s.tray_chan ? channel_take(*s.tray_chan) : std::nullopt; }
};

TEST(ShellDispatch, AnUnchangedThemeIsNotRebuilt) {
    Shell sh;
    // Takes whatever init queued, so that a request seen later comes from the message under test.
    while (sh.tray_sent()) {
    }
    ASSERT_EQ(sh.s.theme.mode, veska::Theme_Mode::Light);
    EXPECT_EQ(sh.s.theme_dark.mode, veska::Theme_Mode::Dark);
    sh.s.theme.color.primary = {1, 0, 1, 1};  // a mark: kept unless the theme is rebuilt
    // The text differs in a comment and in spacing but means the same, so neither a rebuild nor a
    // new tint may follow.
    sh.write("appearance.conf", "# rewritten, same settings\ntheme = light\n");
    from(sh.s, Appearance_Changed{}, 0);
    EXPECT_EQ(sh.s.theme.color.primary, (veska::Color{1, 0, 1, 1}));
    EXPECT_FALSE(sh.tray_sent());

    // Dim is itself a dark mode, so theme_dark is expected to follow it instead of staying Dark.
    sh.write("appearance.conf", "theme=dim\nreduce_transparency=true\n");
    from(sh.s, Appearance_Changed{}, 0);
    EXPECT_EQ(sh.s.theme.mode, veska::Theme_Mode::Dim);
    EXPECT_EQ(sh.s.theme_dark.mode, veska::Theme_Mode::Dim);
    EXPECT_EQ(sh.s.theme_sig, sh.s.theme.name);
    EXPECT_TRUE(sh.s.reduce_transparency);
    auto tint = sh.tray_sent();
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->kind, tray_tint_kind);
    EXPECT_EQ(tint->ink, sh.s.theme.color.on_surface);
}

TEST(ShellDispatch, TheTrayTakesTheDarkInkOfADarkBar) {
    Shell sh;
    while (sh.tray_sent()) {
    }
    sh.write("panels.conf", "order = top\n");
    // write creates just the tanvo folder, so without this the file below would not open and the
    // bar's settings would silently be missing.
    fs::create_directories(sh.dir.path / "tanvo" / "panels");
    sh.write("panels/top.conf", "background = dark\nend = tray\n");
    from(sh.s, Bars_Changed{}, 0);
    auto tint = sh.tray_sent();
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->ink, sh.s.theme_dark.color.on_surface);
    // Shows that the two inks differ; if they were equal, the check above would pass whichever
    // theme was used.
    EXPECT_NE(sh.s.theme_dark.color.on_surface, sh.s.theme.color.on_surface);
}

TEST(ShellDispatch, PopoversToggleByTheSurfaceTheyCameFrom) {
    State s;
    // The same bar on two screens has two surface keys. A toggle from the other screen must move
    // the popover there, and one from the surface that holds it must close it.
    std::uint64_t a = bar_surface_key("top", "DP-1"), b = bar_surface_key("top", "DP-2");
    from(s, Toggle_Calendar{}, a);
    EXPECT_EQ(s.calendar_surface, a);
    from(s, Toggle_Calendar{}, b);
    EXPECT_EQ(s.calendar_surface, b);
    from(s, Toggle_Calendar{}, b);
    EXPECT_EQ(s.calendar_surface, 0u);
    from(s, Toggle_Calendar{}, a);
    from(s, Close_Calendar{}, 0);
    EXPECT_EQ(s.calendar_surface, 0u);

    from(s, Weather_Event{Weather_Kind::Toggle}, a);
    from(s, Weather_Event{Weather_Kind::Toggle}, b);
    EXPECT_EQ(s.weather_surface, b);
    // The toggles from a and then b count as two openings, though nothing was closed in between.
    EXPECT_EQ(s.weather_open_gen, 2u);  // each opening builds its popover fresh
    // Set by hand so that the settings event can be seen to close the calendar as well as the
    // weather popover.
    s.calendar_surface = a;
    Cmd c = from(s, Weather_Event{Weather_Kind::Settings}, b);
    EXPECT_EQ(s.weather_surface, 0u);
    EXPECT_EQ(s.calendar_surface, 0u);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(*static_cast<std::string*>(c.core.data), "tanvo-settings --page='weather'");
    // The job is never run here, so the test frees the string it carries, cast back to its real
    // type.
    delete static_cast<std::string*>(c.core.data);

    from(s, Backups_Event{Backups_Kind::Toggle}, a);
    EXPECT_EQ(s.backups_surface, a);
    from(s, Backups_Event{Backups_Kind::Toggle}, a);
    EXPECT_EQ(s.backups_surface, 0u);
}

TEST(ShellDispatch, ScreensAndThePrimaryScreen) {
    State s;
    Cmd c = from(s, Screens_Changed{}, 0);
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Batch);
    // Asserted, not expected, because the next check indexes the second command.
    ASSERT_EQ(c.core.cmds.size(), 2u);
    EXPECT_EQ(c.core.cmds[1].kind, veska::Cmd_Kind::Job);  // asks again which screen is primary
    from(s, Primary{"DP-2"}, 0);
    EXPECT_EQ(s.primary, "DP-2");
    // A tick and a compositor event with an id of 99 must ask for nothing to be done.
    EXPECT_EQ(from(s, Tick{}, 0).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(from(s, Compositor_Event{.id = 99}, 0).core.kind, veska::Cmd_Kind::None);
}

// Numbers may appear in a trace, but strings are shown by length alone: "HDMI-secret" becomes 11
// bytes and "copied password" 15. That keeps clipboard text and slot tokens out of the log.
TEST(ShellDispatch, TracesNameMessagesButNotWhatTheyCarry) {
    State s;
    s.debug_msgs = true;
    testing::internal::CaptureStderr();
    from(s, Compositor_Event{.id = 4, .output = "HDMI-secret", .level = 0}, 0);
    from(s, Clip_Event{Clip_Action::Super, "copied password"}, 0);
    from(s, Applet_Event{Slot_Token{7, "0123456789abcdef"}}, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tanvo-shell: message Compositor_Event{id=4, output=<11 bytes>, level=0}"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Clip_Event{action=2, output=<15 bytes>}"), std::string::npos) << err;
    EXPECT_NE(err.find("token=<16 bytes>"), std::string::npos) << err;
    // Looks for "password" and not the whole clipboard text, so a partly printed string fails too.
    for (const char* secret : {"HDMI-secret", "password", "0123456789abcdef"})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    // With the flag off, the same path must write nothing at all.
    s.debug_msgs = false;
    testing::internal::CaptureStderr();
    from(s, Tick{}, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
