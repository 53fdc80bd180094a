/*
 * Pins down how the panel's settings files are read, defaulted, written and migrated from older
 * ones. The bar and option tests work in memory on parsed text or made bars; the file tests write
 * into a temporary folder, call the code and compare what it returns with the text left on disk.
 * The migration tests build on Folder, which first points XDG_DATA_DIRS at a made-up set of
 * programs, so the pins don't depend on the machine. Some of them migrate a second time, since a
 * finished migration must do nothing more and a failed one must start again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/panelconf/panelconf.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace panelconf_test {

namespace {

using namespace panelconf;
namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Checks that a style alone brings its own defaults, then that numbers are clamped to a range, for
// size that of the style, and that text which is no number leaves the default.
TEST(PanelconfBar, ReadsFieldsByStyleAndClampsThem) {
    Bar dock = parse_bar("d", "style = dock\n");
    EXPECT_EQ(dock, bar_make("d", Style::Dock));
    EXPECT_EQ(dock.edge, Edge::Bottom);
    EXPECT_EQ(dock.size, 48);
    EXPECT_EQ(dock.length, Length::Fit);
    EXPECT_TRUE(dock.floating);
    EXPECT_FALSE(dock.exclusive);
    EXPECT_EQ(dock.autohide, Autohide::Overlap);

    struct Case {
        const char* text;
        // lanes 0 stands for a bar whose file sets none; a number in the file ends up between 1
        // and 3.
        int size, lanes;
    };
    const Case cases[] = {
        {"style = dock\nsize = 20\n", 32, 0},  // below a dock's least
        {"size = 100\n", 72, 0},               // above a bar's most
        {"size = big\n", 44, 0},               // no number: the default
        {"size = 30\nsize = 60\n", 60, 0},     // the last line counts
        {"size = 0x20\n", 32, 0},              // a base prefix
        {"lanes = 0\n", 44, 1},
        {"lanes = 7\n", 44, 3},
        {"lanes = two\n", 44, 0},
    };
    for (const Case& c : cases) {
        Bar b = parse_bar("b", c.text);
        EXPECT_EQ(b.size, c.size) << c.text;
        EXPECT_EQ(b.lanes, c.lanes) << c.text;
    }
}

TEST(PanelconfBar, WordsZonesAndOptions) {
    Bar b = parse_bar("top",
                      "# the top bar\n"
                      "edge = Top\n"  // words are exact: stays bottom
                      "align = end\n"
                      "autohide = always\n"
                      "floating = yes\nrounded = maybe\n"
                      "start = launcher, , bad id, clock\n"
                      "center =\n"
                      "background = #222\n"
                      "style = bar\nstyle = dock\n"  // the later style decides
                      "taskbar.mode = title\nmagnify = true\n");
    EXPECT_EQ(b.style, Style::Dock);
    EXPECT_EQ(b.edge, Edge::Bottom);
    EXPECT_EQ(b.align, Align::End);
    EXPECT_EQ(b.autohide, Autohide::Always);
    EXPECT_TRUE(b.floating);
    EXPECT_TRUE(b.rounded);
    // From four items the empty one and the one with a space are dropped; the order of the rest is
    // kept.
    EXPECT_EQ(b.zone(Zone::Start), (std::vector<std::string>{"launcher", "clock"}));
    EXPECT_TRUE(b.zone(Zone::Center).empty());
    // #222 is taken for a comment, which leaves background with an empty value and not without a
    // pair. Options keep the order of the file, and magnify ends up here because it is no field of
    // the bar.
    EXPECT_EQ(b.options, (std::vector<Option>{{"background", ""}, {"taskbar.mode", "title"}, {"magnify", "true"}}));
}

TEST(PanelconfBar, Names) {
    // 64 characters is the longest name allowed; long_name below has one more.
    std::string longest(64, 'z');
    for (std::string_view ok :
         {std::string_view("top"), std::string_view("side-2"), std::string_view("a_b"), std::string_view(longest)})
        EXPECT_TRUE(bar_name_ok(ok)) << ok;
    std::string long_name(65, 'a');
    for (std::string_view bad : {std::string_view(""), std::string_view("Top"), std::string_view("a b"),
                                 std::string_view("../x"), std::string_view("a.b"), std::string_view(long_name)})
        EXPECT_FALSE(bar_name_ok(bad)) << bad;
    // Applet ids allow the capitals and dots that bar names refuse, but still no slash.
    EXPECT_TRUE(applet_id_ok("org.Example.Clock"));
    EXPECT_FALSE(applet_id_ok("a/b"));
}

TEST(PanelconfFiles, OrderAndBarFiles) {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string();
    // No file gives no order, while a file without an order line gives an empty one; a caller can
    // tell the two apart.
    EXPECT_FALSE(read_order(cfg));
    write(dir.path / "panels.conf", "version = 3\n");
    ASSERT_TRUE(read_order(cfg));
    EXPECT_TRUE(read_order(cfg)->empty());
    write(dir.path / "panels.conf", "order = old\norder = panel, Panel, panel, a/b, dock\n");
    // The last order line counts. From it Panel and a/b go as names that are not allowed, and the
    // second panel as a duplicate.
    EXPECT_EQ(*read_order(cfg), (std::vector<std::string>{"panel", "dock"}));

    EXPECT_FALSE(read_bar(cfg, "panel"));  // no file
    write(dir.path / "panels" / "panel.conf", "");
    auto empty = read_bar(cfg, "panel");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, bar_make("panel", Style::Bar));
    write(dir.path / "panels" / "Panel.conf", "size = 30\n");
    EXPECT_FALSE(read_bar(cfg, "Panel"));  // a name that is not allowed is not read
}

TEST(PanelconfOptions, DefaultsByKindOfBar) {
    Bar top = bar_make("t", Style::Bar);
    top.edge = Edge::Top;
    Bar left = top;
    left.edge = Edge::Left;
    Bar dock = bar_make("d", Style::Dock);
    Bar left_dock = dock;
    left_dock.edge = Edge::Left;
    struct Case {
        const Bar* bar;
        const char* key;
        const char* given;  // nullptr: no pair
        std::string_view want;
    };
    // Values are trimmed but then have to match exactly: " icon " counts, while titles, yes and
    // False fall back to the default. The workspaces form a grid on a left bar, but a row on a
    // left dock. A key the table does not hold gives an empty value.
    const Case cases[] = {
        {&dock, "taskbar.mode", nullptr, "icon"},      {&top, "taskbar.mode", nullptr, "icon_title"},
        {&dock, "taskbar.mode", "title", "title"},     {&dock, "taskbar.mode", "titles", "icon"},
        {&left, "workspaces.layout", nullptr, "grid"}, {&left_dock, "workspaces.layout", nullptr, "row"},
        {&left, "sysmon.show", " icon ", "icon"},      {&top, "sysmon.show", nullptr, "both"},
        {&top, "clock.seconds", "yes", "false"},       {&top, "clock.date", "false", "false"},
        {&top, "clock.date", "False", "true"},         {&top, "magnify", "true", ""},  // not in the table
    };
    for (const Case& c : cases) {
        Bar b = *c.bar;
        if (c.given) set_option(b, c.key, c.given);
        EXPECT_EQ(option_value(b, c.key), c.want) << c.key << " = " << (c.given ? c.given : "(none)");
    }
}

TEST(PanelconfOptions, FirstPairWins) {
    Bar b = bar_make("t", Style::Bar);
    b.options = {{"taskbar.group", "window"}, {"taskbar.group", "app"}, {"ends", "plain"}, {"ends", "squares"}};
    EXPECT_EQ(option_value(b, "taskbar.group"), "window");
    b.edge = Edge::Left;
    // The first ends pair says plain, so the bar is not square, although another word such as
    // squares would make it so on this edge.
    EXPECT_FALSE(ends_square(b));
    // Takes off one pair, the first, so the second comes into force.
    remove_option(b, "taskbar.group");
    EXPECT_EQ(option_value(b, "taskbar.group"), "app");
}

TEST(PanelconfOptions, PerRowAndEnds) {
    Bar top = bar_make("t", Style::Bar);
    top.edge = Edge::Top;
    Bar left = top;
    left.edge = Edge::Left;
    Bar two = top;
    two.lanes = 2;
    struct Case {
        const Bar* bar;
        const char* value;
        int want;
    };
    // The value is held between 1 and what the bar has room for: 3 becomes 2 with two lanes, and 2
    // becomes 1 on a top bar with none set. A left bar without lanes still allows 2. auto, 0 and a
    // negative number give 1.
    const Case cases[] = {{&top, "auto", 1}, {&two, "3", 2}, {&left, "3", 2},
                          {&top, "0", 1},    {&top, "2", 1}, {&two, "-4", 1}};
    for (const Case& c : cases) {
        Bar b = *c.bar;
        set_option(b, "taskbar.per_row", c.value);
        EXPECT_EQ(per_row(b, "taskbar"), c.want) << c.value;
    }
    EXPECT_EQ(per_row(two, "taskbar"), 1);  // no pair

    Bar left_dock = bar_make("d", Style::Dock);
    left_dock.edge = Edge::Left;
    EXPECT_FALSE(ends_square(top));
    EXPECT_FALSE(ends_square(left_dock));
    EXPECT_TRUE(ends_square(left));
    // On a left bar plain is the word that turns square ends off. It is trimmed first and its case
    // matters, so Plain still gives square ends.
    for (auto [value, want] : {std::pair{"plain", false}, {" plain ", false}, {"Plain", true}, {"square", true}}) {
        Bar b = left;
        set_option(b, "ends", value);
        EXPECT_EQ(ends_square(b), want) << value;
    }
}

TEST(PanelconfPins, ReadingDropsBadAndEquivalentIds) {
    testkit::Temp_Dir dir{"pins-read"};
    const std::string cfg = dir.path.string();
    // 255 characters is the longest id accepted, and 256 is one too many.
    const std::string id255(255, 'a'), id256(256, 'b');
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // Two ids are the same pin when they match without regard to case, or when the last dotted
    // part of one matches the other: org.mozilla.firefox equals firefox, and files equals
    // org.example.Files. The earlier one stays. firefox-esr is a pin of its own. Ids with a space,
    // a slash or a letter outside ASCII are dropped.
    const Case cases[] = {
        {"pins = firefox, Firefox, org.mozilla.firefox\n", {"firefox"}},
        {"pins = org.example.Files, files, firefox-esr, firefox\n", {"org.example.Files", "firefox-esr", "firefox"}},
        {"pins =  a ,, b , \n", {"a", "b"}},
        {"pins = with space, a/b, caf\xc3\xa9, ok\n", {"ok"}},
        {"pins = " + id255 + ", " + id256 + "\n", {id255}},
        {"pins = first\n# a comment\npins = second\n", {"second"}},
        {"other = x\n", {}},
        {"pins =\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        write(dir.path / "pins.conf", c.text);
        EXPECT_EQ(read_pins(cfg), c.want);
    }
    fs::remove(dir.path / "pins.conf");
    EXPECT_TRUE(read_pins(cfg).empty());
    fs::create_directory(dir.path / "pins.conf");  // a folder in its place
    EXPECT_TRUE(read_pins(cfg).empty());
}

TEST(PanelconfPins, WritingKeepsOtherLinesAndRefusesIdsThatWouldReadBackOtherwise) {
    testkit::Temp_Dir dir{"pins-write"};
    const std::string cfg = (dir.path / "made" / "here").string();
    auto text = [&] {
        std::ifstream in(cfg + "/pins.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(write_pins(cfg, {}));
    EXPECT_EQ(text(), "pins = \n");
    EXPECT_TRUE(read_pins(cfg).empty());

    write(fs::path(cfg) / "pins.conf", "# mine\npins = old\n\nkept = yes\n");
    ASSERT_TRUE(write_pins(cfg, {"org.example.Files", "firefox"}));
    // The old pins line and the blank line go, the comment and the other key stay, and the new
    // line comes last.
    EXPECT_EQ(text(), "# mine\nkept = yes\npins = org.example.Files, firefox\n");
    EXPECT_EQ(read_pins(cfg), (std::vector<std::string>{"org.example.Files", "firefox"}));

    // An id holding a comma or a line feed would read back as other ids, or add a pins line
    // of its own that wins: refused, and the file stays as it was.
    for (const std::string& bad : std::vector<std::string>{"a,b", "x\npins = evil", "", std::string(256, 'c')}) {
        SCOPED_TRACE(bad.substr(0, 20));
        EXPECT_FALSE(write_pins(cfg, {"firefox", bad}));
        EXPECT_EQ(read_pins(cfg), (std::vector<std::string>{"org.example.Files", "firefox"}));
    }
    // A folder that cannot be made.
    write(dir.path / "file", "");
    // A plain file stands where the parent folder would have to be, so making the folder fails.
    EXPECT_FALSE(write_pins((dir.path / "file" / "below").string(), {"a"}));
}

TEST(PanelconfPins, AddingSkipsWhatTheListHoldsAlready) {
    std::vector<std::string> pins{"org.example.Files"};
    // files matches the pin already there by its last part. mail and org.x.mail match Mail, which
    // was added in the same call, so each addition counts for the ids after it.
    pins_add(pins, {"files", "Mail", "mail", "org.x.mail", "bad id", "term"});
    EXPECT_EQ(pins, (std::vector<std::string>{"org.example.Files", "Mail", "term"}));
}

}  // namespace

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(PanelconfWrite, ABarReadsBackAndItsFileKeepsCommentsOnly) {
    testkit::Temp_Dir dir("panelconf-write");
    write(dir.path / "panels/top.conf", "# mine\nedge = top\nclock.seconds = true\nold.key = 1\n");
    Bar b = *read_bar(dir.path.string(), "top");
    remove_option(b, "old.key");
    set_option(b, "clock.hours", "12");
    b.zones[2] = {"tray", "clock"};
    ASSERT_TRUE(write_bar(dir.path.string(), b));
    std::string text = slurp(dir.path / "panels/top.conf");
    EXPECT_EQ(text.substr(0, 7), "# mine\n");
    EXPECT_EQ(text.find("old.key"), std::string::npos) << "an option taken off leaves the file";
    EXPECT_EQ(*read_bar(dir.path.string(), "top"), b);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16) << text;  // the comment, 13 keys (no lanes), 2 options

    b.name = "Top";
    EXPECT_FALSE(write_bar(dir.path.string(), b));
    EXPECT_FALSE(fs::exists(dir.path / "panels/Top.conf"));
    // The name is put back, so the refusal that follows comes from the value: the # in it would
    // start a comment and cut it down to a.
    b.name = "top";
    set_option(b, "note", "a # b");
    EXPECT_FALSE(write_bar(dir.path.string(), b)) << "a value that would read back cut";
}

TEST(PanelconfWrite, NewPanelsTakeTheFirstFreeIdAndRemovalsKeepTheRest) {
    testkit::Temp_Dir dir("panelconf-add");
    std::string c = dir.path.string();
    write(dir.path / "panels.conf", "# order\norder = top\n");
    write(dir.path / "panels/top-2.conf", "");  // a file left by a removed panel
    // top is taken by the order although it has no file, and top-2 by its file although no order
    // lists it, so the first free id is top-3.
    EXPECT_EQ(add_bar(c, Shape::Top_Bar, "primary"), "top-3");
    EXPECT_EQ(add_bar(c, Shape::Dock, "all"), "dock");
    EXPECT_EQ(add_bar(c, Shape::Side_Bar, "DP-1"), "side");
    EXPECT_EQ(slurp(dir.path / "panels.conf"), "# order\nversion = 3\norder = top, top-3, dock, side\n");
    Bar side = *read_bar(c, "side");
    EXPECT_EQ(side.edge, Edge::Left);
    EXPECT_EQ(side.align, Align::Start);
    EXPECT_EQ(side.outputs, "DP-1");
    EXPECT_EQ(side.zones[2], (std::vector<std::string>{"tray", "control_centre", "notifications", "clock"}));
    EXPECT_EQ(read_bar(c, "dock")->zones[1], (std::vector<std::string>{"launcher", "overview", "taskbar"}));
    EXPECT_EQ(read_bar(c, "top-3")->size, 32);

    // Removing takes the bar out of the order and leaves its file, which is why add_bar must also
    // look at the files when it picks an id.
    EXPECT_TRUE(remove_bar(c, "top-3"));
    EXPECT_FALSE(remove_bar(c, "gone"));
    EXPECT_EQ(*read_order(c), (std::vector<std::string>{"top", "dock", "side"}));
    EXPECT_TRUE(fs::exists(dir.path / "panels/top-3.conf"));
    write(dir.path / "panels.conf", "order = top\n");
    EXPECT_FALSE(remove_bar(c, "top")) << "the last panel stays";
    EXPECT_EQ(slurp(dir.path / "panels.conf"), "order = top\n");
    fs::remove(dir.path / "panels.conf");
    EXPECT_FALSE(remove_bar(c, "top"));
}

namespace {

using Ids = std::vector<std::string>;

// Three programs installed: two of the desktop's own pins (Files and Steam) and Firefox.
struct Installed {
    // share is declared first because the guard takes its path, and so the folder also outlives
    // the guard.
    testkit::Temp_Dir share{"panelconf-share"};
    testkit::Env_Guard data_dirs{"XDG_DATA_DIRS", share.path.string()};
    Installed() {
        // org.example.Other is installed but is none of the desktop's own pins, so it must not
        // show up in pins.conf.
        for (const char* id : {"steam", "tanvo-files", "firefox", "org.example.Other"})
            write(share.path / "applications" / (std::string(id) + ".desktop"),
                  std::string("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=" + id + "\n");
    }
};

// A configuration folder holding the given files.
struct Folder {
    Installed installed;
    testkit::Temp_Dir dir{"panelconf-migrate"};
    std::string c = dir.path.string();
    Folder(std::initializer_list<std::pair<const char*, const char*>> files) {
        for (auto [name, text] : files) write(dir.path / name, text);
    }
    std::string file(const char* name) const { return slurp(dir.path / name); }
    Bar bar(const char* name) const { return *read_bar(c, name); }
};

bool said(const Migration& m, std::string_view line) {
    return std::ranges::find(m.lines, line) != m.lines.end();
}

}  // namespace

TEST(PanelconfMigrate, PlacingTheControlCentreAndBackups) {
    struct Case {
        Ids zone, with_cc, with_both;
    };
    // The Control Centre goes right after the tray; without a tray it goes before volume, and in
    // an empty zone it stands alone. Backups then goes right before the Control Centre.
    const Case cases[] = {
        {{"clock", "volume", "battery"},
         {"clock", "control_centre", "volume", "battery"},
         {"clock", "backups", "control_centre", "volume", "battery"}},
        {{"tray", "clock"}, {"tray", "control_centre", "clock"}, {"tray", "backups", "control_centre", "clock"}},
        {{}, {"control_centre"}, {"backups", "control_centre"}},
        {{"battery", "tray"}, {"battery", "tray", "control_centre"}, {"battery", "tray", "backups", "control_centre"}},
    };
    for (const Case& k : cases) {
        Ids z = k.zone;
        place_control_centre(z);
        EXPECT_EQ(z, k.with_cc);
        place_backups(z);
        EXPECT_EQ(z, k.with_both);
    }
    Ids z{"clock", "tray"};
    place_backups(z);
    EXPECT_EQ(z, (Ids{"clock", "tray", "backups"}));
}

TEST(PanelconfMigrate, OlderPanelsConfGainTheNewAppletsOnce) {
    // No version line reads as version 1. The dock comes first in the order, yet the applets go to
    // top, the first bar that is not a dock.
    Folder f{{"panels.conf", "order = dock, top\n"},
             {"panels/dock.conf", "style = dock\ncenter = launcher\n"},
             {"panels/top.conf", "edge = top\nend = tray, clock\n"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(m.outcome, Migration_Outcome::Kept);
    EXPECT_EQ(m.lines, (Ids{"added the Control Centre to top", "added Backups to top",
                            "panels.conf upgraded from version 1 to 3"}));
    EXPECT_EQ(f.bar("top").zones[2], (Ids{"tray", "backups", "control_centre", "clock"}));
    EXPECT_EQ(f.bar("dock").zones[1], (Ids{"launcher"}));
    EXPECT_TRUE(migrate(f.c).lines.empty()) << "version 3 now";

    // Version 2 is past the Control Centre step, so Backups alone is added, even though top has no
    // Control Centre.
    Folder two{{"panels.conf", "version = 2\norder = top\n"}, {"panels/top.conf", "end = clock\n"}};
    EXPECT_EQ(migrate(two.c).lines, (Ids{"added Backups to top", "panels.conf upgraded from version 2 to 3"}));
    EXPECT_EQ(two.bar("top").zones[2], (Ids{"clock", "backups"}));

    // A version that is no number counts as 1. With docks alone there is no bar to take the
    // applets, and the version is still raised, so the step is not tried again.
    Folder docks{{"panels.conf", "version = x\norder = dock\n"}, {"panels/dock.conf", "style = dock\n"}};
    EXPECT_EQ(migrate(docks.c).lines, (Ids{"panels.conf upgraded from version 1 to 3"}));

    // The Control Centre in the start zone of a counts as present. Backups goes to the end zone of
    // a, the first bar, even though the tray is on b.
    Folder present{{"panels.conf", "order = a, b\n"},
                   {"panels/a.conf", "start = control_centre\n"},
                   {"panels/b.conf", "end = tray\n"}};
    migrate(present.c);
    EXPECT_EQ(present.bar("a").zones[2], (Ids{"backups"})) << "no second Control Centre; Backups on the first bar";
    EXPECT_EQ(present.bar("b").zones[2], (Ids{"tray"}));

    // A version above 3 is left as it is, down to the bytes of the file.
    Folder later{{"panels.conf", "version = 7\norder = top\n"}, {"panels/top.conf", ""}};
    EXPECT_TRUE(migrate(later.c).lines.empty());
    EXPECT_EQ(later.file("panels.conf"), "version = 7\norder = top\n");
}

TEST(PanelconfMigrate, OnlyADockThatIsOffGivesOneTopPanel) {
    Folder f{{"dock.conf", "enabled = false\n"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(m.outcome, Migration_Outcome::Moved);
    EXPECT_TRUE(said(m, "the dock was turned off: no dock bar"));
    EXPECT_EQ(*read_order(f.c), (Ids{"panel"}));
    Bar p = f.bar("panel");
    EXPECT_EQ(p.edge, Edge::Top);
    EXPECT_EQ(p.zones[0], (Ids{"launcher", "workspaces", "taskbar"}));
    EXPECT_EQ(p.zones[1], (Ids{"clock"}));
    EXPECT_EQ(p.zones[2],
              (Ids{"weather", "remote", "tiling", "recorder", "sysmon", "tray", "backups", "control_centre",
                   "clipboard", "notes", "battery", "volume", "notifications", "display", "settings", "power"}));
    EXPECT_EQ(first_option(p, "workspaces.count"), "4");
    EXPECT_EQ(first_option(p, "taskbar.mode"), "icon");
    EXPECT_FALSE(fs::exists(f.dir.path / "panels/dock.conf"));
}

TEST(PanelconfMigrate, OnlyAPanelConfGivesThePanelAndADockWithThePins) {
    // Mixes renamed applets (tanvo becomes launcher, bell becomes notifications), keys that move
    // into options, a height below the least, and a migrated line that records weather as handled
    // before.
    Folder f{{"panel.conf",
              "left = tanvo, backups, taskbar\nright = tray, bell\nmigrated = weather\nheight = 20\n"
              "weather = on\nnow_playing = on\ntaskbar_mode = title\nweather_place = Lyon\nposition = bottom\n"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(m.outcome, Migration_Outcome::Moved);
    EXPECT_EQ(m.lines, (Ids{"wrote panels/panel.conf from panel.conf", "wrote panels/dock.conf from dock.conf",
                            "wrote pins.conf: tanvo-files, firefox, steam", "wrote panels.conf: order panel, dock"}))
        << "the desktop's own pins that are installed, in their order";
    Bar p = f.bar("panel");
    EXPECT_EQ(p.zones[0], (Ids{"launcher", "taskbar"})) << "backups is no classic applet";
    EXPECT_EQ(p.zones[2], (Ids{"remote", "tiling", "tray", "backups", "control_centre", "notifications"}))
        << "weather was migrated before; replay goes";
    EXPECT_EQ(p.size, 28);
    EXPECT_EQ(p.edge, Edge::Bottom);
    EXPECT_EQ(first_option(p, "weather.enabled"), "true");
    EXPECT_EQ(first_option(p, "now_playing"), "true") << "on is a yes word, as in every settings file";
    EXPECT_EQ(first_option(p, "taskbar.mode"), "title");
    EXPECT_EQ(first_option(p, "weather.place"), "Lyon");
    Bar d = f.bar("dock");
    EXPECT_EQ(d.zones[1], (Ids{"launcher", "taskbar"}));
    EXPECT_EQ(d.style, Style::Dock);
    EXPECT_EQ(read_pins(f.c), (Ids{"tanvo-files", "firefox", "steam"}));
    EXPECT_EQ(f.file("panels.conf"), "version = 3\norder = panel, dock\n");
    EXPECT_TRUE(migrate(f.c).lines.empty()) << "a second start migrates nothing";
}

TEST(PanelconfMigrate, SizesAndDockKeys) {
    struct Case {
        const char* panel;
        const char* dock;
        int panel_size, dock_size;
    };
    // Sizes are held to 28 to 72 for the panel and 32 to 80 for the dock, so 100 becomes 72 and 96
    // becomes 80. 4O ends in the letter O, so it is no number and gives the default 48 rather than
    // 4.
    const Case cases[] = {{"height = 20\n", "size = 10\n", 28, 32},
                          {"height = 100\n", "size = 96\n", 72, 80},
                          {"height = 40\n", "size = 40\n", 40, 40},
                          {"height = tall\n", "size = 4O\n", 44, 48}};
    for (const Case& k : cases) {
        Folder f{{"panel.conf", k.panel}, {"dock.conf", k.dock}};
        migrate(f.c);
        EXPECT_EQ(f.bar("panel").size, k.panel_size) << k.panel;
        EXPECT_EQ(f.bar("dock").size, k.dock_size) << k.dock;
    }
    Folder f{{"dock.conf",
              "edge = left\nbadges = yes\nmagnify = on\nmagnify_max = 3\nvisibility = always\n"
              "all_workspaces = 1\noverview_button = true\n"}};
    migrate(f.c);
    Bar d = f.bar("dock");
    EXPECT_EQ(d.edge, Edge::Left);
    EXPECT_EQ(first_option(d, "badges"), "true");
    EXPECT_EQ(first_option(d, "magnify"), "true") << "on is a yes word for the dock too";
    // 3 is cut to the limit of 2 and written with two decimals.
    EXPECT_EQ(first_option(d, "magnify_max"), "2.00");
    EXPECT_TRUE(d.exclusive);
    EXPECT_EQ(d.autohide, Autohide::Never);
    EXPECT_EQ(first_option(d, "taskbar.all_workspaces"), "true");
    EXPECT_EQ(d.zones[1], (Ids{"launcher", "overview", "taskbar"}));
}

TEST(PanelconfMigrate, AnEmptyPinsLineOfTheDockStaysEmpty) {
    // A pins line with nothing on it is an answer of its own, so the installed programs are not
    // filled in as they are when no file has a pins line.
    Folder f{{"dock.conf", "pins =\n"}};
    migrate(f.c);
    EXPECT_EQ(read_pins(f.c), Ids{});
    EXPECT_EQ(f.file("pins.conf"), "pins = \n");
}

TEST(PanelconfMigrate, PinsMergeFromThreeFilesAndConfigJsonIsRead) {
    // dock.conf comes first, so firefox keeps its spelling and org.mozilla.firefox is dropped as
    // the same pin. files stands in two of the files and is pinned once, while the number 3 and
    // the id with a space are passed over.
    Folder f{{"dock.conf", "pins = firefox\n"},
             {"config.json", R"({"pinned": ["org.mozilla.firefox", "files", 3], "workspace_count": 6, "dnd": true})"},
             {"launcher.conf", "pins = files, bad id\n"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(read_pins(f.c), (Ids{"firefox", "files"}));
    EXPECT_TRUE(m.dnd_known);
    EXPECT_TRUE(m.dnd);
    EXPECT_EQ(first_option(f.bar("panel"), "workspaces.count"), "6");
    // 21 and 0 are not accepted as counts and give the default 4. Both texts are still readable
    // JSON, so dnd counts as known even without its key; text that is no JSON leaves it unknown.
    for (const char* json : {R"({"workspace_count": 21})", R"({"workspace_count": 0})", "not json"}) {
        Folder g{{"panel.conf", ""}, {"config.json", json}};
        Migration n = migrate(g.c);
        EXPECT_EQ(first_option(g.bar("panel"), "workspaces.count"), "4") << json;
        EXPECT_EQ(n.dnd_known, std::string_view(json) != "not json");
    }
}

TEST(PanelconfMigrate, AFreshFolderGetsTheTraditionalLayoutAndAutostartIsAdjusted) {
    // autostart.conf is no panel setting, so the folder counts as fresh. Its last line has no line
    // feed, and the added line must not run on from it.
    Folder f{{"autostart.conf", "nm-applet\nblueman-applet\nfirefox"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(m.outcome, Migration_Outcome::Preset);
    EXPECT_EQ(m.lines, (Ids{"no earlier panel settings: wrote the Traditional preset",
                            "autostart.conf: 2 tray applet(s) commented out, tanvo-shelld added"}));
    EXPECT_EQ(read_pins(f.c), (Ids{"tanvo-files", "firefox", "steam"}))
        << "the desktop's own pins that are installed, in their order";
    EXPECT_EQ(preset_in_use(f.c), Preset::Traditional) << "the layout written is the preset's";
    Bar p = f.bar("panel");
    EXPECT_EQ(p.edge, Edge::Bottom);
    EXPECT_EQ(p.zones[2], (Ids{"tray", "backups", "control_centre", "clock"}));
    EXPECT_EQ(first_option(p, "taskbar.mode"), "icon_title");
    const std::string note = "# tanvo-shell has Wi-Fi and Bluetooth of its own (the Control Centre):\n";
    EXPECT_EQ(f.file("autostart.conf"),
              note + "# nm-applet\n" + note + "# blueman-applet\nfirefox\n" +
                  "tanvo-shelld               # the shell's services: sound, network, Bluetooth, notifications\n");
}

TEST(PanelconfMigrate, AutostartLines) {
    const std::string note = "# tanvo-shell has Wi-Fi and Bluetooth of its own (the Control Centre):\n";
    const std::string daemon =
        "tanvo-shelld               # the shell's services: sound, network, Bluetooth, notifications\n";
    struct Case {
        std::string text;
        int commented;
        bool added;
        std::string want;
    };
    // A line that gets commented out keeps its leading spaces and loses those at its end. One that
    // was a comment already is not counted. A tanvo-shelld line, even a commented one, keeps a
    // second from being added.
    const Case cases[] = {
        {"  nm-applet --indicator  \n", 1, true, note + "#   nm-applet --indicator\n" + daemon},
        {"# nm-applet\n", 0, true, "# nm-applet\n" + daemon},
        {"tanvo-shelld\n", 0, false, "tanvo-shelld\n"},
        {"# tanvo-shelld\nblueman-applet", 1, false, "# tanvo-shelld\n" + note + "# blueman-applet\n"},
        {"", 0, true, daemon},
    };
    for (const Case& k : cases) {
        Autostart_Text t = autostart_text(k.text);
        EXPECT_EQ(t.commented, k.commented) << k.text;
        EXPECT_EQ(t.added, k.added) << k.text;
        EXPECT_EQ(t.text, k.want) << k.text;
    }
    // Nothing to change: the file is not written and nothing is said.
    Folder f{{"panel.conf", ""}, {"autostart.conf", "tanvo-shelld\n"}};
    Migration m = migrate(f.c);
    EXPECT_EQ(m.lines.back(), "wrote panels.conf: order panel, dock");
    Folder none{{"panel.conf", ""}};
    migrate(none.c);
    EXPECT_FALSE(fs::exists(none.dir.path / "autostart.conf"));
}

TEST(PanelconfMigrate, AFailedWriteIsTriedAgainAtTheNextStart) {
    Folder f{{"panel.conf", "height = 40\n"}, {"autostart.conf", "nm-applet\n"}};
    // The dock's file can't be made: its name is taken by a folder.
    fs::create_directories(f.dir.path / "panels/dock.conf");
    // The panel is written before the dock, so the move fails halfway, with one bar file on disk
    // and the other missing.
    Migration m = migrate(f.c);
    EXPECT_EQ(m.outcome, Migration_Outcome::Failed);
    EXPECT_EQ(m.lines, (Ids{"wrote panels/panel.conf from panel.conf", "couldn't write panels/dock.conf"}));
    EXPECT_TRUE(fs::exists(f.dir.path / "panels/panel.conf"));
    // panels.conf comes last and marks the move as finished; while it is missing, the next start
    // begins again.
    EXPECT_FALSE(fs::exists(f.dir.path / "panels.conf"));
    EXPECT_EQ(f.file("autostart.conf"), "nm-applet\n") << "autostart waits for a finished move";
    fs::remove(f.dir.path / "panels/dock.conf");
    // With the folder gone the second run does the whole move, although the first left its
    // panel.conf behind, and now reaches autostart too.
    Migration again = migrate(f.c);
    EXPECT_EQ(again.outcome, Migration_Outcome::Moved);
    EXPECT_EQ(*read_order(f.c), (Ids{"panel", "dock"}));
    EXPECT_NE(f.file("autostart.conf").find("# nm-applet\n"), std::string::npos);
}

}  // namespace panelconf_test
