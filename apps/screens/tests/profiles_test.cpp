/*
 * Checks reading, comparing, reordering and recording the arrangements kept in displays.conf.
 * Parsed sections are views into the text, so the tests keep that text alive beside them. The
 * later tests start from the sample screens of `desk`, turn them into output lines and record them
 * into a file text, comparing the whole result so that untouched sections are covered too.
 */
#include <gtest/gtest.h>

#include "apps/screens/profiles.hpp"

namespace {

using namespace screens;

TEST(ScreensProfiles, ParsingHeadersAndBodies) {
    const std::string text =
        "# my screens\n\n[  Desk  ]\r\noutput DP-1 enable mode 1920x1080 position 0 0 scale 1.00\n"
        "output DP-1 disable\n# note\n[\nnot a header\n[]\noutput HDMI-A-1 disable\nlast line";
    // `text` is a named variable because the parsed names and lines point into it.
    Profiles p = parse_profiles(text);
    // The blank line belongs to the head and is kept as an empty view.
    EXPECT_EQ(p.head, (std::vector<std::string_view>{"# my screens", ""}));
    ASSERT_EQ(p.list.size(), 2u);
    EXPECT_EQ(p.list[0].name, "Desk");
    // The five are two output lines, the note, the lone bracket and "not a header". The section
    // ends at "[]", which is a header with an empty name.
    EXPECT_EQ(p.list[0].lines.size(), 5u) << "a lone [ is a body line";
    EXPECT_EQ(p.list[1].name, "");
    EXPECT_EQ(p.list[1].lines.back(), "last line");
    auto on = profile_screens(p.list[0]);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].name, "DP-1");
    EXPECT_TRUE(on[0].enabled) << "on wins over off";
    EXPECT_TRUE(parse_profiles("").list.empty());
    EXPECT_TRUE(parse_profiles("").head.empty());
}

TEST(ScreensProfiles, SameLayoutByScreensAndStates) {
    Profiles p = parse_profiles(
        "[a]\noutput DP-1 enable\noutput HDMI-A-1 disable\n"
        "[b]\noutput HDMI-A-1 disable\n  output DP-1 enable position 5 5\n"
        "[c]\noutput DP-1 enable\n"
        "[d]\noutput DP-1 enable\noutput HDMI-A-1 enable\n");
    // Order, indentation and position differ, yet the screens and their states agree. The next two
    // fail because [c] leaves out HDMI-A-1 and [d] has it on.
    EXPECT_TRUE(same_layout(p.list[0], p.list[1]));
    EXPECT_FALSE(same_layout(p.list[0], p.list[2]));
    EXPECT_FALSE(same_layout(p.list[0], p.list[3]));
    EXPECT_EQ(profile_commands(p.list[1]),
              (std::vector<std::string>{"output HDMI-A-1 disable", "output DP-1 enable position 5 5"}));
}

TEST(ScreensProfiles, ReorderingAndRemoving) {
    const std::string text = "# head\n[one]\noutput A enable\n\n[ two ]\noutput B enable\n";
    // Headers are written anew from the trimmed name, so "[ two ]" becomes "[two]". The blank line
    // is part of section one's body and travels with it.
    EXPECT_EQ(move_to_top(text, 1), "# head\n[two]\noutput B enable\n[one]\noutput A enable\n\n");
    EXPECT_EQ(move_to_top(text, 2), text);
    EXPECT_EQ(remove_profile(text, 0), "# head\n[two]\noutput B enable\n");
    EXPECT_EQ(remove_profile(text, 5), "# head\n[one]\noutput A enable\n\n[two]\noutput B enable\n");
}

std::vector<Output> desk() {
    Output laptop{.name = "eDP-1", .make = "BOE", .model = "NE135", .active = true, .scale = 1.5};
    // The rectangle is the mode divided by the scale: 2880 / 1.5 = 1920 and 1800 / 1.5 = 1200. For
    // the turned screen below, the sides are also swapped: 2160 / 2 = 1080 wide and 3840 / 2 =
    // 1920 high.
    laptop.rect = {1920, 300, 1920, 1200};
    laptop.mode = {2880, 1800, 60000};
    Output dell{.name = "DP-1", .make = "Dell Inc.", .model = "DELL U2720Q", .serial = "7QK3", .active = true};
    dell.scale = 2;
    dell.transform = "90";
    // The negative x makes recording shift the layout.
    dell.rect = {-100, 0, 1080, 1920};
    dell.mode = {3840, 2160, 59940};
    Output tv{.name = "HDMI-A-1", .model = "LG TV"};
    return {laptop, dell, tv};
}

TEST(ScreensProfiles, RecordingKeepsHeadNameAndMillihertz) {
    // "My desk" names two screens by connector and one by key: it covers the same screens,
    // so it is replaced and its name kept, and the 59.94 Hz mode keeps its millihertz.
    const std::string before =
        "# arranged by hand\n"
        "[Only the laptop]\noutput BOE~NE135~ enable\n"
        "[My desk]\noutput DP-1 enable\noutput HDMI-A-1 disable\noutput BOE~NE135~ enable\n"
        "[Other]\noutput X-1 enable\n";
    // The leftmost x is -100, so 100 is added to each active screen: the laptop goes from 1920 to
    // 2020 and the other to 0. The smallest y is already 0, so 300 stays.
    const std::string want =
        "# arranged by hand\n"
        "[My desk]\n"
        "output BOE~NE135~ enable mode 2880x1800@60Hz position 2020 300 scale 1.50\n"
        "output Dell_Inc_~DELL_U2720Q~7QK3 enable mode 3840x2160@59.940Hz position 0 0 scale 2.00 transform 90\n"
        "output ~LG_TV~ disable\n"
        "[Only the laptop]\noutput BOE~NE135~ enable\n"
        "[Other]\noutput X-1 enable\n";
    EXPECT_EQ(record_layout(before, desk()), want);
    // Recording again changes nothing.
    EXPECT_EQ(record_layout(want, desk()), want);
    // Into an empty file: just the new section, named by the screens that are on.
    EXPECT_EQ(record_layout("", desk()).substr(0, 36), "[Built-in display + DELL U2720Q]\nout");
}

TEST(ScreensProfiles, LinesForEveryKindOfScreen) {
    Output a{.name = "DP-1", .active = true};
    a.rect = {10, 20, 800, 600};
    Output b{.name = "DP-2", .active = true, .mirror = Mirror_Kind::Screen, .mirror_of = "DP-1"};
    // A refresh of 0 leaves out the "@...Hz" part, and a screen with no mode at all, as `a`, gets
    // no mode part.
    b.mode = {1024, 768, 0};
    // Line breaks and brackets in a model must not reach the file as such. The key turns each into
    // an underscore, and the label turns the line breaks into blanks, so neither can begin a new
    // section or command.
    Output c{.name = "DP-3", .model = "Evil\n[x]\noutput DP-1 disable"};
    c.active = true;
    std::vector<Output> outs{a, b, c};
    EXPECT_EQ(layout_lines(outs), (std::vector<std::string>{
                                      "output DP-1 enable position 10 20 scale 1.00",
                                      "output DP-2 enable mode 1024x768 position 0 0 scale 1.00 mirror output DP-1",
                                      "output ~Evil__x__output_DP_1_disable~ enable position 0 0 scale 1.00",
                                  }));
    EXPECT_EQ(layout_name(outs), "DP-1 + DP-2 + Evil [x] output DP-1 disable")
        << "a screen's name can't start a line of the file";
    EXPECT_EQ(layout_name({}), "No screens");
}

}  // namespace
