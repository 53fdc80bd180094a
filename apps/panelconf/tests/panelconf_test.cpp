#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/panelconf/panelconf.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace panelconf;
namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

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
    EXPECT_EQ(b.zone(Zone::Start), (std::vector<std::string>{"launcher", "clock"}));
    EXPECT_TRUE(b.zone(Zone::Center).empty());
    EXPECT_EQ(b.options, (std::vector<Option>{{"background", ""}, {"taskbar.mode", "title"}, {"magnify", "true"}}));
}

TEST(PanelconfBar, Names) {
    std::string longest(64, 'z');
    for (std::string_view ok :
         {std::string_view("top"), std::string_view("side-2"), std::string_view("a_b"), std::string_view(longest)})
        EXPECT_TRUE(bar_name_ok(ok)) << ok;
    std::string long_name(65, 'a');
    for (std::string_view bad : {std::string_view(""), std::string_view("Top"), std::string_view("a b"),
                                 std::string_view("../x"), std::string_view("a.b"), std::string_view(long_name)})
        EXPECT_FALSE(bar_name_ok(bad)) << bad;
    EXPECT_TRUE(applet_id_ok("org.Example.Clock"));
    EXPECT_FALSE(applet_id_ok("a/b"));
}

TEST(PanelconfFiles, OrderAndBarFiles) {
    testkit::Temp_Dir dir;
    std::string cfg = dir.path.string();
    EXPECT_FALSE(read_order(cfg));
    write(dir.path / "panels.conf", "version = 3\n");
    ASSERT_TRUE(read_order(cfg));
    EXPECT_TRUE(read_order(cfg)->empty());
    write(dir.path / "panels.conf", "order = old\norder = panel, Panel, panel, a/b, dock\n");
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
    EXPECT_FALSE(ends_square(b));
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
    for (auto [value, want] : {std::pair{"plain", false}, {" plain ", false}, {"Plain", true}, {"square", true}}) {
        Bar b = left;
        set_option(b, "ends", value);
        EXPECT_EQ(ends_square(b), want) << value;
    }
}

TEST(PanelconfPins, ReadingDropsBadAndEquivalentIds) {
    testkit::Temp_Dir dir{"pins-read"};
    const std::string cfg = dir.path.string();
    const std::string id255(255, 'a'), id256(256, 'b');
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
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
    EXPECT_FALSE(write_pins((dir.path / "file" / "below").string(), {"a"}));
}

TEST(PanelconfPins, AddingSkipsWhatTheListHoldsAlready) {
    std::vector<std::string> pins{"org.example.Files"};
    pins_add(pins, {"files", "Mail", "mail", "org.x.mail", "bad id", "term"});
    EXPECT_EQ(pins, (std::vector<std::string>{"org.example.Files", "Mail", "term"}));
}

}  // namespace
